// The window host is a module of its own, a shared object beside the program that is loaded only
// when a window is needed: a run that stays on the headless host maps no toolkit, theme or
// display library. The module has one entry point, looked up by name, whose table is checked
// before anything in it is called.
#pragma once

#include <cstdint>
#include <string>

struct AKWindowHostModule {
  uint32_t version;  // kAKWindowHostModuleVersion of the build that made the module
  uint32_t size;     // sizeof(AKWindowHostModule) there
  // Opens the display and installs the host; false when no display can be opened (the headless
  // host then stays in place).
  bool (*install)();
};

inline constexpr uint32_t kAKWindowHostModuleVersion = 1;
// The file beside the program, and the entry point in it.
inline constexpr const char* kAKWindowHostModuleFile = "quorvanta-window-host.so";
inline constexpr const char* kAKWindowHostModuleEntry = "AKWindowHostModuleEntry";
extern "C" {
typedef const AKWindowHostModule* (*AKWindowHostModuleEntryFunction)();
}

enum class AKWindowHostLoad { kInstalled, kNoDisplay, kUnusable };

// Loads the module beside the running program once and installs its host. kUnusable (with why
// in problem) when the module is missing, cannot be loaded or is of another build.
AKWindowHostLoad AKLoadWindowHostModule(std::string* problem);
