/*
 * Keeps the state of a window (frame, style, level, title, views, children, focus) and mirrors it
 * to a host peer that is created when the window is first ordered front. Setters store their value
 * first and pass it on if there is a peer; the HostDid methods bring the host's changes back in.
 * Frame changes meet in SetFrameInternal, which lays out the views, marks the client area dirty
 * and tells the delegate. Events enter through SendEvent and go to the first responder, the view
 * under the pointer or the tracking areas. Drawing takes the dirty area and paints background,
 * content, toolbar and focus ring in that order.
 */
#include "platform/appkit/AKWindow.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKCursor.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKHost.h"
#include "platform/appkit/AKMenu.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKOutlineView.h"
#include "platform/appkit/AKScreen.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKTextView.h"
#include "platform/appkit/AKTheme.h"

namespace {

// Menu bars redraw when Alt shows or hides their mnemonics.
void RedisplayMenuBars(AKView* view) {
  // Accepts null, so callers can pass contentView_ without a check.
  if (!view) return;
  if (dynamic_cast<AKMenuBarView*>(view)) view->SetNeedsDisplay(true);
  for (const AKRef<AKView>& sub : view->GetSubviews()) RedisplayMenuBars(sub.Get());
}

// Compares edges and sizes with a tolerance of half a unit, so a frame rounded by the host still
// matches: widths of 1440 and 1440.4 are equal, 1440 and 1440.5 are not.
bool NearlyEqual(const AKRect& a, const AKRect& b) {
  return std::fabs(a.MinX() - b.MinX()) < 0.5 && std::fabs(a.MinY() - b.MinY()) < 0.5 &&
         std::fabs(a.Width() - b.Width()) < 0.5 && std::fabs(a.Height() - b.Height()) < 0.5;
}

}  // namespace

int AKWindowLevelForKey(int key) {
  switch (key) {
    // Written as a subtraction because 2147483648 does not fit in an int, so the lowest value
    // cannot be written as one negated int literal.
    case kAKBaseWindowLevelKey: return -2147483647 - 1;
    case kAKNormalWindowLevelKey: return 0;
    case kAKFloatingWindowLevelKey:
    case kAKTornOffMenuWindowLevelKey: return 3;
    case kAKModalPanelWindowLevelKey: return 8;
    case kAKUtilityWindowLevelKey: return 19;
    case kAKDockWindowLevelKey: return 20;
    case kAKMainMenuWindowLevelKey: return 24;
    case kAKStatusWindowLevelKey: return 25;
    case kAKPopUpMenuWindowLevelKey: return 101;
    case kAKOverlayWindowLevelKey: return 102;
    case kAKHelpWindowLevelKey: return 200;
    case kAKDraggingWindowLevelKey: return 500;
    case kAKScreenSaverWindowLevelKey: return 1000;
    default: return 0;
  }
}

// The frame is derived from the content rectangle, so the two differ by the title bar when the
// style has one. No peer exists yet: the calls made from here merely store state and collect a
// dirty rectangle, and EnsurePeer passes the state on later.
AKWindow::AKWindow(const AKRect& contentRect, uint64_t styleMask)
    : frame_(FrameRectForContentRect(contentRect, styleMask)), styleMask_(styleMask) {
  userFrame_ = frame_;
  auto content = AKMake<AKView>(AKRect(0, 0, contentRect.Width(), contentRect.Height()));
  SetContentView(content.Get());
  // The starting value that SetFrameInternal compares with, so that a later move to a screen of
  // another scale is noticed.
  lastScale_ = GetBackingScaleFactor();
  AKApplication::GetShared()->AddWindow(this);
}

AKWindow::~AKWindow() {
  // A dying window asks no responder to give up the focus.
  firstResponder_ = this;
  // The views may outlive the window if someone else holds a reference, so they must not keep a
  // pointer to it, either as their window or as their next responder.
  if (toolbarView_) toolbarView_->SetWindowRecursively(nullptr);
  if (contentView_) {
    contentView_->SetWindowRecursively(nullptr);
    contentView_->SetNextResponder(nullptr);
  }
  AKNotificationCenter::GetDefault().RemoveObserversOfObject(this);
  if (peer_) peer_->Close();
}

// ---- frame

AKRect AKWindow::FrameRectForContentRect(const AKRect& content, uint64_t styleMask) {
  // The title bar sits above the content and y grows upwards, so only the height changes and the
  // origin stays. Without a title bar, or when the content runs under it or fills the screen,
  // frame and content are the same rectangle. ContentRectForFrameRect is the inverse and must test
  // the same flags.
  if (!(styleMask & kAKWindowStyleTitled) || (styleMask & kAKWindowStyleFullSizeContentView) ||
      (styleMask & kAKWindowStyleFullScreen)) {
    return content;
  }
  return AKRect(content.MinX(), content.MinY(), content.Width(),
                content.Height() + kAKTitleBarHeight);
}

AKRect AKWindow::ContentRectForFrameRect(const AKRect& frame, uint64_t styleMask) {
  if (!(styleMask & kAKWindowStyleTitled) || (styleMask & kAKWindowStyleFullSizeContentView) ||
      (styleMask & kAKWindowStyleFullScreen)) {
    return frame;
  }
  // A frame lower than its title bar gives an empty content area instead of a negative height.
  return AKRect(frame.MinX(), frame.MinY(), frame.Width(),
                std::max(0.0, frame.Height() - kAKTitleBarHeight));
}

// The client height includes the toolbar; GetContentRectOnScreen takes it off.
double AKWindow::GetClientHeight() const { return ContentRectForFrameRect(frame_).Height(); }

AKRect AKWindow::GetContentRectOnScreen() const {
  AKRect client = ContentRectForFrameRect(frame_);
  // The toolbar takes the top of the client area, so shortening the height is enough and the
  // origin needs no change.
  client.size.height = std::max(0.0, client.Height() - GetToolbarHeight());
  return client;
}

// The unnamed third argument has no effect: the new frame is applied at once.
void AKWindow::SetFrame(const AKRect& frame, bool display, bool) {
  SetFrameInternal(frame, false);
  if (display) DisplayIfNeeded();
}

// The common path for frame changes from the program and from the host. With fromHost set, the
// frame is neither held inside the screen nor sent back to the peer, since the host has applied it
// already.
void AKWindow::SetFrameInternal(const AKRect& frame, bool fromHost) {
  AKRect f = frame;
  f.size.width = std::max(0.0, f.Width());
  f.size.height = std::max(0.0, f.Height());
  // An open window that the program grows stays inside the screen too.
  if (!fromHost && visible_ && f.size != frame_.size && KeepsInsideScreen()) {
    AKScreen* screen = GetScreen();
    if (!screen) screen = AKScreen::GetMainScreen();
    if (screen) {
      const AKRect& v = screen->GetVisibleFrame();
      // Steps in just when the old frame was wholly inside and the new one is not, so a window
      // already placed partly off the screen can still be resized there.
      if (!v.ContainsRect(f) && v.ContainsRect(frame_)) f = ConstrainFrameRect(f, screen);
    }
  }
  if (f == frame_) return;
  // The delegate calls below may drop the last outside reference to this window.
  AKRef<AKWindow> keep(this);
  AKRect old = frame_;
  frame_ = f;
  // A change of both size and origin takes the resize branch: the delegate hears WindowDidResize
  // and the children are not shifted.
  bool resized = old.size != f.size;
  if (!fromHost && peer_) peer_->SetClientRect(ContentRectForFrameRect(frame_));
  if (resized) {
    LayoutContentView();
    InvalidateClientRect(AKRect(0, 0, f.Width(), GetClientHeight()));
    if (delegate_) delegate_->WindowDidResize(this);
  } else {
    // Child windows keep their place relative to the parent when it moves.
    double dx = f.MinX() - old.MinX(), dy = f.MinY() - old.MinY();
    // Works on a copy that also holds references, because moving a child can run delegate code
    // that changes children_.
    std::vector<AKRef<AKWindow>> children = children_;
    for (AKRef<AKWindow>& child : children) {
      child->SetFrameOrigin({child->frame_.MinX() + dx, child->frame_.MinY() + dy});
    }
    if (delegate_) delegate_->WindowDidMove(this);
  }
  // A move can carry the window to a screen with another scale even though its size in units is
  // unchanged.
  double scale = GetBackingScaleFactor();
  if (scale != lastScale_) HostDidChangeBackingScale(lastScale_);
}

