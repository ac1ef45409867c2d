// A map from 64-bit keys (object numbers, number and generation pairs) to 64-bit values, for the
// sets the reader and the writer keep about a file's objects: searches already made, nodes
// already walked, records beyond the dense table. Open addressing over checked allocations; a
// failed growth is reported, never thrown.
#pragma once

#include <cstdint>

#include "base/strings/LVector.h"

class LPDFKeyMap {
 public:
  LPDFKeyMap() = default;
  LPDFKeyMap(const LPDFKeyMap&) = delete;
  LPDFKeyMap& operator=(const LPDFKeyMap&) = delete;

  // The key of an object number and generation.
  static uint64_t ObjectKey(int32_t number, int32_t generation) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(number)) << 32) |
           static_cast<uint32_t>(generation);
  }

  // True and the value when the key is held.
  bool Find(uint64_t key, uint64_t* value = nullptr) const;
  // Sets the value of the key (added when new); false when memory ran out (nothing changed).
  bool Set(uint64_t key, uint64_t value);
  // Adds the key when it is new: 1 added, 0 held already, -1 memory ran out.
  int Insert(uint64_t key, uint64_t value = 0);
  uint64_t Count() const { return count; }
  void Clear();
  void Swap(LPDFKeyMap& other);

 private:
  static uint64_t Slot(uint64_t key, uint64_t capacity) {
    return ((key + 1) * 0x9E3779B97F4A7C15ull >> 20) & (capacity - 1);
  }
  bool Grow();
  // Keys are stored plus one, so that 0 marks a free slot (key UINT64_MAX is never used).
  LVector<uint64_t> keys;
  LVector<uint64_t> values;
  uint64_t count = 0;
};
