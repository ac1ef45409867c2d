#include "codecs/ColourConversion.h"

#include <cmath>
#include <vector>

#include "base/threads/LLockObject.h"
#include "base/threads/LParallelBands.h"
#include "codecs/ColourEquivalence.h"
#include "codecs/LittleCmsComponent.h"
#include "image/model/LImageBuffer.h"

namespace {

uint32_t CmsFormatOf(int pixelFormat) {
  switch (pixelFormat) {
    case PixelFormatBGRA32:
      return kCmsFormatBGRA8;
    case PixelFormatBGR24:
      return kCmsFormatBGR8;
    case PixelFormatRGBA32:
      return kCmsFormatRGBA8;
    case PixelFormatRGB24:
      return kCmsFormatRGB8;
    default:
      return 0;
  }
}

// The layout as a grey picture's (equal red, green and blue) read through one channel.
uint32_t GreyCmsFormatOf(int pixelFormat) {
  const uint32_t format = CmsFormatOf(pixelFormat);
  return format == 0                                            ? 0
         : format == kCmsFormatRGB8 || format == kCmsFormatBGR8 ? kCmsFormatGray8In3
                                                                : kCmsFormatGray8In4;
}

// The colour space of a layout's format descriptor, as a profile header names it.
uint32_t SpaceOfCmsFormat(uint32_t format) {
  switch ((format >> 16) & 0x1F) {
    case 3:
      return LColourProfile::kSpaceGray;
    case 6:
      return LColourProfile::kSpaceCMYK;
    default:
      return LColourProfile::kSpaceRGB;
  }
}

bool SameProfile(const LColourProfileRef& a, const LColourProfileRef& b) {
  if (a == b) return true;
  return a && b && a->SameBytes(*b);
}

// One transform per pair of spaces and layout. Entries live as long as the process: a
// conversion in progress on another thread may still be using any of them. A failed pair is
// remembered too, so a batch of files with one broken profile asks the library once.
struct TransformEntry {
  LColourProfileRef from, to;  // null: sRGB
  uint32_t format;
  uint32_t outputFormat;
  void* transform;  // null: the pair cannot convert, or need not
  bool identity;    // the pair's spaces are one: no value would change
};

// What a pair of spaces calls for.
struct FoundTransform {
  void* transform = nullptr;
  bool identity = false;
  bool owned = false;  // the cache was full: the caller deletes the transform after use
};

constexpr size_t kMaxCachedTransforms = 32;

LLockObject& CacheLock() {
  static LLockObject* lock = new LLockObject;
  return *lock;
}
std::vector<TransformEntry>& Cache() {
  static auto* entries = new std::vector<TransformEntry>;
  return *entries;
}

void* OpenSpace(const LLittleCmsComponent& cms, const LColourProfileRef& profile,
                uint32_t space = LColourProfile::kSpaceRGB) {
  void* handle = profile ? cms.OpenProfileFromMemory(profile->Data(), profile->Size())
                         : cms.CreateSRGBProfile();
  if (handle && cms.GetColorSpace(handle) != space) {
    cms.CloseProfile(handle);
    return nullptr;
  }
  return handle;
}

FoundTransform MakeTransform(const LLittleCmsComponent& cms, const LColourProfileRef& from,
                             const LColourProfileRef& to, uint32_t format, uint32_t outputFormat) {
  // Ink is shown as its own colours, as viewers show it (kCmsFlagsInk), where a CMYK profile's
  // perceptual table would re-render it as for another print.
  const uint32_t space = SpaceOfCmsFormat(format);
  const bool ink = space == LColourProfile::kSpaceCMYK;
  void* input = OpenSpace(cms, from, space);
  void* output = OpenSpace(cms, to);
  FoundTransform found;
  // The same space in other bytes (a camera's copy of sRGB) converts to the values it has.
  found.identity = space == LColourProfile::kSpaceRGB && format == outputFormat && input &&
                   output && AreEquivalentRgbProfiles(cms, input, output);
  if (!found.identity && input && output)
    found.transform = cms.CreateTransform(input, format, output, outputFormat,
                                          ink ? kCmsIntentRelativeColorimetric
                                              : kCmsIntentPerceptual,
                                          ink ? kCmsFlagsInk : 0);
  cms.CloseProfile(input);
  cms.CloseProfile(output);
  return found;
}

// The transform of the pair (made when first asked for).
FoundTransform FindTransform(const LLittleCmsComponent& cms, const LColourProfileRef& from,
                             const LColourProfileRef& to, uint32_t format,
                             uint32_t outputFormat = 0) {
  if (!outputFormat) outputFormat = format;
  auto same = [&](const TransformEntry& e) {
    return e.format == format && e.outputFormat == outputFormat && SameProfile(e.from, from) &&
           SameProfile(e.to, to);
  };
  const auto found = [](const TransformEntry& e) {
    FoundTransform f;
    f.transform = e.transform;
    f.identity = e.identity;
    return f;
  };
  {
    LAutoLock hold(CacheLock());
    for (const TransformEntry& e : Cache()) {
      if (same(e)) return found(e);
    }
  }
  // Made outside the lock: making one takes a while, and two threads making the same pair at
  // once only costs a duplicate.
  FoundTransform made = MakeTransform(cms, from, to, format, outputFormat);
  LAutoLock hold(CacheLock());
  std::vector<TransformEntry>& cache = Cache();
  for (const TransformEntry& e : cache) {
    if (same(e)) {
      cms.DeleteTransform(made.transform);
      return found(e);
    }
  }
  if (cache.size() >= kMaxCachedTransforms) {
    made.owned = made.transform != nullptr;
    return made;
  }
  cache.push_back({from, to, format, outputFormat, made.transform, made.identity});
  return made;
}

// Every row in its place, in bands on all cores (both sides of a transform take the same bytes
// a pixel); opaque: the fourth byte of each pixel made 255 afterwards. An owned transform goes.
void TransformRows(const LLittleCmsComponent& cms, void* transform, bool owned, LImageBuffer& image,
                   bool opaque) {
  uint8_t* pixels = image.GetWritablePixels();
  const uint64_t stride = image.GetStride();
  const uint32_t width = uint32_t(image.GetWidth());
  LParallelBands::Run(image.GetHeight(), LParallelBands::MinRowsForBytes(stride), 1,
                      [&](int first, int end) {
                        for (int y = first; y < end; ++y) {
                          uint8_t* row = pixels + uint64_t(y) * stride;
                          cms.DoTransform(transform, row, row, width);
                          for (uint32_t x = 0; opaque && x < width; ++x) row[4 * x + 3] = 255;
                        }
                      });
  if (owned) cms.DeleteTransform(transform);
}

}  // namespace

