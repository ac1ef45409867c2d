// One owning pointer to a single object, deleted with the holder.
#pragma once

template <class T>
class LPtr {
 public:
  LPtr() = default;
  explicit LPtr(T* object) : ptr(object) {}
  LPtr(const LPtr&) = delete;
  LPtr& operator=(const LPtr&) = delete;
  LPtr(LPtr&& other) noexcept : ptr(other.ptr) { other.ptr = nullptr; }
  LPtr& operator=(LPtr&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~LPtr() { delete ptr; }

  // Deletes the held object (unless it is the new one) and holds object.
  void Reset(T* object = nullptr) {
    if (object == ptr) return;
    T* old = ptr;
    ptr = object;
    delete old;
  }
  T* Release() {
    T* object = ptr;
    ptr = nullptr;
    return object;
  }

  T* Get() const { return ptr; }
  T* operator->() const { return ptr; }
  T& operator*() const { return *ptr; }
  explicit operator bool() const { return ptr != nullptr; }
  bool IsNull() const { return ptr == nullptr; }

  T* ptr = nullptr;
};
