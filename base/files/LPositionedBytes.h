// Bytes at offsets of an open file or of a memory block, for parsers that follow offsets
// stored in the data: every read lies inside the known size or fails whole. A file's small
// reads come from a window of it read at once (a directory's twelve-byte entries and the values
// they point at cost one read call, not one each): one object serves one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/files/LFileSystem.h"

class LPositionedBytes {
 public:
  LPositionedBytes(int descriptor, uint64_t size) : fd(descriptor), length(size) {}
  LPositionedBytes(const uint8_t* data, uint64_t size) : bytes(data), length(data ? size : 0) {}

  bool Read(uint64_t offset, void* out, uint64_t count) const {
    if (offset > length || count > length - offset) return false;
    if (bytes) {
      if (count) std::memcpy(out, bytes + offset, count);
      return true;
    }
    return ReadFromFile(offset, out, count);
  }
  uint64_t Size() const { return length; }

 private:
  bool ReadFromFile(uint64_t offset, void* out, uint64_t count) const;

  static constexpr uint64_t kWindowBytes = 8192;
  const uint8_t* bytes = nullptr;
  int fd = -1;
  uint64_t length = 0;
  mutable uint64_t windowStart = 0, windowLength = 0;
  mutable uint8_t window[kWindowBytes];
};
