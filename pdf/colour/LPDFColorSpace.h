// Colour spaces: the eleven PDF families, created from their PDF descriptions, with their
// component counts and conversion of colour values to RGB.
//
// Colour values (LPDFColor) hold 32 signed 16-bit components. Device, calibrated, ICC-based,
// Separation and DeviceN components are levels 0..255 (a PDF value v in 0..1 is 255 v); Lab
// components are the L*, a*, b* numbers themselves; the component of an Indexed colour is the
// palette index itself (0..hival). Every conversion yields LRGBColor channels of the form
// level x 256 (the 8-bit level in the high byte).
//
// Colour spaces are reference-counted PDF objects of kind 1, built completely by their
// constructors and only read afterwards (except the one-entry cache of DeviceN), so a space may
// be shared by several holders; a DeviceN space must not be converted from two threads at once.
#pragma once

#include <cstdint>

#include "base/system/LRGBColor.h"
#include "pdf/core/LPDFObject.h"

class LPDFFunction;
class LICCTransform;

struct LPDFColor {
  static constexpr int kMaxComponents = 32;
  void Clear() {
    for (int16_t& c : components) c = 0;
  }
  int16_t components[kMaxComponents] = {};
};

enum : int32_t {
  kPDFFamilyDeviceGray = 0,
  kPDFFamilyCalGray = 1,
  kPDFFamilyDeviceRGB = 2,
  kPDFFamilyCalRGB = 3,
  kPDFFamilyDeviceCMYK = 4,
  kPDFFamilyLab = 5,
  kPDFFamilyICCBased = 6,
  kPDFFamilyIndexed = 7,
  kPDFFamilySeparation = 8,
  kPDFFamilyDeviceN = 9,
  kPDFFamilyPattern = 10,
};

class LPDFColorSpace : public LPDFObject {
 public:
  explicit LPDFColorSpace(int32_t familyCode) : family(familyCode) { valid = 1; }

  int GetKind() const override { return kPDFKindColorSpace; }
  virtual void GetRGB(LRGBColor& out, const LPDFColor& colour) const = 0;
  virtual int GetComponentCount() const = 0;
  // The low end and width of each component's default image Decode interval; returns the
  // component count. The default is 0 and 1 for every component.
  virtual int GetDefaultDecode(double* lows, double* ranges, int maxValue) const;
  // Many pixels at once: levels holds GetComponentCount() components of 0..255 per pixel (as
  // bytes), rgb receives three bytes per pixel. The same as GetRGB per pixel; spaces with a
  // cheaper whole-row route (ICC transforms) override it.
  virtual void ConvertLevels(const uint8_t* levels, uint64_t pixels, uint8_t* rgb) const;

  int32_t GetFamily() const { return family; }
  // 0 for non-pattern spaces (see LPDFPattern).
  virtual int GetPatternType() const { return 0; }

  // A new space from a name, string, array or reference to an array; null for anything this
  // system cannot build (unknown names, array-only families given as a bare name, null).
  static LPDFColorSpace* Create(LPDFObject* object);
  // Create after resolving a reference (as an array, else as a string); *object then holds the
  // resolved object instead of the reference.
  static LPDFColorSpace* CreateFromObject(LPDFObject** object);
  // "DeviceGray", "G", "DeviceRGB", "RGB", "DeviceCMYK", "CMYK", "Pattern".
  static bool IsDeviceName(const char* name);

 protected:
  int32_t family;
};

// The channel of a real value v (nominally 0..1): trunc(clamp(v, 0, 1) x 255) x 256; NaN gives 0.
uint16_t PDFChannelFromUnit(double v);
// A level (clamped to 0..255) as a channel.
inline uint16_t PDFChannelFromLevel(int level) {
  return static_cast<uint16_t>((level < 0 ? 0 : level > 255 ? 255 : level) << 8);
}

class LPDFDeviceGrayColorSpace final : public LPDFColorSpace {
 public:
  LPDFDeviceGrayColorSpace() : LPDFColorSpace(kPDFFamilyDeviceGray) {}
  void GetRGB(LRGBColor& out, const LPDFColor& colour) const override;
  int GetComponentCount() const override { return 1; }
  void ConvertLevels(const uint8_t* levels, uint64_t pixels, uint8_t* rgb) const override;
};

class LPDFDeviceRGBColorSpace final : public LPDFColorSpace {
 public:
  LPDFDeviceRGBColorSpace() : LPDFColorSpace(kPDFFamilyDeviceRGB) {}
  void GetRGB(LRGBColor& out, const LPDFColor& colour) const override;
  int GetComponentCount() const override { return 3; }
  void ConvertLevels(const uint8_t* levels, uint64_t pixels, uint8_t* rgb) const override;
};

class LPDFDeviceCMYKColorSpace final : public LPDFColorSpace {
 public:
  LPDFDeviceCMYKColorSpace() : LPDFColorSpace(kPDFFamilyDeviceCMYK) {}
  void GetRGB(LRGBColor& out, const LPDFColor& colour) const override;
  int GetComponentCount() const override { return 4; }
  void ConvertLevels(const uint8_t* levels, uint64_t pixels, uint8_t* rgb) const override;
  // The blend of the sixteen corner colours of the CMYK cube, as 0..1 reals.
  static void ConvertUnit(double c, double m, double y, double k, double rgb[3]);
};

