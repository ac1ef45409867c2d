/*
 * Keeps the view tree and carries geometry, redraws and events through it. Every conversion
 * between views is built from TransformToSuperview, chained up to the window and inverted on the
 * way down. Changes of frame, bounds or visibility mark areas dirty in the window, and
 * DisplayRectInContext later paints a view first and then its subviews, back to front. Hit testing
 * walks the same order in reverse. Many methods call overridable hooks that may change the tree,
 * so they loop over copies of the subview list and hold references to the views involved.
 */
#include "platform/appkit/AKView.h"

#include <cairo.h>

#include <algorithm>

#include "platform/appkit/AKCursor.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKScreen.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKWindow.h"

// ---- affine maps

AKRect AKAffine::ApplyRect(const AKRect& r) const {
  // All four corners are mapped because a flip swaps the edges: with d = -1 and ty = 30, y from 0
  // to 10 becomes 30 to 20, and the result must start at 20 with height 10.
  AKPoint p[4] = {Apply({r.MinX(), r.MinY()}), Apply({r.MaxX(), r.MinY()}),
                  Apply({r.MinX(), r.MaxY()}), Apply({r.MaxX(), r.MaxY()})};
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const AKPoint& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return AKRect(x0, y0, x1 - x0, y1 - y0);
}

AKAffine AKAffine::After(const AKAffine& o) const {
  AKAffine r;
  r.a = a * o.a + c * o.b;
  r.b = b * o.a + d * o.b;
  r.c = a * o.c + c * o.d;
  r.d = b * o.c + d * o.d;
  // The other map's offset passes through this map's linear part first. If this map has d = -1 and
  // ty = 30 and the other shifts y by 5, ty is -5 + 30 = 25.
  r.tx = a * o.tx + c * o.ty + tx;
  r.ty = b * o.tx + d * o.ty + ty;
  return r;
}

AKAffine AKAffine::Inverse() const {
  double det = a * d - b * c;
  // A map that flattens the plane has no inverse; callers get the identity instead of a division
  // by zero.
  if (det == 0) return AKAffine();
  AKAffine r;
  r.a = d / det;
  r.b = -b / det;
  r.c = -c / det;
  r.d = a / det;
  r.tx = -(r.a * tx + r.c * ty);
  r.ty = -(r.b * tx + r.d * ty);
  return r;
}

// ---- life

AKView::AKView(const AKRect& frame) : frame_(frame), bounds_(0, 0, frame.Width(), frame.Height()) {}

AKView::~AKView() {
  // Areas and subviews are reference counted and may outlive this view, so their plain pointers
  // back to it are cleared.
  for (AKRef<AKTrackingArea>& area : trackingAreas_) {
    area->view = nullptr;
    if (area->owner == this) area->owner = nullptr;
  }
  for (AKRef<AKView>& sub : subviews_) {
    sub->superview_ = nullptr;
    sub->SetNextResponder(nullptr);
  }
  AKNotificationCenter::GetDefault().RemoveObserversOfObject(this);
}

// ---- hierarchy

void AKView::AddSubview(AKView* view) { AddSubviewPositioned(view, kAKWindowAbove, nullptr); }

void AKView::AddSubviewPositioned(AKView* view, AKWindowOrderingMode place, AKView* relativeTo) {
  // Refuses to put a view inside itself or its own subtree, which would make a cycle and endless
  // walks up the tree.
  if (!view || view == this || IsDescendantOf(view)) return;
  AKRef<AKView> keep(view);
  // Must come before the position is looked up: the view may already be in this list, and erasing
  // it would invalidate the iterator. The reference above keeps it alive once the old superview
  // lets go.
  view->RemoveFromSuperview();
  auto at = subviews_.end();
  // If relativeTo is not a subview here, the position stays at the end, so the view lands on top
  // whatever the place says.
  if (relativeTo) {
    for (auto it = subviews_.begin(); it != subviews_.end(); ++it) {
      if (it->Get() == relativeTo) {
        at = place == kAKWindowBelow ? it : it + 1;
        break;
      }
    }
  } else if (place == kAKWindowBelow) {
    at = subviews_.begin();
  }
  subviews_.insert(at, keep);
  view->superview_ = this;
  view->SetNextResponder(this);
  view->SetWindowRecursively(window_);
  view->ViewDidMoveToSuperview();
  view->SetNeedsDisplay(true);
}

