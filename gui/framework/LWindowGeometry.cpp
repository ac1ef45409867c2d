// Window geometry: the global pixel space (origin at the top left of the primary screen, y
// downwards, one backing pixel per unit) and its conversions, sizes and positions, centring,
// screens, and the placement kept in the settings store.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/settings/LSettings.h"
#include "gui/framework/LResizable.h"
#include "gui/framework/LScrollView.h"
#include "gui/framework/LWindow.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKScreen.h"
#include "platform/appkit/AKWindow.h"
#include "base/settings/QVSettingKeys.h"

namespace {

// Halves go up and negative values use floor, so coordinates left of or above the primary screen
// round evenly: -2.3 gives -2, where int(v + 0.5) would truncate to -1.
int Round(double v) { return int(std::floor(v + 0.5)); }

// The clamp of the placement rules: lo when v <= lo, otherwise min(v, hi) (hi may be below lo).
int Clamp(int v, int lo, int hi) { return v <= lo ? lo : std::min(v, hi); }
double ClampD(double v, double lo, double hi) { return v <= lo ? lo : std::min(v, hi); }

// Borrowed pointer to the first screen in the list, which the conversions treat as the origin of
// the global space; null when no screen is attached.
AKScreen* Primary() {
  const auto& screens = AKScreen::GetScreens();
  return screens.empty() ? nullptr : screens.front().Get();
}

// Both tests work in screen points with y upwards and take the primary's lower left corner as (0,
// 0). A screen counts as right only if its left edge is at or past the primary's width.
bool IsRightOfPrimary(const AKScreen* s, const AKRect& p) {
  return s->GetFrame().MinX() >= p.Width();
}

// With y upwards, a screen is below when even its top edge is at or under the primary's bottom
// edge, which is 0.
bool IsBelowPrimary(const AKScreen* s) { return s->GetFrame().MaxY() <= 0; }

// Zero without a status bar control, so callers can subtract or add the result unconditionally.
// Controls 22 points high give the minimum of 30 points, 60 pixels at scale 2; controls 32 high
// give 36 points, 72 pixels.
int StatusBarHeightPixels(const LWindow* w) {
  if (!w->view || !FindControlViewByID(w->view, kControlIdStatusBar)) return 0;
  // As tall as the controls it holds, with two points over and under them.
  return int(std::max(30, w->statusBarControlHeight + 4) * w->GetBackingScaleFactor());
}

}  // namespace

// ---- scale and units

double GetViewBackingScale(const AKView* view) {
  AKScreen* screen = view && view->GetWindow() ? view->GetWindow()->GetScreen() : nullptr;
  if (!screen) screen = AKScreen::GetMainScreen();
  double s = screen ? screen->GetBackingScaleFactor() : 1.0;
  // Never below 1, because callers divide by this scale to get from pixels to points.
  return s < 1.0 ? 1.0 : s;
}

AKScreen* GetViewScreen(const AKView* view) {
  AKScreen* screen = view && view->GetWindow() ? view->GetWindow()->GetScreen() : nullptr;
  return screen ? screen : AKScreen::GetMainScreen();
}

// Measured as the part of the window's content rectangle that the content view does not cover: 600
// points against a view of 548 leaves 52, or 104 pixels at scale 2. Views other than the content
// view get 0, as does a hidden toolbar.
int GetToolbarHeightInPixels(const AKView* view) {
  AKWindow* w = view ? view->GetWindow() : nullptr;
  if (!w || w->GetContentView() != view || !w->IsToolbarVisible()) return 0;
  float difference = float(w->ContentRectForFrameRect(w->GetFrame()).Height()) -
                     float(view->GetFrame().Height());
  return int(difference * GetViewBackingScale(view));
}

// The frame height less the content rectangle's height, so a visible toolbar is not counted here;
// the two heights can be added without overlap.
int GetTitleBarHeightInPixels(const AKView* view) {
  AKWindow* w = view ? view->GetWindow() : nullptr;
  if (!w) return 0;
  double titleBar = w->GetFrame().Height() - w->ContentRectForFrameRect(w->GetFrame()).Height();
  return int(titleBar * GetViewBackingScale(view));
}

double LWindow::GetBackingScaleFactor() const { return GetViewBackingScale(view); }

