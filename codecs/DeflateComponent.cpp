/*
 * Resolves the listed entry points from a library path into function pointers, and hands out the
 * shared binding.
 */
#include "codecs/DeflateComponent.h"

#include <string>

LDeflateComponent::LDeflateComponent() {
  std::string path;
  // An unavailable component leaves loaded false and the entry points null.
  if (IsComponentAvailable(kDeflateComponentName, path)) Bind(path.c_str());
}

LDeflateComponent::LDeflateComponent(const char* libraryPath) { Bind(libraryPath); }

bool LDeflateComponent::Bind(const char* path) {
  library.Open(path);
  QV_RESOLVE_ENTRY_POINTS(QV_DEFLATE_ENTRY_POINTS, library, LMissingEntryPoints::ClearAllAndClose,
                          loaded);
  return loaded;
}

const LDeflateComponent* GetSharedDeflateComponent() {
  return GetSharedBinding<LDeflateComponent>();
}