class LPDFCalGrayColorSpace : public LPDFColorSpace {
 public:
  explicit LPDFCalGrayColorSpace(LPDFArray* array, int32_t familyCode = kPDFFamilyCalGray);
  void GetRGB(LRGBColor& out, const LPDFColor& colour) const override;
  int GetComponentCount() const override { return 1; }

  double whitePoint[3] = {1, 1, 1};
  double blackPoint[3] = {0, 0, 0};
  double gamma = 1;
};

class LPDFCalRGBColorSpace : public LPDFCalGrayColorSpace {
 public:
  explicit LPDFCalRGBColorSpace(LPDFArray* array, int32_t familyCode = kPDFFamilyCalRGB);
  void GetRGB(LRGBColor& out, const LPDFColor& colour) const override;
  int GetComponentCount() const override { return 3; }

  double gammaRGB[3] = {1, 1, 1};
  double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

 protected:
  // Black-point compensation of XYZ in place.
  void CompensateBlackPoint(double xyz[3]) const;
};

class LPDFLabColorSpace final : public LPDFCalRGBColorSpace {
 public:
  explicit LPDFLabColorSpace(LPDFArray* array);
  void GetRGB(LRGBColor& out, const LPDFColor& colour) const override;
  int GetComponentCount() const override { return 3; }
  // L* 0..100, a* and b* over their ranges.
  int GetDefaultDecode(double* lows, double* ranges, int maxValue) const override;

  double aRange[2] = {-100, 100};
  double bRange[2] = {-100, 100};
};

class LPDFICCBasedColorSpace final : public LPDFColorSpace {
 public:
  explicit LPDFICCBasedColorSpace(LPDFArray* array);
  ~LPDFICCBasedColorSpace() override;
  void GetRGB(LRGBColor& out, const LPDFColor& colour) const override;
  int GetComponentCount() const override { return n; }
  int GetDefaultDecode(double* lows, double* ranges, int maxValue) const override;
  void ConvertLevels(const uint8_t* levels, uint64_t pixels, uint8_t* rgb) const override;

  bool HasTransform() const;
  // Borrowed; null when there is none.
  LPDFColorSpace* GetAlternate() const { return alternate; }

  LPDFColorSpace* alternate = nullptr;  // one reference
  double ranges[8] = {0, 1, 0, 1, 0, 1, 0, 1};
  int32_t n = 0;
  LICCTransform* transform = nullptr;
};

class LPDFIndexedColorSpace final : public LPDFColorSpace {
 public:
  explicit LPDFIndexedColorSpace(LPDFArray* array);
  ~LPDFIndexedColorSpace() override;
  // Component 0 is the index; the base space converts the table entry.
  void GetRGB(LRGBColor& out, const LPDFColor& colour) const override;
  int GetComponentCount() const override { return 1; }
  int GetDefaultDecode(double* lows, double* ranges, int maxValue) const override;

  LPDFColorSpace* GetBase() const { return base; }
  int GetHival() const { return hival; }
  // (hival + 1) x base components bytes, or null.
  const uint8_t* GetLookup() const { return lookup; }
  uint64_t GetLookupSize() const { return lookupSize; }
  // The base-space colour of a table entry: bytes 0..255 span the base's range (L*, a*, b* for
  // Lab; levels for every other space). The index is clamped to the table.
  void GetEntry(int index, LPDFColor& out) const;

  LPDFColorSpace* base = nullptr;  // one reference
  int32_t hival = -1;
  uint8_t* lookup = nullptr;
  uint64_t lookupSize = 0;
};

class LPDFSeparationColorSpace final : public LPDFColorSpace {
 public:
  explicit LPDFSeparationColorSpace(LPDFArray* array);
  ~LPDFSeparationColorSpace() override;
  void GetRGB(LRGBColor& out, const LPDFColor& colour) const override;
  int GetComponentCount() const override { return 1; }

  LPDFColorSpace* GetAlternate() const { return alternate; }
  const LPDFFunction* GetTintTransform() const { return tint; }
  const char* GetColorantName() const { return colorant; }

  LPDFColorSpace* alternate = nullptr;  // one reference
  LPDFFunction* tint = nullptr;
  char colorant[128] = {0};
};

class LPDFDeviceNColorSpace final : public LPDFColorSpace {
 public:
  // obj: the colour-space array (anything else records "Invalid DeviceN color space").
  explicit LPDFDeviceNColorSpace(LPDFObject* object);
  ~LPDFDeviceNColorSpace() override;
  void GetRGB(LRGBColor& out, const LPDFColor& colour) const override;
  int GetComponentCount() const override { return colorants; }

  LPDFColorSpace* GetAlternate() const { return alternate; }
  const LPDFFunction* GetTintTransform() const { return tint; }

  int32_t colorants = 0;
  LPDFColorSpace* alternate = nullptr;  // one reference
  LPDFFunction* tint = nullptr;

 private:
  mutable uint8_t cacheValid = 0;
  mutable int16_t cacheInput[LPDFColor::kMaxComponents] = {};
  mutable LRGBColor cacheResult;
};

// Converts a colour through an alternate space after a tint transform: inputs are component/255,
// outputs become trunc(output x 255) for each alternate component.
void ConvertThroughTint(const LPDFFunction* tint, const LPDFColorSpace* alternate,
                        const double* inputs, LRGBColor& out);
