#include "pdf/colour/LICCTransform.h"

#include <mutex>
#include <new>
#include <string>

#include "codecs/LittleCmsComponent.h"

namespace {

// Transforms by profile bytes and component count: a document names its profile on every page,
// and making a transform costs more than drawing a page's colours. A few are kept, the oldest
// replaced first; large profiles are not kept.
class MadeTransforms {
 public:
  std::shared_ptr<const LICCTransform::Made> Get(const uint8_t* profile, uint64_t length, int n,
                                                 uint32_t inputFormat) {
    std::string bytes;
    const bool keep = length <= kMaxKeptBytes;
    if (keep) {
      bytes.assign(reinterpret_cast<const char*>(profile), length);
      std::lock_guard<std::mutex> lock(mutex);
      for (const Entry& e : entries)
        if (e.made && e.components == n && e.profile == bytes) return e.made;
    }
    std::shared_ptr<LICCTransform::Made> made(new (std::nothrow) LICCTransform::Made);
    if (!made) return nullptr;
    made->cms = LLittleCmsComponent::Shared();
    if (!made->cms) return nullptr;
    made->inputProfile = made->cms->OpenProfileFromMemory(profile, length);
    made->outputProfile = made->cms->CreateSRGBProfile();
    if (made->inputProfile && made->outputProfile)
      made->transform = made->cms->CreateTransform(made->inputProfile, inputFormat,
                                                   made->outputProfile, kCmsFormatRGB8,
                                                   kCmsIntentRelativeColorimetric,
                                                   n == 4 ? kCmsFlagsInk : 0);
    if (keep) {
      std::lock_guard<std::mutex> lock(mutex);
      Entry& slot = entries[next];
      next = (next + 1) % kKept;
      slot.profile.swap(bytes);
      slot.components = n;
      slot.made = made;
    }
    return made;
  }

 private:
  static constexpr int kKept = 8;
  static constexpr uint64_t kMaxKeptBytes = 4u << 20;
  struct Entry {
    std::string profile;
    int components = 0;
    std::shared_ptr<const LICCTransform::Made> made;
  };
  std::mutex mutex;
  Entry entries[kKept];
  int next = 0;
};

MadeTransforms& Kept() {
  // Never destroyed: a page may still draw while static destructors run at exit.
  static MadeTransforms* kept = new MadeTransforms;
  return *kept;
}

}  // namespace

LICCTransform::Made::~Made() {
  if (!cms) return;
  cms->DeleteTransform(transform);
  cms->CloseProfile(inputProfile);
  cms->CloseProfile(outputProfile);
}

LICCTransform::LICCTransform(const uint8_t* profile, uint64_t length, int n) : components(n) {
  if (!profile || length == 0) return;
  const uint32_t inputFormat =
      n == 3 ? kCmsFormatRGB8 : n == 4 ? kCmsFormatCMYK8 : kCmsFormatGray8;
  if (n != 3 && n != 4) components = 1;
  made = Kept().Get(profile, length, components, inputFormat);
}

LICCTransform::~LICCTransform() = default;

void LICCTransform::Convert(const uint8_t* input, uint8_t* rgb, uint64_t pixels) const {
  if (!IsValid()) return;
  // The library counts pixels in 32 bits.
  while (pixels > 0) {
    const uint32_t step = pixels > (1u << 24) ? (1u << 24) : static_cast<uint32_t>(pixels);
    made->cms->DoTransform(made->transform, input, rgb, step);
    input += static_cast<uint64_t>(step) * components;
    rgb += static_cast<uint64_t>(step) * 3;
    pixels -= step;
  }
}
