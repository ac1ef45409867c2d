/*
 * Ages a picture in place through stages that each work on the result of the one before.
 * OldPhotoKernel drives them and stops at the first that does not answer EffectDone. For the grey
 * stage it fills a QVPhotoFilter through SetFilter; PhotoFilterGrayKernel then takes weights and
 * strength from that object, and RunPhotoFilterFollowUp takes the values for the extra steps of
 * filters 4 to 8. SetFilter must therefore come before ApplyPhotoFilterGray.
 */
#include "effects/OldPhotoEffect.h"

#include <cmath>
#include <cstring>

#include "effects/EffectDispatchers.h"
#include "effects/MonochromeFilters.h"
#include "effects/OldPhotoDust.h"
#include "effects/Vintage.h"
#include "image/colour/BlendModes.h"
#include "image/conversions/ImagePlanes.h"
#include "image/filters/ColourWordRows.h"
#include "image/filters/OldPhoto.h"
#include "image/model/PixelFormats.h"

namespace {

// Blue, green and red weights of the filters 0 to 8.
constexpr double kGreyWeights[9][3] = {
    {0.0722, 0.7152, 0.2126},
    {0, 0, 1},
    {0.3333333333333333, 0.6666666666666666, 0},
    {1, 0, 0},
    {0.0722, 0.7152, 0.2126},
    {0, 0, 1},
    {0.0722, 0.7152, 0.2126},
    {0.0722, 0.7152, 0.2126},
    {0.0722, 0.7152, 0.2126},
};

// v rounded half away from zero, its low byte; no number (or none that fits) gives 0.
int LowByteRounded(double v) {
  const double rounded = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
  // Negated so that a NaN, for which the comparison is false, also lands here. The bound lies
  // below the int64_t limit of about 9.22e18, which keeps the cast defined.
  if (!(std::fabs(rounded) < 9.0e18)) return 0;
  return int(int64_t(rounded) & 0xFF);
}

// A step's answer by the dispatcher rule.
int StepResult(LProgressHandler& progress, const LImageBuffer& image) {
  return EffectDispatchResult(progress, image);
}

}  // namespace

QVPhotoFilter::QVPhotoFilter() {
  toneTable.Compute(0.0);
  colourVignette.innerShrink = 1.0;
  colourVignette.strength = 1.0;
}

// Sets just the values the chosen filter's steps read; leftovers from an earlier call on the same
// object stay, but those steps do not read them.
void QVPhotoFilter::SetFilter(int32_t value, float imageWidth) {
  filter = value >= PhotoFilterDefault && value <= PhotoFilterTornado ? value : PhotoFilterDefault;
  // Depends on the enum's order: a filter numbered above PhotoFilterBlue gets the follow-up steps.
  hasFollowUp = filter > PhotoFilterBlue;
  switch (filter) {
    case PhotoFilterPanda:
      // Widening the float literal keeps the single-precision value 0.8999999761581421, which
      // differs from the double 0.9.
      contrastAmount = double{0.9f};
      toneTable.Compute(1.0);
      break;
    case PhotoFilterSantorini:
      contrastAmount = double{0.8f};
      toneTable.Compute(1.0);
      focusBlur.mode = MaskedBlurRadial;
      focusBlur.blurScale = 12.0;
      // The radii follow the width alone: 1000 pixels give 500 and 600. A picture of another width
      // needs a new SetFilter call.
      focusBlur.radiusA = double(imageWidth * 0.5f);
      focusBlur.radiusB = double(imageWidth * 0.6f);
      break;
    case PhotoFilterSmokestack:
      contrastAmount = double{-0.37f};
      toneTable.Compute(0.5754399299621582);
      break;
    case PhotoFilterSteam:
      contrastAmount = double{-0.37f};
      toneTable.Compute(1.6982436180114746);
      break;
    case PhotoFilterTornado:
      contrastAmount = double{0.9f};
      toneTable.Compute(1.0);
      colourVignette.innerShrink = 0.14000000059604645;
      colourVignette.strength = 1.0;
      colourVignette.colour = LRGBColor{};
      break;
    default:
      break;
  }
}

void QVPhotoFilter::GetWeights(double weights[3]) const {
  // The field is public and may be set without SetFilter, so the row is checked again; an index
  // outside the table gives equal weights.
  const int row = filter >= 0 && filter <= PhotoFilterTornado ? filter : -1;
  for (int i = 0; i < 3; ++i) weights[i] = row < 0 ? 0.3333333333333333 : kGreyWeights[row][i];
}

bool RunPhotoFilterFollowUp(QVPhotoFilter& filter, LProgressHandler& progress,
                            LImageBuffer& image) {
  ApplyContrastCurve(filter.contrastAmount, &progress, image);
  if (StepResult(progress, image) != EffectDone) return false;
  ApplyExposureCurveOnCopy(filter.toneTable, &progress, image);
  if (StepResult(progress, image) != EffectDone) return false;
  if (filter.filter == PhotoFilterSantorini) {
    ApplyMaskedBlur(filter.focusBlur, &progress, image);
    return StepResult(progress, image) == EffectDone;
  }
  if (filter.filter == PhotoFilterTornado) {
    return ApplyVignetteEffect(progress, image, filter.colourVignette) == EffectDone;
  }
  return true;
}