// Adding a half before the cast rounds to nearest for sizes, which are not negative. Either output
// may be null.
void LWindow::PointsToPixels(int* w, int* h, double wPoints, double hPoints) const {
  double s = GetBackingScaleFactor();
  if (w) *w = int(wPoints * s + 0.5);
  if (h) *h = int(hPoints * s + 0.5);
}

int LWindow::GetToolbarHeight() const { return GetToolbarHeightInPixels(view); }

// ---- the global pixel space

AKRect ScreenRectToGlobalPixels(const AKRect& r, AKScreen* screen) {
  AKScreen* primary = Primary();
  if (!primary) return AKRect();
  // Without a given screen, the one holding the rectangle's origin (its lower left corner in
  // screen points) decides the scale; if none holds it, the primary does.
  if (!screen) {
    for (const AKRef<AKScreen>& s : AKScreen::GetScreens()) {
      if (s->GetFrame().ContainsPoint(r.origin)) {
        screen = s.Get();
        break;
      }
    }
    if (!screen) screen = primary;
  }
  const AKRect& p = primary->GetFrame();
  // Screens may differ in scale, so only the distance past the primary is scaled by this screen,
  // and the primary's width is added in its own pixels. With a 1440 x 900 primary at scale 2 and a
  // right screen at scale 1, x = 1540 becomes 100, then 100 + 2880 = 2980. A screen both right and
  // below is handled here, and the inverse tests in the same order.
  if (screen != primary && IsRightOfPrimary(screen, p)) {
    AKRect px = screen->ConvertRectToBacking(
        AKRect(r.MinX() - p.Width(), p.Height() - (r.MinY() + r.Height()), r.Width(), r.Height()));
    px.origin.x += primary->ConvertRectToBacking(p).Width();
    return px;
  }
  // The same idea downwards: the distance below the primary's bottom edge is scaled by this
  // screen. A rectangle at y = -300, 100 high, starts 200 points below; at scale 1 under a primary
  // 1800 pixels high that is y = 2000.
  if (screen != primary && IsBelowPrimary(screen)) {
    AKRect px = screen->ConvertRectToBacking(
        AKRect(r.MinX(), -(r.MinY() + r.Height()), r.Width(), r.Height()));
    px.origin.y += primary->ConvertRectToBacking(p).Height();
    return px;
  }
  // The primary itself and screens to the left or above need no offset: they touch the origin
  // side, so flipping y about the primary's height and scaling is enough, and their coordinates
  // may be negative.
  return screen->ConvertRectToBacking(
      AKRect(r.MinX(), p.Height() - (r.MinY() + r.Height()), r.Width(), r.Height()));
}

// Inverse of ScreenRectToGlobalPixels. The pixels alone do not tell which screen's scale applies,
// so each screen's mapping is tried until one yields a rectangle wholly inside that screen;
// failing that, the largest overlap wins. outScreen, if given, receives the screen whose mapping
// was used, or null when there are no screens.
AKRect GlobalPixelsToScreenRect(const AKRect& px, AKScreen** outScreen) {
  const auto& screens = AKScreen::GetScreens();
  if (outScreen) *outScreen = nullptr;
  if (screens.empty()) return AKRect();
  AKScreen* primary = screens.front().Get();
  const AKRect& p = primary->GetFrame();
  auto flip = [&p](AKRect r) {
    r.origin.y = p.Height() - (r.MinY() + r.Height());
    return r;
  };
  // The primary's reading comes first and is also the fallback, so it is accepted at once if it
  // fits or there is no other screen.
  AKRect r0 = flip(primary->ConvertRectFromBacking(px));
  if (outScreen) *outScreen = primary;
  if (screens.size() == 1 || p.ContainsRect(r0)) return r0;
  const AKRect primaryPixels = primary->ConvertRectToBacking(p);
  AKScreen* best = primary;
  AKRect bestRect = r0;
  AKRect i0 = p.Intersection(r0);
  double bestArea = i0.Width() * i0.Height();
  for (size_t n = 1; n < screens.size(); ++n) {
    AKScreen* s = screens[n].Get();
    AKRect candidate;
    if (IsRightOfPrimary(s, p)) {
      // Undoes the offset in the order opposite to the forward conversion: the primary's pixel
      // width comes off before scaling, its point width goes back on after.
      AKRect shifted = px.Offset(-primaryPixels.Width(), 0);
      candidate = flip(s->ConvertRectFromBacking(shifted));
      candidate.origin.x += p.Width();
    } else if (IsBelowPrimary(s)) {
      AKRect shifted = px.Offset(0, -primaryPixels.Height());
      candidate = s->ConvertRectFromBacking(shifted);
      candidate.origin.y = -(candidate.MinY() + candidate.Height());
    } else {
      // Aligning inwards can only shrink the rectangle, so rounding does not push an edge over the
      // screen's border and fail the containment test below.
      candidate = s->BackingAlignedRect(flip(s->ConvertRectFromBacking(px)),
                                        kAKAlignAllEdgesInward);
    }
    if (s->GetFrame().ContainsRect(candidate)) {
      if (outScreen) *outScreen = s;
      return candidate;
    }
    AKRect i = s->GetFrame().Intersection(candidate);
    double area = i.Width() * i.Height();
    // A strict comparison keeps the earlier screen on a tie, so the primary is preferred when
    // overlaps are equal.
    if (area > bestArea) {
      bestArea = area;
      best = s;
      bestRect = candidate;
    }
  }
  // The rectangle touches no screen under its own mapping; the primary's reading stands, and
  // outScreen already names the primary.
  if (bestArea <= 0) return r0;
  if (outScreen) *outScreen = best;
  return bestRect;
}

