/*
 * Turns native view, window and application events into calls on the framework's mouse handlers,
 * key handlers, painted controls and windows, and paints the backgrounds behind them. The view
 * base does the routing. Painted controls, content views and scroll views add drawing, sizing,
 * focus and enabling, while windows and panels decide which keys bypass the usual key-equivalent
 * search. The dragged view, the hover view with its timer, the mouse capture and the remembered
 * key are shared between views, so an event in one view can change what another does with the
 * next. A view checks its handler before use, because a handler may detach itself or close its
 * window during a call.
 */
#include "gui/cocoa/LCocoaViews.h"

#include <algorithm>
#include <cmath>

#include "graphics/desktop/LGuiFont.h"
#include "gui/framework/LAssociatedData.h"
#include "gui/framework/LDragDrop.h"
#include "gui/framework/LKey.h"
#include "gui/framework/LMouseHandler.h"
#include "gui/framework/LPaintControl.h"
#include "gui/framework/LResizable.h"
#include "gui/framework/LScrollView.h"
#include "gui/framework/LWindow.h"
#include "gui/framework/LWindowMessages.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKCursor.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKOutlineView.h"
#include "platform/appkit/AKScreen.h"
#include "platform/appkit/AKTextView.h"
#include "platform/appkit/AKTheme.h"

namespace {

// -1: follow the desktop's theme (dark without one); 0 or 1: pinned by the caller.
int darkThemePinned = -1;
// Only the addresses of these two constants matter. They are the keys under which values are
// attached to views and windows, so the equal contents do not clash.
const char kDarkKey = 0;
const char kResignDoneKey = 0;

// The view in which a mouse drag runs, and the one hover timer of all views.
AKRef<AKView> draggedView;
// A counted reference: the view waiting for a hover stays alive until InvalidateHoverTimer lets it
// go.
AKRef<LCocoaViewBase> hoverView;
LRunLoopTimer* hoverTimer = nullptr;

// Works on its own reference because HandleHoverTimer clears hoverView before it calls the
// handler. Without the copy the view could go away in the middle of its own method.
void HoverFired(void*) {
  AKRef<LCocoaViewBase> view = hoverView;
  if (view) view->HandleHoverTimer();
}

LRunLoopTimer& HoverTimer() {
  if (!hoverTimer) hoverTimer = new LRunLoopTimer(HoverFired, nullptr);  // lives until exit
  return *hoverTimer;
}

// Greys are fractions of full intensity: 75/255 is about 0.294 and 48/255 about 0.188. They count
// only when no desktop theme painter is installed, since FillBackground otherwise takes the
// theme's window colour.
const double kDarkGrey = 75.0 / 255.0;
const double kCornerDarkGrey = 48.0 / 255.0;
const double kLightBackground = 0.925;

// A window's background: the desktop theme's, or the dark or light grey of the model's own looks.
void FillBackground(AKGraphicsContext& context, const AKRect& rect, double grey) {
  if (AKGetThemePainter()) {
    const AKColor& c = AKGetThemeColors().windowBackground;
    context.FillRect(rect, c.red, c.green, c.blue);
  } else {
    context.FillRect(rect, grey, grey, grey);
  }
}

}  // namespace

// ---- dark theme and command keys

bool IsDarkThemeEnabled() {
  if (darkThemePinned >= 0) return darkThemePinned != 0;
  AKThemePainter* painter = AKGetThemePainter();
  return painter ? painter->IsDark() : true;
}

// Pins the choice for the rest of the run, as nothing here sets the pin back to -1. From then on
// IsDarkThemeEnabled no longer asks the painter, which is told the preference so that both agree.
void SetDarkThemeEnabled(bool on) {
  darkThemePinned = on ? 1 : 0;
  if (AKThemePainter* painter = AKGetThemePainter()) painter->SetPreferDark(on);
}

// Marks this one view only. The mark is independent of the application-wide setting, and a caller
// that needs both has to combine them, as LCustomCocoaScrollView::EnableDarkTheme does.
void EnableViewDarkTheme(AKView* view, bool on) {
  if (!view) return;
  view->SetAssociatedValue(&kDarkKey, on ? 1 : 0);
  view->SetNeedsDisplay(true);
}

bool IsViewDarkThemed(const AKView* view) {
  return view && view->GetAssociatedValue(&kDarkKey) != 0;
}

bool TakesBezelMargins(bool darkLook) { return !darkLook && !AKGetThemePainter(); }

// Bit 32 records that a command was set at all, since an absent value reads as 0. Command 0 is
// stored as 0x100000000 and so differs from no command. The cast through uint32_t keeps a negative
// command from spreading its sign into the upper half: -1 becomes 0x1FFFFFFFF.
void SetViewCommandId(AKView* view, int command, const void* key) {
  if (view) view->SetAssociatedValue(key, uint64_t(uint32_t(command)) | (1ull << 32));
}

// Gives -1 for a null view and for a view without a command, the same answer as for a stored -1.
// Callers treat negative commands as nothing to send.
int GetViewCommandId(const AKView* view, const void* key) {
  uint64_t v = view ? view->GetAssociatedValue(key) : 0;
  return (v >> 32) ? int(uint32_t(v)) : -1;
}

// Returns true only when OnCommand was called. The view must be in a window, and the target
// window's own view must still be in a superview and not be closing. A negative command sends
// nothing but still refreshes the controls of a visible window.
bool SendViewCommand(AKView* view, int command, int extraDetail, LWindow* window) {
  if (!view || !view->GetWindow() || !window) return false;
  if (!window->view || !ViewIsInSuperview(window->view) || window->closing) return false;
  if (command < 0) {
    if (window->IsVisible()) window->UpdateControls();
    return false;
  }
  window->OnCommand(command, extraDetail);
  // The command may have closed the window or taken its view out, so the conditions are tested
  // again before the controls are updated. The LWindow object itself has to outlive OnCommand,
  // because it is read here.
  if (window->view && ViewIsInSuperview(window->view) && !window->closing &&
      window->IsVisible()) {
    window->UpdateControls();
  }
  return true;
}

bool SendViewCommandWithKey(AKView* view, const void* key, LWindow* window) {
  return SendViewCommand(view, GetViewCommandId(view, key), 0, window);
}

// The queued counterpart of SendViewCommand: true means the command was handed to PostCommand, not
// that it has run. The view argument is ignored, negative commands are refused outright, and no
// controls are updated here.
bool PostViewCommand(AKView*, int command, LWindow* window) {
  if (!window || !window->view || !ViewIsInSuperview(window->view) || window->closing ||
      command < 0) {
    return false;
  }
  window->PostCommand(command);
  return true;
}

