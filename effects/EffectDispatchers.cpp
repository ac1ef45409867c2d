/*
 * Connects the public Apply...Effect functions to the kernels that change the pixels. One table,
 * built on first use and constant afterwards, holds a set of kernels by pixel format for each
 * effect; a wrapper picks its set and passes it with the settings to a dispatcher. Most effects
 * share DispatchEffect, while oil painting and the vignette have dispatchers of their own, the
 * first because it writes to a second image, the second because its kernel takes no progress
 * handler. BrickKernel and VignetteKernel adapt functions with other signatures to the form the
 * table expects.
 */
#include "effects/EffectDispatchers.h"

#include "effects/AmberEffect.h"
#include "effects/AutoFix.h"
#include "effects/AutoLevels.h"
#include "effects/BorderKernel.h"
#include "effects/BrightnessContrastCurves.h"
#include "effects/CartoonKernel.h"
#include "effects/ChannelTableFilters.h"
#include "effects/ColorBoostEffect.h"
#include "effects/ExposureSaturationTemperature.h"
#include "effects/MonochromeFilters.h"
#include "effects/NocturnalEffect.h"
#include "effects/OilPaint.h"
#include "effects/OilPaintPastel.h"
#include "effects/OldPhotoEffect.h"
#include "effects/OrchidLightEffect.h"
#include "effects/PixelateKernels.h"
#include "effects/RedwoodEffect.h"
#include "effects/SharpenUnblurNoiseReduction.h"
#include "effects/SunglowEffect.h"
#include "effects/Vintage.h"
#include "graphics/paint/BrickEffect.h"
#include "image/filters/OldPhoto.h"

namespace {

// The first five sets come from functions that choose kernels by format themselves. The others
// enter one kernel for all formats, so that kernel has to deal with the format of the image it
// receives. A new effect needs its entry here as well as a wrapper below.
QVEffectKernelTable MakeKernelTable() {
  QVEffectKernelTable table;
  table.blackAndWhite = BlackAndWhiteKernels();
  table.sepia = SepiaKernels();
  table.negative = NegativeKernels();
  table.autoLevels = AutoLevelsKernels();
  table.vintage = VintageKernels();
  table.sunglow = SameKernelForEveryFormat(&SunglowKernel);
  table.redwood = SameKernelForEveryFormat(&RedwoodKernel);
  // The field is called electric, but kernel and wrapper are called Blueify; ApplyBlueifyEffect
  // reads this same field.
  table.electric = SameKernelForEveryFormat(&BlueifyKernel);
  table.aqua = SameKernelForEveryFormat(&AquaKernel);
  table.orchidLight = SameKernelForEveryFormat(&OrchidKernel);
  table.autoFix = SameKernelForEveryFormat(&AutoFixKernel);
  table.cartoon = SameKernelForEveryFormat(&ApplyCartoon);
  table.colorBoost = SameKernelForEveryFormat(&ColorBoostKernel);
  table.amber = SameKernelForEveryFormat(&AmberKernel);
  table.nocturnal = SameKernelForEveryFormat(&NocturnalKernel);
  // Naming the entry type fixes the signature that the function must match, instead of leaving it
  // to be deduced from the argument.
  table.vignette = SameKernelForEveryFormat<VignetteKernelEntry>(&VignetteKernel);
  table.brick = SameKernelForEveryFormat<EffectKernelEntry<BrickSettings>>(&BrickKernel);
  table.pixelate = SameKernelForEveryFormat(&ApplyPixelate);
  table.border = SameKernelForEveryFormat(&ApplyBorder);
  table.sharpen = SameKernelForEveryFormat(&ApplySharpen);
  table.unblur = SameKernelForEveryFormat(&ApplyUnblur);
  table.noiseReduction = SameKernelForEveryFormat(&ApplyNoiseReduction);
  table.oldPhoto =
      SameKernelForEveryFormat<EffectKernelEntry<QVEffectsOldPhotoProperties>>(&OldPhotoKernel);
  table.oilPaint = SameKernelForEveryFormat<OilPaintKernelEntry>(&OilPaintKernel);
  table.oilPaintPastel =
      SameKernelForEveryFormat<EffectKernelEntry<QVOilPaintSettings>>(&OilPaintPastelKernel);
  table.brightness = SameKernelForEveryFormat(&ApplyBrightness);
  table.contrast = SameKernelForEveryFormat(&ApplyContrast);
  table.colorCurves = SameKernelForEveryFormat(&ApplyColorCurves);
  table.exposure = SameKernelForEveryFormat(&ApplyExposure);
  table.saturation = SameKernelForEveryFormat(&ApplySaturation);
  table.temperature = SameKernelForEveryFormat(&ApplyTemperature);
  return table;
}

}  // namespace

