// Scroll views: a clip view that shows part of a document view (its bounds origin is the scroll
// position), optional scrollers, and wheel scrolling. The clip view has the document view's
// flippedness, so a flipped document scrolls from its top.
#pragma once

#include <functional>

#include "platform/appkit/AKView.h"

class AKScrollView;

class AKClipView : public AKView {
 public:
  explicit AKClipView(const AKRect& frame) : AKView(frame) {}

  AKView* GetDocumentView() const { return documentView_; }
  void SetDocumentView(AKView* view);
  bool IsFlipped() const override;
  bool IsOpaque() const override { return drawsBackground_; }
  // Moves the bounds origin there, kept inside the document.
  void ScrollToPoint(const AKPoint& point);
  AKPoint ConstrainScrollPoint(const AKPoint& point) const;
  AKRect GetDocumentVisibleRect() const;
  void SetCopiesOnScroll(bool on) { copiesOnScroll_ = on; }
  void SetDrawsBackground(bool on) { drawsBackground_ = on; }
  void SetBackgroundColor(double r, double g, double b) {
    background_[0] = r;
    background_[1] = g;
    background_[2] = b;
  }
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
  void BoundsDidChange() override;

 private:
  AKView* documentView_ = nullptr;  // a subview, held by the subview list
  double background_[3] = {1, 1, 1};
  bool copiesOnScroll_ = true;
  bool drawsBackground_ = true;
};

// The parts of a scroller, as the platform numbers them.
enum AKScrollerPart : int {
  kAKScrollerNoPart = 0,
  kAKScrollerDecrementPage = 1,
  kAKScrollerKnob = 2,
  kAKScrollerIncrementPage = 3,
  kAKScrollerKnobSlot = 6,
};

class AKScroller : public AKView {
 public:
  AKScroller(const AKRect& frame, bool vertical) : AKView(frame), vertical_(vertical) {}

  // Width of a scroller for a control size (0 regular) and style (0 legacy, 1 overlay).
  static double ScrollerWidth(int controlSize = 0, int style = 0);
  // The knob's least length in points: the theme's slider's, else 18.
  static double KnobMinimumLength();

  bool IsVertical() const { return vertical_; }
  // A scroller outside a scroll view decides its direction by its shape (taller: vertical).
  void SetVertical(bool on) { vertical_ = on; }
  double GetDoubleValue() const { return value_; }
  double GetKnobProportion() const { return proportion_; }
  void SetState(double value, double proportion);
  void SetDoubleValue(double value) { SetState(value, proportion_); }
  void SetKnobProportion(double proportion) { SetState(value_, proportion); }
  // A scroller that is no part of a scroll view reports its moves to its action.
  void SetAction(std::function<void(AKScroller*)> action) { action_ = std::move(action); }
  // Where a part lies (in the scroller's coordinates).
  AKRect RectForPart(int part) const;
  bool RespondsToEnabled() const override { return true; }
  bool IsEnabled() const override { return enabled_; }
  void SetEnabled(bool on) override {
    enabled_ = on;
    SetNeedsDisplay(true);
  }
  void SetDark(bool dark) {
    dark_ = dark;
    SetNeedsDisplay(true);
  }
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
  void MouseDown(AKEvent* e) override;
  void MouseDragged(AKEvent* e) override;
  void MouseUp(AKEvent*) override {
    dragging_ = false;
    hitPart_ = kAKScrollerNoPart;
  }

 protected:
  AKRect KnobRect() const;
  void TrackTo(AKEvent* e);
  void Moved(double value);

  std::function<void(AKScroller*)> action_;
  int hitPart_ = kAKScrollerNoPart;
  double value_ = 0;
  double proportion_ = 1;
  double grabOffset_ = 0;
  bool vertical_;
  bool enabled_ = true;
  bool dark_ = false;
  bool dragging_ = false;
};

class AKScrollView : public AKView {
 public:
  explicit AKScrollView(const AKRect& frame);

  AKClipView* GetContentView() const { return clip_.Get(); }
  AKView* GetDocumentView() const { return clip_->GetDocumentView(); }
  void SetDocumentView(AKView* view);
  AKSize GetContentSize() const { return clip_->GetFrame().size; }
  AKRect GetDocumentVisibleRect() const { return clip_->GetDocumentVisibleRect(); }

  bool HasHorizontalScroller() const { return hasHorizontal_; }
  void SetHasVerticalScroller(bool on);
  void SetHasHorizontalScroller(bool on);
  void SetAutohidesScrollers(bool on);
  AKScroller* GetVerticalScroller() const { return hasVertical_ ? vertical_.Get() : nullptr; }
  AKScroller* GetHorizontalScroller() const { return hasHorizontal_ ? horizontal_.Get() : nullptr; }
  void SetScrollerStyle(int style) { scrollerStyle_ = style; }
  void SetBackgroundColor(double r, double g, double b) { clip_->SetBackgroundColor(r, g, b); }
  void SetDrawsBackground(bool on) { clip_->SetDrawsBackground(on); }
  // The border round the content and scrollers, as the platform numbers its types (0 none, else
  // a frame: the theme's framed scrolled window, or a line of the theme's border colour).
  void SetBorderType(int type);
  // The part of the bounds inside the border: where the content and scrollers go.
  AKRect GetInteriorRect() const;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
  // A strip above the clip view that scrolls sideways with the document (a table's column
  // headers); its height is the header's frame height.
  void SetHeaderView(AKView* header);
  AKView* GetHeaderView() const { return headerClip_ ? headerClip_->GetDocumentView() : nullptr; }

  // Lays out clip view and scrollers for the frame and the document size.
  void Tile();
  // The clip view scrolled: brings the scrollers up to date.
  virtual void ReflectScrolledClipView();
  // A scroller was dragged to a value (0...1).
  void ScrollerMoved(AKScroller* scroller, double value);

  void ScrollWheel(AKEvent* e) override;
  void FrameDidChange(const AKRect& old) override;
  void ResizeSubviewsWithOldSize(const AKSize&) override { Tile(); }

 private:
  AKRef<AKClipView> clip_;
  AKRef<AKClipView> headerClip_;
  AKRef<AKScroller> vertical_;
  AKRef<AKScroller> horizontal_;
  double lineScroll_ = 10;
  int scrollerStyle_ = 0;
  int borderType_ = 0;
  bool hasVertical_ = false;
  bool hasHorizontal_ = false;
  bool autohides_ = false;
  int retiles_ = 0;
  bool tiling_ = false;
};
