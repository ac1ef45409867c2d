/*
 * Averages blocks of pixels through one row of running sums, so its working memory grows with the
 * output width and not with the picture's height. Start sizes and clears the sums and AddRow adds
 * each input row to them. On the last row of a block AddRow calls EmitRow, which writes one output
 * row and clears the sums for the next block.
 */
#include "image/geometry/RowBoxReducer.h"

#include <algorithm>
#include <new>

#include "image/model/LImageBuffer.h"

namespace {
constexpr int kSums = 7;
}

uint32_t LRowBoxReducer::FactorCovering(uint32_t width, uint32_t height, int32_t minWidth,
                                        int32_t minHeight) {
  if (minWidth <= 0 || minHeight <= 0) return 1;
  // 1000 x 600 covering 300 x 200 gives min(3, 3) = 3, so 334 x 200. A picture smaller than the
  // least size gives 0, raised to 1.
  return std::max<uint32_t>(1, std::min(width / uint32_t(minWidth), height / uint32_t(minHeight)));
}

bool LRowBoxReducer::Start(LImageBuffer* out, uint32_t width, uint32_t height, uint32_t factor) {
  out_ = out;
  width_ = width;
  height_ = height;
  factor_ = std::max<uint32_t>(1, factor);
  try {
    sums_.assign(uint64_t{ReducedSide(width, factor_)} * kSums, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void LRowBoxReducer::AddRow(const uint8_t* row, uint32_t y) {
  const uint32_t outWidth = ReducedSide(width_, factor_);
  uint64_t* sum = sums_.data();
  for (uint32_t ox = 0; ox < outWidth; ++ox, sum += kSums) {
    const uint32_t end = std::min(width_, (ox + 1) * factor_);
    uint64_t b = 0, g = 0, r = 0, a = 0, pb = 0, pg = 0, pr = 0;
    for (const uint8_t* p = row + uint64_t{ox} * factor_ * 4; p < row + uint64_t{end} * 4; p += 4) {
      const uint32_t alpha = p[3];
      b += p[0] * alpha;
      g += p[1] * alpha;
      r += p[2] * alpha;
      a += alpha;
      pb += p[0];
      pg += p[1];
      pr += p[2];
    }
    sum[0] += b;
    sum[1] += g;
    sum[2] += r;
    sum[3] += a;
    sum[4] += pb;
    sum[5] += pg;
    sum[6] += pr;
  }
  // With height 10 and factor 4, rows 3 and 7 end full blocks; row 9 ends the last one with taken
  // = 2.
  const uint32_t taken = y % factor_ + 1;
  if (taken == factor_ || y + 1 == height_) EmitRow(y / factor_, taken);
}

void LRowBoxReducer::EmitRow(uint32_t outRow, uint32_t rowsTaken) {
  const uint32_t outWidth = ReducedSide(width_, factor_);
  uint8_t* target = out_->GetWritablePixels() + uint64_t{outRow} * out_->GetStride();
  uint64_t* sum = sums_.data();
  for (uint32_t ox = 0; ox < outWidth; ++ox, sum += kSums, target += 4) {
    const uint64_t count = uint64_t{std::min(width_, (ox + 1) * factor_) - ox * factor_} * rowsTaken;
    const uint64_t alpha = sum[3];
    for (int c = 0; c < 3; ++c) {
      // An opaque 200 beside a fully transparent 100 gives 200, with alpha 128. Where alpha sums
      // to 0, the plain mean avoids dividing by zero.
      target[c] = alpha ? uint8_t((sum[c] + alpha / 2) / alpha)
                        : uint8_t((sum[4 + c] + count / 2) / count);
    }
    target[3] = uint8_t((alpha + count / 2) / count);
    std::fill(sum, sum + kSums, 0);
  }
}
