// Files seen as numbered frames: the single-frame route through the real BMP and PNM codecs,
// the second try by content when the name lies, frame numbers at and past the ends, and sources
// that formats register for themselves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "../image/ImageTestUtil.h"
#include "ImageFileTestUtil.h"
#include "TestSupport.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSource.h"
#include "codecs/LMemoryOutput.h"

namespace {

// Encodes a patterned picture and returns the file's bytes. The string is built with an explicit
// size because encoded data may contain zero bytes. The tests pass memoryType 2 for BMP and 11 for
// the file they name .ppm.
std::string Encoded(int memoryType, int width = 5, int height = 4) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(width, height, PixelFormatBGR24));
  imagetest::FillPattern(image);
  LMemoryBlock block;
  EXPECT_EQ(EncodeImageToMemory(&image, &block, memoryType), 0);
  return std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
}

const int kBmpType = 2;

TEST(ImageSource, NamesThatLieAreCorrectedByContent) {
  qvtest::TempDir dir;
  const std::string bmp = Encoded(kBmpType);
  // A 5 by 4 picture with one byte per pixel needs exactly 20 bytes. The size equals the default
  // of Encoded, so the width and height checks below fit every row that loads.
  const std::string pgm = "P5\n5 4\n255\n" + std::string(20, '\x40');
  struct Case {
    const char* name;
    std::string bytes;
    int result;
    uint64_t bits;
  };
  // The BMP rows expect 32 bits although Encoded starts from a BGR24 picture, while the PGM row
  // expects 8. The different depths also show which decoder served the file.
  const Case cases[] = {
      {"right.bmp", bmp, 0, 32},
      {"pgm.bmp", pgm, 0, 8},                  // BMP fails, content says PGM
      {"bmp.pgm", bmp, 0, 32},                 // PNM fails, content says BMP/DIB
      {"noextension", bmp, 0, 32},             // content decides up front
      {"short.bmp", bmp.substr(0, 60), 2, 0},  // content agrees with the name
      {"text.bmp", "just some text", 2, 0},
      {"bmp.xyz", bmp, 2, 0},  // an unknown extension is not examined
      {"empty.ppm", "", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(qvtest::WriteFile(dir.file(c.name), c.bytes));
    LImageBuffer out;
    LImageFrameRequest request;
    request.Set(dir.file(c.name).c_str(), 3000, 1, &out, nullptr);
    EXPECT_EQ(LoadImageFrame(nullptr, &request), c.result);
    // A file that cannot be read leaves both the depth and the frame count at 0.
    EXPECT_EQ(request.bitsPerPixel, c.bits);
    EXPECT_EQ(request.frameCount, c.result == 0 ? 1u : 0u);
    if (c.result == 0) {
      EXPECT_EQ(out.GetWidth(), 5);
      EXPECT_EQ(out.GetHeight(), 4);
    }
  }
}

TEST(ImageSource, SingleFrameSourceDescribesAndDecodes) {
  qvtest::TempDir dir;
  const std::string path = dir.file("one.bmp");
  // The size differs from the default 5 by 4, so the numbers checked below must come from this
  // file.
  ASSERT_TRUE(qvtest::WriteFile(path, Encoded(kBmpType, 9, 3)));
  LImageFileReader reader;
  LImageBuffer out;
  // A reader that was never opened must answer all three calls quietly: a failed decode, no frames
  // and no source.
  EXPECT_EQ(reader.DecodeFrame(nullptr, &out, 1), 2);
  EXPECT_EQ(reader.GetFrameCount(), 0u);
  EXPECT_EQ(reader.GetFrameSet().source, nullptr);
  ASSERT_EQ(reader.Open(nullptr, path.c_str(), kImageFrameLockTimeoutMs), 0);
  ASSERT_TRUE(reader.IsOpen());
  ASSERT_EQ(reader.GetFrameCount(), 1u);
  LImageSource* source = reader.GetFrameSet().source;
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(reader.GetFrameSet().first, 1u);
  EXPECT_EQ(source->GetFrameInfo(1).GetWidth(), 9);
  EXPECT_EQ(source->GetFrameInfo(1).GetHeight(), 3);
  EXPECT_EQ(source->GetFrameBitsPerPixel(1), 32);
  // Frames count from 1, so 0 and 2 are the neighbours of the only valid number. Queries outside
  // the range return neutral values, while decoding returns 2.
  for (uint64_t n : {uint64_t{0}, uint64_t{2}}) {
    EXPECT_FALSE(source->GetFrameInfo(n).IsValid());
    EXPECT_EQ(source->GetFrameBitsPerPixel(n), 0);
    EXPECT_EQ(source->GetFrameDelay(n), 0);
    EXPECT_EQ(source->GetFrameDisposeOp(n), 0);
    EXPECT_EQ(reader.DecodeFrame(nullptr, &out, n), 2);
  }
  // The first decode hands over the picture of Open, the second decodes again.
  LImageBuffer first, second;
  ASSERT_EQ(reader.DecodeFrame(nullptr, &first, 1), 0);
  ASSERT_EQ(reader.DecodeFrame(nullptr, &second, 1), 0);
  // Both routes, the picture kept from Open and a fresh decode, have to give the same pixels.
  EXPECT_EQ(imagetest::RowBytes(first), imagetest::RowBytes(second));
  // The text starts out filled to show that GetInfoText clears it when the source has nothing to
  // say, rather than leaving old text behind.
  LStringLongTemplate<char> info("stale");
  reader.GetInfoText(info);
  EXPECT_TRUE(info.IsEmpty());
  reader.Close();
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.reader.fd, -1);
}

