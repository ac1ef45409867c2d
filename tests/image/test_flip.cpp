// Flips: pixel-exact against ImageMagick, every unit size against the index mapping, the
// luma/chroma layouts plane by plane, and the failures that must leave pixels alone.
#include <gtest/gtest.h>

#include <vector>

#include "image/geometry/ImageFlip.h"
#include "image/model/LImageRowIterator.h"
#include "tests/image/GeometryTestImages.h"

namespace {

using geometrytest::MakePatterned;
using imagetest::RowBytes;

// The expected result of a flip of a packed image: whole units of `unit` bytes moved.
std::vector<uint8_t> ExpectedFlip(const LImageBuffer& image, FlipMode mode, int unit) {
  const int w = image.GetWidth(), h = image.GetHeight();
  const std::vector<uint8_t> in = RowBytes(image);
  std::vector<uint8_t> out(in.size());
  // The row length comes from the byte count, so h must not be zero and the rows must be equally
  // long.
  const size_t row = in.size() / h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The loops walk the destination and look up where a pixel came from: with w = 5 and a
      // horizontal flip, x = 1 reads source column 3. The two directions are tested on their own
      // bits, so a mode with both reads from the opposite corner.
      const int sx = mode & FlipHorizontal ? w - 1 - x : x;
      const int sy = mode & FlipVertical ? h - 1 - y : y;
      // The unit moves as a block. Reversing the row byte by byte would also reverse the channels
      // inside a pixel.
      memcpy(&out[y * row + x * unit], &in[sy * row + sx * unit], unit);
    }
  }
  return out;
}

struct Size {
  int width, height;
};
// Odd sizes have a middle column or row that must stay where it is, even ones do not, and a side
// of 1 leaves nothing to exchange in that direction.
constexpr Size kSizes[] = {{1, 1}, {1, 5}, {6, 1}, {5, 3}, {4, 4}, {33, 17}, {600, 301}};

TEST(Flip, KernelFormatsMoveWholePixelsInBothForms) {
  for (int format = 0; format <= 5; ++format) {
    const int unit = GetPixelFormatStep(format);
    for (const Size size : kSizes) {
      for (FlipMode mode : {FlipNone, FlipHorizontal, FlipVertical, FlipBoth}) {
        SCOPED_TRACE(testing::Message() << "format " << format << ", " << size.width << " x "
                                        << size.height << ", mode " << mode);
        const LImageBuffer source = MakePatterned(format, size.width, size.height);
        const std::vector<uint8_t> expected = ExpectedFlip(source, mode, unit);

        LImageBuffer destination = MakePatterned(format, size.width, size.height, 99);
        EXPECT_EQ(ImageFlip(mode).Apply(destination, source), 0);
        EXPECT_EQ(RowBytes(destination), expected);

        LImageBuffer inPlace = MakePatterned(format, size.width, size.height);
        EXPECT_EQ(ImageFlip(mode).ApplyInPlace(inPlace), 0);
        EXPECT_EQ(RowBytes(inPlace), expected);

        // The same buffer on both sides takes the in-place form.
        LImageBuffer same = MakePatterned(format, size.width, size.height);
        EXPECT_EQ(ImageFlip(mode).Apply(same, same), 0);
        EXPECT_EQ(RowBytes(same), expected);
      }
    }
  }
}

