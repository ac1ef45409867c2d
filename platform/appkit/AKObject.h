// The base of the view model's objects: a reference count (objects live while someone holds a
// reference: the creator, a superview, the application's window list, an event in the queue)
// and values attached under opaque keys, the stand-in of the platform's associated objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

class AKObject {
 public:
  AKObject() = default;
  virtual ~AKObject();
  AKObject(const AKObject&) = delete;
  AKObject& operator=(const AKObject&) = delete;

  // A new object starts with one reference, the creator's. Counting is atomic so that a worker
  // may drop a reference it was handed; everything else about an object is main-thread only.
  void Retain() const { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() const {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // Values attached under a key (the address of a private static byte). Storing 0 keeps an
  // entry that reads back as 0; objects are retained while attached. Main thread only.
  void SetAssociatedValue(const void* key, uint64_t value);
  uint64_t GetAssociatedValue(const void* key) const;
  void SetAssociatedObject(const void* key, AKObject* object);
  AKObject* GetAssociatedObject(const void* key) const;
  void RemoveAssociation(const void* key);

 private:
  struct Association {
    const void* key;
    uint64_t value;
    AKObject* object;
  };
  Association* FindAssociation(const void* key) const;

  mutable std::atomic<int> refs_{1};
  std::vector<Association> associations_;
};

// A counted reference. Adopt takes over the creator's reference of a new object.
template <class T>
class AKRef {
 public:
  AKRef() = default;
  AKRef(T* object) : object_(object) {  // NOLINT: implicit on purpose, like a retain
    if (object_) object_->Retain();
  }
  AKRef(const AKRef& other) : AKRef(other.object_) {}
  AKRef(AKRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <class U>
  AKRef(const AKRef<U>& other) : AKRef(other.Get()) {}
  ~AKRef() {
    if (object_) object_->Release();
  }
  AKRef& operator=(AKRef other) {
    std::swap(object_, other.object_);
    return *this;
  }
  static AKRef Adopt(T* object) {
    AKRef ref;
    ref.object_ = object;
    return ref;
  }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(const T* other) const { return object_ == other; }
  bool operator!=(const T* other) const { return object_ != other; }
  void Reset() { *this = AKRef(); }

 private:
  T* object_ = nullptr;
};

// A new object held by the returned reference only.
template <class T, class... Args>
AKRef<T> AKMake(Args&&... args) {
  return AKRef<T>::Adopt(new T(std::forward<Args>(args)...));
}
