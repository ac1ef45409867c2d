// Views: rectangles of a window that draw themselves and take events, in a tree. A view's frame
// is its rectangle in its superview's coordinates, its bounds its own coordinate system (the
// origin moves when a clip view scrolls). Flipped views count y downwards from their top edge,
// others upwards from their bottom edge; conversions between any two views of a window, the
// window and the screen take that into account.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/appkit/AKGeometry.h"
#include "platform/appkit/AKResponder.h"

class AKGraphicsContext;
class AKScrollView;
class AKClipView;
class AKTrackingArea;
class AKWindow;
class AKCursor;
class AKDraggingInfo;
enum class AKThemePart;

// The value an intrinsic size dimension has when the view has none.
constexpr double kAKNoIntrinsicMetric = -1.0;

// An affine map between two coordinate systems: x' = a x + c y + tx, y' = b x + d y + ty.
struct AKAffine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  AKPoint Apply(const AKPoint& p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  AKRect ApplyRect(const AKRect& r) const;
  // this after other: first other, then this.
  AKAffine After(const AKAffine& other) const;
  AKAffine Inverse() const;
};

enum : unsigned {
  kAKViewNotSizable = 0,
  kAKViewMinXMargin = 1,
  kAKViewWidthSizable = 2,
  kAKViewMaxXMargin = 4,
  kAKViewMinYMargin = 8,
  kAKViewHeightSizable = 16,
  kAKViewMaxYMargin = 32,
};

enum AKWindowOrderingMode { kAKWindowBelow = -1, kAKWindowOut = 0, kAKWindowAbove = 1 };

class AKView : public AKResponder {
 public:
  explicit AKView(const AKRect& frame = AKRect());
  ~AKView() override;

  // ---- hierarchy (main thread)
  AKView* GetSuperview() const { return superview_; }
  const std::vector<AKRef<AKView>>& GetSubviews() const { return subviews_; }
  // Adds at the top of the drawing order; a view that has another superview leaves it first.
  void AddSubview(AKView* view);
  void AddSubviewPositioned(AKView* view, AKWindowOrderingMode place, AKView* relativeTo);
  void RemoveFromSuperview();
  AKWindow* GetWindow() const { return window_; }
  bool IsDescendantOf(const AKView* view) const;
  // The first view of the subtree (this one included) whose tag is tag.
  AKView* ViewWithTag(int64_t tag);
  AKScrollView* GetEnclosingScrollView() const;

  // ---- geometry
  const AKRect& GetFrame() const { return frame_; }
  const AKRect& GetBounds() const { return bounds_; }
  void SetFrame(const AKRect& frame);
  void SetFrameOrigin(const AKPoint& origin) { SetFrame(AKRect(origin.x, origin.y, frame_.size.width, frame_.size.height)); }
  void SetFrameSize(const AKSize& size) { SetFrame(AKRect(frame_.origin.x, frame_.origin.y, size.width, size.height)); }
  void SetBoundsOrigin(const AKPoint& origin);
  virtual bool IsFlipped() const { return false; }
  void SetAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  // The part of the bounds not hidden by enclosing clip views.
  AKRect GetVisibleRect() const;

  // Conversions. A null view means the window's base coordinate system.
  AKPoint ConvertPointFromView(const AKPoint& p, const AKView* from) const;
  AKPoint ConvertPointToView(const AKPoint& p, const AKView* to) const;
  AKRect ConvertRectFromView(const AKRect& r, const AKView* from) const;
  AKRect ConvertRectToView(const AKRect& r, const AKView* to) const;
  // This view's coordinates to the window's base coordinates.
  AKAffine TransformToWindow() const;
  // This view's coordinates to its superview's.
  AKAffine TransformToSuperview() const;
  AKRect ConvertRectToBacking(const AKRect& r) const;
  AKRect ConvertRectFromBacking(const AKRect& r) const;
  AKRect BackingAlignedRect(const AKRect& r, unsigned long long options) const;
  double GetBackingScaleFactor() const;

