// The effects pipeline: one decoded image and its file's effect settings in, the finished image
// out. The stages run in a fixed order (pixel budget or resize, flip, crop, rotation, the pixel
// effects, watermarks); every failure and cancellation becomes a conversion status.
#pragma once

#include <cstdint>

class EffectsOptions;
class LImageBuffer;
class LProgressHandler;
struct QVEffectKernelTable;
struct QVImageCodec;

// The statuses the pipeline returns, as the file list shows them.
constexpr int32_t kConversionStatusTooLarge = 8;      // "Output image dimensions are too large"
constexpr int32_t kConversionStatusSaveFailed = 9;    // "Save failed"
constexpr int32_t kConversionStatusConverted = 10;    // "Converted"
constexpr int32_t kConversionStatusCancelled = 14;    // "Canceled"
constexpr int32_t kConversionStatusNoDiskSpace = 16;  // "Insufficient disk space"
constexpr int32_t kConversionStatusTooLargeForFactor = 19;  // over the reduced budget only

// The per-file conversion passes a budget factor of 0.5, the other callers 1.0. The watermark
// image may be empty. The image holds what the stages before a failure produced; a stage that
// fails or is cancelled leaves it as that stage found it.
int32_t ApplyEffectsToImage(LProgressHandler& progress, LImageBuffer& image,
                            const EffectsOptions& options, const QVImageCodec& output,
                            const LImageBuffer& watermark, float budgetFactor);

// The per-pixel effects, in their fixed order, each through its dispatcher. 0 done (for a
// valid image), 1 cancelled (asked only at a few points), 2 failed.
int ApplyPixelEffects(LProgressHandler& progress, LImageBuffer& image,
                      const EffectsOptions& options);

// The same over a given kernel table instead of the program's own.
int32_t ApplyEffectsToImageWithKernels(LProgressHandler& progress, LImageBuffer& image,
                                       const EffectsOptions& options, const QVImageCodec& output,
                                       const LImageBuffer& watermark, float budgetFactor,
                                       const QVEffectKernelTable& kernels);
int ApplyPixelEffectsWithKernels(LProgressHandler& progress, LImageBuffer& image,
                                 const EffectsOptions& options, const QVEffectKernelTable& kernels);

// Whether the effects dialog shows its crop tracker ("Effects"/"Show Crop Widget" set and not
// "0"): the preview then keeps the whole picture.
bool IsCropWidgetShown();

// Where a crop of cropWidth x cropHeight lies in a width x height image by the anchor point
// (0..8 the 3 x 3 grid, 9 "Crop X1" and "Crop Y1", above 9 bottom left).
void GetCropOrigin(const EffectsOptions& options, int width, int height, int* x, int* y);