void AKWindow::SetFrameOrigin(const AKPoint& origin) {
  SetFrame(AKRect(origin.x, origin.y, frame_.Width(), frame_.Height()), false);
}

void AKWindow::SetContentSize(const AKSize& size) {
  AKRect content = GetContentRectOnScreen();
  // The top edge is the fixed one. As y grows upwards, the origin has to be worked out from it:
  // with the top at 800 and a new frame height of 300, the origin's y becomes 500.
  double top = frame_.MaxY();
  AKRect client(content.MinX(), 0, size.width, size.height + GetToolbarHeight());
  AKRect frame = FrameRectForContentRect(client, styleMask_);
  frame.origin.y = top - frame.Height();
  SetFrame(frame, true);
}

void AKWindow::Center() {
  AKScreen* screen = GetScreen();
  if (!screen) screen = AKScreen::GetMainScreen();
  if (!screen) return;
  const AKRect& v = screen->GetVisibleFrame();
  // Rounds down to whole units: a frame 501 wide on a visible area from 0 to 1440 would start at
  // 469.5 and is put at 469.
  SetFrameOrigin({std::floor(v.MidX() - frame_.Width() / 2),
                  std::floor(v.MidY() - frame_.Height() / 2)});
}

void AKWindow::SetStyleMask(uint64_t mask) {
  if (mask == styleMask_) return;
  // Must be taken before styleMask_ changes, because the new mask would subtract a different title
  // bar from the old frame.
  AKRect client = ContentRectForFrameRect(frame_);
  styleMask_ = mask;
  // The client area stays where it is; the frame grows or loses its title bar.
  frame_ = FrameRectForContentRect(client, styleMask_);
  if (peer_) peer_->SetStyle(mask);
}

AKRect AKWindow::ConstrainFrameRect(const AKRect& frame, AKScreen* screen) const {
  if (!screen) return frame;
  const AKRect& v = screen->GetVisibleFrame();
  AKRect f = frame;
  // A window the user cannot resize keeps its size even when it is larger than the screen.
  if (styleMask_ & kAKWindowStyleResizable) {
    f.size.width = std::min(f.Width(), v.Width());
    f.size.height = std::min(f.Height(), v.Height());
  }
  // The title bar must stay reachable: the left and top edges win over the others.
  f.origin.x = std::max(v.MinX(), std::min(f.MinX(), v.MaxX() - f.Width()));
  // The outer call decides, so it names the edge that wins. For a fixed-size frame 900 high on a
  // visible area from 0 to 800, the inner max gives at least 0 and the outer min gives -100: the
  // top lands on 800 and the bottom hangs off. For x the outer max holds the left edge in the same
  // way.
  f.origin.y = std::min(v.MaxY() - f.Height(), std::max(f.MinY(), v.MinY()));
  return f;
}

void AKWindow::SetMinSize(const AKSize& size) {
  minSize_ = size;
  if (peer_) peer_->SetContentMinSize(minSize_);
}

// Windows without a title bar may lie anywhere, full-screen ones cover more than the visible area,
// and a miniaturized one is left alone until it returns.
bool AKWindow::KeepsInsideScreen() const {
  return (styleMask_ & kAKWindowStyleTitled) && !IsFullScreen() && !miniaturized_;
}

void AKWindow::LayoutContentView() {
  // SetFrame on a view can run code that asks for layout again; inLayout_ turns such a nested call
  // into a no-op.
  if (!contentView_ || inLayout_) return;
  inLayout_ = true;
  AKRect content = ContentRectForFrameRect(frame_);
  double contentHeight = std::max(0.0, content.Height() - GetToolbarHeight());
  // The content view starts at the bottom of the client area and the toolbar takes the strip above
  // it. With a client height of 600 and a toolbar of 50, the content covers y 0 to 550 and the
  // toolbar 550 to 600.
  contentView_->SetFrame(AKRect(0, 0, content.Width(), contentHeight));
  if (toolbarView_) {
    // Hiding the view at zero height also takes it out of the hit test and the drawing, which both
    // check IsHidden.
    toolbarView_->SetHidden(GetToolbarHeight() <= 0);
    toolbarView_->SetFrame(AKRect(0, contentHeight, content.Width(), GetToolbarHeight()));
  }
  inLayout_ = false;
}

void AKWindow::SetToolbarView(AKView* view) {
  if (view == toolbarView_.Get()) return;
  if (toolbarView_) {
    toolbarView_->SetWindowRecursively(nullptr);
    toolbarView_->SetNextResponder(nullptr);
  }
  // Stored before RemoveFromSuperview below, so that this reference keeps the view alive when its
  // old superview lets go of it.
  toolbarView_ = view;
  if (view) {
    view->RemoveFromSuperview();
    view->SetNextResponder(this);
    view->SetWindowRecursively(this);
  }
  LayoutContentView();
  InvalidateClientRect(AKRect(0, 0, frame_.Width(), GetClientHeight()));
}

// ---- content

void AKWindow::SetContentView(AKView* view) {
  if (view == contentView_.Get()) return;
  // The new view may be held by nothing but its present superview, perhaps inside the old content
  // view, so it needs a reference of its own until contentView_ has it.
  AKRef<AKView> keep(view);
  if (contentView_) {
    // The old responder is dropped without being asked to resign. SendEvent treats null as the
    // window itself, so keys still have a receiver.
    if (firstResponder_ != this) firstResponder_ = nullptr;
    contentView_->SetWindowRecursively(nullptr);
    contentView_->SetNextResponder(nullptr);
  }
  // Otherwise a drag in progress, or a later exit event, would still be sent to views of the old
  // tree.
  mouseDownView_.Reset();
  trackedInside_.clear();
  contentView_ = keep;
  if (view) {
    view->RemoveFromSuperview();
    view->SetNextResponder(this);
    view->SetWindowRecursively(this);
    LayoutContentView();
  }
  InvalidateClientRect(AKRect(0, 0, frame_.Width(), GetClientHeight()));
}

void AKWindow::SetTitle(const std::string& title) {
  title_ = title;
  if (peer_) peer_->SetTitle(title);
}