// ---- view base

LCocoaViewBase::LCocoaViewBase(const AKRect& frame, LWindow* window)
    : AKView(frame), LCocoaControlKind(window) {}

// LCocoaControlKind is a separate base beside the native view class, so only a dynamic cast can
// cross from one to the other. Native views without that base, and null, give null.
LCocoaControlKind* GetControlKind(AKView* view) { return dynamic_cast<LCocoaControlKind*>(view); }
const LCocoaControlKind* GetControlKind(const AKView* view) {
  return dynamic_cast<const LCocoaControlKind*>(view);
}

LCocoaViewBase::~LCocoaViewBase() {
  if (hoverView.Get() == this) InvalidateHoverTimer();
  // The link runs both ways, so both ends are cut. This side is cleared first, so that nothing set
  // off by resetting the handler's reference can reach the handler through a view that is being
  // destroyed.
  if (pMouseHandler) {
    LMouseHandler* handler = pMouseHandler;
    pMouseHandler = nullptr;
    // The handler forgets this view without calling back into it.
    handler->view.Reset();
    handler->window = nullptr;
  }
  pKeyHandler = nullptr;
  pWindow = nullptr;
}

// A drop target that accepts the data decides the operation. Otherwise a plain drag-drop handler
// offers a copy for whatever is dragged, and with neither the drag is refused. DraggingUpdated and
// PerformDragOperation ask in the same order, so the feedback shown matches who gets the drop.
unsigned LCocoaViewBase::DraggingEntered(AKDraggingInfo* info) {
  if (pDropTarget && pDropTarget->Accepts(info)) return pDropTarget->DragEntered(info);
  return pDragDropHandler ? unsigned(kAKDragOperationCopy) : unsigned(kAKDragOperationNone);
}

unsigned LCocoaViewBase::DraggingUpdated(AKDraggingInfo* info) {
  if (pDropTarget && pDropTarget->Accepts(info)) return pDropTarget->DragUpdated(info);
  return pDragDropHandler ? unsigned(kAKDragOperationCopy) : unsigned(kAKDragOperationNone);
}

void LCocoaViewBase::DraggingExited(AKDraggingInfo* info) {
  if (pDropTarget && pDropTarget->Accepts(info)) pDropTarget->DragExited();
}

bool LCocoaViewBase::PerformDragOperation(AKDraggingInfo* info) {
  if (pDropTarget && pDropTarget->Accepts(info)) return pDropTarget->Drop(info);
  if (!pDragDropHandler) return false;
  // The drop handler may remove this view from its window, and this reference keeps it alive until
  // the call returns.
  AKRef<AKView> keep(this);
  LDragInfo drag{info, this};
  pDragDropHandler->OnDrop(&drag);
  return true;
}

void LCocoaViewBase::DraggingEnded(AKDraggingInfo*) {
  // What the target noted about this drag is cleared whether or not a drop took place, so the next
  // drag does not start with old files or an old item index.
  if (pDropTarget) {
    pDropTarget->flavor = 0;
    pDropTarget->itemIndex = 0;
    pDropTarget->files.clear();
  }
}

// The tracking area depends on there being a handler, so it is rebuilt with every change. Passing
// null removes it, and the enter, exit and move events it delivers stop with it.
void LCocoaViewBase::SetMouseHandler(LMouseHandler* handler) {
  pMouseHandler = handler;
  UpdateTrackingAreas();
}

void LCocoaViewBase::UpdateTrackingAreas() {
  if (trackingArea) {
    RemoveTrackingArea(trackingArea.Get());
    trackingArea.Reset();
  }
  if (pMouseHandler) {
    // The rectangle is left empty because the in-visible-rect option makes the area follow the
    // visible part of the view, so scrolling and resizing need no update here. The active-always
    // option keeps it working in windows that are not key.
    trackingArea = AKMake<AKTrackingArea>(
        AKRect(), kAKTrackingMouseEnteredAndExited | kAKTrackingMouseMoved |
                      kAKTrackingActiveAlways | kAKTrackingInVisibleRect,
        this);
    AddTrackingArea(trackingArea.Get());
  }
}

bool LCocoaViewBase::IsUsable() const { return pMouseHandler && IsEnabled(); }

// True only while a different window is modal and also holds the keyboard. A modal window that is
// not key does not block the pointer events tested with this.
bool LCocoaViewBase::UnderModalGuard() const {
  AKWindow* modal = AKApplication::GetShared()->GetModalWindow();
  return modal && modal != GetWindow() && modal->IsKeyWindow();
}

AKView* LCocoaViewBase::DraggedView() { return draggedView.Get(); }

// Cancels the timer and drops the reference together. Leaving the reference would keep the view
// alive with no hover due.
void LCocoaViewBase::InvalidateHoverTimer() {
  if (hoverTimer) hoverTimer->Cancel();
  hoverView.Reset();
}

void LCocoaViewBase::LoseEditControlFocus() { LoseEditControlFocusIn(GetWindow()); }

// Runs at most once per window until the posted task clears the mark. One click can reach several
// views on its way up the responder chain, and without the mark a later call could take the focus
// from a text that had just received it. The mark is set even when no text was being edited.
void LoseEditControlFocusIn(AKWindow* w) {
  if (!w || w->GetAssociatedValue(&kResignDoneKey)) return;
  // Text editing ends when its field gives up the first responder; the window takes it.
  AKResponder* first = w->GetFirstResponder();
  bool editing = dynamic_cast<AKTextView*>(first) != nullptr;
  if (const LCocoaControlKind* kind = dynamic_cast<LCocoaControlKind*>(first)) {
    LCocoaControlKind::Kind k = kind->GetKind();
    editing = editing || k == LCocoaControlKind::kEditView || k == LCocoaControlKind::kTextField ||
              k == LCocoaControlKind::kTextView;
  }
  if (editing) w->MakeFirstResponder(w);
  w->SetAssociatedValue(&kResignDoneKey, 1);
  // The posted task holds its own reference, so the window still exists when the mark is cleared,
  // even if it was closed in the meantime.
  AKRef<AKWindow> keep(w);
  LRunLoop::Post([keep] { keep->SetAssociatedValue(&kResignDoneKey, 0); });
}

