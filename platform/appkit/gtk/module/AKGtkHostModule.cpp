// The GTK host as the program loads it: the module's one entry point.
#include "platform/appkit/AKWindowHostModule.h"
#include "platform/appkit/gtk/AKGtkHost.h"

extern "C" __attribute__((visibility("default"))) const AKWindowHostModule*
AKWindowHostModuleEntry() {
  static const AKWindowHostModule module = {kAKWindowHostModuleVersion, sizeof(AKWindowHostModule),
                                            [] { return AKInstallGtkHost() != nullptr; }};
  return &module;
}
