#include "codecs/LittleCmsComponent.h"

#include <cstring>
#include <string>

#include "codecs/LProcessBinding.h"

namespace {

// Transforms keep no cache of the last pixel: a shared cache would make concurrent conversions
// through one transform race.
constexpr uint32_t kCmsFlagsNoCache = 0x0040;

}  // namespace

const LLittleCmsComponent* LLittleCmsComponent::Shared() {
  return GetProcessBinding<LLittleCmsComponent>();
}

LLittleCmsComponent::LLittleCmsComponent() {
  std::string path;
  if (EnsureComponentAvailable(nullptr, kLittleCmsComponentName, path)) Bind(path.c_str());
}

LLittleCmsComponent::LLittleCmsComponent(const char* libraryPath) { Bind(libraryPath); }

void LLittleCmsComponent::Bind(const char* libraryPath) {
  if (!libraryPath || !library.Open(libraryPath)) return;
  loaded = library.Resolve("cmsOpenProfileFromMem", openProfileFromMem) &&
           library.Resolve("cmsCloseProfile", closeProfile) &&
           library.Resolve("cmsCreate_sRGBProfile", createSRGBProfile) &&
           library.Resolve("cmsGetColorSpace", getColorSpace) &&
           library.Resolve("cmsCreateTransform", createTransform) &&
           library.Resolve("cmsDeleteTransform", deleteTransform) &&
           library.Resolve("cmsDoTransform", doTransform) &&
           library.Resolve("cmsBuildGamma", buildGamma) &&
           library.Resolve("cmsFreeToneCurve", freeToneCurve) &&
           library.Resolve("cmsCreateRGBProfile", createRgbProfile) &&
           library.Resolve("cmsCreateGrayProfile", createGrayProfile) &&
           library.Resolve("cmsSaveProfileToMem", saveProfileToMem) &&
           library.Resolve("cmsReadTag", readTag) && library.Resolve("cmsIsTag", isTag) &&
           library.Resolve("cmsEvalToneCurveFloat", evalToneCurveFloat);
  if (!loaded) library.Close();
}

void* LLittleCmsComponent::OpenProfileFromMemory(const uint8_t* data, uint64_t length) const {
  if (!loaded || !data || length == 0 || length > 0xFFFFFFFFu) return nullptr;
  return openProfileFromMem(data, static_cast<uint32_t>(length));
}

void* LLittleCmsComponent::CreateSRGBProfile() const {
  return loaded ? createSRGBProfile() : nullptr;
}

std::vector<uint8_t> LLittleCmsComponent::MakeRgbProfile(const double chromaticities[8],
                                                         double exponent) const {
  std::vector<uint8_t> bytes;
  if (!loaded || !(exponent > 0.1 && exponent < 10)) return bytes;
  // The library's xyY records: the white point's, then the three primaries' (Y of 1).
  double white[3] = {chromaticities[0], chromaticities[1], 1.0};
  double primaries[9];
  for (int i = 0; i < 3; ++i) {
    primaries[3 * i] = chromaticities[2 + 2 * i];
    primaries[3 * i + 1] = chromaticities[3 + 2 * i];
    primaries[3 * i + 2] = 1.0;
  }
  // A y of 0 or a value outside 0..1 is no chromaticity.
  for (int i = 0; i < 8; ++i) {
    const double v = chromaticities[i];
    if (!(v >= 0 && v <= 1) || (i % 2 == 1 && v == 0)) return bytes;
  }
  void* curve = buildGamma(nullptr, exponent);
  if (!curve) return bytes;
  void* const curves[3] = {curve, curve, curve};
  void* profile = createRgbProfile(white, primaries, curves);
  freeToneCurve(curve);
  return SaveAndClose(profile);
}

std::vector<uint8_t> LLittleCmsComponent::MakeGreyProfile(double exponent) const {
  if (!loaded || !(exponent > 0.1 && exponent < 10)) return {};
  static constexpr double kD50[3] = {0.3457, 0.3585, 1.0};
  void* curve = buildGamma(nullptr, exponent);
  if (!curve) return {};
  void* profile = createGrayProfile(kD50, curve);
  freeToneCurve(curve);
  return SaveAndClose(profile);
}

std::vector<uint8_t> LLittleCmsComponent::SaveAndClose(void* profile) const {
  std::vector<uint8_t> bytes;
  uint32_t size = 0;
  if (profile && saveProfileToMem(profile, nullptr, &size) && size > 0 && size < (1u << 20)) {
    bytes.resize(size);
    if (!saveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  CloseProfile(profile);
  // The library dates a profile it makes with the clock: a profile made of a file's own facts
  // gets a fixed date instead, so that one job gives the same bytes every time it runs.
  if (bytes.size() >= kIccHeaderDateOffset + sizeof kMadeProfileDate)
    std::memcpy(bytes.data() + kIccHeaderDateOffset, kMadeProfileDate, sizeof kMadeProfileDate);
  return bytes;
}

void LLittleCmsComponent::CloseProfile(void* profile) const {
  if (loaded && profile) closeProfile(profile);
}

uint32_t LLittleCmsComponent::GetColorSpace(void* profile) const {
  return loaded && profile ? getColorSpace(profile) : 0;
}

void* LLittleCmsComponent::CreateTransform(void* input, uint32_t inputFormat, void* output,
                                           uint32_t outputFormat, uint32_t intent,
                                           uint32_t flags) const {
  if (!loaded || !input || !output) return nullptr;
  return createTransform(input, inputFormat, output, outputFormat, intent,
                         flags | kCmsFlagsNoCache);
}

void LLittleCmsComponent::DeleteTransform(void* transform) const {
  if (loaded && transform) deleteTransform(transform);
}

void LLittleCmsComponent::DoTransform(void* transform, const void* input, void* output,
                                      uint32_t pixels) const {
  if (loaded && transform && pixels) doTransform(transform, input, output, pixels);
}

const void* LLittleCmsComponent::ReadTag(void* profile, uint32_t signature) const {
  return loaded && profile ? readTag(profile, signature) : nullptr;
}

bool LLittleCmsComponent::HasTag(void* profile, uint32_t signature) const {
  return loaded && profile && isTag(profile, signature) != 0;
}

float LLittleCmsComponent::EvaluateToneCurve(const void* curve, float v) const {
  return loaded && curve ? evalToneCurveFloat(curve, v) : 0.0f;
}
