// Walks the rows of one plane of a buffer. An iterator over a buffer without pixels, with a
// stride of 0, or whose stride cannot hold the plane's row is empty (IsValid false at once).
//
//   for (LImageConstRowIterator it(src); it.IsValid(); it.Next()) use(it.GetRow());
#pragma once

#include <cstdint>
#include <type_traits>

class LImageBuffer;

template <typename Byte>
class LImageRowIteratorTemplate {
 public:
  using Buffer = std::conditional_t<std::is_const_v<Byte>, const LImageBuffer, LImageBuffer>;

  LImageRowIteratorTemplate() = default;
  // Plane 0; offset is added to every row address.
  explicit LImageRowIteratorTemplate(Buffer& buffer, uint64_t offset = 0);
  // Chroma plane 1 (Cb, or NV12's interleaved plane) and plane 2 (Cr).
  bool InitPlaneU(Buffer& buffer, uint64_t offset = 0);
  bool InitPlaneV(Buffer& buffer, uint64_t offset = 0);

  bool IsValid() const {
    return current && Address(first) <= Address(current) && Address(current) <= Address(last);
  }
  Byte* GetRow() const { return current; }
  bool Next() { return Step(stride); }
  bool Previous() {
    Step(-stride);
    return current && Address(current) >= Address(first);
  }
  bool Advance(uint64_t rows) {
    // Past the last row at most: a huge count must not wrap the address around.
    const uint64_t maxRows = stride ? (Address(last) - Address(first)) / stride + 1 : 0;
    return Step(static_cast<int64_t>(rows < maxRows ? rows : maxRows) * stride);
  }
  int64_t GetStride() const { return stride; }

  Byte* first = nullptr;
  Byte* last = nullptr;
  Byte* current = nullptr;
  int64_t stride = 0;

 private:
  static uintptr_t Address(Byte* p) { return reinterpret_cast<uintptr_t>(p); }
  // Integer arithmetic: a row pointer may step past the plane once the walk is over.
  bool Step(int64_t bytes) {
    if (!current) return false;
    current = reinterpret_cast<Byte*>(Address(current) + static_cast<uintptr_t>(bytes));
    return Address(current) <= Address(last) && Address(current) >= Address(first);
  }
  bool Init(Byte* start, Byte* lastRow, uint64_t planeStride, uint64_t rowBytes, uint64_t offset);
};

using LImageRowIterator = LImageRowIteratorTemplate<uint8_t>;
using LImageConstRowIterator = LImageRowIteratorTemplate<const uint8_t>;

extern template class LImageRowIteratorTemplate<uint8_t>;
extern template class LImageRowIteratorTemplate<const uint8_t>;