void AKWindow::SetToolbar(double height, bool visible) {
  double top = frame_.MaxY();
  // Read before the toolbar fields change, because it already subtracts the present toolbar. With
  // a content height of 400 and a toolbar going from 0 to 50, the client becomes 450 high and the
  // bottom edge moves down by 50.
  double contentHeight = GetContentRectOnScreen().Height();
  toolbarHeight_ = std::max(0.0, height);
  toolbarVisible_ = visible;
  // The content keeps its size: the frame grows or shrinks by the toolbar, top edge fixed.
  AKRect client(frame_.MinX(), 0, frame_.Width(), contentHeight + GetToolbarHeight());
  AKRect frame = FrameRectForContentRect(client, styleMask_);
  frame.origin.y = top - frame.Height();
  // SetFrameInternal returns early on an unchanged frame, and compares sizes to choose between
  // resize and move. An empty old frame leads it into the resize branch.
  frame_ = AKRect();  // forces the layout pass below
  SetFrameInternal(frame, false);
  LayoutContentView();
}

void AKWindow::SetLevel(int level) {
  level_ = level;
  if (peer_) peer_->SetLevel(level);
}

void AKWindow::SetBackgroundColor(double r, double g, double b, double a) {
  background_[0] = r;
  background_[1] = g;
  background_[2] = b;
  background_[3] = a;
  InvalidateClientRect(AKRect(0, 0, frame_.Width(), GetClientHeight()));
}

uint64_t AKWindow::GetOcclusionState() const {
  return visible_ && !miniaturized_ ? uint64_t(kAKWindowOcclusionStateVisible) : 0;
}

// ---- ordering

void AKWindow::EnsurePeer() {
  // A closed window never gets a new peer, so Close is final.
  if (peer_ || closed_) return;
  peer_.reset(AKGetHost()->CreatePeer(this));
  if (!peer_) return;
  // Setters called before this point could only store their values, so the stored state is
  // replayed here. A new property that is passed to the peer needs a line here as well, or it is
  // lost when set before the window first opens.
  peer_->SetStyle(styleMask_);
  peer_->SetTitle(title_);
  peer_->SetClientRect(ContentRectForFrameRect(frame_));
  peer_->SetLevel(level_);
  peer_->SetContentMinSize(minSize_);
  if (parent_) peer_->SetParent(parent_);
}

// Opens the window, or brings an open one forward. Placement, the full repaint and the occlusion
// message belong to the change from hidden to visible; the application hears of each call.
void AKWindow::OrderFront() {
  if (closed_) return;
  EnsurePeer();
  bool wasVisible = visible_;
  // A window opens inside the screen's visible area, whatever its stored or computed frame.
  if (!wasVisible && KeepsInsideScreen()) {
    AKScreen* screen = GetScreen();
    if (!screen) screen = AKScreen::GetMainScreen();
    if (screen) {
      AKRect f = frame_;
      // At least its least size; a minimum larger than the screen gives way to the screen.
      if (styleMask_ & kAKWindowStyleResizable) {
        const AKRect least =
            FrameRectForContentRect(AKRect(0, 0, minSize_.width, minSize_.height), styleMask_);
        // Raising to the minimum has to come before ConstrainFrameRect cuts to the screen. A least
        // width of 1500 on a visible area 1440 wide first raises the frame to 1500 and then ends
        // at 1440.
        f.size.width = std::max(f.Width(), least.Width());
        f.size.height = std::max(f.Height(), least.Height());
      }
      // Runs while visible_ is still false, so the inside-the-screen step of SetFrameInternal does
      // not act on an already constrained frame.
      SetFrameInternal(ConstrainFrameRect(f, screen), false);
    }
  }
  visible_ = true;
  if (peer_) peer_->SetVisible(true);
  AKApplication::GetShared()->WindowOrderedFront(this);
  if (!wasVisible) {
    InvalidateClientRect(AKRect(0, 0, frame_.Width(), GetClientHeight()));
    if (delegate_) delegate_->WindowDidChangeOcclusionState(this);
  }
}

void AKWindow::OrderOut() {
  if (!visible_) return;
  AKRef<AKWindow> keep(this);
  // Set before the children and the delegate are called, so a nested OrderOut returns at once.
  visible_ = false;
  if (peer_) peer_->SetVisible(false);
  std::vector<AKRef<AKWindow>> children = children_;
  // Children are hidden along with their parent, but OrderFront does not bring them back; whoever
  // shows the parent again must also show them.
  for (AKRef<AKWindow>& child : children) child->OrderOut();
  AKApplication::GetShared()->WindowOrderedOut(this);
  if (delegate_) delegate_->WindowDidChangeOcclusionState(this);
}

void AKWindow::OrderWindow(AKWindowOrderingMode place, int64_t) {
  // Modes other than kAKWindowOut bring the window to the front; the window number given as second
  // argument is not used.
  if (place == kAKWindowOut)
    OrderOut();
  else
    OrderFront();
}

void AKWindow::MakeKeyAndOrderFront() {
  // Ordering comes first because MakeKeyWindow asks the peer for the keyboard only when the window
  // is visible.
  OrderFront();
  MakeKeyWindow();
}

bool AKWindow::IsKeyWindow() const { return AKApplication::GetShared()->GetKeyWindow() == this; }

void AKWindow::MakeKeyWindow() {
  if (closed_ || !CanBecomeKeyWindow()) return;
  AKApplication::GetShared()->SetKeyWindow(this);
  if (peer_ && visible_) peer_->MakeKey();
}

void AKWindow::PerformClose() {
  if (closed_) return;
  AKRef<AKWindow> keep(this);
  // The delegate can refuse here. Close itself does not ask, so code that must close the window
  // calls Close directly.
  if (delegate_ && !delegate_->WindowShouldClose(this)) return;
  Close();
}

// Takes the window apart in a fixed order: the delegate is told while all is still in place, then
// the window hides, leaves its children and parent, and gives up its peer. The delegate is cleared
// only after OrderOut, which still reports the occlusion change to it.
void AKWindow::Close() {
  if (closed_) return;
  // The parent and the application may hold the last references, and both are dropped below while
  // members are still in use.
  AKRef<AKWindow> keep(this);
  if (delegate_) delegate_->WindowWillClose(this);
  OrderOut();
  // RemoveChildWindow erases from children_, so the loop needs a copy. The children are detached,
  // not closed.
  std::vector<AKRef<AKWindow>> children = children_;
  for (AKRef<AKWindow>& child : children) RemoveChildWindow(child.Get());
  if (parent_) parent_->RemoveChildWindow(this);
  closed_ = true;
  mouseDownView_.Reset();
  trackedInside_.clear();
  if (peer_) {
    peer_->Close();
    peer_.reset();
  }
  delegate_ = nullptr;
  AKApplication::GetShared()->RemoveWindow(this);
}

// ---- child windows

void AKWindow::AddChildWindow(AKWindow* child, AKWindowOrderingMode) {
  // Adding a child to the parent it already has changes nothing, so children_ holds no duplicates.
  if (!child || child == this || child->parent_ == this) return;
  // Leaving the old parent can drop the only reference to the child before this window has taken
  // its own. The link is uneven: children_ owns, while parent_ is a plain pointer that
  // RemoveChildWindow clears.
  AKRef<AKWindow> keep(child);
  if (child->parent_) child->parent_->RemoveChildWindow(child);
  children_.push_back(keep);
  child->parent_ = this;
  if (child->peer_) child->peer_->SetParent(this);
  // Orders the child again so that it comes in front of its new parent.
  if (visible_ && child->visible_) child->OrderFront();
}

