/*
 * Looks up libavif's functions by name at run time and keeps them as typed pointers;
 * GetAvifComponent shares one such binding, built under a lock.
 */
#include "codecs/AvifComponent.h"

#include <cstring>
#include <mutex>

#include "base/files/LPath.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ComponentBindings.h"

LAvifComponent::LAvifComponent() {
  LDefaultProgressHandler silent;
  std::string path;
  // Without a library path, loaded stays false and the pointers stay null.
  if (EnsureComponentAvailable(&silent, kAvifComponentName, path)) Bind(path.c_str());
}

LAvifComponent::LAvifComponent(const char* libraryPath) { Bind(libraryPath); }

bool LAvifComponent::Bind(const char* path) {
#define QV_NAME_OF(name) #name,
#define QV_SLOT_OF(name) nullptr,
  static const char* const names[] = {QV_AVIF_ENTRY_POINTS(QV_NAME_OF)};
  void* slots[] = {QV_AVIF_ENTRY_POINTS(QV_SLOT_OF)};
#undef QV_NAME_OF
#undef QV_SLOT_OF
  library.Open(path);
  loaded = ResolveComponentEntryPoints(library, names, slots, sizeof slots / sizeof *slots,
                                       LMissingEntryPoints::StopKeepOpen);
  // One list generates names, slots and these stores, so index pairs each slot with its member;
  // the copy runs even after a failed resolve, so callers must check loaded first.
  size_t index = 0;
#define QV_STORE(name) std::memcpy(&name, &slots[index++], sizeof(void*));
  QV_AVIF_ENTRY_POINTS(QV_STORE)
#undef QV_STORE
  return loaded;
}

LAvifComponent* GetAvifComponent() {
  static std::recursive_mutex mutex;
  static LAvifComponent* instance = nullptr;
  std::lock_guard<std::recursive_mutex> guard(mutex);
  // A loaded binding is never deleted here, so pointers already handed out stay valid.
  if (instance && instance->IsLoaded()) return instance;
  // Nobody was handed an unloaded binding, so it can be replaced.
  delete instance;
  instance = new (std::nothrow) LAvifComponent();
  return instance && instance->IsLoaded() ? instance : nullptr;
}
