/*
 * Fills, repairs and scales whole effect records and tells whether anything in them is switched
 * on. The questions walk the indexes of the name list and leave the decision to
 * IsEffectIndexActive, so an effect added there is picked up here. Load does not call Clamp, so a
 * caller that needs stored values in range has to call it afterwards.
 */
#include "options/EffectsOptions.h"

#include <algorithm>

#include "base/settings/QVFeatures.h"
#include "options/EffectNames.h"

namespace {

void ClampTo(int32_t& value, int32_t low, int32_t high) { value = std::clamp(value, low, high); }

// value x percent / 100 without the 32-bit overflow an unchecked stored value could cause; the
// quotient truncates toward zero.
int32_t ScaleInt(int32_t value, int32_t percent) {
  // Two 32-bit factors always fit in 64 bits. 2000000000 at 150 percent gives 3000000000, which
  // the next line limits to 2147483647.
  const int64_t scaled = int64_t{value} * percent / 100;
  return static_cast<int32_t>(std::clamp<int64_t>(scaled, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t DefaultWatermarkOpacity() { return IsFeatureOn(Features::kHalfOpaqueWatermark) ? 50 : 100; }

void EffectsOptions::SetDefaults() {
  // Both outline members are copied before the whole-record assignment overwrites them, and are
  // put back at the end.
  const bool keptOutline = textOutline;
  const int32_t keptOutlineColor = textOutlineColor;
  *this = EffectsOptions();
  // Where the user's defaults differ from the construction values.
  font = "Arial";
  vignetteSize = 25.0;
  vignetteStrength = 100.0;
  autoFixAmount = 100.0;
  brickCount = 82;
  brickPadding = 0.15f;
  cartoonPalette = "Colorful";
  cartoonEdgeStrength = 50;
  cartoonDetail = 50;
  resize.SetDefaults();
  textOpacity = DefaultWatermarkOpacity();
  // Copying the value saves a second flag lookup and keeps both watermarks equal.
  imageOpacity = textOpacity;
  textOutline = keptOutline;
  textOutlineColor = keptOutlineColor;
}

void EffectsOptions::SetDefaultsAndSave() {
  SetDefaults();
  Save();
}

void EffectsOptions::ResetTextWatermark() {
  textEnabled = false;
  watermarkText.Clear();
  font = "Arial";
  bold = false;
  italic = false;
  underline = false;
  textSizeMode = 0;
  textSizeDimension = 1;
  textSizeAbsolute = 10;
  textSize = 10;
  textOpacity = DefaultWatermarkOpacity();
  textRotate = 0.0;
  textColor = 0;
  showTextBackground = false;
  textOutline = false;
  textBackground = 0xFFFFFF;
  textOutlineColor = 0xFFFFFF;
  textAlignment = 4;
  watermarkTextX = 0;
  watermarkTextY = 0;
}

void EffectsOptions::GiveWatermarksOpacity() {
  // Replaces 0 and -1, but leaves an opacity of 3 for Clamp to raise to 5.
  if (textEnabled && textOpacity < 1) textOpacity = DefaultWatermarkOpacity();
  if (showImage && imageOpacity < 1) imageOpacity = DefaultWatermarkOpacity();
}

bool EffectsOptions::HasAnyEffect() const {
  for (int index = 0; index < kEffectNameCount; ++index) {
    if (IsEffectIndexActive(index)) return true;
  }
  return false;
}

bool EffectsOptions::HasEffectBesidesResize() const {
  for (int index = 0; index < kEffectNameCount; ++index) {
    if (index != EffectResize && IsEffectIndexActive(index)) return true;
  }
  return false;
}

void EffectsOptions::Clamp() {
  QVEffectsResizeData& r = resize.resize;
  ClampTo(r.scaleOptions, ResizeModePercentage, ResizeModeCustomSize);
  ClampTo(r.width, 0, 32767);
  ClampTo(r.height, 0, 32767);
  ClampTo(r.percent, 1, 10000);
  ClampTo(r.longSide, 0, 32767);
  ClampTo(r.upscale, 0, 2);
  ClampTo(r.downscale, 0, 1);

  // Codes 8 and 9 are the two flips that older settings stored as rotations.
  if (rotation < 1) {
    rotation = 0;
  } else if (rotation == 8) {
    rotation = 0;
    flip = 1;
  } else if (rotation == 9) {
    rotation = 0;
    flip = 2;
  } else if (rotation > 9) {
    rotation = 9;
  }

  ClampTo(flip, 0, 3);
  ClampTo(textSizeMode, 0, 1);
  ClampTo(textSizeDimension, 0, 1);
  ClampTo(textColor, 0, 0xFFFFFF);
  // The lower bound of -1 keeps the special value that the header allows for the background;
  // textColor has none.
  ClampTo(textBackground, -1, 0xFFFFFF);
  ClampTo(textAlignment, 0, 8);
  ClampTo(imageAlignment, 0, 8);
  ClampTo(imageFilter, 0, 1);
  ClampTo(textSizeAbsolute, 1, 32767);
  ClampTo(textSize, 1, 100);
  // An opacity of 0 or below means "not chosen yet" and stays while its watermark is off.
  GiveWatermarksOpacity();
  // Runs after GiveWatermarksOpacity, so a watermark that is on has a positive opacity by now. One
  // that is off with -1 fails the test and keeps it, where a plain clamp would make it 5.
  if (textOpacity > 0) ClampTo(textOpacity, 5, 100);
  ClampTo(imageSize, 5, 100);
  if (imageOpacity > 0) ClampTo(imageOpacity, 5, 100);
  ClampTo(watermarkTextX, 0, 9900);
  ClampTo(watermarkTextY, 0, 9900);
  ClampTo(watermarkImageX, 0, 9900);
  ClampTo(watermarkImageY, 0, 9900);
  ClampTo(cropX1, 0, 100);
  ClampTo(cropY1, 0, 100);
  ClampTo(cropWidth, 5, 100);
  ClampTo(cropHeight, 5, 100);
}

void EffectsOptions::ScaleByPercent(int32_t percent) {
  QVEffectsResizeData& r = resize.resize;
  // The floor keeps the percentage usable: 1 at 50 percent truncates to 0 and becomes 1.
  r.percent = std::max(ScaleInt(r.percent, percent), 1);
  r.longSide = std::max(ScaleInt(r.longSide, percent), 0);
  // A width of 0 stays 0, while a set one never shrinks to 0: 3 at 10 percent truncates to 0 and
  // becomes 1.
  if (r.width != 0) r.width = std::max(ScaleInt(r.width, percent), 1);
  if (r.height != 0) r.height = std::max(ScaleInt(r.height, percent), 1);
  textSizeAbsolute = std::max(ScaleInt(textSizeAbsolute, percent), 1);
}
