// The colour-management binding: Little CMS 2, opened at run time from the "littlecms4x64"
// component (Debian's liblcms2.so.2), never linked. One binding serves the whole process; its
// transforms are made without the one-pixel cache, so one transform may convert from several
// threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/LComponentStore.h"

constexpr char kLittleCmsComponentName[] = "littlecms4x64";

// Pixel formats of 8-bit interleaved data (the library's format descriptors).
constexpr uint32_t kCmsFormatGray8 = 0x30009;
constexpr uint32_t kCmsFormatRGB8 = 0x40019;
constexpr uint32_t kCmsFormatCMYK8 = 0x60021;
// The image buffers' other layouts; an alpha byte rides along untouched, as a transform made for
// them works in place.
constexpr uint32_t kCmsFormatBGR8 = 0x40419;
constexpr uint32_t kCmsFormatRGBA8 = 0x40099;
constexpr uint32_t kCmsFormatBGRA8 = 0x44499;
// A grey picture expanded to equal red, green and blue, read through its first byte with the
// others riding along (four and three bytes a pixel).
constexpr uint32_t kCmsFormatGray8In4 = 0x30189;
constexpr uint32_t kCmsFormatGray8In3 = 0x30109;
// Ink as stored inverted (255 - ink): the library's "reversed" flavour of CMYK.
constexpr uint32_t kCmsFormatCMYK8Reversed = kCmsFormatCMYK8 | 0x2000;
constexpr uint32_t kCmsIntentPerceptual = 0;
constexpr uint32_t kCmsIntentRelativeColorimetric = 1;
// Ink is shown as the colour-managed viewers show it: relative colorimetric with its black made
// the screen's black, each pixel through the profile itself, as the library's precalculated
// tables for four inks are up to a dozen levels off it (the finer one too, by half as much).
constexpr uint32_t kCmsFlagsInk = 0x2000 | 0x0100;

class LLittleCmsComponent {
 public:
  // The process's binding, made when first asked for; null when the library (or one of its entry
  // points) is not there. A missing library is looked for again on the next call.
  static const LLittleCmsComponent* Shared();

  // Binds the component (made available silently when missing).
  LLittleCmsComponent();
  explicit LLittleCmsComponent(const char* libraryPath);
  LLittleCmsComponent(const LLittleCmsComponent&) = delete;
  LLittleCmsComponent& operator=(const LLittleCmsComponent&) = delete;

  bool IsLoaded() const { return loaded; }

  // Profile handles; null when the bytes are no usable profile. Give them back with CloseProfile.
  void* OpenProfileFromMemory(const uint8_t* data, uint64_t length) const;
  // The library's built-in sRGB profile.
  void* CreateSRGBProfile() const;
  void CloseProfile(void* profile) const;
  // Profiles made here carry this date and time in their header (2000-01-01 00:00:00, as the
  // header stores it: six big-endian 16-bit numbers at kIccHeaderDateOffset).
  static constexpr size_t kIccHeaderDateOffset = 24;
  static constexpr uint8_t kMadeProfileDate[12] = {0x07, 0xD0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  // The bytes of an RGB profile of the white point and red, green and blue primaries (x, y
  // chromaticities, in that order) with one power-law curve of the exponent; empty when the
  // library refuses them.
  std::vector<uint8_t> MakeRgbProfile(const double chromaticities[8], double exponent) const;
  // The bytes of a grey profile of the D50 white point with a power-law curve of the exponent;
  // empty when the library refuses it.
  std::vector<uint8_t> MakeGreyProfile(double exponent) const;
  // The colour space signature of a profile ('RGB ', 'GRAY', 'CMYK', 'Lab ' ... as a number).
  uint32_t GetColorSpace(void* profile) const;
  // A transform between two profiles (flags: the library's, such as kCmsFlagsInk); null when the
  // library refuses.
  void* CreateTransform(void* input, uint32_t inputFormat, void* output, uint32_t outputFormat,
                        uint32_t intent, uint32_t flags = 0) const;
  void DeleteTransform(void* transform) const;
  void DoTransform(void* transform, const void* input, void* output, uint32_t pixels) const;
  // A tag of the profile as the library reads it (its own structure for the kind of tag); null
  // when the profile has none of that signature or it does not read.
  const void* ReadTag(void* profile, uint32_t signature) const;
  bool HasTag(void* profile, uint32_t signature) const;
  // A tone curve read as a tag, at v (0 to 1).
  float EvaluateToneCurve(const void* curve, float v) const;

 private:
  void Bind(const char* libraryPath);
  // The profile's bytes, the profile closed.
  std::vector<uint8_t> SaveAndClose(void* profile) const;

  bool loaded = false;
  LComponentLibrary library;
  void* (*openProfileFromMem)(const void*, uint32_t) = nullptr;
  int (*closeProfile)(void*) = nullptr;
  void* (*createSRGBProfile)() = nullptr;
  uint32_t (*getColorSpace)(void*) = nullptr;
  void* (*createTransform)(void*, uint32_t, void*, uint32_t, uint32_t, uint32_t) = nullptr;
  void (*deleteTransform)(void*) = nullptr;
  void (*doTransform)(void*, const void*, void*, uint32_t) = nullptr;
  void* (*buildGamma)(void*, double) = nullptr;
  void (*freeToneCurve)(void*) = nullptr;
  void* (*createRgbProfile)(const double*, const double*, void* const*) = nullptr;
  void* (*createGrayProfile)(const double*, const void*) = nullptr;
  int (*saveProfileToMem)(void*, void*, uint32_t*) = nullptr;
  void* (*readTag)(void*, uint32_t) = nullptr;
  int (*isTag)(void*, uint32_t) = nullptr;
  float (*evalToneCurveFloat)(const void*, float) = nullptr;
};
