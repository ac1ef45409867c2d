/*
 * Routes mouse input to the handlers' virtual operations, with locations in device pixels.
 * Normally a bound view calls the Handle entry points, which convert through EventToPixels; for a
 * content view with the monitor mark, an application event monitor feeds HandleMonitoredEvent
 * instead. Detach undoes either route and gives up the shared mouse capture, so it has to run
 * before the handler dies. The painted-control handler passes calls on to its control, while the
 * click-area handler hit-tests a list of rectangles and posts commands.
 */
#include "gui/framework/LMouseHandler.h"

#include <cmath>

#include "gui/framework/LAssociatedData.h"
#include "gui/framework/LPaintControl.h"
#include "gui/framework/LWindow.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKCursor.h"
#include "platform/appkit/AKHost.h"
#include "platform/appkit/AKScreen.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKWindow.h"

namespace {

const char kMonitorMouseKey = 0;

// Holds the same eight types that HandleMonitoredEvent switches on; a new type has to be added in
// both places.
constexpr uint64_t kMonitorMask =
    AKEventMaskFromType(kAKEventLeftMouseDown) | AKEventMaskFromType(kAKEventLeftMouseUp) |
    AKEventMaskFromType(kAKEventRightMouseDown) | AKEventMaskFromType(kAKEventRightMouseUp) |
    AKEventMaskFromType(kAKEventMouseMoved) | AKEventMaskFromType(kAKEventMouseEntered) |
    AKEventMaskFromType(kAKEventMouseExited) | AKEventMaskFromType(kAKEventScrollWheel);

// Rounded away from zero: a small wheel step still scrolls.
int WheelSteps(double delta) { return int(delta < 0 ? std::floor(delta) : std::ceil(delta)); }

}  // namespace

bool ViewMonitorsMouse(const AKView* contentView) {
  return contentView && contentView->GetAssociatedValue(&kMonitorMouseKey) != 0;
}

// ---- binding

LMouseHandler::~LMouseHandler() { Detach(); }

// The old binding goes first, so that an earlier monitor or view cannot keep calling this handler.
// After that at most one route is set up, the monitor or the view's handler slot.
void LMouseHandler::Attach(LWindow* w) {
  Detach();
  view = w ? w->view : nullptr;
  if (!view) {
    window = nullptr;
    return;
  }
  window = w;
  if (ViewMonitorsMouse(view.Get())) {
    // The lambda holds a bare pointer to this handler, so the monitor must be removed before the
    // handler is destroyed; the destructor does that.
    eventMonitor = AKApplication::GetShared()->AddLocalEventMonitor(
        kMonitorMask, [this](AKEvent* e) { HandleMonitoredEvent(e); });
  } else if (auto* base = dynamic_cast<LCocoaViewBase*>(view.Get())) {
    base->SetMouseHandler(this);
  }
}

void LMouseHandler::AttachToView(LWindow* w, AKView* v) {
  view = v;
  if (!v) {
    window = nullptr;
    return;
  }
  window = w;
  if (auto* base = dynamic_cast<LCocoaViewBase*>(v)) base->SetMouseHandler(this);
}

void LMouseHandler::Detach() {
  if (eventMonitor) AKApplication::GetShared()->RemoveLocalEventMonitor(eventMonitor);
  eventMonitor = 0;
  if (window || view) {
    auto* base = dynamic_cast<LCocoaViewBase*>(view.Get());
    // The slot is cleared only while it still names this handler, so one bound to the view later
    // keeps its place.
    if (base && base->GetMouseHandler() == this) base->SetMouseHandler(nullptr);
  }
  if (LCocoaMouseCaptureImpl::Shared().GetCapture() == this) {
    LCocoaMouseCaptureImpl::Shared().ReleaseCapture();
  }
  view.Reset();
  window = nullptr;
}

// ---- conversion

