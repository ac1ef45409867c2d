/*
 * Keeps the wired loader in one atomic pointer and sends both load calls through it, giving 0
 * while that pointer is null.
 */
#include "image/support/LoadImageFile.h"

#include <atomic>

#include "base/threads/LProgressHandler.h"

namespace {
std::atomic<LImageFileLoader> gLoader{nullptr};
}  // namespace

void SetImageFileLoader(LImageFileLoader loader) {
  gLoader.store(loader, std::memory_order_release);
}

LImageFileLoader GetImageFileLoader() { return gLoader.load(std::memory_order_acquire); }

int LoadImageFileWithProgress(LProgressHandler* progress, LImageBuffer* out, const char* path,
                              int lockTimeoutMs) {
  // Read once, so the null test and the call use the same pointer even if another thread rewires
  // it in between.
  const LImageFileLoader loader = GetImageFileLoader();
  return loader ? loader(progress, out, path, lockTimeoutMs) : 0;
}

int LoadImageFile(LImageBuffer* out, const char* path, int lockTimeoutMs) {
  LDefaultProgressHandler nobody;
  return LoadImageFileWithProgress(&nobody, out, path, lockTimeoutMs);
}
