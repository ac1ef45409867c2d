// WebP through libwebp: stills lossy and lossless on both sides against dwebp and cwebp,
// animations written and read against webpmux and img2webp, and damaged files that fail.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "../image/ImageTestUtil.h"
#include "PhotoCodecTestUtil.h"
#include "base/threads/LParallelBands.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"
#include "codecs/WebPComponent.h"
#include "codecs/formats/WebPCodec.h"

namespace {

using phototest::Bytes;

// Mode 0 is lossy and 1 lossless, as the image chunks checked below bear out; settings outside
// webp keep their defaults.
LImageEncodeSettings WebPSettings(int mode, int quality) {
  LImageEncodeSettings settings;
  settings.webp.compressionMode = mode;
  settings.webp.quality = quality;
  return settings;
}

// A PAM (P7) file's samples: RGBA, 4 per pixel.
std::vector<uint8_t> PamSamples(const Bytes& pam, int* width, int* height) {
  const size_t end = pam.find("ENDHDR\n");
  // Tested before the offsets are used: without ENDHDR the start of the samples would wrap, as
  // npos + 7 is 6. On this return width and height stay as the caller set them.
  if (pam.compare(0, 3, "P7\n") != 0 || end == Bytes::npos) return {};
  sscanf(pam.c_str() + pam.find("WIDTH"), "WIDTH %d", width);
  sscanf(pam.c_str() + pam.find("HEIGHT"), "HEIGHT %d", height);
  return std::vector<uint8_t>(pam.begin() + long(end + 7), pam.end());
}

std::vector<uint8_t> RgbaSamples(const LImageBuffer& image) {
  std::vector<uint8_t> samples;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      // The word is taken as alpha, red, green, blue from the top byte down, so 0x80102030 gives
      // the samples 0x10, 0x20, 0x30, 0x80. A 24-bit image yields four samples per pixel too,
      // which the comparison with dwebp's RGBA output relies on.
      const uint32_t w = phototest::PixelWord(image, x, y);
      samples.insert(samples.end(), {uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(w >> 24)});
    }
  }
  return samples;
}

// dwebp's reading of a file as RGBA samples; empty when it refused it.
std::vector<uint8_t> DecodeWithDwebp(const std::string& dwebp, const Bytes& file) {
  qvtest::TempDir dir;
  const std::string in = dir.file("in.webp"), out = dir.file("out.pam");
  qvtest::WriteFile(in, file);
  if (qvtest::RunTool({dwebp, "-quiet", "-pam", in, "-o", out}).exitCode != 0) return {};
  int width = 0, height = 0;
  return PamSamples(qvtest::ReadFile(out), &width, &height);
}

// Gives the table of webpmux -info as text that can be searched for whole rows. A failed run gives
// a text beginning with "failed: " instead, so a test that looks for a row misses it and can print
// the reason.
std::string MuxInfo(const std::string& webpmux, const Bytes& file) {
  qvtest::TempDir dir;
  const std::string in = dir.file("in.webp");
  qvtest::WriteFile(in, file);
  const auto run = qvtest::RunTool({webpmux, "-info", in});
  if (run.exitCode != 0) return "failed: " + run.output + run.errorOutput;
  // One space wherever the table has several, so that rows compare as words.
  std::string words;
  // A space is dropped at the start of the text, after another space and after a newline, so a row
  // such as "  1:   30    20" becomes "1: 30 20".
  for (char ch : run.output)
    if (ch != ' ' || (!words.empty() && words.back() != ' ' && words.back() != '\n')) words += ch;
  return words;
}

