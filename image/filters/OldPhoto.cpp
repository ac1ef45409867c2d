/*
 * Finishing passes over a whole image, each independent of the others and answering with a result
 * code. The two curve passes run on a copy and move it over the image at the end, so leaving early
 * costs only the copy. The vignette works in place, unpacking short runs of pixels to 32-bit
 * words, blending them and packing them again. The masked blur also ends in the image itself,
 * passing it back and forth through a transposed scratch image.
 */
#include "image/filters/OldPhoto.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/colour/LExposureCurve.h"
#include "image/conversions/ImagePlanes.h"
#include "image/filters/ColourWordRows.h"
#include "image/filters/CurveApply.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

constexpr const char* kOutOfMemory = "Out of memory";

// v truncated toward zero and kept within [lo, hi]; NaN gives 0.
int64_t TruncClamped(double v, int64_t lo, int64_t hi) {
  if (std::isnan(v)) return 0;
  // The clamp comes before the conversion because turning an out-of-range double into an integer
  // is undefined; infinities end at lo or hi.
  return int64_t(std::clamp(std::trunc(v), double(lo), double(hi)));
}

// The contrast offset e: strength x 16 in single precision, rounded half away from zero. Far
// beyond any useful strength the curve no longer changes, so the offset is kept in range.
int ContrastOffset(double strength) {
  const float x = float(strength) * 16.0f;
  // NaN would pass through the clamp below, and its conversion to int is undefined.
  if (std::isnan(x)) return 0;
  const float e = x < 0 ? std::ceil(x - 0.5f) : std::floor(x + 0.5f);
  return int(std::clamp(e, -4096.0f, 4096.0f));
}

// The vignette's blend for one pixel: u <= 0 (or no number) keeps it, u >= 1 gives the colour.
uint32_t VignettePixel(uint32_t pixel, uint32_t colour, float u, double strength) {
  if (u >= 1) return colour;
  // Written as a negated comparison so that NaN, which fails every ordering test, also keeps the
  // pixel.
  if (!(u > 0)) return pixel;
  // With u = 0.5 and strength 1, w is 127.5 cut to 127; a channel of 200 blended toward 0 then
  // gives 200 x 128 / 255 = 100. Alpha is mixed like the colours.
  const int64_t w = TruncClamped(double(u) * 255.0 * strength, 0, 255);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int64_t c = colour >> shift & 0xFF, p = pixel >> shift & 0xFF;
    out |= uint32_t((c * w + p * (255 - w)) / 255) << shift;
  }
  return out;
}

// The single-precision quotient of two integers; a zero denominator gives an infinity of the
// numerator's sign, or no number for 0 / 0.
float IntegerQuotient(int64_t numerator, int64_t denominator) {
  // The zero case does arise: an image one row high with innerShrink 0 has both radii cut to 0,
  // every distance is 0 as well, and the resulting NaN makes VignettePixel keep each pixel.
  if (denominator != 0) return float(numerator) / float(denominator);
  if (numerator == 0) return std::numeric_limits<float>::quiet_NaN();
  return numerator > 0 ? HUGE_VALF : -HUGE_VALF;
}

}  // namespace

int ApplyContrastCurve(double strength, LProgressHandler* progress, LImageBuffer& image) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  const int e = ContrastOffset(strength);
  LCurveSettings curve;
  // Strength 0.5 gives e = 8 and the points (72, 56) and (184, 200): darker shadows, lighter
  // highlights. The table is computed only once both points are in.
  if (!curve.InsertPoint(64 + e, 64 - e) || !curve.InsertPoint(192 - e, 192 + e)) {
    progress->ShowMessage(kOutOfMemory);
    return 2;
  }
  curve.ComputeTable();
  if (progress->IsCancelled()) return 1;
  const CurveApplyJob job(curve);
  LImageBuffer copy;
  if (!copy.CopyFrom(image) || !copy.IsValid()) {
    progress->ShowMessage(kOutOfMemory);
    return 2;
  }
  // A run that is cancelled or fails part way has touched only the copy.
  const int result = job.Run(copy, progress);
  if (result != 0) return result;
  image.MoveFrom(copy);
  if (!image.IsValid()) {
    progress->ShowMessage(kOutOfMemory);
    return 2;
  }
  return 0;
}

int ApplyExposureCurveOnCopy(const LExposureCurve& curve, LProgressHandler* progress,
                             LImageBuffer& image) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  LImageBuffer copy;
  if (!copy.CopyFrom(image) || !copy.IsValid()) {
    progress->ShowMessage(kOutOfMemory);
    return 2;
  }
  // A format the table cannot run over fails here, before the copy replaces anything.
  if (ApplyCurveToRows(curve, copy, progress) == 2) return 2;
  // Only result 2 is taken from the row pass; cancellation is asked of the handler itself, so a
  // request arriving after the last row still keeps the copy from replacing the image.
  if (progress->IsCancelled()) return 1;
  image.MoveFrom(copy);
  if (!image.IsValid()) {
    progress->ShowMessage(kOutOfMemory);
    return 2;
  }
  return 0;
}

