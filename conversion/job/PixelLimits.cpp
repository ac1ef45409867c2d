/*
 * Shrinks a size in place, first to the pixel limit, then the reduced size to the format's side
 * limit.
 */
#include "conversion/job/PixelLimits.h"

#include <algorithm>
#include <cmath>

#include "codecs/LImageCodec.h"
#include "options/ConversionOptions.h"

void LimitPixelCount(int32_t& width, int32_t& height, const QVImageCodec& codec) {
  if (width <= 0 || height <= 0) return;
  // Multiplied as doubles, since 50000 x 50000 already overflows int32_t.
  double pixels = double(width) * double(height);
  if (pixels > kMaxConversionPixels) {
    double scale = std::sqrt(kMaxConversionPixels / pixels);
    width = int32_t(double(width) * scale);
    height = int32_t(double(height) * scale);
    // Truncation takes a side of 1 to 0.
    if (width < 1) width = 1;
    if (height < 1) height = 1;
  }
  const LImageCodecRecord* record = GetImageCodecRecord(codec.output.PictureFormat());
  // 0, also without a record, means no side limit.
  const int32_t side = record ? record->fittedSide : 0;
  if (side && (width > side || height > side)) {
    // The longer side gives the smaller ratio, so both fit.
    const double scale = std::min(double(side) / double(width), double(side) / double(height));
    width = std::max(int32_t(1), int32_t(double(width) * scale));
    height = std::max(int32_t(1), int32_t(double(height) * scale));
  }
}
