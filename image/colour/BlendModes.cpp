/*
 * Mixes one blend pixel into one base pixel and packs the outcome into a colour word. BlendPixels
 * selects a function by mode; apart from BlendNormalWithAlpha, each works out three result bytes
 * in B, G, R order and hands them to Mix, which weights them against the base with BlendChannel.
 * Nothing is kept between calls.
 */
#include "image/colour/BlendModes.h"

#include <algorithm>

#include "image/colour/ColourModels.h"

namespace {

inline uint32_t Word(uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
  return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

inline uint32_t WordOf(const uint8_t p[4]) { return Word(p[0], p[1], p[2], p[3]); }

// The result colour c (B, G, R) mixed into the base; the base's alpha stays.
uint32_t Mix(const uint8_t base[4], const int c[3], int opacity) {
  if (opacity == 0) return WordOf(base);
  int out[3];
  for (int i = 0; i < 3; ++i) out[i] = BlendChannel(base[i], c[i], opacity);
  return Word(out[0], out[1], out[2], base[3]);
}

// Modes whose result channel depends only on the base byte b and the blend byte s.
template <int (*Channel)(int b, int s)>
uint32_t PerChannel(const uint8_t base[4], const uint8_t blend[4], int opacity) {
  const int c[3] = {Channel(base[0], blend[0]), Channel(base[1], blend[1]),
                    Channel(base[2], blend[2])};
  return Mix(base, c, opacity);
}

int MultiplyOf(int b, int s) { return (b * s) >> 8; }
// A blend byte of 0 would divide by zero, hence the early return. With b = 200 and s = 128, t is
// 256 x 55 / 128 = 110 and the result is 145.
int ColorBurnOf(int b, int s) {
  if (s == 0) return 0;
  const int t = 256 * (255 - b) / s;
  return t < 255 ? 255 - t : 0;
}
int ScreenOf(int b, int s) { return 255 - (((255 - s) * (255 - b)) >> 8); }
int AddOf(int b, int s) { return std::min(255, b + s); }
int OverlayOf(int b, int s) {
  // Shifting by 7 instead of 8 doubles the product, and the split at 128 keeps both halves within
  // a byte: 255 x 127 >> 7 is 253.
  return b >= 128 ? 255 - (((255 - s) * (255 - b)) >> 7) : (s * b) >> 7;
}
// The base byte itself slides the result from the multiply value towards the screen value: for b =
// s = 128 these are 64 and 192, giving 128.
int SoftLightOf(int b, int s) {
  const int m = s * b / 256;
  return m + (((ScreenOf(b, s) - m) * b) >> 8);
}
// s = 128 leaves b as it is; lower values can only darken and higher ones only brighten, so each
// branch clamps at one end.
int LinearLightOf(int b, int s) {
  return s < 128 ? std::max(0, b + 2 * s - 255) : std::min(255, b + 2 * s - 256);
}
int ColorDodgeOf(int b, int s) { return s == 255 ? 255 : std::min(255, 256 * b / (255 - s)); }
int NormalOf(int, int s) { return s; }

}  // namespace

// For byte inputs the factor 257 and the shift divide by 255 exactly, rounding down. Base 100,
// blend 200 and weight 128 sum to 38300 and give 150; weights 0 and 255 return base and blend
// unchanged.
int BlendChannel(int base, int blend, int weight) {
  return (((blend * weight + base * (255 - weight)) * 257 + 257) >> 16) & 0xFF;
}

int MultiplyChannel(int a, int b) { return (a * b) >> 8; }

uint32_t BlendNormalWithAlpha(const uint8_t base[4], const uint8_t blend[4], int opacity) {
  return Word(BlendChannel(base[0], blend[0], opacity), BlendChannel(base[1], blend[1], opacity),
              BlendChannel(base[2], blend[2], opacity), BlendChannel(base[3], blend[3], opacity));
}

uint32_t BlendMultiply(const uint8_t base[4], const uint8_t blend[4], int opacity) {
  return PerChannel<MultiplyOf>(base, blend, (opacity * blend[3]) >> 8);
}
uint32_t BlendColorBurn(const uint8_t base[4], const uint8_t blend[4], int opacity) {
  return PerChannel<ColorBurnOf>(base, blend, opacity);
}
uint32_t BlendScreen(const uint8_t base[4], const uint8_t blend[4], int opacity) {
  return PerChannel<ScreenOf>(base, blend, opacity);
}
uint32_t BlendAdd(const uint8_t base[4], const uint8_t blend[4], int opacity) {
  return PerChannel<AddOf>(base, blend, opacity);
}
uint32_t BlendOverlay(const uint8_t base[4], const uint8_t blend[4], int opacity) {
  return PerChannel<OverlayOf>(base, blend, opacity);
}
uint32_t BlendSoftLight(const uint8_t base[4], const uint8_t blend[4], int opacity) {
  return PerChannel<SoftLightOf>(base, blend, opacity);
}
uint32_t BlendLinearLight(const uint8_t base[4], const uint8_t blend[4], int opacity) {
  return PerChannel<LinearLightOf>(base, blend, opacity);
}
uint32_t BlendColorDodge(const uint8_t base[4], const uint8_t blend[4], int opacity) {
  return PerChannel<ColorDodgeOf>(base, blend, opacity);
}
uint32_t BlendNormal(const uint8_t base[4], const uint8_t blend[4], int opacity) {
  return PerChannel<NormalOf>(base, blend, opacity);
}

uint32_t BlendColor(const uint8_t base[4], const uint8_t blend[4], int opacity) {
  float baseHue, baseChroma, baseLuma, hue, chroma, luma;
  RGBToHueChromaLuma(base[2], base[1], base[0], &baseHue, &baseChroma, &baseLuma);
  RGBToHueChromaLuma(blend[2], blend[1], blend[0], &hue, &chroma, &luma);
  // The luma gap becomes a fraction of the room the blend's luma has on that side: base 0.75 over
  // blend 0.5 gives 0.25 / 0.5 = 0.5, which caps the chroma at 0.5.
  float d = baseLuma - luma;
  // 0 / 0 (both black) is not positive: no limit.
  d = d > 0 ? d / (1 - luma) : -d / luma;
  const float limit = d > 0 ? 1 - std::min(d, 1.0f) : 1;
  uint8_t r, g, b;
  HueChromaLumaToRGB(&r, &g, &b, hue, std::min(limit, chroma), baseLuma);
  const int c[3] = {b, g, r};
  return Mix(base, c, (opacity * blend[3]) >> 8);
}

uint32_t BlendPixels(int mode, const uint8_t base[4], const uint8_t blend[4], int opacity) {
  using Function = uint32_t (*)(const uint8_t[4], const uint8_t[4], int);
  // Indexed by the BlendMode values, so the order must match the enum, and a mode added at the end
  // must also raise the bound below.
  static constexpr Function kModes[] = {BlendNormalWithAlpha, BlendMultiply,    BlendColorBurn,
                                        BlendScreen,          BlendAdd,         BlendOverlay,
                                        BlendSoftLight,       BlendLinearLight, BlendColor,
                                        BlendColorDodge,      BlendNormal};
  if (mode < 0 || mode > BlendModeNormal) return 0xFF000000;
  return kModes[mode](base, blend, opacity);
}
