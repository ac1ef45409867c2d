// The info bar: a strip between the main window's content and its status bar with a message, up
// to three buttons that send commands to the window, and a close mark. It is painted control
// 9599 of the main window.
#pragma once

#include <string>
#include <vector>

#include "graphics/LGeometry.h"
#include "gui/framework/LPaintControl.h"

class LWindow;

constexpr int kInfoBarControlId = 9599;

struct LInfoBarButton {
  std::string text;
  int command = -1;
  LRectangle rect{};
};

// Where everything of the bar goes, from its size, the owner's character metrics and the
// measured text widths (whole pixels); a close width above 0 is that of a close button standing
// in for the close mark.
struct LInfoBarLayout {
  LRectangle close{};
  LRectangle buttons[3]{};
  int messageX = 0;
  int messageSpace = 0;
};
LInfoBarLayout LayoutInfoBar(int width, int height, float charWidth, float charHeight,
                             int messageWidth, const int buttonTextWidths[3], int closeWidth = 0);
// The bar's height for a character height.
int InfoBarHeight(float charHeight);

class LInfoBar final : public LCustomPaintControl {
 public:
  // Creates control 9599 on the owner and attaches to it, hidden.
  void Create(LWindow* owner);
  // Fills and shows the bar; a button exists when its text is not empty; close command -1
  // gives 0. Over-long button texts are cut to 259 bytes; the message is kept whole (its tip
  // shows what the bar's width cuts).
  void ShowMessage(const char* message, const char* button1, int command1, const char* button2,
                   int command2, const char* button3, int command3, int closeCommand, int type);
  void Hide();
  // Takes the bar's height off the bottom of the area when shown and places it there.
  void Place(int* x, int* y, int* width, int* height);

  // Element under the point: a button's command or the close command; -1 for none.
  int HitTest(int x, int y) const;
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnPaint(LPaintContext* context) override;
  // Keyboard: each button, then the close mark, is a stop of its own; Space and Return press it
  // as a click does.
  bool HasKeyStops() const override { return true; }
  bool MoveKeyStop(int direction) override;
  void EnterKeyStops(int direction) override;
  bool GetFocusRect(LRectangle* r) const override;
  bool OnKeyDown(LKey key) override;
  // Assistive tools see an info bar holding its buttons and the close button.
  bool DescribeAccessibleControl(AKAccessibleInfo* info) const override;
  int GetAccessiblePartCount() const override;
  bool DescribeAccessiblePart(int part, AKAccessibleInfo* info, LRectangle* pixels) const override;
  // Lays the bar out for its current size (what painting does first).
  void UpdateLayout();
  // Where everything goes on a bar of the width.
  LInfoBarLayout LayoutAt(int barWidth) const;

  LWindow* owner = nullptr;
  bool shown = false;
  std::string message;
  // What the bar's copy button puts on the clipboard (a path it names).
  std::string copyText;
  LInfoBarButton buttons[3];
  int closeCommand = 0;
  LRectangle closeRect{};
  int hover = -1;
  int pressed = -1;
  int type = 0;
  int keyStop = 0;  // the n-th of KeyStops()
  // Relayout of the owner when the bar appears or goes (its OnResized).
  void (*relayoutOwner)(LWindow* owner) = nullptr;

 private:
  // The commands of the stops in order: the buttons shown, then the close mark.
  std::vector<int> KeyStops() const;
  // The close mark's box for the focus ring and assistive tools.
  LRectangle CloseRing() const;
  // What a click on the element of the command does.
  void Press(int command);
  // Draws the bar as the desktop theme draws its message bars; false where no theme draws.
  bool PaintThemed(LPaintContext* context);

  int messageX_ = 0;
  int messageSpace_ = 0;
  bool wrapped_ = false;  // the message takes more than one line
};
