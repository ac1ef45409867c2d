// Holds one reference to a platform object and gives it up when the holder goes: the object is
// released through the function it was stored with.
#pragma once

class LCocoaObjectHolder {
 public:
  using ReleaseFunction = void (*)(void* object);

  LCocoaObjectHolder() = default;
  LCocoaObjectHolder(void* object, ReleaseFunction release) : object(object), release(release) {}
  virtual ~LCocoaObjectHolder() { Clear(); }
  LCocoaObjectHolder(const LCocoaObjectHolder&) = delete;
  LCocoaObjectHolder& operator=(const LCocoaObjectHolder&) = delete;

  // Releases the object held now (when there is one) and takes the new one.
  void Reset(void* newObject, ReleaseFunction newRelease) {
    if (newObject == object) return;
    Clear();
    object = newObject;
    release = newRelease;
  }
  // Releases the object and clears the field.
  void Clear() {
    if (object != nullptr && release != nullptr) release(object);
    object = nullptr;
  }

  void* object = nullptr;
  ReleaseFunction release = nullptr;
};
