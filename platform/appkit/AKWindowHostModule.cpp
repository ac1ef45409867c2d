#include "platform/appkit/AKWindowHostModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>

namespace {

std::string ModulePath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return kAKWindowHostModuleFile;
  const std::string program(self, static_cast<size_t>(n));
  return program.substr(0, program.rfind('/') + 1) + kAKWindowHostModuleFile;
}

const AKWindowHostModule* LoadModule(std::string* problem) {
  const std::string path = ModulePath();
  // Global, as the toolkit was when the program linked it: its interface files name types whose
  // functions it looks up in the program's scope.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!handle) {
    const char* why = dlerror();
    *problem = "the window host " + path + " could not be loaded (" + (why ? why : "unknown") + ")";
    return nullptr;
  }
  auto entry =
      reinterpret_cast<AKWindowHostModuleEntryFunction>(dlsym(handle, kAKWindowHostModuleEntry));
  const AKWindowHostModule* module = entry ? entry() : nullptr;
  if (!module || module->version != kAKWindowHostModuleVersion ||
      module->size != sizeof(AKWindowHostModule) || !module->install) {
    *problem = "the window host " + path + " is not of this build of the program";
    return nullptr;  // stays loaded: its initialisers ran, and unloading them is not safe
  }
  return module;
}

}  // namespace

AKWindowHostLoad AKLoadWindowHostModule(std::string* problem) {
  static std::string why;
  static const AKWindowHostModule* module = LoadModule(&why);
  if (!module) {
    if (problem) *problem = why;
    return AKWindowHostLoad::kUnusable;
  }
  return module->install() ? AKWindowHostLoad::kInstalled : AKWindowHostLoad::kNoDisplay;
}
