// The read cursor of a decode from memory: readers copy at most `remaining` bytes from `cursor`
// and advance it; nothing is read beyond data + size.
#pragma once

#include <cstdint>
#include <cstring>

struct LMemoryReader {
  LMemoryReader() = default;
  LMemoryReader(const uint8_t* bytes, uint64_t byteCount)
      : data(bytes), size(byteCount), cursor(bytes), remaining(byteCount) {}

  // Copies min(remaining, count) bytes to out and returns how many were copied.
  uint64_t Read(void* out, uint64_t count) {
    const uint64_t n = count < remaining ? count : remaining;
    if (n) memcpy(out, cursor, n);
    cursor += n;
    remaining -= n;
    return n;
  }
  // Moves on by min(remaining, count) bytes; returns how many were skipped.
  uint64_t Skip(uint64_t count) {
    const uint64_t n = count < remaining ? count : remaining;
    cursor += n;
    remaining -= n;
    return n;
  }

  const uint8_t* data = nullptr;
  uint64_t size = 0;
  const uint8_t* cursor = nullptr;
  uint64_t remaining = 0;
};