TEST(Flip, MatchesImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  const LImageBuffer source = geometrytest::MakeOpaquePattern(37, 23);
  const std::string input = imagetest::EncodeNetpbm(source, true);
  const struct {
    FlipMode mode;
    // ImageMagick's -flop mirrors left to right and -flip turns top to bottom. For both directions
    // the two run one after the other, and their order does not change the result.
    std::vector<std::string> operations;
  } cases[] = {
      {FlipHorizontal, {"-flop"}}, {FlipVertical, {"-flip"}}, {FlipBoth, {"-flip", "-flop"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    int w = 0, h = 0;
    const std::vector<uint8_t> expected =
        imagetest::RunConvert(convert, input, c.operations, &w, &h);
    ASSERT_EQ(w, source.GetWidth());
    ASSERT_EQ(h, source.GetHeight());
    LImageBuffer flipped = MakePatterned(PixelFormatBGRA32, w, h);
    ASSERT_EQ(ImageFlip(c.mode).Apply(flipped, source), 0);
    EXPECT_EQ(geometrytest::RGBSamples(flipped), expected);
  }
}

TEST(Flip, PackedYUVMirrorsPixelsExactly) {
  // Mirroring keeps each pixel pair's chroma, so the RGB of the mirrored image is the mirrored
  // RGB of the original.
  for (FlipMode mode : {FlipHorizontal, FlipVertical, FlipBoth}) {
    SCOPED_TRACE(mode);
    // Ten pixels make five complete two-pixel groups, and the seven rows leave a middle one that
    // stays in place.
    const LImageBuffer source = MakePatterned(PixelFormatYUYV422, 10, 7);
    LImageBuffer rgbOriginal, rgbFlipped, flipped = MakePatterned(PixelFormatYUYV422, 10, 7, 50);
    ASSERT_TRUE(rgbOriginal.Create(10, 7, PixelFormatBGRA32));
    ASSERT_TRUE(rgbOriginal.ConvertFrom(source));
    ASSERT_TRUE(rgbFlipped.Create(10, 7, PixelFormatBGRA32));
    ASSERT_EQ(ImageFlip(mode).Apply(flipped, source), 0);
    ASSERT_TRUE(rgbFlipped.ConvertFrom(flipped));
    // The expectation is built on 4-byte BGRA pixels because moving YUYV bytes in units does not
    // mirror an image: a group Y0 Cb Y1 Cr has to become Y1 Cb Y0 Cr, with the lumas exchanged and
    // the chroma left in its slots.
    EXPECT_EQ(RowBytes(rgbFlipped), ExpectedFlip(rgbOriginal, mode, 4));

    LImageBuffer inPlace = MakePatterned(PixelFormatYUYV422, 10, 7);
    ASSERT_EQ(ImageFlip(mode).ApplyInPlace(inPlace), 0);
    // The copying form was just checked through RGB, so the in-place form can be compared with it
    // byte for byte.
    EXPECT_EQ(RowBytes(inPlace), RowBytes(flipped));
  }
  // An odd width has a half group that no mirror can keep.
  LImageBuffer odd = MakePatterned(PixelFormatYUYV422, 5, 2);
  const std::vector<uint8_t> before = RowBytes(odd);
  // Status 2 means refused, and the bytes must then be as before. A vertical flip moves whole
  // rows, half group included, so the same image is accepted below.
  EXPECT_EQ(ImageFlip(FlipHorizontal).ApplyInPlace(odd), 2);
  EXPECT_EQ(RowBytes(odd), before);
  EXPECT_EQ(ImageFlip(FlipVertical).ApplyInPlace(odd), 0);
}

TEST(Flip, OddWidthPacked422RowsMoveWithTheirLastGroup) {
  // Width 5: two whole groups and a last one whose Y1 and Cr bytes still belong to pixel 4.
  const int width = 5, height = 3, groupBytes = 4 * ((width + 1) / 2);
  // groupBytes is 4 * ((5 + 1) / 2) = 12, two more than five pixels at two bytes each. A flip that
  // moved 10 bytes a row would lose the end of the last group.
  LImageBuffer source, copy;
  ASSERT_TRUE(source.Create(width, height, PixelFormatYUYV422));
  ASSERT_TRUE(copy.Create(width, height, PixelFormatYUYV422));
  std::vector<std::vector<uint8_t>> rows(height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = source.GetWritablePixels() + y * source.GetStride();
    // Rows start 16 apart and use 12 values, so the image holds 0 to 11, 16 to 27 and 32 to 43
    // without a repeat, and a byte from a wrong row or column shows.
    for (int i = 0; i < groupBytes; ++i) row[i] = static_cast<uint8_t>(16 * y + i);
    rows[y].assign(row, row + groupBytes);
    // 0xEE does not occur in the source, so a byte the flip failed to write stands out.
    memset(copy.GetWritablePixels() + y * copy.GetStride(), 0xEE, groupBytes);
  }
  LImageBuffer inPlace;
  ASSERT_TRUE(inPlace.CopyFrom(source));
  ASSERT_EQ(ImageFlip(FlipVertical).Apply(copy, source), 0);
  ASSERT_EQ(ImageFlip(FlipVertical).ApplyInPlace(inPlace), 0);
  for (int y = 0; y < height; ++y) {
    SCOPED_TRACE(y);
    const uint8_t* flipped = copy.GetPixels() + y * copy.GetStride();
    const uint8_t* swapped = inPlace.GetPixels() + y * inPlace.GetStride();
    EXPECT_EQ(std::vector<uint8_t>(flipped, flipped + groupBytes), rows[height - 1 - y]);
    EXPECT_EQ(std::vector<uint8_t>(swapped, swapped + groupBytes), rows[height - 1 - y]);
  }
}

// Bytes of one plane of a planar 4:2:0 image, row by row.
std::vector<uint8_t> PlaneBytes(const LImageBuffer& image, int plane) {
  LImageConstRowIterator rows;
  // Chroma rounds up: a 7-pixel row has 4 chroma samples.
  int width = (image.GetWidth() + 1) / 2;
  if (plane == 0) {
    rows = LImageConstRowIterator(image);
    width = image.GetWidth();
  } else if (plane == 1) {
    rows.InitPlaneU(image);
  } else {
    rows.InitPlaneV(image);
  }
  std::vector<uint8_t> bytes;
  for (; rows.IsValid(); rows.Next())
    bytes.insert(bytes.end(), rows.GetRow(), rows.GetRow() + width);
  return bytes;
}

std::vector<uint8_t> FlipBytes(const std::vector<uint8_t>& in, int width, int height,
                               FlipMode mode) {
  // Samples are single bytes without padding, so `in` must hold width * height of them; the loops
  // index by these two and do not check.
  std::vector<uint8_t> out(in.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int sx = mode & FlipHorizontal ? width - 1 - x : x;
      const int sy = mode & FlipVertical ? height - 1 - y : y;
      out[y * width + x] = in[sy * width + sx];
    }
  }
  return out;
}

LImageBuffer MakePlanar(int width, int height, uint8_t seed) {
  LImageBuffer image;
  // A gtest ASSERT needs a void function, so creation is checked with EXPECT in this one, which
  // returns the image.
  EXPECT_TRUE(image.Create(width, height, PixelFormatYUV420Video));
  uint8_t* bytes = image.GetWritablePixels();
  // One run fills the three planes. The factor 13 is odd, so values repeat only after 256 bytes,
  // and images made with seeds 3 and 77 differ in each byte by 74.
  for (uint64_t i = 0; i < image.GetDataSize(); ++i) bytes[i] = static_cast<uint8_t>(seed + 13 * i);
  return image;
}

TEST(Flip, PlanarFlipsEveryPlane) {
  // 7 x 5 has chroma planes of 4 x 3 through rounding, 8 x 6 has the same without it, and 1 x 1
  // still has one sample in each plane.
  for (const Size size : {Size{7, 5}, Size{8, 6}, Size{1, 1}}) {
    for (FlipMode mode : {FlipHorizontal, FlipVertical, FlipBoth}) {
      SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << " mode " << mode);
      const LImageBuffer source = MakePlanar(size.width, size.height, 3);
      LImageBuffer inPlace = MakePlanar(size.width, size.height, 3);
      ASSERT_EQ(ImageFlip(mode).ApplyInPlace(inPlace), 0);
      LImageBuffer copy = MakePlanar(size.width, size.height, 77);
      const int copied = ImageFlip(mode).Apply(copy, source);
      for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? (size.width + 1) / 2 : size.width;
        const int h = plane ? (size.height + 1) / 2 : size.height;
        const std::vector<uint8_t> expected = FlipBytes(PlaneBytes(source, plane), w, h, mode);
        EXPECT_EQ(PlaneBytes(inPlace, plane), expected) << "plane " << plane;
        if (mode == FlipVertical) {
          EXPECT_EQ(PlaneBytes(copy, plane), expected);
        }
      }
      // Mirroring into a second planar buffer is not provided, and writes nothing.
      if (mode & FlipHorizontal) {
        EXPECT_EQ(copied, 2);
        EXPECT_EQ(RowBytes(copy), RowBytes(MakePlanar(size.width, size.height, 77)));
      } else {
        EXPECT_EQ(copied, 0);
      }
    }
  }
}