void LCocoaViewBase::MouseDown(AKEvent* e) {
  LoseEditControlFocus();
  // A new press starts with no dragged view. Otherwise a leftover from an earlier drag would
  // suppress enter and exit calls in the other views.
  draggedView.Reset();
  if (IsUsable()) {
    bMouseDown = true;
    pMouseHandler->HandleMouseDown(e);
  }
  // If the handler took the mouse capture while handling the press, the native handling is
  // skipped, and the drag and release then go to the capture holder. The test must come after
  // HandleMouseDown, which is where a capture usually begins.
  if (LCocoaMouseCaptureImpl::Shared().GetCapture()) return;
  AKView::MouseDown(e);
}

void LCocoaViewBase::RightMouseDown(AKEvent* e) {
  LoseEditControlFocus();
  draggedView.Reset();
  if (IsUsable()) {
    bMouseDown = true;
    pMouseHandler->HandleRightMouseDown(e);
  }
  AKView::RightMouseDown(e);
}

void LCocoaViewBase::MouseUp(AKEvent* e) {
  // With a capture, the release belongs to the holder, which need not be this view's handler, and
  // the native handling is skipped.
  if (LMouseHandler* holder = LCocoaMouseCaptureImpl::Shared().GetCapture()) {
    draggedView.Reset();
    bMouseDown = false;
    holder->HandleMouseUp(e);
    return;
  }
  // The handler gets a release only for a press this view saw while usable. A release that began
  // elsewhere goes to the native handling alone.
  if (bMouseDown && IsUsable()) {
    bMouseDown = false;
    pMouseHandler->HandleMouseUp(e);
    if (bMouseDragging) {
      draggedView.Reset();
      bMouseDragging = false;
      // MouseExited holds back the exit call during a drag. If the pointer is outside when the
      // button comes up, the exit is delivered now. The handler is tested again because
      // HandleMouseUp may have removed it.
      if (!bMouseIn && pMouseHandler) pMouseHandler->HandleMouseExit(e);
    }
  }
  AKView::MouseUp(e);
}

void LCocoaViewBase::RightMouseUp(AKEvent* e) {
  if (LMouseHandler* holder = LCocoaMouseCaptureImpl::Shared().GetCapture()) {
    bMouseDown = false;
    holder->HandleRightMouseUp(e);
    return;
  }
  if (bMouseDown && IsUsable()) {
    bMouseDown = false;
    pMouseHandler->HandleRightMouseUp(e);
  }
  AKView::RightMouseUp(e);
}

void LCocoaViewBase::MouseMoved(AKEvent* e) {
  if (UnderModalGuard()) {
    AKWindow* modal = AKApplication::GetShared()->GetModalWindow();
    LWindow* modalWindow = modal ? GetLWindowForView(modal->GetContentView()) : nullptr;
    // While another window is modal, moves are dropped except in a window whose recorded parent is
    // that modal window, so a child opened by a dialog still follows the pointer. MouseEntered and
    // MouseExited have no such exception.
    LWindow* parent = pWindow && pWindow->view
                          ? reinterpret_cast<LWindow*>(
                                LAssociatedData::GetData(pWindow->view, &kLParentWindowKey))
                          : nullptr;
    if (!modalWindow || parent != modalWindow) return;
  }
  if (IsUsable()) {
    // Each move makes this the hover view and schedules the one shared timer again, so a view the
    // pointer has just entered takes over from the one before.
    if (pMouseHandler->WantsHover()) {
      hoverView = this;
      HoverTimer().Schedule(400);
    }
    pMouseHandler->HandleMouseMove(e);
  }
  AKView::MouseMoved(e);
}

// Returns true only when a capture holder took the event, and the callers then skip the native
// handling. False covers both a drag that was ignored and one the handler has already seen as a
// move.
bool LCocoaViewBase::MouseDraggedCommon(AKEvent* e) {
  if (LMouseHandler* holder = LCocoaMouseCaptureImpl::Shared().GetCapture()) {
    draggedView = this;
    holder->HandleMouseMove(e);
    return true;
  }
  if (!bMouseDown || !IsUsable()) return false;
  bMouseDragging = true;
  draggedView = this;
  // A view without a drag source of its own lets the nearest content view above it stand as the
  // dragged view, if that one has a source. The search ends at the first content view either way,
  // so an outer window's source is not used.
  if (!pDragSource) {
    for (AKView* v = GetSuperview(); v; v = v->GetSuperview()) {
      auto* base = dynamic_cast<LCocoaViewBase*>(v);
      if (base && base->GetKind() == kWindowContent) {
        if (base->pDragSource) draggedView = base;
        break;
      }
    }
  }
  pMouseHandler->HandleMouseMove(e);
  return false;
}

void LCocoaViewBase::MouseDragged(AKEvent* e) {
  if (!MouseDraggedCommon(e)) AKView::MouseDragged(e);
}

void LCocoaViewBase::RightMouseDragged(AKEvent* e) {
  if (!MouseDraggedCommon(e)) AKView::RightMouseDragged(e);
}

void LCocoaViewBase::MouseEntered(AKEvent* e) {
  if (UnderModalGuard()) return;
  if (IsUsable()) {
    // The flag is updated before the test for a drag in another view, so it is right when that
    // drag ends. The handler is not told, which keeps hover looks from changing under a drag that
    // began elsewhere.
    bMouseIn = true;
    if (draggedView && draggedView.Get() != this) return;
    pMouseHandler->HandleMouseEnter(e);
  }
  AKView::MouseEntered(e);
}

void LCocoaViewBase::MouseExited(AKEvent* e) {
  if (UnderModalGuard()) return;
  if (IsUsable()) {
    bMouseIn = false;
    if (draggedView && draggedView.Get() != this) return;
    InvalidateHoverTimer();
    if (!bMouseDragging) pMouseHandler->HandleMouseExit(e);
  }
  AKView::MouseExited(e);
}

void LCocoaViewBase::ScrollWheel(AKEvent* e) {
  if (IsUsable()) pMouseHandler->HandleScrollWheel(e);
  AKView::ScrollWheel(e);
}

void LCocoaViewBase::HandleHoverTimer() {
  if (!pMouseHandler || !IsEnabled() || !pMouseHandler->WantsHover()) return;
  // Cleared before the handler runs, so one rest of the pointer gives one hover and the next needs
  // a new mouse move. When the tests above fail, the timer and the reference are left as they are.
  InvalidateHoverTimer();
  AKRef<AKEvent> current(AKApplication::GetShared()->GetCurrentEvent());
  if (!current && GetWindow()) {
    // Between events the pointer's last position stands in for the current event.
    current = AKMakeMouseEvent(kAKEventMouseMoved, GetWindow(),
                               GetWindow()->GetMouseLocationOutsideOfEventStream(), 0, 0);
  }
  if (current) pMouseHandler->HandleHover(current.Get());
}