void AKView::RemoveFromSuperview() {
  AKView* super = superview_;
  if (!super) return;
  AKRef<AKView> keep(this);
  // Done while superview_ is still set, since the conversion climbs through it to find the area
  // that gets uncovered.
  super->SetNeedsDisplayInRect(super->ConvertRectFromView(bounds_, this));
  SetWindowRecursively(nullptr);
  for (auto it = super->subviews_.begin(); it != super->subviews_.end(); ++it) {
    if (it->Get() == this) {
      super->subviews_.erase(it);
      break;
    }
  }
  superview_ = nullptr;
  SetNextResponder(nullptr);
  ViewDidMoveToSuperview();
}

bool AKView::IsDescendantOf(const AKView* view) const {
  for (const AKView* v = this; v; v = v->superview_) {
    if (v == view) return true;
  }
  return false;
}

AKView* AKView::ViewWithTag(int64_t tag) {
  // Depth first, this view before its subviews, in drawing order. Tags start at -1, so a search
  // for -1 can match a view that was never given one.
  if (GetTag() == tag) return this;
  for (AKRef<AKView>& sub : subviews_) {
    if (AKView* found = sub->ViewWithTag(tag)) return found;
  }
  return nullptr;
}

AKScrollView* AKView::GetEnclosingScrollView() const {
  for (AKView* v = superview_; v; v = v->superview_) {
    if (auto* scroll = dynamic_cast<AKScrollView*>(v)) return scroll;
  }
  return nullptr;
}

void AKView::SetWindowRecursively(AKWindow* window) {
  if (window_ == window) return;
  ViewWillMoveToWindow(window);
  AKRef<AKView> keep(this);
  if (AKWindow* old = window_) {
    // A view that leaves its window stops being its first responder and its mouse target. Giving
    // up the focus may run code that moves this view itself (a field editor that ends editing).
    if (old->GetFirstResponder() == this) old->MakeFirstResponder(old);
    if (old->mouseDownView_ == this) old->mouseDownView_.Reset();
  }
  // The focus change above may already have brought the view to the target window through a nested
  // call; nothing is left to do then.
  if (window_ == window) return;
  window_ = window;
  std::vector<AKRef<AKView>> subs = subviews_;
  for (AKRef<AKView>& sub : subs) {
    // A hook of an earlier sibling may have taken this subview elsewhere, where its window is no
    // longer this view's concern.
    if (sub->superview_ == this) sub->SetWindowRecursively(window);
  }
  ViewDidMoveToWindow();
}

// ---- geometry

void AKView::SetFrame(const AKRect& frame) {
  if (frame == frame_) return;
  AKRect old = frame_;
  if (superview_) superview_->SetNeedsDisplayInRect(old);
  frame_ = frame;
  // The bounds take the new size but keep their scroll origin. This must precede the resizing of
  // subviews, which compare the old size with the bounds they read from here.
  bounds_.size = frame.size;
  if (old.size != frame.size && autoresizesSubviews_) ResizeSubviewsWithOldSize(old.size);
  FrameDidChange(old);
  SetNeedsDisplay(true);
  AKNotificationCenter::GetDefault().Post(kAKViewFrameDidChangeNotification, this);
}

void AKView::SetBoundsOrigin(const AKPoint& origin) {
  if (origin == bounds_.origin) return;
  bounds_.origin = origin;
  BoundsDidChange();
  SetNeedsDisplay(true);
  AKNotificationCenter::GetDefault().Post(kAKViewBoundsDidChangeNotification, this);
}

void AKView::ResizeSubviewsWithOldSize(const AKSize& oldSize) {
  std::vector<AKRef<AKView>> subs = subviews_;
  for (AKRef<AKView>& sub : subs) sub->ResizeWithOldSuperviewSize(oldSize);
}

void AKView::ResizeWithOldSuperviewSize(const AKSize& oldSize) {
  if (!superview_ || autoresizingMask_ == kAKViewNotSizable) return;
  const AKSize now = superview_->GetBounds().size;
  // Springs and struts: the change is shared equally by the flexible parts of each axis.
  auto axis = [](double pos, double len, double delta, bool minFlex, bool lenFlex, bool maxFlex,
                 double* outPos, double* outLen) {
    // Example: the superview grows from 100 to 130 wide. With a flexible left margin and width,
    // each gets 15, so the view moves by 15 and widens by 15. The share of a flexible far margin
    // is not stored; it is simply the room left over.
    int parts = int(minFlex) + int(lenFlex) + int(maxFlex);
    *outPos = pos;
    *outLen = len;
    if (parts == 0 || delta == 0) return;
    double share = delta / parts;
    if (minFlex) *outPos += share;
    if (lenFlex) *outLen = std::max(0.0, len + share);
  };
  unsigned m = autoresizingMask_;
  AKRect f = frame_;
  double x, w, y, h;
  axis(f.MinX(), f.Width(), now.width - oldSize.width, m & kAKViewMinXMargin,
       m & kAKViewWidthSizable, m & kAKViewMaxXMargin, &x, &w);
  axis(f.MinY(), f.Height(), now.height - oldSize.height, m & kAKViewMinYMargin,
       m & kAKViewHeightSizable, m & kAKViewMaxYMargin, &y, &h);
  SetFrame(AKRect(x, y, w, h));
}