TEST(Flip, RefusalsLeavePixelsAlone) {
  const LImageBuffer source = MakePatterned(PixelFormatBGRA32, 8, 4);
  const LImageBuffer rgb24 = MakePatterned(PixelFormatRGB24, 8, 4);
  const LImageBuffer packed = MakePatterned(PixelFormatYUYV422, 8, 4);
  const LImageBuffer planar = MakePlanar(8, 4, 5);
  LImageBuffer empty;
  const struct {
    const char* name;
    FlipMode mode;
    LImageBuffer destination;
    const LImageBuffer& source;
  } cases[] = {
      {"unknown mode", 4, MakePatterned(PixelFormatBGRA32, 8, 4, 9), source},
      {"format 6 has no kernel", FlipHorizontal, MakePatterned(PixelFormatRGB24, 8, 4, 9), rgb24},
      {"smaller destination", FlipVertical, MakePatterned(PixelFormatBGRA32, 8, 3, 9), source},
      {"other format", FlipVertical, MakePatterned(PixelFormatBGR24, 8, 4, 9), source},
      {"empty source", FlipVertical, MakePatterned(PixelFormatBGRA32, 8, 4, 9), empty},
      {"copy into another shape", FlipNone, MakePatterned(PixelFormatBGRA32, 8, 3, 9), source},
      {"unknown mode on 4:2:2", 5, MakePatterned(PixelFormatYUYV422, 8, 4, 9), packed},
      {"unknown mode on 4:2:0", 7, MakePlanar(8, 4, 9), planar},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LImageBuffer destination;
    ASSERT_TRUE(destination.CopyFrom(c.destination));
    EXPECT_EQ(ImageFlip(c.mode).Apply(destination, c.source), 2);
    EXPECT_EQ(RowBytes(destination), RowBytes(c.destination));
    // An empty image cannot be copied, so its in-place refusal is checked after the loop.
    if (c.source.IsValid()) {
      LImageBuffer image;
      ASSERT_TRUE(image.CopyFrom(c.source));
      // With one buffer there is no second size or format to disagree with. That leaves an unknown
      // mode or a format without a kernel as reasons to refuse.
      if (c.mode > FlipBoth || image.GetPixelFormat() == PixelFormatRGB24) {
        EXPECT_EQ(ImageFlip(c.mode).ApplyInPlace(image), 2);
        EXPECT_EQ(RowBytes(image), RowBytes(c.source));
      }
    }
  }
  EXPECT_EQ(ImageFlip(FlipVertical).ApplyInPlace(empty), 2);
}

