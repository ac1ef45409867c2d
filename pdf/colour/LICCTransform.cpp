#include "pdf/colour/LICCTransform.h"

#include "codecs/LittleCmsComponent.h"

LICCTransform::LICCTransform(const uint8_t* profile, uint64_t length, int n) : components(n) {
  if (!profile || length == 0) return;
  cms = LLittleCmsComponent::Shared();
  if (!cms) return;
  const uint32_t inputFormat =
      n == 3 ? kCmsFormatRGB8 : n == 4 ? kCmsFormatCMYK8 : kCmsFormatGray8;
  if (n != 3 && n != 4) components = 1;
  inputProfile = cms->OpenProfileFromMemory(profile, length);
  outputProfile = cms->CreateSRGBProfile();
  if (inputProfile && outputProfile)
    transform = cms->CreateTransform(inputProfile, inputFormat, outputProfile, kCmsFormatRGB8,
                                     kCmsIntentRelativeColorimetric);
}

LICCTransform::~LICCTransform() {
  if (!cms) return;
  cms->DeleteTransform(transform);
  cms->CloseProfile(inputProfile);
  cms->CloseProfile(outputProfile);
}

void LICCTransform::Convert(const uint8_t* input, uint8_t* rgb, uint64_t pixels) const {
  if (!transform) return;
  // The library counts pixels in 32 bits.
  while (pixels > 0) {
    const uint32_t step = pixels > (1u << 24) ? (1u << 24) : static_cast<uint32_t>(pixels);
    cms->DoTransform(transform, input, rgb, step);
    input += static_cast<uint64_t>(step) * components;
    rgb += static_cast<uint64_t>(step) * 3;
    pixels -= step;
  }
}
