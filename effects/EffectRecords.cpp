/*
 * Turns the loose values of EffectsOptions into the records the effects take, one builder per
 * record. Packed colours go through RGBColourFromInt and the cartoon palette name through
 * CartoonPaletteIndex, while percentages and thousandths become fractions. For a part that is
 * switched off, the border and cartoon builders store fixed values instead of the leftover
 * options. ReleaseDeblurNetwork stands apart and ends the network held by an Unblur record.
 */
#include "effects/EffectRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

// 0x336699 gives 0x3300, 0x6600 and 0x9900; the top byte is ignored, so a negative value is
// accepted.
LRGBColor RGBColourFromInt(int32_t rrggbb) {
  const uint32_t v = uint32_t(rrggbb);
  LRGBColor c;
  c.red = uint16_t((v >> 16 & 0xFF) << 8);
  c.green = uint16_t((v >> 8 & 0xFF) << 8);
  c.blue = uint16_t((v & 0xFF) << 8);
  return c;
}

void ReleaseDeblurNetwork(QVUnblurFilter& filter) {
  if (filter.network && filter.releaseNetwork) filter.releaseNetwork(filter.network);
  // Clearing the pointer keeps a second call from releasing the same network twice.
  filter.network = nullptr;
}

int32_t CartoonPaletteIndex(const char* name) {
  static constexpr const char* kPalettes[] = {"Colorful",      "Autumn",   "Savanna", "Steel",
                                              "Warm And Cool", "Portrait", "Vintage", "Icy",
                                              "Pastel",        "Summer"};
  for (int32_t i = 0; i < int32_t(std::size(kPalettes)); ++i) {
    if (name && strcmp(name, kPalettes[i]) == 0) return i;
  }
  // One past the last index, 9; a null name ends here too because the loop then compares nothing.
  return 10;
}

QVOilPaintSettings MakeOilPaintSettings(const EffectsOptions& options) {
  // The bounds are whole numbers, so clamping before rounding gives the same radius and keeps
  // huge values away from the integer conversion.
  const double brush = std::clamp(options.oilPaintBrush, 3.0, 21.0);
  QVOilPaintSettings settings;
  // Halves go up: 7.5 becomes 8, while 2 has already been raised to 3.
  settings.brushRadius = int32_t(std::floor(brush + 0.5));
  return settings;
}

VignetteParams MakeVignetteParams(const EffectsOptions& options) {
  VignetteParams params;
  params.Init(RGBColourFromInt(options.vignetteColor), options.vignetteSize / 100.0,
              options.vignetteStrength / 100.0);
  return params;
}

BrickSettings MakeBrickSettings(const EffectsOptions& options) {
  BrickSettings settings;
  settings.brickCount = float(options.brickCount);
  settings.brickPadding = options.brickPadding;
  settings.brickShape = options.brickShape ? BrickShapeHexagonal : BrickShapeRectangular;
  return settings;
}

QVBorderSettings MakeBorderSettings(const EffectsOptions& options) {
  QVBorderSettings settings;
  settings.rounded = options.roundedCorners;
  settings.cornerSize = options.roundedCorners ? float(options.roundedCornersSize) : 25.0f;
  // The option counts thousandths: 40 becomes 0.04.
  settings.width = float(options.borderWidth / 1000.0);
  settings.colour = RGBColourFromInt(options.borderColor);
  settings.inner = options.innerBorderEnabled;
  if (options.innerBorderEnabled) {
    settings.innerWidth = float(options.innerBorderWidth / 1000.0);
    settings.innerColour = RGBColourFromInt(options.innerBorderColor);
  } else {
    settings.innerWidth = 0.04f;
    settings.innerColour = RGBColourFromInt(0xFFFFFF);
  }
  settings.shadow = options.borderShadow;
  return settings;
}

QVCartoonSettings MakeCartoonSettings(const EffectsOptions& options) {
  QVCartoonSettings settings;
  settings.saturation = options.cartoonSaturation;
  settings.edgeStrength = options.cartoonEdgeStrength;
  settings.detail = options.cartoonDetail;
  // Poster colours and palette exclude each other; the unused one gets a fixed value, so changing
  // its option leaves the record the same.
  if (options.cartoonPosterEnabled) {
    settings.paletteIndex = 0;
    settings.posterColours = options.cartoonPosterColors;
    settings.usePalette = false;
  } else {
    settings.paletteIndex = CartoonPaletteIndex(options.cartoonPalette.CStr());
    settings.posterColours = 2;
    settings.usePalette = true;
  }
  return settings;
}

QVSharpenSettings MakeSharpenSettings(const EffectsOptions& options) {
  QVSharpenSettings settings;
  // Both the simple and the advanced amounts are copied, whichever mode is on.
  settings.simple = options.sharpenSimpleEnabled;
  settings.simpleAmount = options.sharpenSimpleAmount;
  settings.advancedAmount = options.sharpenAdvancedAmount;
  settings.advancedRadius = options.sharpenAdvancedRadius;
  settings.noiseSuppress = options.sharpenAdvancedNoiseSuppress;
  return settings;
}
