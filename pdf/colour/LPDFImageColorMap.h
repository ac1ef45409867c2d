// The per-image map from raw samples to RGB: for every component and every possible sample
// value, the colour-space input is worked out once (Decode mapping, Indexed lookups, Separation
// tint transforms), so that a pixel costs table look-ups. Where the colour space allows, whole
// rows convert at once (a palette of RGB for one-component and Indexed images, the space's own
// row conversion for the others).
#pragma once

#include <cstdint>

#include "base/system/LRGBColor.h"
#include "pdf/colour/LPDFColorSpace.h"

class LPDFImageColorMap {
 public:
  // bits: 1..16; decode: the image's Decode array (or null for the space's default); the space
  // gets a reference of the map's own.
  LPDFImageColorMap(int bits, LPDFObject* decode, LPDFColorSpace* space);
  ~LPDFImageColorMap();
  LPDFImageColorMap(const LPDFImageColorMap&) = delete;
  LPDFImageColorMap& operator=(const LPDFImageColorMap&) = delete;

  bool IsValid() const { return valid; }
  int GetComponentCount() const { return components; }
  int GetBitsPerComponent() const { return bits; }
  uint32_t GetMaxValue() const { return maxValue; }
  // Borrowed.
  LPDFColorSpace* GetColorSpace() const { return space; }

  // One pixel's samples (8-bit or 16-bit values) to RGB; a sample above the maximum leaves out
  // unchanged.
  void GetRGB8(const uint8_t* samples, LRGBColor& out) const;
  void GetRGB16(const uint16_t* samples, LRGBColor& out) const;
  // A row: pixels x GetComponentCount() samples in, pixels x 3 bytes (R, G, B) out. Samples
  // above the maximum are taken as the maximum.
  void ConvertRow(const uint16_t* samples, uint64_t pixels, uint8_t* rgb) const;

 private:
  void Build(LPDFObject* decode);
  void ToColour(const uint16_t* samples, LPDFColor& colour) const;

  bool valid = false;
  int bits = 0;
  uint32_t maxValue = 0;
  int components = 0;
  int baseComponents = 0;
  LPDFColorSpace* space = nullptr;  // one reference
  LPDFColorSpace* base = nullptr;   // one reference: Indexed base or Separation alternate
  // table[i][v]: the input level (or L*a*b* number) of component i for sample value v.
  int16_t* tables[LPDFColor::kMaxComponents] = {};
  double lows[LPDFColor::kMaxComponents] = {};
  double widths[LPDFColor::kMaxComponents] = {};
  // For images of one sample per pixel (and Indexed, Separation): the RGB of every sample value.
  uint8_t* palette = nullptr;
  // The space converts rows of 8-bit levels itself (device, ICC and DeviceN spaces).
  bool levelRows = false;
};
