// The strip at the bottom of a main window: up to eight parts side by side (icon, text, tooltip,
// click command), one of which may hold the zoom control: a pop-up of zoom levels (control 803),
// two painted zoom buttons and a slider (control 802). The strip is painted control 800, placed
// by the framework at the bottom edge. Main windows derive from LStatusBar. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "graphics/LGuiCocoaImage.h"
#include "gui/framework/LPaintControl.h"
#include "platform/appkit/AKObject.h"

class AKView;
class LStatusBar;

constexpr int kControlIdZoomMenu = 803;

// A painted zoom button of the strip: four looks, its rectangle in the strip and its state.
struct LStatusBarZoomButton {
  // Interface images by number; a zero hover or pressed id reuses the normal image.
  LStatusBarZoomButton(int normalId, int hoverId, int pressedId, bool zoomIn);
  // Under the desktop's theme: the theme's image button (its face in every state) with the
  // theme's zoom icon, at the control's scale. live: the bar takes clicks (not busy).
  void Paint(LPaintContext* context, bool dark, double scale, bool live = true) const;
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }

  LGuiCocoaImage normal, hover, pressed, disabled;
  int x = 0, y = 0, w = 0, h = 0;
  bool hidden = false;
  bool enabled = true;
  bool hovered = false;
  bool isPressed = false;
  bool zoomIn = false;  // the glyph drawn when the interface images are missing
  char tip[260] = {};
};

struct LStatusBarPart {
  char text[260] = {};
  char tip[260] = {};
  unsigned width = 0;
  std::unique_ptr<LStatusBarZoomButton> zoomOut, zoomIn;
  LGuiCocoaImage icon;
  int command = -1;
};

class LStatusBarPainter final : public LCustomPaintControl {
 public:
  // Texts alone: Tab passes it by. With the zoom buttons, each of them is a stop of its own (zoom
  // out, then zoom in), Space and Return pressing it as a click does.
  bool IsKeyboardStop() const override;
  bool HasKeyStops() const override;
  bool MoveKeyStop(int direction) override;
  void EnterKeyStops(int direction) override;
  bool GetFocusRect(LRectangle* r) const override;
  bool OnKeyDown(LKey key) override;
  explicit LStatusBarPainter(LStatusBar* bar) : bar(bar) {}
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnSize() override;
  void OnBackingScaleChanged(double scale) override;
  void OnPaint(LPaintContext* context) override;
  // Assistive tools see a status bar of its parts' texts (buttons where a click gives a command)
  // and the zoom buttons.
  bool DescribeAccessibleControl(AKAccessibleInfo* info) const override;
  int GetAccessiblePartCount() const override;
  bool DescribeAccessiblePart(int part, AKAccessibleInfo* info, LRectangle* pixels) const override;
  // A text part's characters where they are drawn, so that its shown text can be told from the
  // empty rest of its part.
  bool GetAccessiblePartText(int part, AKAccessibleTextState* state) const override;
  bool GetAccessiblePartCharacterRect(int part, int offset, LRectangle* rect) const override;
  // The content view of the owner window; null while unbound.
  AKView* GetParentView() const;

  LStatusBar* bar;
  LFontDescription font;
  int keyStop = 0;  // 0 zoom out, 1 zoom in
};

class LStatusBar {
 public:
  static constexpr int kMaxParts = 8;

  LStatusBar();
  virtual ~LStatusBar();
  LStatusBar(const LStatusBar&) = delete;
  LStatusBar& operator=(const LStatusBar&) = delete;

  // Makes control 800 on the window of the content view and registers the bar with the view.
  void Create(AKView* parentView);
  // rightEdges[i] = -1 gives part i the width not yet used; the edges are kept, so that the
  // parts follow the bar's width when it changes.
  void SetParts(int count, const int* rightEdges);
  void SetPartText(const char* text, int index);
  void Show(bool show);
  // levels: percentages (levelCount of them), or null for 100, 75, 50, 25 and 5; fitCommand -1
  // leaves out "Fit to View".
  void SetupZoom(LWindow* window, int partIndex, int zoomCommand, const int* levels,
                 int levelCount, int fitCommand, uint32_t fitKey);
  // The zoom pop-up's width (pixels): each of its items and the automatic zoom at the largest
  // level shown whole.
  int ZoomMenuWidth() const;
  // The side of a zoom button as the desktop's theme draws it (its image button), in pixels; 0
  // where no theme draws them.
  int ThemeZoomButtonSide() const;
  int SetZoom(int percent, bool automatic);
  int GetZoom() const;
  void ZoomIn();
  void ZoomOut();
  // From the native slider and pop-up of the bar's window (through the framework's hooks).
  void OnZoomSliderChanged(AKView* control);
  void OnZoomMenuSelected(AKView* control);
  // After the framework placed control 800.
  void OnParentSized();
  // Places control 800 at the bottom of the client area (taking its height off clientHeight),
  // then lays the zoom control out.
  void LayoutInWindow(int clientWidth, int* clientHeight);

  void OnMouseMove(int x, int y);
  void OnMouseLeave();
  void OnLButtonDown(int x, int y);
  void OnLButtonUp(int x, int y);

  // The bar registered on a content view; null when none.
  static LStatusBar* FromView(const AKView* contentView);

  LStatusBarPainter painter;
  AKRef<AKView> parentView;  // retained: the destructor unregisters the bar from it
  LStatusBarPart parts[kMaxParts];
  int partCount = 0;
  int zoomPartIndex = -1;
  int zoomMin = 0, zoomMax = 0;
  int zoomX = 0;
  bool tooltipShown = false;
  bool visible = true;
  char zoomText[260] = {};
  int zoomTextItem = -1;
  int zoomCommand = 0;

 private:
  int edges_[kMaxParts] = {};
  int edgeCount_ = 0;
  friend class LStatusBarPainter;
  LWindow* Owner() const { return painter.window; }
  // The zoom buttons shown, zoom out first; empty without them.
  std::vector<LStatusBarZoomButton*> ShownZoomButtons() const;
  // Whether the bar takes clicks: not while its zoom slider is disabled (the window busy).
  bool Live() const;
  int Gap() const;
  int PartAt(int x) const;
  int ClickedPart(int x) const;
  int PartLeft(int index) const;
  // The box a part's text is drawn in (pixels of the bar), after its icon and gap; empty when
  // the part leaves no room.
  LRectangle TextBox(int index) const;
  void LayoutZoom();
  // Part widths from the kept right edges and the bar's width now.
  void ApplyEdges();
  void SetZoomText(int percent, bool automatic);
  void SetToolTip(const char* text);
  void Paint(LPaintContext* context);
};
