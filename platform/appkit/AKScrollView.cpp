/*
 * Shows a movable part of a document view and keeps the scrollers in step with it. The scroll
 * position lives in one place, the clip view's bounds origin: wheel events and scroller drags both
 * work out a new origin and hand it to ScrollToPoint, which clamps it. The clip view's
 * BoundsDidChange then calls ReflectScrolledClipView, which turns the origin back into scroller
 * values and moves the header sideways. Tile decides which scrollers show, places the parts and
 * ends with the same refresh. Vertical values count from the document's top, so code that touches
 * y checks flippedness.
 */
#include "platform/appkit/AKScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKTheme.h"

// ---- clip view

void AKClipView::SetDocumentView(AKView* view) {
  // Setting the same view again returns here and keeps the scroll position; a new view starts from
  // origin 0,0.
  if (documentView_ == view) return;
  if (documentView_) documentView_->RemoveFromSuperview();
  documentView_ = view;
  if (view) {
    AddSubview(view);
    view->SetFrameOrigin({0, 0});
  }
  SetBoundsOrigin({0, 0});
}

bool AKClipView::IsFlipped() const { return documentView_ && documentView_->IsFlipped(); }

AKPoint AKClipView::ConstrainScrollPoint(const AKPoint& point) const {
  AKSize doc = documentView_ ? documentView_->GetFrame().size : AKSize();
  AKSize clip = GetBounds().size;
  AKPoint p = point;
  // The outer max wins when the document is smaller than the clip. With a clip 200 wide, a
  // document of 500 turns x 350 into 300, while a document of 100 gives a limit of -100 and so x
  // 0.
  p.x = std::max(0.0, std::min(p.x, doc.width - clip.width));
  p.y = std::max(0.0, std::min(p.y, doc.height - clip.height));
  return p;
}

void AKClipView::ScrollToPoint(const AKPoint& point) {
  SetBoundsOrigin(ConstrainScrollPoint(point));
}

AKRect AKClipView::GetDocumentVisibleRect() const {
  if (!documentView_) return AKRect();
  // The intersection drops the empty area beyond a document smaller than the clip view.
  return documentView_->ConvertRectFromView(GetBounds(), this).Intersection(documentView_->GetBounds());
}

void AKClipView::DrawRect(AKGraphicsContext& context, const AKRect& dirty) {
  if (!drawsBackground_) return;
  const AKColor c = AKThemeBackgroundColor(AKColor{background_[0], background_[1], background_[2], 1},
                                           false);
  context.FillRect(dirty, c.red, c.green, c.blue);
}

void AKClipView::BoundsDidChange() {
  // The header's clip view is also a child of the scroll view, so its moves arrive here too; the
  // refresh reads the position from the main clip view alone.
  if (auto* scroll = dynamic_cast<AKScrollView*>(GetSuperview())) scroll->ReflectScrolledClipView();
}

// ---- scroller

double AKScroller::ScrollerWidth(int, int) { return 15.0; }

double AKScroller::KnobMinimumLength() {
  // Measured on the horizontal bar: its slider's least width is the length along it.
  if (AKThemePainter* painter = AKGetThemePainter()) return std::max(1.0, painter->GetMinimumSize(AKThemePart::kScrollbarSlider).width);
  return 18.0;
}

void AKScroller::SetState(double value, double proportion) {
  // Values that are not finite are replaced before clamping, since NaN would pass through clamp:
  // the value falls back to 0 and the proportion to 1, which means nothing to scroll.
  value = std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0);
  proportion = std::clamp(std::isfinite(proportion) ? proportion : 1.0, 0.0, 1.0);
  if (value == value_ && proportion == proportion_) return;
  value_ = value;
  proportion_ = proportion;
  SetNeedsDisplay(true);
}

