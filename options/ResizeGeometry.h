// The geometry of the Resize effect and of the crop settings: predefined print sizes, the
// resolution of an image, and conversions between pixels and physical units. The target sizes
// and scale factors themselves are operations of the records (QVEffectsResizeProperties,
// EffectsOptions).
#pragma once

#include <cstdint>

class QVEffectsResizeProperties;

// A predefined print size in inches, the shorter side first.
struct QVPredefinedSize {
  float shortSide;
  float longSide;
};

constexpr int32_t kPredefinedSizeCount = 42;

// Entry 0..41 of the predefined sizes; an index outside the table reads as entry 0.
QVPredefinedSize GetPredefinedSize(int32_t index);

// The name the effects dialog shows for a resize mode 0..4; null outside.
const char* GetResizeModeName(int32_t mode);

// Dots per inch from pixels per metre, rounded; 72 when the image gives no resolution.
int32_t DpiFromPixelsPerMetre(uint32_t pixelsPerMetre);

// A length in unit (SizeUnitInches, SizeUnitCentimetres, SizeUnitMillimetres; anything else
// counts as pixels) as whole pixels at dpi. Inches and pixels truncate, the metric units round
// half away from zero and give 0 at 0 dpi. Results that are not numbers or lie below zero give
// 0; results beyond the 64-bit range give its largest value.
uint64_t ConvertUnitsToPixels(int32_t unit, uint64_t dpi, double value);
// Pixels as a length in unit at dpi; 0.0 at 0 dpi for the physical units.
double ConvertPixelsToUnits(int32_t unit, int32_t pixels, uint64_t dpi);

// The size the pipeline's resize gives a width x height picture (dpi as GetTargetSize); false
// where it changes nothing: off, without a size, or the size the picture has.
bool GetResizeStepTarget(const QVEffectsResizeProperties& resize, int32_t& width, int32_t& height,
                         int32_t dpi);
// Makes that resize keep a picture of width x height: one drawn at its target already.
void PinResizeStep(QVEffectsResizeProperties& resize, int32_t width, int32_t height);
