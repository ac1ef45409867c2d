#include "codecs/OpenJpegComponent.h"

#include <string>

LOpenJpegComponent::LOpenJpegComponent() {
  std::string path;
  if (IsComponentAvailable(kOpenJpegComponentName, path)) Bind(path.c_str());
}

LOpenJpegComponent::LOpenJpegComponent(const char* libraryPath) { Bind(libraryPath); }

bool LOpenJpegComponent::Bind(const char* path) {
  library.Open(path);
  QV_RESOLVE_ENTRY_POINTS(QV_OPENJPEG_ENTRY_POINTS, library, LMissingEntryPoints::ClearAllAndClose,
                          loaded);
  return loaded;
}

const LOpenJpegComponent* GetSharedOpenJpegComponent() {
  return GetSharedBinding<LOpenJpegComponent>();
}
