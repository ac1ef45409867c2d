/*
 * Turns one decoded image into its finished form by passing the same buffer through each stage in
 * turn. Stages that need a second buffer build the new picture there and move it into the image
 * only on success. Stages answer 0, 1 or 2, which the top function turns into conversion statuses;
 * between stages it sets the progress to the next fifth and asks about cancellation. The pixel
 * effects form an inner chain of dispatchers over a kernel table, and there a valid image at the
 * end counts as success even if one effect failed.
 */
#include "effects/EffectsPipeline.h"

#include <algorithm>
#include <cstring>

#include "base/settings/QVSettingKeys.h"
#include "base/threads/LProgressHandler.h"
#include "effects/EffectDispatchers.h"
#include "effects/PixelBudget.h"
#include "effects/ResizeStep.h"
#include "effects/Watermarks.h"
#include "image/geometry/CopyImageRect.h"
#include "image/geometry/ImageFlip.h"
#include "image/geometry/ImageRotate.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"
#include "options/EffectsOptions.h"

namespace {

// Upright-display codes of OrientImageBuffer that equal the three flips.
int OrientationOfFlip(int flip) { return flip == 1 ? 2 : flip == 2 ? 4 : 3; }

// 0 done, 1 cancelled, 2 failed.
int FlipStage(LProgressHandler& progress, LImageBuffer& image, int flip) {
  // Flip and crop share the part from 0.2 to 0.4; the crop reports nothing itself.
  LProgressRange range(&progress, 0.2, 0.2);
  // The caller lets only 1 to 3 through, so the cast meets no other value.
  int result = FlipImageBufferInPlace(ImageFlip(FlipMode(flip)), &range, image);
  // Only a failure is tried again; a cancellation (1) goes straight back.
  if (result == 2 && IsKernelPixelFormat(image.GetPixelFormat())) {
    // The flip routines lack some working formats (3-byte RGB); the orientation walk has them.
    LImageBuffer flipped;
    result = OrientImageBuffer(image, flipped, OrientationOfFlip(flip));
    if (result == 0 && !image.MoveFrom(flipped)) result = 2;
  }
  return result;
}

// 0 done (also when no crop applies), 2 failed.
int CropStage(const EffectsOptions& options, LImageBuffer& image) {
  // The crop is measured on the picture as resized and flipped, not on the source file.
  const int W = image.GetWidth(), H = image.GetHeight();
  const int cw = options.cropWidth, ch = options.cropHeight;
  // A crop larger than the picture on either side is skipped, not cut down: 800 x 400 on a 640 x
  // 480 picture changes nothing, because 800 is above 640. A crop of the whole picture would only
  // cost a copy.
  if (cw <= 0 || ch <= 0 || cw > W || ch > H || (cw == W && ch == H) ||
      options.cropAspectRatio == -1.0f) {
    return 0;
  }
  // While the effects dialog shows its crop tracker, the preview keeps the whole picture.
  if (IsCropWidgetShown()) return 0;
  int x = 0, y = 0;
  GetCropOrigin(options, W, H, &x, &y);
  LImageBuffer cropped;
  if (!cropped.Create(cw, ch, image.GetPixelFormat())) return 2;
  // The new buffer knows nothing of the old one's resolution or pixel shape, so both are carried
  // over; otherwise the cropped picture could print or display at another size.
  cropped.SetResolutionX(image.GetResolutionX());
  cropped.SetResolutionY(image.GetResolutionY());
  cropped.SetPixelAspectRatio(image.GetPixelAspectRatio());
  // The area starting at x, y of the image lands at 0, 0 of the new buffer.
  if (CopyImageRect(image, cropped, 0, 0, x, y, cw, ch) != 0) return 2;
  return image.MoveFrom(cropped) ? 0 : 2;
}

// 0 done, 1 cancelled, 2 failed; the image is unchanged unless the result is 0.
int RotateStage(LProgressHandler& progress, LImageBuffer& image, int rotation) {
  // Only the part of a turn counts; whole turns change nothing.
  if (rotation % 8 == 0) return 0;
  // One unit is an eighth of a turn: 2 gives 0.25, a quarter turn, and 3 gives 0.375, which is 135
  // degrees.
  const double turns = rotation * 0.125;
  // A half turn of whole pixels is both flips: done in place, no second picture is held.
  if (rotation % 8 == 4) {
    // A format without a flip kernel takes the general way below, as does a kernel that reports a
    // failure.
    if (const PixelFlipKernel* kernel = PixelFlipKernel::ForFormat(image.GetPixelFormat())) {
      // Asked before the first pixel moves, because an in-place flip has no untouched original to
      // return to.
      if (progress.IsCancelled()) return 1;
      if (kernel->BothInPlace(image) == 0) return 0;
    }
  }
  LImageBuffer turned;
  // Odd values are the angles between the quarter turns. The test relies on the caller passing
  // positive values only: in C++ -1 % 2 is -1, which would miss this branch.
  if (rotation % 2 == 1) {
    // Free angles are resampled in format 0; other formats go through a converted copy rather
    // than fail.
    const LImageBuffer* source = &image;
    LImageBuffer converted;
    // The converted copy lives in this block, so the source pointer stays good until the rotation
    // has finished.
    if (image.GetPixelFormat() != PixelFormatBGRA32) {
      if (!converted.Create(image.GetWidth(), image.GetHeight(), PixelFormatBGRA32) ||
          !converted.ConvertFrom(image)) {
        return 2;
      }
      converted.SetResolutionX(image.GetResolutionX());
      converted.SetResolutionY(image.GetResolutionY());
      source = &converted;
    }
    // This routine gets no progress handler, so a cancellation during it is noticed only when the
    // caller asks after the stage.
    if (RotateImage(*source, turned, turns) != 0) return 2;
  } else if (const int result = RotateImageBuffer(&progress, image, turned, turns)) {
    // Quarter turns hand their result on as it is, so 1 stays a cancellation.
    return result;
  }
  return image.MoveFrom(turned) ? 0 : 2;
}

// Meant for results other than 0: anything but 1, even 0, would become "Save failed".
int32_t StatusOfStage(int result) {
  return result == 1 ? kConversionStatusCancelled : kConversionStatusSaveFailed;
}

}  // namespace

