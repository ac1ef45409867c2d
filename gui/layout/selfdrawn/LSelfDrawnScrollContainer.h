// Scrolling in the self-drawn toolkit: the painted scroll bars (a draggable thumb, page clicks; in
// the model's own drawing also arrows that repeat while held), the corner box between two bars,
// and the container whose content moves under them. Under the desktop's theme a bar is the
// theme's scroll bar, as the framework's scroll views show it: trough and slider, no arrows.
// Offsets are 0 or negative: the content moved towards the start.
#pragma once

#include <memory>

#include "gui/layout/LSelfDrawnMessage.h"

enum : int32_t {
  SDM_ResetScrollBar = 0x06000102,
  SDM_GetScrollY = 0x0C000102,
  SDM_GetScrollX = 0x0C000103,
  SDM_SetScrollBarPos = 0x0E000101,
  SDM_GetScrollBarState = 0x10000103,
  SDM_GetNotifySource = 0x10000401,
  SDM_SetScrollRange = 0x1E000101,
  SDM_SetWheelToChildren = 0x1A000102,
};

// What a bar reports to the container that owns it.
struct LSelfDrawnScrollBarState {
  int32_t part;         // 0 none, 1 thumb, 2 first arrow, 4 second arrow, 6 page back, 8 page forward
  float contentLength;  // content size along the bar
  float trackLength;    // the bar's (visible) length
  float offset;         // current offset, 0 or negative
  float position;       // thumb place in [0, 1]
};
static_assert(sizeof(LSelfDrawnScrollBarState) == 20);

// The offset a bar's press asks for: the thumb's place, a line (lineStep pixels) or a page, kept
// within [min(0, view - content), 0].
int ScrollOffsetForBarState(const LSelfDrawnScrollBarState& state, int current, int lineStep);
// An offset kept within the range that shows content of `extent` (low, high) in a view of `view`.
int ClampScrollOffset(int offset, float extentLow, float extentHigh, float view);
// A bar's thickness in pixels: the framework's scroll bar width under the desktop's theme, else
// three character widths of the host window (24 without one).
float SelfDrawnScrollBarThickness(const LSelfDrawnControl* control);

class LSelfDrawnScrollBar : public LSelfDrawnControl, public LTimerHandler {
 public:
  LSelfDrawnScrollBar(LSelfDrawnContainer* parent, int id, bool vertical);
  ~LSelfDrawnScrollBar() override;

  void Paint(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  int DispatchInputEvent(LSelfDrawnMessage& event) override;
  void OnTimer(int32_t timerId) override;
  void UpdateLayout();
  void SetOffset(float offset);
  bool IsRepeating() const { return pressedPart == 2 || pressedPart == 4; }
  // Draws the bar as the theme's; false without the theme.
  bool PaintThemed(LPaintContext* context);

  // Repeat delays: the first step at once, the next after the first delay, then every interval.
  static constexpr uint32_t kFirstRepeatMs = 500;
  static constexpr uint32_t kRepeatMs = 40;
  static constexpr int32_t kRepeatTimer = 1;

  bool vertical;
  float contentLength = 0;
  float thumbFraction = 1;
  float thickness = 0;
  float arrowLength = 0;  // along the bar; 0 under the theme, whose bars have no arrows
  bool themed = false;
  float offset = 0;
  float trackLength = 0;
  float position = 0;
  float ratio = 1;
  bool canScrollBack = false;
  bool canScrollForward = true;
  int hoverPart = 3;  // 0 thumb, 1 first arrow, 2 second arrow, 3 none
  float firstArrow[4] = {}, secondArrow[4] = {}, thumb[4] = {}, dragStart[4] = {};
  float pressPoint[2] = {};
  int pressedPart = 0;
  uint32_t armedDelayMs = 0;  // delay of the repeat timer as last armed; 0 while none is armed

 private:
  void OnButtonDown(int x, int y);
  void OnPointerMove(int x, int y);
  void EndPress();
  void Arm(uint32_t ms);
  void Disarm();
  void RepaintBox(const float box[4]);
  // Along and across the bar, so that one code path serves both orientations.
  float Along(float x, float y) const { return vertical ? y : x; }
  float Start(const float r[4]) const { return vertical ? r[1] : r[0]; }
  float End(const float r[4]) const { return vertical ? r[3] : r[2]; }
  void SetAlong(float r[4], float start, float end) const;
};

// The square where two bars meet, filled with the bars' background.
class LSelfDrawnScrollCorner : public LSelfDrawnControl {
 public:
  LSelfDrawnScrollCorner(LSelfDrawnContainer* parent, int id);
  void Paint(LPaintContext* context) override;
};

class LSelfDrawnScrollContainer : public LSelfDrawnContainer {
 public:
  explicit LSelfDrawnScrollContainer(int id) : LSelfDrawnContainer(id) {}
  LSelfDrawnScrollContainer(LSelfDrawnContainer* parent, int id) : LSelfDrawnContainer(parent, id) {}
  ~LSelfDrawnScrollContainer() override;

  void OnCreate() override { CreateScrollChildren(); }
  void OnDestroy() override;
  void Paint(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  int DispatchInputEvent(LSelfDrawnMessage& event) override;
  void OnChildCommand(int childId, int64_t argument) override;
  void InvalidateChildRect(const float rect[4]) override;
  void InvalidateChildRectUnclipped(const float rect[4]) override;
  void PointToCanvas(int* x, int* y) const override;
  void GetContentOffset(int* dx, int* dy) const override;
  int GetTotalScrollX() const override;
  int GetTotalScrollY() const override;

  // The bars (ids own id + 1 and + 2) and the corner box (+ 3): registered, outside the child list.
  void CreateScrollChildren();
  void DestroyScrollChildren();
  // The bounds less the room of the shown bars, in the parent's coordinates.
  void GetClientRect(float out[4]) const;
  void SetScrollX(int x);
  void SetScrollY(int y);
  void OnVerticalBar();
  void OnHorizontalBar();
  // Recomputes the content extent, shows the bars that the content needs, places them and
  // clamps the offsets again.
  void UpdateScrollBars();
  void DecideScrollBars(bool* vertical, bool* horizontal) const;
  virtual void UpdateContentExtent();

  float contentExtent[4] = {};
  int32_t extraBottomSpace = 0;
  bool verticalShown = false, horizontalShown = false;
  std::unique_ptr<LSelfDrawnScrollBar> verticalBar, horizontalBar;
  std::unique_ptr<LSelfDrawnScrollCorner> corner;
  int32_t scrollX = 0, scrollY = 0;
  int32_t notifySourceKind = 0, notifySourceId = 0;
  bool wheelToChildren = false;
  bool scrollingEnabled = false;
  int32_t lineStep = 20;

 protected:
  int RouteToBars(LSelfDrawnMessage& event);
  bool OnBar(const LSelfDrawnScrollBar* bar, int x, int y) const;
  void TrackBarHover(int x, int y);
  float Thickness() const;
};
