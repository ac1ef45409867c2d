#include "codecs/OpenExrComponent.h"

#include <string>

LOpenExrComponent::LOpenExrComponent() {
  std::string path;
  if (IsComponentAvailable(kOpenExrComponentName, path)) Bind(path.c_str());
}

LOpenExrComponent::LOpenExrComponent(const char* libraryPath) { Bind(libraryPath); }

bool LOpenExrComponent::Bind(const char* path) {
  library.Open(path);
  QV_RESOLVE_ENTRY_POINTS(QV_OPENEXR_ENTRY_POINTS, library, LMissingEntryPoints::ClearAllAndClose,
                          loaded);
  return loaded;
}

const LOpenExrComponent* GetSharedOpenExrComponent() {
  return GetSharedBinding<LOpenExrComponent>();
}