// The setting is read at every call, so a change in the dialog takes effect on the next run.
bool IsCropWidgetShown() { return ReadSetting(EffectsKeys::kShowCropWidget) == 1; }

void GetCropOrigin(const EffectsOptions& options, int width, int height, int* x, int* y) {
  const int cw = options.cropWidth, ch = options.cropHeight;
  // A crop larger than the image leaves no free space, and 0 keeps the origin from going negative.
  const int freeX = std::max(0, width - cw), freeY = std::max(0, height - ch);
  const int anchor = options.cropAnchorPoint;
  // The grid runs row by row. For a 400 x 300 crop in 1000 x 800 the free space is 600 x 500;
  // anchor 5 is column 2, row 1, giving 600, 250. Negative anchors, like those above 9, fall to
  // the bottom left.
  if (anchor >= 0 && anchor <= 8) {
    const int column = anchor % 3, row = anchor / 3;
    *x = column == 0 ? 0 : column == 1 ? freeX / 2 : freeX;
    *y = row == 0 ? 0 : row == 1 ? freeY / 2 : freeY;
  } else if (anchor == 9) {
    // A custom origin keeps the whole crop inside the image, also when it spans a full side.
    *x = std::clamp(options.cropX1, 0, freeX);
    *y = std::clamp(options.cropY1, 0, freeY);
  } else {
    *x = 0;
    *y = freeY;
  }
}

