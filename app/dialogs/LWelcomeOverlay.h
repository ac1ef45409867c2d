// The welcome overlay of the first runs: it covers the main window with a large "Click to Get
// Started" button and tips at the main controls; any click closes it, after which the window is
// told to carry on (window message 2198) and the overlay is not shown again.
#pragma once

#include "gui/framework/LPaintControl.h"
#include "gui/framework/LWindow.h"
#include "gui/framework/graphics/LGeometry.h"

constexpr int kWelcomeOverlayControlId = 2500;
constexpr int kWelcomeClosedMessage = 2198;

struct LHelpEntry {
  const char* text;
  float x, y;    // fractions of the window's size
  int maxWidth;  // average character widths
};
extern const LHelpEntry kMainWindowHelpEntries[7];

// The button's rectangle for a panel size and the owner's character metrics; compact when the
// panel is narrower than 60 or lower than 30 characters.
LRectangle WelcomeButtonRect(int width, int height, float charWidth, float charHeight, bool* compact);
// Whether the main window shows the overlay at this start.
bool ShouldShowWelcomeOverlay();

class QVWelcomePanel final : public LCustomPaintControl {
 public:
  // Covers the owner's area (x, y, w, h in pixels) and shows the tips.
  void Show(LWindow* owner, int x, int y, int w, int h);
  void Close();
  bool IsShown() const { return shown; }
  void OnMouseMove(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnPaint(LPaintContext* context) override;

  LWindow* owner = nullptr;
  LRectangle button{};
  bool hovered = false;
  bool shown = false;
  BubbleTip tips[7];
};
