// AVIF through libavif: lossless round trips exact (avifdec, strict, gives back the very pixels),
// lossy ones within a stated PSNR, the library's failures as messages, several frames written as
// one image sequence with their durations and read back as frames, and damaged files that fail
// cleanly without a word on standard error.
#include <gtest/gtest.h>

#include <string>

#include "../image/ImageTestUtil.h"
#include "PhotoCodecTestUtil.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"
#include "codecs/formats/AvifCodec.h"

namespace {

using phototest::Bytes;

// The floor of lossy quality 90 (4:2:0, quantizers 4..8) on these gradients.
constexpr double kLossyPsnr = 36.0;

// Mode 0 is lossy and mode 1 lossless, as the tests below expect of them. The quality counts in
// both modes: a lossless encode with quality 0 or 101 is refused too.
LImageEncodeSettings AvifSettings(int mode, int quality) {
  LImageEncodeSettings settings;
  settings.avif.compressionMode = mode;
  settings.avif.quality = quality;
  return settings;
}

// avifdec's reading of the file as PPM samples (R, G, B), or empty when it refused the file.
std::vector<uint8_t> DecodeWithAvifdec(const Bytes& file, int* exitCode) {
  // Both tools are looked up before anything runs. If either is missing, the exit code stays at
  // -1, which the caller takes as "not checked" rather than as a refusal.
  const std::string avifdec = qvtest::FindTool("avifdec"), convert = qvtest::FindTool("convert");
  *exitCode = -1;
  if (avifdec.empty() || convert.empty()) return {};
  qvtest::TempDir dir;
  const std::string in = dir.file("in.avif"), png = dir.file("out.png"), ppm = dir.file("out.ppm");
  qvtest::WriteFile(in, file);
  *exitCode = qvtest::RunTool({avifdec, in, png}).exitCode;
  // The two steps fail differently. A refusal by avifdec leaves its own exit code and convert is
  // not started, while a failure of convert leaves the code at 0 with no samples, so a lossless
  // comparison in the caller still fails instead of being skipped.
  if (*exitCode != 0 || qvtest::RunTool({convert, png, "-depth", "8", ppm}).exitCode != 0)
    return {};
  int width = 0, height = 0;
  return imagetest::DecodePPM(qvtest::ReadFile(ppm), &width, &height);
}

// Gives three bytes a pixel, row by row from the top, in the order of a PPM's samples, so that the
// vector compares directly with avifdec's. The casts keep the low byte of each shift: 0xFF112233
// gives 0x11, 0x22, 0x33, and the top byte, alpha, is left out.
std::vector<uint8_t> RgbSamples(const LImageBuffer& image) {
  std::vector<uint8_t> samples;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const uint32_t word = phototest::PixelWord(image, x, y);
      samples.insert(samples.end(), {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)});
    }
  }
  return samples;
}

