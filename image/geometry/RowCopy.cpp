#include "image/geometry/RowCopy.h"

#include <cstring>

#include "base/threads/LParallelBands.h"

namespace {
// Flat blocks are cut into rows of this size to share them out.
constexpr uint64_t kChunk = 256 * 1024;
// A band of plain moves or fills takes tens of microseconds a megabyte, about what a worker
// costs to wake: a smaller block (a small page's white fill) stays on the caller, and a process
// that draws one small page starts no workers at all.
constexpr uint64_t kLeastBandBytes = 1024 * 1024;
}  // namespace

void CopyBytes(uint8_t* dst, const uint8_t* src, uint64_t count) {
  if (count <= kChunk) {
    if (count) memcpy(dst, src, count);
    return;
  }
  const uint64_t chunks = count / kChunk;
  CopyRows(dst, kChunk, src, kChunk, kChunk, static_cast<int>(chunks));
  const uint64_t done = chunks * kChunk;
  if (count > done) memcpy(dst + done, src + done, count - done);
}

void SetBytes(uint8_t* dst, uint8_t value, uint64_t count) {
  if (count <= kChunk) {
    if (count) memset(dst, value, count);
    return;
  }
  const uint64_t chunks = count / kChunk;
  LParallelBands::Run(
      static_cast<int>(chunks), LParallelBands::MinRowsForBytes(kChunk, kLeastBandBytes), 1,
      [&](int first, int end) { memset(dst + first * kChunk, value, (end - first) * kChunk); });
  const uint64_t done = chunks * kChunk;
  if (count > done) memset(dst + done, value, count - done);
}

void CopyRows(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t srcStride,
              uint64_t rowBytes, int rows) {
  if (rows <= 0 || rowBytes == 0) return;
  auto band = [&](int first, int end) {
    uint8_t* d = dst + first * dstStride;
    const uint8_t* s = src + first * srcStride;
    for (int y = first; y < end; ++y, d += dstStride, s += srcStride) memcpy(d, s, rowBytes);
  };
  if (rowBytes * static_cast<uint64_t>(rows) <= kChunk) {
    band(0, rows);
    return;
  }
  LParallelBands::Run(rows, LParallelBands::MinRowsForBytes(rowBytes, kLeastBandBytes), 1, band);
}
