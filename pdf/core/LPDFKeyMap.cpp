/*
 * Looks keys up by linear probing over two parallel arrays whose size is 0 or a power of two, so a
 * mask can wrap the index. Insert grows the arrays before they pass half full, and the probe loops
 * count on that to meet a free slot. Set overwrites in place and hands new keys to Insert.
 */
#include "pdf/core/LPDFKeyMap.h"

#include <utility>

bool LPDFKeyMap::Find(uint64_t key, uint64_t* value) const {
  if (keys.size == 0 || key == UINT64_MAX) return false;
  for (uint64_t i = Slot(key, keys.size); keys[i] != 0; i = (i + 1) & (keys.size - 1)) {
    if (keys[i] == key + 1) {
      if (value) *value = values[i];
      return true;
    }
  }
  return false;
}

bool LPDFKeyMap::Grow() {
  const uint64_t capacity = keys.size ? keys.size * 2 : 64;
  LVector<uint64_t> grownKeys;
  LVector<uint64_t> grownValues;
  // Both blocks are allocated before the map is touched, so a failure leaves the old table usable.
  if (!grownKeys.SetSize(capacity) || !grownValues.SetSize(capacity)) return false;
  for (uint64_t& k : grownKeys) k = 0;
  for (uint64_t i = 0; i < keys.size; ++i) {
    if (keys[i] == 0) continue;
    uint64_t j = Slot(keys[i] - 1, capacity);
    while (grownKeys[j] != 0) j = (j + 1) & (capacity - 1);
    grownKeys[j] = keys[i];
    grownValues[j] = values[i];
  }
  keys = std::move(grownKeys);
  values = std::move(grownValues);
  return true;
}

int LPDFKeyMap::Insert(uint64_t key, uint64_t value) {
  if (key == UINT64_MAX) return -1;
  if (Find(key)) return 0;
  // With 64 slots the 32nd key still fits (32 * 2 = 64); the 33rd doubles the table to 128.
  if ((count + 1) * 2 > keys.size && !Grow()) return -1;
  uint64_t i = Slot(key, keys.size);
  while (keys[i] != 0) i = (i + 1) & (keys.size - 1);
  keys[i] = key + 1;
  values[i] = value;
  ++count;
  return 1;
}

bool LPDFKeyMap::Set(uint64_t key, uint64_t value) {
  if (keys.size != 0 && key != UINT64_MAX) {
    for (uint64_t i = Slot(key, keys.size); keys[i] != 0; i = (i + 1) & (keys.size - 1)) {
      if (keys[i] == key + 1) {
        values[i] = value;
        return true;
      }
    }
  }
  return Insert(key, value) == 1;
}

void LPDFKeyMap::Clear() {
  keys.Free();
  values.Free();
  count = 0;
}

void LPDFKeyMap::Swap(LPDFKeyMap& other) {
  std::swap(keys, other.keys);
  std::swap(values, other.values);
  std::swap(count, other.count);
}