AKRect AKScroller::KnobRect() const {
  const AKRect& b = GetBounds();
  double length = vertical_ ? b.Height() : b.Width();
  // For a length of 200, proportion 0.25 and value 0.5 the knob is 50 long and starts 75 from the
  // top or left. The minimum keeps the knob of a very long document big enough to grab, and the
  // next line stops it outgrowing a short scroller.
  double knob = std::max(KnobMinimumLength(), length * proportion_);
  if (knob > length) knob = length;
  double start = (length - knob) * value_;
  // The scroller is not flipped: a vertical knob at value 0 sits at the top.
  if (vertical_) return AKRect(b.MinX() + 3, b.MaxY() - start - knob, b.Width() - 6, knob);
  return AKRect(b.MinX() + start, b.MinY() + 3, knob, b.Height() - 6);
}

void AKScroller::DrawRect(AKGraphicsContext& context, const AKRect&) {
  if (AKThemePainter* painter = AKGetThemePainter()) {
    const unsigned state = (vertical_ ? kAKThemeVertical : 0) | (enabled_ ? 0 : kAKThemeDisabled);
    painter->DrawPart(context.GetCairo(), AKThemePart::kScrollbarTrough, GetBounds(), state);
    // At proportion 1 the whole document fits, so only the trough is drawn.
    if (proportion_ < 1.0) {
      const AKRect b = GetBounds();
      const AKRect k = KnobRect();
      // The knob across the whole trough: the theme's margins place it.
      const AKRect knob = vertical_ ? AKRect(b.MinX(), k.MinY(), b.Width(), k.Height())
                                    : AKRect(k.MinX(), b.MinY(), k.Width(), b.Height());
      painter->DrawPart(context.GetCairo(), AKThemePart::kScrollbarSlider, knob,
                        state | (dragging_ ? kAKThemePressed : 0));
    }
    return;
  }
  double track = dark_ ? 0.16 : 0.96;
  double knob = dark_ ? 0.45 : 0.6;
  context.FillRect(GetBounds(), track, track, track);
  if (proportion_ < 1.0) context.FillRect(KnobRect(), knob, knob, knob);
}

AKRect AKScroller::RectForPart(int part) const {
  AKRect knob = KnobRect();
  const AKRect& b = GetBounds();
  switch (part) {
    case kAKScrollerKnob: return knob;
    case kAKScrollerKnobSlot: return b;
    case kAKScrollerDecrementPage:
      // In a vertical scroller y grows upwards, so the part that pages back lies above the knob
      // and the one that pages on lies below it.
      return vertical_ ? AKRect(b.MinX(), knob.MaxY(), b.Width(), b.MaxY() - knob.MaxY())
                       : AKRect(b.MinX(), b.MinY(), knob.MinX() - b.MinX(), b.Height());
    case kAKScrollerIncrementPage:
      return vertical_ ? AKRect(b.MinX(), b.MinY(), b.Width(), knob.MinY() - b.MinY())
                       : AKRect(knob.MaxX(), b.MinY(), b.MaxX() - knob.MaxX(), b.Height());
    default: return AKRect();
  }
}

void AKScroller::MouseDown(AKEvent* e) {
  if (!enabled_) return;
  AKPoint p = ConvertPointFromView(e->locationInWindow, nullptr);
  AKRect knob = KnobRect();
  if (!dynamic_cast<AKScrollView*>(GetSuperview()) && !knob.ContainsPoint(p)) {
    // A plain scroller pages towards the press.
    bool before = vertical_ ? p.y > knob.MaxY() : p.x < knob.MinX();
    hitPart_ = before ? kAKScrollerDecrementPage : kAKScrollerIncrementPage;
    // The value runs over the hidden part only, so a page is the shown share divided by the hidden
    // share: proportion 0.2 gives 0.2 / 0.8 = 0.25. At proportion 1 the step is 1, which avoids
    // dividing by zero.
    double step = proportion_ < 1 ? proportion_ / (1 - proportion_) : 1;
    Moved(std::clamp(value_ + (before ? -step : step), 0.0, 1.0));
    return;
  }
  hitPart_ = kAKScrollerKnob;
  dragging_ = true;
  // Distance from the knob's top or left edge to the press, kept for the whole drag so the knob
  // does not jump under the pointer. A press beside the knob uses half its length, which centres
  // the knob there.
  grabOffset_ = knob.ContainsPoint(p) ? (vertical_ ? knob.MaxY() - p.y : p.x - knob.MinX())
                                      : (vertical_ ? knob.Height() / 2 : knob.Width() / 2);
  TrackTo(e);
}