bool LMouseHandler::EventToPixels(AKEvent* e, int* x, int* y) const {
  if (!window || !view || !e) return false;
  AKWindow* own = view->GetWindow();
  if (!own) return false;
  AKPoint p = e->locationInWindow;
  // An event of another window goes through screen coordinates into this one; an event without a
  // window is taken to carry a screen location already.
  if (e->window.Get() != own) {
    AKPoint screen = e->window ? e->window->ConvertPointToScreen(p) : p;
    p = own->ConvertPointFromScreen(screen);
  }
  AKPoint local;
  AKScrollView* enclosing = view->GetEnclosingScrollView();
  if (own->GetContentView() != view.Get() && enclosing &&
      enclosing->GetDocumentView() == view.Get()) {
    // Positions in a document count from the visible area, not from the document's top.
    local = enclosing->ConvertPointFromView(p, nullptr);
  } else {
    local = view->ConvertPointFromView(p, nullptr);
  }
  double s = own->GetBackingScaleFactor();
  // The view model's event locations are exact pixel positions: no correction for the platform's
  // convention of locations at the lower edge of a pixel is needed.
  *x = int(local.x * s);
  *y = int(local.y * s);
  // With a 40 pixel toolbar and scale 2, local.y 10 becomes 20 + 40 = 60. A point above the
  // content view answers false although x and y have been written.
  if (own->GetContentView() == view.Get()) {
    *y += GetToolbarHeightInPixels(view.Get());
    return local.y >= 0;
  }
  return true;
}

// ---- entry points

bool LMouseHandler::HandleMouseDown(AKEvent* e) {
  int x, y;
  if (!EventToPixels(e, &x, &y)) return false;
  // Control makes it a right press whatever the click count. Only a count of exactly 2 is a double
  // click; a third quick press arrives as OnLButtonDown again.
  if (e->modifierFlags & kAKEventModifierControl)
    OnRButtonDown(x, y);
  else if (e->clickCount == 2)
    OnLButtonDblClk(x, y);
  else
    OnLButtonDown(x, y);
  return false;
}

bool LMouseHandler::HandleMouseUp(AKEvent* e) {
  int x, y;
  if (!EventToPixels(e, &x, &y)) return false;
  if (e->modifierFlags & kAKEventModifierControl)
    OnRButtonUp(x, y);
  else
    OnLButtonUp(x, y);
  return false;
}

bool LMouseHandler::HandleRightMouseDown(AKEvent* e) {
  int x, y;
  if (EventToPixels(e, &x, &y)) OnRButtonDown(x, y);
  return false;
}

bool LMouseHandler::HandleRightMouseUp(AKEvent* e) {
  int x, y;
  if (EventToPixels(e, &x, &y)) OnRButtonUp(x, y);
  return false;
}

bool LMouseHandler::HandleMouseMove(AKEvent* e) {
  int x, y;
  if (EventToPixels(e, &x, &y)) OnMouseMove(x, y);
  return false;
}

bool LMouseHandler::HandleHover(AKEvent* e) {
  int x, y;
  if (EventToPixels(e, &x, &y)) OnMouseHover(x, y);
  return false;
}

bool LMouseHandler::HandleScrollWheel(AKEvent* e) {
  int x, y;
  if (!EventToPixels(e, &x, &y)) return false;
  const int factor = e->hasPreciseScrollingDeltas ? 1 : kWheelDeltaPerNotch;
  // One call reports one axis, vertical first. A notched delta of 0.2 becomes 1 step, so 1 * 8 =
  // 8; a precise delta of -2.3 becomes -3.
  if (e->scrollingDeltaY != 0)
    OnMouseWheel(x, y, WheelSteps(e->scrollingDeltaY) * factor);
  else if (e->scrollingDeltaX != 0)
    OnMouseHWheel(x, y, WheelSteps(e->scrollingDeltaX) * factor);
  return false;
}

bool LMouseHandler::HandleMouseEnter(AKEvent*) {
  OnMouseEnter();
  return false;
}

bool LMouseHandler::HandleMouseExit(AKEvent*) {
  OnMouseLeave();
  return false;
}