TEST(ImageSource, FrameNumbersOutsideTheFileAndCancellation) {
  qvtest::TempDir dir;
  const std::string path = dir.file("f.ppm");
  ASSERT_TRUE(qvtest::WriteFile(path, Encoded(11)));
  // The file itself is readable, so the request still learns that it has 1 frame although the
  // wanted one does not exist. An unreadable file, by contrast, reports a count of 0.
  for (uint64_t n : {uint64_t{0}, uint64_t{2}}) {
    LImageBuffer out;
    LImageFrameRequest request;
    request.Set(path.c_str(), 3000, n, &out, nullptr);
    EXPECT_EQ(LoadImageFrame(nullptr, &request), 2);
    EXPECT_EQ(request.frameCount, 1u);
    EXPECT_EQ(request.bitsPerPixel, 0u);
  }
  // Whichever value the handler is given, the result has to be 1 for cancelled and not 2 for
  // failed.
  for (int from : {0, 3}) {
    imagetest::CancellingHandler cancel(from);
    LImageBuffer out;
    LImageFrameRequest request;
    request.Set(path.c_str(), 3000, 1, &out, nullptr);
    EXPECT_EQ(LoadImageFrame(&cancel, &request), 1) << from;
  }
  LImageFrameRequest empty;
  LImageBuffer out;
  empty.Set("", 3000, 1, &out, nullptr);
  EXPECT_EQ(LoadImageFrame(nullptr, &empty), 2);
}

TEST(ImageSource, LockedFileIsNotRead) {
  qvtest::TempDir dir;
  const std::string path = dir.file("locked.bmp");
  ASSERT_TRUE(qvtest::WriteFile(path, Encoded(kBmpType)));
  const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A flock lock belongs to the open file description, so this one conflicts with the reader's own
  // open even within the same process.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  LImageFileReader reader;
  EXPECT_EQ(reader.Open(nullptr, path.c_str(), 100), 2);
  EXPECT_FALSE(reader.IsOpen());
  // Closing the only descriptor releases the lock, and the same reader object can then open the
  // file after its earlier failure.
  close(holder);
  EXPECT_EQ(reader.Open(nullptr, path.c_str(), 100), 0);
}

// A source of three frames standing for an animation format's own.
class ThreeFrames : public LImageSource {
 public:
  explicit ThreeFrames(int32_t formatId) : LImageSource(formatId) {}
  // Widths run 10, 20, 30 and delays 100, 200, 300, so a frame number that is off by one shows up
  // in the checks. When failOpen is set, it returns before any frame is recorded.
  int Open(LProgressHandler*) override {
    if (failOpen) return 2;
    for (int i = 1; i <= 3; ++i) {
      LImageFrameRecord record;
      record.format = LImageFormat(PixelFormatBGR24, 10 * i, 2);
      record.bitsPerPixel = 8;
      record.delayMs = 100 * i;
      record.disposeOp = kFrameDisposeBackground;
      AppendFrame(record);
    }
    info = "three";
    return 0;
  }
  // A number without a record gives a null pointer and so 2. Otherwise out gets the recorded
  // format, with no pixels filled in: frame 3 becomes 30 by 2.
  int DecodeFrame(LProgressHandler*, LImageBuffer* out, uint64_t n) override {
    const LImageFrameRecord* record = GetFrameRecord(n);
    return record && out->CreateFromFormat(record->format) ? 0 : 2;
  }
  void Close() override { ++closed; }
  // Both are static because the factory creates the source out of the test's reach, and closed
  // must still be readable after the source is gone.
  static inline bool failOpen = false;
  static inline int closed = 0;
};

LImageSource* MakeThreeFrames(const LImageSourceParams& params) {
  EXPECT_NE(params.reader, nullptr);  // the reader holds the file for it
  return new ThreeFrames(params.id);
}

