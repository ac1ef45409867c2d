#include "image/support/LoadImageFile.h"

#include "base/threads/LProgressHandler.h"

// Weak, so that the codec framework's definition replaces it wherever that is linked.
__attribute__((weak)) int LoadImageFileWithProgress(LProgressHandler*, LImageBuffer*, const char*,
                                                    int) {
  return 0;
}

int LoadImageFile(LImageBuffer* out, const char* path, int lockTimeoutMs) {
  LDefaultProgressHandler nobody;
  return LoadImageFileWithProgress(&nobody, out, path, lockTimeoutMs);
}
