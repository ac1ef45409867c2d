// Scaling of 8-bit planes with a separable Lanczos-3 filter (the smooth route of 32-bit images
// and of planar 4:2:0 planes). Horizontal then vertical pass, fixed-point weights, parallel bands
// of destination rows.
#pragma once

#include <cstdint>

struct FilterPlane {
  uint8_t* pixels = nullptr;
  int64_t stride = 0;
  int width = 0;
  int height = 0;
};

struct ConstFilterPlane {
  const uint8_t* pixels = nullptr;
  int64_t stride = 0;
  int width = 0;
  int height = 0;
};

// Scales the whole source onto the whole destination; channels is 1 or 4. With alphaWeighted
// (4 channels, byte 3 straight alpha) colours are weighted by their alpha, so that transparent
// pixels do not bleed into their neighbours, unless alpha is 0 everywhere (an unused channel).
// False for unusable planes or when working memory cannot be had.
bool ScaleFiltered(const FilterPlane& destination, const ConstFilterPlane& source, int channels,
                   bool alphaWeighted);

// Keeps later calls to the loops every x86-64 processor has (the wider ones give the same
// bytes); false returns to the best loops of this processor.
void SetFilteredScalerBaseline(bool baselineOnly);
