// The window manager (the native window's delegate), the mouse capture and the tip windows.
#include <algorithm>
#include <cmath>

#include "gui/framework/LAssociatedData.h"
#include "gui/framework/LKey.h"
#include "gui/framework/LPaintControl.h"
#include "gui/framework/LResizable.h"
#include "gui/framework/LWindow.h"
#include "gui/framework/graphics/LGuiBrush.h"
#include "gui/framework/graphics/LGuiFont.h"
#include "gui/framework/native/LCocoaViews.h"
#include "gui/windows/paint/LPaintContext.h"
#include "gui/windows/paint/LTextMeasureContext.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKScreen.h"

namespace {

// The framework window bound to a native window manager is looked up through the manager; calls
// made after closeWindow find none.
LPaintControl* FirstResponderPaintControl(AKWindow* w) {
  // The cast gives null for a missing window, no first responder or another kind of view, so one
  // check covers them all.
  auto* view = dynamic_cast<LCocoaPaintControlImpl*>(w ? w->GetFirstResponder() : nullptr);
  return view ? view->pPaintControl : nullptr;
}

}  // namespace

LMacWindowManager::LMacWindowManager(AKWindow* nativeWindow, LWindow* llibWindow)
    : window(nativeWindow), pWindow(llibWindow) {
  // Measured at once, so that the framework window has its character sizes from the start.
  UpdateCharacterSize();
}

// After CloseWindow the window pointer is already null. This covers a manager that goes first, and
// it leaves a delegate set by someone else in place.
LMacWindowManager::~LMacWindowManager() {
  AKNotificationCenter::GetDefault().RemoveObserversOfOwner(this);
  if (window && window->GetDelegate() == this) window->SetDelegate(nullptr);
}

// pWindow and the resize handler are cleared first, so delegate calls that arrive while the native
// window is being taken down find no framework window to act on.
void LMacWindowManager::CloseWindow() {
  pWindow = nullptr;
  pResizableHandler = nullptr;
  if (!window) return;
  // Holds the native window alive until the end of this method, whatever Close releases.
  AKRef<AKWindow> keep(window);
  // The loop runs over its own list, because each removal changes the window's children.
  std::vector<AKRef<AKWindow>> children = window->GetChildWindows();
  for (AKRef<AKWindow>& child : children) window->RemoveChildWindow(child.Get());
  // Leaving full screen is immediate here, so the close follows at once.
  if (window->IsFullScreen()) window->ToggleFullScreen();
  window->SetDelegate(nullptr);
  window->SetContentView(nullptr);
  window->Close();
  // The window goes with its last reference; the manager is let go later and must not reach it.
  window = nullptr;
}

void LMacWindowManager::RelayoutControls() {
  if (pResizableHandler) LResizable::Relayout(pResizableHandler, pWindow);
}

void LMacWindowManager::RemoveEmbeddedWindow(LWindow* w) {
  auto it = std::find(embeddedWindows.begin(), embeddedWindows.end(), w);
  if (it != embeddedWindows.end()) embeddedWindows.erase(it);
}

// Measures the system font and hands the result to the framework window and every embedded one.
// Widths and heights are rounded in points before scaling: 7.6 becomes 8 points, or 16 pixels at
// scale 2. With no screen the pixel sizes keep their earlier values.
void LMacWindowManager::UpdateCharacterSize() {
  if (!pWindow) return;
  float width = 8.0f, height = 17.0f;
  MeasureSystemFontSample(&width, &height);
  fCharWidthPoints = std::round(width);
  fCharHeightPoints = std::round(height);
  if (window && window->GetScreen()) {
    double s = window->GetBackingScaleFactor();
    fCharWidthPixels = float(fCharWidthPoints * s);
    fCharHeightPixels = float(fCharHeightPoints * s);
  }
  auto copy = [this](LWindow* w) {
    w->charWidthPixels = fCharWidthPixels;
    w->charHeightPixels = fCharHeightPixels;
    w->charWidthPoints = fCharWidthPoints;
    w->charHeightPoints = fCharHeightPoints;
  };
  copy(pWindow);
  for (LWindow* w : embeddedWindows) {
    if (w) copy(w);
  }
}

bool LMacWindowManager::IsWindowInFullScreen() const { return window && window->IsFullScreen(); }

void LMacWindowManager::ShowWindow() {
  if (window) window->MakeKeyAndOrderFront();
}

// Answers whether the native window may close now. OnCancel can refuse; after that the closing
// goes through CancelDialog, so the dialog ends the way a cancel does.
bool LMacWindowManager::WindowShouldClose(AKWindow* w) {
  if (!pWindow) return true;
  w->MakeKeyAndOrderFront();
  if (!pWindow->OnCancel()) return false;
  // The answer is no in full screen: the window has to leave it first, and WindowDidExitFullScreen
  // then carries out the close.
  if (w->IsFullScreen()) {
    CloseWindowOnExitingFullScreen();
    w->ToggleFullScreen();
    return false;
  }
  pWindow->CancelDialog();
  // The manager outlives this call (its release is deferred), so pWindow can be read here.
  return pWindow == nullptr;
}

