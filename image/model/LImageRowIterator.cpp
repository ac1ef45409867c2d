/*
 * Prepares row walks over the planes of a buffer. Each entry point hands its plane's first row,
 * last row, stride and row size to Init, which either sets all the walk's fields or leaves the
 * iterator empty.
 */
#include "image/model/LImageRowIterator.h"

#include "image/model/LImageBuffer.h"

namespace {

uint64_t ChromaRowBytesU(const LImageFormat& f) {
  const uint64_t u = static_cast<uint64_t>(f.GetChromaWidthU() > 0 ? f.GetChromaWidthU() : 0);
  if (f.GetPixelFormat() != PixelFormatNV12) return u;
  // Both chroma samples share a row here: an image 5 wide needs 3 + 3 = 6 bytes.
  return u + static_cast<uint64_t>(f.GetChromaWidthV() > 0 ? f.GetChromaWidthV() : 0);
}

}  // namespace

template <typename Byte>
LImageRowIteratorTemplate<Byte>::LImageRowIteratorTemplate(Buffer& buffer, uint64_t offset) {
  if (!buffer.IsValid() || !buffer.HasPixelMemory()) return;
  Init(const_cast<Byte*>(buffer.GetPixels()), buffer.GetLastRow(), buffer.GetStride(),
       buffer.GetMinimumRowBytes(), offset);
}

template <typename Byte>
bool LImageRowIteratorTemplate<Byte>::InitPlaneU(Buffer& buffer, uint64_t offset) {
  return Init(buffer.GetPlaneUStart(), buffer.GetPlaneULastRow(), buffer.GetStrideU(),
              ChromaRowBytesU(buffer), offset);
}

template <typename Byte>
bool LImageRowIteratorTemplate<Byte>::InitPlaneV(Buffer& buffer, uint64_t offset) {
  const int width = buffer.GetChromaWidthV();
  return Init(buffer.GetPlaneVStart(), buffer.GetPlaneVLastRow(), buffer.GetStrideV(),
              static_cast<uint64_t>(width > 0 ? width : 0), offset);
}

template <typename Byte>
bool LImageRowIteratorTemplate<Byte>::Init(Byte* start, Byte* lastRow, uint64_t planeStride,
                                           uint64_t rowBytes, uint64_t offset) {
  // Clearing first means that an iterator reused for another plane ends up empty on failure
  // instead of still walking the old one.
  first = last = current = nullptr;
  stride = 0;
  // The upper bound on the stride matters because it is stored signed and negated by Previous.
  if (!start || !lastRow || planeStride == 0 || planeStride < rowBytes ||
      planeStride > static_cast<uint64_t>(INT64_MAX)) {
    return false;
  }
  // Both ends shift by the same offset, so the range test in IsValid still covers the same rows.
  first = current = start + offset;
  last = lastRow + offset;
  stride = static_cast<int64_t>(planeStride);
  return true;
}

template class LImageRowIteratorTemplate<uint8_t>;
template class LImageRowIteratorTemplate<const uint8_t>;
