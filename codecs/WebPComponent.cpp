/*
 * Binds the three WebP libraries at run time by filling each class's function pointers from a
 * shared library file. The default constructors get the file's path from FindWebPFile, which may
 * fetch the component first, while the other constructors take the caller's path. Both ways end in
 * Bind, which opens the library and resolves the list of entry points its class declares in the
 * header.
 */
#include "codecs/WebPComponent.h"

#include <string>

#include "base/threads/LProgressHandler.h"
#include "codecs/ComponentBindings.h"

namespace {

// The component's file of that name, fetching the component when it is missing.
std::string FindWebPFile(const char* fileName) {
  LDefaultProgressHandler silent;
  std::string path;
  // An empty path stands for both failures: the component cannot be had, or it lacks this file.
  if (!EnsureComponentAvailable(&silent, kWebPComponentName, path)) return {};
  if (!FindComponentFile(kWebPComponentName, fileName, path)) return {};
  return path;
}

}  // namespace

LWebPComponent::LWebPComponent() {
  const std::string path = FindWebPFile("libwebp.so.7");
  // Without a path Bind is skipped, so loaded stays false and the entry points stay null.
  if (!path.empty()) Bind(path.c_str());
}

LWebPComponent::LWebPComponent(const char* libraryPath) { Bind(libraryPath); }

bool LWebPComponent::Bind(const char* path) {
  library.Open(path);
  QV_RESOLVE_ENTRY_POINTS(QV_WEBP_ENTRY_POINTS, library, LMissingEntryPoints::ClearAllAndClose,
                          loaded);
  return loaded;
}

LWebPMuxComponent::LWebPMuxComponent() {
  const std::string path = FindWebPFile("libwebpmux.so.3");
  if (!path.empty()) Bind(path.c_str());
}

LWebPMuxComponent::LWebPMuxComponent(const char* libraryPath) { Bind(libraryPath); }

bool LWebPMuxComponent::Bind(const char* path) {
  library.Open(path);
  QV_RESOLVE_ENTRY_POINTS(QV_WEBP_MUX_ENTRY_POINTS, library,
                          LMissingEntryPoints::ClearAllAndClose, loaded);
  return loaded;
}

LWebPDemuxComponent::LWebPDemuxComponent() {
  const std::string path = FindWebPFile("libwebpdemux.so.2");
  if (!path.empty()) Bind(path.c_str());
}

LWebPDemuxComponent::LWebPDemuxComponent(const char* libraryPath) { Bind(libraryPath); }

bool LWebPDemuxComponent::Bind(const char* path) {
  library.Open(path);
  QV_RESOLVE_ENTRY_POINTS(QV_WEBP_DEMUX_ENTRY_POINTS, library,
                          LMissingEntryPoints::ClearAllAndClose, loaded);
  return loaded;
}

const LWebPComponent* GetWebPComponent() { return GetSharedBinding<LWebPComponent>(); }
const LWebPMuxComponent* GetWebPMuxComponent() { return GetSharedBinding<LWebPMuxComponent>(); }
const LWebPDemuxComponent* GetWebPDemuxComponent() {
  return GetSharedBinding<LWebPDemuxComponent>();
}