// Observers are dropped for both owners, the manager and the window, so that no notification
// reaches either after the close.
void LMacWindowManager::WindowWillClose(AKWindow* w) {
  AKNotificationCenter::GetDefault().RemoveObserversOfOwner(this);
  AKNotificationCenter::GetDefault().RemoveObserversOfOwner(w);
}

// The calls made here can run code that closes the window, and CloseWindow clears pWindow. That is
// why pWindow is read again before each further step instead of relying on lw.
void LMacWindowManager::WindowDidBecomeKey(AKWindow* w) {
  if (LWindow* lw = pWindow) {
    lw->HideBubbleTip();
    if (lw->ready) {
      lw->UpdateControls();
      if (pWindow) pWindow->Redraw();
    }
    if (pWindow) pWindow->OnActivate();
  }
  if (pWindow) {
    if (LPaintControl* control = FirstResponderPaintControl(w)) control->OnSetFocus();
  }
}

// The counterpart of WindowDidBecomeKey, with the same repeated reading of pWindow. A minimised
// window skips the update and redraw but still hears of the deactivation.
void LMacWindowManager::WindowDidResignKey(AKWindow* w) {
  if (LWindow* lw = pWindow) {
    lw->HideBubbleTip();
    LWindow* contentOwner = GetLWindowForView(w->GetContentView());
    bool minimised = contentOwner && contentOwner->nsWindow && contentOwner->nsWindow->IsMiniaturized();
    if (!minimised) {
      lw->UpdateControls();
      if (pWindow) pWindow->Redraw();
    }
    if (pWindow) pWindow->OnDeactivate();
    if (pWindow) {
      if (LPaintControl* control = FirstResponderPaintControl(w)) control->OnKillFocus();
    }
  }
  // Stands outside the check on pWindow, so the mouse capture ends even when the framework window
  // is gone.
  LCocoaMouseCaptureImpl::Shared().ReleaseCapture();
}

void LMacWindowManager::WindowWillMiniaturize(AKWindow* w) {
  if (!pWindow) return;
  pWindow->HideBubbleTip();
  pWindow->OnHide();
  if (pResizableHandler) pResizableHandler->OnWindowWillMiniaturize(w);
}

void LMacWindowManager::WindowDidDeminiaturize(AKWindow*) {
  if (pWindow) pWindow->OnAppWillUnhide();
}

bool LMacWindowManager::WindowShouldZoom(AKWindow* w, const AKRect&) {
  if (!pResizableHandler) return true;
  return pResizableHandler->OnWindowShouldZoom(w);
}

// The proposed size is accepted as it is. The call serves to remember the frame before the change,
// which WindowDidResize passes on to the handler.
AKSize LMacWindowManager::WindowWillResize(AKWindow* w, AKSize proposed) {
  if (pResizableHandler) rcPreviousFrame = w->GetFrame();
  return proposed;
}

void LMacWindowManager::WindowDidResize(AKWindow* w) {
  if (pResizableHandler) pResizableHandler->OnWindowDidResize(w, rcPreviousFrame);
}

void LMacWindowManager::WindowDidChangeBackingProperties(AKWindow* w, double oldScale) {
  if (int(oldScale) == int(w->GetBackingScaleFactor())) return;
  if (!pWindow) return;
  // Comes before the views are told and the controls laid out again, so that both find character
  // sizes for the new scale.
  UpdateCharacterSize();
  // Every view hears that its frame changed, so that painted controls re-read their size.
  std::vector<AKView*> stack;
  if (w->GetContentView()) stack.push_back(w->GetContentView());
  // Walks the tree with its own stack instead of recursion. The content view itself gets no
  // notification, only the views below it.
  while (!stack.empty()) {
    AKView* v = stack.back();
    stack.pop_back();
    for (const AKRef<AKView>& sub : v->GetSubviews()) {
      if (auto* paint = dynamic_cast<LCocoaPaintControlImpl*>(sub.Get())) {
        paint->UpdatePaintControlSize();
      }
      AKNotificationCenter::GetDefault().Post(kAKViewFrameDidChangeNotification, sub.Get());
      stack.push_back(sub.Get());
    }
  }
  if (pResizableHandler) LResizable::Relayout(pResizableHandler, pWindow);
  // The notifications and the layout above may have closed the window, hence the second check.
  if (pWindow) pWindow->Redraw();
}

