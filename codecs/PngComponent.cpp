#include "codecs/PngComponent.h"

#include <string>

LPngComponent::LPngComponent() {
  std::string path;
  if (IsComponentAvailable(kPngComponentName, path)) Bind(path.c_str());
}

LPngComponent::LPngComponent(const char* libraryPath) { Bind(libraryPath); }

bool LPngComponent::Bind(const char* path) {
  library.Open(path);
  QV_RESOLVE_ENTRY_POINTS(QV_PNG_ENTRY_POINTS, library, LMissingEntryPoints::ClearAllAndClose,
                          loaded);
  return loaded;
}

const LPngComponent* GetSharedPngComponent() { return GetSharedBinding<LPngComponent>(); }
