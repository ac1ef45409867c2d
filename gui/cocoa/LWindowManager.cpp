// The window manager (the native window's delegate), the mouse capture and the tip windows.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiFont.h"
#include "graphics/paint/LTextMeasureContext.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LAssociatedData.h"
#include "gui/framework/LKey.h"
#include "gui/framework/LPaintControl.h"
#include "gui/framework/LResizable.h"
#include "gui/framework/LWindow.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKHost.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKScreen.h"
#include "platform/appkit/AKTextDrawing.h"
#include "platform/appkit/AKTheme.h"

namespace {

// The framework window bound to a native window manager is looked up through the manager; calls
// made after closeWindow find none.
LPaintControl* FirstResponderPaintControl(AKWindow* w) {
  // A null window, a window without a first responder and a responder of another kind all give
  // null, because dynamic_cast passes null through. Callers need just the one test.
  auto* view = dynamic_cast<LCocoaPaintControlImpl*>(w ? w->GetFirstResponder() : nullptr);
  return view ? view->pPaintControl : nullptr;
}

}  // namespace

LMacWindowManager::LMacWindowManager(AKWindow* nativeWindow, LWindow* llibWindow)
    : window(nativeWindow), pWindow(llibWindow) {
  // Needs both pointers set; it gives the framework window its character sizes as soon as the
  // manager exists.
  UpdateCharacterSize();
}

LMacWindowManager::~LMacWindowManager() {
  AKNotificationCenter::GetDefault().RemoveObserversOfOwner(this);
  // Another delegate may have been installed since, and that one must stay. After CloseWindow the
  // pointer is null and nothing is touched.
  if (window && window->GetDelegate() == this) window->SetDelegate(nullptr);
}