void AKScroller::Moved(double value) {
  if (auto* scroll = dynamic_cast<AKScrollView*>(GetSuperview())) {
    // Inside a scroll view the scroller does not set its own value: the clip view scrolls first,
    // and ReflectScrolledClipView sends back the value that clamping allowed.
    scroll->ScrollerMoved(this, value);
    return;
  }
  SetState(value, proportion_);
  // Holds a reference while the action runs, so the callback may release the scroller without
  // destroying action_ in the middle of its own call.
  AKRef<AKView> keep(this);
  if (action_) action_(this);
}

void AKScroller::MouseDragged(AKEvent* e) {
  if (dragging_) TrackTo(e);
}

void AKScroller::TrackTo(AKEvent* e) {
  AKPoint p = ConvertPointFromView(e->locationInWindow, nullptr);
  const AKRect& b = GetBounds();
  AKRect knob = KnobRect();
  double length = vertical_ ? b.Height() : b.Width();
  double free = length - (vertical_ ? knob.Height() : knob.Width());
  // A knob as long as the scroller has no room to move, and the division below needs a positive
  // length.
  if (free <= 0) return;
  double start = vertical_ ? (b.MaxY() - p.y - grabOffset_) : (p.x - grabOffset_ - b.MinX());
  // For a vertical scroller with its top at 200, a press at y 120, a grab offset of 5 and 150
  // free, start is 75 and the value 0.5. Dragging past either end stays at 0 or 1.
  Moved(std::clamp(start / free, 0.0, 1.0));
}

// ---- scroll view

AKScrollView::AKScrollView(const AKRect& frame) : AKView(frame) {
  clip_ = AKMake<AKClipView>(AKRect(0, 0, frame.Width(), frame.Height()));
  AddSubview(clip_.Get());
  double w = AKScroller::ScrollerWidth();
  // Both scrollers exist from the start but join the view tree only when Tile first shows them, so
  // other methods can update their state without a null check.
  vertical_ = AKMake<AKScroller>(AKRect(0, 0, w, frame.Height()), true);
  horizontal_ = AKMake<AKScroller>(AKRect(0, 0, frame.Width(), w), false);
}

void AKScrollView::SetHeaderView(AKView* header) {
  if (!header) {
    // The clip view leaves the view tree before the reference is dropped; with headerClip_ null,
    // GetHeaderView returns null and Tile gives the header no height.
    if (headerClip_) headerClip_->RemoveFromSuperview();
    headerClip_.Reset();
    Tile();
    return;
  }
  if (!headerClip_) {
    headerClip_ = AKMake<AKClipView>(AKRect());
    headerClip_->SetDrawsBackground(false);
    AddSubview(headerClip_.Get());
  }
  headerClip_->SetDocumentView(header);
  Tile();
}

void AKScrollView::SetDocumentView(AKView* view) {
  clip_->SetDocumentView(view);
  Tile();
}

void AKScrollView::SetHasVerticalScroller(bool on) {
  hasVertical_ = on;
  Tile();
}

void AKScrollView::SetHasHorizontalScroller(bool on) {
  hasHorizontal_ = on;
  Tile();
}

void AKScrollView::SetAutohidesScrollers(bool on) {
  autohides_ = on;
  Tile();
}

void AKScrollView::SetBorderType(int type) {
  if (type == borderType_) return;
  borderType_ = type;
  Tile();
  SetNeedsDisplay(true);
}