// Takes the location from the host instead of the event, so x and y are pixels of the main screen,
// not of the view. The monitor lambda ignores the answer.
bool LMouseHandler::HandleMonitoredEvent(AKEvent* e) {
  if (!window || !view || !e) return false;
  AKWindow* own = view->GetWindow();
  AKApplication* app = AKApplication::GetShared();
  if (!own) return false;
  if (e->window.Get() == own) {
    if (!own->IsKeyWindow()) return false;
  } else {
    AKWindow* w = e->window.Get();
    if (app->GetMainWindow() != own || !w || !w->IsKeyWindow() || w == app->GetModalWindow()) {
      return false;
    }
  }
  auto* nativeWindow = dynamic_cast<LCocoaWindowImpl*>(own);
  if (nativeWindow && !nativeWindow->enabled) return false;
  if (!window->IsValid()) return false;
  AKScreen* main = AKScreen::GetMainScreen();
  if (!main || !(main->GetBackingScaleFactor() > 0)) return false;
  double s = main->GetBackingScaleFactor();
  AKPoint m = AKGetHost()->GetMouseLocation();
  // The host's y grows upwards and is flipped: on a screen 900 points high at scale 2, m.y 850
  // gives (900 - 850) * 2 = 100.
  int x = int(m.x * s), y = int((main->GetFrame().Height() - m.y) * s);
  LCocoaViewBase::InvalidateHoverTimer();
  switch (e->type) {
    case kAKEventLeftMouseDown: OnLButtonDown(x, y); break;
    case kAKEventLeftMouseUp: OnLButtonUp(x, y); break;
    case kAKEventRightMouseDown: OnRButtonDown(x, y); break;
    case kAKEventRightMouseUp: OnRButtonUp(x, y); break;
    case kAKEventMouseMoved: OnMouseMove(x, y); break;
    case kAKEventMouseEntered: OnMouseEnter(); break;
    case kAKEventMouseExited: OnMouseLeave(); break;
    case kAKEventScrollWheel: {
      const int factor = e->hasPreciseScrollingDeltas ? 1 : kWheelDeltaPerNotch;
      // Rounds to nearest, unlike HandleScrollWheel: 0.4 is reported as 0 here, and a notched 1.5
      // as 2 * 8 = 16.
      if (e->scrollingDeltaY != 0)
        OnMouseWheel(x, y, int(std::lround(e->scrollingDeltaY)) * factor);
      else if (e->scrollingDeltaX != 0)
        OnMouseHWheel(x, y, int(std::lround(e->scrollingDeltaX)) * factor);
      break;
    }
    default: break;
  }
  return true;
}

// Floor after adding 0.5 rounds to nearest for negative positions too: -10.6 gives -11, where a
// plain cast would give -10.
void LMouseHandler::GetMouseScreenPosition(int* x, int* y) {
  AKPoint m = AKGetHost()->GetMouseLocation();
  AKRect px = ScreenRectToGlobalPixels(AKRect(m.x, m.y, 1, 1), nullptr);
  bool empty = px.IsEmpty();
  if (x) *x = empty ? 0 : int(std::floor(px.MinX() + 0.5));
  if (y) *y = empty ? 0 : int(std::floor(px.MinY() + 0.5));
}

// A pointer at 100, 50 gives 100, 50, 111, 67 at any backing scale. A view without a window leaves
// out untouched.
void LMouseHandler::GetCursorRect(LRectangle* out, AKView* v) {
  if (!out) return;
  int x = 0, y = 0;
  if (v) {
    AKWindow* w = v->GetWindow();
    if (!w) return;
    AKPoint p = v->ConvertPointFromView(w->GetMouseLocationOutsideOfEventStream(), nullptr);
    double s = w->GetBackingScaleFactor();
    x = int(p.x * s);
    y = int(p.y * s);
  } else {
    GetMouseScreenPosition(&x, &y);
  }
  *out = {x, y, x + 11, y + 17};
}

// ---- painted controls