void LMacWindowManager::WindowDidChangeOcclusionState(AKWindow*) {
  if (!pWindow || !pWindow->view) return;
  if (IsViewShownOnScreen(pWindow->view)) {
    pWindow->Redraw();
    RedisplayViewTree(pWindow->view);
  }
}

void LMacWindowManager::WindowWillEnterFullScreen(AKWindow*) {}

// The layout is put off to the run loop. keep holds the native window until then, and the delegate
// test guards this: both CloseWindow and the destructor take the manager off as delegate, so a
// manager that is gone is not used.
void LMacWindowManager::WindowDidEnterFullScreen(AKWindow*) {
  AKRef<AKWindow> keep(window);
  LRunLoop::Post([keep, this] {
    if (keep->GetDelegate() == this) RelayoutControls();
  });
}

void LMacWindowManager::WindowWillExitFullScreen(AKWindow*) { bTogglingFullScreenOut = true; }

// At most one recorded request runs, in a fixed order: close, then hide, then a new frame, then
// redraw.
void LMacWindowManager::WindowDidExitFullScreen(AKWindow* w) {
  bTogglingFullScreenOut = false;
  // Requests recorded while leaving full screen run now, the first that was asked for.
  if (bCloseOnExitingFromFullScreen) {
    // Cleared before acting, so that a call back into this method does not close a second time.
    bCloseOnExitingFromFullScreen = false;
    // A live framework window closes through its own dialog path; otherwise the native window is
    // emptied and closed directly.
    if (pWindow && pWindow->IsValid()) {
      pWindow->CancelDialog();
    } else {
      w->SetContentView(nullptr);
      w->Close();
    }
  } else if (bHideOnExitingFromFullScreen) {
    bHideOnExitingFromFullScreen = false;
    w->OrderOut();
  } else if (!rcFrameAfterFullScreenExiting.IsEmpty()) {
    w->SetFrame(rcFrameAfterFullScreenExiting, true);
    rcFrameAfterFullScreenExiting = AKRect();
  } else if (bRedrawOnExitingFromFullScreen) {
    bRedrawOnExitingFromFullScreen = false;
    if (pWindow && pWindow->view && IsViewShownOnScreen(pWindow->view)) pWindow->Redraw();
  }
}

void LMacWindowManager::Cancel(AKWindow* w) {
  AKEvent* current = AKApplication::GetShared()->GetCurrentEvent();
  auto* content = dynamic_cast<LCocoaViewBase*>(w->GetContentView());
  // When a key press brought the cancel, the content view's key handler is asked first, and a key
  // it takes does not close the window.
  if (current && current->type == kAKEventKeyDown && content && content->GetKeyHandler()) {
    if (content->GetKeyHandler()->OnKeyDown(LKey(LKeyVirtual(53), false))) return;
  }
  if (closeWindowByEsc && pWindow) pWindow->SendCommand(kCommandCancel);
}

// ---- tip windows

namespace {

// The tip's content: a rounded box with the text, and an arrow for balloon tips.
class TipView final : public AKView {
 public:
  // The owner is a plain pointer: its text and shape are read afresh at every drawing, so the view
  // must not draw once the owner is gone.
  TipView(LCocoaTooltipImpl* owner) : AKView(AKRect()), owner_(owner) {}
  // y grows downwards here, so the arrow's point at y = 0 is the top of the panel.
  bool IsFlipped() const override { return true; }
  void DrawRect(AKGraphicsContext& context, const AKRect&) override {
    const AKRect& b = GetBounds();
    cairo_t* cr = context.GetCairo();
    LPaintContext pc;
    pc.AttachContext(cr);
    LGuiSolidBrush fill(MakeGuiColorAlpha(60, 60, 64));
    LGuiSolidBrush text(MakeGuiColorAlpha(235, 235, 235));
    float top = owner_->GetShape() == 1 ? float(kArrow) : 0.0f;
    pc.FillRoundRect(&fill.color, true, true, true, true, 0, top, float(b.Width()),
                     float(b.Height() - top), 5);
    if (owner_->GetShape() == 1) {
      // The arrow spans x = 12 to 28 with its point at 20, and its base reaches one unit into the
      // box so that no gap shows between them.
      pc.FillTriangle(&fill, 12, int(top) + 1, 12 + kArrow, 0, 12 + 2 * kArrow, int(top) + 1);
    }
    LDrawTextFormat format;
    format.wordWrap = 1;
    LTextBox box{float(kPad), top + kPad, float(b.Width() - kPad), float(b.Height() - kPad)};
    pc.DrawTextInBox(owner_->GetText().c_str(), box, &format, &text);
  }
  // Layout sizes and places the panel with these same constants, so a change here moves both the
  // drawing and the frame.
  static constexpr int kArrow = 8;
  static constexpr int kPad = 6;

