/*
 * Works out, without connecting to a bus, whether a session bus or an accessibility bus is within
 * reach. Environment variables and the socket in the runtime folder are tried first, and the
 * display is asked only when they show neither bus. The first query computes the answer and later
 * ones reuse it, so a bus that starts afterwards goes unnoticed. A display opened on the way stays
 * open until AKEndDesktopBusLookup closes it.
 */
#include "platform/appkit/gtk/AKDesktopBuses.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct DesktopBuses {
  bool session = false;
  bool accessibility = false;
};

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

bool RuntimeBusSocket() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string MachineId() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string id;
    if (std::getline(std::ifstream(path), id) && !id.empty()) return id;
  }
  return {};
}

// What the display itself tells: a bus that dbus-launch started for it owns a selection named
// after the user and the machine; the accessibility bus's launcher sets a root window property.
Display* gLookupDisplay = nullptr;

void AskDisplay(DesktopBuses* found) {
  Display* display = gLookupDisplay = XOpenDisplay(nullptr);
  if (!display) return;
  const passwd* user = getpwuid(getuid());
  const std::string machine = MachineId();
  if (!found->session && user && !machine.empty()) {
    const std::string name = std::string("_DBUS_SESSION_BUS_SELECTION_") + user->pw_name + "_" + machine;
    // True looks up an existing atom without creating one: a name nobody has interned gives None,
    // and then no selection of that name can have an owner.
    const Atom selection = XInternAtom(display, name.c_str(), True);
    found->session = selection != None && XGetSelectionOwner(display, selection) != None;
  }
  // A session bus already implies that the accessibility bus is reachable, so the root window is
  // read only without one.
  if (!found->session) {
    const Atom property = XInternAtom(display, "AT_SPI_BUS", True);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (property != None &&
        XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False,
                           XA_STRING, &type, &format, &items, &after, &data) == Success) {
      found->accessibility = data && items > 0;
    }
    if (data) XFree(data);
  }
}

const DesktopBuses& Buses() {
  static const DesktopBuses buses = [] {
    DesktopBuses found;
    found.session = IsSet("DBUS_SESSION_BUS_ADDRESS") || RuntimeBusSocket();
    found.accessibility = IsSet("AT_SPI_BUS_ADDRESS");
    if (!found.session && !found.accessibility) AskDisplay(&found);
    found.accessibility = found.accessibility || found.session;
    return found;
  }();
  return buses;
}

}  // namespace

bool AKSessionBusRunning() { return Buses().session; }

bool AKAccessibilityBusReachable() { return Buses().accessibility; }

void AKEndDesktopBusLookup() {
  if (gLookupDisplay) XCloseDisplay(gLookupDisplay);
  // Cleared so that a second call does not close the connection twice.
  gLookupDisplay = nullptr;
}