AKRect AKScrollView::GetInteriorRect() const {
  const AKRect b = GetBounds();
  if (borderType_ == 0) return b;
  AKThemePainter* painter = AKGetThemePainter();
  if (!painter) return b.Inset(1, 1);
  // The theme's frame measured top down; a view whose y grows upwards has its bottom first.
  const AKRect down(0, 0, b.Width(), b.Height());
  const AKRect in = painter->GetLabelRect(AKThemePart::kScrolledWindowFrame, down);
  const double top = in.MinY(), bottom = down.MaxY() - in.MaxY();
  // With a theme border of 2 at the top and 5 at the bottom, the interior starts at y 2 in a
  // flipped view and at y 5 otherwise.
  return AKRect(b.MinX() + in.MinX(), b.MinY() + (IsFlipped() ? top : bottom), in.Width(), in.Height());
}

void AKScrollView::DrawRect(AKGraphicsContext& context, const AKRect&) {
  if (borderType_ == 0) return;
  if (AKThemePainter* painter = AKGetThemePainter()) {
    painter->DrawPart(context.GetCairo(), AKThemePart::kScrolledWindowFrame, GetBounds(), 0);
    return;
  }
  const AKColor c = AKGetThemeColors().border;
  cairo_t* cr = context.GetCairo();
  cairo_save(cr);
  cairo_set_source_rgb(cr, c.red, c.green, c.blue);
  cairo_set_line_width(cr, 1);
  // A stroke is centred on its path, so half a point of inset keeps the line of width 1 inside the
  // bounds, in the strip GetInteriorRect leaves free.
  const AKRect line = GetBounds().Inset(0.5, 0.5);
  cairo_rectangle(cr, line.MinX(), line.MinY(), line.Width(), line.Height());
  cairo_stroke(cr);
  cairo_restore(cr);
}

void AKScrollView::Tile() {
  // Setting frames below can lead back here; the flag turns such nested calls away until this pass
  // has placed everything.
  if (tiling_) return;
  tiling_ = true;
  const AKRect b = GetInteriorRect();
  AKView* doc = clip_->GetDocumentView();
  AKSize docSize = doc ? doc->GetFrame().size : AKSize();
  double w = AKScroller::ScrollerWidth(0, scrollerStyle_);
  bool showV = hasVertical_, showH = hasHorizontal_;
  if (autohides_) {
    // A scroller shows only when the document does not fit; showing one takes room from the
    // other direction, so decide twice.
    showV = hasVertical_ && docSize.height > b.Height();
    showH = hasHorizontal_ && docSize.width > b.Width() - (showV ? w : 0);
    // In an interior of 200 by 100, a document of 210 by 95 needs no vertical scroller at first.
    // The horizontal one it does need takes 15, leaving 85, and now 95 no longer fits, so both
    // show.
    showV = hasVertical_ && docSize.height > b.Height() - (showH ? w : 0);
  }
  double clipW = std::max(0.0, b.Width() - (showV ? w : 0));
  AKView* header = GetHeaderView();
  double headerH = header ? header->GetFrame().Height() : 0;
  double clipH = std::max(0.0, b.Height() - (showH ? w : 0) - headerH);
  // Scrollers sit right and at the bottom whatever the flippedness of this view; the header
  // sits on top of the clip view.
  double clipY = b.MinY() + (IsFlipped() ? headerH : (showH ? w : 0));
  clip_->SetFrame(AKRect(b.MinX(), clipY, clipW, clipH));
  if (header) {
    double headerY = IsFlipped() ? b.MinY() : clipY + clipH;
    headerClip_->SetFrame(AKRect(b.MinX(), headerY, clipW, headerH));
    // The header is at least as wide as the clip view and as wide as a wider document, so both can
    // scroll to the same x.
    header->SetFrameSize({std::max(clipW, doc ? doc->GetFrame().Width() : clipW), headerH});
  }
  if (showV) {
    if (vertical_->GetSuperview() != this) AddSubview(vertical_.Get());
    vertical_->SetHidden(false);
    vertical_->SetFrame(AKRect(b.MinX() + clipW, clipY, w, clipH));
  } else if (vertical_->GetSuperview() == this) {
    vertical_->SetHidden(true);
  }
  if (showH) {
    if (horizontal_->GetSuperview() != this) AddSubview(horizontal_.Get());
    horizontal_->SetHidden(false);
    horizontal_->SetFrame(AKRect(b.MinX(), IsFlipped() ? clipY + clipH : b.MinY(), clipW, w));
  } else if (horizontal_->GetSuperview() == this) {
    horizontal_->SetHidden(true);
  }
  // Scrolls to the current position again to clamp it, as a larger clip view or smaller document
  // may have put it out of range.
  clip_->ScrollToPoint(clip_->GetBounds().origin);
  tiling_ = false;
  // A document that fills its clip view follows the clip's new size; the scrollers were chosen by
  // its old one (a list made wide and placed narrower kept a horizontal scroller for nothing).
  if (doc && doc->GetFrame().size != docSize && retiles_ < 2) {
    // The flag is already cleared, or the nested call would return at once. The counter allows two
    // further passes, so a document that changes size on every pass cannot recurse without end;
    // the innermost pass does the final refresh.
    ++retiles_;
    Tile();
    --retiles_;
    return;
  }
  ReflectScrolledClipView();
}

