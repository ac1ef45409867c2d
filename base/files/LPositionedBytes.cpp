#include "base/files/LPositionedBytes.h"

bool LPositionedBytes::ReadFromFile(uint64_t offset, void* out, uint64_t count) const {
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
