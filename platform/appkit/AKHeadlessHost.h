// The host without a display: windows draw into image surfaces at their backing scale, screens
// are whatever the test sets, input is posted by the caller, and the file and colour dialogs
// answer through functions the caller installs. Tests and batch rendering use it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/AKCursor.h"
#include "platform/appkit/AKHost.h"
#include "platform/appkit/AKPrintOperation.h"

typedef struct _cairo_surface cairo_surface_t;

class AKHeadlessHost : public AKHost {
 public:
  AKHeadlessHost();
  ~AKHeadlessHost() override;

  // The instance used when no host was installed.
  static AKHeadlessHost* GetDefault();

  const char* GetName() const override { return "headless"; }
  std::vector<AKScreenInfo> GetScreens() override { return screens_; }
  AKWindowPeer* CreatePeer(AKWindow* window) override;
  AKPoint GetMouseLocation() override { return mouse_; }
  uint64_t GetPressedMouseButtons() override { return buttons_; }
  uint64_t GetModifierFlags() override { return modifiers_; }
  void SetCursor(AKCursor* cursor) override { cursor_ = cursor; }
  void Beep() override { ++beeps_; }
  AKFilePanelResult RunFilePanel(const AKFilePanelRequest& request) override;
  bool RunColorPanel(AKColor* color, AKWindow* parent, const std::string& title) override;
  // Exports go to their PDF file; a panel is answered by printPanelResponder (none: cancelled),
  // and its pages are drawn into nothing.
  int RunPrintOperation(const AKPrintRequest& request) override;

  // ---- configuration
  // Replaces the screens (primary first) and tells the view model.
  void SetScreens(const std::vector<AKScreenInfo>& screens);
  // One screen of that size in points at that scale (visible frame = the frame less a 25-point
  // strip at the top).
  void SetSingleScreen(double width, double height, double scale);
  void SetPressedMouseButtons(uint64_t buttons) { buttons_ = buttons; }
  void SetModifierFlags(uint64_t flags) { modifiers_ = flags; }
  bool HasSeeThroughWindows() const override { return seeThrough_; }
  void SetSeeThroughWindows(bool seeThrough) { seeThrough_ = seeThrough; }

  // ---- rendering
  // The client area of the window drawn now in full, at its backing scale: a new ARGB32 surface
  // the caller destroys; null for a window of no size.
  cairo_surface_t* RenderWindow(AKWindow* window);
  // Display passes the window had (each redraws what was invalidated).
  int GetDisplayCount(AKWindow* window);
  std::string GetPeerTitle(AKWindow* window);

  // ---- input (queued; the run loop delivers it). Points are client-area points with a
  // top-left origin.
  void PostMouse(AKWindow* window, int type, AKPoint clientPoint, uint64_t modifiers = 0,
                 int clickCount = 1);
  void Click(AKWindow* window, AKPoint clientPoint, uint64_t modifiers = 0, int clickCount = 1);
  void RightClick(AKWindow* window, AKPoint clientPoint, uint64_t modifiers = 0);
  // A key press and release; the characters come from the keyboard layout in force.
  void PressKey(AKWindow* window, uint16_t keyCode, uint64_t modifiers = 0);
  void PostKey(AKWindow* window, int type, uint16_t keyCode, uint64_t modifiers, bool repeat);
  void PostScroll(AKWindow* window, AKPoint clientPoint, double dx, double dy, bool precise);
  // Types text: one key press per character, on the key of the layout that gives it (with
  // shift when needed), or as composed text (no key) for characters no key gives, as an input
  // method delivers them.
  void TypeText(AKWindow* window, const std::string& utf8);
  // The client point in the window's base coordinates.
  static AKPoint ClientToBase(AKWindow* window, AKPoint clientPoint);

  // ---- what the program asked of the host
  AKCursor* GetCursor() const { return cursor_.Get(); }
  std::function<AKFilePanelResult(const AKFilePanelRequest&)> filePanelResponder;
  std::function<bool(AKColor*)> colorPanelResponder;
  std::function<bool(AKPrintSettings*)> printPanelResponder;
  int printedPages = 0;  // pages drawn by the last print job
  AKFilePanelRequest lastFilePanelRequest;

 private:
  std::vector<AKScreenInfo> screens_;
  AKPoint mouse_;
  uint64_t buttons_ = 0;
  uint64_t modifiers_ = 0;
  AKRef<AKCursor> cursor_;
  int beeps_ = 0;
  bool seeThrough_ = true;
};