void LCocoaViewBase::KeyDown(AKEvent* e) {
  if (!HandleKeyDown(e)) AKView::KeyDown(e);
}

void LCocoaViewBase::KeyUp(AKEvent* e) {
  if (!HandleKeyUp(e)) AKView::KeyUp(e);
}

// Painted controls and key handlers are separate routes, and a painted control does not use
// pKeyHandler here. Both offer the key first and a character only if the key was not taken.
// Command combinations give no character. True means handled, so the caller skips the native
// handling.
bool LCocoaViewBase::HandleKeyDown(AKEvent* e) {
  const bool p = GetKind() == kPaintControl;
  const bool h = pKeyHandler && IsEnabled();
  if (!p && !h) return false;
  LKey key = LKeyFromEvent(e);
  if (p) {
    LPaintControl* control = static_cast<LCocoaPaintControlImpl*>(this)->pPaintControl;
    if (!control) return false;
    if (e->isARepeat) return control->OnKeyRepeat(key);
    if (control->OnKeyDown(key)) return true;
    if (key.code & kLKeyCommand) return false;
    uint32_t c = DeriveKeyCharacter(key);
    // OnChar takes a single byte, so a character above 255 is reported as not handled instead of
    // being cut. Repeats returned earlier and do not come here.
    if (c > 255) return false;
    return control->OnChar(char(c));
  }
  // A reference to the remembered key, not a copy: HandleKeyUp and FlagsChanged read and change
  // the same one, so the key must be stored before the handler is called.
  LKey& remembered = RememberedKey();
  remembered = key;
  bool handled = e->isARepeat ? pKeyHandler->OnKeyRepeat(remembered)
                              : pKeyHandler->OnKeyDown(remembered);
  if (handled) return true;
  if (!pKeyHandler) return false;  // the handler went away while handling
  if (remembered.code & kLKeyCommand) return false;
  uint32_t c = DeriveKeyCharacter(remembered);
  // Only the low byte is passed, as a signed value: character 0xE9 arrives as -23.
  return pKeyHandler->KeyHandlerHook0(static_cast<signed char>(c & 0xFF));
}

bool LCocoaViewBase::HandleKeyUp(AKEvent* e) {
  const bool p = GetKind() == kPaintControl;
  const bool h = pKeyHandler && IsEnabled();
  if (!p && !h) return false;
  LKey key = LKeyFromEvent(e);
  if (p) {
    LPaintControl* control = static_cast<LCocoaPaintControlImpl*>(this)->pPaintControl;
    return control && control->OnKeyUp(key);
  }
  // The handler is told the released key without its modifiers. The remembered key then loses its
  // key part and keeps its modifier bits, which FlagsChanged compares against. A code that is 0
  // after masking leaves the remembered key untouched.
  key.code &= ~kLKeyModifierMask;
  LKey& remembered = RememberedKey();
  if (key.code != 0) remembered.code &= kLKeyModifierMask;
  return e->isARepeat ? pKeyHandler->OnKeyRepeat(key) : pKeyHandler->OnKeyUp(key);
}

// Turns a change of the modifier state into a key press or release by comparing it with the
// remembered bits. The new state is stored before the handler is called, so the same change is not
// reported twice.
void LCocoaViewBase::FlagsChanged(AKEvent* e) {
  if (pKeyHandler && IsEnabled()) {
    uint32_t now = 0;
    if (e->modifierFlags & kAKEventModifierCommand) now |= kLKeyCommand;
    if (e->modifierFlags & kAKEventModifierShift) now |= kLKeyShift;
    if (e->modifierFlags & kAKEventModifierOption) now |= kLKeyOption;
    if (e->modifierFlags & kAKEventModifierControl) now |= kLKeyControl;
    LKey& remembered = RememberedKey();
    if (e->modifierFlags & kAKEventModifierCapsLock) remembered.capsLock = true;
    uint32_t old = remembered.code & kLKeyModifierMask;
    remembered.code = (remembered.code & ~kLKeyModifierMask) | now;
    // Only the first difference in this order is reported. With Shift remembered and Command and
    // Shift now down, the Command bit differs and OnKeyDown receives Command. If two modifiers
    // change in one event, the later one in the list is stored but not reported.
    for (uint32_t bit : {uint32_t(kLKeyCommand), uint32_t(kLKeyShift), uint32_t(kLKeyOption),
                         uint32_t(kLKeyControl)}) {
      if ((old & bit) == (now & bit)) continue;
      LKey changed(bit, false);
      changed.shift = false;
      bool handled = (now & bit) ? pKeyHandler->OnKeyDown(changed) : pKeyHandler->OnKeyUp(changed);
      if (handled) return;
      break;
    }
  }
  AKView::FlagsChanged(e);
}

// ---- painted-control view

LCocoaPaintControlImpl::LCocoaPaintControlImpl(const AKRect& frame, int64_t controlId,
                                               LWindow* window)
    : LCocoaViewBase(frame, window) {
  SetTag(controlId);
}

LCocoaPaintControlImpl::~LCocoaPaintControlImpl() { pPaintControl = nullptr; }

bool LCocoaPaintControlImpl::CanBecomeKeyView() const {
  return enabled && pPaintControl && pPaintControl->IsKeyboardStop() && LCocoaViewBase::CanBecomeKeyView();
}

bool LCocoaPaintControlImpl::MoveKeyStop(int direction) {
  if (!pPaintControl || !pPaintControl->MoveKeyStop(direction)) return false;
  SetNeedsDisplay(true);
  return true;
}

void LCocoaPaintControlImpl::EnterKeyStops(int direction) {
  if (pPaintControl) pPaintControl->EnterKeyStops(direction);
  SetNeedsDisplay(true);
}

// The control answers in pixels, the ring is drawn in points: at scale 2 a focus rectangle from 20
// to 120 becomes x 10, width 50. A control that names no rectangle gets a ring round the whole
// view, and one that names an empty rectangle gets none.
AKRect LCocoaPaintControlImpl::GetFocusRingRect() const {
  LRectangle r{};
  if (!pPaintControl || !pPaintControl->GetFocusRect(&r)) return GetBounds();
  if (r.right <= r.left || r.bottom <= r.top) return AKRect();
  const double s = std::max(1.0, GetBackingScaleFactor());
  return AKRect(r.left / s, r.top / s, (r.right - r.left) / s, (r.bottom - r.top) / s);
}