TEST(ImageSource, RegisteredSourcesServeTheirFormats) {
  qvtest::TempDir dir;
  ASSERT_TRUE(RegisterImageSourceFactory(kImageCodecGIF, MakeThreeFrames, false));
  EXPECT_FALSE(RegisterImageSourceFactory(55, MakeThreeFrames, false));
  const std::string gif = dir.file("anim.gif");
  // The text after the signature does not matter, since ThreeFrames never reads the file.
  ASSERT_TRUE(qvtest::WriteFile(gif, "GIF89a whatever"));
  {
    LImageFileReader reader;
    ASSERT_EQ(reader.Open(nullptr, gif.c_str(), 5000), 0);
    LImageSource* source = reader.GetFrameSet().source;
    ASSERT_EQ(reader.GetFrameCount(), 3u);
    EXPECT_EQ(source->GetFrameDelay(2), 200);
    EXPECT_EQ(source->GetFrameDisposeOp(3), kFrameDisposeBackground);
    EXPECT_EQ(source->GetFrameDelay(4), 0);
    LStringLongTemplate<char> info;
    reader.GetInfoText(info);
    EXPECT_TRUE(info == "three");
  }
  // The reader left its scope without an explicit Close, so its destructor has to close the
  // source, and exactly once. The count is static and no test resets it.
  EXPECT_EQ(ThreeFrames::closed, 1);
  LImageBuffer out;
  LImageFrameRequest request;
  request.Set(gif.c_str(), 3000, 3, &out, nullptr);
  EXPECT_EQ(LoadImageFrame(nullptr, &request), 0);
  EXPECT_EQ(request.frameCount, 3u);
  EXPECT_EQ(out.GetWidth(), 30);

  // A source that cannot read the file gives way to the format its content names.
  ThreeFrames::failOpen = true;
  const std::string bmpNamedGif = dir.file("bmp.gif");
  ASSERT_TRUE(qvtest::WriteFile(bmpNamedGif, Encoded(kBmpType)));
  request.Set(bmpNamedGif.c_str(), 3000, 1, &out, nullptr);
  EXPECT_EQ(LoadImageFrame(nullptr, &request), 0);
  EXPECT_EQ(request.frameCount, 1u);
  // One frame of 32 bits proves that the BMP route answered, because ThreeFrames would have
  // reported 3 frames of 8 bits.
  EXPECT_EQ(request.bitsPerPixel, 32u);
  // The flag is static and would otherwise make the animated PNG test below fail, as it uses the
  // same source.
  ThreeFrames::failOpen = false;
  RegisterImageSourceFactory(kImageCodecGIF, nullptr, false);
}

// Builds the signature, an IHDR chunk with 13 data bytes and a second chunk with 8, each followed
// by 4 bytes for the checksum. All data and checksums are zero, so only the chunk layout is
// meaningful. The explicit lengths keep the zero bytes in the literals, which would otherwise end
// the string early.
std::string PngHead(const char* secondChunk) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += std::string("\0\0\0\x0dIHDR", 8) + std::string(13 + 4, '\0');
  png += std::string("\0\0\0\x08", 4) + secondChunk + std::string(8 + 4, '\0');
  return png;
}

TEST(ImageSource, AnimatedPngGoesToTheApngSource) {
  qvtest::TempDir dir;
  ASSERT_TRUE(RegisterImageSourceFactory(kImageCodecAPNG, MakeThreeFrames, false));
  const std::string animated = dir.file("a.png"), still = dir.file("s.png");
  ASSERT_TRUE(qvtest::WriteFile(animated, PngHead("acTL")));
  // Here the letters acTL come after the complete tEXt chunk, where the next chunk's length would
  // stand. A plain search for them would wrongly call this picture animated, so the check has to
  // follow the chunk layout.
  ASSERT_TRUE(qvtest::WriteFile(still, PngHead("tEXt") + "acTL"));
  for (const std::string& path : {animated, still}) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    LBufferedFileReader file(fd);
    // Starting away from 0 shows two things: the check finds the signature wherever the file
    // stands, and it puts the position back afterwards.
    file.Seek(5);
    EXPECT_EQ(IsAnimatedPngFile(&file), path == animated);
    EXPECT_EQ(file.Tell(), 5u);
    close(fd);
  }
  LImageFileReader reader;
  // The name says only .png, so the three frames prove that the content sent the file to the
  // source registered for APNG.
  ASSERT_EQ(reader.Open(nullptr, animated.c_str(), 5000), 0);
  EXPECT_EQ(reader.GetFrameCount(), 3u);
  // Without a PNG decoder the still picture cannot be read, and the content agrees.
  EXPECT_EQ(reader.Open(nullptr, still.c_str(), 5000), 2);
  RegisterImageSourceFactory(kImageCodecAPNG, nullptr, false);
}

}  // namespace
