// Mouse handling: a view holds one mouse handler and hands it its events; the handler converts the
// location into device pixels of its view (origin top left) and calls its own virtual operations.
// Painted controls embed one that forwards to the control; the click-area handler turns clicks on
// rectangles of a window into commands.
#pragma once

#include <cstdint>

#include "gui/framework/LWindowTypes.h"
#include "platform/appkit/AKObject.h"

class AKEvent;
class AKView;
class LWindow;
class LPaintControl;

// The wheel delta OnMouseWheel reports for one notch of a wheel that turns in notches (a
// touchpad's precise deltas come in single units).
constexpr int kWheelDeltaPerNotch = 8;

class LMouseHandler {
 public:
  LMouseHandler() = default;
  virtual ~LMouseHandler();  // detaches
  LMouseHandler(const LMouseHandler&) = delete;
  LMouseHandler& operator=(const LMouseHandler&) = delete;

  virtual void OnMouseEnter() {}
  virtual void OnMouseLeave() {}
  virtual void OnLButtonDown(int, int) {}
  virtual void OnLButtonDblClk(int, int) {}
  virtual void OnLButtonUp(int, int) {}
  virtual void OnRButtonUp(int, int) {}
  virtual void OnRButtonDown(int, int) {}
  virtual void OnMouseMove(int, int) {}
  virtual void OnMouseHover(int, int) {}
  virtual void OnMouseWheel(int, int, int) {}
  virtual void OnMouseHWheel(int, int, int) {}

  // Binds to the window's content view (or, with the monitor-mouse mark, watches the window's
  // events); AttachToView binds to one view.
  void Attach(LWindow* window);
  void AttachToView(LWindow* window, AKView* view);
  void Detach();
  void SetWantsHover(bool on) { wantsHover = on; }
  bool WantsHover() const { return wantsHover; }

  // Entry points of the view; each answers false (the view goes on with its own handling).
  bool HandleMouseDown(AKEvent* e);
  bool HandleMouseUp(AKEvent* e);
  bool HandleRightMouseDown(AKEvent* e);
  bool HandleRightMouseUp(AKEvent* e);
  bool HandleMouseMove(AKEvent* e);
  bool HandleHover(AKEvent* e);
  bool HandleScrollWheel(AKEvent* e);
  bool HandleMouseEnter(AKEvent* e);
  bool HandleMouseExit(AKEvent* e);

  // The event's location in pixels of the handler's view; false when it cannot be converted.
  bool EventToPixels(AKEvent* e, int* x, int* y) const;
  // Monitor mode: the handler sees the events of its window (and of the key window when its own
  // is the application's main window) before they are dispatched.
  bool HandleMonitoredEvent(AKEvent* e);

  // The global mouse location in top-left screen pixels.
  static void GetMouseScreenPosition(int* x, int* y);
  // The rectangle the arrow cursor covers, in the view's pixels (or screen pixels without view).
  static void GetCursorRect(LRectangle* out, AKView* view);

  LWindow* window = nullptr;
  AKRef<AKView> view;
  uint64_t eventMonitor = 0;
  bool wantsHover = false;
};

bool ViewMonitorsMouse(const AKView* contentView);
// Offers an event to the monitors before it is dispatched; the event always goes on.
void RunMouseEventMonitors(AKEvent* e);

class LPaintControlMouseHandler final : public LMouseHandler {
 public:
  explicit LPaintControlMouseHandler(LPaintControl* owner) : control(owner) { wantsHover = true; }

  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnRButtonUp(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  // Forwarded only inside the control, or anywhere while this handler holds the capture.
  void OnMouseMove(int x, int y) override;
  void OnMouseHover(int x, int y) override;
  void OnMouseWheel(int x, int y, int delta) override;
  void OnMouseHWheel(int x, int y, int delta) override;

  LPaintControl* control;
};

class LClickAreaMouseHandler : public LMouseHandler {
 public:
  struct Area {
    Area* next;
    int id;
    int x, y, w, h;
    int command;
    int hoverCommand;
  };

  LClickAreaMouseHandler() = default;
  ~LClickAreaMouseHandler() override;

  void Attach(LWindow* window);
  void AddArea(int controlId, int command, int hoverCommand);
  void OnLButtonDown(int x, int y) override;
  void OnMouseMove(int x, int y) override;

  Area* areas = nullptr;
  LWindow* commandWindow = nullptr;
  bool cursorSet = false;
  int hoverAreaId = 0;
  LToolTip tip;

 private:
  void CurrentEventPixels(int* x, int* y) const;
};
