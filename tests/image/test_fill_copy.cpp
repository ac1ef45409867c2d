/*
 * Checks solid fills, zeroing and rectangle copies of image buffers against results worked out
 * independently: literal bytes, floating-point formulas, a per-pixel definition of clipping, or
 * the whole-image converter. Buffers are usually given a known byte or pattern before the call, so
 * that a pixel missed or written by mistake shows. Fills and copies share their result codes: 0
 * for done, 1 for cancelled, 2 for an image or format that cannot be handled. A copy rectangle
 * that clips to nothing counts as done, not as a failure.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/geometry/CopyImageRect.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "image/model/LImageRowIterator.h"
#include "tests/image/ImageTestUtil.h"

namespace {

using imagetest::CancellingHandler;
using imagetest::PixelAt;

// The length comes from the format's step, so comparing with an expected vector covers the pixel's
// full width: 4 bytes for BGRA32, 1 for Index8.
std::vector<uint8_t> PixelBytes(LImageBuffer& image, int x, int y) {
  const uint8_t* p = PixelAt(image, x, y);
  return std::vector<uint8_t>(p, p + GetPixelFormatStep(image.GetPixelFormat()));
}

TEST(Fill, PackedFormats) {
  struct Case {
    int format;
    uint32_t colour;
    std::vector<uint8_t> pixel;
  };
  // Colours are 0xAARRGGBB and 16-bit words are stored low byte first. For ARGB1555, 0x80FF0000
  // gives alpha bit 0x8000 plus red 31 << 10 = 0x7C00, so 0xFC00 is stored as 00 FC. Index8 takes
  // the low byte of the colour as its index.
  const Case cases[] = {
      {PixelFormatBGR24, 0xFF102030, {0x30, 0x20, 0x10}},
      {PixelFormatBGR24, 0xFF000000, {0, 0, 0}},
      {PixelFormatBGRA32, 0xFF000000, {0, 0, 0, 0xFF}},  // format 0 keeps its alpha
      {PixelFormatBGRA32, 0x80112233, {0x33, 0x22, 0x11, 0x80}},
      {PixelFormatRGBA32, 0x80112233, {0x11, 0x22, 0x33, 0x80}},
      {PixelFormatRGB24, 0xFF112233, {0x11, 0x22, 0x33}},
      {PixelFormatRGB565, 0xFFFFFFFF, {0xFF, 0xFF}},
      {PixelFormatARGB1555, 0x80FF0000, {0x00, 0xFC}},
      {PixelFormatXRGB1555, 0x00FFFFFF, {0xFF, 0x7F}},
      {PixelFormatIndex8, 0xFF000056, {0x56}},
      {PixelFormatIndex8, 0xFF000000, {0}},
  };
  for (const Case& c : cases) {
    // One pixel, an odd size, and 700 rows, which go past row 499, where the cancellation test
    // below sees the first poll.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 5}, std::pair{2, 700}}) {
      SCOPED_TRACE(testing::Message() << "format " << c.format << " colour " << std::hex << c.colour
                                      << std::dec << " " << w << "x" << h);
      LImageBuffer image;
      ASSERT_TRUE(image.Create(w, h, c.format));
      // 0xEE occurs in no expected pixel, so a skipped one fails even when the fill is black. It
      // also has the top bit set, so the XRGB1555 case proves that the fill clears bit 15 instead
      // of keeping it.
      memset(image.GetWritablePixels(), 0xEE, image.GetDataSize());
      ASSERT_EQ(image.Fill(&c.colour), 0);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) ASSERT_EQ(PixelBytes(image, x, y), c.pixel) << x << "," << y;
      }
    }
  }
  // This image has a format and a size but no pixel memory. It is refused with 2, just like an
  // image without a format.
  LImageBuffer empty(LImageFormat(PixelFormatBGRA32, 3, 5), false);
  const uint32_t red = 0xFFFF0000;
  EXPECT_EQ(LImageBuffer().Fill(&red), 2);
  EXPECT_EQ(empty.Fill(&red), 2);
  // 4-bit indices have no fill rule: only black is possible.
  LImageBuffer index4;
  ASSERT_TRUE(index4.Create(3, 5, PixelFormatIndex4));
  EXPECT_EQ(index4.Fill(&red), 2);
  const uint32_t black = 0xFF000000;
  EXPECT_EQ(index4.Fill(&black), 0);
  for (uint8_t byte : imagetest::RowBytes(index4)) EXPECT_EQ(byte, 0);
}

// Luma and chroma against the BT.601 definitions in floating point.
TEST(Fill, LumaChromaFormats) {
  const uint32_t colours[] = {0xFFFFFFFF, 0xFF000000, 0xFFC86432, 0xFF1080F0, 0xFFFF0000};
  for (uint32_t colour : colours) {
    // Shifts bind tighter than &, so each channel is moved down first and masked afterwards.
    const double r = colour >> 16 & 0xFF, g = colour >> 8 & 0xFF, b = colour & 0xFF;
    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    // The divisors bring both differences to -127.5..127.5. Pure red has luma 76.245, so cr =
    // 178.755 / 1.402 = 127.5.
    const double cb = (b - luma) / 1.772, cr = (r - luma) / 1.402;
    for (int format : {PixelFormatYUV420Video, PixelFormatYUV420Full}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " colour " << std::hex << colour);
      const bool full = format == PixelFormatYUV420Full;
      // Video range squeezes 0..255 into 219 steps above 16: red's luma of 76.245 becomes 16 +
      // 65.5 = 81.5, while full range keeps 76.245.
      const double y = full ? luma : 16 + luma * 219 / 255;
      // Chroma is centred on 128, with 224 steps in video range. Red's v is 128 + 112 = 240 there
      // but 255.5 in full range, more than a byte holds; the tolerance of 1.0 below still accepts
      // 255.
      const double u = 128 + (full ? cb : cb * 224 / 255), v = 128 + (full ? cr : cr * 224 / 255);
      LImageBuffer image;
      ASSERT_TRUE(image.Create(3, 5, format));
      ASSERT_EQ(image.Fill(&colour), 0);
      for (int row = 0; row < 5; ++row) {
        for (int x = 0; x < 3; ++x) EXPECT_NEAR(PixelAt(image, x, row)[0], y, 1.0);
      }
      // Subsampled sizes round up: 3 x 5 pixels have 2 x 3 chroma samples. The last column and row
      // of chroma serve a single pixel column or row, and must be filled too.
      for (int row = 0; row < 3; ++row) {
        for (int x = 0; x < 2; ++x) {
          EXPECT_NEAR(image.GetPlaneUStart()[row * image.GetStrideU() + x], u, 1.0);
          EXPECT_NEAR(image.GetPlaneVStart()[row * image.GetStrideV() + x], v, 1.0);
        }
      }
    }
  }
  // The exact values the fills are known by.
  const uint32_t white = 0xFFFFFFFF;
  // Exact comparisons, because the tolerance above would let white end at 234 or 254. In video
  // range white is 16 + 219 = 235, and a grey has neutral chroma, 128.
  LImageBuffer video, full;
  ASSERT_TRUE(video.Create(1, 1, PixelFormatYUV420Video));
  ASSERT_TRUE(full.Create(1, 1, PixelFormatYUV420Full));
  video.Fill(&white);
  full.Fill(&white);
  EXPECT_EQ(video.GetPixels()[0], 235);
  EXPECT_EQ(video.GetPlaneUStart()[0], 128);
  EXPECT_EQ(full.GetPixels()[0], 255);
}

TEST(Fill, OddWidthsFillTheLastPixel) {
  const uint32_t white = 0xFFFFFFFF;
  // 4:2:2 rows of an odd width end in a whole group: the last pixel is filled too.
  LImageBuffer yuyv;
  ASSERT_TRUE(yuyv.Create(3, 5, PixelFormatYUYV422));
  memset(yuyv.GetWritablePixels(), 0, yuyv.GetDataSize());
  ASSERT_EQ(yuyv.Fill(&white), 0);
  for (int y = 0; y < 5; ++y) {
    const uint8_t* row = yuyv.GetPixels() + y * yuyv.GetStride();
    // Three pixels need two groups of Y U Y V, 8 bytes. The second luma of the last group lies
    // beyond the image width but is written with its group.
    EXPECT_EQ(std::vector<uint8_t>(row, row + 8),
              (std::vector<uint8_t>{235, 128, 235, 128, 235, 128, 235, 128}));
  }
  // NV12 of an odd height: every luma row and every interleaved chroma pair.
  LImageFormat f(PixelFormatNV12, 3, 5);
  LImageBuffer nv12;
  ASSERT_TRUE(nv12.CreateFromFormatWithStrides(f, 4, 4, 0));
  // The luma plane is allocated with its height rounded up to even, 6 rows for 5, followed by 3
  // chroma rows of 4 bytes: 24 + 12 = 36.
  EXPECT_EQ(nv12.GetDataSize(), 4u * 6 + 4u * 3);
  memset(nv12.GetWritablePixels(), 0, nv12.GetDataSize());
  ASSERT_EQ(nv12.Fill(&white), 0);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(nv12.GetPixels()[y * 4 + x], 235);
  }
  LImageConstRowIterator chroma;
  ASSERT_TRUE(chroma.InitPlaneU(nv12));
  // Counting the rows keeps the loop from passing without checking anything, and catches a missing
  // last row: 5 luma rows need 3 chroma rows.
  int rows = 0;
  for (; chroma.IsValid(); chroma.Next(), ++rows) {
    EXPECT_EQ(std::vector<uint8_t>(chroma.GetRow(), chroma.GetRow() + 4),
              (std::vector<uint8_t>{128, 128, 128, 128}));
  }
  EXPECT_EQ(rows, 3);
}

TEST(Fill, CancellationKeepsTheRowsDone) {
  struct Case {
    int format;
    int lastFilledRow;  // rows up to this one are filled when the first poll cancels
  };
  // Packed formats poll before row 499; 4:2:2 rows poll after row 499 was written.
  for (const Case& c : {Case{PixelFormatIndex8, 498}, Case{PixelFormatYUYV422, 499}}) {
    SCOPED_TRACE(c.format);
    LImageBuffer image;
    ASSERT_TRUE(image.Create(2, 1200, c.format));
    memset(image.GetWritablePixels(), 0, image.GetDataSize());
    CancellingHandler cancel;
    // The colour must leave a non-zero first byte in both formats, since zero marks a row not yet
    // filled. Index8 stores 0x77, and video-range luma is at least 16.
    const uint32_t colour = 0xFF000077;
    EXPECT_EQ(image.FillWithProgress(&cancel, &colour), 1);
    // A single poll shows that the fill stops at the first cancellation and does not go on asking.
    EXPECT_EQ(cancel.polls, 1);
    EXPECT_NE(PixelAt(image, 0, c.lastFilledRow)[0], 0);
    EXPECT_EQ(PixelAt(image, 0, c.lastFilledRow + 1)[0], 0);
  }
  // Planar images poll between planes.
  LImageBuffer planar;
  ASSERT_TRUE(planar.Create(3, 5, PixelFormatYUV420Video));
  memset(planar.GetWritablePixels(), 0, planar.GetDataSize());
  CancellingHandler cancel;
  const uint32_t white = 0xFFFFFFFF;
  EXPECT_EQ(planar.FillWithProgress(&cancel, &white), 1);
  // Byte 14 lies in the luma plane of 15 samples or more, so luma was filled before the poll,
  // while U still holds the zeros from memset.
  EXPECT_EQ(planar.GetPixels()[14], 235);
  EXPECT_EQ(planar.GetPlaneUStart()[0], 0);
}

TEST(Fill, ZeroPixels) {
  LImageBuffer packed, planar;
  ASSERT_TRUE(packed.Create(3, 5, PixelFormatBGRA32));
  ASSERT_TRUE(planar.Create(3, 5, PixelFormatYUV420Video));
  memset(packed.GetWritablePixels(), 0xAB, packed.GetDataSize());
  packed.ZeroPixels();
  for (uint64_t i = 0; i < packed.GetDataSize(); ++i) ASSERT_EQ(packed.GetPixels()[i], 0);
  planar.ZeroPixels();
  // Zero bytes are not black in a video-range image, so zeroing a planar one has to write luma 16
  // and chroma 128.
  EXPECT_EQ(planar.GetPixels()[0], 16);
  EXPECT_EQ(planar.GetPlaneVLastRow()[1], 128);

  // Planes reached through a table: the planes are cleared, the table itself is left alone.
  std::array<uint8_t, 12> plane0;
  plane0.fill(0xAB);
  // With the table layout the store receives the address of this pointer array, not of pixels.
  // Clearing from that address would wipe the pointers and leave plane0 at 0xAB. One row of 3
  // BGRA32 pixels takes the 12 bytes of plane0.
  uint8_t* table[3] = {plane0.data(), nullptr, nullptr};
  LImageFormat f(PixelFormatBGRA32, 3, 1);
  f.planeLayout = LImageFormat::PlaneLayoutTable;
  LImageBuffer wrapped;
  wrapped.AttachStore(f, new LImageBufferExternalStore(table));
  wrapped.ZeroPixels();
  EXPECT_EQ(table[0], plane0.data());
  for (uint8_t byte : plane0) EXPECT_EQ(byte, 0);
}

// The copy of the offsets whose source and destination pixels both lie inside, by definition.
void ExpectRectCopied(LImageBuffer& src, LImageBuffer& before, LImageBuffer& dst, int dstX,
                      int dstY, int srcX, int srcY, int w, int h) {
  // Walks the whole destination, not just the rectangle, so a write outside the clipped area is
  // found as well.
  for (int y = 0; y < dst.GetHeight(); ++y) {
    for (int x = 0; x < dst.GetWidth(); ++x) {
      // (i, j) is the offset inside the requested rectangle. With dstX 1, srcX -2 and w 5, x = 1
      // gives i = 0 and source column -2, so the old pixel stays; x = 3 gives i = 2 and source
      // column 0, so it is copied.
      const int i = x - dstX, j = y - dstY;
      const bool inside = i >= 0 && i < w && j >= 0 && j < h && srcX + i >= 0 &&
                          srcX + i < src.GetWidth() && srcY + j >= 0 && srcY + j < src.GetHeight();
      // Reading through the pixel reader turns both formats into 32-bit words, so a BGR24 source
      // can be compared with a BGRA32 destination.
      uint32_t expected = LImagePixelReader(before, x, y, 1, 1, 0).GetPixel();
      if (inside) expected = LImagePixelReader(src, srcX + i, srcY + j, 1, 1, 0).GetPixel();
      ASSERT_EQ(LImagePixelReader(dst, x, y, 1, 1, 0).GetPixel(), expected) << x << "," << y;
    }
  }
}

TEST(CopyImageRect, CopiesTheIntersectionOfBothImages) {
  struct Case {
    int dstX, dstY, srcX, srcY, w, h;
  };
  // Covers clipping at either image's edges and rectangles that come out empty: zero or negative
  // width, a start past an edge, or {0, 3, 0, -3, 3, 3}, whose three source rows all lie above the
  // image. Empty ones must return 0 and change nothing.
  const Case cases[] = {
      {0, 0, 0, 0, 3, 5},   {1, 0, -2, 0, 5, 5},  {0, 0, 0, 0, 0, 3}, {0, 0, 3, 0, 2, 2},
      {-1, -1, 0, 0, 3, 5}, {2, 2, 1, 1, 10, 10}, {5, 0, 0, 0, 3, 3}, {0, 3, 0, -3, 3, 3},
      {0, 0, 0, 0, -1, 5},  {1, 1, 0, 0, 1, 1},
  };
  for (int srcFormat : {PixelFormatBGRA32, PixelFormatBGR24}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "source format " << srcFormat << " case " << c.dstX << "," << c.dstY << " <- "
                   << c.srcX << "," << c.srcY << " " << c.w << "x" << c.h);
      LImageBuffer src, dst, before;
      ASSERT_TRUE(src.Create(3, 5, srcFormat));
      ASSERT_TRUE(dst.Create(4, 4, PixelFormatBGRA32));
      imagetest::FillPattern(src, 1);
      imagetest::FillPattern(dst, 100);
      // The copy must be taken before the call, as it supplies the expected value of pixels
      // outside the rectangle.
      ASSERT_TRUE(before.CopyFrom(dst));
      EXPECT_EQ(CopyImageRect(src, dst, c.dstX, c.dstY, c.srcX, c.srcY, c.w, c.h), 0);
      ExpectRectCopied(src, before, dst, c.dstX, c.dstY, c.srcX, c.srcY, c.w, c.h);
    }
  }
}

// The rectangle copy of a whole image equals the whole-image conversion, except for bit 15: the
// copy sets it in every format-4 word and in format-3 words made from format 4, where the
// converters keep the bit that was stored.
TEST(CopyImageRect, ConversionsAgreeWithTheConverters) {
  for (int s = 0; s <= 6; ++s) {
    for (int d = 0; d <= 6; ++d) {
      for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 5}}) {
        SCOPED_TRACE(testing::Message() << s << " -> " << d << " " << w << "x" << h);
        LImageBuffer src, copied, converted;
        ASSERT_TRUE(src.Create(w, h, s));
        imagetest::FillPattern(src, static_cast<uint8_t>(s * 13));
        ASSERT_TRUE(copied.Create(w, h, d));
        ASSERT_TRUE(converted.Create(w, h, d));
        // Starting from zero gives format 4 a clear bit 15, which converters then keep. A set bit
        // in the copied image therefore comes from the copy itself.
        memset(copied.GetWritablePixels(), 0, copied.GetDataSize());
        memset(converted.GetWritablePixels(), 0, converted.GetDataSize());
        ASSERT_EQ(CopyImageRect(src, copied, 0, 0, 0, 0, w, h), 0);
        ASSERT_TRUE(converted.ConvertFrom(src));
        std::vector<uint8_t> a = imagetest::RowBytes(copied), b = imagetest::RowBytes(converted);
        // Bit 15 sits in the high byte, at odd indices. It is checked on the copy's side, then
        // masked on both so that the colours can be compared. A pair 4 -> 4 stays out of this
        // branch and must match bit for bit.
        if ((d == PixelFormatXRGB1555 && s != d) || (s == PixelFormatXRGB1555 && d == 3)) {
          for (size_t i = 1; i < a.size(); i += 2) {
            EXPECT_TRUE(a[i] & 0x80) << "bit 15 of pixel " << i / 2;
            a[i] &= 0x7F, b[i] &= 0x7F;
          }
        }
        EXPECT_EQ(a, b);
      }
    }
  }
}

TEST(CopyImageRect, ChannelRules) {
  struct Case {
    int srcFormat;
    std::vector<uint8_t> src;
    int dstFormat;
    std::vector<uint8_t> dst;
  };
  // Alpha becomes one bit by its top bit: 127 gives 0 and 128 gives 1. Widening repeats the high
  // bits: green 0x0700 >> 5 = 56 becomes 56 << 2 | 56 >> 4 = 227. Between 16-bit formats full
  // green must stay full, so 31 turns into 63 (0x07E0), where a bare shift would give 62.
  const Case cases[] = {
      {PixelFormatBGRA32, {0, 0, 0xFF, 127}, PixelFormatARGB1555, {0x00, 0x7C}},
      {PixelFormatBGRA32, {0, 0, 0xFF, 128}, PixelFormatARGB1555, {0x00, 0xFC}},
      {PixelFormatRGBA32, {0xFF, 0, 0, 0}, PixelFormatARGB1555, {0x00, 0x7C}},
      {PixelFormatBGRA32, {0, 0, 0xFF, 0}, PixelFormatXRGB1555, {0x00, 0xFC}},
      {PixelFormatBGR24, {0, 0, 0xFF}, PixelFormatARGB1555, {0x00, 0xFC}},
      {PixelFormatARGB1555, {0x00, 0x7C}, PixelFormatBGRA32, {0, 0, 0xFF, 0}},
      {PixelFormatXRGB1555, {0x00, 0x7C}, PixelFormatBGRA32, {0, 0, 0xFF, 0xFF}},
      {PixelFormatARGB1555, {0x00, 0x7C}, PixelFormatXRGB1555, {0x00, 0xFC}},
      {PixelFormatRGB565, {0xFF, 0xFF}, PixelFormatBGRA32, {0xFF, 0xFF, 0xFF, 0xFF}},
      {PixelFormatRGB565, {0x00, 0x07}, PixelFormatBGRA32, {0, 227, 0, 0xFF}},  // no rounding fix
      {PixelFormatRGB565, {0xE0, 0x07}, PixelFormatBGRA32, {0, 0xFF, 0, 0xFF}},
      {PixelFormatRGB565, {0x00, 0x18}, PixelFormatBGRA32, {0, 0, 24, 0xFF}},  // cursors read 25
      {PixelFormatRGB565, {0x1F, 0x00}, PixelFormatBGRA32, {0xFF, 0, 0, 0xFF}},
      {PixelFormatRGB565, {0xE0, 0x07}, PixelFormatXRGB1555, {0xE0, 0x83}},
      {PixelFormatXRGB1555, {0xE0, 0x03}, PixelFormatRGB565, {0xE0, 0x07}},
      {PixelFormatRGBA32, {1, 2, 3, 4}, PixelFormatBGRA32, {3, 2, 1, 4}},
      {PixelFormatRGB24, {1, 2, 3}, PixelFormatBGR24, {3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcFormat << " -> " << c.dstFormat);
    LImageBuffer src, dst;
    ASSERT_TRUE(src.Create(1, 1, c.srcFormat));
    ASSERT_TRUE(dst.Create(1, 1, c.dstFormat));
    memcpy(src.GetWritablePixels(), c.src.data(), c.src.size());
    ASSERT_EQ(CopyImageRect(src, dst, 0, 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(PixelBytes(dst, 0, 0), c.dst);
  }
}

TEST(CopyImageRect, FailuresAndCancellation) {
  LImageBuffer packed, yuv, index, empty;
  ASSERT_TRUE(packed.Create(3, 5, PixelFormatBGRA32));
  ASSERT_TRUE(yuv.Create(3, 5, PixelFormatYUV420Video));
  ASSERT_TRUE(index.Create(3, 5, PixelFormatIndex8));
  EXPECT_EQ(CopyImageRect(yuv, packed, 0, 0, 0, 0, 3, 5), 2);
  EXPECT_EQ(CopyImageRect(packed, yuv, 0, 0, 0, 0, 3, 5), 2);
  EXPECT_EQ(CopyImageRect(index, packed, 0, 0, 0, 0, 3, 5), 2);
  EXPECT_EQ(CopyImageRect(empty, packed, 0, 0, 0, 0, 3, 5), 2);

  // A handler that is already cancelled stops every copy before any pixel is written.
  for (auto [s, d] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{0, 1}, std::pair{2, 5}}) {
    SCOPED_TRACE(testing::Message() << s << " -> " << d);
    LImageBuffer src, dst;
    ASSERT_TRUE(src.Create(3, 5, s));
    ASSERT_TRUE(dst.Create(3, 5, d));
    imagetest::FillPattern(src, 1);
    imagetest::FillPattern(dst, 2);
    const std::vector<uint8_t> before = imagetest::RowBytes(dst);
    CancellingHandler cancel;
    EXPECT_EQ(CopyImageRectWithProgress(&cancel, src, dst, 0, 0, 0, 0, 3, 5), 1);
    EXPECT_EQ(imagetest::RowBytes(dst), before);
  }
  // srcX equal to the width passes the first test: a cancelled handler is asked.
  CancellingHandler cancel;
  EXPECT_EQ(CopyImageRectWithProgress(&cancel, packed, packed, 0, 0, 3, 0, 1, 1), 1);
  // With srcX 4, beyond the width of 3, the result is 0 although the handler is cancelled: a
  // rectangle rejected this early never reaches the poll.
  EXPECT_EQ(CopyImageRectWithProgress(&cancel, packed, packed, 0, 0, 4, 0, 1, 1), 0);
}

// Moving a part of an image within itself must not read rows it has already overwritten.
TEST(CopyImageRect, OverlappingRegionsOfOneImage) {
  struct Case {
    int dstX, dstY, srcX, srcY, w, h;
  };
  // Moving down needs the rows taken from the bottom up, and moving up needs them from the top
  // down. In the first case row 0 goes to row 1, which would destroy row 1 before it is moved to
  // row 2. The last two cases shift columns as well.
  for (const Case& c : {Case{0, 1, 0, 0, 3, 4}, Case{0, 0, 0, 1, 3, 4}, Case{1, 1, 0, 0, 2, 4},
                        Case{0, 0, 1, 2, 2, 3}}) {
    SCOPED_TRACE(testing::Message()
                 << c.dstX << "," << c.dstY << " <- " << c.srcX << "," << c.srcY);
    LImageBuffer image, original;
    ASSERT_TRUE(image.Create(3, 5, PixelFormatBGR24));
    imagetest::FillPattern(image, 3);
    ASSERT_TRUE(original.CopyFrom(image));
    ASSERT_EQ(CopyImageRect(image, image, c.dstX, c.dstY, c.srcX, c.srcY, c.w, c.h), 0);
    // The untouched copy serves as both source and earlier destination, because the image's own
    // source rows may be overwritten by now.
    ExpectRectCopied(original, original, image, c.dstX, c.dstY, c.srcX, c.srcY, c.w, c.h);
  }
}

}  // namespace
