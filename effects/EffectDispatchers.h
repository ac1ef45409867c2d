// The dispatchers of the pixel effects, in the order the pipeline runs them, and the table of
// kernel entries behind them. Every slot of the program's table holds a kernel for every working
// format; an empty slot (a table a test builds) makes its dispatcher change nothing and answer by
// the frame's rule (0 for a valid image), the way it treats a format it has no code for.
#pragma once

#include "effects/EffectKernelFrame.h"
#include "effects/EffectRecords.h"

// Oil Paint writes a separate image: entries take (settings, progress, destination, source).
using OilPaintKernelEntry = int (*)(const QVOilPaintSettings& settings, LProgressHandler& progress,
                                    LImageBuffer& destination, const LImageBuffer& source);
// Vignette entries take no handler.
using VignetteKernelEntry = int (*)(const VignetteParams& params, LImageBuffer& image);
// The Unblur kernels leave their deblur network and automatic amount in the record.
using UnblurKernelEntry = int (*)(QVUnblurFilter& filter, LProgressHandler& progress,
                                  LImageBuffer& image);

struct QVEffectKernelTable {
  LEffectKernel<QVEffectsBlackAndWhiteProperties> blackAndWhite;
  LEffectKernel<QVEffectsSepiaProperties> sepia;
  LEffectKernel<QVEffectsNegativeProperties> negative;
  LEffectKernel<QVEffectsAutoLevelsProperties> autoLevels;
  LEffectKernel<QVEffectsVintageProperties> vintage;
  LEffectKernel<QVEffectsSunglowProperties> sunglow;
  LEffectKernel<QVEffectsRedwoodProperties> redwood;
  LEffectKernel<QVEffectsBlueifyProperties> electric;
  LEffectKernel<QVEffectsAquaProperties> aqua;
  LEffectKernel<QVEffectsOrchidProperties> orchidLight;
  LEffectKernel<QVEffectsColorBoostProperties> colorBoost;
  LEffectKernel<QVEffectsAmberProperties> amber;
  LEffectKernel<QVEffectsNocturnalProperties> nocturnal;
  LEffectKernel<QVEffectsOldPhotoProperties> oldPhoto;
  LEffectKernel<QVOilPaintSettings> oilPaintPastel;  // reads no settings
  LFormatKernels<OilPaintKernelEntry> oilPaint;
  LFormatKernels<VignetteKernelEntry> vignette;
  LEffectKernel<float> autoFix;  // the amount, "AutoFixAmount" / 100
  LEffectKernel<BrickSettings> brick;
  LEffectKernel<QVBorderSettings> border;
  LEffectKernel<QVCartoonSettings> cartoon;
  LEffectKernel<QVSharpenSettings> sharpen;
  LEffectKernel<QVEffectsTemperatureProperties> temperature;
  LEffectKernel<QVEffectsBrightnessProperties> brightness;
  LEffectKernel<QVEffectsContrastProperties> contrast;
  LEffectKernel<QVEffectsExposureProperties> exposure;
  LEffectKernel<QVEffectsSaturationProperties> saturation;
  LEffectKernel<QVEffectsColorCurvesProperties> colorCurves;
  LEffectKernel<QVEffectsPixelateProperties> pixelate;
  LFormatKernels<UnblurKernelEntry> unblur;
  LEffectKernel<QVEffectsNoiseReductionProperties> noiseReduction;
};

// The kernels of this program.
const QVEffectKernelTable& GetEffectKernels();

// Oil Paint: (re)creates the destination like the source, runs the kernel, and answers 1 when
// cancelled, 2 when the destination is not valid or when the kernel failed or does not exist for
// the format (the destination then holds no picture and must not replace the source), else 0.
int DispatchOilPaint(LProgressHandler& progress, const LImageBuffer& source,
                     LImageBuffer& destination, const QVOilPaintSettings& settings,
                     const LFormatKernels<OilPaintKernelEntry>& kernel);
// Vignette: skips the kernel when cancelled, else runs it and reports progress 1.0; then the
// frame's answer.
int DispatchVignette(LProgressHandler& progress, LImageBuffer& image, const VignetteParams& params,
                     const LFormatKernels<VignetteKernelEntry>& kernel);

// The dispatchers over GetEffectKernels().
int ApplyBlackAndWhiteEffect(LProgressHandler& progress, LImageBuffer& image,
                             const QVEffectsBlackAndWhiteProperties& settings);
int ApplySepiaEffect(LProgressHandler& progress, LImageBuffer& image,
                     const QVEffectsSepiaProperties& settings);
