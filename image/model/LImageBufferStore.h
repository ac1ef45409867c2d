// Owners of pixel memory. A heap store allocated the memory itself (64-byte aligned) and frees
// it; an external store refers to memory that belongs to somebody else and never frees it.
#pragma once

#include <cstdint>

class LImageBufferStore {
 public:
  enum : int32_t { KindHeap = 1, KindExternal = 3 };

  virtual ~LImageBufferStore() = default;
  // Whether a buffer re-created with (kind, value) may keep this store: a byte count for heap
  // stores, a data address for external ones.
  virtual bool CanReuse(int kind, uint64_t value) const = 0;

  uint8_t* data = nullptr;  // plane 0, or the plane-pointer table of layout 1; null: no memory
  int32_t kind = 0;
  bool movable = false;  // may pass from one buffer to another

 protected:
  LImageBufferStore(int32_t kind, bool movable) : kind(kind), movable(movable) {}
  LImageBufferStore(const LImageBufferStore&) = delete;
  LImageBufferStore& operator=(const LImageBufferStore&) = delete;
};

class LImageBufferHeapStore : public LImageBufferStore {
 public:
  // Asks for size bytes under the checked allocation rule; data stays null when refused or
  // when size is 0.
  explicit LImageBufferHeapStore(uint64_t size);
  ~LImageBufferHeapStore() override;
  // True for a heap request of between half and all of the capacity.
  bool CanReuse(int kind, uint64_t size) const override;

  uint8_t* allocation = nullptr;  // the raw block
  uint64_t capacity = 0;          // the requested byte count
};

class LImageBufferExternalStore : public LImageBufferStore {
 public:
  explicit LImageBufferExternalStore(void* memory) : LImageBufferStore(KindExternal, false) {
    data = static_cast<uint8_t*>(memory);
  }
  bool CanReuse(int kind, uint64_t address) const override {
    return kind == KindExternal && reinterpret_cast<uint64_t>(data) == address;
  }
};