TEST(AvifCodec, RoundTripsOnBothSides) {
  struct Case {
    int mode;
    bool alpha;
    int format;
  } cases[] = {{0, false, PixelFormatBGR24},
               {0, true, PixelFormatBGRA32},
               {1, false, PixelFormatRGB24},
               {1, true, PixelFormatRGBA32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " alpha " << c.alpha);
    // Both sides are odd, so 4:2:0 chroma does not divide evenly: 67x45 needs chroma planes of
    // 34x23, whose last column and row cover half a pair of pixels.
    const LImageBuffer photo = phototest::MakePhoto(67, 45, c.alpha, c.format);
    const LImageEncodeSettings settings = AvifSettings(c.mode, 90);
    int result = -1;
    const Bytes memory = phototest::EncodeMemory(kImageCodecAVIF, photo, settings, &result);
    ASSERT_EQ(result, 0);
    const Bytes file = phototest::EncodeFile(kImageCodecAVIF, photo, settings, &result);
    ASSERT_EQ(result, 0);
    // The writers to memory and to file must agree byte for byte, which also requires the encoder
    // to give the same output on both runs. The two decodes below therefore start from the one set
    // of bytes.
    EXPECT_EQ(memory, file);
    phototest::Decoded fromMemory = phototest::DecodeMemory(kImageCodecAVIF, memory);
    phototest::Decoded fromFile = phototest::DecodeFile(kImageCodecAVIF, memory);
    ASSERT_EQ(fromMemory.result, 0);
    ASSERT_EQ(fromFile.result, 0);
    EXPECT_EQ(fromMemory.image.GetPixelFormat(), c.alpha ? PixelFormatBGRA32 : PixelFormatBGR24);
    EXPECT_EQ(fromMemory.bitsPerPixel, c.alpha ? 32 : 24);
    EXPECT_TRUE(phototest::SamePixels(fromMemory.image, fromFile.image, true));
    if (c.mode == 1) {
      // The lossless photos go in with red first and come back with blue first, so this has to be
      // a comparison of colours, not of raw rows.
      EXPECT_TRUE(phototest::SamePixels(fromMemory.image, photo, true));
    } else {
      EXPECT_GE(phototest::Psnr(fromMemory.image, photo), kLossyPsnr);
      // Alpha is always coded losslessly.
      for (int y = 0; y < photo.GetHeight() && c.alpha; ++y)
        for (int x = 0; x < photo.GetWidth(); ++x)
          ASSERT_EQ(phototest::PixelWord(fromMemory.image, x, y) >> 24,
                    phototest::PixelWord(photo, x, y) >> 24);
    }
    int exitCode = -1;
    const std::vector<uint8_t> independent = DecodeWithAvifdec(memory, &exitCode);
    if (exitCode == -1) continue;  // avifdec or ImageMagick missing
    EXPECT_EQ(exitCode, 0);
    // A PPM holds no alpha and lossy samples differ from the source, so just the opaque lossless
    // case can be compared exactly. For the others avifdec's acceptance of the file is the check.
    if (c.mode == 1 && !c.alpha) {
      EXPECT_EQ(independent, RgbSamples(photo));
    }
  }
}

TEST(AvifCodec, RefusalsComeWithTheLibrarysText) {
  phototest::MessageRecorder handler;
  int result = -1;
  // Only 8-bit packed formats can be handed to libavif.
  const LImageBuffer wide = phototest::MakePhoto(8, 8, false, PixelFormatRGB565);
  phototest::EncodeMemory(kImageCodecAVIF, wide, AvifSettings(0, 90), &result, &handler);
  EXPECT_EQ(result, 2);
  ASSERT_FALSE(handler.messages.empty());
  EXPECT_EQ(handler.messages[0], "Failed to convert image: Failed to reformat");
  // Quality outside 1..100 fails without a message of the codec's.
  for (int quality : {0, 101}) {
    // A new recorder for each quality, because the whole list is compared below: a message left
    // from the previous round, or a second one from this round, would fail the test.
    phototest::MessageRecorder quiet;
    phototest::EncodeMemory(kImageCodecAVIF, phototest::MakePhoto(8, 8, false),
                            AvifSettings(1, quality), &result, &quiet);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(quiet.messages, std::vector<std::string>{"The image could not be saved"});
  }
  const Bytes good = phototest::EncodeMemory(kImageCodecAVIF, phototest::MakePhoto(40, 30, false),
                                             AvifSettings(0, 50));
  phototest::MessageRecorder parse;
  EXPECT_EQ(phototest::DecodeMemory(kImageCodecAVIF, good.substr(0, 30), &parse).result, 2);
  ASSERT_FALSE(parse.messages.empty());
  // A search backwards from position 0 can match at the very start or not at all, so this tests
  // for the prefix and leaves the library's own text after it open.
  EXPECT_EQ(parse.messages[0].rfind("Failed to parse image: ", 0), 0u) << parse.messages[0];
  EXPECT_STREQ(AvifResultText(0), "");
  EXPECT_STREQ(AvifResultText(21), "IO is notset");
  EXPECT_STREQ(AvifResultText(26), "Unknown error");
}

// Frames of the sink: one arrives as a still picture, several as a sequence.
Bytes WriteFrames(const std::vector<const LImageBuffer*>& frames, const std::vector<int>& delays,
                  const std::string& target) {
  const LImageEncodeSettings settings = AvifSettings(0, 90);
  LImageFileWriter writer;
  // The calls go in the order Create, frames, Commit, and the file is read after Commit. The
  // checks are EXPECT because gtest's ASSERT returns without a value, which a function returning
  // Bytes cannot do.
  EXPECT_EQ(writer.Create(nullptr, target.c_str(), kImageCodecAVIF, &settings), 0);
  for (size_t i = 0; i < frames.size(); ++i) {
    // An empty list of delays chooses the plain call. Otherwise there must be a delay for each
    // frame, as the index is not checked.
    const int result = delays.empty() ? writer.AddFrame(nullptr, frames[i])
                                      : writer.AddFrameWithDelay(nullptr, frames[i], delays[i], 1);
    EXPECT_EQ(result, 0) << i;
  }
  EXPECT_TRUE(writer.Commit());
  return qvtest::ReadFile(target);
}

