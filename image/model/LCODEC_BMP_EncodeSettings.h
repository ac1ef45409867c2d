// The BMP member of the encode settings.
#pragma once

#include <cstdint>

#include "image/model/PixelFormats.h"

// Stores value in *depth when it is 0..3; any other value (negative ones too) is ignored.
inline void SetModeIfInRange(int32_t* depth, uint32_t value) {
  if (value <= 3) *depth = static_cast<int32_t>(value);
}

// The pixel formats by number.
inline constexpr const char* kBmpDepthNames[] = {"8 bits (256 colors)", "16 bits (High Color)",
                                                 "24 bits (True color)", "32 bits (True color with transparency)"};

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

  int32_t depth = 3;  // kBmpDepthNames
  // What pixels with alpha are composited onto when the depth has no alpha.
  LPixelColour background = LPixelColour::FromWord(0xFFFFFFFF);
};
