#include "conversion/job/PixelLimits.h"

#include <cmath>

void LimitPixelCount(int32_t& width, int32_t& height, const QVImageCodec&) {
  if (width <= 0 || height <= 0) return;
  double pixels = double(width) * double(height);
  if (pixels <= kMaxConversionPixels) return;
  double scale = std::sqrt(kMaxConversionPixels / pixels);
  width = int32_t(double(width) * scale);
  height = int32_t(double(height) * scale);
  if (width < 1) width = 1;
  if (height < 1) height = 1;
}
