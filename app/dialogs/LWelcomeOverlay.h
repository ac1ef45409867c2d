// The welcome overlay of the first runs: it covers the main window with a large "Click to Get
// Started" button and tips at the main controls; any click closes it, after which the window is
// told to carry on (window message 2198) and the overlay is not shown again.
#pragma once

#include <functional>
#include <vector>

#include "graphics/LGeometry.h"
#include "graphics/LGuiCocoaImage.h"
#include "gui/framework/LPaintControl.h"
#include "gui/framework/LTimerHandler.h"
#include "gui/framework/LWindow.h"
#include "gui/framework/LWindowMessages.h"
#include "gui/windows/LPopupWindow.h"

constexpr int kWelcomeOverlayControlId = 2500;
constexpr int kWelcomeClosedMessage = 2198;
constexpr int kWelcomeClickMessage = 3000;
constexpr int kWelcomeTipsMessage = 3001;

struct LHelpEntry {
  const char* text;
  int target;    // what the tip points at, for the owner's locator
  float x, y;    // where it points without a locator: fractions of the window's size
  int maxWidth;  // average character widths
};

// The button's rectangle for a panel size and the owner's character metrics; compact when the
// panel is narrower than 60 or lower than 30 characters.
LRectangle WelcomeButtonRect(int width, int height, float charWidth, float charHeight, bool* compact);
// Whether the main window shows the overlay at this start.
bool ShouldShowWelcomeOverlay();

// How badly a tip's rectangle sits: the area outside the frame plus the area it shares with the
// tips placed before it (0: inside and clear of them). Any consistent rectangle units.
double TipPlacementCost(const AKRect& tip, const AKRect& frame, const std::vector<AKRect>& placed);

// The frames of the controls a window shows (buttons, tabs, fields, labels, sliders, scroll
// bars, the menu bar's titles, the status bar's texts where their characters are, group boxes'
// titles) as its accessibility tree publishes them, in points of its client area; the insides of
// lists and menus are not counted. No welcome tip covers any of them.
std::vector<AKRect> ShownControlFrames(AKWindow* window);

class LHelpOverlayWindow;

class QVWelcomePanel final : public LCustomPaintControl {
 public:
  void OnMouseMove(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  // Return, Space and Escape close it as a click does.
  bool OnKeyDown(LKey key) override;
  // A keyboard's and a screen reader's way in: a named panel holding the one button, which has
  // the focus while the overlay is up.
  bool HasKeyStops() const override { return true; }
  bool MoveKeyStop(int) override { return false; }
  bool GetFocusRect(LRectangle* r) const override;
  bool DescribeAccessibleControl(AKAccessibleInfo* info) const override;
  int GetAccessiblePartCount() const override { return 1; }
  bool DescribeAccessiblePart(int part, AKAccessibleInfo* info, LRectangle* pixels) const override;
  // The button where it is drawn at the panel's size.
  LRectangle ButtonRect() const;
  void OnPaint(LPaintContext* context) override;
  // The owner's own drawing of its client area, where it lies under the panel.
  void DrawOwnerBelow(LPaintContext* context);

  LWindow* owner = nullptr;  // the main window, whose character metrics size the button
  LGuiCocoaImage picture;      // empty when the resources lack it
  LRectangle button{};
  bool hovered = false;
  bool painted = false;  // the owner below drawn once, which lays out its toolbar
};

// A popup of exactly the owner's frame holding the panel; closing it dismisses the welcome for good
// and posts the close message to the owner.
class LHelpOverlayWindow final : public LPopupWindow, private LInterWinMessageHandler, private LTimerHandler {
 public:
  // x, y, width, height: the owner's frame in screen pixels.
  LHelpOverlayWindow(LWindow* owner, const LHelpEntry* entries, int count, int closeMessage, int pictureId,
                     int x, int y, int width, int height);
  // Follows the owner's new frame.
  void Place(int x, int y, int width, int height);
  ~LHelpOverlayWindow() override;
  bool Show();
  void OnInitDialog() override;
  void OnWindowReady() override;
  void OnDestroy() override;
  void OnActivate() override;
  // The overlay keeps the key while it is up, so that its tips stay shown.
  void TakeKey();
  // The tips' frames in screen points, one per entry (empty where no tip shows).
  std::vector<AKRect> TipFrames() const;

  // Where an entry's target lies in the owner's client pixels; false when it does not show, and
  // then neither does its tip. Without a locator the tips point at the entries' fractions.
  std::function<bool(int target, LRectangle* client)> locateTarget;

  QVWelcomePanel panel;

 private:
  void ShowTips();
  // The entries' targets in screen points (empty for none) and the screen pixel each tip is
  // first shown at; false while a target the owner knows has no place yet.
  bool LocateTargets();
  // Each tip in turn (from the last with reverse) takes the side of its target (or of the
  // controls stacked in its column) that keeps it inside the overlay, off every target and
  // control and off the tips placed before it; the total cost that remains.
  double ArrangeTips(bool reverse);
  void OnWindowMessage(int id, uint64_t, uint64_t) override;
  void OnTimer(int32_t id) override;

  LWindow* owner_;
  const LHelpEntry* entries_;
  int count_, closeMessage_;
  int x_, y_, width_, height_;
  std::vector<BubbleTip> tips_;
  struct Anchor {
    int x = 0, y = 0;  // screen pixels
    bool shown = false;
  };
  std::vector<AKRect> targets_;   // screen points
  std::vector<AKRect> controls_;  // screen points
  std::vector<Anchor> anchors_;
  bool arrangedReverse_ = false;
  // The tips came while a target had no place yet: they are placed again once it has one.
  bool unplaced_ = false;
  int relocations_ = 0;
};