AKThemePart LCocoaPaintControlImpl::GetFocusRingPart() const {
  const int part = pPaintControl ? pPaintControl->GetFocusRingPart() : -1;
  return part < 0 ? LCocoaViewBase::GetFocusRingPart() : AKThemePart(part);
}

// The control hears of the focus only after the native side has agreed and while the window is
// valid, so a window being torn down does not call into its controls. ResignFirstResponder keeps
// the same order.
bool LCocoaPaintControlImpl::BecomeFirstResponder() {
  bool ok = LCocoaViewBase::BecomeFirstResponder();
  if (ok && pWindow && pWindow->IsValid() && pPaintControl) pPaintControl->OnSetFocus();
  return ok;
}

bool LCocoaPaintControlImpl::ResignFirstResponder() {
  bool ok = LCocoaViewBase::ResignFirstResponder();
  if (ok && pWindow && pWindow->IsValid() && pPaintControl) pPaintControl->OnKillFocus();
  return ok;
}

bool LCocoaPaintControlImpl::DescribeAccessibleView(AKAccessibleInfo* info) const {
  return pPaintControl && pPaintControl->DescribeAccessibleControl(info);
}

int LCocoaPaintControlImpl::GetAccessiblePartCount() const {
  return pPaintControl ? pPaintControl->GetAccessiblePartCount() : 0;
}

namespace {

// The control paints in device pixels from its top-left corner; the view counts points.
AKRect PixelsToPoints(const LPaintControl* control, const LRectangle& r) {
  // A control that has no scale yet counts as 1, which also avoids dividing by zero.
  const double scale = control->backingScale > 0 ? control->backingScale : 1.0;
  return AKRect(r.left / scale, r.top / scale, (r.right - r.left) / scale, (r.bottom - r.top) / scale);
}

}  // namespace

bool LCocoaPaintControlImpl::DescribeAccessiblePart(int part, AKAccessibleInfo* info) const {
  LRectangle r{};
  if (!pPaintControl || !pPaintControl->DescribeAccessiblePart(part, info, &r)) return false;
  info->frame = PixelsToPoints(pPaintControl, r);
  // A control whose keys move between its parts (a tool bar, a tab row, a list's items) stops on
  // each part that acts; the one its focus ring goes round has the focus.
  const bool acts = info->role == AKAccessibleRole::kPushButton ||
                    info->role == AKAccessibleRole::kToggleButton ||
                    info->role == AKAccessibleRole::kPageTab ||
                    info->role == AKAccessibleRole::kListItem;
  if (acts && (info->states & kAKAccessibleEnabled) && CanBecomeKeyView() && IsEnabled()) {
    info->states |= kAKAccessibleFocusable;
    // The part the ring goes round, or that stands for the whole ring (a split button's main
    // half, whose ring takes in its arrow): inside the ring, over its middle.
    LRectangle ring{};
    const auto middleX = [](const LRectangle& a) { return (a.left + a.right) / 2; };
    const auto middleY = [](const LRectangle& a) { return (a.top + a.bottom) / 2; };
    // For a ring from 0 to 100 the middle is 50: a main half from 0 to 80 contains it and is
    // focused, an arrow from 80 to 100 is not. The left and top edges count as inside, the right
    // and bottom do not, so two neighbours meeting exactly at the middle cannot both claim the
    // focus.
    if (GetWindow() && GetWindow()->GetFirstResponder() == this &&
        pPaintControl->GetFocusRect(&ring) && r.left >= ring.left && r.top >= ring.top &&
        r.right <= ring.right && r.bottom <= ring.bottom && r.left <= middleX(ring) &&
        middleX(ring) < r.right && r.top <= middleY(ring) && middleY(ring) < r.bottom)
      info->states |= kAKAccessibleFocused;
  }
  return true;
}

bool LCocoaPaintControlImpl::GetAccessiblePartText(int part, AKAccessibleTextState* state) const {
  return pPaintControl && pPaintControl->GetAccessiblePartText(part, state);
}

bool LCocoaPaintControlImpl::ReplaceAccessiblePartText(int part, int start, int end, const std::string& text) {
  return pPaintControl && pPaintControl->ReplaceAccessiblePartText(part, start, end, text);
}

bool LCocoaPaintControlImpl::SelectAccessiblePartText(int part, int start, int end) {
  return pPaintControl && pPaintControl->SelectAccessiblePartText(part, start, end);
}

bool LCocoaPaintControlImpl::GetAccessiblePartCharacterRect(int part, int offset, AKRect* rect) const {
  LRectangle r{};
  // The caller's rectangle is written only on success; on failure it keeps its old contents.
  if (!pPaintControl || !pPaintControl->GetAccessiblePartCharacterRect(part, offset, &r)) return false;
  *rect = PixelsToPoints(pPaintControl, r);
  return true;
}

bool LCocoaPaintControlImpl::SelectAccessiblePart(int part, bool selected) {
  return pPaintControl && pPaintControl->SelectAccessiblePart(part, selected);
}

bool LCocoaPaintControlImpl::PerformAccessiblePartAction(int part, const std::string& action) {
  return pPaintControl && pPaintControl->PerformAccessiblePartAction(part, action);
}

void LCocoaPaintControlImpl::ViewDidHide() {
  if (pPaintControl) pPaintControl->OnShowHide(false);
}

void LCocoaPaintControlImpl::ViewDidUnhide() {
  if (pPaintControl) pPaintControl->OnShowHide(true);
}

void LCocoaPaintControlImpl::FrameDidChange(const AKRect&) { UpdatePaintControlSize(); }

void LCocoaPaintControlImpl::UpdatePaintControlSize() {
  if (!pWindow || !pPaintControl) return;
  AKRect frame = GetFrame();
  AKScrollView* enclosing = GetEnclosingScrollView();
  // As the document of a scroll view, the control is sized to the scroll view's frame and not to
  // its own, which may be as large as the scrolled content.
  if (enclosing && enclosing->GetDocumentView() == this) frame = enclosing->GetFrame();
  double s = pWindow->view ? GetViewBackingScale(pWindow->view) : GetBackingScaleFactor();
  // Rounds to the nearest pixel: 100.3 points at scale 2 give 200.6 and so 201. The new size is
  // stored before OnSize, so a nested call from there finds nothing changed and stops.
  int w = int(frame.Width() * s + 0.5), h = int(frame.Height() * s + 0.5);
  if (w != pPaintControl->width || h != pPaintControl->height) {
    pPaintControl->width = w;
    pPaintControl->height = h;
    pPaintControl->OnSize();
  }
}

