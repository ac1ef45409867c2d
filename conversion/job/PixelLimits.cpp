#include "conversion/job/PixelLimits.h"

#include <algorithm>
#include <cmath>

#include "codecs/LImageCodec.h"
#include "options/ConversionOptions.h"

void LimitPixelCount(int32_t& width, int32_t& height, const QVImageCodec& codec) {
  if (width <= 0 || height <= 0) return;
  double pixels = double(width) * double(height);
  if (pixels > kMaxConversionPixels) {
    double scale = std::sqrt(kMaxConversionPixels / pixels);
    width = int32_t(double(width) * scale);
    height = int32_t(double(height) * scale);
    if (width < 1) width = 1;
    if (height < 1) height = 1;
  }
  const bool registryOutput =
      codec.outputIndex < OutputIndexDOCX || codec.outputIndex > OutputIndexRAW;
  if (codec.codec == kImageCodecWEBP && registryOutput &&
      (width > kWebpMaxSide || height > kWebpMaxSide)) {
    const double scale =
        std::min(double(kWebpMaxSide) / double(width), double(kWebpMaxSide) / double(height));
    width = std::max(int32_t(1), int32_t(double(width) * scale));
    height = std::max(int32_t(1), int32_t(double(height) * scale));
  }
}