void AKWindow::RemoveChildWindow(AKWindow* child) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (it->Get() != child) continue;
    // Keeps the child alive after the erase, since its fields are still written. The erase also
    // invalidates the iterator, hence the return without going round again.
    AKRef<AKWindow> keep = *it;
    children_.erase(it);
    child->parent_ = nullptr;
    if (child->peer_) child->peer_->SetParent(nullptr);
    return;
  }
}

// ---- zoom, miniaturise, full screen

void AKWindow::Zoom() {
  AKScreen* screen = GetScreen();
  if (!screen) screen = AKScreen::GetMainScreen();
  if (!screen) return;
  AKRect standard = screen->GetVisibleFrame();
  // The direction is chosen by comparing frames, not from a flag: a zoomed window that is then
  // dragged away counts as unzoomed and zooms again. The delegate sees the target frame and can
  // refuse before anything changes.
  if (!IsZoomed()) {
    if (delegate_ && !delegate_->WindowShouldZoom(this, standard)) return;
    userFrame_ = frame_;
    SetFrame(standard, true);
    zoomed_ = true;
  } else {
    if (delegate_ && !delegate_->WindowShouldZoom(this, userFrame_)) return;
    zoomed_ = false;
    SetFrame(userFrame_, true);
  }
}

bool AKWindow::IsZoomed() const {
  AKScreen* screen = GetScreen();
  if (!screen) screen = AKScreen::GetMainScreen();
  return screen && NearlyEqual(frame_, screen->GetVisibleFrame());
}

void AKWindow::Miniaturize() {
  if (miniaturized_) return;
  AKRef<AKWindow> keep(this);
  if (delegate_) delegate_->WindowWillMiniaturize(this);
  // Set before the peer is called: if the host answers with HostDidChangeMinimized(true), that
  // call finds no change and the delegate is not told twice.
  miniaturized_ = true;
  if (peer_) peer_->SetMinimized(true);
  if (delegate_) delegate_->WindowDidMiniaturize(this);
}

void AKWindow::Deminiaturize() {
  if (!miniaturized_) return;
  miniaturized_ = false;
  if (peer_) peer_->SetMinimized(false);
  if (delegate_) delegate_->WindowDidDeminiaturize(this);
}

void AKWindow::HostDidChangeMinimized(bool minimized) {
  // Handles a change that began at the host. The delegate gets the same messages as from
  // Miniaturize and Deminiaturize, but the peer is not called.
  if (minimized == miniaturized_) return;
  AKRef<AKWindow> keep(this);
  if (minimized && delegate_) delegate_->WindowWillMiniaturize(this);
  miniaturized_ = minimized;
  if (delegate_) {
    if (minimized)
      delegate_->WindowDidMiniaturize(this);
    else
      delegate_->WindowDidDeminiaturize(this);
  }
}

void AKWindow::ToggleFullScreen() {
  AKRef<AKWindow> keep(this);
  AKScreen* screen = GetScreen();
  if (!screen) screen = AKScreen::GetMainScreen();
  if (!IsFullScreen()) {
    if (delegate_) delegate_->WindowWillEnterFullScreen(this);
    userFrame_ = frame_;
    // The flag goes in before SetFrame. With it set, the client area equals the frame, with no
    // title bar, and KeepsInsideScreen is false, so the frame may cover the whole screen and not
    // just its visible part.
    styleMask_ |= kAKWindowStyleFullScreen;
    if (screen) SetFrame(screen->GetFrame(), true);
    if (peer_) peer_->SetFullScreen(true);
    if (delegate_) delegate_->WindowDidEnterFullScreen(this);
  } else {
    if (delegate_) delegate_->WindowWillExitFullScreen(this);
    // Cleared before the old frame is restored, so that the client rectangle sent to the peer
    // leaves room for the title bar again.
    styleMask_ &= ~uint64_t(kAKWindowStyleFullScreen);
    if (peer_) peer_->SetFullScreen(false);
    SetFrame(userFrame_, true);
    if (delegate_) delegate_->WindowDidExitFullScreen(this);
  }
}

// ---- screens and conversion

AKScreen* AKWindow::GetScreen() const {
  // Picks the screen that shows the largest part of the frame: with 600 units of the width on one
  // and 400 on the next, at equal height, the first is chosen. On a tie the earlier screen wins.
  // Returns null when the frame touches no screen or has no area, so callers fall back to the main
  // screen.
  AKScreen* best = nullptr;
  double bestArea = 0;
  for (const AKRef<AKScreen>& screen : AKScreen::GetScreens()) {
    AKRect i = frame_.Intersection(screen->GetFrame());
    double area = i.Width() * i.Height();
    if (area > bestArea) {
      bestArea = area;
      best = screen.Get();
    }
  }
  return best;
}

double AKWindow::GetBackingScaleFactor() const {
  AKScreen* screen = GetScreen();
  if (!screen) screen = AKScreen::GetMainScreen();
  double s = screen ? screen->GetBackingScaleFactor() : 1.0;
  // Never below 1, also when there is no screen at all.
  return s < 1.0 ? 1.0 : s;
}

AKRect AKWindow::ConvertRectToScreen(const AKRect& r) const {
  // Window base coordinates start at the bottom left of the content area with y upwards, as on the
  // screen, so converting is a plain shift without a flip.
  AKRect content = GetContentRectOnScreen();
  return r.Offset(content.MinX(), content.MinY());
}

AKRect AKWindow::ConvertRectFromScreen(const AKRect& r) const {
  AKRect content = GetContentRectOnScreen();
  return r.Offset(-content.MinX(), -content.MinY());
}

AKPoint AKWindow::ConvertPointToScreen(const AKPoint& p) const {
  return ConvertRectToScreen(AKRect(p.x, p.y, 0, 0)).origin;
}

AKPoint AKWindow::ConvertPointFromScreen(const AKPoint& p) const {
  return ConvertRectFromScreen(AKRect(p.x, p.y, 0, 0)).origin;
}

AKPoint AKWindow::GetMouseLocationOutsideOfEventStream() const {
  return ConvertPointFromScreen(AKGetHost()->GetMouseLocation());
}

// ---- responders and events

bool AKWindow::MakeFirstResponder(AKResponder* responder) {
  // Hands the keyboard focus over in three steps: the old responder may refuse to resign, the
  // window itself takes over, then the new one is asked. If the new one refuses, the result is
  // false and the focus stays with the window; it does not go back to the old responder.
  if (responder == firstResponder_) return true;
  if (firstResponder_ && firstResponder_ != this && !firstResponder_->ResignFirstResponder()) {
    return false;
  }
  if (auto* old = dynamic_cast<AKView*>(firstResponder_); old && focusRingVisible_) {
    // Asked while the old view is still first responder, so that the area of its ring is repainted
    // without it.
    old->SetNeedsDisplayAroundFocusRing();
  }
  firstResponder_ = this;
  if (!responder || responder == this) return true;
  if (auto* view = dynamic_cast<AKView*>(responder); view && view->GetWindow() != this) return false;
  if (!responder->AcceptsFirstResponder() || !responder->BecomeFirstResponder()) return false;
  // BecomeFirstResponder may itself have passed the focus on to another responder. The value is
  // overwritten only if the window still holds it, so that such a choice stands.
  if (firstResponder_ == this) firstResponder_ = responder;
  if (auto* now = dynamic_cast<AKView*>(firstResponder_); now && focusRingVisible_) {
    now->SetNeedsDisplayAroundFocusRing();
  }
  return true;
}

