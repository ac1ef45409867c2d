// Nearest-neighbour resampling: source column and row indices are computed once per call, then
// whole pixels are copied, in parallel bands of rows.
#include <cmath>
#include <cstring>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "image/geometry/ResampleKernels.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImageRowIterator.h"

namespace {

template <int N>
void CopyRow(uint8_t* d, const uint8_t* s, const int32_t* columns, int width) {
  // The column index is widened to 64 bits before it becomes a byte offset.
  for (int x = 0; x < width; ++x, d += N) memcpy(d, s + int64_t{columns[x]} * N, N);
}

template <int N>
void CopyRows(const int32_t* columns, const int32_t* rows, int width, uint8_t* dstFirst,
              int64_t dstStride, const uint8_t* srcFirst, int64_t srcStride, int firstRow,
              int endRow) {
  for (int y = firstRow; y < endRow; ++y) {
    uint8_t* d = dstFirst + y * dstStride;
    // Consecutive rows from one source row (enlarging) copy the row already made.
    if (y > firstRow && rows[y] == rows[y - 1]) {
      // The test y > firstRow keeps this read inside the band: the row above firstRow belongs to
      // another band, which may still be writing it.
      memcpy(d, d - dstStride, static_cast<size_t>(width) * N);
    } else {
      CopyRow<N>(d, srcFirst + rows[y] * srcStride, columns, width);
    }
  }
}

}  // namespace

// Each destination pixel samples the source under its centre, hence i + 0.5. With the whole source
// as window, 10 source pixels onto 4 give 1.25, 3.75, 6.25 and 8.75, so indices 1, 3, 6 and 8.
bool MapNearestIndices(int32_t* index, int count, double origin, double extent, int sourceLength) {
  // A window may reach past the source's end, as kWholeSourceRect does; it is then cut to what is
  // left after origin.
  const double e = sourceLength < origin + extent ? sourceLength - origin : extent;
  for (int i = 0; i < count; ++i) {
    const double v = std::trunc((i + 0.5) * e / count + origin);
    // Written as a negation so that NaN fails too, and tested before the cast, which is undefined
    // for values an int32_t cannot hold.
    if (!(v >= 0 && v < sourceLength)) return false;
    index[i] = static_cast<int32_t>(v);
  }
  return true;
}

int NearestResamplePixels(int bytesPerPixel, const ResampleSourceRect& window,
                          LImageBuffer& destination, const LImageBuffer& source) {
  if (!destination.IsValid() || !source.IsValid() || !destination.HasPixelMemory() ||
      !source.HasPixelMemory()) {
    return 2;
  }
  const int format = source.GetPixelFormat();
  // Pixels are copied without conversion, so both formats must agree; one image as both ends would
  // have rows overwritten before they are read.
  if (destination.GetPixelFormat() != format || GetPixelFormatStep(format) != bytesPerPixel ||
      &destination == &source) {
    return 2;
  }
  LImageRowIterator dstRows(destination);
  LImageConstRowIterator srcRows(source);
  if (!dstRows.IsValid() || !srcRows.IsValid()) return 2;
  const int dstW = destination.GetWidth(), dstH = destination.GetHeight();

  int32_t* columns = NewArrayChecked<int32_t>(static_cast<uint64_t>(dstW));
  int32_t* rows = NewArrayChecked<int32_t>(static_cast<uint64_t>(dstH));
  int result = 2;
  // Both maps are complete before the first pixel is written, so a failed allocation or a window
  // outside the source leaves the destination's pixels as they were.
  if (columns && rows &&
      MapNearestIndices(columns, dstW, window.x, window.width, source.GetWidth()) &&
      MapNearestIndices(rows, dstH, window.y, window.height, source.GetHeight())) {
    const int minRows =
        LParallelBands::MinRowsForBytes(static_cast<uint64_t>(dstW) * bytesPerPixel);
    LParallelBands::Run(dstH, minRows, 1, [&](int firstRow, int endRow) {
      uint8_t* d = dstRows.GetRow();
      const uint8_t* s = srcRows.GetRow();
      const int64_t ds = dstRows.GetStride(), ss = srcRows.GetStride();
      switch (bytesPerPixel) {
        case 2:
          CopyRows<2>(columns, rows, dstW, d, ds, s, ss, firstRow, endRow);
          break;
        case 3:
          CopyRows<3>(columns, rows, dstW, d, ds, s, ss, firstRow, endRow);
          break;
        default:
          CopyRows<4>(columns, rows, dstW, d, ds, s, ss, firstRow, endRow);
          break;
      }
    });
    result = 0;
  }
  // Reached on failure as well; delete[] accepts a null pointer.
  delete[] columns;
  delete[] rows;
  return result;
}

int RunNearestResampleKernel(int pixelFormat, const ResampleSourceRect& window,
                             LImageBuffer& destination, const LImageBuffer& source) {
  // The instances differ only in the pixel size.
  if (pixelFormat < 0 || pixelFormat > 5 || source.GetPixelFormat() != pixelFormat) return 2;
  return NearestResamplePixels(GetPixelFormatStep(pixelFormat), window, destination, source);
}