void AKScrollView::ReflectScrolledClipView() {
  AKView* doc = clip_->GetDocumentView();
  if (!doc) return;
  AKSize docSize = doc->GetFrame().size;
  AKRect visible = clip_->GetBounds();
  auto state = [](double pos, double shown, double total, double* value, double* proportion) {
    double free = total - shown;
    *value = free > 0 ? pos / free : 0;
    *proportion = total > 0 ? std::min(1.0, shown / total) : 1;
  };
  // The header follows x only; its y stays 0 whatever the vertical position.
  if (headerClip_) headerClip_->SetBoundsOrigin({visible.MinX(), 0});
  double v, p;
  double yFromTop = clip_->IsFlipped() ? visible.MinY()
                                       : docSize.height - visible.Height() - visible.MinY();
  // For a document 1000 high with 200 shown, an unflipped origin of 100 is 700 from the top,
  // giving value 700 / 800 = 0.875 and proportion 0.2.
  state(yFromTop, visible.Height(), docSize.height, &v, &p);
  vertical_->SetState(v, p);
  state(visible.MinX(), visible.Width(), docSize.width, &v, &p);
  horizontal_->SetState(v, p);
}

void AKScrollView::ScrollerMoved(AKScroller* scroller, double value) {
  AKView* doc = clip_->GetDocumentView();
  if (!doc) return;
  AKSize docSize = doc->GetFrame().size;
  AKRect visible = clip_->GetBounds();
  AKPoint origin = visible.origin;
  if (scroller->IsVertical()) {
    double fromTop = value * std::max(0.0, docSize.height - visible.Height());
    // The reverse of ReflectScrolledClipView: value 0.875 with 800 hidden is 700 from the top, so
    // y is 700 when flipped and 100 when not. A document shorter than the clip can give a negative
    // y here, which ScrollToPoint raises to 0.
    origin.y = clip_->IsFlipped() ? fromTop : docSize.height - visible.Height() - fromTop;
  } else {
    origin.x = value * std::max(0.0, docSize.width - visible.Width());
  }
  clip_->ScrollToPoint(origin);
}

void AKScrollView::ScrollWheel(AKEvent* e) {
  AKView* doc = clip_->GetDocumentView();
  if (!doc) {
    AKView::ScrollWheel(e);
    return;
  }
  // Precise deltas are used as points; others count lines of lineScroll_ points, so a delta of 3
  // moves 30 at the default of 10.
  double factor = e->hasPreciseScrollingDeltas ? 1.0 : lineScroll_;
  double dy = e->scrollingDeltaY * factor;  // positive: towards the top of the document
  double dx = e->scrollingDeltaX * factor;
  AKPoint origin = clip_->GetBounds().origin;
  origin.x -= dx;
  // Moving towards the top lowers y in a flipped clip view and raises it in an unflipped one. The
  // sum may overshoot, since ScrollToPoint clamps it.
  origin.y += clip_->IsFlipped() ? -dy : dy;
  clip_->ScrollToPoint(origin);
}

void AKScrollView::FrameDidChange(const AKRect&) { Tile(); }