AKRect AKView::GetVisibleRect() const {
  if (hidden_) return AKRect();
  AKRect r = bounds_;
  for (const AKView* v = superview_; v; v = v->superview_) {
    // Each ancestor's bounds are brought into this view's coordinates, so the running intersection
    // stays in one system.
    r = r.Intersection(ConvertRectFromView(v->GetBounds(), v));
    if (r.IsEmpty()) return AKRect();
  }
  return r;
}

AKAffine AKView::TransformToSuperview() const {
  const bool superFlipped = superview_ ? superview_->IsFlipped() : false;
  AKAffine m;
  m.tx = frame_.MinX() - bounds_.MinX();
  if (IsFlipped() == superFlipped) {
    m.ty = frame_.MinY() - bounds_.MinY();
  } else {
    // The two y axes run opposite ways, so y is mirrored within the frame. With frame y 10, height
    // 20 and bounds origin 0, ty is 30: the view's y 0 lands on 30 and its y 20 on 10.
    m.d = -1;
    m.ty = frame_.MinY() + frame_.Height() + bounds_.MinY();
  }
  return m;
}

AKAffine AKView::TransformToWindow() const {
  AKAffine m = TransformToSuperview();
  // Goes outwards one level at a time; each superview's map is applied after what has been
  // gathered so far.
  for (const AKView* v = superview_; v; v = v->superview_) m = v->TransformToSuperview().After(m);
  return m;
}

AKPoint AKView::ConvertPointFromView(const AKPoint& p, const AKView* from) const {
  // The window's coordinates are the common ground, so both views must belong to the same tree for
  // the result to mean anything.
  AKPoint inWindow = from ? from->TransformToWindow().Apply(p) : p;
  return TransformToWindow().Inverse().Apply(inWindow);
}

AKPoint AKView::ConvertPointToView(const AKPoint& p, const AKView* to) const {
  AKPoint inWindow = TransformToWindow().Apply(p);
  return to ? to->TransformToWindow().Inverse().Apply(inWindow) : inWindow;
}

AKRect AKView::ConvertRectFromView(const AKRect& r, const AKView* from) const {
  AKRect inWindow = from ? from->TransformToWindow().ApplyRect(r) : r;
  return TransformToWindow().Inverse().ApplyRect(inWindow);
}

AKRect AKView::ConvertRectToView(const AKRect& r, const AKView* to) const {
  AKRect inWindow = TransformToWindow().ApplyRect(r);
  return to ? to->TransformToWindow().Inverse().ApplyRect(inWindow) : inWindow;
}

double AKView::GetBackingScaleFactor() const {
  if (window_) return window_->GetBackingScaleFactor();
  AKScreen* screen = AKScreen::GetMainScreen();
  double s = screen ? screen->GetBackingScaleFactor() : 1.0;
  // Without a window the main screen's factor stands in, raised to at least 1, which also keeps
  // ConvertRectFromBacking from dividing by zero here.
  return s < 1.0 ? 1.0 : s;
}

AKRect AKView::ConvertRectToBacking(const AKRect& r) const {
  return r.Scaled(GetBackingScaleFactor());
}

AKRect AKView::ConvertRectFromBacking(const AKRect& r) const {
  return r.Scaled(1.0 / GetBackingScaleFactor());
}

AKRect AKView::BackingAlignedRect(const AKRect& r, unsigned long long options) const {
  // Alignment happens in the window's pixel grid, so go through window coordinates.
  AKAffine toWindow = TransformToWindow();
  AKRect inWindow = toWindow.ApplyRect(r);
  AKRect aligned = AKBackingAlignedRect(inWindow, GetBackingScaleFactor(), options);
  return toWindow.Inverse().ApplyRect(aligned);
}

// ---- drawing

void AKView::DrawRect(AKGraphicsContext&, const AKRect&) {}

void AKView::SetNeedsDisplay(bool needs) {
  if (!needs) {
    // Clears only this view's flag; areas already reported to the window stay invalid.
    needsDisplay_ = false;
    return;
  }
  SetNeedsDisplayInRect(bounds_);
}

