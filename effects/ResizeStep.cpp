/*
 * Brings an image to the size its settings ask for and reports why when it cannot. The step runs
 * its kernel and then merges the kernel's result with the common effect result. The kernel sets
 * the resolution, computes the target, checks it against the pixel budget, and then tries
 * super-resolution or resamples into a new buffer that is moved into the image. Failure details
 * travel in the record's status beside the return value. The remaining helpers look up mode names,
 * trim camera frames and fill transparent pixels, independently of that path.
 */
#include "effects/ResizeStep.h"

#include <cmath>
#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "options/ResizeGeometry.h"
#include "effects/EffectKernelFrame.h"
#include "effects/PixelBudget.h"
#include "effects/SuperResolution.h"
#include "image/geometry/CopyImageRect.h"
#include "image/geometry/ImageResize.h"
#include "image/model/LImageBuffer.h"
#include "base/threads/LParallelBands.h"

namespace {

constexpr int32_t kStatusSaveFailed = 9;
constexpr int32_t kStatusCancelled = 14;

// Rounds to the nearest whole number: 72 dpi gives 2834.65 and so 2835. The upper clamp matters
// because converting a double beyond the range of uint32_t is undefined.
uint32_t PixelsPerMetreFromDpi(int32_t dpi) {
  const double value = std::floor(double(dpi) * kPixelsPerMetrePerDpi + 0.5);
  return value >= 4294967295.0 ? UINT32_MAX : uint32_t(value);
}

}  // namespace

// Both comparisons are strict, so a side that keeps its size rules out both settings: 200 x 100 to
// 100 x 100 uses method 1 even when downscale is 0.
int ChooseResizeMethod(int width, int height, int targetWidth, int targetHeight, int upscale,
                       int downscale) {
  if (targetWidth > width && targetHeight > height) return upscale != 0 ? 1 : 0;
  if (targetWidth < width && targetHeight < height) return downscale != 0 ? 1 : 0;
  return 1;
}

int ResizeStepKernel(QVResizeStepRecord& record, LProgressHandler& progress, LImageBuffer& image) {
  const QVEffectsResizeData& request = record.properties.resize;
  // Must come before the target is computed, because GetTargetSize receives the dpi read back from
  // the image. A new dpi therefore counts in sizes that depend on resolution.
  if (request.newDpi > 0) {
    const uint32_t ppm = PixelsPerMetreFromDpi(request.newDpi);
    image.SetResolutionX(ppm);
    image.SetResolutionY(ppm);
  }
  const int width = image.GetWidth(), height = image.GetHeight();
  int32_t targetWidth = width, targetHeight = height;
  record.properties.GetTargetSize(targetWidth, targetHeight,
                                  DpiFromPixelsPerMetre(image.GetResolutionX()));

  // Refused before any memory is spent on the target.
  if (const int32_t status =
          PixelBudgetStatus(targetWidth, targetHeight, record.output, record.budgetFactor)) {
    record.status = status;
    return EffectFailed;
  }
  // A picture already at its target (one a decoder sampled to it) stays as it is: resampled at
  // 1:1, its translucent pixels would be rounded through premultiplied values.
  if (targetWidth == width && targetHeight == height) return EffectDone;
  if (targetWidth > width && targetHeight > height && request.upscale == kUpscaleSuperResolution) {
    // Kept because a failed run reports through record.status. If the resampler takes over, the
    // old value is put back, so a resize that then succeeds does not carry the memory-short
    // status.
    const int32_t before = record.status;
    const int result = RunSuperResolution(record, progress, image, targetWidth, targetHeight);
    // Without the memory the network's estimate asks, the picture is still made as large, by the
    // resampler, which needs only the picture: a batch of enlargements must not stop on a run
    // that could not start.
    if (result != EffectFailed || record.status != kSuperResolutionMemoryShort) return result;
    record.status = before;
  }
  const int method = ChooseResizeMethod(width, height, targetWidth, targetHeight, request.upscale,
                                        request.downscale);
  LProgressRange range(&progress, record.progressStart, record.progressScale);
  LImageBuffer resized;
  const int result =
      ResizeImageWithProgress(&range, image, resized, targetWidth, targetHeight, false, method);
  if (result == EffectDone) {
    // The resampler wrote to its own buffer, so the picture is replaced only after a complete
    // result. A failed move counts as a failed resize.
    if (image.MoveFrom(resized)) return EffectDone;
    record.status = kStatusSaveFailed;
    return EffectFailed;
  }
  record.status = result == EffectCancelled ? kStatusCancelled : kStatusSaveFailed;
  return result == EffectCancelled ? EffectCancelled : EffectFailed;
}