 private:
  LCocoaTooltipImpl* owner_;
};

}  // namespace

LCocoaTooltipImpl::LCocoaTooltipImpl(const char* text, int bubbleTipShape)
    : text_(text ? text : ""), shape_(bubbleTipShape) {
  // The 10 by 10 frame is only a start; Layout gives the panel its real size.
  auto panel = AKMake<LCocoaPanelImpl>(AKRect(0, 0, 10, 10), kAKWindowStyleBorderless);
  panel->SetLevel(AKWindowLevelForKey(kAKStatusWindowLevelKey));
  panel->enabled = false;  // a tip never takes the keyboard
  panel->SetContentView(AKMake<TipView>(this).Get());
  panel_ = panel;
}

// The parent is asked of the panel itself and lets go of it before the panel closes.
LCocoaTooltipImpl::~LCocoaTooltipImpl() {
  if (panel_) {
    if (AKWindow* parent = panel_->GetParentWindow()) parent->RemoveChildWindow(panel_.Get());
    panel_->Close();
  }
}

void LCocoaTooltipImpl::SetText(const char* text) {
  text_ = text ? text : "";
  Layout();
}

void LCocoaTooltipImpl::SetParentWindow(AKWindow* parent) {
  // Setting the same parent again does nothing. Otherwise the old parent releases the panel before
  // the new one takes it, and null just detaches it.
  if (parent_.Get() == parent) return;
  if (parent_) parent_->RemoveChildWindow(panel_.Get());
  parent_ = parent;
  if (parent) parent->AddChildWindow(panel_.Get(), kAKWindowAbove);
}

void LCocoaTooltipImpl::SetFontSizePts(float points) {
  // Zero, negative, infinite and NaN sizes are ignored and the earlier size stays.
  if (points > 0 && std::isfinite(points)) fontSize_ = points;
  Layout();
}

void LCocoaTooltipImpl::SetMaxWidthPts(float points) {
  if (points > 0 && std::isfinite(points)) maxWidth_ = points;
  Layout();
}

// Wraps the text at maxWidth_ with practically no limit on height, then adds the padding. Text of
// 100.2 by 15.5 gives a panel of 113 by 28, or 113 by 36 with the balloon's arrow.
void LCocoaTooltipImpl::Layout() {
  LFontDescription font;
  font.size = fontSize_;
  LTextMeasureContext measure(font, true);
  float w = 0, h = 0;
  LDrawTextFormat format;
  format.wordWrap = 1;
  measure.MeasureText(&w, &h, text_.c_str(), &format, LTextBox{0, 0, maxWidth_, 1e6f});
  double width = std::ceil(w) + 2 * TipView::kPad;
  double height = std::ceil(h) + 2 * TipView::kPad + (shape_ == 1 ? TipView::kArrow : 0);
  // The anchor is the top-left corner for plain tips and the arrow's point for balloons.
  double x = shape_ == 1 ? anchor_.x - 12 - TipView::kArrow : anchor_.x;
  // Screen y grows upwards, so the height is taken off to put the top edge at the anchor. With a
  // balloon anchored at x = 200 the panel starts at 180, and the arrow's point, 20 further in,
  // meets the anchor.
  panel_->SetFrame(AKRect(x, anchor_.y - height, width, height), false);
  panel_->GetContentView()->SetNeedsDisplay(true);
}

void LCocoaTooltipImpl::MoveToControl(AKView* control) {
  // A control outside any window has no place on the screen, so the tip stays where it was.
  if (!control || !control->GetWindow()) return;
  AKRect r = control->ConvertRectToView(control->GetBounds(), nullptr);
  AKRect onScreen = control->GetWindow()->ConvertRectToScreen(r);
  // The middle of the control's lower edge, MinY being the bottom in screen coordinates.
  anchor_ = {onScreen.MidX(), onScreen.MinY()};
  Layout();
}

void LCocoaTooltipImpl::MoveToScreenPixel(int x, int y) {
  AKScreen* screen = nullptr;
  AKRect r = GlobalPixelsToScreenRect(AKRect(x, y, 1, 1), &screen);
  // The top left corner of the pixel, once converted to screen points.
  anchor_ = {r.MinX(), r.MaxY()};
  Layout();
}

void LCocoaTooltipImpl::Show() {
  Layout();
  panel_->OrderFront();
}

void LCocoaTooltipImpl::Hide() { panel_->OrderOut(); }

bool LCocoaTooltipImpl::IsShown() const { return panel_->IsVisible(); }

LToolTip::~LToolTip() { ReleaseTip(); }

void LToolTip::InitNone() { cocoaTipImpl.Reset(); }

// Lets go of this holder's reference; the panel closes when the tip object itself is destroyed.
void LToolTip::ReleaseTip() { cocoaTipImpl.Reset(); }
