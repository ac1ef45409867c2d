/*
 * Over-allocates each heap block by 64 bytes so the pixel address can be rounded up, and keeps the
 * raw pointer for freeing.
 */
#include "image/model/LImageBufferStore.h"

#include "base/threads/LMemory.h"

namespace {
constexpr uint64_t kAlignment = 64;
}

LImageBufferHeapStore::LImageBufferHeapStore(uint64_t size)
    : LImageBufferStore(KindHeap, true), capacity(size) {
  if (size == 0 || size > UINT64_MAX - kAlignment) return;
  allocation = AllocatePixelMemory(size + kAlignment);
  if (!allocation) return;
  const uintptr_t address = reinterpret_cast<uintptr_t>(allocation);
  // An address ending in 0x10 moves up 48 bytes; the outer mask turns the 64 computed for an
  // aligned address into 0.
  data = allocation + ((kAlignment - (address & (kAlignment - 1))) & (kAlignment - 1));
}

LImageBufferHeapStore::~LImageBufferHeapStore() { FreePixelMemory(allocation); }

bool LImageBufferHeapStore::CanReuse(int requestKind, uint64_t size) const {
  return requestKind == KindHeap && capacity >= size && size >= capacity / 2;
}