TEST(WebPBinding, FirstUseFromManyThreadsMakesOneBinding) {
  // Each test runs in a process of its own, so this is the process's first use.
  constexpr int kThreads = 8;
  const void* seen[3][kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes to its own column of seen, so the array needs no lock, and all are joined
    // before the first read.
    threads.emplace_back([&seen, i] {
      seen[0][i] = GetWebPComponent();
      seen[1][i] = GetWebPMuxComponent();
      seen[2][i] = GetWebPDemuxComponent();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int b = 0; b < 3; ++b) {
    // Without this check eight null pointers would also count as equal.
    ASSERT_NE(seen[b][0], nullptr) << b;
    for (int i = 1; i < kThreads; ++i) EXPECT_EQ(seen[b][i], seen[b][0]) << b;
  }
}

TEST(WebPStill, LossyAndLosslessOnBothSidesAsDwebpReadsThem) {
  QV_REQUIRE_TOOL(dwebp, "dwebp");
  struct Case {
    int mode;
    bool alpha;
    const char* chunk;  // the image chunk the bitstream must hold
  };
  // Lossless data is a VP8L chunk with or without alpha; lossy data is a VP8 chunk, with the alpha
  // in an ALPH chunk beside it.
  const Case cases[] = {{1, false, "VP8L"}, {1, true, "VP8L"}, {0, false, "VP8 "}, {0, true, "ALPH"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " alpha " << c.alpha);
    const LImageBuffer image = phototest::MakePhoto(37, 23, c.alpha);
    const LImageEncodeSettings settings = WebPSettings(c.mode, 90);
    const Bytes memory = phototest::EncodeMemory(kImageCodecWEBP, image, settings);
    ASSERT_FALSE(memory.empty());
    // Writing to memory and to a file must give the same bytes, so what is checked on memory below
    // holds for the file as well.
    EXPECT_EQ(phototest::EncodeFile(kImageCodecWEBP, image, settings), memory);
    EXPECT_EQ(memory.compare(0, 4, "RIFF"), 0);
    EXPECT_NE(memory.find(c.chunk), Bytes::npos);
    qvtest::SaveFuzzSeed("webp", std::string("still-") + char('0' + c.mode) + (c.alpha ? "a" : ""),
                         memory);
    auto fromMemory = phototest::DecodeMemory(kImageCodecWEBP, memory);
    auto fromFile = phototest::DecodeFile(kImageCodecWEBP, memory);
    ASSERT_EQ(fromMemory.result, 0);
    ASSERT_EQ(fromFile.result, 0);
    // Without alpha the decoder gives three bytes per pixel, with alpha four, and the bit count it
    // reports has to agree.
    EXPECT_EQ(fromMemory.image.GetPixelFormat(), c.alpha ? PixelFormatBGRA32 : PixelFormatBGR24);
    EXPECT_EQ(fromMemory.bitsPerPixel, c.alpha ? 32 : 24);
    EXPECT_TRUE(phototest::SamePixels(fromMemory.image, fromFile.image, true));
    // The same pixels as the library's own tool decodes; lossless gives back the very image.
    EXPECT_EQ(RgbaSamples(fromMemory.image), DecodeWithDwebp(dwebp, memory));
    // Lossy pixels cannot be expected to match, so they are held to a signal-to-noise ratio: above
    // 30 dB means a mean squared error under about 65 for 8-bit samples, since 255 * 255 / 1000 =
    // 65.
    if (c.mode == 1)
      EXPECT_TRUE(phototest::SamePixels(fromMemory.image, image, c.alpha));
    else
      EXPECT_GT(phototest::Psnr(fromMemory.image, image), 30.0);
  }
  // The quality reaches the encoder.
  const LImageBuffer photo = phototest::MakePhoto(64, 64, false);
  EXPECT_LT(phototest::EncodeMemory(kImageCodecWEBP, photo, WebPSettings(0, 10)).size(),
            phototest::EncodeMemory(kImageCodecWEBP, photo, WebPSettings(0, 95)).size());
}

TEST(WebPStill, OtherPixelFormatsAndForeignFiles) {
  // Pixel formats libwebp does not take are converted first, not refused.
  for (int format : {PixelFormatRGB565, PixelFormatXRGB1555, PixelFormatRGBA32, PixelFormatRGB24}) {
    LImageBuffer image;
    ASSERT_TRUE(image.Create(9, 7, format));
    imagetest::FillPattern(image, 5);
    // Opaque: lossless coding may change the colour of what is fully transparent.
    if (format == PixelFormatRGBA32)
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) imagetest::PixelAt(image, x, y)[3] = 255;
    // The program's own conversion to BGRA serves as the reference, and mode 1 is lossless, so a
    // difference points at the conversion made before encoding.
    LImageBuffer bgra;
    ASSERT_TRUE(bgra.Create(9, 7, PixelFormatBGRA32));
    ASSERT_TRUE(bgra.ConvertFrom(image));
    const Bytes file = phototest::EncodeMemory(kImageCodecWEBP, image, WebPSettings(1, 100));
    auto back = phototest::DecodeMemory(kImageCodecWEBP, file);
    ASSERT_EQ(back.result, 0) << format;
    EXPECT_TRUE(phototest::SamePixels(back.image, bgra, back.image.GetPixelFormat() == 0))
        << format;
  }
  // Video-range 4:2:0 planes go to the encoder as they are.
  const LImageBuffer photo = phototest::MakePhoto(32, 18, false);
  LImageBuffer planar;
  ASSERT_TRUE(planar.Create(32, 18, PixelFormatYUV420Video));
  ASSERT_TRUE(planar.ConvertFrom(photo));
  for (int mode : {0, 1}) {
    auto back = phototest::DecodeMemory(
        kImageCodecWEBP, phototest::EncodeMemory(kImageCodecWEBP, planar, WebPSettings(mode, 95)));
    ASSERT_EQ(back.result, 0) << mode;
    // Even lossless coding is held to a ratio here, because the conversion to 4:2:0 has already
    // dropped chroma detail that photo still has.
    EXPECT_GT(phototest::Psnr(back.image, photo), 28.0) << mode;
  }
  // cwebp's files read as the source was.
  QV_REQUIRE_TOOL(cwebp, "cwebp");
  qvtest::TempDir dir;
  const LImageBuffer image = phototest::MakePhoto(20, 12, true);
  ASSERT_TRUE(SaveImageFile(&image, dir.file("in.png").c_str()));
  // -exact keeps the colour of fully transparent pixels, which cwebp may otherwise replace even in
  // lossless mode.
  ASSERT_EQ(qvtest::RunTool({cwebp, "-quiet", "-lossless", "-exact", dir.file("in.png"), "-o",
                             dir.file("out.webp")})
                .exitCode,
            0);
  auto back = phototest::DecodeFile(kImageCodecWEBP, qvtest::ReadFile(dir.file("out.webp")));
  ASSERT_EQ(back.result, 0);
  EXPECT_TRUE(phototest::SamePixels(back.image, image, true));
}

TEST(WebPStill, CutAndDamagedBitstreamsFail) {
  const Bytes lossy =
      phototest::EncodeMemory(kImageCodecWEBP, phototest::MakePhoto(96, 80, false), WebPSettings(0, 80));
  const Bytes lossless =
      phototest::EncodeMemory(kImageCodecWEBP, phototest::MakePhoto(96, 80, true), WebPSettings(1, 80));
  for (const Bytes* file : {&lossy, &lossless}) {
    // A bitstream that ends early is an error, not a picture with rows it never reached.
    for (size_t cut : {file->size() / 3, file->size() / 2, file->size() - 10, file->size() - 1}) {
      EXPECT_EQ(phototest::DecodeMemory(kImageCodecWEBP, file->substr(0, cut)).result, 2) << cut;
      EXPECT_EQ(phototest::DecodeFile(kImageCodecWEBP, file->substr(0, cut)).result, 2) << cut;
    }
    for (const Bytes& damaged : phototest::DamagedCopies(*file)) {
      auto m = phototest::DecodeMemory(kImageCodecWEBP, damaged);
      auto f = phototest::DecodeFile(kImageCodecWEBP, damaged);
      // Damage may happen to leave a file that decodes, so no fixed result is demanded; both sides
      // must agree in the result and, on success, in the pixels.
      EXPECT_EQ(m.result, f.result);
      if (m.result == 0) {
        EXPECT_TRUE(phototest::SamePixels(m.image, f.image, true));
      }
    }
  }
  // Cancelled while decoding.
  rastertest::Recorder cancelled(2);
  EXPECT_EQ(phototest::DecodeMemory(kImageCodecWEBP, lossy, &cancelled).result, 1);
}

// ---- Animations

Bytes WriteAnimation(const std::vector<const LImageBuffer*>& frames,
                     const std::vector<int32_t>& delays, const std::vector<int32_t>& disposal,
                     const LImageEncodeSettings& settings) {
  // An empty delays list selects AddFrame; otherwise delays and disposal are read at the same
  // index as frames and need at least as many entries. The file is read back after Commit, while
  // dir is still in scope.
  qvtest::TempDir dir;
  const std::string target = dir.file("anim.webp");
  LImageFileWriter writer;
  EXPECT_EQ(writer.Create(nullptr, target.c_str(), kImageCodecWEBP, &settings), 0);
  EXPECT_TRUE(writer.IsMultiFrame());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(delays.empty() ? writer.AddFrame(nullptr, frames[i])
                             : writer.AddFrameWithDelay(nullptr, frames[i], delays[i], disposal[i]),
              0);
  }
  EXPECT_TRUE(writer.Commit());
  return qvtest::ReadFile(target);
}

