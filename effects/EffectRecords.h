// The settings records that the pixel effects are handed, and how the pipeline builds them from
// a file's EffectsOptions. Most effects take a copy of their own properties object; the records
// here are the ones assembled from loose settings.
#pragma once

#include <cstdint>

#include "base/system/LRGBColor.h"
#include "base/system/VignetteParams.h"
#include "image/filters/BrickKernel.h"
#include "options/EffectsOptions.h"

class LNeuralNetwork;

// 0xRRGGBB as three 16-bit channels, each byte in the high half.
LRGBColor RGBColourFromInt(int32_t rrggbb);

struct QVOilPaintSettings {
  int32_t brushRadius = 3;  // 3..21
};

struct QVBorderSettings {
  bool rounded = false;
  float cornerSize = 25.0f;  // percent
  float width = 0;           // fraction of the larger image side
  LRGBColor colour;
  bool inner = false;
  float innerWidth = 0.04f;
  LRGBColor innerColour;
  bool shadow = false;
};

struct QVCartoonSettings {
  int32_t paletteIndex = 0;  // 0..9, 10 for a name not in the list
  int32_t saturation = 0;
  int32_t edgeStrength = 0;
  int32_t detail = 0;
  int32_t posterColours = 2;
  bool usePalette = true;
};

struct QVSharpenSettings {
  bool simple = true;
  int32_t simpleAmount = 50;
  double advancedAmount = 1.0;
  double advancedRadius = 5.0;
  int32_t noiseSuppress = 5;
};

// The Unblur settings with the working fields of the deblur run. A network the run leaves here
// is released with releaseNetwork after the dispatcher returns (ReleaseDeblurNetwork).
struct QVUnblurFilter {
  QVEffectsUnblurProperties properties;
  uint64_t tileSize = 0;
  int32_t autoSharpenAmount = 0;
  LNeuralNetwork* network = nullptr;
  void (*releaseNetwork)(LNeuralNetwork* network) = nullptr;
};
void ReleaseDeblurNetwork(QVUnblurFilter& filter);

// The cartoon palettes by name, exact and case-sensitive; 10 for any other name.
int32_t CartoonPaletteIndex(const char* name);

// Records of the effects that read loose settings.
QVOilPaintSettings MakeOilPaintSettings(const EffectsOptions& options);
VignetteParams MakeVignetteParams(const EffectsOptions& options);
BrickSettings MakeBrickSettings(const EffectsOptions& options);
QVBorderSettings MakeBorderSettings(const EffectsOptions& options);
QVCartoonSettings MakeCartoonSettings(const EffectsOptions& options);
QVSharpenSettings MakeSharpenSettings(const EffectsOptions& options);