// Converts in place from pixels of v to global pixels. The point is left unchanged if the window
// is invalid or v is in no window.
void LWindow::ClientToScreen(AKView* v, int point[2]) const {
  if (!IsValid() || !v || !v->GetWindow()) return;
  double s = GetViewBackingScale(v);
  // A rectangle one pixel in size is converted instead of a bare point, because the y flip
  // measures from the top edge, and only a rectangle carries that edge through the change of
  // direction.
  AKRect r(point[0] / s, point[1] / s, 1 / s, 1 / s);
  AKRect onScreen = v->GetWindow()->ConvertRectToScreen(v->ConvertRectToView(r, nullptr));
  AKRect px = ScreenRectToGlobalPixels(onScreen, nullptr);
  point[0] = Round(px.MinX());
  point[1] = Round(px.MinY());
}

// The reverse path of ClientToScreen, again with a one-pixel rectangle so that its top edge
// survives the flip. The result is scaled by v's own screen, not by the screen the point lies on.
void LWindow::ScreenToClient(AKView* v, int point[2]) const {
  if (!IsValid() || !v || !v->GetWindow()) return;
  double s = GetViewBackingScale(v);
  AKRect onScreen = GlobalPixelsToScreenRect(AKRect(point[0], point[1], 1, 1), nullptr);
  AKRect r = v->ConvertRectFromView(v->GetWindow()->ConvertRectFromScreen(onScreen), nullptr);
  point[0] = int(r.MinX() * s + 0.5);
  point[1] = int(r.MinY() * s + 0.5);
}

void LWindow::ClientToScreenPoint(int point[2]) const { ClientToScreen(view, point); }

void LWindow::ScreenToClientPoint(int point[2]) const { ScreenToClient(view, point); }

// Takes client pixels but answers in screen points with y upwards, unlike ClientToScreenPoint, so
// the result must not be mixed with global pixels.
AKPoint LWindow::ClientPointToScreenPoint(int x, int y) const {
  if (!nsWindow) return AKPoint();
  double s = GetBackingScaleFactor();
  AKPoint p{x / s, 0};
  if (isTopLevel) {
    // Window coordinates count from the bottom of the frame (the content's bottom here).
    p.y = nsWindow->GetClientHeight() - y / s;
  } else if (view) {
    p = view->ConvertPointToView({x / s, y / s}, nullptr);
  }
  return nsWindow->ConvertRectToScreen(AKRect(p.x, p.y, 1, 1)).origin;
}

// ---- sizes

void LWindow::GetClientSize(int* w, int* h) const {
  double s = GetBackingScaleFactor();
  int cw = 0, ch = 0;
  if (view) {
    cw = int(view->GetFrame().Width() * s + 0.5);
    ch = int(view->GetFrame().Height() * s + 0.5);
    // For a top-level window the client height includes the toolbar, although the content view
    // does not cover it: a 548 point view at scale 2 with a 104 pixel toolbar gives 1096 + 104 =
    // 1200. SetTopLevelWindowSize relies on the same convention by adding just the title bar.
    if (isTopLevel) ch += GetToolbarHeight();
  }
  if (w) *w = cw;
  if (h) *h = ch;
}