void LCocoaPaintControlImpl::DrawRect(AKGraphicsContext& context, const AKRect& dirty) {
  if (GetVisibleRect().IsEmpty()) return;
  if (!pWindow || !pWindow->view || !pWindow->IsValid() || !pWindow->ready) return;
  // The ground is laid before the control is looked for, so an opaque view without a control still
  // shows a background. The control then paints over it.
  if (IsOpaque()) {
    FillBackground(context, GetBounds(), pWindow->UsesDarkTheme() ? kDarkGrey : kLightBackground);
  }
  if (!pPaintControl) return;
  pPaintControl->DoPaint(context, dirty);
}

// ---- content view

LCocoaWindowContentView::LCocoaWindowContentView(const AKRect& frame, LWindow* window)
    : LCocoaViewBase(frame, window) {
  opaque = true;
  SetAutoresizingMask(kAKViewWidthSizable | kAKViewHeightSizable);
}

bool LCocoaWindowContentView::IsEnabled() const {
  // An embedded window's content view counts as enabled only if the view around it is enabled too.
  // The stored flag is not changed by that, so it holds again once the outer view is enabled.
  if (isParentEmbeddedWindow && GetSuperview() && GetSuperview()->RespondsToEnabled()) {
    return enabled && GetSuperview()->IsEnabled();
  }
  return enabled;
}

void LCocoaWindowContentView::SetEnabled(bool on) {
  // The early return protects the list of children: disabling twice would find every child off,
  // record them all as disabled beforehand, and enabling would then bring none back.
  if (enabled == on) return;
  enabled = on;
  if (!on) {
    arrDisabledChildren.clear();
    for (const AKRef<AKView>& sub : GetSubviews()) {
      if (!sub->RespondsToEnabled()) continue;
      if (sub->IsEnabled())
        sub->SetEnabled(false);
      else
        arrDisabledChildren.push_back(sub);
    }
  } else {
    // Turns on only what disabling turned off. With child A on and B off, disabling switches A off
    // and records B; enabling switches A on and leaves B off. A child added in between is not in
    // the list and is switched on.
    for (const AKRef<AKView>& sub : GetSubviews()) {
      if (!sub->RespondsToEnabled()) continue;
      bool wasDisabled = std::any_of(arrDisabledChildren.begin(), arrDisabledChildren.end(),
                                     [&](const AKRef<AKView>& v) { return v.Get() == sub.Get(); });
      if (!wasDisabled) sub->SetEnabled(true);
    }
  }
  SetNeedsDisplay(true);
}

void LCocoaWindowContentView::DrawRect(AKGraphicsContext& context, const AKRect& dirty) {
  if (!IsOpaque()) return;
  // A painter replaces the plain background completely and gets the full bounds, not just the
  // dirty part.
  if (backgroundPainter) {
    backgroundPainter->OnContentViewDraw(context, GetBounds());
    return;
  }
  FillBackground(context, dirty, hasDarkBackground ? kDarkGrey : kLightBackground);
}

void LCocoaWindowContentView::FrameDidChange(const AKRect&) {
  if (backgroundPainter) backgroundPainter->OnContentViewFrameChanged();
  RedisplayViewTree(this);
}

// ---- scroll view

void LScrollerCornerView::DrawRect(AKGraphicsContext& context, const AKRect&) {
  FillBackground(context, GetBounds(), IsViewDarkThemed(this) ? kCornerDarkGrey : kLightBackground);
}

LCustomCocoaScrollView::LCustomCocoaScrollView(const AKRect& frame, int64_t controlId)
    : AKScrollView(frame) {
  SetTag(controlId);
  SetHasVerticalScroller(true);
  SetHasHorizontalScroller(true);
  SetAutohidesScrollers(true);
  // The corner view is made before Tile is called, since Tile places it and decides whether it
  // shows.
  cornerView = AKMake<LScrollerCornerView>(AKRect());
  AddSubview(cornerView.Get());
  SetScrollerStyle(0);
  Tile();
}

LCustomCocoaScrollView::~LCustomCocoaScrollView() = default;

void LCustomCocoaScrollView::SetSubView(AKView* view) {
  SetDocumentView(view);
  hasSubView = true;
}

bool LCustomCocoaScrollView::IsEnabled() const {
  AKView* doc = GetDocumentView();
  // The scroll view has no state of its own: it reports its document's, and true when there is no
  // document or the document has no enabled state.
  return doc && doc->RespondsToEnabled() ? doc->IsEnabled() : true;
}

void LCustomCocoaScrollView::SetEnabled(bool on) {
  if (AKView* doc = GetDocumentView(); doc && doc->RespondsToEnabled()) {
    doc->SetEnabled(on);
    auto* base = dynamic_cast<LCocoaViewBase*>(doc);
    if (base && base->GetKind() == LCocoaViewBase::kPaintControl) doc->SetNeedsDisplay(true);
  }
  if (AKScroller* v = GetVerticalScroller()) v->SetEnabled(on);
  if (AKScroller* h = GetHorizontalScroller()) h->SetEnabled(on);
}

void LCustomCocoaScrollView::EnableDarkTheme(bool on) {
  EnableViewDarkTheme(this, on);
  // The dark look needs both the application setting and this view's own. The marks on this view
  // and the corner store only the latter, so call this again after the application setting changes
  // to bring the background and scrollers into line.
  bool dark = IsDarkThemeEnabled() && on;
  if (dark)
    SetBackgroundColor(kDarkGrey, kDarkGrey, kDarkGrey);
  else
    SetBackgroundColor(1, 1, 1);
  if (AKScroller* v = GetVerticalScroller()) v->SetDark(dark);
  if (AKScroller* h = GetHorizontalScroller()) h->SetDark(dark);
  EnableViewDarkTheme(cornerView.Get(), on);
}

void LCustomCocoaScrollView::ScrollWheel(AKEvent* e) {
  // The wheel is passed on instead of dropped, so an outer scroll view can still scroll when the
  // pointer is over this one.
  if (ignoreScrollWheel) {
    if (AKResponder* next = GetNextResponder()) next->ScrollWheel(e);
    return;
  }
  AKScrollView::ScrollWheel(e);
}