int ApplyNegativeEffect(LProgressHandler& progress, LImageBuffer& image,
                        const QVEffectsNegativeProperties& settings);
int ApplyAutoLevelsEffect(LProgressHandler& progress, LImageBuffer& image,
                          const QVEffectsAutoLevelsProperties& settings);
int ApplyVintageEffect(LProgressHandler& progress, LImageBuffer& image,
                       const QVEffectsVintageProperties& settings);
int ApplySunglowEffect(LProgressHandler& progress, LImageBuffer& image,
                       const QVEffectsSunglowProperties& settings);
int ApplyRedwoodEffect(LProgressHandler& progress, LImageBuffer& image,
                       const QVEffectsRedwoodProperties& settings);
int ApplyBlueifyEffect(LProgressHandler& progress, LImageBuffer& image,
                       const QVEffectsBlueifyProperties& settings);
int ApplyAquaEffect(LProgressHandler& progress, LImageBuffer& image,
                    const QVEffectsAquaProperties& settings);
int ApplyOrchidEffect(LProgressHandler& progress, LImageBuffer& image,
                      const QVEffectsOrchidProperties& settings);
int ApplyColorBoostEffect(LProgressHandler& progress, LImageBuffer& image,
                          const QVEffectsColorBoostProperties& settings);
int ApplyAmberEffect(LProgressHandler& progress, LImageBuffer& image,
                     const QVEffectsAmberProperties& settings);
int ApplyNocturnalEffect(LProgressHandler& progress, LImageBuffer& image,
                         const QVEffectsNocturnalProperties& settings);
int ApplyOldPhotoEffect(LProgressHandler& progress, LImageBuffer& image,
                        const QVEffectsOldPhotoProperties& settings);
int ApplyOilPaintPastelEffect(LProgressHandler& progress, LImageBuffer& image);
int ApplyOilPaintEffect(LProgressHandler& progress, const LImageBuffer& source,
                        LImageBuffer& destination, const QVOilPaintSettings& settings);
int ApplyVignetteEffect(LProgressHandler& progress, LImageBuffer& image,
                        const VignetteParams& params);
int ApplyAutoFixEffect(LProgressHandler& progress, LImageBuffer& image, const float& amount);
// The dispatcher; ApplyBrickEffect(settings, progress*, image) of BrickEffect.h is the renderer
// that its kernel runs.
int ApplyBrickEffect(LProgressHandler& progress, LImageBuffer& image,
                     const BrickSettings& settings);
int ApplyBorderEffect(LProgressHandler& progress, LImageBuffer& image,
                      const QVBorderSettings& settings);
int ApplyCartoonEffect(LProgressHandler& progress, LImageBuffer& image,
                       const QVCartoonSettings& settings);
int ApplySharpenEffect(LProgressHandler& progress, LImageBuffer& image,
                       const QVSharpenSettings& settings);
int ApplyTemperatureEffect(LProgressHandler& progress, LImageBuffer& image,
                           const QVEffectsTemperatureProperties& settings);
int ApplyBrightnessEffect(LProgressHandler& progress, LImageBuffer& image,
                          const QVEffectsBrightnessProperties& settings);
int ApplyContrastEffect(LProgressHandler& progress, LImageBuffer& image,
                        const QVEffectsContrastProperties& settings);
int ApplyExposureEffect(LProgressHandler& progress, LImageBuffer& image,
                        const QVEffectsExposureProperties& settings);
int ApplySaturationEffect(LProgressHandler& progress, LImageBuffer& image,
                          const QVEffectsSaturationProperties& settings);
int ApplyColorCurvesEffect(LProgressHandler& progress, LImageBuffer& image,
                           const QVEffectsColorCurvesProperties& settings);
int ApplyPixelateEffect(LProgressHandler& progress, LImageBuffer& image,
                        const QVEffectsPixelateProperties& settings);
int ApplyUnblurEffect(LProgressHandler& progress, LImageBuffer& image, QVUnblurFilter& filter);
int ApplyNoiseReductionEffect(LProgressHandler& progress, LImageBuffer& image,
                              const QVEffectsNoiseReductionProperties& settings);

// The Brick kernel (one body for every format): 1 when cancelled, 2 for an invalid image, else
// the renderer's result after a final progress report.
int BrickKernel(const BrickSettings& settings, LProgressHandler& progress, LImageBuffer& image);
// The Vignette kernel (one body for every format): the elliptical ramp toward the colour.
int VignetteKernel(const VignetteParams& params, LImageBuffer& image);