// The area left for content: the view's own height less the status bar, with no toolbar added. The
// 1096 pixel view with a 60 pixel bar gives 1036.
void LWindow::GetClientSizeWithoutStatusBar(int* w, int* h) const {
  double s = GetBackingScaleFactor();
  int cw = 0, ch = 0;
  if (view) {
    cw = int(view->GetFrame().Width() * s + 0.5);
    ch = int(view->GetFrame().Height() * s + 0.5) - StatusBarHeightPixels(this);
  }
  if (w) *w = cw;
  if (h) *h = ch;
}

// The outer size depends on the kind of window: the native frame with its title bar, the scroll
// view's frame when scrollers are present, or else the view's bounds. Where the needed object is
// missing, both results are 0.
void LWindow::GetWindowSize(int* w, int* h) const {
  double s = GetBackingScaleFactor();
  int ww = 0, wh = 0;
  if (isTopLevel || !scrollView) {
    if (nsWindow) {
      ww = int(nsWindow->GetFrame().Width() * s + 0.5);
      wh = int(nsWindow->GetFrame().Height() * s + 0.5);
    }
  } else if ((hasHScroller || hasVScroller) && scrollView->scrollView) {
    ww = int(scrollView->scrollView->GetFrame().Width() * s + 0.5);
    wh = int(scrollView->scrollView->GetFrame().Height() * s + 0.5);
  } else if (view) {
    ww = int(view->GetBounds().Width() * s);
    wh = int(view->GetBounds().Height() * s);
  }
  if (w) *w = ww;
  if (h) *h = wh;
}

void LWindow::SetMinimumSize(int w, int h) {
  if (!nsWindow) return;
  double s = GetBackingScaleFactor();
  nsWindow->SetMinSize({w / s, h / s});
}

void LWindow::SetResizableHandler(LResizable* handler) {
  // A handler already tied to a window keeps that tie. A null handler clears the one held by the
  // window manager.
  if (handler && !handler->window) handler->window = this;
  if (windowManager) windowManager->pResizableHandler = handler;
}

// Places the status bar along the bottom of the full client area, then takes its height off
// *clientHeight so the caller lays out the rest above it. Without a status bar the height is left
// alone.
void LayoutWindowStatusBar(AKView* contentView, int clientWidth, int* clientHeight) {
  LWindow* w = GetLWindowForView(contentView);
  if (!w || !clientHeight || !FindControlViewByID(contentView, kControlIdStatusBar)) return;
  int barHeight = StatusBarHeightPixels(w);
  int fullWidth = 0, fullHeight = 0;
  w->GetClientSize(&fullWidth, &fullHeight);
  w->MoveControl(kControlIdStatusBar, 0, fullHeight - barHeight, clientWidth, barHeight);
  *clientHeight -= barHeight;
}

// ---- position and size setting

void LWindow::SetWindowRect(int x, int y, int w, int h, bool keepOnScreen) {
  if (IsScrollHosted()) {
    SetViewFrame(ScrollTarget(), x, y, w, h);
    return;
  }
  // Records explicit placement; CenterOnParent stores 1 and CenterOnScreen 2. It is set even
  // before a native window exists.
  placementMode = 3;
  if (!nsWindow) return;
  AKScreen* screen = nullptr;
  AKRect r = GlobalPixelsToScreenRect(AKRect(x, y, w, h), &screen);
  if (r.IsEmpty()) return;
  if (keepOnScreen && screen && !screen->GetFrame().ContainsRect(r)) {
    const AKRect& f = screen->GetFrame();
    // Shrinking must come before shifting. On a screen from 0 to 1440, a 1600 wide window would
    // otherwise be pushed to x = -160 to bring its right edge in.
    r.size.width = std::min(r.Width(), f.Width());
    r.size.height = std::min(r.Height(), f.Height());
    // Pulls the left edge in first, then the right: x = 1300 with width 400 gives min(1700, 1440)
    // - 400 = 1040.
    r.origin.x = std::min(std::max(r.MinX(), f.MinX()) + r.Width(), f.MaxX()) - r.Width();
    r.origin.y = std::min(std::max(r.MinY(), f.MinY()) + r.Height(), f.MaxY()) - r.Height();
  }
  nsWindow->SetFrame(r, true);
}

