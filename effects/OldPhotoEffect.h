// Old Photo: sepia, a greyscale through one of nine photo filters (with their follow-up contrast,
// tone, focus-blur and vignette steps), the vintage bleach and vignette, then the dust overlay.
#pragma once

#include <cstdint>

#include "base/system/VignetteParams.h"
#include "effects/EffectKernelFrame.h"
#include "image/colour/LExposureCurve.h"
#include "image/filters/MaskedBlur.h"
#include "options/EffectsOptions.h"

// The photo filters in the order the effect panel lists them.
enum : int32_t {
  PhotoFilterDefault = 0,
  PhotoFilterRed = 1,
  PhotoFilterGreen = 2,
  PhotoFilterBlue = 3,
  PhotoFilterPanda = 4,
  PhotoFilterSantorini = 5,
  PhotoFilterSmokestack = 6,
  PhotoFilterSteam = 7,
  PhotoFilterTornado = 8,
};

// The working object of the greyscale step.
struct QVPhotoFilter {
  LExposureCurve toneTable;
  double contrastAmount = 1.0;
  MaskedBlurParams focusBlur;
  VignetteParams colourVignette;
  bool hasFollowUp = false;
  float strength = 1.0f;  // opacity of the grey blend
  int32_t filter = PhotoFilterDefault;

  QVPhotoFilter();
  // Filters outside 0..8 are taken as the default filter: the panel never offers them, and the
  // follow-up steps they would run with unset values turn the picture black.
  void SetFilter(int32_t filter, float imageWidth);
  // Grey weights of blue, green and red.
  void GetWeights(double weights[3]) const;
};

// Blends the image toward its grey by the filter's weights at the filter's strength, then runs
// the follow-up steps. 0 done, 1 cancelled (asked every million pixels), 2 a follow-up failed.
int PhotoFilterGrayKernel(QVPhotoFilter& filter, LProgressHandler& progress, LImageBuffer& image);
// Dispatcher rule: 1 cancelled, else 0 for a valid image, else 2.
int ApplyPhotoFilterGray(LProgressHandler& progress, LImageBuffer& image, QVPhotoFilter& filter);
// Contrast curve, tone table and the filter's third step; false at the first that does not
// answer 0.
bool RunPhotoFilterFollowUp(QVPhotoFilter& filter, LProgressHandler& progress, LImageBuffer& image);

// The kernel of every working format. 0 done, 1 cancelled, 2 failed; steps done stay applied.
int OldPhotoKernel(const QVEffectsOldPhotoProperties& settings, LProgressHandler& progress,
                   LImageBuffer& image);
