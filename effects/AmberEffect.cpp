/*
 * Folds a chain of tone, curve and levels tables into one lookup table per colour channel, then
 * blends each pixel toward its looked-up colour. The chain is evaluated once per possible level
 * instead of once per pixel, so further stages would not slow the pixel walk.
 */
#include "effects/AmberEffect.h"

#include <initializer_list>
#include <utility>

#include "effects/ColourFilterWalk.h"
#include "effects/LevelsTables.h"
#include "image/colour/BlendModes.h"
#include "image/filters/CurveApply.h"

namespace {

using Point = std::pair<int, int>;

void SetCurve(LCurveSettings& curve, std::initializer_list<Point> points) {
  // Points already present would bend the curve too, so they go first; the table is computed after
  // the last point is in.
  curve.points.RemoveAll();
  for (const Point& p : points) curve.InsertPoint(p.first, p.second);
  curve.ComputeTable();
}

}  // namespace

int AmberKernel(const QVEffectsAmberProperties& settings, LProgressHandler& progress,
                LImageBuffer& image) {
  uint8_t tone[256];
  ComputeBrightnessToneTable(settings.brightness, tone);
  LCurveSettings red, green, blue;
  SetCurve(red, {{0, 43}, {53, 134}, {107, 198}, {255, 255}});
  SetCurve(green, {{0, 27}, {56, 87}, {214, 219}, {255, 219}});
  SetCurve(blue, {{0, 85}, {49, 85}, {122, 100}, {201, 167}, {255, 167}});
  uint8_t range[256], redLift[256];
  ComputeLevelsTable(0, 255, double(float(1.0634301900863647)), 0, 250, range);
  ComputeLevelsTable(0, 225, double(float(0.9628612995147705)), 0, 255, redLift);

  // The whole chain per channel folded into one table.
  uint8_t mapR[256], mapG[256], mapB[256];
  for (int i = 0; i < 256; ++i) {
    // Read from the inside out: tone, curve, range, then redLift for red alone. Each stage is
    // indexed by the output of the one before, so swapping two of them changes the colours.
    mapR[i] = redLift[range[red.table[tone[i]]]];
    mapG[i] = range[green.table[tone[i]]];
    mapB[i] = range[blue.table[tone[i]]];
  }
  const int a = colourfilter::StrengthOpacity(settings.strength, false);
  const int result = colourfilter::MapImagePixels(progress, image, [&](uint32_t c) {
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return colourfilter::MakeColour(int(c >> 24), BlendChannel(r, mapR[r], a),
                                    BlendChannel(g, mapG[g], a), BlendChannel(b, mapB[b], a));
  });
  if (result != EffectDone) return result;
  // A cancellation raised after the last row is still reported, although the image is then fully
  // changed.
  return progress.IsCancelled() ? EffectCancelled : EffectDone;
}