AKTextView* AKWindow::GetFieldEditor(bool create, AKObject* client) {
  if (delegate_) {
    // An editor supplied by the delegate comes first and is not stored. Otherwise the window has
    // one shared editor, made on first request; with create false the result can be null.
    if (AKTextView* editor = delegate_->WindowWillReturnFieldEditor(this, client)) return editor;
  }
  if (!fieldEditor_ && create) {
    fieldEditor_ = AKMake<AKTextView>(AKRect());
    fieldEditor_->SetFieldEditor(true);
    fieldEditor_->SetRichText(false);
    fieldEditor_->SetVerticallyResizable(false);
  }
  return fieldEditor_.Get();
}

void AKWindow::EndEditingFor(AKObject* client) {
  // Ends editing in whichever field editor has the focus, without comparing its client with the
  // argument.
  auto* first = dynamic_cast<AKTextView*>(firstResponder_);
  if (!first || !first->IsFieldEditor()) return;
  (void)client;
  if (!MakeFirstResponder(this)) {
    // Forced: the editor goes whatever its client says.
    first->SetDelegate(nullptr);
    // The delegate is cleared above first, so that taking the view out cannot call back into the
    // client that has just refused.
    first->RemoveFromSuperview();
    firstResponder_ = this;
  }
}

namespace {

// A list is one stop: its rows and the controls in them are its own.
// A stop of Tab, or a group of them read through before the next: a scroll view's views, or a
// reading group's. A group stands where its views together stand.
struct ReadingUnit {
  AKView* view = nullptr;  // a stop; null for a group
  int group = 0;           // the reading group's number; 0 for a scroll view's or a stop
  AKRect rect;             // window base coordinates
  std::vector<ReadingUnit> members;
};

AKRect ReadingPlace(AKView* v) { return v->ConvertRectToView(v->GetReadingRect(), nullptr); }

void GatherReadingUnits(AKView* v, std::vector<ReadingUnit>* out) {
  // A hidden view leaves out its whole subtree, so Tab cannot reach anything inside it.
  if (!v || v->IsHidden()) return;
  // Turns the view tree into units for AppendInReadingOrder to sort. Group numbers are matched
  // within one output list only: the same number inside a scroll view and outside it makes two
  // units.
  if (const int group = v->GetReadingGroup()) {
    // Every view of the group, wherever it is among its siblings, joins one unit.
    auto it = std::find_if(out->begin(), out->end(),
                           [&](const ReadingUnit& u) { return u.group == group; });
    if (it == out->end()) {
      ReadingUnit unit;
      unit.group = group;
      it = out->insert(out->end(), unit);
    }
    const size_t index = size_t(it - out->begin());
    std::vector<ReadingUnit> members = std::move((*out)[index].members);
    const size_t before = members.size();
    const int kept = v->GetReadingGroup();
    // With its number still set, the view would enter this branch again in the nested call without
    // end. The number is put back straight after.
    v->SetReadingGroup(0);
    GatherReadingUnits(v, &members);
    v->SetReadingGroup(kept);
    AKRect rect = (*out)[index].rect;
    // The rectangle already covers the earlier members, so only the newly gathered ones are added.
    // The first member replaces the empty rectangle, which would otherwise take part in the union.
    for (size_t i = before; i < members.size(); ++i)
      rect = rect.IsEmpty() ? members[i].rect : rect.Union(members[i].rect);
    (*out)[index].members = std::move(members);
    (*out)[index].rect = rect;
    return;
  }
  if (v->CanBecomeKeyView()) {
    ReadingUnit unit;
    unit.view = v;
    unit.rect = ReadingPlace(v);
    out->push_back(unit);
    // Other stops are searched further, so a view that takes the focus can also contain stops.
    if (dynamic_cast<AKOutlineView*>(v)) return;
  }
  // A scroll view's stops are read through where it stands, in the order of the scrolled places.
  if (auto* scroll = dynamic_cast<AKScrollView*>(v)) {
    ReadingUnit unit;
    // Uses the scroll view's own bounds, not the union of its members, since members scrolled out
    // of sight would move the unit to a wrong row.
    unit.rect = scroll->ConvertRectToView(scroll->GetBounds(), nullptr);
    for (const AKRef<AKView>& sub : v->GetSubviews()) GatherReadingUnits(sub.Get(), &unit.members);
    if (!unit.members.empty()) out->push_back(std::move(unit));
    return;
  }
  for (const AKRef<AKView>& sub : v->GetSubviews()) GatherReadingUnits(sub.Get(), out);
}

// Rows by vertical middle from the top (y grows upwards): a unit whose middle lies within the
// first unit of the row joins it. Each row reads from left to right; a group is read through.
void AppendInReadingOrder(std::vector<ReadingUnit>& units, std::vector<AKView*>* order) {
  // Both sorts are stable, so units at the same place keep their order in the view tree.
  std::stable_sort(units.begin(), units.end(), [](const ReadingUnit& a, const ReadingUnit& b) {
    return a.rect.MidY() > b.rect.MidY();
  });
  for (size_t first = 0; first < units.size();) {
    size_t end = first + 1;
    // The band is that of the row's first unit and does not grow. With a first unit from 90 to 110
    // (middle 100) and others with middles at 92 and 84, the second joins the row and the third
    // starts a new one, though it is as near to the second as that is to the first.
    const AKRect band = units[first].rect;
    while (end < units.size() && units[end].rect.MidY() >= band.MinY() &&
           units[end].rect.MidY() <= band.MaxY())
      ++end;
    std::stable_sort(
        units.begin() + ptrdiff_t(first), units.begin() + ptrdiff_t(end),
        [](const ReadingUnit& a, const ReadingUnit& b) { return a.rect.MinX() < b.rect.MinX(); });
    for (size_t i = first; i < end; ++i) {
      if (units[i].view) order->push_back(units[i].view);
      // Members are sorted among themselves and added before the next unit, so no outside view
      // comes between them.
      AppendInReadingOrder(units[i].members, order);
    }
    first = end;
  }
}

// Moves the focus one stop on (step 1) or back (step -1). A view with several stops inside moves
// through them first; then the views of the loop are tried in turn until one accepts.
void SelectKeyView(AKWindow* w, AKView* from, int step) {
  std::vector<AKView*> views = w->GetKeyViewLoop();
  if (views.empty()) return;
  // The field editor stands for its text field.
  AKView* anchor = from;
  if (auto* editor = dynamic_cast<AKTextView*>(from); editor && editor->IsFieldEditor() && editor->GetSuperview()) {
    // The editor lies inside the field it edits, and the loop is searched for that field, not for
    // the editor.
    anchor = editor->GetSuperview();
  }
  w->SetFocusRingVisible(true);
  auto it = std::find(views.begin(), views.end(), anchor);
  if (it != views.end() && anchor->MoveKeyStop(step)) {
    anchor->SetNeedsDisplayAroundFocusRing();
    return;
  }
  ptrdiff_t n = ptrdiff_t(views.size());
  // A start outside the loop is placed so that the first step lands on an end. With four views,
  // going forward starts from -1 and reaches index 0; going back starts from 0 and reaches index
  // 3.
  ptrdiff_t at = it == views.end() ? (step > 0 ? -1 : 0) : it - views.begin();
  for (ptrdiff_t k = 1; k <= n; ++k) {
    // The remainder of a negative number is negative or zero in C++, hence the added n: at 0, one
    // step back, n 4 gives -1 % 4 = -1, plus 4 is 3. As k runs up to n, a start within the loop
    // comes up again last, after the others have refused.
    AKView* next = views[size_t(((at + step * k) % n + n) % n)];
    if (next == anchor) {
      // Round to the only stop there is: it starts again at its own first or last stop.
      next->EnterKeyStops(step);
      next->SetNeedsDisplayAroundFocusRing();
      return;
    }
    // A view that refuses the focus is passed over and the next one is tried.
    if (w->MakeFirstResponder(next)) {
      next->EnterKeyStops(step);
      next->SetNeedsDisplayAroundFocusRing();
      return;
    }
  }
}

}  // namespace