void LWindow::MoveWindowTo(int x, int y) {
  if (IsScrollHosted()) {
    AKView* target = ScrollTarget();
    if (!target) return;
    double s = GetBackingScaleFactor();
    SetViewFrame(target, x, y, int(target->GetFrame().Width() * s + 0.5),
                 int(target->GetFrame().Height() * s + 0.5));
    return;
  }
  if (!nsWindow) return;
  // The single pixel picks the target screen and scale from the new corner alone, whatever the
  // window's size. An empty result, as when no screen is attached, leaves the window where it is.
  AKRect r = GlobalPixelsToScreenRect(AKRect(x, y, 1, 1), nullptr);
  if (r.IsEmpty()) return;
  // The frame's top edge goes to the top edge of that pixel, so that GetWindowPosition answers
  // the same point.
  nsWindow->SetFrameOrigin({r.MinX(), r.MaxY() - nsWindow->GetFrame().Height()});
}

// A scroll-hosted view keeps its position, read back in pixels because SetViewFrame is given
// pixels here; a native window is resized without animation.
void LWindow::SetWindowSize(int w, int h) {
  if (IsScrollHosted()) {
    AKView* target = ScrollTarget();
    if (!target) return;
    double s = GetBackingScaleFactor();
    SetViewFrame(target, int(target->GetFrame().MinX() * s + 0.5),
                 int(target->GetFrame().MinY() * s + 0.5), w, h);
    return;
  }
  SetTopLevelWindowSize(w, h, false);
}

// w and h are the client size in pixels, toolbar included; values below 1 become 1 so the frame
// cannot come out empty from them.
void LWindow::SetTopLevelWindowSize(int w, int h, bool animate) {
  if (!nsWindow) return;
  // Full screen has to be left first. The switch may still be running afterwards, which the
  // toggling check further down takes care of.
  if (windowManager && windowManager->IsWindowInFullScreen()) nsWindow->ToggleFullScreen();
  // Working in global pixels, where y is the top edge, keeps the upper left corner fixed, so the
  // window grows downwards. In screen points a new height on the same origin would move the top.
  AKRect frame = ScreenRectToGlobalPixels(nsWindow->GetFrame(), nullptr);
  AKRect px(Round(frame.MinX()), Round(frame.MinY()), w > 0 ? w : 1,
            (h > 0 ? h : 1) + GetTitleBarHeightInPixels(view));
  AKRect r = GlobalPixelsToScreenRect(px, nullptr);
  // A frame set in the middle of the transition is handed to the manager to be applied on leaving
  // full screen, instead of being set now.
  if (windowManager && windowManager->IsWindowTogglingFullScreen()) {
    windowManager->SetWindowFrameOnExitingFullScreen(r);
    return;
  }
  nsWindow->SetFrame(r, true, animate);
  nsWindow->SetFrameOrigin(r.origin);
}

// ---- position reading

void LWindow::GetWindowPosition(int* x, int* y) const {
  // Start at zero because GetViewScreenPosition may return without writing, and a window without a
  // screen has no position to report.
  int px = 0, py = 0;
  if (IsScrollHosted()) {
    GetViewScreenPosition(view, &px, &py);
  } else if (nsWindow && !AKScreen::GetScreens().empty()) {
    AKRect r = ScreenRectToGlobalPixels(nsWindow->GetFrame(), nullptr);
    px = Round(r.MinX());
    py = Round(r.MinY());
  }
  if (x) *x = px;
  if (y) *y = py;
}

void LWindow::GetViewScreenPosition(AKView* v, int* x, int* y) const {
  if (!v || !view) return;
  double s = GetBackingScaleFactor();
  // Finds the visual top left corner in v's own coordinates: y = 0 in a flipped view, the full
  // height in one that counts upwards.
  AKPoint corner{0, v->IsFlipped() ? 0 : v->GetBounds().Height()};
  AKPoint inContent = view->ConvertPointFromView(corner, v);
  int point[2] = {int(inContent.x * s + 0.5), int(inContent.y * s + 0.5) + GetToolbarHeight()};
  ClientToScreen(view, point);
  if (x) *x = point[0];
  if (y) *y = point[1];
}

// Covers scroll-hosted views and content views, the latter with the whole native frame including
// its title bar. For any other view *out is left unchanged.
void GetViewScreenRect(const AKView* view, LRectangle* out) {
  if (!view || !out) return;
  LWindow* w = GetLWindowForView(view);
  if (w && w->IsScrollHosted() && w->view == view) {
    int x = 0, y = 0, ww = 0, wh = 0;
    w->GetWindowPosition(&x, &y);
    w->GetWindowSize(&ww, &wh);
    *out = {x, y, x + ww, y + wh};
    return;
  }
  AKWindow* native = view->GetWindow();
  if (native && native->GetContentView() == view) {
    AKRect r = ScreenRectToGlobalPixels(native->GetFrame(), nullptr);
    // The size is rounded on its own and added to the rounded corner, so it does not vary by a
    // pixel with the window's fractional position.
    int left = Round(r.MinX()), top = Round(r.MinY());
    *out = {left, top, left + Round(r.Width()), top + Round(r.Height())};
  }
}