// The language guarantees that the static is initialised once even when several threads arrive
// together. As the table is const from then on, the wrappers read it without a lock, and the
// reference stays valid while the program runs.
const QVEffectKernelTable& GetEffectKernels() {
  static const QVEffectKernelTable table = MakeKernelTable();
  return table;
}

// Adapts the brick painter to the table's argument order. Cancellation is tested before validity,
// so a cancelled run on an invalid image answers cancelled.
int BrickKernel(const BrickSettings& settings, LProgressHandler& progress, LImageBuffer& image) {
  if (progress.IsCancelled()) return EffectCancelled;
  if (!image.IsValid()) return EffectFailed;
  // The order of the arguments selects the painter's overload here, not the wrapper of the same
  // name further down, which would lead back into this kernel.
  const int result = ApplyBrickEffect(settings, &progress, image);
  // Progress is completed whatever the result was, so a full bar does not mean success; the
  // returned value does.
  progress.SetProgress(1.0);
  return result;
}

// Has no progress handler, so a run cannot be interrupted once it has begun. DispatchVignette
// therefore asks about cancellation beforehand.
int VignetteKernel(const VignetteParams& params, LImageBuffer& image) {
  return ApplyVignette(params, image);
}

// The kernel reads the source while it writes the destination, so the two must be different
// images. The destination is created here with the source's size and format, and whatever it held
// before is not kept. After a result other than done its content must not be used.
int DispatchOilPaint(LProgressHandler& progress, const LImageBuffer& source,
                     LImageBuffer& destination, const QVOilPaintSettings& settings,
                     const LFormatKernels<OilPaintKernelEntry>& kernel) {
  destination.Create(source.GetWidth(), source.GetHeight(), source.GetPixelFormat());
  // Starting from failure makes a format without a kernel end as a failure, with no separate
  // branch for it.
  int result = EffectFailed;
  if (const OilPaintKernelEntry entry = kernel.For(source.GetPixelFormat())) {
    result = entry(settings, progress, destination, source);
  }
  // Cancellation comes first: a kernel that stopped early because of it may also report failure,
  // and the caller should then hear of the cancellation.
  if (progress.IsCancelled()) return EffectCancelled;
  if (!destination.IsValid()) return EffectFailed;
  // Without a kernel the destination holds uninitialised memory, which must never replace the
  // picture: that counts as the kernel's refusal.
  return result == EffectFailed ? EffectFailed : EffectDone;
}

// Changes the image in place. The kernel's own return value is not used; the answer is worked out
// by EffectDispatchResult from the progress handler and the image.
int DispatchVignette(LProgressHandler& progress, LImageBuffer& image, const VignetteParams& params,
                     const LFormatKernels<VignetteKernelEntry>& kernel) {
  if (const VignetteKernelEntry entry = kernel.For(image.GetPixelFormat())) {
    // The last chance to stop before the pixels change. When cancelled here, the image stays as it
    // was and progress is not moved to 1.
    if (!progress.IsCancelled()) {
      entry(params, image);
      progress.SetProgress(1.0);
    }
  }
  return EffectDispatchResult(progress, image);
}