TEST(Flip, CancellationTouchesNothing) {
  imagetest::CancellingHandler cancel;
  LImageBuffer image = MakePatterned(PixelFormatBGRA32, 9, 9);
  const std::vector<uint8_t> before = RowBytes(image);
  LImageBuffer destination = MakePatterned(PixelFormatBGRA32, 9, 9, 4);
  const std::vector<uint8_t> destinationBefore = RowBytes(destination);
  // 1 reports a cancelled run, apart from 0 for done and 2 for refused.
  EXPECT_EQ(FlipImageBufferInPlace(ImageFlip(FlipBoth), &cancel, image), 1);
  EXPECT_EQ(FlipImageBuffer(ImageFlip(FlipBoth), &cancel, destination, image), 1);
  EXPECT_EQ(RowBytes(image), before);
  EXPECT_EQ(RowBytes(destination), destinationBefore);

  LDefaultProgressHandler nobody;
  // The same call with a handler that does not cancel goes through, so it was the cancellation
  // that kept the pixels.
  EXPECT_EQ(FlipImageBufferInPlace(ImageFlip(FlipBoth), &nobody, image), 0);
  EXPECT_EQ(RowBytes(image), ExpectedFlip(MakePatterned(PixelFormatBGRA32, 9, 9), FlipBoth, 4));
}

}  // namespace