void LPaintControlMouseHandler::OnMouseEnter() { control->OnMouseEnter(); }
void LPaintControlMouseHandler::OnMouseLeave() { control->OnMouseLeave(); }
void LPaintControlMouseHandler::OnLButtonDown(int x, int y) { control->OnLButtonDown(x, y); }
void LPaintControlMouseHandler::OnLButtonDblClk(int x, int y) { control->OnLButtonDblClk(x, y); }
void LPaintControlMouseHandler::OnLButtonUp(int x, int y) { control->OnLButtonUp(x, y); }
void LPaintControlMouseHandler::OnRButtonUp(int x, int y) { control->OnRButtonUp(x, y); }
void LPaintControlMouseHandler::OnRButtonDown(int x, int y) { control->OnRButtonDown(x, y); }
void LPaintControlMouseHandler::OnMouseHover(int x, int y) { control->OnMouseHover(x, y); }
void LPaintControlMouseHandler::OnMouseWheel(int x, int y, int d) { control->OnMouseWheel(x, y, d); }
void LPaintControlMouseHandler::OnMouseHWheel(int x, int y, int d) {
  control->OnMouseHWheel(x, y, d);
}

void LPaintControlMouseHandler::OnMouseMove(int x, int y) {
  bool captured = LCocoaMouseCaptureImpl::Shared().GetCapture() == this;
  // The bounds are half open: a width of 100 accepts x from 0 to 99. With the capture held,
  // negative and larger values reach the control.
  if (captured || (x >= 0 && y >= 0 && x < control->width && y < control->height)) {
    control->OnMouseMove(x, y);
  }
}

// ---- click areas

LClickAreaMouseHandler::~LClickAreaMouseHandler() {
  AKCursor::Arrow()->Set();
  tip.ReleaseTip();
  while (Area* a = areas) {
    areas = a->next;
    delete a;
  }
}

// Hides the base version and is not virtual, so a call through an LMouseHandler pointer would
// leave commandWindow unset.
void LClickAreaMouseHandler::Attach(LWindow* w) {
  LMouseHandler::Attach(w);
  commandWindow = w;
  cursorSet = false;
  hoverAreaId = 0;
}

// Needs Attach first: without commandWindow the rectangle stays empty and matches no point. It is
// read once and does not follow a control that moves later. New areas go to the front, so on an
// overlap the last one added gets the click.
void LClickAreaMouseHandler::AddArea(int controlId, int command, int hoverCommand) {
  int x = 0, y = 0, w = 0, h = 0;
  if (commandWindow) commandWindow->GetControlRect(controlId, &x, &y, &w, &h);
  areas = new Area{areas, controlId, x, y, w, h, command, hoverCommand};
}

void LClickAreaMouseHandler::CurrentEventPixels(int* x, int* y) const {
  if (!commandWindow || !commandWindow->isTopLevel || !commandWindow->nsWindow) return;
  if (AKEvent* e = AKApplication::GetShared()->GetCurrentEvent()) {
    // EventToPixels may write its outputs and still answer false, hence the locals; the caller's
    // values then stay.
    int cx, cy;
    if (EventToPixels(e, &cx, &cy)) {
      *x = cx;
      *y = cy;
    }
  }
}

void LClickAreaMouseHandler::OnLButtonDown(int x, int y) {
  CurrentEventPixels(&x, &y);
  for (Area* a = areas; a; a = a->next) {
    if (x >= a->x && y >= a->y && x < a->x + a->w && y < a->y + a->h) {
      if (commandWindow) commandWindow->PostCommand(a->command);
      return;
    }
  }
}

void LClickAreaMouseHandler::OnMouseMove(int x, int y) {
  CurrentEventPixels(&x, &y);
  bool wasSet = cursorSet;
  cursorSet = false;
  for (Area* a = areas; a; a = a->next) {
    bool inside = x >= a->x && y >= a->y && x < a->x + a->w && y < a->y + a->h;
    if (inside) {
      AKCursor::PointingHand()->Set();
      cursorSet = true;
      // Posts the hover command once per entry, not on each move.
      if (hoverAreaId != a->id) {
        if (a->hoverCommand != 0 && commandWindow) commandWindow->PostCommand(a->hoverCommand);
        hoverAreaId = a->id;
      }
    } else if (hoverAreaId == a->id && tip.cocoaTipImpl) {
      tip.cocoaTipImpl->Hide();
    }
  }
  // The arrow is set only on the way out, so moves outside the areas leave the cursor alone.
  // Clearing the id lets the next entry post its hover command again.
  if (wasSet && !cursorSet) {
    AKCursor::Arrow()->Set();
    hoverAreaId = 0;
  }
}
