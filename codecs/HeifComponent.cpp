/*
 * Loads libheif and fills the class's typed function pointers from it, then lets the whole process
 * share one such binding. Both constructors lead to Bind, which opens the library, resolves the
 * entry points and runs heif_init; only when all of that succeeds does IsLoaded answer true.
 * GetHeifComponent makes the shared binding under a lock and builds it anew on a later call if
 * loading failed.
 */
#include "codecs/HeifComponent.h"

#include <cstring>
#include <mutex>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "codecs/ComponentBindings.h"

LHeifComponent::LHeifComponent() {
  LDefaultProgressHandler silent;
  std::string path;
  if (EnsureComponentAvailable(&silent, kHeifComponentName, path)) Bind(path.c_str());
}

LHeifComponent::LHeifComponent(const char* libraryPath) { Bind(libraryPath); }

bool LHeifComponent::Bind(const char* path) {
#define QV_NAME_OF(name) #name,
#define QV_SLOT_OF(name) nullptr,
  // Names, slots and the stores below expand from one list, so index i means the same entry point
  // in all three.
  static const char* const names[] = {QV_HEIF_ENTRY_POINTS(QV_NAME_OF)};
  void* slots[] = {QV_HEIF_ENTRY_POINTS(QV_SLOT_OF)};
#undef QV_NAME_OF
#undef QV_SLOT_OF
  library.Open(path);
  loaded = ResolveComponentEntryPoints(library, names, slots, sizeof slots / sizeof *slots,
                                       LMissingEntryPoints::ClearAllAndClose);
  size_t index = 0;
#define QV_STORE(name) std::memcpy(&name, &slots[index++], sizeof(void*));
  QV_HEIF_ENTRY_POINTS(QV_STORE)
#undef QV_STORE
  // The library registers its codecs here; without it a context finds no decoder.
  if (loaded && heif_init(nullptr).code != heif_error_Ok) loaded = false;
  return loaded;
}

LHeifComponent* GetHeifComponent() {
  static std::recursive_mutex mutex;
  static LHeifComponent* instance = nullptr;
  // Held through construction too, so two first callers cannot each build a binding.
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (instance && instance->IsLoaded()) return instance;
  // Nobody was handed an unloaded binding, so it can be replaced.
  delete instance;
  instance = new (std::nothrow) LHeifComponent();
  return instance && instance->IsLoaded() ? instance : nullptr;
}
