#include "effects/PixelBudget.h"

#include <cmath>

#include "codecs/LImageCodec.h"
#include "options/ConversionOptions.h"

bool IsImageTooLargeForOutput(int width, int height, const QVImageCodec* output, float factor) {
  const int64_t pixels = int64_t{width} * height;
  // Compared in double, so that a factor that is not a number refuses rather than overflows.
  if (!(double(pixels) <= std::trunc(kPixelBudget * double(factor)))) return true;
  // Without an output, as the pictures of a document are: PNG.
  const int32_t judged = output ? output->output.PictureFormat() : kImageCodecPNG;
  const LImageCodecRecord* record = GetImageCodecRecord(judged);
  if (!record) return false;
  if (record->refusedSide && (width > record->refusedSide || height > record->refusedSide))
    return true;
  return record->refusedPixels && pixels > record->refusedPixels;
}

int32_t PixelBudgetStatus(int width, int height, const QVImageCodec* output, float factor) {
  if (!IsImageTooLargeForOutput(width, height, output, factor)) return 0;
  return factor < 1.0f && !IsImageTooLargeForOutput(width, height, output, 1.0f) ? 19 : 8;
}