// Each effect works on what the one before it left, so changing the order changes the picture. An
// effect that fails does not stop the chain; only the oil paint pastel step and the direct
// cancellation checks return early.
int ApplyPixelEffectsWithKernels(LProgressHandler& progress, LImageBuffer& image,
                                 const EffectsOptions& options,
                                 const QVEffectKernelTable& kernels) {
  progress.SetProgress(0.0);
  // Starts as a failure, so an invalid image gives 2 when no effect has run.
  int result = 2;
  const auto run = [&](int dispatched) { result = dispatched; };

  if (options.blackAndWhite.enabled && options.blackAndWhite.strength > 0) {
    if (progress.IsCancelled()) return 1;
    run(DispatchEffect(progress, image, options.blackAndWhite, kernels.blackAndWhite));
  }
  if (options.sepia.enabled && options.sepia.strength > 0) {
    if (progress.IsCancelled()) return 1;
    run(DispatchEffect(progress, image, options.sepia, kernels.sepia));
  }
  if (options.negative.enabled && options.negative.strength > 0) {
    if (progress.IsCancelled()) return 1;
    run(DispatchEffect(progress, image, options.negative, kernels.negative));
  }
  if (options.autoLevels.enabled) {
    if (progress.IsCancelled()) return 1;
    // Auto Levels always runs at full strength, whatever strength is stored.
    QVEffectsAutoLevelsProperties autoLevels;
    autoLevels.enabled = false;
    autoLevels.strength = 100.0;
    run(DispatchEffect(progress, image, autoLevels, kernels.autoLevels));
  }
  // Vintage has no strength test; one of its two parts must be on. From here to Oil Paint the
  // chain does not ask about cancellation itself and only hands the handler to the dispatchers.
  if (options.vintage.enabled &&
      (options.vintage.bleachEnabled || options.vintage.vignetteEnabled)) {
    run(DispatchEffect(progress, image, options.vintage, kernels.vintage));
  }
  if (options.sunglow.enabled && options.sunglow.strength > 0) {
    run(DispatchEffect(progress, image, options.sunglow, kernels.sunglow));
  }
  if (options.redwood.enabled && options.redwood.strength > 0) {
    run(DispatchEffect(progress, image, options.redwood, kernels.redwood));
  }
  if (options.electric.enabled && options.electric.strength > 0) {
    run(DispatchEffect(progress, image, options.electric, kernels.electric));
  }
  if (options.aqua.enabled && options.aqua.strength > 0) {
    run(DispatchEffect(progress, image, options.aqua, kernels.aqua));
  }
  if (options.orchidLight.enabled && options.orchidLight.strength > 0) {
    run(DispatchEffect(progress, image, options.orchidLight, kernels.orchidLight));
  }
  if (options.colorBoost.enabled) {
    run(DispatchEffect(progress, image, options.colorBoost, kernels.colorBoost));
  }
  // Either value alone is enough to run Amber, and the same goes for Nocturnal below.
  if (options.amber.enabled && (options.amber.brightness > 0 || options.amber.strength > 0)) {
    run(DispatchEffect(progress, image, options.amber, kernels.amber));
  }
  if (options.nocturnal.enabled &&
      (options.nocturnal.brightness > 0 || options.nocturnal.strength > 0)) {
    run(DispatchEffect(progress, image, options.nocturnal, kernels.nocturnal));
  }
  if (options.oldPhoto.enabled) {
    run(DispatchEffect(progress, image, options.oldPhoto, kernels.oldPhoto));
  }
  // Oil Paint and Vignette do not set the running result.
  if (options.oilPaintEnabled && options.oilPaintBrush > 0) {
    const QVOilPaintSettings oilPaint = MakeOilPaintSettings(options);
    // Pastel changes the image first and the painting then works on that. Its failure ends the
    // whole chain, unlike the other effects.
    if (options.oilPaintPastel) {
      if (const int pastel = DispatchEffect(progress, image, oilPaint, kernels.oilPaintPastel)) {
        return pastel;
      }
    }
    // Painting writes to a second buffer. If it fails, the image stays unpainted and the chain
    // goes on.
    LImageBuffer painted;
    if (DispatchOilPaint(progress, image, painted, oilPaint, kernels.oilPaint) == 0) {
      image.MoveFrom(painted);
    }
    // The painting's own result is dropped, so a cancellation during it has to be asked for here.
    if (progress.IsCancelled()) return 1;
  }
  if (options.vignetteEnabled && options.vignetteStrength > 0) {
    if (progress.IsCancelled()) return 1;
    DispatchVignette(progress, image, MakeVignetteParams(options), kernels.vignette);
    if (progress.IsCancelled()) return 1;
  }
  if (options.autoFixEnabled && options.autoFixAmount > 0) {
    // The stored amount is a percentage and the kernel gets a fraction: 50 becomes 0.5.
    const float amount = float(options.autoFixAmount / 100.0);
    run(DispatchEffect(progress, image, amount, kernels.autoFix));
  }
  // From here on the enabled flag alone decides; a neutral value still goes to its dispatcher.
  if (options.brickEnabled) {
    run(DispatchEffect(progress, image, MakeBrickSettings(options), kernels.brick));
  }
  if (options.borderEnabled) {
    run(DispatchEffect(progress, image, MakeBorderSettings(options), kernels.border));
  }
  if (options.cartoonEnabled) {
    run(DispatchEffect(progress, image, MakeCartoonSettings(options), kernels.cartoon));
  }
  if (options.sharpenEnabled) {
    run(DispatchEffect(progress, image, MakeSharpenSettings(options), kernels.sharpen));
  }
  if (options.temperature.enabled) {
    run(DispatchEffect(progress, image, options.temperature, kernels.temperature));
  }
  if (options.brightness.enabled) {
    run(DispatchEffect(progress, image, options.brightness, kernels.brightness));
  }
  if (options.contrast.enabled) {
    run(DispatchEffect(progress, image, options.contrast, kernels.contrast));
  }
  if (options.exposure.enabled) {
    run(DispatchEffect(progress, image, options.exposure, kernels.exposure));
  }
  if (options.saturation.enabled) {
    run(DispatchEffect(progress, image, options.saturation, kernels.saturation));
  }
  if (options.colorCurves.enabled) {
    run(DispatchEffect(progress, image, options.colorCurves, kernels.colorCurves));
  }
  if (options.pixelate.enabled) {
    run(DispatchEffect(progress, image, options.pixelate, kernels.pixelate));
  }
  if (options.unblur.enabled) {
    // The filter object carries the network from the dispatch to its release. run only stores the
    // result, so the release is reached after a failure too.
    QVUnblurFilter unblur;
    unblur.properties = options.unblur;
    run(DispatchEffect(progress, image, unblur, kernels.unblur));
    ReleaseDeblurNetwork(unblur);
  }
  if (options.noiseReduction.enabled) {
    run(DispatchEffect(progress, image, options.noiseReduction, kernels.noiseReduction));
  }
  // Replaces whatever the last effect returned: a valid image is a success, so a failed effect
  // simply leaves no trace in the result.
  if (image.IsValid()) result = 0;
  progress.SetProgress(1.0);
  return result;
}

