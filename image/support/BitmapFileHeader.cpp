#include "image/support/BitmapFileHeader.h"

#include "image/support/LMemoryReader.h"

namespace {

// Little-endian field of n bytes: the bytes present replace the low bytes of the field.
template <typename T>
bool ReadField(LMemoryReader& reader, T* field) {
  uint8_t bytes[sizeof(T)];
  const uint64_t got = reader.Read(bytes, sizeof(T));
  T value = *field;
  for (uint64_t i = 0; i < got; ++i) {
    value = static_cast<T>((value & ~(T{0xFF} << (8 * i))) | T{bytes[i]} << (8 * i));
  }
  *field = value;
  return got == sizeof(T);
}

}  // namespace

int ReadBitmapFileHeader(LMemoryReader& reader, BitmapFileHeader* header) {
  if (!ReadField(reader, &header->type) || !ReadField(reader, &header->fileSize)) return 2;
  reader.Skip(4);  // reserved
  return ReadField(reader, &header->pixelDataOffset) ? 0 : 2;
}