void LCustomCocoaScrollView::ReflectScrolledClipView() {
  AKScrollView::ReflectScrolledClipView();
  if (!pScrollView || !pScrollView->scrollView || !pScrollView->documentView) return;
  AKScroller* v = GetVerticalScroller();
  AKScroller* h = GetHorizontalScroller();
  // The framework is told of scrolling only while at least one scroller shows. With both hidden,
  // the native update above is the only effect.
  bool shown = (v && !v->IsHidden()) || (h && !h->IsHidden());
  if (!shown) return;
  pScrollView->OnScroll();
  auto* doc = dynamic_cast<LCocoaViewBase*>(pScrollView->documentView.Get());
  LWindow* owner = doc ? doc->pWindow : nullptr;
  // An embedded window that scrolls by itself gets its own scroll calls for the directions it has
  // scrollers for, in addition to OnScroll.
  if (owner && !owner->isTopLevel && owner->scrollView) {
    if (owner->hasHScroller) owner->OnScrollH(0);
    if (owner->hasVScroller) owner->OnScrollV(0);
  }
  if (doc && doc->GetKind() == LCocoaViewBase::kWindowContent) {
    if (LWindow* w = GetLWindowForView(doc)) w->HideBubbleTip();
  }
}

void LCustomCocoaScrollView::Tile() {
  AKScrollView::Tile();
  // The constructor sets up the scrollers before the corner view exists, so layout done that early
  // stops here.
  if (!cornerView) return;
  AKScroller* v = GetVerticalScroller();
  AKScroller* h = GetHorizontalScroller();
  // The corner square is needed only where two visible scrollers meet. With an interior ending at
  // 300 by 200 and both scrollers 15 thick, it sits at 285, 185 and measures 15 by 15. The
  // standard scroller width is its least size.
  bool both = v && h && !v->IsHidden() && !h->IsHidden();
  cornerView->SetHidden(!both);
  double w0 = AKScroller::ScrollerWidth(0, 1);
  double cw = std::max(v ? v->GetFrame().Width() : 0.0, w0);
  double ch = std::max(h ? h->GetFrame().Height() : 0.0, w0);
  const AKRect in = GetInteriorRect();
  cornerView->SetFrame(AKRect(in.MaxX() - cw, in.MaxY() - ch, cw, ch));
}

void LCustomCocoaScrollView::FrameDidChange(const AKRect& old) {
  AKScrollView::FrameDidChange(old);
  Tile();
}

// ---- native window and panel

namespace {

// Space without a modifier goes to the window's delegate and never reaches the focused control,
// unless a text is being edited (a text view, or a painted control that edits text): the platform
// asks for key equivalents only for keys with modifiers, so a space typed into a text always
// reached it there.
bool TakeSpaceKey(AKWindow* w, AKEvent* e) {
  // Only a plain space qualifies: any modifier flag from bit 16 upwards leaves the key to the
  // usual search, while lower bits are ignored.
  if (e->characters != " " || e->modifierFlags >= 0x10000) return false;
  if (dynamic_cast<AKTextView*>(w->GetFirstResponder())) return false;
  // A button the keyboard moved to presses with Space.
  if (dynamic_cast<AKButton*>(w->GetFirstResponder())) return false;
  // A list finding a row by the name typed: the space is part of the name.
  if (auto* list = dynamic_cast<AKOutlineView*>(w->GetFirstResponder());
      list && list->IsTypingToSelect(e->timestamp))
    return false;
  // Painted controls that take text or have key stops need the space themselves; the remaining
  // ones let it go to the delegate.
  auto* painted = dynamic_cast<LCocoaPaintControlImpl*>(w->GetFirstResponder());
  if (painted && painted->pPaintControl &&
      (painted->pPaintControl->takesTextInput || painted->pPaintControl->HasKeyStops()))
    return false;
  // The space is used up even when there is no delegate, so from here on it does not reach the
  // focused control.
  if (w->GetDelegate()) w->GetDelegate()->WindowKeyDown(w, e);
  return true;
}

// Return (or Enter) typed into a multi-line text starts a new line there: the default button
// takes it only from one-line fields and other controls, as the platform's dialogs do.
bool TextTakesReturn(AKWindow* w, AKEvent* e) {
  if (e->keyCode != kAKKeyReturn && e->keyCode != kAKKeyKeypadEnter) return false;
  if (e->modifierFlags & (kAKEventModifierCommand | kAKEventModifierControl | kAKEventModifierOption)) return false;
  auto* text = dynamic_cast<AKTextView*>(w->GetFirstResponder());
  // A field editor serves a one-line field, where Return belongs to the default button, and a
  // read-only text has no use for a new line. Both are left to the usual search.
  if (!text || text->IsFieldEditor() || !text->IsEditable()) return false;
  // The event is sent straight to the window's normal delivery, and true then ends the
  // key-equivalent search before a default button can take the key.
  w->SendEvent(e);
  return true;
}

// Keys that reach a framework window go to its content view's key handling first.
bool ContentTakesKey(AKWindow* w, AKEvent* e, bool down) {
  auto* content = dynamic_cast<LCocoaViewBase*>(w->GetContentView());
  return content && (down ? content->HandleKeyDown(e) : content->HandleKeyUp(e));
}

}  // namespace

bool LCocoaWindowImpl::PerformKeyEquivalent(AKEvent* e) {
  // The order matters: the native search comes last, because it would give Return to the default
  // button before a multi-line text had its chance.
  return TakeSpaceKey(this, e) || TextTakesReturn(this, e) || AKWindow::PerformKeyEquivalent(e);
}

void LCocoaWindowImpl::KeyDown(AKEvent* e) {
  if (!ContentTakesKey(this, e, true)) AKWindow::KeyDown(e);
}

void LCocoaWindowImpl::KeyUp(AKEvent* e) {
  if (!ContentTakesKey(this, e, false)) AKWindow::KeyUp(e);
}

LCocoaPanelImpl::LCocoaPanelImpl(const AKRect& contentRect, uint64_t styleMask)
    : AKPanel(contentRect, styleMask) {}

// Removes the two application observers. Their callbacks hold a bare pointer to this panel and
// must not outlive it.
LCocoaPanelImpl::~LCocoaPanelImpl() { SetFloating(false); }