void AKView::SetNeedsDisplayInRect(const AKRect& rect) {
  needsDisplay_ = true;
  if (!window_ || hidden_) return;
  AKRect inWindow = TransformToWindow().ApplyRect(rect);
  double clientHeight = window_->GetClientHeight();
  // Window coordinates count y upwards, while the client rectangle is measured from the top. With
  // a client height of 100, y from 10 to 30 becomes a top of 70 with height 20. The rectangle is
  // not cut to the bounds, which lets a focus ring outside them be redrawn.
  window_->InvalidateClientRect(
      AKRect(inWindow.MinX(), clientHeight - inWindow.MaxY(), inWindow.Width(), inWindow.Height()));
}

void AKView::Display() {
  SetNeedsDisplay(true);
  if (window_) window_->DisplayIfNeeded();
}

void AKView::DisplayIfNeeded() {
  if (window_) window_->DisplayIfNeeded();
}

void AKView::DisplayRectInContext(AKGraphicsContext& context, const AKRect& dirty) {
  if (hidden_) return;
  AKRect area = dirty.Intersection(bounds_);
  if (area.IsEmpty()) return;
  cairo_t* cr = context.GetCairo();
  AKRef<AKView> keep(this);
  cairo_save(cr);
  cairo_rectangle(cr, area.MinX(), area.MinY(), area.Width(), area.Height());
  cairo_clip(cr);
  // The outer save holds the clip, which also confines the subviews; this inner one undoes
  // whatever DrawRect changes in the cairo state before the subviews are drawn.
  cairo_save(cr);
  context.SetFlipped(IsFlipped());
  AKGraphicsContext* previous = AKGraphicsContext::GetCurrent();
  AKGraphicsContext::SetCurrent(&context);
  DrawRect(context, area);
  AKGraphicsContext::SetCurrent(previous);
  cairo_restore(cr);
  needsDisplay_ = false;
  // Subviews may be added or removed while drawing: walk a copy.
  std::vector<AKRef<AKView>> subs = subviews_;
  for (AKRef<AKView>& sub : subs) {
    // Skips a subview that drawing has removed or moved to another superview, although the copy
    // still holds it.
    if (sub->superview_ != this || sub->hidden_) continue;
    AKAffine m = sub->TransformToSuperview();
    // The dirty area goes into the subview's own coordinates, as the recursive call expects; the
    // matrix set below makes cairo draw in the same ones.
    AKRect subDirty = m.Inverse().ApplyRect(area);
    if (subDirty.Intersection(sub->bounds_).IsEmpty()) continue;
    cairo_save(cr);
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, m.a, m.b, m.c, m.d, m.tx, m.ty);
    cairo_transform(cr, &matrix);
    sub->DisplayRectInContext(context, subDirty);
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

// ---- state

void AKView::SetHidden(bool hidden) {
  if (hidden == hidden_) return;
  if (hidden) {
    SetNeedsDisplay(true);  // while still visible, so the area behind gets redrawn
    if (window_) {
      AKResponder* first = window_->GetFirstResponder();
      auto* firstView = dynamic_cast<AKView*>(first);
      // The focus must not stay on a view that can't be seen, whether it is this view or one
      // deeper in its subtree.
      if (firstView && firstView->IsDescendantOf(this)) window_->MakeFirstResponder(window_);
    }
  }
  hidden_ = hidden;
  // Only after the flag is cleared, because a hidden view does not report areas to the window.
  if (!hidden) SetNeedsDisplay(true);
  NotifyHiddenChange(hidden);
}

void AKView::NotifyHiddenChange(bool hidden) {
  if (hidden)
    ViewDidHide();
  else
    ViewDidUnhide();
  std::vector<AKRef<AKView>> subs = subviews_;
  for (AKRef<AKView>& sub : subs) {
    // A subview hidden in its own right was invisible before and stays so, and its subtree with
    // it; neither gets a notification.
    if (!sub->hidden_) sub->NotifyHiddenChange(hidden);
  }
}

bool AKView::IsHiddenOrHasHiddenAncestor() const {
  for (const AKView* v = this; v; v = v->superview_) {
    if (v->hidden_) return true;
  }
  return false;
}

// ---- events

AKView* AKView::HitTest(const AKPoint& pointInSuperview) {
  if (hidden_) return nullptr;
  AKPoint p = TransformToSuperview().Inverse().Apply(pointInSuperview);
  // A point outside the bounds ends the search here, so parts of subviews that stick out of this
  // view can't be hit.
  if (!bounds_.ContainsPoint(p)) return nullptr;
  // Later subviews are drawn on top, so they are asked first. They take the point in this view's
  // coordinates, which are their superview's.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    if (AKView* hit = (*it)->HitTest(p)) return hit;
  }
  return this;
}