std::vector<AKView*> AKWindow::GetKeyViewLoop() const {
  // Built afresh from the present layout on each call, so there is no order to keep up to date.
  // The toolbar's views get their place from their position, like the others. The result holds
  // plain pointers, good only while the view tree stays unchanged.
  std::vector<ReadingUnit> units;
  if (toolbarView_ && IsToolbarVisible()) GatherReadingUnits(toolbarView_.Get(), &units);
  GatherReadingUnits(contentView_.Get(), &units);
  std::vector<AKView*> order;
  AppendInReadingOrder(units, &order);
  return order;
}

// The ring follows the way the user works: SelectKeyView turns it on for the keyboard, and a mouse
// press turns it off.
void AKWindow::SetFocusRingVisible(bool on) {
  if (on == focusRingVisible_) return;
  focusRingVisible_ = on;
  if (auto* view = dynamic_cast<AKView*>(firstResponder_)) view->SetNeedsDisplayAroundFocusRing();
}

void AKWindow::SelectKeyViewFollowingView(AKView* view) { SelectKeyView(this, view, 1); }

void AKWindow::SelectKeyViewPrecedingView(AKView* view) { SelectKeyView(this, view, -1); }

bool AKWindow::TabKeyMovesFocus(AKEvent* e) {
  if (e->keyCode != kAKKeyTab) return false;
  if (e->modifierFlags & (kAKEventModifierCommand | kAKEventModifierOption)) return false;
  // Null when the window itself has the focus; the search then starts at the first stop, or with
  // Shift at the last.
  auto* from = dynamic_cast<AKView*>(firstResponder_);
  if (e->modifierFlags & kAKEventModifierShift)
    SelectKeyViewPrecedingView(from);
  else
    SelectKeyViewFollowingView(from);
  // The key counts as used even if no view took the focus, so KeyDown neither beeps nor passes it
  // to the delegate.
  return true;
}

void AKWindow::DrawFocusRing(cairo_t* cr) {
  auto* view = dynamic_cast<AKView*>(firstResponder_);
  if (!view || view->GetWindow() != this || view->IsHiddenOrHasHiddenAncestor()) return;
  AKRect ring = view->GetFocusRingRect();
  // A scrolled view shows the ring only in its visible part.
  if (view->GetEnclosingScrollView()) ring = ring.Intersection(view->GetVisibleRect());
  if (ring.IsEmpty()) return;
  AKAffine toClient;
  // Flips y from base coordinates, which grow upwards, to the client area, which grows downwards:
  // with a client height of 600, a ring from y 100 to 130 is drawn from 470 to 500.
  toClient.d = -1;
  toClient.ty = GetClientHeight();
  const AKRect r = toClient.After(view->TransformToWindow()).ApplyRect(ring);
  if (AKThemePainter* painter = AKGetThemePainter())
    painter->DrawFocus(cr, view->GetFocusRingPart(), r);
  else
    AKDrawFocusRing(cr, r.Inset(2, 2), 3);
}

void AKWindow::DeliverMouseEvent(AKEvent* e) {
  AKRef<AKView> target;
  switch (e->type) {
    case kAKEventLeftMouseDown:
    case kAKEventRightMouseDown:
    case kAKEventOtherMouseDown: {
      // The toolbar is tried first, and the content view only if the toolbar has no view at that
      // point.
      AKView* hit = toolbarView_ && !toolbarView_->IsHidden() ? toolbarView_->HitTest(e->locationInWindow) : nullptr;
      if (!hit && contentView_) hit = contentView_->HitTest(e->locationInWindow);
      // The window becomes key before the view gets the press, so the view's handler already sees
      // the final key state.
      if (!IsKeyWindow() && CanBecomeKeyWindow()) {
        AKApplication::GetShared()->Activate();
        MakeKeyWindow();
      }
      SetFocusRingVisible(false);
      if (hit && hit->FocusesOnClick() && firstResponder_ != hit) MakeFirstResponder(hit);
      // The focus change above can run code that takes the view out of this window; the press is
      // then dropped.
      if (!hit || hit->GetWindow() != this) return;
      // The pressed view receives the drags and the release that follow, even when the pointer has
      // left it. The local reference keeps it alive if its handler resets mouseDownView_.
      mouseDownView_ = hit;
      target = hit;
      if (e->type == kAKEventLeftMouseDown)
        target->MouseDown(e);
      else if (e->type == kAKEventRightMouseDown)
        target->RightMouseDown(e);
      else
        target->OtherMouseDown(e);
      return;
    }
    case kAKEventLeftMouseUp:
    case kAKEventRightMouseUp:
    case kAKEventOtherMouseUp:
    case kAKEventLeftMouseDragged:
    case kAKEventRightMouseDragged:
    case kAKEventOtherMouseDragged: {
      target = mouseDownView_;
      // Without a remembered press, the event goes to the content view's hit under the pointer.
      if (!target && contentView_) target = contentView_->HitTest(e->locationInWindow);
      if (!target || target->GetWindow() != this) return;
      switch (e->type) {
        case kAKEventLeftMouseUp: target->MouseUp(e); break;
        case kAKEventRightMouseUp: target->RightMouseUp(e); break;
        case kAKEventOtherMouseUp: target->OtherMouseUp(e); break;
        case kAKEventLeftMouseDragged: target->MouseDragged(e); break;
        case kAKEventRightMouseDragged: target->RightMouseDragged(e); break;
        default: target->OtherMouseDragged(e); break;
      }
      if (e->type == kAKEventLeftMouseUp || e->type == kAKEventRightMouseUp ||
          e->type == kAKEventOtherMouseUp) {
        // The capture ends before the tracking update, so handlers called from there find no press
        // in progress.
        mouseDownView_.Reset();
        UpdateTrackingAreasAt(e);
      } else {
        UpdateTrackingAreasAt(e);
      }
      return;
    }
    case kAKEventScrollWheel: {
      // Wheel events are looked up in the content view alone and do not depend on a pressed
      // button.
      AKView* hit = contentView_ ? contentView_->HitTest(e->locationInWindow) : nullptr;
      if (hit) {
        target = hit;
        target->ScrollWheel(e);
      }
      return;
    }
    default: return;
  }
}