int ApplyVignette(const VignetteParams& params, LImageBuffer& image) {
  const int format = image.GetPixelFormat();
  ImagePlanes planes;
  if (!IsKernelPixelFormat(format) || !GetImagePlanes(image, planes)) return 2;
  const int64_t width = planes.width, height = planes.height;
  if (width < 1 || height < 1) return 2;
  const int64_t cx = int64_t(0.5 * double(width)), cy = int64_t(0.5 * double(height));
  const double aspect = double(width) / double(height);
  const int64_t limit = int64_t(1) << 31;
  // Radii are held to 2^31 so that their squares fit in 64 bits. For height 1000 and innerShrink
  // 0.25 they are 250 and 800, the denominator is 577500, and a pixel 500 from the centre gets u =
  // 187500 / 577500, about 0.32.
  const int64_t ri = TruncClamped((0.5 - params.innerShrink) * double(height), -limit, limit);
  const int64_t ro = TruncClamped(0.8 * double(height), -limit, limit);
  const int64_t ri2 = ri * ri, denominator = ro * ro - ri2;
  const uint32_t colour = 0xFF000000 | uint32_t(params.colour.red >> 8) << 16 |
                          uint32_t(params.colour.green >> 8) << 8 | (params.colour.blue >> 8);
  const double strength = params.strength;
  const int step = GetPixelFormatStep(format);
  LParallelBands::Run(int(height), LParallelBands::MinRowsForBytes(uint64_t(width) * 8), 1,
                      [&](int first, int end) {
                        constexpr int kChunk = 512;
                        uint32_t words[kChunk];
                        for (int64_t y = first; y < end; ++y) {
                          const int64_t dy = y - cy;
                          uint8_t* row = planes.Row(0, y);
                          // The word buffer lives on each band's stack, so rows go through it in
                          // runs: a width of 1300 takes 512, 512 and 276 pixels.
                          for (int64_t at = 0; at < width; at += kChunk) {
                            const int n = int(std::min<int64_t>(kChunk, width - at));
                            UnpackColourWords(format, row + at * step, words, n);
                            for (int i = 0; i < n; ++i) {
                              // In a 2000 x 1000 image the aspect is 2, so 300 pixels sideways
                              // count as 150, which turns the circle into an ellipse.
                              const int64_t dx = int64_t(double(at + i - cx) / aspect);
                              const float u = IntegerQuotient(dx * dx + dy * dy - ri2, denominator);
                              words[i] = VignettePixel(words[i], colour, u, strength);
                            }
                            PackColourWords(format, words, row + at * step, n);
                          }
                        }
                      });
  return 0;
}

int ApplyMaskedBlur(const MaskedBlurParams& params, LProgressHandler* progress,
                    LImageBuffer& image) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  if (params.mode == MaskedBlurSpin || params.mode == MaskedBlurZoom ||
      params.mode > MaskedBlurUniform) {
    return RadialMaskedBlur(params, progress, image);
  }
  if (!image.IsValid() || !IsKernelPixelFormat(image.GetPixelFormat())) return 2;
  const int width = image.GetWidth(), height = image.GetHeight();
  // One weight per pixel, in the image's own orientation.
  std::unique_ptr<float[]> mask(NewArrayChecked<float>(CheckedByteCount(width, height)));
  if (!mask) return 2;
  // A fill cut short leaves weights unset, so it ends the pass.
  bool filled = true;
  switch (params.mode) {
    case MaskedBlurRadial:
      filled = FillMaskRadial(params, progress, mask.get(), width, height);
      break;
    case MaskedBlurSquare:
      filled = FillMaskSquare(params, progress, mask.get(), width, height);
      break;
    case MaskedBlurElliptic:
      filled = FillMaskElliptic(params, progress, mask.get(), width, height);
      break;
    default:
      // No shape: the whole image blurs by the full radius.
      std::fill(mask.get(), mask.get() + uint64_t(width) * uint64_t(height), 1.0f);
  }
  if (!filled) return 1;
  // Every pixel of the transposed image is written by the first row pass.
  LImageBuffer scratch;
  if (!scratch.Create(height, width, image.GetPixelFormat())) return 2;
  // Nothing has been written to the image up to here; the rounds below write into it directly.
  if (progress->IsCancelled()) return 1;
  for (int round = 0; round < 3; ++round) {
    progress->SetProgress(round / 3.0);
    // Each call blurs along rows and writes the result transposed, so the second call works on the
    // image's columns and also turns it upright again. The last argument is true when the source
    // is upright and false when it is the transposed scratch.
    int result = BlurRowsTransposed(params, progress, image, scratch, mask.get(), true);
    if (result == 0)
      result = BlurRowsTransposed(params, progress, scratch, image, mask.get(), false);
    if (result != 0) return result;
  }
  return 0;
}