TEST(AvifCodec, FramesBecomeOneSequence) {
  qvtest::TempDir dir;
  const LImageBuffer a = phototest::MakePhoto(48, 32, false);
  LImageBuffer b = phototest::MakePhoto(48, 32, false);
  // Inverts the colour bytes of each row, 3 * 48 = 144 of them, so 10 becomes 245. The second
  // frame is then far from its neighbours, and a reader that returned the wrong one would miss the
  // PSNR floor.
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < 3 * b.GetWidth(); ++x) imagetest::PixelAt(b, 0, y)[x] ^= 0xFF;
  // Red comes first here, unlike in the other two frames, so the byte order has to be taken from
  // each frame and not from the first.
  const LImageBuffer c = phototest::MakePhoto(48, 32, false, PixelFormatRGB24);
  const Bytes sequence = WriteFrames({&a, &b, &c}, {100, 20, 1000}, dir.file("anim.avif"));
  const Bytes still = WriteFrames({&a}, {}, dir.file("still.avif"));
  // The still picture is the same file the encoder writes.
  EXPECT_EQ(still, phototest::EncodeMemory(kImageCodecAVIF, a, AvifSettings(0, 90)));
  // "avis" is the brand of an AVIF image sequence, which a still picture must not claim.
  EXPECT_NE(sequence.find("avis"), std::string::npos);
  EXPECT_EQ(still.find("avis"), std::string::npos);

  const std::string avifdec = qvtest::FindTool("avifdec");
  if (!avifdec.empty()) {
    const qvtest::ToolResult info = qvtest::RunTool({avifdec, "--info", dir.file("anim.avif")});
    EXPECT_EQ(info.exitCode, 0) << info.output << info.errorOutput;
    EXPECT_NE(info.output.find("(3 expected frames)"), std::string::npos) << info.output;
  }

  LImageFileReader reader;
  ASSERT_EQ(reader.Open(nullptr, dir.file("anim.avif").c_str(), 3000), 0);
  ASSERT_EQ(reader.GetFrameCount(), 3u);
  // Durations in ticks of 1/30 s: 100 ms is 3 (100 ms), 20 ms at least 1 (33 ms), 1000 ms 30.
  const int32_t delays[] = {100, 33, 1000};
  const LImageBuffer* frames[] = {&a, &b, &c};
  // The reader numbers frames from 1, the arrays from 0. At 30 ticks a second, 20 ms is 0.6 of a
  // tick; it is stored as 1 and comes back as 33 ms.
  for (uint64_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(reader.source->GetFrameDelay(n), delays[n - 1]) << n;
    LImageBuffer decoded;
    ASSERT_EQ(reader.DecodeFrame(nullptr, &decoded, n), 0);
    EXPECT_GE(phototest::Psnr(decoded, *frames[n - 1]), kLossyPsnr) << n;
  }
}

TEST(AvifCodec, DamagedFilesFailCleanlyAndQuietly) {
  const LImageBuffer photo = phototest::MakePhoto(72, 40, true);
  const Bytes lossy = phototest::EncodeMemory(kImageCodecAVIF, photo, AvifSettings(0, 60));
  const Bytes lossless = phototest::EncodeMemory(kImageCodecAVIF, photo, AvifSettings(1, 90));
  // Capturing starts after both encodes, so what is checked at the end is the output of the
  // decodes alone.
  phototest::StderrCapture stderrText;
  for (const Bytes* original : {&lossy, &lossless}) {
    const std::vector<Bytes> damaged = phototest::DamagedCopies(*original);
    for (size_t i = 0; i < damaged.size(); ++i) {
      phototest::MessageRecorder handler;
      phototest::Decoded memory = phototest::DecodeMemory(kImageCodecAVIF, damaged[i], &handler);
      phototest::Decoded file = phototest::DecodeFile(kImageCodecAVIF, damaged[i]);
      // Damage need not make a file unreadable, so success is allowed as well as failure. What is
      // required is that memory and file decoding agree, and that a failure brings a message.
      EXPECT_TRUE(memory.result == 0 || memory.result == 2) << i;
      EXPECT_EQ(memory.result, file.result) << i;
      if (memory.result == 2) {
        EXPECT_FALSE(handler.messages.empty()) << i;
      }
      // A copy cut below half its length lacks too much to decode. Of 1000 bytes, copies of up to
      // 499 must fail.
      if (damaged[i].size() < original->size() / 2) {
        EXPECT_EQ(memory.result, 2) << i;
      }
    }
  }
  EXPECT_EQ(stderrText.Text(), "");
}

}  // namespace

