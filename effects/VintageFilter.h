// The working object of the Vintage effect: its settings, the three tone curves and the values
// the kernel finds while it runs. The pipeline and Old Photo each build one per run.
#pragma once

#include <cstdint>

#include "options/EffectsOptions.h"

struct QVVintageFilter {
  // The settings are copied in after construction; their class is final, so the working object
  // holds them rather than extending them.
  QVEffectsVintageProperties properties;
  int32_t pass = 0;  // 0 tone pass, 1 colour pass; set by the kernel
  uint8_t lumaLow = 0;
  uint8_t lumaHigh = 255;
  // Owned by the object: they live as long as it does, so no path can leak or lose them.
  uint8_t redTable[256];
  uint8_t greenTable[256];
  uint8_t blueTable[256];
  bool oldPhotoMode = false;  // set by Old Photo: pixel work needs a non-zero bleach strength

  QVVintageFilter();
};