// Compares the areas under the pointer with those of the last call and sends exits first, then
// entries, then moves, and last sets the cursor. An exit event from the window skips the search,
// so the set is empty and the areas held before count as left.
void AKWindow::UpdateTrackingAreasAt(AKEvent* e) {
  if (!contentView_) return;
  const bool exiting = e->type == kAKEventMouseExited;
  const bool dragging = e->type == kAKEventLeftMouseDragged ||
                        e->type == kAKEventRightMouseDragged ||
                        e->type == kAKEventOtherMouseDragged;
  // Areas under the pointer now, in tree order (deeper views later).
  std::vector<AKRef<AKTrackingArea>> inside;
  AKView* cursorView = nullptr;
  if (!exiting) {
    std::vector<AKView*> stack{contentView_.Get()};
    while (!stack.empty()) {
      AKView* v = stack.back();
      stack.pop_back();
      if (v->IsHidden()) continue;
      AKPoint p = v->ConvertPointFromView(e->locationInWindow, nullptr);
      AKRect visible = v->GetVisibleRect();
      // Views come in tree order, so a later hit overwrites an earlier one and a child's cursor
      // replaces its parent's.
      if (visible.ContainsPoint(p) && v->GetCursorOverBounds()) cursorView = v;
      for (const AKRef<AKTrackingArea>& area : v->GetTrackingAreas()) {
        AKRect r = (area->options & kAKTrackingInVisibleRect) ? visible : area->rect;
        bool active = (area->options & kAKTrackingActiveAlways) ||
                      ((area->options & kAKTrackingActiveInKeyWindow) && IsKeyWindow()) ||
                      ((area->options & kAKTrackingActiveInActiveApp) &&
                       AKApplication::GetShared()->IsActive()) ||
                      ((area->options & kAKTrackingActiveWhenFirstResponder) &&
                       firstResponder_ == v);
        if (active && r.ContainsPoint(p)) inside.push_back(area);
      }
      const auto& subs = v->GetSubviews();
      // Pushed in reverse because the stack returns the last one first; this way the siblings are
      // visited from first to last.
      for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back(it->Get());
    }
  }
  auto contains = [](const std::vector<AKRef<AKTrackingArea>>& list, const AKTrackingArea* a) {
    for (const auto& x : list)
      if (x.Get() == a) return true;
    return false;
  };
  std::vector<AKRef<AKTrackingArea>> before = trackedInside_;
  // The new set is stored before any handler runs, while the loops below use local copies that
  // hold references. Handlers may therefore change the views or trackedInside_ without upsetting
  // the loops.
  trackedInside_ = inside;
  AKRef<AKWindow> keep(this);
  for (AKRef<AKTrackingArea>& area : before) {
    if (contains(inside, area.Get()) || !area->owner) continue;
    if (dragging && !(area->options & kAKTrackingEnabledDuringMouseDrag)) {
      trackedInside_.push_back(area);  // stays inside until the drag ends
      continue;
    }
    if (!(area->options & kAKTrackingMouseEnteredAndExited)) continue;
    AKRef<AKEvent> exit = AKMakeMouseEvent(kAKEventMouseExited, this, e->locationInWindow,
                                           e->modifierFlags, 0);
    exit->trackingArea = area;
    area->inside = false;
    area->owner->MouseExited(exit.Get());
  }
  for (AKRef<AKTrackingArea>& area : inside) {
    if (contains(before, area.Get()) || !area->owner) continue;
    area->inside = true;
    if (!(area->options & kAKTrackingMouseEnteredAndExited)) continue;
    if (dragging && !(area->options & kAKTrackingEnabledDuringMouseDrag)) continue;
    AKRef<AKEvent> enter = AKMakeMouseEvent(kAKEventMouseEntered, this, e->locationInWindow,
                                            e->modifierFlags, 0);
    enter->trackingArea = area;
    area->owner->MouseEntered(enter.Get());
  }
  if (e->type == kAKEventMouseMoved) {
    std::vector<AKResponder*> told;
    for (AKRef<AKTrackingArea>& area : inside) {
      if (!(area->options & kAKTrackingMouseMoved) || !area->owner) continue;
      // An owner with several areas under the pointer hears of each movement once.
      if (std::find(told.begin(), told.end(), area->owner) != told.end()) continue;
      told.push_back(area->owner);
      area->owner->MouseMoved(e);
    }
  }
  // Cursor rectangles: the deepest view with a cursor of its own decides; leaving them all gives
  // the arrow back once.
  if (!dragging) {
    // During a drag the cursor is left as it is. cursorRectsValid_ records that a view's cursor
    // was set, so the arrow is restored a single time on leaving and does not overwrite other
    // settings on each move.
    if (cursorView) {
      cursorView->GetCursorOverBounds()->Set();
      cursorRectsValid_ = true;
    } else if (cursorRectsValid_) {
      AKCursor::Arrow()->Set();
      cursorRectsValid_ = false;
    }
  }
}

void AKWindow::SendEvent(AKEvent* e) {
  if (!e || closed_) return;
  // A handler may close the window or drop the event; both must last until the call returns.
  AKRef<AKWindow> keep(this);
  AKRef<AKEvent> hold(e);
  switch (e->type) {
    case kAKEventMouseMoved:
    case kAKEventMouseEntered:
    case kAKEventMouseExited: UpdateTrackingAreasAt(e); return;
    case kAKEventKeyDown: {
      // A null first responder means the window itself.
      AKResponder* target = firstResponder_ ? firstResponder_ : this;
      target->KeyDown(e);
      return;
    }
    case kAKEventKeyUp: (firstResponder_ ? firstResponder_ : this)->KeyUp(e); return;
    case kAKEventFlagsChanged:
      if (AKSetMnemonicKeyHeld((e->modifierFlags & kAKEventModifierOption) != 0)) RedisplayMenuBars(contentView_.Get());
      (firstResponder_ ? firstResponder_ : this)->FlagsChanged(e);
      return;
    default: DeliverMouseEvent(e); return;
  }
}

// Handles keys that reach the window in a fixed order: Tab moves the focus, then the delegate may
// use the key, then Escape or Command with a full stop cancels, and what is left beeps. The
// delegate therefore does not see a Tab that moves the focus.
void AKWindow::KeyDown(AKEvent* e) {
  AKRef<AKWindow> keep(this);
  if (TabKeyMovesFocus(e)) return;
  if (delegate_ && delegate_->WindowKeyDown(this, e)) return;
  const bool command = e->modifierFlags & kAKEventModifierCommand;
  if (e->keyCode == kAKKeyEscape || (command && e->charactersIgnoringModifiers == ".")) {
    CancelOperation();
    return;
  }
  AKApplication::GetShared()->Beep();
}

void AKWindow::CancelOperation() {
  if (delegate_) delegate_->Cancel(this);
}

bool AKWindow::PerformKeyEquivalent(AKEvent* e) {
  return contentView_ && contentView_->PerformKeyEquivalent(e);
}

// ---- drawing

void AKWindow::InvalidateClientRect(const AKRect& rect) {
  AKRect client(0, 0, frame_.Width(), GetClientHeight());
  AKRect r = rect.Intersection(client);
  if (r.IsEmpty()) return;
  // One rectangle collects the changes, so two 10 by 10 corners at (0,0) and (90,90) make the
  // whole 100 by 100 area dirty. Parts outside the client area are cut off first.
  dirty_ = dirty_.Union(r);
  if (peer_) peer_->Invalidate(r);
}

void AKWindow::DisplayIfNeeded() {
  // Does not clear dirty_ itself; that happens when TakeDirtyRect is called.
  if (peer_ && !dirty_.IsEmpty()) peer_->DisplayNow();
}

void AKWindow::Display() {
  InvalidateClientRect(AKRect(0, 0, frame_.Width(), GetClientHeight()));
  DisplayIfNeeded();
}

AKRect AKWindow::TakeDirtyRect() {
  // Cleared as it is handed out, so whatever is invalidated during the drawing is collected for
  // the next pass.
  AKRect r = dirty_;
  dirty_ = AKRect();
  return r;
}