AKThemePart AKView::GetFocusRingPart() const { return AKThemePart::kButton; }

void AKView::SetNeedsDisplayAroundFocusRing() {
  const AKRect ring = GetFocusRingRect();
  // The negative inset grows the rectangle by 4 on each side; an empty ring means there is nothing
  // to redraw.
  if (!ring.IsEmpty()) SetNeedsDisplayInRect(ring.Inset(-4, -4));
}

bool AKView::PerformKeyEquivalent(AKEvent* e) {
  std::vector<AKRef<AKView>> subs = subviews_;
  for (AKRef<AKView>& sub : subs) {
    // Subviews are asked in drawing order, and the first that handles the key ends the search.
    if (!sub->hidden_ && sub->PerformKeyEquivalent(e)) return true;
  }
  return false;
}

void AKView::AddTrackingArea(AKTrackingArea* area) {
  if (!area) return;
  area->view = this;
  trackingAreas_.push_back(area);
}

void AKView::RemoveTrackingArea(AKTrackingArea* area) {
  for (auto it = trackingAreas_.begin(); it != trackingAreas_.end(); ++it) {
    if (it->Get() == area) {
      // Cleared before the erase, which may drop the last reference to the area.
      area->view = nullptr;
      trackingAreas_.erase(it);
      return;
    }
  }
}

void AKView::SetCursorOverBounds(AKCursor* cursor) {
  cursor_ = cursor;
  if (window_) window_->InvalidateCursorRectsForView(this);
}

void AKView::ScrollPoint(const AKPoint& point) {
  auto* clip = dynamic_cast<AKClipView*>(superview_);
  // Works only for a view directly inside a clip view; deeper views are not scrolled by this.
  if (!clip) return;
  clip->ScrollToPoint(clip->ConvertPointFromView(point, this));
}

bool AKView::ScrollRectToVisible(const AKRect& rect) {
  auto* clip = dynamic_cast<AKClipView*>(superview_);
  if (!clip) return false;
  AKRect r = clip->ConvertRectFromView(rect, this);
  AKRect visible = clip->GetBounds();
  AKPoint origin = visible.origin;
  // Move as little as needed; a rectangle larger than the visible area shows its start.
  if (r.MaxX() > visible.MaxX()) origin.x = r.MaxX() - visible.Width();
  // The start wins over the end. With x from 0 to 100 visible, a rectangle from 90 to 130 moves
  // the origin to 30; one from 50 to 200 gives 100 first and then 50 here.
  if (r.MinX() < origin.x) origin.x = r.MinX();
  if (clip->IsFlipped()) {
    if (r.MaxY() > visible.MaxY()) origin.y = r.MaxY() - visible.Height();
    if (r.MinY() < origin.y) origin.y = r.MinY();
  } else {
    if (r.MinY() < visible.MinY()) origin.y = r.MinY();
    // With y upwards the start is the top edge, so it is checked last. At origin 50 and height
    // 100, a rectangle from 20 to 180 gives 20 first, then 80, which shows 80 to 180.
    if (r.MaxY() > origin.y + visible.Height()) origin.y = r.MaxY() - visible.Height();
  }
  if (origin == visible.origin) return false;
  clip->ScrollToPoint(origin);
  return true;
}

void AKView::SetAppearanceName(const std::string& name) {
  if (name == appearance_) return;
  appearance_ = name;
  // Marking this view is enough for the descendants that inherit the look, since painting its area
  // walks down through them.
  SetNeedsDisplay(true);
}

bool AKView::EffectiveAppearanceIsDark() const {
  for (const AKView* v = this; v; v = v->superview_) {
    // The nearest view with a name decides, so a light name inside a dark superview gives false.
    // The test is for the exact text "Dark" anywhere in the name; with no name up the tree the
    // answer is also false.
    if (!v->appearance_.empty()) return v->appearance_.find("Dark") != std::string::npos;
  }
  return false;
}

void AKView::RegisterForDraggedTypes(const std::vector<std::string>& types) {
  for (const std::string& t : types) {
    // Repeated calls add to the list, and a type already in it is kept once.
    if (std::find(draggedTypes_.begin(), draggedTypes_.end(), t) == draggedTypes_.end())
      draggedTypes_.push_back(t);
  }
}
