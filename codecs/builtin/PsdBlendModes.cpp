/*
 * Maps four-character blend keys to modes and mixes one source pixel over one backdrop pixel.
 * Pixels arrive as blue, green, red bytes, are worked on as red, green, blue fractions of 1, and
 * leave as unrounded floats 0..255 in the original order. Separable modes treat each channel
 * alone, while the hue, saturation, colour and luminosity modes combine whole pixels through
 * SetSat and SetLum. Alpha is not read here, and no state is kept between calls.
 */
#include "codecs/builtin/PsdBlendModes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The fifth character holds the literal's terminating zero; lookups compare four bytes, so the
// trailing spaces in keys such as "mul " count.
struct KeyMode {
  char key[5];
  PsdBlendMode mode;
};

constexpr KeyMode kModes[] = {
    {"mul ", PsdBlendMode::kMultiply},      {"scrn", PsdBlendMode::kScreen},
    {"over", PsdBlendMode::kOverlay},       {"dark", PsdBlendMode::kDarken},
    {"lite", PsdBlendMode::kLighten},       {"div ", PsdBlendMode::kColourDodge},
    {"idiv", PsdBlendMode::kColourBurn},    {"lddg", PsdBlendMode::kLinearDodge},
    {"lbrn", PsdBlendMode::kLinearBurn},    {"hLit", PsdBlendMode::kHardLight},
    {"sLit", PsdBlendMode::kSoftLight},     {"vLit", PsdBlendMode::kVividLight},
    {"lLit", PsdBlendMode::kLinearLight},   {"pLit", PsdBlendMode::kPinLight},
    {"hMix", PsdBlendMode::kHardMix},       {"diff", PsdBlendMode::kDifference},
    {"smud", PsdBlendMode::kExclusion},     {"fsub", PsdBlendMode::kSubtract},
    {"fdiv", PsdBlendMode::kDivide},        {"dkCl", PsdBlendMode::kDarkerColour},
    {"lgCl", PsdBlendMode::kLighterColour}, {"hue ", PsdBlendMode::kHue},
    {"sat ", PsdBlendMode::kSaturation},    {"colr", PsdBlendMode::kColour},
    {"lum ", PsdBlendMode::kLuminosity},
};

// Black backdrop is tested first, so it stays black even under a full source, and the second test
// avoids dividing by zero. For b 0.25 and s 0.5 the result is 0.5.
float Dodge(float b, float s) {
  if (b <= 0) return 0;
  return s >= 1 ? 1 : std::min(1.0f, b / (1 - s));
}
// The mirror image of Dodge: white stays white even under a zero source. For b 0.75 and s 0.5 the
// result is 1 - 0.25 / 0.5 = 0.5.
float Burn(float b, float s) {
  if (b >= 1) return 1;
  return s <= 0 ? 0 : 1 - std::min(1.0f, (1 - b) / s);
}
// Multiplies in the lower half of s and screens in the upper; both halves give b at s = 0.5, so
// there is no jump.
float HardLight(float b, float s) {
  return s <= 0.5f ? b * 2 * s : 1 - (1 - b) * (1 - (2 * s - 1));
}

// One channel of a separable mode, backdrop b under source s, both 0..1.
float Separable(PsdBlendMode mode, float b, float s) {
  switch (mode) {
    case PsdBlendMode::kMultiply:
      return b * s;
    case PsdBlendMode::kScreen:
      return b + s - b * s;
    case PsdBlendMode::kOverlay:
      // The arguments are swapped on purpose: here the backdrop chooses between multiply and
      // screen.
      return HardLight(s, b);
    case PsdBlendMode::kDarken:
      return std::min(b, s);
    case PsdBlendMode::kLighten:
      return std::max(b, s);
    case PsdBlendMode::kColourDodge:
      return Dodge(b, s);
    case PsdBlendMode::kColourBurn:
      return Burn(b, s);
    case PsdBlendMode::kLinearDodge:
      return std::min(1.0f, b + s);
    case PsdBlendMode::kLinearBurn:
      return std::max(0.0f, b + s - 1);
    case PsdBlendMode::kHardLight:
      return HardLight(b, s);
    case PsdBlendMode::kSoftLight:
      return s <= 0.5f ? 2 * b * s + b * b * (1 - 2 * s)
                       : 2 * b * (1 - s) + std::sqrt(b) * (2 * s - 1);
    case PsdBlendMode::kVividLight:
      // Each half of s is stretched to 0..1 before use, so s 0.75 dodges with 0.5 and s 0.25 burns
      // with 0.5.
      return s <= 0.5f ? Burn(b, 2 * s) : Dodge(b, 2 * s - 1);
    case PsdBlendMode::kLinearLight:
      return std::clamp(b + 2 * s - 1, 0.0f, 1.0f);
    case PsdBlendMode::kPinLight:
      return s <= 0.5f ? std::min(b, 2 * s) : std::max(b, 2 * s - 1);
    case PsdBlendMode::kHardMix:
      return b + s >= 1 ? 1.0f : 0.0f;
    case PsdBlendMode::kDifference:
      return std::fabs(b - s);
    case PsdBlendMode::kExclusion:
      return b + s - 2 * b * s;
    case PsdBlendMode::kSubtract:
      return std::max(0.0f, b - s);
    case PsdBlendMode::kDivide:
      return s <= 0 ? (b <= 0 ? 0.0f : 1.0f) : std::min(1.0f, b / s);
    // Normal lands here, as does any mode without a case above: the source replaces the backdrop.
    default:
      return s;
  }
}

