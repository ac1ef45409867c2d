// What shows the view model's windows: a host supplies the screens, one peer per window (the
// thing that carries the window's pixels and receives its input), the pointer state, cursors,
// the clipboard, and the system's file and colour dialogs. The headless host renders into
// images; the GTK host shows real windows. One host is installed per process, on the main thread,
// before the first window is made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/AKColor.h"
#include "platform/appkit/AKGeometry.h"
#include "platform/appkit/AKScreen.h"

class AKCursor;
class AKWindow;

// The native side of one window. Coordinates are screen points (bottom-left origin) of the
// window's client area: the content rectangle of the window's frame.
class AKWindowPeer {
 public:
  virtual ~AKWindowPeer() = default;
  virtual void SetClientRect(const AKRect& rect) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void MakeKey() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // Asks for a redraw of a rectangle of the client area (points, top-left origin).
  virtual void Invalidate(const AKRect& rect) = 0;
  // Draws what was invalidated now.
  virtual void DisplayNow() = 0;
  virtual void SetStyle(uint64_t styleMask) = 0;
  virtual void SetLevel(int level) = 0;
  virtual void SetParent(AKWindow* parent) = 0;
  virtual void SetMinimized(bool minimized) = 0;
  virtual void SetFullScreen(bool on) = 0;
  // The least client size the user can resize the window to (points).
  virtual void SetContentMinSize(const AKSize& size) { (void)size; }
  // The window is going away: release the native resources (the peer is deleted next).
  virtual void Close() = 0;
};

// One group of the file dialog's type filter: a name and extensions without dots ("*": all).
struct AKFileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct AKFilePanelRequest {
  enum Mode { kOpen, kSave };
  Mode mode = kOpen;
  std::string title;
  std::string prompt;            // the accepting button's label; empty: the dialog's own
  std::string directory;         // starting folder; empty: the dialog's choice
  std::string nameFieldValue;    // save: the proposed file name
  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool allowsMultipleSelection = false;
  bool canCreateDirectories = true;
  std::vector<AKFileFilter> filters;  // none: every file
  int selectedFilter = 0;             // index into filters
  AKWindow* parent = nullptr;
};

struct AKFilePanelResult {
  bool accepted = false;
  std::vector<std::string> paths;
  int selectedFilter = -1;  // the filter in force when the dialog closed, -1 without filters
};


struct AKPrintRequest;

class AKHost {
 public:
  virtual ~AKHost() = default;
  virtual const char* GetName() const = 0;
  virtual std::vector<AKScreenInfo> GetScreens() = 0;
  virtual AKWindowPeer* CreatePeer(AKWindow* window) = 0;
  // The pointer in screen points; buttons as bits (1 left, 2 right, 4 middle); modifier flags.
  virtual AKPoint GetMouseLocation() = 0;
  virtual uint64_t GetPressedMouseButtons() = 0;
  virtual uint64_t GetModifierFlags() = 0;
  virtual void SetCursor(AKCursor* cursor) = 0;
  virtual void Beep() {}
  // Whether what lies below a window shows through the ground it leaves unpainted (a compositing
  // manager blending a translucent window); where it does not, that ground is the window's own.
  virtual bool HasSeeThroughWindows() const { return true; }
  // Runs the system file dialog modally.
  virtual AKFilePanelResult RunFilePanel(const AKFilePanelRequest& request) = 0;
  // Runs the colour dialog modally with the colour; true and the chosen colour on acceptance.
  virtual bool RunColorPanel(AKColor* color, AKWindow* parent, const std::string& title) = 0;
  // Ends the file and colour dialogs running now as their Cancel does: a quit (an ending signal)
  // cannot wait for the user, and the windows under them cannot close first.
  virtual void CancelRunningPanels() {}
  // Runs a print job: its panel (unless it exports to a file), then its pages.
  virtual int RunPrintOperation(const AKPrintRequest& request);
};

// The installed host; the headless host when none was installed.
AKHost* AKGetHost();
// Installs a host (not owned; it must outlive every window). Main thread, before windows exist.
void AKSetHost(AKHost* host);