  // ---- drawing
  virtual void DrawRect(AKGraphicsContext& context, const AKRect& dirtyRect);
  virtual bool IsOpaque() const { return false; }
  void SetNeedsDisplay(bool needs);
  void SetNeedsDisplayInRect(const AKRect& rect);
  // Draws the view (and what is above it) now.
  void Display();
  void DisplayIfNeeded();
  // Draws the view's subtree into the context, whose current transformation maps this view's
  // coordinates; dirty is in this view's coordinates. Hosts and the window call it.
  void DisplayRectInContext(AKGraphicsContext& context, const AKRect& dirty);

  // ---- state
  virtual int64_t GetTag() const { return tag_; }
  virtual void SetTag(int64_t tag) { tag_ = tag; }
  bool IsHidden() const { return hidden_; }
  void SetHidden(bool hidden);
  bool IsHiddenOrHasHiddenAncestor() const;
  // A name for the view's role (views of one role are reused for each other).
  const std::string& GetIdentifier() const { return identifier_; }
  void SetIdentifier(const std::string& identifier) { identifier_ = identifier; }
  const std::string& GetToolTip() const { return toolTip_; }
  void SetToolTip(const std::string& text) { toolTip_ = text; }
  // Controls answer the enabled state; plain views do not (RespondsToEnabled false).
  virtual bool RespondsToEnabled() const { return false; }
  virtual bool IsEnabled() const { return true; }
  virtual void SetEnabled(bool) {}
  virtual AKSize GetIntrinsicContentSize() const { return {kAKNoIntrinsicMetric, kAKNoIntrinsicMetric}; }
  virtual bool CanBecomeKeyView() const { return AcceptsFirstResponder() && !IsHiddenOrHasHiddenAncestor(); }

  // ---- keyboard focus
  // Whether a click gives the view the focus; controls that only act on a click (buttons) leave
  // it where it was, as the platform's do.
  virtual bool FocusesOnClick() const { return AcceptsFirstResponder(); }
  // A view with stops of its own (a painted strip of buttons) moves among them before Tab leaves
  // it: true when it moved (direction 1 forward, -1 back).
  virtual bool MoveKeyStop(int /*direction*/) { return false; }
  // Tab (1) or Shift+Tab (-1) brought the focus in: the view starts at its first or last stop.
  virtual void EnterKeyStops(int /*direction*/) {}
  // Where the keyboard focus ring goes, in the view's coordinates; empty: the view shows its
  // focus its own way (a text field's caret and frame).
  virtual AKRect GetFocusRingRect() const { return GetBounds(); }
  // The theme part whose focus style the ring takes.
  virtual AKThemePart GetFocusRingPart() const;
  // The part of the view whose place decides where Tab reaches it in reading order: the whole
  // view, or for one that holds the controls of its pages, its own row of tabs.
  virtual AKRect GetReadingRect() const { return GetBounds(); }
  // Views of one reading group (a panel of a window: a column with its caption, its controls and
  // its buttons) are read through, in reading order, before Tab goes on to the next group or
  // view; the group stands where its views together stand. 0: none (the enclosing one counts).
  int GetReadingGroup() const { return readingGroup_; }
  void SetReadingGroup(int group) { readingGroup_ = group; }
  // Marks the focus ring's neighbourhood for redraw (the ring lies a little outside its rect).
  void SetNeedsDisplayAroundFocusRing();

  // ---- events
  // The deepest visible view under the point (in the superview's coordinates), or null.
  virtual AKView* HitTest(const AKPoint& pointInSuperview);
  virtual bool AcceptsFirstMouse(AKEvent*) const { return false; }
  bool PerformKeyEquivalent(AKEvent* e) override;

  void AddTrackingArea(AKTrackingArea* area);
  void RemoveTrackingArea(AKTrackingArea* area);
  const std::vector<AKRef<AKTrackingArea>>& GetTrackingAreas() const { return trackingAreas_; }
  // Called when the visible rectangle may have changed; views re-create their areas here.
  virtual void UpdateTrackingAreas() {}

  // A cursor shown while the pointer is over the bounds (null: the window's default arrow).
  void SetCursorOverBounds(AKCursor* cursor);
  AKCursor* GetCursorOverBounds() const { return cursor_.Get(); }

  // Scrolls the enclosing clip view so that point (in this view) is at its top-left.
  void ScrollPoint(const AKPoint& point);
  // Scrolls the enclosing clip views as little as needed to show the rectangle; true when any
  // scrolled.
  bool ScrollRectToVisible(const AKRect& rect);

