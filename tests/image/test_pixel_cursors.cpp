/*
 * Checks the reader and writer cursors that walk an image and exchange its pixels as 32-bit words,
 * alpha in the top byte and blue in the lowest. The tests store known bytes and read words, or
 * write words and compare bytes, so the byte layouts are pinned in both directions. A walk is a
 * loop of HasMore, GetPixel or SetPixel, and Next; the constructor takes an optional rectangle and
 * an orientation that sets the visiting order. A cursor that does not fit its image starts out
 * empty, which is why HasMore comes before the first access.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "tests/image/ImageTestUtil.h"

namespace {

// A 1 x 1 image of the format holding the given bytes.
LImageBuffer OnePixel(int format, std::vector<uint8_t> bytes) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(1, 1, format));
  memcpy(image.GetWritablePixels(), bytes.data(), bytes.size());
  return image;
}

TEST(PixelCursor, ReadsEveryFormat) {
  struct Case {
    int format;
    std::vector<uint8_t> bytes;
    uint32_t word;
  };
  // The 16-bit cases list the low byte first: {0x00, 0x18} is the word 0x1800, whose red field is
  // 0x1800 >> 11 = 3. An ARGB1555 pixel with bit 15 clear keeps its colour under alpha 0, an index
  // comes back as the bare number without alpha, and the YUV formats read as magenta whatever they
  // hold.
  const Case cases[] = {
      {PixelFormatBGRA32, {0x10, 0x20, 0x30, 0x40}, 0x40302010},
      {PixelFormatRGBA32, {0x10, 0x20, 0x30, 0x40}, 0x40102030},
      {PixelFormatBGR24, {0x10, 0x20, 0x30}, 0xFF302010},
      {PixelFormatRGB24, {0x10, 0x20, 0x30}, 0xFF102030},
      {PixelFormatRGB565, {0x00, 0xF8}, 0xFFFF0000},
      {PixelFormatRGB565, {0xE0, 0x07}, 0xFF00FF00},  // no channel takes its neighbour's bits
      {PixelFormatRGB565, {0x1F, 0x00}, 0xFF0000FF},
      {PixelFormatRGB565, {0x00, 0x18}, 0xFF190000},  // field 3 reads 25, not 24
      {PixelFormatRGB565, {0x00, 0x38}, 0xFF3A0000},  // field 7 reads 58, not 57
      {PixelFormatARGB1555, {0xFF, 0x7F}, 0x00FFFFFF},
      {PixelFormatARGB1555, {0xFF, 0xFF}, 0xFFFFFFFF},
      {PixelFormatXRGB1555, {0xE0, 0x03}, 0xFF00FF00},  // bit 15 clear still reads opaque
      {PixelFormatIndex8, {0x07}, 0x00000007},
      {PixelFormatYUYV422, {0x10, 0x80, 0x10, 0x80}, 0xFFFF00FF},
      {PixelFormatYUV420Video, {0x10}, 0xFFFF00FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " word " << std::hex << c.word);
    LImageBuffer image = OnePixel(c.format, c.bytes);
    LImagePixelReader in(image, 0);
    ASSERT_TRUE(in.HasMore());
    EXPECT_EQ(in.GetPixel(), c.word);
  }
  // A 2 x 1 image of 24-bit pixels.
  LImageBuffer pair;
  ASSERT_TRUE(pair.Create(2, 1, PixelFormatBGR24));
  const uint8_t bytes[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  memcpy(pair.GetWritablePixels(), bytes, 6);
  // Room for more pixels than the image has: ReadPixels must stop at the end and return the 2 it
  // read.
  uint32_t words[10];
  EXPECT_EQ(LImagePixelReader(pair, 0).ReadPixels(words, 10), 2);
  EXPECT_EQ(words[0], 0xFF302010u);
  EXPECT_EQ(words[1], 0xFF605040u);
}

// Every 16-bit field value reads as value x 255 / max, rounded.
TEST(PixelCursor, SixteenBitChannelsRoundToNearest) {
  for (int format : {PixelFormatRGB565, PixelFormatARGB1555, PixelFormatXRGB1555}) {
    const int greenBits = format == PixelFormatRGB565 ? 6 : 5;
    const int redShift = format == PixelFormatRGB565 ? 11 : 10;
    LImageBuffer image;
    // One pixel per green value, 64 for RGB565 and 32 for the others. Red and blue have only five
    // bits, so in RGB565 they run through their range twice.
    ASSERT_TRUE(image.Create(1 << greenBits, 1, format));
    for (int v = 0; v < (1 << greenBits); ++v) {
      const int five = v & 31;
      // In RGB565, v = 40 gives five = 8 and the word 8 << 11 | 40 << 5 | 8 = 0x4508. In the 1555
      // formats bit 15 stays clear, and only the colour channels are compared below.
      const uint32_t word = five << redShift | v << 5 | five;
      imagetest::PixelAt(image, v, 0)[0] = static_cast<uint8_t>(word);
      imagetest::PixelAt(image, v, 0)[1] = static_cast<uint8_t>(word >> 8);
    }
    int v = 0;
    for (LImagePixelReader in(image, 0); in.HasMore(); in.Next(), ++v) {
      const uint32_t c = in.GetPixel();
      // Dividing as double keeps the fraction for lround: 3 of 31 is 24.68 and becomes 25, where
      // integer division would give 24.
      const auto expected = [](int value, int max) { return std::lround(value * 255.0 / max); };
      EXPECT_EQ(c >> 16 & 0xFF, expected(v & 31, 31)) << "format " << format << " value " << v;
      EXPECT_EQ(c >> 8 & 0xFF, expected(v, (1 << greenBits) - 1)) << "format " << format;
      EXPECT_EQ(c & 0xFF, expected(v & 31, 31)) << "format " << format;
    }
  }
}

TEST(PixelCursor, WritesEveryFormat) {
  struct Case {
    int format;
    uint32_t word;
    std::vector<uint8_t> bytes;
    uint32_t readBack;
  };
  // readBack shows what a format loses. The 24-bit formats and XRGB1555 drop alpha and read opaque
  // again, ARGB1555 keeps one bit that is set for alpha 0x80 and clear for 0x7F, and Index8 stores
  // just the low byte of the word.
  const Case cases[] = {
      {PixelFormatBGRA32, 0x40302010, {0x10, 0x20, 0x30, 0x40}, 0x40302010},
      {PixelFormatRGBA32, 0x40302010, {0x30, 0x20, 0x10, 0x40}, 0x40302010},
      {PixelFormatBGR24, 0x40302010, {0x10, 0x20, 0x30}, 0xFF302010},
      {PixelFormatRGB24, 0x40302010, {0x30, 0x20, 0x10}, 0xFF302010},
      {PixelFormatRGB565, 0xFFFFFFFF, {0xFF, 0xFF}, 0xFFFFFFFF},
      {PixelFormatARGB1555, 0x80FF0000, {0x00, 0xFC}, 0xFFFF0000},
      {PixelFormatARGB1555, 0x7FFFFFFF, {0xFF, 0x7F}, 0x00FFFFFF},
      {PixelFormatXRGB1555, 0x7FFFFFFF, {0xFF, 0x7F}, 0xFFFFFFFF},
      {PixelFormatIndex8, 0x12345656, {0x56}, 0x56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " word " << std::hex << c.word);
    LImageBuffer image;
    ASSERT_TRUE(image.Create(1, 1, c.format));
    LImagePixelWriter out(image, 0);
    ASSERT_TRUE(out.HasMore());
    out.SetPixel(&c.word);
    EXPECT_EQ(std::vector<uint8_t>(image.GetPixels(), image.GetPixels() + c.bytes.size()), c.bytes);
    EXPECT_EQ(out.GetPixel(), c.readBack);
  }
  // YUV pixels have no pack rule: writes change nothing.
  LImageBuffer yuv;
  ASSERT_TRUE(yuv.Create(3, 5, PixelFormatYUV420Video));
  memset(yuv.GetWritablePixels(), 0x42, yuv.GetDataSize());
  const uint32_t white = 0xFFFFFFFF;
  for (LImagePixelWriter out(yuv, 0); out.HasMore(); out.Next()) out.SetPixel(&white);
  // The whole store is compared, not only the visited pixels, so a stray write into any plane
  // would show.
  for (uint64_t i = 0; i < yuv.GetDataSize(); ++i) ASSERT_EQ(yuv.GetPixels()[i], 0x42);
}

// Writes the pixels of a 3 x 5 image, visited in an orientation, row by row into an image
// lineLength pixels wide, as ImageMagick would transform the original.
TEST(PixelCursor, OrientationsMatchImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  LImageBuffer image;
  ASSERT_TRUE(image.Create(3, 5, PixelFormatBGRA32));
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 3; ++x) {
      // No two pixels share a colour, so a misplaced one is noticed: x = 2, y = 4 gives red 90,
      // green 165 and blue 14.
      const uint32_t c = 0xFF000000 | (40 * x + 10) << 16 | (40 * y + 5) << 8 | (x * 5 + y);
      memcpy(imagetest::PixelAt(image, x, y), &c, 4);
    }
  }
  const std::string source = imagetest::EncodeNetpbm(image, false);
  // The position in this list is the orientation number, so the order must not change.
  const std::vector<std::vector<std::string>> operations = {
      {},        {"-rotate", "-90"}, {"-rotate", "180"}, {"-rotate", "90"}, {"-transpose"},
      {"-flip"}, {"-transverse"},    {"-flop"}};
  for (int orientation = 0; orientation < 8; ++orientation) {
    SCOPED_TRACE(orientation);
    LImagePixelReader in(image, orientation);
    const int lineLength = in.lineLength;
    LImageBuffer result;
    // lineLength is 3 or 5 depending on whether the orientation swaps the axes; the 15 pixels
    // divided by it give the other side.
    ASSERT_TRUE(result.Create(lineLength, 15 / lineLength, PixelFormatBGRA32));
    LImagePixelWriter out(result, 0);
    for (; in.HasMore() && out.HasMore(); in.Next(), out.Next()) {
      const uint32_t c = in.GetPixel();
      out.SetPixel(&c);
    }
    EXPECT_FALSE(in.HasMore());
    int w = 0, h = 0;
    const std::vector<uint8_t> expected =
        imagetest::RunConvert(convert, source, operations[orientation], &w, &h);
    ASSERT_EQ(w, result.GetWidth());
    ASSERT_EQ(h, result.GetHeight());
    const std::string actual = imagetest::EncodeNetpbm(result, false);
    // The encoded image starts with a netpbm header, so only its last expected.size() bytes are
    // compared.
    EXPECT_EQ(std::vector<uint8_t>(actual.end() - expected.size(), actual.end()), expected);
  }
  // Orientation 1 visits the columns right to left, each top to bottom.
  LImageBuffer small;
  // Index pixels read back as the stored number, so each visited value names its own place as 10 *
  // x + y.
  ASSERT_TRUE(small.Create(3, 2, PixelFormatIndex8));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x)
      imagetest::PixelAt(small, x, y)[0] = static_cast<uint8_t>(10 * x + y);
  }
  std::vector<uint32_t> visited(6);
  LImagePixelReader rotated(small, 1);
  EXPECT_EQ(rotated.lineLength, 2);
  EXPECT_EQ(rotated.ReadPixels(visited.data(), 10), 6);
  EXPECT_EQ(visited, (std::vector<uint32_t>{20, 21, 10, 11, 0, 1}));
}

TEST(PixelCursor, RectanglesAndMovement) {
  LImageBuffer image;
  ASSERT_TRUE(image.Create(4, 5, PixelFormatBGR24));
  struct Rect {
    int x, y, w, h;
    bool empty;
  };
  // A rectangle that sticks out is refused whole, not clipped: x = 1 with width 4 ends at 5 in an
  // image 4 wide. In the last case x + w does not fit an int, so a plain sum could not be used to
  // detect it.
  for (const Rect& r : {Rect{0, 0, 4, 5, false}, Rect{3, 4, 1, 1, false}, Rect{1, 1, 4, 1, true},
                        Rect{0, 1, 1, 5, true}, Rect{-1, 0, 2, 2, true}, Rect{0, -1, 2, 2, true},
                        Rect{0, 0, 0, 2, true}, Rect{2147483647, 0, 2, 1, true}}) {
    LImagePixelReader in(image, r.x, r.y, r.w, r.h, 0);
    EXPECT_EQ(in.HasMore(), !r.empty) << r.x << "," << r.y << " " << r.w << "x" << r.h;
    if (!r.empty) {
      EXPECT_EQ(in.start, image.GetPixels() + r.x * 3 + r.y * image.GetStride());
      EXPECT_EQ(in.count, r.w * r.h);
    }
  }
  LImagePixelReader in(image, 0);
  EXPECT_EQ(in.MoveTo(1, 2), image.GetPixels() + 3 + 2 * image.GetStride());
  EXPECT_EQ(in.index, 9);
  EXPECT_EQ(in.GetLine(), 2);
  EXPECT_EQ(in.GetColumn(), 1);
  // Previous walks back across a line end; at the first pixel it ends the walk.
  in.MoveTo(0, 1);
  in.Previous();
  // Column 3 of the first row starts at byte 3 * 3 = 9, so the step back lands on a pixel and not
  // in padding between the rows.
  EXPECT_EQ(in.current, image.GetPixels() + 9);
  EXPECT_EQ(in.GetColumn(), 3);
  in.MoveTo(0, 0);
  in.Previous();
  EXPECT_FALSE(in.HasMore());
  // Next after the last pixel changes nothing.
  LImagePixelReader last(image, 3, 4, 1, 1, 0);
  last.Next();
  // The first Next ended the one-pixel walk at index 1; the second must leave both the pointer and
  // the index alone.
  uint8_t* end = last.current;
  last.Next();
  EXPECT_EQ(last.current, end);
  EXPECT_EQ(last.index, 1);
}

TEST(PixelCursor, EmptyWhereItCouldLeaveThePlane) {
  // External memory described with a stride shorter than a row.
  std::vector<uint8_t> memory(4 * 3, 0);
  LImageBuffer shortRows;
  shortRows.AttachStore(LImageFormat(PixelFormatBGRA32, 3, 3, 4),
                        new LImageBufferExternalStore(memory.data()));
  // The image itself counts as valid although a row needs 3 * 4 = 12 bytes and the stride is 4, so
  // the cursors have to check this themselves.
  ASSERT_TRUE(shortRows.IsValid());
  EXPECT_FALSE(LImagePixelReader(shortRows, 0).HasMore());
  // This one pixel would fit the 4-byte stride, but the cursor judges the whole image's layout and
  // stays empty.
  EXPECT_FALSE(LImagePixelWriter(shortRows, 0, 0, 1, 1, 0).HasMore());
  // A stride of 0x7FFFFFFF bytes or more, no pixels, or an orientation outside 0..7.
  LImageBuffer wide;
  wide.AttachStore(LImageFormat(PixelFormatIndex8, 1, 1, 0x7FFFFFFF),
                   new LImageBufferExternalStore(memory.data()));
  EXPECT_FALSE(LImagePixelReader(wide, 0).HasMore());
  LImageBuffer empty;
  EXPECT_FALSE(LImagePixelReader(empty, 0).HasMore());
  LImageBuffer image;
  ASSERT_TRUE(image.Create(2, 2, PixelFormatBGRA32));
  EXPECT_FALSE(LImagePixelReader(image, 8).HasMore());
  EXPECT_FALSE(LImagePixelReader(image, -1).HasMore());
  // A default cursor reads magenta and ignores writes.
  LImagePixelWriter none;
  EXPECT_FALSE(none.HasMore());
}

}  // namespace