// Cuts the link to the framework window first, so that delegate calls arriving during the teardown
// find pWindow null and do nothing with it. A second call returns at the null window.
void LMacWindowManager::CloseWindow() {
  pWindow = nullptr;
  pResizableHandler = nullptr;
  if (!window) return;
  // The local reference keeps the native window alive until the end of this method, whatever Close
  // releases.
  AKRef<AKWindow> keep(window);
  // The loop runs over its own list of references, so removing a child from the window does not
  // disturb it, and each child lives until the list goes.
  std::vector<AKRef<AKWindow>> children = window->GetChildWindows();
  for (AKRef<AKWindow>& child : children) window->RemoveChildWindow(child.Get());
  // Leaving full screen is immediate here, so the close follows at once.
  if (window->IsFullScreen()) window->ToggleFullScreen();
  // The delegate goes after full screen is left and before Close, so this manager still hears of
  // the exit but not of the closing.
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

// Measures the system font and hands the result to the framework window and its embedded windows.
// Points are rounded first and pixels derived from them: a sample of 7.6 by 16.8 becomes 8 by 17
// points, and 16 by 34 pixels at scale 2. Without a screen the pixel sizes keep their earlier
// values, while the point sizes are still renewed.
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

// Returns true only if the native window may close now. OnCancel can refuse; otherwise
// CancelDialog does the closing, and a null pWindow afterwards shows that it went through.
bool LMacWindowManager::WindowShouldClose(AKWindow* w) {
  if (!pWindow) return true;
  w->MakeKeyAndOrderFront();
  if (!pWindow->OnCancel()) return false;
  if (w->IsFullScreen()) {
    // The request has to come before the toggle: leaving full screen can be immediate, and
    // WindowDidExitFullScreen carries out what was asked by then. False is returned because that
    // handler does the closing.
    CloseWindowOnExitingFullScreen();
    w->ToggleFullScreen();
    return false;
  }
  pWindow->CancelDialog();
  // The manager outlives this call (its release is deferred), so pWindow can be read here.
  return pWindow == nullptr;
}

void LMacWindowManager::WindowWillClose(AKWindow* w) {
  AKNotificationCenter::GetDefault().RemoveObserversOfOwner(this);
  AKNotificationCenter::GetDefault().RemoveObserversOfOwner(w);
}

// Handlers called here may close the window, which sets pWindow to null, so it is read again
// before the later steps. The focused control hears of the focus last, once the window itself has
// been activated.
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

void LMacWindowManager::WindowDidResignKey(AKWindow* w) {
  if (LWindow* lw = pWindow) {
    lw->HideBubbleTip();
    // The owner is looked up through the content view, since the minimised state is read from that
    // window. A minimised window skips the update and redraw but still gets OnDeactivate and the
    // loss of focus.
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
  // Runs even when no framework window is left, so a mouse capture does not outlast the window's
  // key state.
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

AKSize LMacWindowManager::WindowWillResize(AKWindow* w, AKSize proposed) {
  // Keeps the frame from before the change, because WindowDidResize is called when the window
  // already has its new one and the handler is given both.
  if (pResizableHandler) rcPreviousFrame = w->GetFrame();
  return proposed;
}

void LMacWindowManager::WindowDidResize(AKWindow* w) {
  if (pResizableHandler) pResizableHandler->OnWindowDidResize(w, rcPreviousFrame);
}

void LMacWindowManager::WindowDidChangeBackingProperties(AKWindow* w, double oldScale) {
  if (int(oldScale) == int(w->GetBackingScaleFactor())) return;
  if (!pWindow) return;
  // Character sizes come before the walk and the relayout below, so code that runs in either finds
  // the new values in the windows.
  UpdateCharacterSize();
  // Every view hears that its frame changed, so that painted controls re-read their size.
  std::vector<AKView*> stack;
  if (w->GetContentView()) stack.push_back(w->GetContentView());
  // Walks the tree with an explicit stack. Views are notified as children of the view just popped,
  // so the content view itself gets no notification. A painted control updates its size before its
  // observers are told.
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
  if (pWindow) pWindow->Redraw();
}

void LMacWindowManager::WindowDidChangeOcclusionState(AKWindow*) {
  if (!pWindow || !pWindow->view) return;
  if (IsViewShownOnScreen(pWindow->view)) {
    pWindow->OnShownOnScreen();
    pWindow->Redraw();
    RedisplayViewTree(pWindow->view);
  }
}

void LMacWindowManager::WindowWillEnterFullScreen(AKWindow*) {}

void LMacWindowManager::WindowDidEnterFullScreen(AKWindow*) {
  AKRef<AKWindow> keep(window);
  LRunLoop::Post([keep, this] {
    // The posted call may run after the manager is gone. Both the destructor and CloseWindow take
    // this manager off the window, so the delegate test, which compares the address without
    // following it, decides whether the manager may still be used. The captured reference keeps
    // the window itself alive for the test.
    if (keep->GetDelegate() == this) RelayoutControls();
  });
}

void LMacWindowManager::WindowWillExitFullScreen(AKWindow*) { bTogglingFullScreenOut = true; }

void LMacWindowManager::WindowDidExitFullScreen(AKWindow* w) {
  bTogglingFullScreenOut = false;
  // Requests recorded while leaving full screen run now, the first that was asked for.
  if (bCloseOnExitingFromFullScreen) {
    // Each request is cleared before it is carried out, so a call that comes back here does not
    // run it twice. One branch runs per exit, and closing comes before hiding, a new frame and a
    // redraw.
    bCloseOnExitingFromFullScreen = false;
    // With no valid framework window left to cancel, the native window is emptied and closed
    // directly.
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

// During a key press the content view's key handler is asked first, and a key it takes ends the
// matter. Otherwise the cancel command is sent, provided that closeWindowByEsc allows it.
void LMacWindowManager::Cancel(AKWindow* w) {
  AKEvent* current = AKApplication::GetShared()->GetCurrentEvent();
  auto* content = dynamic_cast<LCocoaViewBase*>(w->GetContentView());
  if (current && current->type == kAKEventKeyDown && content && content->GetKeyHandler()) {
    if (content->GetKeyHandler()->OnKeyDown(LKey(LKeyVirtual(53), false))) return;
  }
  if (closeWindowByEsc && pWindow) pWindow->SendCommand(kCommandCancel);
}

// ---- tip windows

namespace {

// The measures in which a bubble and a plain tip differ. A plain tip has arrow side 0, which means
// no arrow.
struct ShapeConstants {
  int arrowSide;
  float arrowSize, textMargin, cornerRadius;
};
constexpr ShapeConstants kBubbleShape{1, 7, 5, 3};
constexpr ShapeConstants kPlainShape{0, 0, 2, 0};

// Arrow side and offset of each placement, the offset as fractions of the tip's width and height.
struct Placement {
  int side;
  float dx, dy;
};
// Indexed by placement. The offset moves the tip so that its arrow's point lands on the anchor:
// placement 1 with a tip of 100 by 40 at anchor (500, 300) starts at (450, 260). The sides must
// match the rows of the points table in DrawRect and the cases in GetSizeWithArrow and Relayout.
constexpr Placement kPlacements[8] = {{3, 0, -1},  {1, -0.5f, -1}, {2, -1, -1},   {6, 0, 0},
                                      {4, -0.5f, 0}, {5, -1, 0},   {7, 0, -0.5f}, {8, -1, -0.5f}};

}  // namespace

LCocoaTooltipView::LCocoaTooltipView(const AKRect& frame, const char* text, bool bubbleTipShape)
    : AKView(frame), bubble(bubbleTipShape), font_(AKFont::SystemFont(kAKSmallSystemFontSize)) {
  const ShapeConstants& c = bubbleTipShape ? kBubbleShape : kPlainShape;
  arrowSide = c.arrowSide;
  arrowSize = c.arrowSize;
  textMargin = c.textMargin;
  cornerRadius = c.cornerRadius;
  SetText(text);
}

void LCocoaTooltipView::SetText(const char* text) {
  if (!text) return;  // no text: the old one stays
  if (hasText_ && text_ == text) return;
  text_ = text;
  hasText_ = true;
  SetNeedsDisplay(true);
}

AKSize LCocoaTooltipView::SizeText() const {
  if (!hasText_) return AKSize{};
  return AKMeasureText(text_, font_, maxTextWidthPts, true);
}

AKSize LCocoaTooltipView::SizeTextContainer() const {
  if (!hasText_) return AKSize{};
  AKSize t = SizeText();
  return AKSize{t.width + 2 * textMargin, t.height + 2 * textMargin};
}

bool LCocoaTooltipView::IsBoxed() const { return !AKGetHost()->HasSeeThroughWindows(); }

// The arrow adds its length to the dimension it sticks out of, and corner arrows add to both. A
// text box of 100 by 30 with arrow size 7 gives 100 by 37 for side 1, 107 by 37 for side 2 and 107
// by 30 for side 7.
AKSize LCocoaTooltipView::GetSizeWithArrow(int side) const {
  if (!hasText_) return AKSize{};
  const AKSize c = SizeTextContainer();
  // A box fills whole pixels to its edges.
  if (IsBoxed()) return AKSize{std::ceil(c.width), std::ceil(c.height)};
  const double a = arrowSize;
  switch (side) {
    case 1: case 4: return AKSize{c.width, c.height + a};
    case 2: case 3: case 5: case 6: return AKSize{c.width + a, c.height + a};
    case 7: case 8: return AKSize{c.width + a, c.height};
    default: return c;
  }
}

// Sizes the view and places the text box inside it. Arrows at the low x or y edge push the box
// away by the arrow size, so side 1 puts a 100 by 30 box at (0, 7); sides 4, 5 and 8 stick out at
// the far edges and leave it at (0, 0). It must run after a change of text, font, width or arrow
// side, as DrawRect uses the stored box.
void LCocoaTooltipView::Relayout() {
  if (!hasText_) return;
  SetFrameSize(GetSize());
  const double a = arrowSize;
  AKPoint origin;
  switch (IsBoxed() ? 0 : arrowSide) {
    case 1: case 2: origin = AKPoint{0, a}; break;
    case 3: origin = AKPoint{a, a}; break;
    case 6: case 7: origin = AKPoint{a, 0}; break;
    default: break;
  }
  // A boxed tip uses the rounded size, so that the text box covers the whole view.
  const AKSize c = IsBoxed() ? GetSize() : SizeTextContainer();
  textRect_ = AKRect(origin.x, origin.y, c.width, c.height);
  SetNeedsDisplay(true);
}

void LCocoaTooltipView::SetMaxWidthPts(float points) {
  // The limit covers the whole text box, while measuring wants the text alone: 200 with a margin
  // of 5 leaves 190. A value that is not finite or has no room beyond the margins is ignored, and
  // the old limit stays.
  if (std::isfinite(points) && points > 2 * textMargin) maxTextWidthPts = points - 2 * textMargin;
}

void LCocoaTooltipView::SetFontSizePts(float points) {
  // The value is the text's line height; fonts are asked for by point size.
  if (!(points > 0) || !std::isfinite(points) || points > 1000) return;
  font_ = AKFont::SystemFont(FontHeightToPointSize(int(points)));
}

void LCocoaTooltipView::DrawRect(AKGraphicsContext& context, const AKRect&) {
  if (!hasText_) return;
  cairo_t* cr = context.GetCairo();
  const AKRect D = GetBounds();
  // A line of width 1 is centred on its path, so the outline is moved in by half a unit to stay
  // inside the box. A box at (0, 7) of 100 by 30 gives an outline at (0.5, 7.5) of 99 by 29.
  const AKRect R(textRect_.MinX() + 0.5, textRect_.MinY() + 0.5, textRect_.Width() - 1,
                 textRect_.Height() - 1);
  const AKThemeColors& theme = AKGetThemeColors();
  const bool boxed = IsBoxed();
  if (boxed) {
    // The window's ground would show round a balloon: the ground fills it all, as a tooltip's
    // does without a compositing manager, and the tip stands beside its point without an arrow.
    AKSetSourceColor(cr, theme.tooltipBackground);
    cairo_rectangle(cr, D.MinX(), D.MinY(), D.Width(), D.Height());
    cairo_fill(cr);
  }
  cairo_new_path(cr);
  AKAddRoundedRect(cr, R, cornerRadius);
  if (bubble && !boxed && arrowSide >= 1 && arrowSide <= 8) {
    const double a = arrowSize, cx = R.MinX() + R.Width() / 2, cy = R.MinY() + R.Height() / 2;
    const double x0 = R.MinX(), y0 = R.MinY(), x1 = R.MaxX(), y1 = R.MaxY();
    // One row per arrow side, starting with side 1: base point, tip, base point. The tip lies on
    // the view's edge and the base on the outline. For the 100 by 30 box with arrow size 7, side 1
    // runs from (43, 7.5) to (50, 0) to (57, 7.5).
    const double points[8][6] = {
        {cx - a, y0, cx, D.MinY(), cx + a, y0},
        {x1 - a, y0, D.MaxX(), D.MinY(), x1, y0 + a},
        {x0, y0 + a, D.MinX(), D.MinY(), x0 + a, y0},
        {cx - a, y1, cx, D.MaxY(), cx + a, y1},
        {x1, y1 - a, D.MaxX(), D.MaxY(), x1 - a, y1},
        {x0 + a, y1, D.MinX(), D.MaxY(), x0, y1 - a},
        {x0, cy - a, D.MinX(), cy, x0, cy + a},
        {x1, cy - a, D.MaxX(), cy, x1, cy + a},
    };
    const double* p = points[arrowSide - 1];
    cairo_move_to(cr, p[0], p[1]);
    cairo_line_to(cr, p[2], p[3]);
    cairo_line_to(cr, p[4], p[5]);
  }
  AKSetSourceColor(cr, theme.tooltipBackground);
  // Preserving the path lets the border below follow the same outline without building it again.
  cairo_fill_preserve(cr);
  AKSetSourceColor(cr, theme.tooltipBorder);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  AKTextStyle style;
  style.font = font_;
  style.wraps = true;
  style.color = theme.tooltipText;
  // Takes off the margins that SizeTextContainer added, so the text is drawn in the space it was
  // measured for.
  AKDrawText(cr, text_, style, textRect_.Inset(textMargin, textMargin));
}

LCocoaTooltipImpl::LCocoaTooltipImpl(const char* text, int bubbleTipShape)
    : timer_(&LCocoaTooltipImpl::OnTimer, this) {
  auto panel = AKMake<LCocoaPanelImpl>(AKRect(0, 0, 1, 1), kAKWindowStyleBorderless);
  panel->enabled = false;  // a tip never takes the keyboard
  panel->SetReleasedWhenClosed(false);
  // An empty text is passed on as null, so the view counts as having no text and the Move methods
  // do nothing until SetText supplies some.
  view_ = AKMake<LCocoaTooltipView>(AKRect(0, 0, 1, 1), text && *text ? text : nullptr, bubbleTipShape == 1);
  panel->SetContentView(view_.Get());
  panel_ = panel;
  if (view_->HasText()) ResizeContent();
}

// The timer, the click monitor and the parent's observer all hold a plain pointer to this object,
// so they are removed before it goes. The panel leaves its parent's list of children before it is
// closed.
LCocoaTooltipImpl::~LCocoaTooltipImpl() {
  timer_.Cancel();
  RemoveMonitors();
  if (parentObserver_) AKNotificationCenter::GetDefault().RemoveObserver(parentObserver_);
  if (panel_) {
    if (AKWindow* parent = panel_->GetParentWindow()) parent->RemoveChildWindow(panel_.Get());
    panel_->Close();
  }
}

void LCocoaTooltipImpl::SetText(const char* text) {
  if (!text || (view_->HasText() && view_->GetText() == text)) return;
  view_->SetText(text);
  const AKSize size = view_->GetSize();
  // A view with less than one unit in either direction is not laid out, and the panel keeps its
  // former frame.
  if (size.width >= 1 && size.height >= 1) UpdateTooltip();
}

// Attaches the tip above a parent, or detaches it when the parent is null. The observer is renewed
// even for the same parent, so there is at most one; it hides the tip when the parent stops being
// the key window.
void LCocoaTooltipImpl::SetParentWindow(AKWindow* parent) {
  AKWindow* old = panel_->GetParentWindow();
  if (parentObserver_) {
    AKNotificationCenter::GetDefault().RemoveObserver(parentObserver_);
    parentObserver_ = 0;
  }
  if (old != parent) {
    if (old) old->RemoveChildWindow(panel_.Get());
    if (parent) parent->AddChildWindow(panel_.Get(), kAKWindowAbove);
  }
  if (parent) {
    parentObserver_ = AKNotificationCenter::GetDefault().AddObserver(
        kAKWindowDidResignKeyNotification, parent, [this](const AKNotification&) { Hide(); }, this);
  }
}

int LCocoaTooltipImpl::GetArrowSideFor(int placement) {
  return placement >= 0 && placement < 8 ? kPlacements[placement].side : 0;
}

AKRect LCocoaTooltipImpl::OffsetTooltipRect(const AKRect& rect) const {
  if (placement_ < 0 || placement_ >= 8) return rect;
  const Placement& p = kPlacements[placement_];
  const float w = float(rect.Width()), h = float(rect.Height());
  return AKRect(rect.MinX() + p.dx * w, rect.MinY() + p.dy * h, rect.Width(), rect.Height());
}

// Tests the current placement_ and anchor_ against the main screen's frame, so callers set both
// before asking. The size is worked out for the arrow side of that placement, not for the side the
// view now has.
bool LCocoaTooltipImpl::IsTooltipFit() const {
  AKScreen* main = AKScreen::GetMainScreen();
  if (!main) return false;
  const AKSize size = view_->GetSizeWithArrow(GetArrowSideFor(placement_));
  const AKRect r = OffsetTooltipRect(AKRect(anchor_.x, anchor_.y, size.width, size.height));
  const AKRect f = main->GetFrame();
  return r.MinX() >= f.MinX() && r.MinY() >= f.MinY() && r.MaxX() <= f.MaxX() && r.MaxY() <= f.MaxY();
}

void LCocoaTooltipImpl::ResizeContent() { panel_->SetContentSize(view_->GetSize()); }

// The arrow side must be set first: Relayout derives the view's size and text box from it, and the
// panel's frame comes from that size.
void LCocoaTooltipImpl::UpdateTooltip() {
  view_->SetArrowSide(GetArrowSideFor(placement_));
  view_->Relayout();
  const AKSize size = view_->GetSize();
  panel_->SetFrame(OffsetTooltipRect(AKRect(anchor_.x, anchor_.y, size.width, size.height)), false);
  ResizeContent();
  view_->SetNeedsDisplay(true);
}

// Keeps the current placement if the tip fits there. Otherwise it tries 0 to 5 and takes the first
// that fits, or 0 when none does; 6 and 7, beside the anchor, are used here only if already
// current. The choice stays in placement_ for the next move.
void LCocoaTooltipImpl::MoveToScreenPoint(AKPoint point) {
  if (!view_->HasText()) return;
  anchor_ = point;
  if (!IsTooltipFit()) {
    const int current = placement_;
    int chosen = 0;
    for (int p = 0; p <= 5; ++p) {
      if (p == current) continue;
      placement_ = p;
      if (IsTooltipFit()) {
        chosen = p;
        break;
      }
    }
    placement_ = chosen;
  }
  UpdateTooltip();
}

void LCocoaTooltipImpl::MoveToScreenPixel(int x, int y) {
  AKRect r = GlobalPixelsToScreenRect(AKRect(x, y, 1, 1), nullptr);
  MoveToScreenPoint(r.origin);
}

void LCocoaTooltipImpl::MoveToControl(AKView* control) {
  if (!view_->HasText() || !control || !control->GetWindow()) return;
  control_ = control;
  const AKRect r = control->GetWindow()->ConvertRectToScreen(
      control->ConvertRectToView(control->GetBounds(), nullptr));
  const double x = r.MinX(), y = r.MinY(), w = r.Width(), h = r.Height();
  // Each try anchors the tip at the middle of one edge of the control, with the placement that
  // leads away from it: 1 lies towards lower y, 4 towards higher y, 7 towards lower x and 6
  // towards higher x. The first that fits wins.
  const struct {
    AKPoint anchor;
    int placement;
  } tries[] = {{{x + w / 2, y}, 1}, {{x + w / 2, y + h}, 4}, {{x, y + h / 2}, 7}, {{x + w, y + h / 2}, 6}};
  for (const auto& t : tries) {
    anchor_ = t.anchor;
    placement_ = t.placement;
    if (IsTooltipFit()) {
      UpdateTooltip();
      return;
    }
  }
  // No edge has room, so the control's centre becomes the anchor. placement_ still holds 6 from
  // the last try, so that one is tested first.
  MoveToScreenPoint(AKPoint{x + w / 2, y + h / 2});
}

void LCocoaTooltipImpl::MoveToPointAtControl(AKPoint point, AKView* control) {
  if (!view_->HasText() || !control || !control->GetWindow()) return;
  control_ = control;
  MoveToScreenPoint(control->GetWindow()->ConvertPointToScreen(control->ConvertPointToView(point, nullptr)));
}

void LCocoaTooltipImpl::OnTimer(void* context) { static_cast<LCocoaTooltipImpl*>(context)->Hide(); }

// Needs a visible parent. While a modal window is up, a tip of another window is refused unless
// its parent is a floating panel. Showing it again restarts the timer and raises the showing count
// but keeps the monitor already installed.
void LCocoaTooltipImpl::Show() {
  AKWindow* parent = panel_->GetParentWindow();
  if (!parent || !parent->IsVisible()) return;
  AKWindow* modal = AKApplication::GetShared()->GetModalWindow();
  auto* floating = dynamic_cast<AKPanel*>(parent);
  if (!(floating && floating->IsFloatingPanel()) && modal && modal != parent) return;
  InvalidateTimer();
  timer_.Schedule(10000);
  ++showings_;
  if (!localMonitor_) {
    const uint64_t mask = AKEventMaskFromType(kAKEventLeftMouseDown) |
                          AKEventMaskFromType(kAKEventRightMouseDown) |
                          AKEventMaskFromType(kAKEventOtherMouseDown);
    localMonitor_ = AKApplication::GetShared()->AddLocalEventMonitor(mask, [this](AKEvent*) {
      // The monitor may not go while it runs: the hide happens right after, unless what the
      // click did showed the tip again (OK refused once more says why once more).
      LRunLoop::Post([tip = AKRef<LCocoaTooltipImpl>(this), showing = showings_] {
        if (tip->showings_ == showing) tip->Hide();
      });
    });
  }
  panel_->SetLevel(AKWindowLevelForKey(kAKPopUpMenuWindowLevelKey));
  panel_->OrderFront();
  shown_ = true;
}

void LCocoaTooltipImpl::Hide() {
  shown_ = false;
  InvalidateTimer();
  panel_->OrderOut();
  RemoveMonitors();
}

void LCocoaTooltipImpl::InvalidateTimer() { timer_.Cancel(); }

void LCocoaTooltipImpl::RemoveMonitors() {
  if (localMonitor_) AKApplication::GetShared()->RemoveLocalEventMonitor(localMonitor_);
  // Zero marks the monitor as gone, which lets the next Show install a new one and makes a second
  // removal harmless.
  localMonitor_ = 0;
}

LToolTip::~LToolTip() { ReleaseTip(); }

void LToolTip::InitNone() { cocoaTipImpl.Reset(); }

// Gives up this reference only. A hide still waiting in the run loop may hold the tip a little
// longer, and the window goes with the last reference.
void LToolTip::ReleaseTip() { cocoaTipImpl.Reset(); }