// The non-separable modes work on (red, green, blue) 0..1.
float Lum(const float* c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

// Pulls channels outside 0..1 towards the luminosity l, which is measured once before any channel
// changes. For (1.2, 0.5, 0.5) l is 0.71, and the result is about (1, 0.586, 0.586), still with
// luminosity 0.71. The l - n and x - l tests keep the divisions away from zero.
void ClipColour(float* c) {
  const float l = Lum(c);
  const float n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  for (int i = 0; i < 3; ++i) {
    if (n < 0 && l - n > 0) c[i] = l + (c[i] - l) * l / (l - n);
    if (x > 1 && x - l > 0) c[i] = l + (c[i] - l) * (1 - l) / (x - l);
  }
}

// The weights in Lum add up to 1, so adding d to each channel moves the luminosity by exactly d,
// up to rounding. The shift can leave 0..1, hence the clipping afterwards.
void SetLum(const float* c, float l, float* out) {
  const float d = l - Lum(c);
  for (int i = 0; i < 3; ++i) out[i] = c[i] + d;
  ClipColour(out);
}

float Sat(const float* c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// Sorts channel indices rather than values, so each result returns to its own channel. The
// smallest becomes 0, the largest s, and the middle keeps its relative place: (0.2, 0.5, 0.8) with
// s 0.3 gives (0, 0.15, 0.3). A grey input has no spread to scale and yields black, which SetLum
// then lifts to a grey.
void SetSat(const float* c, float s, float* out) {
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [c](int a, int b) { return c[a] < c[b]; });
  const float lo = c[order[0]], mid = c[order[1]], hi = c[order[2]];
  out[0] = out[1] = out[2] = 0;
  if (hi > lo) {
    out[order[1]] = (mid - lo) * s / (hi - lo);
    out[order[2]] = s;
  }
}

}  // namespace

PsdBlendMode PsdBlendModeOfKey(const uint8_t key[4]) {
  for (const KeyMode& m : kModes) {
    if (std::memcmp(key, m.key, 4) == 0) return m.mode;
  }
  // An unknown key is not an error; the layer blends as normal.
  return PsdBlendMode::kNormal;
}

void MixPsdPixel(PsdBlendMode mode, const uint8_t* backdrop, const uint8_t* source, float* out) {
  // (red, green, blue) from (blue, green, red).
  const float b[3] = {backdrop[2] / 255.0f, backdrop[1] / 255.0f, backdrop[0] / 255.0f};
  const float s[3] = {source[2] / 255.0f, source[1] / 255.0f, source[0] / 255.0f};
  float mixed[3];
  switch (mode) {
    case PsdBlendMode::kDarkerColour:
    case PsdBlendMode::kLighterColour: {
      const bool sourceDarker = s[0] + s[1] + s[2] < b[0] + b[1] + b[2];
      // The whole pixel is taken from one side, by plain channel sum and not by Lum. On equal sums
      // the darker mode keeps the backdrop and the lighter mode takes the source.
      const float* pick = (mode == PsdBlendMode::kDarkerColour) == sourceDarker ? s : b;
      std::copy(pick, pick + 3, mixed);
      break;
    }
    case PsdBlendMode::kHue: {
      float t[3];
      // Saturation is set before luminosity, because SetSat changes the luminosity and SetLum has
      // to restore the backdrop's.
      SetSat(s, Sat(b), t);
      SetLum(t, Lum(b), mixed);
      break;
    }
    case PsdBlendMode::kSaturation: {
      float t[3];
      SetSat(b, Sat(s), t);
      SetLum(t, Lum(b), mixed);
      break;
    }
    case PsdBlendMode::kColour:
      SetLum(s, Lum(b), mixed);
      break;
    case PsdBlendMode::kLuminosity:
      SetLum(b, Lum(s), mixed);
      break;
    default:
      for (int i = 0; i < 3; ++i) mixed[i] = Separable(mode, b[i], s[i]);
      break;
  }
  // The clamp catches small rounding overshoots, and the indices swap red and blue back to the
  // byte order of the inputs.
  out[0] = std::clamp(mixed[2], 0.0f, 1.0f) * 255.0f;
  out[1] = std::clamp(mixed[1], 0.0f, 1.0f) * 255.0f;
  out[2] = std::clamp(mixed[0], 0.0f, 1.0f) * 255.0f;
}
