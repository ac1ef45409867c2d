// Effects on vector drawing pages: the page transform and view after resize, rotation, flip and
// crop, and where the watermark items land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageCodec.h"
#include "effects/DrawingPageEffects.h"
#include "options/EffectsOptions.h"
#include "tests/base/SettingsTestSupport.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/image/EffectTestUtil.h"
#include "vector/LDrawingItems.h"
#include "vector/LDrawingPage.h"

namespace {

using effectstest::RecordingHandler;

// An A4 page in PDF points.
void MakePage(LDrawingPage& page) {
  page.width = 595;
  page.height = 842;
  page.mmPerUnitX = page.mmPerUnitY = 25.4f / 72.0f;
}

void ExpectMatrixNear(const float* a, const float* b) {
  // Single precision: a rotation by 180 degrees leaves sin(pi) of about 1e-7 in each entry.
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(a[i], b[i], 1e-6 * std::max(1.0f, std::fabs(a[i]))) << "entry " << i;
}

using DrawingPageEffects = qvtest::SettingsTest;

TEST_F(DrawingPageEffects, MatrixOperations) {
  float m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1};
  float inverse[16];
  std::memcpy(inverse, m, sizeof m);
  ASSERT_TRUE(InvertMatrix(inverse));
  EXPECT_FLOAT_EQ(0.5f, inverse[0]);
  EXPECT_FLOAT_EQ(1.0f / 3, inverse[5]);
  EXPECT_FLOAT_EQ(-5.0f, inverse[12]);
  EXPECT_FLOAT_EQ(-20.0f / 3, inverse[13]);
  float singular[16] = {};
  float copy[16] = {};
  EXPECT_FALSE(InvertMatrix(singular));
  EXPECT_EQ(0, std::memcmp(singular, copy, sizeof copy));
  // A quarter turn moves the x row into the y row.
  float r[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  PreRotateMatrix(r, float(M_PI / 2));
  EXPECT_NEAR(0, r[0], 1e-7);
  EXPECT_FLOAT_EQ(1, r[1]);
  EXPECT_FLOAT_EQ(-1, r[4]);
}

TEST_F(DrawingPageEffects, FlipThreeEqualsRotationFour) {
  LDrawingPage flipped, turned;
  MakePage(flipped);
  MakePage(turned);
  EffectsOptions flip, rotate;
  flip.flip = 3;
  rotate.rotation = 4;
  RecordingHandler progress;
  const LImageBuffer none;
  EXPECT_EQ(10, ApplyEffectsToDrawingPage(progress, flipped, flip, none));
  EXPECT_EQ(10, ApplyEffectsToDrawingPage(progress, turned, rotate, none));
  ExpectMatrixNear(flipped.pageTransform, turned.pageTransform);
  EXPECT_NEAR(flipped.viewBoxWidth, turned.viewBoxWidth, 1e-3);
  EXPECT_NEAR(flipped.viewBoxHeight, turned.viewBoxHeight, 1e-3);
  // The view is the page again, its origin at (0, 0): the translation brings it back.
  EXPECT_NEAR(595, flipped.viewBoxWidth, 1e-3);
  EXPECT_NEAR(595, flipped.pageTransform[12], 1e-3);
  EXPECT_NEAR(842, flipped.pageTransform[13], 1e-3);
}

TEST_F(DrawingPageEffects, RotationsResizeAndNoEffect) {
  RecordingHandler progress;
  const LImageBuffer none;
  {
    // No effect: the view becomes the box of the old view under the transform, at (0, 0).
    LDrawingPage page;
    MakePage(page);
    page.viewBoxX = 10;
    page.viewBoxY = 20;
    page.viewBoxWidth = 100;
    page.viewBoxHeight = 0;  // the page height
    EXPECT_EQ(10, ApplyEffectsToDrawingPage(progress, page, EffectsOptions(), none));
    EXPECT_FLOAT_EQ(0, page.viewBoxX);
    EXPECT_FLOAT_EQ(100, page.viewBoxWidth);
    EXPECT_FLOAT_EQ(842, page.viewBoxHeight);
    EXPECT_FLOAT_EQ(-10, page.pageTransform[12]);
    EXPECT_FLOAT_EQ(-20, page.pageTransform[13]);
  }
  {
    // A quarter turn lays the page on its side and swaps its size and unit scales.
    LDrawingPage page;
    MakePage(page);
    page.mmPerUnitY = 0.5f;
    EffectsOptions options;
    options.rotation = 2;
    EXPECT_EQ(10, ApplyEffectsToDrawingPage(progress, page, options, none));
    EXPECT_FLOAT_EQ(842, page.width);
    EXPECT_FLOAT_EQ(595, page.height);
    EXPECT_NEAR(842, page.viewBoxWidth, 1e-3);
    EXPECT_FLOAT_EQ(0.5f, page.mmPerUnitX);
  }
  {
    // Rotation 7 does nothing on a vector page.
    LDrawingPage page;
    MakePage(page);
    EffectsOptions options;
    options.rotation = 7;
    EXPECT_EQ(10, ApplyEffectsToDrawingPage(progress, page, options, none));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectMatrixNear(identity, page.pageTransform);
  }
  {
    // Half size: the transform and the page size scale, the view follows.
    LDrawingPage page;
    MakePage(page);
    EffectsOptions options;
    options.resize.enabled = true;
    options.resize.resize.scaleOptions = ResizeModePercentage;
    options.resize.resize.percent = 50;
    EXPECT_EQ(10, ApplyEffectsToDrawingPage(progress, page, options, none));
    EXPECT_FLOAT_EQ(0.5f, page.pageTransform[0]);
    EXPECT_FLOAT_EQ(297.5f, page.width);
    EXPECT_FLOAT_EQ(297.5f, page.viewBoxWidth);
  }
  // Cancelled: status 14.
  LDrawingPage page;
  MakePage(page);
  RecordingHandler cancelled(0);
  EXPECT_EQ(14, ApplyEffectsToDrawingPage(cancelled, page, EffectsOptions(), none));
}

TEST_F(DrawingPageEffects, TextWatermarkItemsArePlacedOnThePage) {
  LDrawingPage page;
  MakePage(page);
  EffectsOptions options;
  options.textEnabled = true;
  options.watermarkText = "Sample";
  options.font = "DejaVu Sans";
  options.textSizeMode = 1;
  options.textSizeDimension = 1;
  options.textSize = 10;
  options.textAlignment = 4;  // the centre
  options.textOpacity = 50;
  options.textColor = 0x112233;
  options.showTextBackground = true;
  options.textBackground = 0xFFFFFF;
  RecordingHandler progress;
  const LImageBuffer none;
  EXPECT_EQ(10, ApplyEffectsToDrawingPage(progress, page, options, none));
  const LDrawingItem* first = page.items.First();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(LDrawingItem::kRectangle, first->kind);
  ASSERT_NE(first->next, nullptr);
  ASSERT_EQ(LDrawingItem::kText, first->next->kind);
  const auto* text = static_cast<const LDrawingText*>(first->next);
  ASSERT_NE(text->spans.First(), nullptr);
  int w = 0, h = 0;
  GetDrawingPagePixelSize(page, &w, &h);
  // Centred: the anchor is the middle of the page in page units.
  const float k = page.mmPerUnitX * kPixelsPerMillimetre96;
  EXPECT_NEAR(float(w) / 2 / k, text->spans.First()->x, 0.01);
  EXPECT_NEAR(float(h) / 2 / k, text->spans.First()->y, 0.01);
  EXPECT_EQ(LDrawingText::kAnchorMiddle, text->anchor);
  EXPECT_EQ(int(0.5 * 255), text->fill.colour.alpha);
  EXPECT_EQ(0x11 * 256, text->fill.colour.red);
  // The font size is a tenth of the page height (in page units), the box as high as the text.
  const auto* box = static_cast<const LDrawingRectangle*>(first);
  EXPECT_NEAR(float(h) * 0.1f / k, box->height.value, float(h) * 0.1f / k * 0.05f);
  EXPECT_GT(box->width.value, box->height.value);
}

int FakePngEncoder(LProgressHandler*, const LImageEncodeRequest* request) {
  static const char kBytes[] = "not really a PNG";
  return request->memoryOutput->Write(kBytes, sizeof kBytes) ? 0 : 2;
}

TEST_F(DrawingPageEffects, ImageWatermarkIsPlacedAndNotTurned) {
  LImageCodecRoutes routes;
  routes.memoryEncoder = &FakePngEncoder;
  RegisterImageCodec(kImageCodecPNG, routes);
  LDrawingPage page;
  MakePage(page);
  EffectsOptions options;
  options.showImage = true;
  options.imageSize = 50;
  options.imageAlignment = 0;  // top left
  options.imageOpacity = 100;
  options.imageRotate = 30;    // ignored on vector pages
  options.watermarkImageX = 1000;  // a tenth of the width to the right
  const LImageBuffer mark = effecttest::Filled(100, 50, 0xFF00FF00);
  RecordingHandler progress;
  EXPECT_EQ(10, ApplyEffectsToDrawingPage(progress, page, options, mark));
  UnregisterImageCodec(kImageCodecPNG);
  const LDrawingItem* item = page.items.First();
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(LDrawingItem::kImage, item->kind);
  const auto* image = static_cast<const LDrawingImage*>(item);
  int w = 0, h = 0;
  GetDrawingPagePixelSize(page, &w, &h);
  const float k = page.mmPerUnitX * kPixelsPerMillimetre96;
  // Half the page width, the aspect kept, one tenth in from the left, at the top.
  EXPECT_NEAR(float(w / 2) / k, image->width.value, 1.0f / k + 1e-3f);
  EXPECT_NEAR(image->width.value / 2, image->height.value, 1.0f / k + 1e-3f);
  EXPECT_NEAR(float(w * 1000 / 10000) / k, image->x.value, 1e-3);
  EXPECT_FLOAT_EQ(0, image->y.value);
  EXPECT_GT(image->data.GetSize(), 0u);
}

}  // namespace