// ---- centring

void LWindow::CenterOnParent() {
  if (!nsWindow) return;
  AKView* parentView = GetParentWindowView(view);
  AKWindow* parent = parentView ? parentView->GetWindow() : nullptr;
  if (!parent || parent == nsWindow.Get()) {
    CenterOnScreen();
    return;
  }
  LWindow* parentOwner = GetLWindowForView(parent->GetContentView());
  // A parent in the Dock is brought back first, so the window is not centred over something that
  // cannot be seen.
  if (parentOwner && parentOwner->nsWindow && parentOwner->nsWindow->IsMiniaturized()) {
    BringViewWindowToFront(parentView);
  }
  placementMode = 1;
  const AKRect& pf = parent->GetFrame();
  AKRect f = nsWindow->GetFrame();
  float x = float(pf.MinX()) + float(pf.Width()) / 2 - float(f.Width()) / 2;
  float y = float(pf.MinY()) + float(pf.Height()) / 2 - float(f.Height()) / 2;
  AKScreen* screen = parent->GetScreen();
  if (!screen) screen = AKScreen::GetMainScreen();
  AKRect r(x, y, f.Width(), f.Height());
  if (screen) {
    const AKRect& v = screen->GetVisibleFrame();
    // Keeps the window in the visible frame even if the parent is near an edge. A parent at x =
    // 1200, 200 wide, would put a 600 wide window at 1000; on a visible frame from 0 to 1440 the
    // limit is 840.
    r.origin.x = ClampD(r.MinX(), v.MinX(), v.MinX() + v.Width() - f.Width());
    r.origin.y = ClampD(r.MinY(), v.MinY(), v.MinY() + v.Height() - f.Height());
    r = screen->BackingAlignedRect(r, kAKAlignAllEdgesNearest);
  }
  nsWindow->SetFrame(r, true);
}

// Centres in the visible frame, which leaves out the menu bar and the Dock, so the middle may
// differ from that of the full screen. Also the fallback of CenterOnParent when there is no
// separate parent window.
void LWindow::CenterOnScreen() {
  if (!nsWindow) return;
  placementMode = 2;
  AKScreen* screen = nsWindow->GetScreen();
  if (!screen) screen = AKScreen::GetMainScreen();
  if (!screen) return;
  const AKRect& v = screen->GetVisibleFrame();
  AKRect f = nsWindow->GetFrame();
  float x = float(v.MinX()) + float(v.Width()) / 2 - float(f.Width()) / 2;
  float y = float(v.MinY()) + float(v.Height()) / 2 - float(f.Height()) / 2;
  nsWindow->SetFrame(screen->BackingAlignedRect(AKRect(x, y, f.Width(), f.Height()),
                                                kAKAlignAllEdgesNearest),
                     true);
}

// ---- screens

void GetMonitorRect(int index, LRectangle* out) {
  const auto& screens = AKScreen::GetScreens();
  // Index 0 stands for the whole desktop and screens count from 1, hence an index equal to the
  // number of screens is valid. Otherwise *out is left unchanged.
  if (!out || index < 0 || index > int(screens.size()) || screens.empty()) return;
  auto toRect = [](const AKRect& r) {
    return LRectangle{Round(r.MinX()), Round(r.MinY()), Round(r.MaxX()), Round(r.MaxY())};
  };
  if (index == 0 && screens.size() >= 2) {
    AKRect all = ScreenRectToGlobalPixels(screens[0]->GetFrame(), screens[0].Get());
    for (size_t i = 1; i < screens.size(); ++i) {
      // A mirroring screen shows another screen's picture and adds no area of its own to the
      // desktop.
      if (screens[i]->GetMirrorsDisplayId() != 0) continue;
      all = all.Union(ScreenRectToGlobalPixels(screens[i]->GetFrame(), screens[i].Get()));
    }
    *out = toRect(all);
    return;
  }
  int n = index == 0 ? 0 : index - 1;
  if (n >= int(screens.size())) n = int(screens.size()) - 1;
  *out = toRect(ScreenRectToGlobalPixels(screens[size_t(n)]->GetFrame(), screens[size_t(n)].Get()));
}