bool LCocoaPanelImpl::CanBecomeKeyWindow() const {
  uint64_t style = GetStyleMask();
  // A panel with neither title bar nor resizable border would be refused the keyboard by the
  // native rule, so here its enabled flag alone decides. Other panels must pass the native test as
  // well.
  if (!(style & (kAKWindowStyleTitled | kAKWindowStyleResizable))) return enabled;
  return enabled && AKPanel::CanBecomeKeyWindow();
}

// While a modal window runs, its direct child panels keep working, and so do panels that close by
// themselves on losing the focus.
bool LCocoaPanelImpl::WorksWhenModal() const {
  AKWindow* modal = AKApplication::GetShared()->GetModalWindow();
  if (GetParentWindow() && GetParentWindow() == modal) return true;
  return bAutoCloseOnFocusLost;
}

bool LCocoaPanelImpl::PerformKeyEquivalent(AKEvent* e) {
  if (TakeSpaceKey(this, e) || TextTakesReturn(this, e) || AKPanel::PerformKeyEquivalent(e)) return true;
  // Typing in a text keeps its shortcuts (copy, paste, undo): the text gets them before any
  // menu does.
  if (dynamic_cast<AKTextView*>(GetFirstResponder()) &&
      (e->modifierFlags & (kAKEventModifierCommand | kAKEventModifierControl))) {
    SendEvent(e);
    return true;
  }
  return false;
}

void LCocoaPanelImpl::KeyDown(AKEvent* e) {
  if (!ContentTakesKey(this, e, true)) AKPanel::KeyDown(e);
}

void LCocoaPanelImpl::KeyUp(AKEvent* e) {
  if (!ContentTakesKey(this, e, false)) AKPanel::KeyUp(e);
}

void LCocoaPanelImpl::SetAutoCloseOnFocusLost(bool on) {
  // A repeated call must do nothing: switching on twice would save the pop-up level as the normal
  // one, and switching off could not restore it.
  if (on == bAutoCloseOnFocusLost) return;
  bAutoCloseOnFocusLost = on;
  if (on) {
    iNonAutoCloseLevel = GetLevel();
    SetLevel(AKWindowLevelForKey(kAKPopUpMenuWindowLevelKey));
  } else {
    // A saved level of 3 is restored as 3, but one below 1 is replaced by the floating level, so
    // the panel comes back above ordinary windows.
    if (iNonAutoCloseLevel < 1) iNonAutoCloseLevel = AKWindowLevelForKey(kAKFloatingWindowLevelKey);
    SetLevel(iNonAutoCloseLevel);
  }
}

void LCocoaPanelImpl::SetFloating(bool on) {
  AKNotificationCenter& center = AKNotificationCenter::GetDefault();
  // Old observers go before anything else, so repeated calls do not leave two pairs registered. An
  // id of 0 means none.
  if (appDeactivationObserver) center.RemoveObserver(appDeactivationObserver);
  if (appActivationObserver) center.RemoveObserver(appActivationObserver);
  appDeactivationObserver = appActivationObserver = 0;
  if (!on) {
    if (IsFloatingPanel()) SetFloatingPanel(false);
    return;
  }
  SetFloatingPanel(true);
  // Floating panels do not stay above other programs' windows while this one is inactive.
  appDeactivationObserver = center.AddObserver(
      kAKApplicationWillResignActiveNotification, nullptr, [this](const AKNotification&) {
        if (IsFullScreen()) return;
        // Remembered for the activation callback, which makes the panel float again only if it was
        // showing when the application went inactive.
        wasVisible = IsVisible();
        if (wasVisible) {
          SetFloatingPanel(false);
          // Lowering the level can change the panel's place among the windows, so it is ordered to
          // the front of its new level.
          OrderWindow(kAKWindowAbove, 0);
        }
      });
  appActivationObserver = center.AddObserver(
      kAKApplicationWillBecomeActiveNotification, nullptr, [this](const AKNotification&) {
        if (!IsFullScreen() && wasVisible) SetFloatingPanel(true);
      });
}

// ---- mouse capture

LCocoaMouseCaptureImpl& LCocoaMouseCaptureImpl::Shared() {
  static auto* capture = new LCocoaMouseCaptureImpl;  // lives until exit
  return *capture;
}

void LCocoaMouseCaptureImpl::SetCapture(LMouseHandler* handler, AKView* view) {
  // An earlier capture is ended first because its event filter is bound to the earlier view. The
  // previous handler is not notified. With a null view the handler is recorded but no filter is
  // installed.
  if (handler_) ReleaseCapture();
  handler_ = handler;
  view_ = view;
  if (!localMonitor_ && view) {
    // Every mouse event of the application goes to the capture view, wherever the pointer is,
    // so that a painted control keeps its drag and its release after the pointer left it.
    AKRef<AKView> target(view);
    localMonitor_ = AKApplication::GetShared()->AddLocalEventFilter(
        kCaptureMask, [target](AKEvent* e) { return RouteCapturedEvent(target.Get(), e); });
  }
}

// Removes the filter as well as the handler; if the filter stayed, mouse events would keep going
// to the old view. Calling it without a capture only resets empty fields.
void LCocoaMouseCaptureImpl::ReleaseCapture() {
  if (localMonitor_) AKApplication::GetShared()->RemoveLocalEventMonitor(localMonitor_);
  localMonitor_ = 0;
  handler_ = nullptr;
  view_.Reset();
}

bool LCocoaMouseCaptureImpl::RouteCapturedEvent(AKView* view, AKEvent* e) {
  // Handling the event may release the capture and destroy the filter together with its reference,
  // so the view is held here until the call is over.
  AKRef<AKView> keep(view);
  switch (e->type) {
    case kAKEventLeftMouseDown: view->MouseDown(e); return true;
    case kAKEventLeftMouseUp: view->MouseUp(e); return true;
    case kAKEventRightMouseDown: view->RightMouseDown(e); return true;
    case kAKEventRightMouseUp: view->RightMouseUp(e); return true;
    case kAKEventMouseMoved: view->MouseMoved(e); return true;
    case kAKEventLeftMouseDragged: view->MouseDragged(e); return true;
    case kAKEventRightMouseDragged: view->RightMouseDragged(e); return true;
    case kAKEventMouseEntered:
    case kAKEventMouseExited:
      // Only the capture view's own enter and exit pass; others would start hovers elsewhere.
      return !(e->trackingArea && e->trackingArea->owner == view);
    // True stops the normal delivery, so the views the pointer crosses do not change the cursor
    // during a capture. Event types not listed, such as keys, go their usual way.
    case kAKEventCursorUpdate: return true;
    default: return false;
  }
}
