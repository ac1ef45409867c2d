// An owned plain array held through one pointer (null when empty), allocated with the checked
// allocator and freed with delete[] (elements are destroyed last to first).
#pragma once

#include <cstdint>

#include "base/threads/LMemory.h"

template <class T>
class LArray {
 public:
  LArray() = default;
  explicit LArray(T* block) : data(block) {}
  LArray(const LArray&) = delete;
  LArray& operator=(const LArray&) = delete;
  LArray(LArray&& other) noexcept : data(other.data) { other.data = nullptr; }
  LArray& operator=(LArray&& other) noexcept {
    if (this != &other) Attach(other.Release());
    return *this;
  }
  ~LArray() { delete[] data; }

  // Frees the current array and stores a new checked array of count elements; returns it, null
  // when refused.
  T* Allocate(uint64_t count) {
    Free();
    data = NewArrayChecked<T>(count);
    return data;
  }
  void Free() {
    delete[] data;
    data = nullptr;
  }
  // Takes ownership of a block made with new[] (or NewArrayChecked), freeing the current one.
  void Attach(T* block) {
    if (block == data) return;
    delete[] data;
    data = block;
  }
  T* Release() {
    T* block = data;
    data = nullptr;
    return block;
  }

  T* Get() const { return data; }
  bool IsNull() const { return data == nullptr; }
  T& operator[](uint64_t index) const { return data[index]; }

  T* data = nullptr;
};