// Sizes are in global pixels; with several screens index 0 gives the extent of the rectangle
// enclosing them, gaps included.
void GetMonitorSize(int index, int* w, int* h) {
  LRectangle r;
  GetMonitorRect(index, &r);
  if (w) *w = r.right - r.left;
  if (h) *h = r.bottom - r.top;
}

// Uses just the screen the window is on, with no fallback to the main screen as in GetViewScreen.
// Without a window the outputs are not touched.
void GetViewScreenPixelSize(const AKView* view, int* w, int* h) {
  AKWindow* window = view ? view->GetWindow() : nullptr;
  if (!window) return;
  AKScreen* screen = window->GetScreen();
  AKRect r = screen ? screen->ConvertRectToBacking(screen->GetFrame()) : AKRect();
  if (w) *w = int(r.Width());
  if (h) *h = screen ? int(r.Height()) : 0;
}

void GetViewScreenWorkArea(const AKView* view, LRectangle* out) {
  AKScreen* screen = GetViewScreen(view);
  if (!screen || !out) return;
  // The screen is passed along so that its own scale and offset are used, without a search by
  // origin.
  AKRect r = ScreenRectToGlobalPixels(screen->GetVisibleFrame(), screen);
  *out = {Round(r.MinX()), Round(r.MinY()), Round(r.MaxX()), Round(r.MaxY())};
}

// ---- placement in the settings store

void LWindow::SavePlacement(const char* section) {
  if (!view || !section) return;
  using namespace WindowPlacementKeys;
  // Zoom state is asked of resizable windows only, so a fixed-size window is always stored as not
  // maximized.
  bool maximized = nsWindow && (nsWindow->GetStyleMask() & kAKWindowStyleResizable) &&
                   nsWindow->IsZoomed();
  WriteSetting(InSection(kMaximized, section), maximized);
  int x = 0, y = 0, w = 0, h = 0;
  GetWindowPosition(&x, &y);
  GetWindowSize(&w, &h);
  WriteSetting(InSection(kX, section), x);
  WriteSetting(InSection(kY, section), y);
  WriteSetting(InSection(kWidth, section), w);
  // The bars are left out so that the stored height stays right if they differ at the next start;
  // RestorePlacement adds the current ones. A 1256 pixel frame with bars of 104 and 60 is stored
  // as 1092.
  WriteSetting(InSection(kHeight, section), h - GetToolbarHeight() - StatusBarHeightPixels(this));
}

void LWindow::RestorePlacement(const char* section, int defaultWidth, int defaultHeight,
                               int minWidth, int minHeight, bool defaultMaximized) {
  if (!IsValid() || !section) return;
  LRectangle work;
  GetViewScreenWorkArea(view, &work);
  const int workW = work.right - work.left, workH = work.bottom - work.top;
  using namespace WindowPlacementKeys;
  // The lower limit is capped at the work area's height, so a minimum larger than a small screen
  // does not win over the screen.
  int height = Clamp(ReadSetting(InSection(kHeight, section, defaultHeight)), std::min(minHeight, workH),
                     workH) +
               GetToolbarHeight();
  if (ReadSetting(InSection(kMaximized, section, defaultMaximized))) {
    if (nsWindow) nsWindow->Zoom();
    return;
  }
  int x = ReadSetting(InSection(kX, section));
  int y = ReadSetting(InSection(kY, section));
  int width = Clamp(ReadSetting(InSection(kWidth, section, defaultWidth)), std::min(minWidth, workW), workW);
  // The second clamp is needed because the bars came on top of an already limited height: with a
  // 1000 pixel work area, a stored 1092 becomes 1000, then 1164 with the bars, then 1000 again.
  height = Clamp(height + StatusBarHeightPixels(this), std::min(minHeight, workH), workH);
  // Position is limited after the size, since the limits depend on it. With a work area from 0 to
  // 2880 and a width of 800, a stored x of 2980 becomes 2080, so a window last seen on another
  // screen lands on the view's current one.
  x = Clamp(x, work.left, work.right - width);
  y = Clamp(y, work.top, work.bottom - height);
  SetWindowRect(x, y, width, height, false);
  if (ready) ShowWindow(true);
}
