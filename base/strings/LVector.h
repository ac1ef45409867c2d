// A growable array {data, size, capacity} whose blocks come from the checked allocator. A growth
// that is refused keeps the block, the size and the contents, and reports false.
#pragma once

#include <cstdint>
#include <utility>

#include "base/threads/LMemory.h"

template <class T>
class LVector {
 public:
  LVector() = default;
  LVector(const LVector&) = delete;
  LVector& operator=(const LVector&) = delete;
  LVector(LVector&& other) noexcept : data(other.data), size(other.size), capacity(other.capacity) {
    other.data = nullptr;
    other.size = other.capacity = 0;
  }
  LVector& operator=(LVector&& other) noexcept {
    if (this != &other) {
      delete[] data;
      data = other.data;
      size = other.size;
      capacity = other.capacity;
      other.data = nullptr;
      other.size = other.capacity = 0;
    }
    return *this;
  }
  ~LVector() { delete[] data; }

  // Capacity 0 releases the block. Otherwise a new block of newCapacity elements takes the
  // first min(size, newCapacity) elements and the old block is freed.
  bool SetCapacity(uint64_t newCapacity) {
    if (newCapacity == capacity) return true;
    if (newCapacity == 0) {
      Free();
      return true;
    }
    T* block = NewArrayChecked<T>(newCapacity);
    if (!block) return false;
    if (size > newCapacity) size = newCapacity;
    for (uint64_t i = 0; i < size; ++i) block[i] = std::move(data[i]);
    delete[] data;
    data = block;
    capacity = newCapacity;
    return true;
  }
  // Grows the capacity to max(2 x capacity, newSize) when it is too small; shrinking keeps the
  // block. False when the growth was refused (the vector is then unchanged).
  bool SetSize(uint64_t newSize) {
    if (newSize == size) return true;
    if (capacity < newSize) {
      const uint64_t doubled = capacity > UINT64_MAX / 2 ? UINT64_MAX : capacity * 2;
      if (!SetCapacity(doubled > newSize ? doubled : newSize)) return false;
    }
    size = newSize;
    return true;
  }
  // Appends one element; false when the growth was refused. The value may be one of the
  // vector's own elements: it is copied before the growth frees the old block.
  bool Add(const T& value) {
    const uint64_t index = size;
    const uintptr_t at = reinterpret_cast<uintptr_t>(&value);
    if (size >= capacity && at >= reinterpret_cast<uintptr_t>(data) &&
        at < reinterpret_cast<uintptr_t>(data + size)) {
      T copy = value;
      if (!SetSize(index + 1)) return false;
      data[index] = std::move(copy);
      return true;
    }
    if (!SetSize(index + 1)) return false;
    data[index] = value;
    return true;
  }
  // Removes the element at index, moving the later ones down.
  void RemoveAt(uint64_t index) {
    if (index >= size) return;
    for (uint64_t i = index + 1; i < size; ++i) data[i - 1] = std::move(data[i]);
    --size;
  }

  T& operator[](uint64_t index) { return data[index]; }
  const T& operator[](uint64_t index) const { return data[index]; }
  uint64_t Size() const { return size; }
  bool IsEmpty() const { return size == 0; }
  T* begin() { return data; }
  T* end() { return data + size; }
  const T* begin() const { return data; }
  const T* end() const { return data + size; }

  // Size 0, keeping the block.
  void Clear() { size = 0; }
  // Releases the block: no block, size 0, capacity 0.
  void Free() {
    delete[] data;
    data = nullptr;
    size = capacity = 0;
  }

  T* data = nullptr;
  uint64_t size = 0;
  uint64_t capacity = 0;
};