  // ---- appearance: a named look that the view and its descendants draw in (empty: inherited)
  const std::string& GetAppearanceName() const { return appearance_; }
  void SetAppearanceName(const std::string& name);
  // Whether the nearest named appearance up the tree is a dark one.
  bool EffectiveAppearanceIsDark() const;

  // ---- dragging destination: a drag whose pasteboard offers a registered type reaches the
  // deepest registered view under the pointer. Operations are the platform's bits.
  void RegisterForDraggedTypes(const std::vector<std::string>& types);
  void UnregisterDraggedTypes() { draggedTypes_.clear(); }
  const std::vector<std::string>& GetRegisteredDraggedTypes() const { return draggedTypes_; }
  virtual unsigned DraggingEntered(AKDraggingInfo*) { return 0; }
  virtual unsigned DraggingUpdated(AKDraggingInfo* info) { return DraggingEntered(info); }
  virtual void DraggingExited(AKDraggingInfo*) {}
  virtual bool PrepareForDragOperation(AKDraggingInfo*) { return true; }
  virtual bool PerformDragOperation(AKDraggingInfo*) { return false; }
  virtual void ConcludeDragOperation(AKDraggingInfo*) {}
  virtual void DraggingEnded(AKDraggingInfo*) {}

  // ---- notifications to subclasses
  virtual void ViewWillMoveToWindow(AKWindow*) {}
  virtual void ViewDidMoveToWindow() {}
  virtual void ViewDidMoveToSuperview() {}
  virtual void ViewDidHide() {}
  virtual void ViewDidUnhide() {}
  // After the frame changed (size or origin); subviews are already resized.
  virtual void FrameDidChange(const AKRect& /*oldFrame*/) {}
  // After the bounds origin changed (a clip view scrolled).
  virtual void BoundsDidChange() {}
  virtual void ResizeSubviewsWithOldSize(const AKSize& oldSize);
  virtual void ResizeWithOldSuperviewSize(const AKSize& oldSize);

 protected:
  friend class AKWindow;
  void SetWindowRecursively(AKWindow* window);

 private:
  void NotifyHiddenChange(bool hidden);

  AKView* superview_ = nullptr;  // not retained: the superview owns this view
  AKWindow* window_ = nullptr;   // not retained
  std::vector<AKRef<AKView>> subviews_;
  std::vector<AKRef<AKTrackingArea>> trackingAreas_;
  AKRef<AKCursor> cursor_;
  AKRect frame_;
  AKRect bounds_;
  std::string toolTip_;
  std::string identifier_;
  std::string appearance_;
  std::vector<std::string> draggedTypes_;
  int64_t tag_ = -1;
  int readingGroup_ = 0;
  unsigned autoresizingMask_ = kAKViewNotSizable;
  bool autoresizesSubviews_ = true;
  bool hidden_ = false;
  bool needsDisplay_ = false;
};

// The options of a tracking area.
enum : unsigned {
  kAKTrackingMouseEnteredAndExited = 0x01,
  kAKTrackingMouseMoved = 0x02,
  kAKTrackingCursorUpdate = 0x04,
  kAKTrackingActiveWhenFirstResponder = 0x10,
  kAKTrackingActiveInKeyWindow = 0x20,
  kAKTrackingActiveInActiveApp = 0x40,
  kAKTrackingActiveAlways = 0x80,
  kAKTrackingAssumeInside = 0x100,
  kAKTrackingInVisibleRect = 0x200,
  kAKTrackingEnabledDuringMouseDrag = 0x400,
};

// A rectangle of a view whose owner receives entered, exited and moved events.
class AKTrackingArea : public AKObject {
 public:
  AKTrackingArea(const AKRect& rect, unsigned options, AKResponder* owner)
      : rect(rect), options(options), owner(owner) {}

  AKRect rect;  // in the view's coordinates; the visible rectangle with kAKTrackingInVisibleRect
  unsigned options;
  AKResponder* owner;  // not retained, as the platform does it
  AKView* view = nullptr;  // set while installed
  bool inside = false;     // the window's state: the pointer was inside at the last move
};