int ApplyPixelEffects(LProgressHandler& progress, LImageBuffer& image,
                      const EffectsOptions& options) {
  return ApplyPixelEffectsWithKernels(progress, image, options, GetEffectKernels());
}

int32_t ApplyEffectsToImageWithKernels(LProgressHandler& progress, LImageBuffer& image,
                                       const EffectsOptions& options, const QVImageCodec& output,
                                       const LImageBuffer& watermark, float budgetFactor,
                                       const QVEffectKernelTable& kernels) {
  // Reports the stage boundary and then asks; true means the caller must return the cancelled
  // status.
  const auto stop = [&](double fraction) {
    progress.SetProgress(fraction);
    return progress.IsCancelled();
  };
  if (stop(0.0)) return kConversionStatusCancelled;

  const QVEffectsResizeProperties& resize = options.resize;
  // Both sides must be set; a width alone does not count as an override.
  const bool overrideSize = resize.effectsResize.width != 0 && resize.effectsResize.height != 0;
  // An enabled resize with neither of these is not carried out here, and the image then faces only
  // the budget check.
  if (resize.enabled && (resize.scaleApplyEffects || overrideSize)) {
    QVResizeStepRecord record;
    record.properties = resize;
    // The override size takes the place of the normal target only when scaleApplyEffects is off.
    // If both are set, the normal target is used.
    if (!resize.scaleApplyEffects) record.properties.resize = resize.effectsResize;
    // Returned as it stands if the step fails without writing a status of its own.
    record.status = kConversionStatusCancelled;
    record.output = &output;
    record.budgetFactor = budgetFactor;
    record.progressStart = 0.0;
    record.progressScale = 0.2;
    if (ApplyResizeStep(progress, image, record) != 0) return record.status;
  } else if (const int32_t status =
                 PixelBudgetStatus(image.GetWidth(), image.GetHeight(), &output, budgetFactor)) {
    // Without a resize the image's present size has to fit the budget. Nothing has been changed at
    // this point.
    return status;
  }
  if (stop(0.2)) return kConversionStatusCancelled;

  // Only a failure returns here. A cancelled flip lets the crop run and is then caught by the
  // check at 0.4.
  if (options.flip >= 1 && options.flip <= 3 && FlipStage(progress, image, options.flip) == 2) {
    return kConversionStatusSaveFailed;
  }
  if (CropStage(options, image) != 0) return kConversionStatusSaveFailed;
  if (stop(0.4)) return kConversionStatusCancelled;

  if (options.rotation > 0) {
    if (const int result = RotateStage(progress, image, options.rotation)) {
      return StatusOfStage(result);
    }
  }
  if (stop(0.6)) return kConversionStatusCancelled;

  {
    // The chain's own 0 to 1 is mapped to 0.6 to 0.8, and the range ends before the next stop uses
    // the parent.
    LProgressRange range(&progress, 0.6, 0.2);
    if (const int result = ApplyPixelEffectsWithKernels(range, image, options, kernels)) {
      return StatusOfStage(result);
    }
  }
  if (stop(0.8)) return kConversionStatusCancelled;

  if (options.showImage || options.textEnabled) {
    // Measured after resize, crop and rotation, so both watermarks are placed by the final size.
    const int width = image.GetWidth(), height = image.GetHeight();
    LProgressRange range(&progress, 0.8, 0.2);
    if (const int result = ApplyImageWatermark(range, image, width, height, options, watermark)) {
      return StatusOfStage(result);
    }
    // Runs after the image watermark, so the text lies on top where the two overlap.
    ApplyTextWatermark(image, width, height, options);
  }
  // No cancellation check follows the watermarks: a request that comes this late still ends as
  // converted.
  progress.SetProgress(1.0);
  return kConversionStatusConverted;
}

int32_t ApplyEffectsToImage(LProgressHandler& progress, LImageBuffer& image,
                            const EffectsOptions& options, const QVImageCodec& output,
                            const LImageBuffer& watermark, float budgetFactor) {
  return ApplyEffectsToImageWithKernels(progress, image, options, output, watermark, budgetFactor,
                                        GetEffectKernels());
}