LColourConversion ConvertColourSpace(LImageBuffer& image, const LColourProfileRef& to) {
  const LColourProfileRef from = image.GetColourProfile();
  if (SameProfile(from, to)) return LColourConversion::Unchanged;
  if (to && !to->IsRgb()) return LColourConversion::ProfileDropped;
  const LLittleCmsComponent* cms = LLittleCmsComponent::Shared();
  if (!image.IsValid() || !image.HasPixelMemory()) return LColourConversion::Unchanged;
  if (!CmsFormatOf(image.GetPixelFormat())) {
    LImageBuffer bgra;
    if (!bgra.Create(image.GetWidth(), image.GetHeight(), PixelFormatBGRA32) ||
        !bgra.ConvertFrom(image))
      return LColourConversion::ProfileDropped;
    bgra.SetResolutionX(image.GetResolutionX());
    bgra.SetResolutionY(image.GetResolutionY());
    bgra.SetPixelAspectRatio(image.GetPixelAspectRatio());
    image.MoveFrom(bgra);
  }
  const uint32_t format = CmsFormatOf(image.GetPixelFormat());
  // A grey picture's profile reads it through one of its equal channels, and gives all three.
  const uint32_t input = from && from->IsGrey() ? GreyCmsFormatOf(image.GetPixelFormat()) : format;
  const FoundTransform found = cms ? FindTransform(*cms, from, to, input, format) : FoundTransform();
  if (found.identity) {
    image.SetColourProfile(to);
    return LColourConversion::Unchanged;
  }
  if (!found.transform) {
    // Whichever side could not be used, the values stand as they are; they are taken to be in
    // the wanted space rather than in a space nobody can read.
    image.SetColourProfile(to);
    return LColourConversion::ProfileDropped;
  }
  TransformRows(*cms, found.transform, found.owned, image, false);
  image.SetColourProfile(to);
  return LColourConversion::Converted;
}

