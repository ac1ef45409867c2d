#include "codecs/LittleCmsComponent.h"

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
           library.Resolve("cmsDoTransform", doTransform);
  if (!loaded) library.Close();
}

void* LLittleCmsComponent::OpenProfileFromMemory(const uint8_t* data, uint64_t length) const {
  if (!loaded || !data || length == 0 || length > 0xFFFFFFFFu) return nullptr;
  return openProfileFromMem(data, static_cast<uint32_t>(length));
}

void* LLittleCmsComponent::CreateSRGBProfile() const {
  return loaded ? createSRGBProfile() : nullptr;
}

void LLittleCmsComponent::CloseProfile(void* profile) const {
  if (loaded && profile) closeProfile(profile);
}

uint32_t LLittleCmsComponent::GetColorSpace(void* profile) const {
  return loaded && profile ? getColorSpace(profile) : 0;
}

void* LLittleCmsComponent::CreateTransform(void* input, uint32_t inputFormat, void* output,
                                           uint32_t outputFormat, uint32_t intent) const {
  if (!loaded || !input || !output) return nullptr;
  return createTransform(input, inputFormat, output, outputFormat, intent, kCmsFlagsNoCache);
}

void LLittleCmsComponent::DeleteTransform(void* transform) const {
  if (loaded && transform) deleteTransform(transform);
}

void LLittleCmsComponent::DoTransform(void* transform, const void* input, void* output,
                                      uint32_t pixels) const {
  if (loaded && transform && pixels) doTransform(transform, input, output, pixels);
}
