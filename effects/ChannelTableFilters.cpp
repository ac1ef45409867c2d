/*
 * Recolours an image through one lookup table per channel. Each kernel turns the strength into a
 * byte, folds its chain of levels tables, the scale and the mix into three 256-entry tables, and
 * has the image mapped through them. The levels run once per possible channel value instead of
 * once per pixel, so the cost of a long chain does not grow with the image.
 */
#include "effects/ChannelTableFilters.h"

#include <algorithm>

#include "effects/EffectKernelFrame.h"
#include "effects/LevelsTables.h"
#include "image/colour/BlendModes.h"
#include "image/filters/CurveApply.h"

namespace {

struct LevelsPoints {
  uint8_t inputBlack, inputWhite;
  double exponent;
  uint8_t outputBlack, outputWhite;
};

struct LevelsTable {
  uint8_t t[256];
  explicit LevelsTable(const LevelsPoints& p) {
    ComputeLevelsTable(p.inputBlack, p.inputWhite, p.exponent, p.outputBlack, p.outputWhite, t);
  }
  uint8_t operator[](int v) const { return t[v]; }
};

// Divides by 256, not 255, and truncates: 255 with factor 252 gives 251, and even factor 255 turns
// 255 into 254.
inline int ScaleChannel(int value, int factor) { return int((uint32_t(value) * uint32_t(factor)) >> 8); }

}  // namespace

int TruncatedStrengthByte(double strength) {
  const float s = float(strength);
  // The negated test also sends NaN to 0. Above that the strength is capped before scaling and
  // then truncated, so 0.5 gives 127.
  if (!(s > 0)) return 0;
  return int(std::min(s, 1.0f) * 255.0f);
}

void ComputeElectricTables(int s, uint8_t tables[3][256]) {
  const LevelsTable t1({28, 255, 0.9183713793754578, 0, 255});
  const LevelsTable t2({0, 255, 0.9448123574256897, 0, 255});
  const LevelsTable t3({0, 255, 0.8759372234344482, 45, 255});
  const LevelsTable t4({0, 255, 1.297177791595459, 0, 255});
  const LevelsTable t5({52, 190, 1.0, 0, 255});
  const LevelsTable t6({49, 255, 0.42474567890167236, 11, 232});
  const LevelsTable t7({0, 255, 0.8759372234344482, 0, 250});
  const LevelsTable t8({0, 255, 1.7558598518371582, 56, 238});
  const LevelsTable t9({15, 243, 0.9720145463943481, 0, 238});
  const LevelsTable t10({36, 219, 1.0, 0, 255});
  const LevelsTable t11({0, 255, 1.0, 14, 241});
  for (int v = 0; v < 256; ++v) {
    // The chains read from the inside out, and their order matters because each table is indexed
    // by the byte the previous one produced. t4, t5, t9 and t10 serve all three channels; the
    // others belong to one channel each.
    const int r = ScaleChannel(t10[t9[t6[t5[t4[t1[v]]]]]], 252);
    const int g = ScaleChannel(t10[t9[t7[t5[t4[t2[v]]]]]], 255);
    const int b = ScaleChannel(t11[t10[t9[t8[t5[t4[t3[v]]]]]]], 235);
    // The mix takes the original value v, not an intermediate one, as its unfiltered side.
    tables[0][v] = uint8_t(BlendChannel(v, r, s));
    tables[1][v] = uint8_t(BlendChannel(v, g, s));
    tables[2][v] = uint8_t(BlendChannel(v, b, s));
  }
}

void ComputeAquaTables(int s, uint8_t tables[3][256]) {
  const LevelsTable t1({0, 255, 1.0, 37, 255});
  const LevelsTable t2({0, 255, 1.0, 133, 255});
  const LevelsTable t3({0, 236, 0.7709043622016907, 0, 255});
  const LevelsTable t4({58, 191, 1.0, 0, 255});
  const LevelsTable t5({13, 255, 1.0, 0, 255});
  const LevelsTable t6({88, 255, 1.0, 0, 255});
  const LevelsTable t7({45, 216, 1.0, 0, 255});
  const LevelsTable t8({0, 255, 1.0, 4, 255});
  const LevelsTable t9({0, 255, 1.0, 14, 255});
  for (int v = 0; v < 256; ++v) {
    // t3, t4 and t7 are common to the three channels. Green passes through t1 and blue through t2
    // first, which raise their output black to 37 and 133.
    const int r = ScaleChannel(t8[t7[t4[t3[v]]]], 247);
    const int g = ScaleChannel(t7[t5[t4[t3[t1[v]]]]], 218);
    const int b = ScaleChannel(t9[t7[t6[t4[t3[t2[v]]]]]], 174);
    tables[0][v] = uint8_t(BlendChannel(v, r, s));
    tables[1][v] = uint8_t(BlendChannel(v, g, s));
    tables[2][v] = uint8_t(BlendChannel(v, b, s));
  }
}

int ApplyChannelTables(LProgressHandler& progress, LImageBuffer& image,
                       const uint8_t tables[3][256]) {
  const uint8_t* const rows[3] = {tables[0], tables[1], tables[2]};
  return MapChannelTables(image, rows, &progress);
}

int BlueifyKernel(const QVEffectsBlueifyProperties& settings, LProgressHandler& progress,
                  LImageBuffer& image) {
  uint8_t tables[3][256];
  ComputeElectricTables(TruncatedStrengthByte(settings.strength), tables);
  ApplyChannelTables(progress, image, tables);
  // The outcome is read from the progress handler, so a cancellation that arrives after the walk
  // also returns EffectCancelled.
  return progress.IsCancelled() ? EffectCancelled : EffectDone;
}

int AquaKernel(const QVEffectsAquaProperties& settings, LProgressHandler& progress,
               LImageBuffer& image) {
  uint8_t tables[3][256];
  ComputeAquaTables(TruncatedStrengthByte(settings.strength), tables);
  ApplyChannelTables(progress, image, tables);
  return progress.IsCancelled() ? EffectCancelled : EffectDone;
}
