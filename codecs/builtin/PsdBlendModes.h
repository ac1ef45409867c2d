// The blend modes of Photoshop layers: how a layer's colour mixes with what lies under it, by the
// four-character key of its record. Compositing follows the separable and non-separable modes of
// the usual compositing model: where both show, the colour is the mode's mix of the two; where only
// one shows, its own colour.
#pragma once

#include <cstdint>

enum class PsdBlendMode : uint8_t {
  kNormal,
  kMultiply,
  kScreen,
  kOverlay,
  kDarken,
  kLighten,
  kColourDodge,
  kColourBurn,
  kLinearDodge,
  kLinearBurn,
  kHardLight,
  kSoftLight,
  kVividLight,
  kLinearLight,
  kPinLight,
  kHardMix,
  kDifference,
  kExclusion,
  kSubtract,
  kDivide,
  kDarkerColour,
  kLighterColour,
  kHue,
  kSaturation,
  kColour,
  kLuminosity,
};

// The mode of a blend key; unknown keys, dissolve and pass-through blend as normal.
PsdBlendMode PsdBlendModeOfKey(const uint8_t key[4]);

// Mixes one pixel: backdrop (blue, green, red) under source (blue, green, red), each 0..255, into
// out (blue, green, red) by the mode, before the alphas weigh it.
void MixPsdPixel(PsdBlendMode mode, const uint8_t* backdrop, const uint8_t* source, float* out);
