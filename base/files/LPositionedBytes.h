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
    if (fd < 0) return false;
    if (count == 0) return true;
    if (count > kWindowBytes / 2) return ReadFullyAt(fd, offset, out, count);
    if (offset < windowStart || offset + count > windowStart + windowLength) {
      // From a little before: values often lie just behind the entry that points at them.
      const uint64_t start = offset & ~uint64_t{511};
      const uint64_t take = length - start < kWindowBytes ? length - start : kWindowBytes;
      windowLength = 0;
      // A file cut short since its size was taken keeps answering for what it still holds.
      if (!ReadFullyAt(fd, start, window, take)) return ReadFullyAt(fd, offset, out, count);
      windowStart = start;
      windowLength = take;
    }
    std::memcpy(out, window + (offset - windowStart), count);
    return true;
  }
  uint64_t Size() const { return length; }

 private:
  static constexpr uint64_t kWindowBytes = 8192;
  const uint8_t* bytes = nullptr;
  int fd = -1;
  uint64_t length = 0;
  mutable uint64_t windowStart = 0, windowLength = 0;
  mutable uint8_t window[kWindowBytes];
};