// Keeps a WebP file and its reader together for a test. The constructor writes the file, opens it
// and stores the outcome in result, which a test checks before it asks for frames.
struct OpenedWebP {
  explicit OpenedWebP(const Bytes& file) {
    path = dir.file("in.webp");
    qvtest::WriteFile(path, file);
    result = reader.Open(nullptr, path.c_str(), 1000);
  }
  // Frames count from 1. The image is returned even when decoding failed; the result code goes to
  // r if one is given.
  LImageBuffer Frame(uint64_t n, int* r = nullptr) {
    LImageBuffer out;
    const int result = reader.DecodeFrame(nullptr, &out, n);
    if (r) *r = result;
    return out;
  }
  // Members are destroyed in reverse order, so the reader goes before the folder that holds its
  // file.
  qvtest::TempDir dir;
  std::string path;
  LImageFileReader reader;
  int result = -1;
};

TEST(WebPAnimation, SinkWritesFramesAsWebpmuxReadsThem) {
  QV_REQUIRE_TOOL(webpmux, "webpmux");
  const LImageBuffer a = phototest::MakePhoto(30, 20, false);
  const LImageBuffer b = phototest::MakePhoto(24, 26, true);  // taller: the canvas grows
  const LImageBuffer c = phototest::MakePhoto(30, 26, false);
  // The canvas takes the largest width and the largest height separately: 30 from a and c, 26 from
  // b and c.
  const Bytes file = WriteAnimation({&a, &b, &c}, {100, 250, 40}, {1, 2, 1}, WebPSettings(1, 90));
  qvtest::SaveFuzzSeed("webp", "anim-written", file);
  const std::string info = MuxInfo(webpmux, file);
  EXPECT_NE(info.find("Canvas size: 30 x 26"), std::string::npos) << info;
  EXPECT_NE(info.find("Loop Count : 0"), std::string::npos) << info;
  EXPECT_NE(info.find("Number of frames: 3"), std::string::npos) << info;
  // Each frame keeps its own duration and disposal, the first one too.
  for (const char* row : {"\n1: 30 20 no 0 0 100 none yes", "\n2: 24 26 yes 0 0 250 background yes",
                          "\n3: 30 26 no 0 0 40 none yes"}) {
    // The columns are number, width, height, alpha, x and y offset, duration, disposal and blend;
    // disposal 1 shows up as none and 2 as background. The newline in front ties each match to the
    // start of a row.
    EXPECT_NE(info.find(row), std::string::npos) << row << "\n" << info;
  }

  OpenedWebP opened(file);
  ASSERT_EQ(opened.result, 0);
  LImageSource* source = opened.reader.source;
  ASSERT_EQ(source->GetFrameCount(), 3u);
  EXPECT_EQ(source->GetFrameDelay(1), 100);
  EXPECT_EQ(source->GetFrameDelay(2), 250);
  EXPECT_EQ(source->GetFrameDelay(3), 40);
  EXPECT_EQ(source->GetFrameBitsPerPixel(2), 32);
  // Frame 1 was stored as 30 x 20, but the reader reports the canvas it is composed on, 30 x 26.
  EXPECT_EQ(source->GetFrameInfo(1).width, 30);
  EXPECT_EQ(source->GetFrameInfo(1).height, 26);
  // Frame 3 covers the canvas and is opaque: it comes back exactly (lossless).
  const LImageBuffer third = opened.Frame(3);
  EXPECT_TRUE(phototest::SamePixels(third, c, true));

  // One frame: a still file without animation; AddFrame gives 50 ms per frame.
  const Bytes still = WriteAnimation({&a}, {}, {}, WebPSettings(0, 75));
  // ANMF is the chunk that holds one frame of an animation, so a still must be without it.
  EXPECT_EQ(still.find("ANMF"), Bytes::npos);
  EXPECT_EQ(MuxInfo(webpmux, still).find("animation"), std::string::npos);
  OpenedWebP stillOpened(still);
  ASSERT_EQ(stillOpened.result, 0);
  ASSERT_EQ(stillOpened.reader.GetFrameCount(), 1u);
  EXPECT_EQ(stillOpened.reader.source->GetFrameBitsPerPixel(1), 24);
  EXPECT_GT(phototest::Psnr(stillOpened.Frame(1), a), 30.0);
  const Bytes plain = WriteAnimation({&a, &c, &a}, {}, {}, WebPSettings(0, 75));
  // The defaults of AddFrame show here, 50 ms and background disposal, since WriteAnimation got no
  // lists.
  EXPECT_NE(MuxInfo(webpmux, plain).find("\n3: 30 20 no 0 0 50 background yes"), std::string::npos);
}

