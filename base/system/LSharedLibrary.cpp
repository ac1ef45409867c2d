/*
 * Wraps dlopen, dlsym and dlclose around one handle; both ways of opening first close the library
 * held before, so even a failed open ends the use of addresses resolved earlier.
 */
#include "base/system/LSharedLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

bool LSharedLibrary::Open(const char* path) {
  Close();
  struct stat info;
  if (!path || !path[0] || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // RTLD_LOCAL keeps the library's symbols from satisfying references in libraries loaded later.
  handle = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
  return handle != nullptr;
}

bool LSharedLibrary::OpenByName(const char* fileName) {
  Close();
  if (!fileName || !fileName[0]) return false;
  handle = dlopen(fileName, RTLD_LAZY | RTLD_LOCAL);
  return handle != nullptr;
}

void* LSharedLibrary::Resolve(const char* symbol) const {
  return handle && symbol ? dlsym(handle, symbol) : nullptr;
}

void LSharedLibrary::Close() {
  if (handle) dlclose(handle);
  handle = nullptr;
}