const LImageBuffer* WithoutGreyProfile(const LImageBuffer* image, LImageBuffer& standard) {
  const LColourProfileRef profile = image ? image->GetColourProfile() : nullptr;
  if (!profile || !profile->IsGrey() || !standard.CopyFrom(*image)) return image;
  ConvertToSRGB(standard);
  return &standard;
}

bool ConvertInkToSRGB(LImageBuffer& image, const LColourProfileRef& cmykProfile, bool inverted) {
  const LLittleCmsComponent* cms = LLittleCmsComponent::Shared();
  if (!cms || !cmykProfile || image.GetPixelFormat() != PixelFormatBGRA32 ||
      !image.HasPixelMemory())
    return false;
  const FoundTransform found = FindTransform(
      *cms, cmykProfile, nullptr, inverted ? kCmsFormatCMYK8Reversed : kCmsFormatCMYK8,
      kCmsFormatBGRA8);
  if (!found.transform) return false;
  TransformRows(*cms, found.transform, found.owned, image, true);
  return true;
}

void InkRowToBgra(uint8_t* row, uint32_t width, bool inverted) {
  for (uint32_t x = 0; x < width; ++x) {
    uint8_t* p = row + 4 * x;
    uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    p[0] = static_cast<uint8_t>((y * k + 127) / 255);
    p[1] = static_cast<uint8_t>((m * k + 127) / 255);
    p[2] = static_cast<uint8_t>((c * k + 127) / 255);
    p[3] = 255;
  }
}

bool InkToSRGB(LImageBuffer& image, const LColourProfileRef& cmykProfile, bool inverted) {
  if (ConvertInkToSRGB(image, cmykProfile, inverted)) return true;
  for (int y = 0; y < image.GetHeight(); ++y)
    InkRowToBgra(image.GetWritablePixels() + uint64_t(y) * image.GetStride(),
                 uint32_t(image.GetWidth()), inverted);
  return false;
}

LColourProfileRef ProfileOfGammaAndPrimaries(double fileGamma, const double* chromaticities) {
  static constexpr double kSrgb[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  const double* xy = chromaticities ? chromaticities : kSrgb;
  // Writers give sRGB pictures a gamma of 1/2.2 and sRGB's chromaticities (the sRGB chunk is
  // often left out): those are taken as the sRGB they mean.
  bool srgb = std::fabs(fileGamma * 2.2 - 1) < 0.01;
  for (int i = 0; i < 8; ++i) srgb = srgb && std::fabs(xy[i] - kSrgb[i]) < 0.005;
  const LLittleCmsComponent* cms = LLittleCmsComponent::Shared();
  if (srgb || !cms || !(fileGamma > 0)) return nullptr;
  const std::vector<uint8_t> bytes = cms->MakeRgbProfile(xy, 1 / fileGamma);
  return bytes.empty() ? nullptr : LColourProfile::FromBytes(bytes.data(), bytes.size());
}

bool IsUsableColourProfile(const LColourProfileRef& profile) {
  const LLittleCmsComponent* cms = LLittleCmsComponent::Shared();
  if (!cms || !profile) return false;
  const FoundTransform found = FindTransform(
      *cms, profile, nullptr, profile->IsGrey() ? kCmsFormatGray8In4 : kCmsFormatBGRA8,
      kCmsFormatBGRA8);
  if (found.owned) cms->DeleteTransform(found.transform);
  return found.identity || found.transform != nullptr;
}