TEST(WebPAnimation, OneCoreWritesTheSameFileAsAll) {
  // Frames wait to be encoded side by side on several cores; on one they go straight through.
  std::vector<LImageBuffer> frames;
  std::vector<const LImageBuffer*> pointers;
  for (int i = 0; i < 11; ++i) frames.push_back(phototest::MakePhoto(16 + i, 12, i % 3 == 0));
  // Pointers are taken once frames is complete, as a growing vector may move its elements and
  // leave earlier pointers dangling.
  for (const LImageBuffer& f : frames) pointers.push_back(&f);
  const std::vector<int32_t> delays = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110};
  const std::vector<int32_t> disposal = {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1};
  Bytes files[2];
  for (int threads : {1, 0}) {
    LParallelBands::SetThreadLimit(threads);
    // The run limited to one thread goes to files[0], the one with limit 0 to files[1].
    files[threads == 0] = WriteAnimation(pointers, delays, disposal, WebPSettings(0, 80));
  }
  LParallelBands::SetThreadLimit(0);
  // Two failed runs would also give equal files, both empty.
  ASSERT_FALSE(files[0].empty());
  EXPECT_EQ(files[0], files[1]);
}

TEST(WebPAnimation, ReadsImg2webpAnimationsInAnyOrder) {
  QV_REQUIRE_TOOL(img2webp, "img2webp");
  qvtest::TempDir dir;
  std::vector<LImageBuffer> frames;
  std::vector<std::string> args = {img2webp, "-loop", "2", "-lossless", "-d", "70"};
  for (int i = 0; i < 4; ++i) {
    // Each frame changes only part of the picture, so the encoder stores sub-rectangles that the
    // decoder must compose.
    LImageBuffer frame = phototest::MakePhoto(32, 24, i == 2);
    // The block is 6 wide and 8 high and moves by 8 pixels per frame: columns 0 to 5 in the first,
    // 24 to 29 in the last.
    for (int y = 4; y < 12; ++y)
      for (int x = 8 * i; x < 8 * i + 6; ++x)
        for (int k = 0; k < GetPixelFormatStep(frame.GetPixelFormat()); ++k)
          imagetest::PixelAt(frame, x, y)[k] = k == 1 || k == 3 ? 0xFF : 0;  // opaque green
    const std::string name = dir.file("f" + std::to_string(i) + ".png");
    ASSERT_TRUE(SaveImageFile(&frame, name.c_str()));
    args.push_back(name);
    frames.push_back(std::move(frame));
  }
  args.insert(args.end(), {"-o", dir.file("anim.webp")});
  ASSERT_EQ(qvtest::RunTool(args).exitCode, 0);
  const Bytes file = qvtest::ReadFile(dir.file("anim.webp"));
  qvtest::SaveFuzzSeed("webp", "anim-img2webp", file);
  OpenedWebP opened(file);
  ASSERT_EQ(opened.result, 0);
  ASSERT_EQ(opened.reader.GetFrameCount(), 4u);
  EXPECT_EQ(opened.reader.source->GetFrameDelay(4), 70);
  // Goes forward, repeats frame 4, steps back and jumps ahead, so a frame composed onto the wrong
  // earlier state would show.
  for (uint64_t n : {1, 2, 3, 4, 4, 3, 1, 2}) {
    const LImageBuffer frame = opened.Frame(n);
    // Frame 3 is the one made with alpha, at i == 2 above, hence the last argument.
    EXPECT_TRUE(phototest::SamePixels(frame, frames[n - 1], n == 3)) << n;
  }
  // The still decoder refuses an animation.
  EXPECT_EQ(phototest::DecodeMemory(kImageCodecWEBP, file).result, 2);
  // Cut and damaged animations fail when opened or when decoded, never crash.
  for (const Bytes& damaged : phototest::DamagedCopies(file)) {
    // Failing to open is an allowed outcome. If the file opens, its frames are decoded and the
    // results ignored, since frames before the damage may still be good.
    OpenedWebP broken(damaged);
    if (broken.result != 0) continue;
    for (uint64_t n = 1; n <= broken.reader.GetFrameCount(); ++n) broken.Frame(n);
  }
}

}  // namespace
