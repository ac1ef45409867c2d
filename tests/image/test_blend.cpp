#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "tests/image/ImageTestUtil.h"

namespace {

uint32_t WordAt(const LImageBuffer& image, int x, int y) {
  return LImagePixelReader(image, x, y, 1, 1, 0).GetPixel();
}

void SetWord(LImageBuffer& image, int x, int y, uint32_t word) {
  LImagePixelWriter(image, x, y, 1, 1, 0).SetPixel(&word);
}

LImageBuffer OneColour(int w, int h, int format, uint32_t word) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(w, h, format));
  EXPECT_EQ(image.Fill(&word), 0);
  return image;
}

TEST(FlattenAlpha, CompositesOverTheBackground) {
  struct Case {
    uint32_t pixel, background, result;
  };
  const Case cases[] = {
      {0x00123456, 0xFFFFFFFF, 0xFF123456},  // only made opaque: colours stay
      {0x00123456, 0x00FFFFFF, 0xFFFFFFFF},  // transparent over white
      {0xFF123456, 0x00ABCDEF, 0xFF123456},  // opaque keeps its colour exactly
      {0x00123456, 0x00ABCDEF, 0xFFABCDEF},  // alpha 0 gives the background exactly
      {0x80000000, 0x00FF0000, 0xFF7F0000},  // red 0, alpha 128 over red 255
      {0x80FF00FF, 0x0000FF00, 0xFF807F80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pixel << " over " << c.background);
    for (int format : {PixelFormatBGRA32, PixelFormatRGBA32}) {
      const LImageBuffer src = OneColour(3, 5, format, c.pixel);
      LImageBuffer out;
      ASSERT_TRUE(src.FlattenAlphaInto(out, c.background));
      ASSERT_EQ(out.GetPixelFormat(), PixelFormatBGRA32);
      EXPECT_EQ(WordAt(out, 2, 4), c.result);
    }
  }
}

TEST(FlattenAlpha, SourcesWithoutAlphaKeepTheirColours) {
  for (int format : {PixelFormatBGR24, PixelFormatRGB565, PixelFormatXRGB1555, PixelFormatRGB24}) {
    SCOPED_TRACE(format);
    LImageBuffer src;
    ASSERT_TRUE(src.Create(3, 5, format));
    imagetest::FillPattern(src, 5);
    src.SetResolutionX(2835);
    src.SetPixelAspectRatio({4, 3});
    LImageBuffer out;
    ASSERT_TRUE(src.FlattenAlphaInto(out, 0x00000000));
    EXPECT_EQ(out.GetResolutionX(), 2835u);
    EXPECT_EQ(out.GetPixelAspectRatio(), (LRational{4, 3}));
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 3; ++x) EXPECT_EQ(WordAt(out, x, y), WordAt(src, x, y)) << x << "," << y;
    }
  }
  // Luma/chroma images have no alpha and no cursor rule: they flatten to their conversion.
  const LImageBuffer yuv = OneColour(3, 5, PixelFormatYUV420Full, 0xFF808080);
  LImageBuffer out, converted(LImageFormat(PixelFormatBGRA32, 3, 5), false);
  ASSERT_TRUE(yuv.FlattenAlphaInto(out, 0x00FF0000));
  ASSERT_TRUE(converted.ConvertFrom(yuv));
  EXPECT_EQ(WordAt(out, 1, 1), WordAt(converted, 1, 1) | 0xFF000000);
  EXPECT_EQ(WordAt(out, 1, 1) & 0xFF, 0x80u);
}

TEST(FlattenAlpha, FailuresAreNotReportedAsSuccess) {
  LImageBuffer out;
  // Only-opaque flattening of a format the conversion does not support.
  const LImageBuffer index = OneColour(3, 5, PixelFormatIndex8, 0xFF000001);
  EXPECT_FALSE(index.FlattenAlphaInto(out, 0xFFFFFFFF));
  EXPECT_FALSE(out.IsValid());
  // A source that has a format but no pixels leaves nothing to composite.
  const LImageBuffer described(LImageFormat(PixelFormatBGRA32, 3, 5), false);
  EXPECT_FALSE(described.FlattenAlphaInto(out, 0x00FFFFFF));
  EXPECT_FALSE(out.IsValid());
  EXPECT_FALSE(LImageBuffer().FlattenAlphaInto(out, 0));
  // Flattening an image into itself.
  LImageBuffer self = OneColour(1, 1, PixelFormatBGRA32, 0x00000000);
  ASSERT_TRUE(self.FlattenAlphaInto(self, 0x00FFFFFF));
  EXPECT_EQ(WordAt(self, 0, 0), 0xFFFFFFFFu);
}

