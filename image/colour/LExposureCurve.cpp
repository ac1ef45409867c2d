/*
 * Builds a 256-entry tone table, applies it to an image in place and finds histogram cut-offs.
 * Compute or Recompute must run before ApplyCurveToRows, because the table starts as zeros and
 * would turn every colour black. Rows go through the table in blocks shared out over bands, and
 * cancellation is looked at between blocks, not inside one. The two cut-off searches use neither
 * the curve nor the image.
 */
#include "image/colour/LExposureCurve.h"

#include <algorithm>
#include <cmath>

#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/conversions/ImagePlanes.h"
#include "image/conversions/PixelChannels.h"
#include "image/model/LImageBuffer.h"

void LExposureCurve::Compute(double newExponent) {
  if (std::fabs(newExponent - exponent) < DBL_EPSILON) return;
  exponent = newExponent;
  for (int i = 0; i < 256; ++i) {
    // 1 - i / 256 does not fall below 1 / 256, so the logarithm stays finite. With exponent 2,
    // level 128 gives (1 - 0.25) * 256 = 192, and level 255 gives 256 after truncation, which the
    // clamp brings to 255.
    const double value = (1 - std::exp(std::log(1 - i / 256.0) * newExponent)) * 256 + 0.5;
    table[i] = static_cast<uint8_t>(std::clamp(std::trunc(value), 0.0, 255.0));
  }
}

void LExposureCurve::Recompute(double newExponent) {
  exponent = DBL_MAX;
  Compute(newExponent);
}

namespace {

using pixelchannels::Load16;
using pixelchannels::Store16;
using pixelchannels::Widen5;
using pixelchannels::Widen6;

// One 16-bit field through the table: widened by itself, narrowed to its own top bits.
inline uint32_t CurveField(const uint8_t* table, uint32_t word, int shift, int bits) {
  const uint32_t mask = (1u << bits) - 1;
  const uint32_t field = word >> shift & mask;
  const uint32_t index = bits == 6 ? Widen6(field) : Widen5(field);
  // A 5-bit field of 16 is looked up as 132, and an entry of 132 shifted right by 3 gives 16 back,
  // so the identity curve changes nothing. Bits outside the field are kept.
  return (word & ~(mask << shift)) | (uint32_t{table[index]} >> (8 - bits)) << shift;
}

void CurveRow(const uint8_t* table, uint8_t* p, int width, int format) {
  switch (format) {
    case PixelFormatBGRA32:
    case PixelFormatRGBA32:
      for (int x = 0; x < width; ++x, p += 4) {
        p[0] = table[p[0]], p[1] = table[p[1]], p[2] = table[p[2]];
      }
      return;
    case PixelFormatBGR24:
    case PixelFormatRGB24:
      for (int x = 0; x < width; ++x, p += 3) {
        p[0] = table[p[0]], p[1] = table[p[1]], p[2] = table[p[2]];
      }
      return;
    default: {
      // 5-6-5 keeps green in bits 5-10; the 5-5-5 layouts in bits 5-9 and red in 10-14.
      const bool wideGreen = format == PixelFormatRGB565;
      for (int x = 0; x < width; ++x, p += 2) {
        uint32_t word = Load16(p);
        word = CurveField(table, word, 0, 5);
        word = CurveField(table, word, 5, wideGreen ? 6 : 5);
        word = CurveField(table, word, wideGreen ? 11 : 10, 5);
        Store16(p, word);
      }
    }
  }
}

}  // namespace

int ApplyCurveToRows(const LExposureCurve& curve, LImageBuffer& image, LProgressHandler* progress) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  const int format = image.GetPixelFormat();
  if (!IsKernelPixelFormat(format)) return 2;
  ImagePlanes planes;
  if (!GetImagePlanes(image, planes)) return 2;
  progress->SetProgress(0);
  const int width = image.GetWidth(), height = image.GetHeight();
  const int minRows = LParallelBands::MinRowsForBytes(image.GetMinimumRowBytes());
  // Cancellation is asked after rows 0, 512, 1024, ...: the blocks between run on all cores.
  for (int first = 0; first < height;) {
    const int end = std::min(height, first == 0 ? 1 : first + 512);
    LParallelBands::Run(end - first, minRows, 1, [&](int bandFirst, int bandEnd) {
      for (int y = first + bandFirst; y < first + bandEnd; ++y) {
        CurveRow(curve.table, planes.Row(0, y), width, format);
      }
    });
    first = end;
    // end - 1 is the last row done. An image of 1000 rows asks after rows 0 and 512; its last
    // block ends at row 999 and asks nothing.
    if ((end - 1) % 512) continue;
    if (progress->IsCancelled()) return 1;
    progress->SetProgress(static_cast<double>(first) / height);
  }
  return 0;
}

int FindHistogramLowCutoff(const uint32_t counts[256], uint32_t threshold) {
  if (!counts) return 255;
  uint64_t sum = 0;
  // Level 255 is not summed, as it is the answer when the loop runs out. A threshold of 0 is met
  // at once and gives level 0.
  for (int level = 0; level < 255; ++level) {
    sum += counts[level];
    if (sum >= threshold) return level;
  }
  return 255;
}

int FindHistogramHighCutoff(const uint32_t counts[256], uint32_t threshold) {
  if (!counts) return 0;
  uint64_t sum = 0;
  for (int level = 255; level > 0; --level) {
    sum += counts[level];
    if (sum >= threshold) return level;
  }
  return 0;
}
