/*
 * Picks single pixels from rows as they arrive: Start works out which source column and row each
 * output pixel takes, and AddRow copies from an input row only when the next output row wants it.
 */
#include "image/geometry/RowPointSampler.h"

#include <cstring>
#include <new>

#include "image/geometry/ResampleKernels.h"
#include "image/model/LImageBuffer.h"

bool LRowPointSampler::Start(LImageBuffer* out, uint32_t width, uint32_t height) {
  out_ = out;
  nextRow_ = 0;
  const int outWidth = out->GetWidth(), outHeight = out->GetHeight();
  if (outWidth <= 0 || outHeight <= 0 || uint32_t(outWidth) > width || uint32_t(outHeight) > height)
    return false;
  try {
    columns_.resize(size_t(outWidth));
    rows_.resize(size_t(outHeight));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return MapNearestIndices(columns_.data(), outWidth, 0, kWholeSourceRect.width, int(width)) &&
         MapNearestIndices(rows_.data(), outHeight, 0, kWholeSourceRect.height, int(height));
}

// If the input row that rows_[nextRow_] names is skipped, nextRow_ stays where it is and no later
// output row is written.
void LRowPointSampler::AddRow(const uint8_t* row, uint32_t y) {
  // Rows map in order; a shrink takes each input row at most once.
  while (nextRow_ < rows_.size() && uint32_t(rows_[nextRow_]) == y) {
    uint8_t* target = out_->GetWritablePixels() + uint64_t{nextRow_} * out_->GetStride();
    for (size_t x = 0; x < columns_.size(); ++x, target += 4)
      std::memcpy(target, row + uint64_t(columns_[x]) * 4, 4);
    ++nextRow_;
  }
}