int PhotoFilterGrayKernel(QVPhotoFilter& filter, LProgressHandler& progress, LImageBuffer& image) {
  ImagePlanes planes;
  if (!GetImagePlanes(image, planes) || !IsKernelPixelFormat(planes.format)) return EffectFailed;
  double w[3];
  filter.GetWeights(w);
  const int opacity = LowByteRounded(double(filter.strength * 255.0f));
  const int step = GetPixelFormatStep(planes.format);
  const bool done = RunPixelGroups(progress, planes.width, planes.height, [&](int first, int end) {
    constexpr int kChunk = 512;
    uint32_t words[kChunk];
    for (int y = first; y < end; ++y) {
      for (int at = 0; at < planes.width; at += kChunk) {
        const int n = std::min(kChunk, planes.width - at);
        uint8_t* row = planes.Row(0, y) + int64_t(at) * step;
        UnpackColourWords(planes.format, row, words, n);
        for (int i = 0; i < n; ++i) {
          const uint32_t c = words[i];
          const double b = c & 0xFF, g = c >> 8 & 0xFF, r = c >> 16 & 0xFF;
          // No weight row sums to more than 1, so grey stays within 255 and the multiplication
          // below copies it into three bytes without a carry. The red filter turns red 200, green
          // 100, blue 50 into grey 200, the word 0xFFC8C8C8.
          const uint32_t grey = uint32_t(b * w[0] + (g * w[1] + r * w[2]));
          const uint32_t greyWord = 0xFF000000 | grey * 0x010101u;
          uint8_t base[4], blend[4];
          std::memcpy(base, &c, 4);
          std::memcpy(blend, &greyWord, 4);
          words[i] = BlendNormal(base, blend, opacity);
        }
        PackColourWords(planes.format, words, row, n);
      }
    }
  });
  if (!done || progress.IsCancelled()) return EffectCancelled;
  if (!filter.hasFollowUp) return EffectDone;
  // A cancel inside the follow-up steps also becomes EffectFailed here; ApplyPhotoFilterGray drops
  // this answer and asks the handler again, which tells the two apart.
  return RunPhotoFilterFollowUp(filter, progress, image) ? EffectDone : EffectFailed;
}

int ApplyPhotoFilterGray(LProgressHandler& progress, LImageBuffer& image, QVPhotoFilter& filter) {
  // A format the kernel does not take leaves the picture unchanged and still counts as done while
  // the image is valid.
  if (IsKernelPixelFormat(image.GetPixelFormat())) PhotoFilterGrayKernel(filter, progress, image);
  return EffectDispatchResult(progress, image);
}

int OldPhotoKernel(const QVEffectsOldPhotoProperties& settings, LProgressHandler& progress,
                   LImageBuffer& image) {
  if (settings.sepiaStrength != 0) {
    if (progress.IsCancelled()) return EffectCancelled;
    const int result = ApplySepiaToImage(progress, image, settings.sepiaStrength);
    if (result != EffectDone) return result;
  }
  if (settings.grayscaleStrength != 0) {
    QVPhotoFilter filter;
    filter.strength = float(settings.grayscaleStrength);
    filter.SetFilter(settings.grayscaleFilter, float(image.GetWidth()));
    const int result = ApplyPhotoFilterGray(progress, image, filter);
    if (result != EffectDone) return result;
  }
  // Unlike the other stages this one has no test for zero strength. Its overall strength is fixed
  // at 0.5; the settings supply the bleach and vignette values.
  QVVintageFilter vintage;
  vintage.oldPhotoMode = true;
  vintage.properties.enabled = false;
  vintage.properties.strength = 0.5;
  vintage.properties.bleachEnabled = true;
  vintage.properties.bleachStrength = settings.bleachStrength;
  vintage.properties.vignetteEnabled = true;
  vintage.properties.vignetteSize = settings.vignetteSize;
  vintage.properties.vignetteStrength = settings.vignetteStrength;
  const int result = ApplyVintageEffect(progress, image, vintage);
  if (result != EffectDone) return result;
  if (settings.dustStrength == 0) return EffectDone;
  DustOverlayParameters dust;
  const double amount = settings.dustStrength * 100.0;
  // Truncated toward zero: 0.29 times 100 is 28.999999999999996 and gives 28. The bound keeps the
  // cast within int32_t; infinities, NaN and larger amounts give 0.
  dust.amount = std::isfinite(amount) && std::fabs(amount) < 2.0e9 ? int32_t(amount) : 0;
  // The catalogue position of "Water Damage"; the settings are not consulted for it.
  dust.texture = 1;
  return ApplyDustOverlay(progress, image, dust);
}
