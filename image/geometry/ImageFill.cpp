// Fill and clear of image buffers in every pixel format.
#include <algorithm>
#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "image/geometry/LumaChroma.h"
#include "image/geometry/RowCopy.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "image/model/LImageRowIterator.h"

namespace {

// Rows between two cancellation polls.
int PollInterval(int height) { return std::max(500, height / 100); }

// Copies row 0 into rows 1..rows-1, asking for cancellation before row k whenever
// (k + 1 - bias) is a multiple of n: bias 0 polls before rows n-1, 2n-1, ...; bias 1 after them.
int ReplicateFirstRow(LProgressHandler* progress, uint8_t* first, uint64_t stride, int rows,
                      int bias) {
  const int n = PollInterval(rows);
  for (int k = 1; k < rows;) {
    int poll = k + 1;
    const int rest = (poll + 1 - bias) % n;
    if (rest) poll += n - rest;
    const int end = std::min(rows, poll);
    CopyRows(first + static_cast<uint64_t>(k) * stride, static_cast<int64_t>(stride), first, 0,
             stride, end - k);
    k = end;
    if (k < rows && progress->IsCancelled()) return 1;
  }
  return 0;
}

// rowBytes of every row set to value; a whole-stride plane is one flat fill.
void SetPlane(uint8_t* first, uint64_t stride, uint64_t rowBytes, uint64_t rows, uint8_t value) {
  if (rowBytes == stride) {
    SetBytes(first, value, stride * rows);
    return;
  }
  for (uint64_t y = 0; y < rows; ++y) memset(first + y * stride, value, rowBytes);
}

// Every byte of every plane to zero; a plane table itself is left alone.
void ClearPlanes(LImageBuffer& image) {
  uint8_t* plane0 = image.GetWritablePixels();
  if (image.GetPlaneLayout() == LImageFormat::PlaneLayoutBlock) {
    SetBytes(plane0, 0, image.GetDataSize());
    return;
  }
  if (plane0) SetBytes(plane0, 0, image.GetStride() * static_cast<uint64_t>(image.GetHeight()));
  const uint64_t chromaRows = image.GetChromaRows();
  if (uint8_t* planeU = image.GetPlaneUStart())
    SetBytes(planeU, 0, image.GetStrideU() * chromaRows);
  if (uint8_t* planeV = image.GetPlaneVStart())
    SetBytes(planeV, 0, image.GetStrideV() * chromaRows);
}

}  // namespace

int LImageBuffer::Fill(const uint32_t* colour) {
  LDefaultProgressHandler progress;
  return FillWithProgress(&progress, colour);
}

int LImageBuffer::FillWithProgress(LProgressHandler* progress, const uint32_t* colour) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  if (!colour || !IsValid() || !HasPixelMemory() || !StridesHoldRows()) return 2;
  const uint32_t c = *colour;
  const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
  const bool block = planeLayout == PlaneLayoutBlock;

  if (pixelFormat >= PixelFormatYUYV422 && pixelFormat <= PixelFormatNV12) {
    const bool full = pixelFormat == PixelFormatYUV420Full;
    const uint8_t y = full ? LumaFromRGBFull(r, g, b) : LumaFromRGBVideo(r, g, b);
    const uint8_t cb = full ? CbFromRGBFull(r, g, b, 0) : CbFromRGBVideo(r, g, b, 0);
    const uint8_t cr = full ? CrFromRGBFull(r, g, b, 0) : CrFromRGBVideo(r, g, b, 0);
    LImageRowIterator luma(*this);
    if (!luma.IsValid()) return 2;
    const uint64_t rows = static_cast<uint64_t>(height);

    if (pixelFormat == PixelFormatYUYV422) {
      // An odd width ends in a whole group, so its last pixel is filled too.
      const uint64_t groups = std::min<uint64_t>((width + 1) / 2, stride / 4);
      uint8_t* row = luma.GetRow();
      for (uint64_t i = 0; i < groups; ++i) {
        row[4 * i] = y, row[4 * i + 1] = cb, row[4 * i + 2] = y, row[4 * i + 3] = cr;
      }
      return ReplicateFirstRow(progress, row, stride, height, 1);
    }

    const uint64_t chromaRows = GetChromaRows();
    if (pixelFormat == PixelFormatNV12) {
      SetPlane(luma.GetRow(), stride, block ? stride : width, block ? GetLumaRows() : rows, y);
      if (!strideU) return 0;
      LImageRowIterator chroma;
      if (!chroma.InitPlaneU(*this)) return 2;
      const uint64_t pairs = (static_cast<uint64_t>(GetChromaWidthU()) + GetChromaWidthV()) / 2;
      uint8_t* row = chroma.GetRow();
      for (uint64_t i = 0; i < pairs; ++i) row[2 * i] = cb, row[2 * i + 1] = cr;
      CopyRows(row + strideU, strideU, row, 0, 2 * pairs, static_cast<int>(chromaRows) - 1);
      return 0;
    }

    LImageRowIterator planeU, planeV;
    if (!planeU.InitPlaneU(*this) || !planeV.InitPlaneV(*this)) return 2;
    SetPlane(luma.GetRow(), stride, block ? stride : width, rows, y);
    if (progress->IsCancelled()) return 1;
    SetPlane(planeU.GetRow(), strideU, block ? strideU : GetChromaWidthU(), chromaRows, cb);
    if (progress->IsCancelled()) return 1;
    SetPlane(planeV.GetRow(), strideV, block ? strideV : GetChromaWidthV(), chromaRows, cr);
    return 0;
  }

  if (c == 0 || (!PixelFormatHasAlpha(pixelFormat) && (c & 0xFFFFFF) == 0)) {
    ClearPlanes(*this);
    return 0;
  }
  // 4-bit indices have no fill rule, and neither have unknown codes: no success without pixels.
  if (pixelFormat == PixelFormatIndex4 || static_cast<unsigned>(pixelFormat) >= PixelFormatCount) {
    return 2;
  }
  // Pack the first row directly: a rectangle cursor would refuse images of 2 GB and more.
  uint8_t* first = GetWritablePixels();
  const LImagePixelWriter::PackFunction pack = GetPixelPackFunction(pixelFormat);
  const int step = GetPixelFormatStep(pixelFormat);
  for (int x = 0; x < width; ++x) pack(first + static_cast<uint64_t>(x) * step, c);
  // A pixel of equal bytes (white, say) fills as bytes: half the memory traffic of row copies.
  const uint64_t rowBytes = static_cast<uint64_t>(width) * step;
  if (step >= 2 && std::all_of(first, first + step, [&](uint8_t v) { return v == first[0]; })) {
    SetPlane(first, stride, rowBytes, static_cast<uint64_t>(height), first[0]);
    return 0;
  }
  return ReplicateFirstRow(progress, first, stride, height, 0);
}

void LImageBuffer::ZeroPixels() {
  if (!IsValid() || !HasPixelMemory()) return;
  if (pixelFormat > PixelFormatRGB24) {
    const uint32_t black = 0;
    Fill(&black);
    return;
  }
  ClearPlanes(*this);
}
