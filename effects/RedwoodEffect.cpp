/*
 * Gives each pixel a toned film look in one pass over the image. The filter's tone tables are
 * first folded into one lookup table per channel, and the strength is turned into an opacity; the
 * pixel callback then only reads these. For each pixel it derives a grey and a less saturated
 * version, blends them, applies the tables and the tint, and finally mixes the result with the
 * original pixel.
 */
#include "effects/RedwoodEffect.h"

#include <algorithm>

#include "effects/ColourFilterWalk.h"
#include "image/colour/BlendModes.h"
#include "image/colour/ColourModels.h"

namespace {

constexpr uint32_t kTint = 0xFFFFF8F1;  // R 255, G 248, B 241
constexpr int kGreyOverlayOpacity = 94;

}  // namespace

int RunRedwood(const QVRedwoodFilter& filter, LProgressHandler& progress, LImageBuffer& image) {
  if (!image.IsValid()) return EffectFailed;
  // Per channel, the chain T2|T3|T4, T1, T6|T7|T8, T5, T9 folded into one table.
  const auto table = [&](int record) { return filter.levels[record - 1].table; };
  uint8_t map[3][256];
  for (int c = 0; c < 3; ++c) {
    const uint8_t* first = table(2 + c);
    const uint8_t* second = table(6 + c);
    // The innermost lookup runs first, so the nesting order is the order of the tone steps.
    // Folding leaves one lookup per channel instead of five.
    for (int i = 0; i < 256; ++i) map[c][i] = table(9)[table(5)[second[table(1)[first[i]]]]];
  }
  const int opacity = colourfilter::StrengthOpacity(filter.strength, true);
  const colourfilter::LPixelBytes tint(kTint);
  return colourfilter::MapImagePixels(progress, image, [&](uint32_t p) {
    const uint8_t rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
    double hsl[3];
    RGBToHSL(hsl, rgb);
    // Saved first, because hsl is reused and its saturation is overwritten for the grey.
    const double saturation = hsl[1];
    uint8_t grey[3], muted[3];
    hsl[1] = 0;
    HSLToRGB(grey, hsl);
    // Takes a fixed amount off, floored at zero: 0.35 becomes 0.25 and 0.06 becomes 0.
    hsl[1] = std::max(saturation - 0.1, 0.0);
    HSLToRGB(muted, hsl);
    const colourfilter::LPixelBytes base(p);
    colourfilter::LPixelBytes x(colourfilter::MakeColour(p >> 24, muted[0], muted[1], muted[2]));
    const colourfilter::LPixelBytes y(colourfilter::MakeColour(0xFF, grey[0], grey[1], grey[2]));
    x = colourfilter::LPixelBytes(BlendOverlay(x.b, y.b, kGreyOverlayOpacity));
    x = colourfilter::LPixelBytes(
        colourfilter::MakeColour(x.b[3], map[0][x.b[2]], map[1][x.b[1]], map[2][x.b[0]]));
    x = colourfilter::LPixelBytes(BlendMultiply(x.b, tint.b, 255));
    // Base still holds the untouched input, so the opacity weighs the whole chain at once.
    return BlendNormal(base.b, x.b, opacity);
  });
}

int RedwoodKernel(const QVEffectsRedwoodProperties& settings, LProgressHandler& progress,
                  LImageBuffer& image) {
  const QVRedwoodFilter filter(settings);
  return RunRedwood(filter, progress, image);
}