namespace {

// A file of avifenc's (lossless, so the pixels are the source's) with its rotation and mirror
// properties: the picture is read turned anticlockwise first, then mirrored.
TEST(AvifCodec, RotationAndMirrorAreApplied) {
  const std::string avifenc = qvtest::FindTool("avifenc"), convert = qvtest::FindTool("convert");
  if (avifenc.empty() || convert.empty()) GTEST_SKIP() << "avifenc or ImageMagick missing";
  // Unequal sides make a quarter turn visible in the size, 7x12. As constants they can be used by
  // the lambdas below without a capture, which would stop those converting to function pointers.
  constexpr int kWidth = 12, kHeight = 7;
  const LImageBuffer photo = phototest::MakePhoto(kWidth, kHeight, false, PixelFormatBGRA32);
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(dir.file("in.ppm"), imagetest::EncodeNetpbm(photo, false)));
  ASSERT_EQ(qvtest::RunTool({convert, dir.file("in.ppm"), dir.file("in.png")}).exitCode, 0);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int width, height;
    // Where pixel (x, y) of the result comes from.
    int (*sourceX)(int x, int y);
    // In the quarter turn, result (0, 0) comes from (12 - 1 - 0, 0) = (11, 0): the top right
    // corner moves to the top left. In the last case (2, 5) comes from (5, 2); mirroring before
    // turning would instead bring (11, 6) to the corner (0, 0), so the case also fixes the order.
    int (*sourceY)(int x, int y);
  } cases[] = {
      {"none", {}, kWidth, kHeight, [](int x, int) { return x; }, [](int, int y) { return y; }},
      {"quarter",
       {"--irot", "1"},
       kHeight,
       kWidth,
       [](int, int y) { return kWidth - 1 - y; },
       [](int x, int) { return x; }},
      {"top-bottom",
       {"--imir", "0"},
       kWidth,
       kHeight,
       [](int x, int) { return x; },
       [](int, int y) { return kHeight - 1 - y; }},
      {"left-right",
       {"--imir", "1"},
       kWidth,
       kHeight,
       [](int x, int) { return kWidth - 1 - x; },
       [](int, int y) { return y; }},
      // A quarter turn clockwise, then left and right exchanged: the transposed picture.
      {"three quarters then left-right",
       {"--irot", "3", "--imir", "1"},
       kHeight,
       kWidth,
       [](int, int y) { return y; },
       [](int x, int) { return x; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> command = {avifenc, "-l"};
    command.insert(command.end(), c.options.begin(), c.options.end());
    command.insert(command.end(), {dir.file("in.png"), dir.file("out.avif")});
    // Each case overwrites the same out.avif, so a failed run has to stop the test here, or the
    // previous case's picture would be read.
    ASSERT_EQ(qvtest::RunTool(command).exitCode, 0);
    phototest::Decoded decoded =
        phototest::DecodeMemory(kImageCodecAVIF, qvtest::ReadFile(dir.file("out.avif")));
    ASSERT_EQ(decoded.result, 0);
    // The sizes are asserted first because the loops below run to the expected width and height
    // and would otherwise read outside a smaller picture.
    ASSERT_EQ(decoded.image.GetWidth(), c.width);
    ASSERT_EQ(decoded.image.GetHeight(), c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // The mask drops the alpha byte, leaving the colours, which must match exactly since "-l"
        // makes the encode lossless.
        ASSERT_EQ(phototest::PixelWord(decoded.image, x, y) & 0xFFFFFF,
                  phototest::PixelWord(photo, c.sourceX(x, y), c.sourceY(x, y)) & 0xFFFFFF)
            << x << "," << y;
      }
    }
  }
}

}  // namespace