// ImageMagick's flattening of the same image onto the same background, within rounding.
TEST(FlattenAlpha, MatchesImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  LImageBuffer src;
  ASSERT_TRUE(src.Create(17, 9, PixelFormatBGRA32));
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 17; ++x) {
      SetWord(src, x, y,
              static_cast<uint32_t>(x * 15) << 24 | (y * 29) << 16 | (x * 13) << 8 | (255 - x * y));
    }
  }
  LImageBuffer out;
  ASSERT_TRUE(src.FlattenAlphaInto(out, 0x002060C0));
  int w = 0, h = 0;
  const std::vector<uint8_t> expected = imagetest::RunConvert(
      convert, imagetest::EncodeNetpbm(src, true), {"-background", "#2060C0", "-flatten"}, &w, &h);
  ASSERT_EQ(w, 17);
  ASSERT_EQ(h, 9);
  const std::string actual = imagetest::EncodeNetpbm(out, false);
  const uint8_t* samples =
      reinterpret_cast<const uint8_t*>(actual.data()) + actual.size() - expected.size();
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_LE(std::abs(samples[i] - expected[i]), 1) << "sample " << i;
  }
}

TEST(AlphaBlend, SourceOverWithinBothImages) {
  struct Case {
    uint32_t src, dst, result;
  };
  const Case cases[] = {
      {0xFF102030, 0x40FFFFFF, 0xFF102030},  // opaque replaces, alpha 255
      {0x00102030, 0x40ABCDEF, 0x40ABCDEF},  // transparent keeps colour and alpha
      {0x80FF0000, 0xC80000FF, 0xFF80007F},  // alpha 128 + 200 is clipped to 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.src << " over " << c.dst);
    const LImageBuffer src = OneColour(1, 1, PixelFormatBGRA32, c.src);
    LImageBuffer dst = OneColour(1, 1, PixelFormatBGRA32, c.dst);
    src.AlphaBlendRectInto(dst, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(WordAt(dst, 0, 0), c.result);
  }

  // A source rectangle reaching left of the source blends only its inside part; the result is
  // packed into the destination's own format.
  const LImageBuffer src = OneColour(3, 5, PixelFormatBGRA32, 0xFF0000FF);
  for (int format : {PixelFormatBGRA32, PixelFormatBGR24, PixelFormatRGB565}) {
    SCOPED_TRACE(format);
    LImageBuffer dst = OneColour(4, 4, format, 0xFFFFFFFF);
    src.AlphaBlendRectInto(dst, 0, 1, -2, 0, 4, 2);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const bool blended = x >= 2 && x < 4 && y >= 1 && y < 3;
        EXPECT_EQ(WordAt(dst, x, y), blended ? 0xFF0000FFu : 0xFFFFFFFFu) << x << "," << y;
      }
    }
    // Rectangles outside either image change nothing.
    LImageBuffer untouched = OneColour(4, 4, format, 0xFFFFFFFF);
    src.AlphaBlendRectInto(untouched, 4, 0, 0, 0, 3, 3);
    src.AlphaBlendRectInto(untouched, 0, 0, 3, 0, 3, 3);
    src.AlphaBlendRectInto(untouched, 0, 0, 0, 0, 0, 3);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) EXPECT_EQ(WordAt(untouched, x, y), 0xFFFFFFFFu);
    }
  }
}

}  // namespace

namespace {

// Opacity is what lets the conversion skip compositing: one translucent pixel anywhere, in any
// format with alpha, must be seen.
TEST(ImageOpacity, OneTranslucentPixelAnywhereCounts) {
  struct Case {
    int format;
    uint32_t translucent;  // 0xAARRGGBB of the odd pixel
    bool formatHasAlpha;
  };
  const Case cases[] = {{PixelFormatBGRA32, 0xFE102030, true},
                        {PixelFormatRGBA32, 0x00102030, true},
                        {PixelFormatARGB1555, 0x00102030, true},
                        {PixelFormatBGR24, 0x00102030, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // A width that leaves a partial vector at the end of each row, and a stride beyond it.
    for (const auto& [x, y] :
         {std::pair{0, 0}, std::pair{36, 22}, std::pair{17, 9}, std::pair{22, 5}}) {
      LImageBuffer image = OneColour(37, 23, c.format, 0xFF102030);
      EXPECT_TRUE(image.IsOpaque());
      SetWord(image, x, y, c.translucent);
      EXPECT_EQ(!c.formatHasAlpha, image.IsOpaque()) << x << "," << y;
    }
  }
  EXPECT_TRUE(LImageBuffer().IsOpaque());
}

}  // namespace