int ApplyResizeStep(LProgressHandler& progress, LImageBuffer& image, QVResizeStepRecord& record) {
  // The resampler knows every format it can scale and refuses the rest, so every format goes
  // to the kernel: an image the step cannot resize must fail, not pass on at its old size.
  const int kernelResult = ResizeStepKernel(record, progress, image);
  // Asked after the kernel has run. Its result wins unless it is EffectDone; only then is the
  // kernel's own result returned.
  const int frameResult = EffectDispatchResult(progress, image);
  return frameResult != EffectDone ? frameResult : kernelResult;
}

int ResizeModeFromName(const char* name) {
  if (!name) return 5;
  struct Alias {
    const char* name;
    int mode;
  };
  static constexpr Alias kAliases[] = {{"Predefined frame size", ResizeModePredefinedSize},
                                       {"Custom frame size", ResizeModeCustomSize},
                                       {"Custom Aspect Ratio", ResizeModeCustomSize}};
  // Relies on the mode constants being consecutive from percentage to custom size. The standard
  // names are tried before the aliases.
  for (int mode = ResizeModePercentage; mode <= ResizeModeCustomSize; ++mode) {
    if (strcmp(name, GetResizeModeName(mode)) == 0) return mode;
  }
  for (const Alias& alias : kAliases) {
    if (strcmp(name, alias.name) == 0) return alias.mode;
  }
  return 5;
}

// Trims only a long side that is too long for 3:2. At 3000 x 1990 the limit is 1990 * 1.5 = 2985,
// below 3000, so the cut is int(2985 * 0.998) = 2979 wide and 2979 / 1.5 = 1986 high. A 1480 x
// 1000 image is near the ratio too but stays unchanged, since 1500 is not below 1480.
void SnapCameraAspectRatio(LImageBuffer& image, int formatId) {
  if (!LImageCodec(formatId).Holds(kFormatHoldsCameraFrame)) return;
  const int w = image.GetWidth(), h = image.GetHeight();
  if (w <= 0 || h <= 0) return;
  constexpr float kRatio = 1.5f;
  constexpr float kEpsilon = 1.1920929e-07f;  // 2^-23
  const auto roundTenths = [](float x) {
    const float t = x * 10.0f;
    return (t < 0 ? std::ceil(t - 0.5f) : std::floor(t + 0.5f)) / 10.0f;
  };
  // Accepts ratios that round to 1.5 at one decimal, roughly 1.45 to 1.55, but not 1.5 itself, so
  // a picture already at 3:2 is not cut again.
  const auto near = [&](float ratio) {
    return std::fabs(roundTenths(ratio) - kRatio) <= kEpsilon &&
           std::fabs(ratio - kRatio) > kEpsilon;
  };
  const float wr = float(w) / float(h), hr = float(h) / float(w);
  int newWidth = w, newHeight = h;
  if (near(wr) && int64_t(double(h) * kRatio) < w) {
    newWidth = int(double(h) * kRatio * 0.998);
    newHeight = int(double(newWidth) / kRatio);
  } else if (near(hr) && int64_t(double(w) * kRatio) < h) {
    newHeight = int(double(w) * kRatio * 0.998);
    newWidth = int(double(newHeight) / kRatio);
  } else {
    return;
  }
  LImageBuffer cut;
  // From here on a failure simply leaves the image uncut; the caller is not told.
  if (!cut.Create(newWidth, newHeight, image.GetPixelFormat())) return;
  cut.SetResolutionX(image.GetResolutionX());
  cut.SetResolutionY(image.GetResolutionY());
  if (CopyImageRect(image, cut, 0, 0, 0, 0, newWidth, newHeight) != 0) return;
  image.MoveFrom(cut);
}

void FillTransparentPixels(LImageBuffer& image, uint32_t colour) {
  const int format = image.GetPixelFormat();
  // The alpha test below reads byte 3 of a 4-byte pixel, so other formats are left alone.
  if (format != PixelFormatBGRA32 && format != PixelFormatRGBA32) return;
  uint8_t* pixels = image.GetWritablePixels();
  if (!pixels || !image.IsValid()) return;
  const uint64_t stride = image.GetStride();
  const int width = image.GetWidth();
  LParallelBands::Run(image.GetHeight(), LParallelBands::MinRowsForBytes(uint64_t(width) * 4), 1,
                      [&](int first, int end) {
                        for (int y = first; y < end; ++y) {
                          uint8_t* p = pixels + uint64_t(y) * stride;
                          for (int x = 0; x < width; ++x, p += 4) {
                            // Copies the value as it lies in memory, alpha included, so the caller
                            // must supply it in the image's own channel order. On a little-endian
                            // machine 0xFFFF0000 is opaque red in BGRA but opaque blue in RGBA.
                            if (p[3] == 0) memcpy(p, &colour, 4);
                          }
                        }
                      });
}
