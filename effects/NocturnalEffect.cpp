/*
 * Builds its tables once per run, then maps each pixel on its own: brightness tone, fixed hue and
 * saturation at the toned lightness, channel curve with crush, and last a mix with the pixel by
 * the strength. Alpha passes through unchanged.
 */
#include "effects/NocturnalEffect.h"

#include "effects/ColourFilterWalk.h"
#include "effects/LevelsTables.h"
#include "image/colour/BlendModes.h"
#include "image/colour/ColourModels.h"

namespace {

constexpr double kNightHue = 0.6416666666666667;  // 231 degrees
constexpr double kNightSaturation = 0.04;

}  // namespace

int NocturnalKernel(const QVEffectsNocturnalProperties& settings, LProgressHandler& progress,
                    LImageBuffer& image) {
  uint8_t tone[256], crush[256], red[256], green[256], blue[256];
  ComputeBrightnessToneTable(settings.brightness, tone);
  ComputeLevelsTable(86, 255, double(float(0.583153486251831)), 0, 255, crush);
  ComputeLevelsTable(29, 255, double(float(0.9011564254760742)), 0, 255, red);
  ComputeLevelsTable(16, 229, double(float(0.9720145463943481)), 0, 255, green);
  ComputeLevelsTable(0, 255, 1.0, 0, 255, blue);
  for (int i = 0; i < 256; ++i) {
    // Folds two lookups into one, channel curve first and crush second. Blue's own curve is the
    // identity, so its levels up to 86 end at 0.
    red[i] = crush[red[i]];
    green[i] = crush[green[i]];
    blue[i] = crush[blue[i]];
  }
  const int a = colourfilter::StrengthOpacity(settings.strength, false);
  const int result = colourfilter::MapImagePixels(progress, image, [&](uint32_t c) {
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    const uint8_t toned[3] = {tone[r], tone[g], tone[b]};
    double hsl[3];
    RGBToHSL(hsl, toned);
    hsl[0] = kNightHue;
    hsl[1] = kNightSaturation;
    uint8_t night[3];
    HSLToRGB(night, hsl);
    // The mix starts from the untoned r, g and b, so the brightness acts only through the night
    // colour.
    return colourfilter::MakeColour(int(c >> 24), BlendChannel(r, red[night[0]], a),
                                    BlendChannel(g, green[night[1]], a),
                                    BlendChannel(b, blue[night[2]], a));
  });
  if (result != EffectDone) return result;
  // Cancellation is asked once more after the walk, so a run can return cancelled with every row
  // already changed.
  return progress.IsCancelled() ? EffectCancelled : EffectDone;
}
