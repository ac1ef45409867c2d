// Watermarks on raster images: alpha scaling, the image watermark's size, place and opacity,
// and the text watermark's box, place, background and opacity, probed in pixels (fonts pinned by
// the tests' own fontconfig file).
#include <gtest/gtest.h>

#include "effects/AlphaScaling.h"
#include "effects/Watermarks.h"
#include "options/EffectsOptions.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/gui/PaintTestUtil.h"
#include "tests/image/EffectTestUtil.h"

namespace {

using effectstest::RecordingHandler;
using effecttest::Filled;
using effecttest::WordAt;

TEST(AlphaScaling, MultipliesAlphaAndRoundsHalfUp) {
  LImageBuffer image = Filled(3, 1, 0);
  // The alphas 255, 1 and 0 cover both ends and the smallest value that can round. At opacity 0.5,
  // 127.5 becomes 128 (0x80) and 0.5 becomes 1. Opacities above 1 act as 1 and those below 0 as 0.
  // The colour bytes stay as they are, even where alpha ends at 0.
  const uint32_t words[3] = {0xFF102030, 0x01405060, 0x00708090};
  for (int x = 0; x < 3; ++x) {
    LImagePixelWriter writer(image, 0);
    writer.MoveTo(x, 0);
    writer.SetPixel(&words[x]);
  }
  struct Case {
    double opacity;
    uint32_t expected[3];
  };
  const Case cases[] = {
      {0.5, {0x80102030, 0x01405060, 0x00708090}},
      {1.7, {0xFF102030, 0x01405060, 0x00708090}},
      {-0.2, {0x00102030, 0x00405060, 0x00708090}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opacity);
    // Scaling works in place, so each case needs a fresh copy; otherwise the opacities would
    // multiply from one case to the next.
    LImageBuffer copy;
    ASSERT_TRUE(copy.CopyFrom(image));
    ASSERT_EQ(0, ScaleImageAlpha(copy, c.opacity));
    for (int x = 0; x < 3; ++x) EXPECT_EQ(c.expected[x], WordAt(copy, x, 0));
  }
  // RGBA32 has an alpha channel too, but the function refuses the format with 2 and leaves the
  // pixels alone.
  LImageBuffer rgba = Filled(2, 2, 0xFF000000, PixelFormatRGBA32);
  EXPECT_EQ(2, ScaleImageAlpha(rgba, 0.5));
  EXPECT_EQ(0xFF000000u, WordAt(rgba, 0, 0));
}

TEST(AlphaScaling, CancelledRunLeavesTheImageAlone) {
  // 200 x 100 is 20,000 pixels, so the poll after 10,000 falls half-way through. Opacity 0 would
  // clear the alpha of each pixel already handled; the first pixel keeping 0xFF shows that the
  // work is done on a copy which a cancelled run drops.
  LImageBuffer image = Filled(200, 100, 0xFF336699);
  // Poll 0 follows the working copy; poll 1 comes after the 10,000th pixel.
  RecordingHandler progress(1);
  EXPECT_EQ(1, ScaleImageAlphaWithProgress(progress, image, 0.0));
  EXPECT_EQ(2, progress.polls);
  EXPECT_EQ(0xFF336699u, WordAt(image, 199, 99));
  EXPECT_EQ(0xFF336699u, WordAt(image, 0, 0));
}

EffectsOptions ImageWatermarkOptions() {
  // Alignments count row by row through a 3 x 3 grid: 0 is top left, 4 the centre, 8 bottom right.
  // The size is a percentage of the image's width and height and gives the box the watermark is
  // fitted into. Tests override single fields of these options.
  EffectsOptions options;
  options.showImage = true;
  options.imageSize = 50;
  options.imageOpacity = 100;
  options.imageAlignment = 4;
  options.imageFilter = 0;
  return options;
}

// The box of the pixels that differ from the background.
std::array<int, 4> Ink(const LImageBuffer& image, uint32_t background) {
  // Left, top, right and bottom, with the last two inclusive. Four times -1 means that no pixel
  // differs from the background.
  std::array<int, 4> box{-1, -1, -1, -1};
  painttest::InkBox(image, background, box.data());
  return box;
}

TEST(ImageWatermark, SmallWatermarkIsEnlargedToItsBoxAndCentred) {
  LImageBuffer image = Filled(2000, 1000, 0xFFFFFFFF);
  const LImageBuffer mark = Filled(400, 400, 0xFF0000FF, PixelFormatBGR24);
  RecordingHandler progress;
  ASSERT_EQ(0, ApplyImageWatermark(progress, image, 2000, 1000, ImageWatermarkOptions(), mark));
  // Size 50 gives a 1000 x 500 box. The square mark keeps its proportions, so the height limits it
  // to 500 x 500. Centred, it starts at (2000 - 500) / 2 = 750 and (1000 - 500) / 2 = 250, and its
  // last pixel is 1249, 749.
  EXPECT_EQ((std::array<int, 4>{750, 250, 1249, 749}), Ink(image, 0xFFFFFFFF));
  EXPECT_EQ(0xFF0000FFu, WordAt(image, 1000, 500));
  EXPECT_EQ(1.0, progress.progress.back());
}

TEST(ImageWatermark, AlignmentAndOffsetsPlaceTheWatermark) {
  // Offsets are in hundredths of a percent of the image side: 500 across 200 pixels is 10 pixels.
  // Positive values move the mark away from the edge it is aligned to, so right and down from the
  // top left, but left and up from the bottom right. The scaled mark, not its wider box, is what
  // touches the edge.
  struct Case {
    int alignment, offsetX, offsetY;
    std::array<int, 4> ink;
  };
  // 200 x 100 image, size 20 %: a 40 x 20 box; the 10 x 10 watermark becomes 20 x 20.
  const Case cases[] = {
      {0, 0, 0, {0, 0, 19, 19}},        {8, 0, 0, {180, 80, 199, 99}},
      {8, 100, 0, {178, 80, 197, 99}},   // 1 % of the width to the left
      {8, 0, 1000, {180, 70, 199, 89}},  // 10 % of the height up
      {0, 500, 1000, {10, 10, 29, 29}},  // right and down from the top left
      {4, 0, 0, {90, 40, 109, 59}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.alignment << " " << c.offsetX << " " << c.offsetY);
    LImageBuffer image = Filled(200, 100, 0xFFFFFFFF);
    EffectsOptions options = ImageWatermarkOptions();
    options.imageSize = 20;
    options.imageAlignment = c.alignment;
    options.watermarkImageX = c.offsetX;
    options.watermarkImageY = c.offsetY;
    RecordingHandler progress;
    ASSERT_EQ(0,
              ApplyImageWatermark(progress, image, 200, 100, options, Filled(10, 10, 0xFF000000)));
    EXPECT_EQ(c.ink, Ink(image, 0xFFFFFFFF));
  }
}

TEST(ImageWatermark, OpacityScalesTheWatermarkAlpha) {
  // Opacity 50 turns alpha 255 into 128, and white under black then keeps 255 - 128 = 127, or
  // 0x7F. The mark covers the middle 50 x 50 pixels, so the probe at (50, 50) is well away from
  // its borders.
  struct Case {
    int opacity;
    uint32_t centre;
  };
  // Black over white: 255 x (255 - a) / 255.
  const Case cases[] = {{100, 0xFF000000}, {50, 0xFF7F7F7F}, {0, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opacity);
    LImageBuffer image = Filled(100, 100, 0xFFFFFFFF);
    EffectsOptions options = ImageWatermarkOptions();
    options.imageOpacity = c.opacity;
    RecordingHandler progress;
    ASSERT_EQ(0,
              ApplyImageWatermark(progress, image, 100, 100, options, Filled(80, 80, 0xFF000000)));
    EXPECT_EQ(c.centre, WordAt(image, 50, 50));
  }
}

TEST(ImageWatermark, OffOrMissingOrUnusable) {
  // The same white image goes through each call in this test, since none of them may draw on it.
  LImageBuffer image = Filled(20, 20, 0xFFFFFFFF);
  EffectsOptions options = ImageWatermarkOptions();
  RecordingHandler progress;
  // A missing watermark and a switched-off one both count as success with nothing to do, not as a
  // failure.
  EXPECT_EQ(0, ApplyImageWatermark(progress, image, 20, 20, options, LImageBuffer()));
  options.showImage = false;
  EXPECT_EQ(0, ApplyImageWatermark(progress, image, 20, 20, options, Filled(4, 4, 0xFF000000)));
  EXPECT_EQ((std::array<int, 4>{-1, -1, -1, -1}), Ink(image, 0xFFFFFFFF));

  // A watermark in a format the conversion cannot read fails without touching the image.
  options.showImage = true;
  LImageBuffer planar;
  ASSERT_TRUE(planar.Create(4, 4, PixelFormatYUV420Video));
  planar.ZeroPixels();
  EXPECT_EQ(2, ApplyImageWatermark(progress, image, 20, 20, options, planar));
  EXPECT_EQ((std::array<int, 4>{-1, -1, -1, -1}), Ink(image, 0xFFFFFFFF));

  // Cancelling at the first poll returns 1, and nothing has been drawn by then.
  RecordingHandler cancelled(0);
  EXPECT_EQ(1, ApplyImageWatermark(cancelled, image, 20, 20, options, Filled(4, 4, 0xFF000000)));
  EXPECT_EQ((std::array<int, 4>{-1, -1, -1, -1}), Ink(image, 0xFFFFFFFF));
}

EffectsOptions TextOptions(const char* text) {
  // Size mode 1 with dimension 1 makes the box height a percentage of the image height, here 10 %.
  // Colours are written as 0xRRGGBB without alpha, so 0xFF0000 is red. The background is drawn
  // only if a test also sets showTextBackground.
  EffectsOptions options;
  options.textEnabled = true;
  options.watermarkText.Assign(text);
  options.font.Assign("Arial");
  options.textSizeMode = 1;
  options.textSizeDimension = 1;
  options.textSize = 10;
  options.textOpacity = 100;
  options.textAlignment = 4;
  options.textColor = 0x000000;
  options.textBackground = 0xFF0000;
  return options;
}

TEST(TextWatermark, RelativeSizeGivesTheBoxHeight) {
  QVTextWatermarkBox box;
  ASSERT_TRUE(MeasureTextWatermark(TextOptions("Quorvanta"), 1500, 1000, &box));
  // 10 % of the height of 1000 is 100. The width follows from the font, so it is only compared
  // with the height.
  EXPECT_FLOAT_EQ(100.0f, box.height);
  EXPECT_GT(box.width, box.height);  // a nine-letter word is wider than high
  EXPECT_NEAR(0.1f, box.factor, 0.05f);

  EffectsOptions byWidth = TextOptions("Quorvanta");
  // Dimension 0 takes the percentage from the width instead: 50 % of 1500 is 750.
  byWidth.textSizeDimension = 0;
  byWidth.textSize = 50;
  ASSERT_TRUE(MeasureTextWatermark(byWidth, 1500, 1000, &box));
  EXPECT_FLOAT_EQ(750.0f, box.width);

  EffectsOptions absolute = TextOptions("Quorvanta");
  // Mode 0 uses textSizeAbsolute as the box height directly; the relative size of 10 still set in
  // the options would have given 100.
  absolute.textSizeMode = 0;
  absolute.textSizeAbsolute = 40;
  ASSERT_TRUE(MeasureTextWatermark(absolute, 1500, 1000, &box));
  EXPECT_FLOAT_EQ(40.0f, box.height);
}

TEST(TextWatermark, BackgroundBoxIsCentredAndTextDrawnInside) {
  LImageBuffer image = Filled(600, 400, 0xFFFFFFFF);
  EffectsOptions options = TextOptions("Watermark");
  options.showTextBackground = true;
  QVTextWatermarkBox box;
  // Measuring with the same options and image size gives the box that the drawing call uses, so
  // the expected place needs no fixed font metrics.
  ASSERT_TRUE(MeasureTextWatermark(options, 600, 400, &box));
  ApplyTextWatermark(image, 600, 400, options);
  // The measured sides are floating point; the drawn box covers their whole-pixel part, and
  // centring halves the remaining space in integers.
  const int bw = int(box.width), bh = int(box.height);
  const int x0 = (600 - bw) / 2, y0 = (400 - bh) / 2;
  EXPECT_EQ((std::array<int, 4>{x0, y0, x0 + bw - 1, y0 + bh - 1}), Ink(image, 0xFFFFFFFF));
  // Red box corners, black text somewhere inside.
  EXPECT_EQ(0xFFFF0000u, WordAt(image, x0, y0));
  EXPECT_EQ(0xFFFF0000u, WordAt(image, x0 + bw - 1, y0 + bh - 1));
  int dark = 0;
  for (int y = y0; y < y0 + bh; ++y) {
    for (int x = x0; x < x0 + bw; ++x) dark += (WordAt(image, x, y) & 0xFF00) < 0x4000;
  }
  EXPECT_GT(dark, 50);
}

TEST(TextWatermark, TextWithoutBackgroundStaysInItsBox) {
  LImageBuffer image = Filled(600, 400, 0xFFFFFFFF);
  const EffectsOptions options = TextOptions("Watermark");
  QVTextWatermarkBox box;
  ASSERT_TRUE(MeasureTextWatermark(options, 600, 400, &box));
  ApplyTextWatermark(image, 600, 400, options);
  const std::array<int, 4> ink = Ink(image, 0xFFFFFFFF);
  // Must stop the test here: with nothing drawn the right and bottom values are -1 and would pass
  // the upper limits below.
  ASSERT_GE(ink[0], 0) << "nothing drawn";
  const int x0 = (600 - int(box.width)) / 2, y0 = (400 - int(box.height)) / 2;
  // Without a background only the glyphs leave ink, and their extent depends on the letters, so
  // the box serves as a limit and not as an exact match.
  EXPECT_GE(ink[0], x0);
  EXPECT_GE(ink[1], y0);
  EXPECT_LT(ink[2], x0 + int(box.width));
  EXPECT_LT(ink[3], y0 + int(box.height));
}

TEST(TextWatermark, AlignmentOffsetsAndEdges) {
  struct Case {
    int alignment, offsetX, offsetY;
    const char* where;
  };
  // The four corners of the alignment grid. The offset of -3000 is 30 % of the width, 180 pixels
  // to the left, and is held at the edge.
  const Case cases[] = {
      {0, 0, 0, "top left"},     {0, -3000, 0, "top left"},  // pushed past the left edge: stays
                                                             // there
      {8, 0, 0, "bottom right"}, {2, 0, 0, "top right"},    {6, 0, 0, "bottom left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.alignment << " " << c.offsetX);
    LImageBuffer image = Filled(600, 400, 0xFFFFFFFF);
    EffectsOptions options = TextOptions("Watermark");
    // The background fills the whole box, which makes the ink's edges the box's edges and allows
    // exact comparison.
    options.showTextBackground = true;
    options.textAlignment = c.alignment;
    options.watermarkTextX = c.offsetX;
    options.watermarkTextY = c.offsetY;
    QVTextWatermarkBox box;
    ASSERT_TRUE(MeasureTextWatermark(options, 600, 400, &box));
    ApplyTextWatermark(image, 600, 400, options);
    const int bw = int(box.width), bh = int(box.height);
    const std::string where = c.where;
    // The right and bottom positions move the box by the whole free space, (W - w) / 2 twice.
    const int left = where.find("left") != std::string::npos ? 0 : 2 * ((600 - bw) / 2);
    const int top = where.find("top") != std::string::npos ? 0 : 2 * ((400 - bh) / 2);
    const std::array<int, 4> ink = Ink(image, 0xFFFFFFFF);
    EXPECT_EQ(left, ink[0]);
    EXPECT_EQ(top, ink[1]);
    // The ink's right and bottom are inclusive, hence the added 1.
    EXPECT_EQ(bw, ink[2] - ink[0] + 1);
    EXPECT_EQ(bh, ink[3] - ink[1] + 1);
  }
}

TEST(TextWatermark, OpacityAndEmptyText) {
  LImageBuffer image = Filled(300, 200, 0xFF000000);
  EffectsOptions options = TextOptions("Half");
  options.showTextBackground = true;
  options.textBackground = 0xFFFFFF;
  options.textOpacity = 50;
  QVTextWatermarkBox box;
  ASSERT_TRUE(MeasureTextWatermark(options, 300, 200, &box));
  ApplyTextWatermark(image, 300, 200, options);
  // The box's corner is background only: white at alpha 128 over black.
  const uint32_t corner = WordAt(image, (300 - int(box.width)) / 2, (200 - int(box.height)) / 2);
  // White at alpha 128 over black gives 128, or 127 if the blending rounds down, so both greys are
  // accepted.
  EXPECT_TRUE(corner == 0xFF808080u || corner == 0xFF7F7F7Fu) << std::hex << corner;

  LImageBuffer untouched = Filled(50, 50, 0xFF000000);
  EffectsOptions empty = TextOptions("");
  // The background is switched on so that a box drawn for empty text would be seen: without text
  // there must be no box either.
  empty.showTextBackground = true;
  ApplyTextWatermark(untouched, 50, 50, empty);
  EXPECT_EQ((std::array<int, 4>{-1, -1, -1, -1}), Ink(untouched, 0xFF000000));
  EffectsOptions off = TextOptions("Off");
  off.showTextBackground = true;
  // Switching the text off also suppresses its background. The image can be used again because the
  // call before had to leave it black.
  off.textEnabled = false;
  ApplyTextWatermark(untouched, 50, 50, off);
  EXPECT_EQ((std::array<int, 4>{-1, -1, -1, -1}), Ink(untouched, 0xFF000000));
}

}  // namespace