namespace {

// A dialog attached to its parent is outlined in the theme's border colour, one device pixel wide
// inside its edge, as the desktop's toolkit frames its dialogs: it stands apart from a parent of
// the same background.
void DrawAttachedDialogEdge(cairo_t* cr, const AKRect& client, double scale) {
  // A stroke is centred on its path, so the path lies half a line inside the edge. At scale 2 the
  // line is 0.5 wide and its path 0.25 in, which covers 0 to 0.5: exactly one device pixel.
  const double line = 1 / std::max(1.0, scale);
  cairo_save(cr);
  const AKColor& c = AKGetThemeColors().border;
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
  cairo_set_line_width(cr, line);
  cairo_rectangle(cr, client.MinX() + line / 2, client.MinY() + line / 2, client.Width() - line,
                  client.Height() - line);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace

void AKWindow::DrawClientArea(cairo_t* cr, const AKRect& dirty) {
  if (!cr) return;
  AKRef<AKWindow> keep(this);
  double clientHeight = GetClientHeight();
  AKRect client(0, 0, frame_.Width(), clientHeight);
  AKRect area = dirty.Intersection(client);
  if (area.IsEmpty()) return;
  cairo_save(cr);
  cairo_rectangle(cr, area.MinX(), area.MinY(), area.Width(), area.Height());
  cairo_clip(cr);
  // SOURCE replaces the old pixels, alpha included; with OVER, a translucent background would
  // build up from one repaint to the next. The views are then drawn with OVER.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (AKGetThemePainter()) AKMarkWindowSurface(cr);
  // A background that is not fully opaque keeps its own colour even under a theme.
  if (AKGetThemePainter() && background_[3] >= 1) {
    // The model's standard backgrounds are the theme's window background.
    const AKColor& c = AKGetThemeColors().windowBackground;
    cairo_set_source_rgb(cr, c.red, c.green, c.blue);
  } else {
    cairo_set_source_rgba(cr, background_[0], background_[1], background_[2], background_[3]);
  }
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // A top view's coordinates -> window base (y up) -> client area (y down from its top).
  auto drawTree = [&](AKView* top) {
    AKAffine toClient;
    toClient.d = -1;
    // With a client height of 600 and a toolbar of 50, the content view's top at base y 550 comes
    // out at client y 50, right below the toolbar.
    toClient.ty = clientHeight;
    AKAffine m = toClient.After(top->TransformToSuperview());
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, m.a, m.b, m.c, m.d, m.tx, m.ty);
    cairo_save(cr);
    cairo_transform(cr, &matrix);
    AKGraphicsContext context(cr, top->IsFlipped(), GetBackingScaleFactor());
    // The inverse takes the dirty area back into the view's own coordinates, which the view needs
    // to decide what to draw.
    top->DisplayRectInContext(context, m.Inverse().ApplyRect(area));
    cairo_restore(cr);
  };
  // The backdrop setting is shared by the whole theme, so it is set for this window's views and
  // put back before returning.
  const bool wasBackdrop = AKIsThemeBackdrop();
  const bool backdrop = DrawsInBackdrop();
  // Part of a window drawn in a look the rest does not have yet: the rest follows, so that the
  // look recorded holds for the whole window.
  const bool partial = area.Width() < client.Width() || area.Height() < client.Height();
  // A negative drawnBackdrop_ means no look is recorded yet, so there is nothing to bring into
  // line.
  if (partial && drawnBackdrop_ >= 0 && drawnBackdrop_ != (backdrop ? 1 : 0)) InvalidateClientRect(client);
  drawnBackdrop_ = backdrop ? 1 : 0;
  AKSetThemeBackdrop(backdrop);
  if (contentView_) drawTree(contentView_.Get());
  if (toolbarView_ && !toolbarView_->IsHidden()) drawTree(toolbarView_.Get());
  // Comes after both view trees so that neither can paint over the ring.
  if (focusRingVisible_) DrawFocusRing(cr);
  if (AKGetThemePainter() && HasTitleBar() && parent_) DrawAttachedDialogEdge(cr, client, GetBackingScaleFactor());
  AKSetThemeBackdrop(wasBackdrop);
  cairo_restore(cr);
}

// ---- host side

void AKWindow::HostDidMoveOrResize(const AKRect& clientRectOnScreen) {
  // The host reports the client area, while frame_ includes the title bar, so the rectangle is
  // converted first.
  AKRect frame = FrameRectForContentRect(clientRectOnScreen, styleMask_);
  if (frame.size != frame_.size && delegate_) {
    AKSize size = delegate_->WindowWillResize(this, frame.size);
    (void)size;  // the window manager has resized already; limits apply afterwards
  }
  SetFrameInternal(frame, true);
}

void AKWindow::HostDidChangeBackingScale(double oldScale) {
  AKRef<AKWindow> keep(this);
  // Updated before anyone is told, so a handler that changes the frame does not set off the same
  // message again. If the scale has not really changed, the call ends here.
  lastScale_ = GetBackingScaleFactor();
  if (oldScale == lastScale_) return;
  AKNotification n;
  n.name = kAKWindowDidChangeBackingPropertiesNotification;
  n.object = this;
  n.numbers[kAKBackingPropertyOldScaleFactorKey] = oldScale;
  AKNotificationCenter::GetDefault().Post(n);
  if (delegate_) delegate_->WindowDidChangeBackingProperties(this, oldScale);
  InvalidateClientRect(AKRect(0, 0, frame_.Width(), GetClientHeight()));
}

void AKWindow::HostDidChangeKey(bool key) {
  AKApplication* app = AKApplication::GetShared();
  // Alt released in another window never reaches this one.
  if (!key && AKSetMnemonicKeyHeld(false)) RedisplayMenuBars(contentView_.Get());
  if (key) {
    if (CanBecomeKeyWindow()) app->SetKeyWindow(this);
  } else if (app->GetKeyWindow() == this) {
    // Clears the key window only if it is still this one: another window may have been made key
    // before this loss is reported, and must keep its place.
    app->SetKeyWindow(nullptr);
  }
}

void AKWindow::HostDidChangeActive(bool active) {
  const HostActive now = active ? HostActive::kActive : HostActive::kInactive;
  // The first report always counts as a change, even an inactive one, because kUnknown equals
  // neither value.
  if (now == hostActive_) return;
  hostActive_ = now;
  // This window and its panels and pop-ups take the new state.
  if (AKGetThemePainter()) AKApplication::GetShared()->RedisplayWindowsOfStaleFocusLook();
}

const AKWindow* AKWindow::FocusOwner() const {
  // Panels and pop-ups that cannot become key take their look from the nearest ancestor that can.
  // If there is none, the topmost window is returned, so callers must test it again, as
  // DrawsInBackdrop does.
  const AKWindow* owner = this;
  while (!owner->CanBecomeKeyWindow() && owner->GetParentWindow()) owner = owner->GetParentWindow();
  return owner;
}

bool AKWindow::DrawsInBackdrop() const {
  const AKWindow* owner = FocusOwner();
  return AKGetThemePainter() && owner->CanBecomeKeyWindow() && !owner->IsActiveOnDesktop();
}

bool AKWindow::IsActiveOnDesktop() const {
  // Until the host has reported a state, the application's own key window stands in for it.
  return hostActive_ == HostActive::kUnknown ? IsKeyWindow() : hostActive_ == HostActive::kActive;
}
