// The BMP member of the encode settings.
#pragma once

#include <cstdint>

#include "image/model/PixelFormats.h"

// Stores value in *depth when it is 0..3; any other value (negative ones too) is ignored.
inline void SetModeIfInRange(int32_t* depth, uint32_t value) {
  if (value <= 3) *depth = static_cast<int32_t>(value);
}

struct LCODEC_BMP_EncodeSettings {
  void SetDefaults() {
    depth = 3;
    background = LPixelColour::FromWord(0xFFFFFFFF);
  }
  int GetPixelFormat() const { return depth; }
  void SetPixelFormat(uint32_t value) { SetModeIfInRange(&depth, value); }
  LPixelColour* GetBackgroundColour() { return &background; }
  const LPixelColour* GetBackgroundColour() const { return &background; }
  LPixelColour GetColour() const { return background; }

  int32_t depth = 3;  // 0: 8 bits per pixel, 1: 16, 2: 24, 3: 32
  // What pixels with alpha are composited onto when the depth has no alpha.
  LPixelColour background = LPixelColour::FromWord(0xFFFFFFFF);
};