// Like most wrappers below, this adds no checks of its own: the dispatcher decides about
// cancellation and failure, and its result is returned unchanged. The kernel set is taken from the
// shared table on each call, which costs no rebuilding.
int ApplyBlackAndWhiteEffect(LProgressHandler& progress, LImageBuffer& image,
                             const QVEffectsBlackAndWhiteProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().blackAndWhite);
}
int ApplySepiaEffect(LProgressHandler& progress, LImageBuffer& image,
                     const QVEffectsSepiaProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().sepia);
}
int ApplyNegativeEffect(LProgressHandler& progress, LImageBuffer& image,
                        const QVEffectsNegativeProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().negative);
}
int ApplyAutoLevelsEffect(LProgressHandler& progress, LImageBuffer& image,
                          const QVEffectsAutoLevelsProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().autoLevels);
}
int ApplyVintageEffect(LProgressHandler& progress, LImageBuffer& image,
                       const QVEffectsVintageProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().vintage);
}
int ApplySunglowEffect(LProgressHandler& progress, LImageBuffer& image,
                       const QVEffectsSunglowProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().sunglow);
}
int ApplyRedwoodEffect(LProgressHandler& progress, LImageBuffer& image,
                       const QVEffectsRedwoodProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().redwood);
}
int ApplyBlueifyEffect(LProgressHandler& progress, LImageBuffer& image,
                       const QVEffectsBlueifyProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().electric);
}
int ApplyAquaEffect(LProgressHandler& progress, LImageBuffer& image,
                    const QVEffectsAquaProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().aqua);
}
// Reads the field orchidLight, which holds OrchidKernel; the two names mean the same effect.
int ApplyOrchidEffect(LProgressHandler& progress, LImageBuffer& image,
                      const QVEffectsOrchidProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().orchidLight);
}
int ApplyColorBoostEffect(LProgressHandler& progress, LImageBuffer& image,
                          const QVEffectsColorBoostProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().colorBoost);
}
int ApplyAmberEffect(LProgressHandler& progress, LImageBuffer& image,
                     const QVEffectsAmberProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().amber);
}
int ApplyNocturnalEffect(LProgressHandler& progress, LImageBuffer& image,
                         const QVEffectsNocturnalProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().nocturnal);
}
int ApplyOldPhotoEffect(LProgressHandler& progress, LImageBuffer& image,
                        const QVEffectsOldPhotoProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().oldPhoto);
}
// This effect has nothing to set, but its kernel type still expects QVOilPaintSettings, so a
// default object is passed. It works on the image in place, unlike ApplyOilPaintEffect.
int ApplyOilPaintPastelEffect(LProgressHandler& progress, LImageBuffer& image) {
  const QVOilPaintSettings none;
  return DispatchEffect(progress, image, none, GetEffectKernels().oilPaintPastel);
}
// The one wrapper here with separate source and destination. The source is const and survives a
// failure or a cancellation, so the caller can keep showing it and take over the destination only
// when the result is EffectDone.
int ApplyOilPaintEffect(LProgressHandler& progress, const LImageBuffer& source,
                        LImageBuffer& destination, const QVOilPaintSettings& settings) {
  return DispatchOilPaint(progress, source, destination, settings, GetEffectKernels().oilPaint);
}
// Goes through DispatchVignette, because VignetteKernel takes just the parameters and the image
// and so does not fit DispatchEffect.
int ApplyVignetteEffect(LProgressHandler& progress, LImageBuffer& image,
                        const VignetteParams& params) {
  return DispatchVignette(progress, image, params, GetEffectKernels().vignette);
}
// The settings are a plain number here, passed by reference to fit the same dispatcher as the
// settings structures.
int ApplyAutoFixEffect(LProgressHandler& progress, LImageBuffer& image, const float& amount) {
  return DispatchEffect(progress, image, amount, GetEffectKernels().autoFix);
}
// Shares its name with the painter that BrickKernel calls and differs in the order of its
// arguments. Keep the orders distinct: the path runs from this wrapper through the table to
// BrickKernel and from there to the painter.
int ApplyBrickEffect(LProgressHandler& progress, LImageBuffer& image,
                     const BrickSettings& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().brick);
}
int ApplyBorderEffect(LProgressHandler& progress, LImageBuffer& image,
                      const QVBorderSettings& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().border);
}
int ApplyCartoonEffect(LProgressHandler& progress, LImageBuffer& image,
                       const QVCartoonSettings& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().cartoon);
}
int ApplySharpenEffect(LProgressHandler& progress, LImageBuffer& image,
                       const QVSharpenSettings& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().sharpen);
}
int ApplyTemperatureEffect(LProgressHandler& progress, LImageBuffer& image,
                           const QVEffectsTemperatureProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().temperature);
}
int ApplyBrightnessEffect(LProgressHandler& progress, LImageBuffer& image,
                          const QVEffectsBrightnessProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().brightness);
}
int ApplyContrastEffect(LProgressHandler& progress, LImageBuffer& image,
                        const QVEffectsContrastProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().contrast);
}
int ApplyExposureEffect(LProgressHandler& progress, LImageBuffer& image,
                        const QVEffectsExposureProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().exposure);
}
int ApplySaturationEffect(LProgressHandler& progress, LImageBuffer& image,
                          const QVEffectsSaturationProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().saturation);
}
int ApplyColorCurvesEffect(LProgressHandler& progress, LImageBuffer& image,
                           const QVEffectsColorCurvesProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().colorCurves);
}
int ApplyPixelateEffect(LProgressHandler& progress, LImageBuffer& image,
                        const QVEffectsPixelateProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().pixelate);
}
// The filter is not const, unlike the settings of the other wrappers, because the deblur run
// stores its network and the automatic sharpen amount in it. A later sharpness adjustment needs
// that stored amount, so the caller should keep the same filter object and not pass a temporary
// copy.
int ApplyUnblurEffect(LProgressHandler& progress, LImageBuffer& image, QVUnblurFilter& filter) {
  return DispatchEffect(progress, image, filter, GetEffectKernels().unblur);
}
int ApplyNoiseReductionEffect(LProgressHandler& progress, LImageBuffer& image,
                              const QVEffectsNoiseReductionProperties& settings) {
  return DispatchEffect(progress, image, settings, GetEffectKernels().noiseReduction);
}
