/*
 * Draws a handful of small controls straight onto a cairo context and turns mouse and key input on
 * two of them into values. Setters store state and ask for a repaint, and each DrawRect later
 * reads that state, first checking that some of the view is visible. Where an installed theme
 * painter or theme colours exist they are preferred, with hand-drawn shapes and fixed colours as
 * the fallback. The slider keeps drawing and hit testing consistent by deriving knob, tick marks
 * and pointer values from one bar rectangle. The progress indicator and the stepper each own a run
 * loop timer, created on first use, which calls back through a static function with the view as
 * its context.
 */
#include "platform/appkit/AKSimpleControls.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/LRunLoop.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKTextDrawing.h"

// ---- box

void AKBox::SetTitle(const std::string& title) {
  title_ = title;
  SetNeedsDisplay(true);
}

void AKBox::SetTitlePosition(int position) {
  titlePosition_ = position;
  SetNeedsDisplay(true);
}

void AKBox::SetBoxType(int type) {
  boxType_ = type;
  SetNeedsDisplay(true);
}

void AKBox::SetBorderType(int type) {
  borderType_ = type;
  SetNeedsDisplay(true);
}

void AKBox::SetBorderColor(const AKColor& color) {
  borderColor_ = color;
  SetNeedsDisplay(true);
}

// The rectangle is 8 wider than the measured text, so DrawNative can start the text 4 in and leave
// 4 free on either side. An empty title or kAKNoTitle gives an empty rectangle, which DrawNative
// takes as the sign to skip the label.
AKRect AKBox::TitleRect() const {
  if (titlePosition_ == kAKNoTitle || title_.empty()) return AKRect();
  const AKSize size = AKMeasureText(title_, titleFont_);
  return AKRect(GetBounds().MinX() + 10, 0, size.width + 8, size.height);
}

void AKBox::DrawRect(AKGraphicsContext& context, const AKRect&) {
  if (GetVisibleRect().IsEmpty()) return;
  DrawNative(context);
}

// Paints in a fixed order: border, then the label's background over it, then the text. The
// background is what cuts the gap in the border, so it can't move ahead of the stroke. A separator
// ignores title and border type and returns early, after its own cairo_restore.
void AKBox::DrawNative(AKGraphicsContext& context) {
  cairo_t* cr = context.GetCairo();
  const AKRect b = GetBounds();
  const bool dark = EffectiveAppearanceIsDark();
  const bool themed = AKGetThemePainter() != nullptr;
  const AKThemeColors& theme = AKGetThemeColors();
  cairo_save(cr);
  cairo_set_line_width(cr, 1);
  if (boxType_ == kAKBoxSeparator) {
    AKSetSourceColor(cr, themed ? theme.border : dark ? AKColor::Grey(0.35) : AKColor::Grey(0.75));
    // The longer side decides the direction of the line, and a square box gets a horizontal one.
    // Cairo centres a stroke on its path, so a 1-wide line at a half coordinate fills one whole
    // row: with a height of 5, MidY is 2.5, floored to 2 and moved to 2.5, covering 2 to 3.
    if (b.Width() >= b.Height()) {
      cairo_move_to(cr, b.MinX(), std::floor(b.MidY()) + 0.5);
      cairo_line_to(cr, b.MaxX(), std::floor(b.MidY()) + 0.5);
    } else {
      cairo_move_to(cr, std::floor(b.MidX()) + 0.5, b.MinY());
      cairo_line_to(cr, std::floor(b.MidX()) + 0.5, b.MaxY());
    }
    cairo_stroke(cr);
    cairo_restore(cr);
    return;
  }
  double top = 0.5;
  if (titlePosition_ != kAKNoTitle && !title_.empty()) {
    // Lowers the top edge to the middle of the title's line. A line height of 13 gives ceil(6.5) +
    // 0.5 = 7.5, and the half again keeps the stroke on one row.
    top = std::ceil(titleFont_.GetLineHeight() / 2) + 0.5;
  }
  if (borderType_ != kAKNoBorder) {
    AKSetSourceColor(cr, themed ? theme.border : borderColor_);
    AKAddRoundedRect(cr, AKRect(b.MinX() + 0.5, top, b.Width() - 1, b.Height() - top - 0.5), 4);
    cairo_stroke(cr);
  }
  // The title sits in a gap of the top edge, as a frame's label does.
  if (const AKRect label = TitleRect(); !label.IsEmpty()) {
    const AKSize size = AKMeasureText(title_, titleFont_);
    AKSetSourceColor(cr, themed ? theme.windowBackground
                                : dark ? AKColor::Grey(0.29) : AKColor::WindowBackground());
    cairo_rectangle(cr, label.MinX(), label.MinY(), label.Width(), label.Height());
    cairo_fill(cr);
    AKTextStyle style;
    style.font = titleFont_;
    style.color = themed ? theme.windowText : dark ? AKColor::White() : AKColor::ControlText();
    AKDrawText(cr, title_, style, AKRect(label.MinX() + 4, 0, size.width, size.height));
  }
  cairo_restore(cr);
}

// ---- image view

void AKImageView::SetImage(AKImage* image) {
  image_ = image;
  SetNeedsDisplay(true);
}

void AKImageView::SetImageScaling(int scaling) {
  scaling_ = scaling;
  SetNeedsDisplay(true);
}

void AKImageView::SetAlphaValue(double alpha) {
  alpha_ = alpha;
  SetNeedsDisplay(true);
}

// Centres the image in the bounds at a size chosen by scaling_. Mode 1 stretches both axes to
// fill, mode 2 keeps the natural size even if that is larger than the view, mode 0 shrinks to fit
// but doesn't enlarge, and other values fit in both directions. The early returns for empty sizes
// also protect the divisions below.
void AKImageView::DrawRect(AKGraphicsContext& context, const AKRect&) {
  if (!image_ || image_->IsEmpty() || GetVisibleRect().IsEmpty()) return;
  const AKRect b = GetBounds();
  AKSize s = image_->GetSize();
  double w = s.width, h = s.height;
  if (w <= 0 || h <= 0) return;
  if (scaling_ == 1) {  // axes independently
    w = b.Width();
    h = b.Height();
  } else if (scaling_ != 2) {
    // The smaller ratio keeps the proportions and lets both sides fit. A 200 x 100 image in a 100
    // x 100 view gives min(0.5, 1) = 0.5, so 100 x 50. A 50 x 25 image there gives 2, which mode 0
    // cuts back to 1.
    double k = std::min(b.Width() / w, b.Height() / h);
    if (scaling_ == 0) k = std::min(k, 1.0);
    w *= k;
    h *= k;
  }
  image_->DrawInRect(context.GetCairo(), AKRect(b.MidX() - w / 2, b.MidY() - h / 2, w, h),
                     alpha_ * (enabled_ ? 1.0 : 0.5));
}

// ---- progress indicator

AKProgressIndicator::AKProgressIndicator(const AKRect& frame) : AKView(frame) {}

// The timer holds a raw pointer to this view, so the view owns it and it must not outlive the
// view. If no animation was ever started the pointer is null and delete does nothing.
AKProgressIndicator::~AKProgressIndicator() { delete timer_; }

void AKProgressIndicator::SetDoubleValue(double value) {
  if (value == value_) return;
  value_ = value;
  SetNeedsDisplay(true);
}

// Changes only which kind of bar is drawn; the timer is left to StartAnimation and StopAnimation.
void AKProgressIndicator::SetIndeterminate(bool on) {
  if (on == indeterminate_) return;
  indeterminate_ = on;
  SetNeedsDisplay(true);
}

// Does nothing for a determinate bar, so the indeterminate mode has to be set first. The timer is
// created once and then reused: StopAnimation cancels it but keeps the object.
void AKProgressIndicator::StartAnimation() {
  if (!indeterminate_) return;
  animating_ = true;
  if (!timer_) timer_ = new LRunLoopTimer(Tick, this);
  timer_->Schedule(50, 50);
}

void AKProgressIndicator::StopAnimation() {
  animating_ = false;
  if (timer_) timer_->Cancel();
  SetNeedsDisplay(true);
}

void AKProgressIndicator::Tick(void* self) {
  auto* p = static_cast<AKProgressIndicator*>(self);
  // The phase runs from 0 up to 1 and wraps, so one sweep of the moving segment takes about 25
  // ticks.
  p->phase_ = std::fmod(p->phase_ + 0.04, 1.0);
  p->SetNeedsDisplay(true);
}

void AKProgressIndicator::DrawRect(AKGraphicsContext& context, const AKRect&) {
  if (GetVisibleRect().IsEmpty()) return;
  cairo_t* cr = context.GetCairo();
  const AKRect b = GetBounds();
  cairo_save(cr);
  if (hasTint_) {
    AKSetSourceColor(cr, tint_);
    cairo_rectangle(cr, b.MinX(), b.MinY(), b.Width(), b.Height());
    cairo_fill(cr);
  }
  // The tint is already painted at this point and stays behind the themed parts. DrawThemed may
  // return early, so the matching cairo_restore is here and not inside it.
  if (AKThemePainter* painter = AKGetThemePainter()) {
    DrawThemed(cr, painter);
    cairo_restore(cr);
    return;
  }
  double h = std::min(6.0, b.Height());
  AKRect track(b.MinX() + 1, b.MidY() - h / 2, b.Width() - 2, h);
  AKAddRoundedRect(cr, track, h / 2);
  AKSetSourceColor(cr, EffectiveAppearanceIsDark() ? AKColor::Grey(0.3) : AKColor::Grey(0.85));
  cairo_fill(cr);
  AKColor fill{0.2, 0.48, 0.96, 1};
  if (indeterminate_) {
    if (animating_) {
      double seg = track.Width() * 0.3;
      // The segment enters from beyond the left end and leaves beyond the right. For a track 100
      // wide, seg is 30 and x, counted from the track's start, is -30 at phase 0, 35 at 0.5 and
      // close to 100 at the end. The clip to the rounded track hides the parts outside.
      double x = track.MinX() + (track.Width() + seg) * phase_ - seg;
      cairo_save(cr);
      AKAddRoundedRect(cr, track, h / 2);
      cairo_clip(cr);
      AKSetSourceColor(cr, fill);
      cairo_rectangle(cr, x, track.MinY(), seg, h);
      cairo_fill(cr);
      cairo_restore(cr);
    }
  } else if (max_ > min_) {
    // The enclosing test max_ > min_ rules out division by zero, and the clamp keeps the fill
    // inside the track when the value lies outside the range. With 0 to 100 and a value of 25, a
    // quarter of the track is filled.
    double t = std::clamp((value_ - min_) / (max_ - min_), 0.0, 1.0);
    if (t > 0) {
      AKAddRoundedRect(cr, AKRect(track.MinX(), track.MinY(), track.Width() * t, h), h / 2);
      AKSetSourceColor(cr, fill);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
}

void AKProgressIndicator::DrawThemed(cairo_t* cr, AKThemePainter* painter) {
  const AKRect b = GetBounds();
  // Takes the theme's trough height but at least 4, and then no more than the view has. A theme
  // minimum of 2 becomes 4 in a view 20 high, and 3 in a view 3 high.
  const double h = std::min(b.Height(), std::max(4.0, painter->GetMinimumSize(AKThemePart::kProgressTrough).height));
  const AKRect track(b.MinX(), std::round(b.MidY() - h / 2), b.Width(), h);
  painter->DrawPart(cr, AKThemePart::kProgressTrough, track, 0);
  if (indeterminate_) {
    if (!animating_) return;
    const double seg = track.Width() * 0.3;
    const double x = track.MinX() + (track.Width() + seg) * phase_ - seg;
    cairo_save(cr);
    cairo_rectangle(cr, track.MinX(), track.MinY(), track.Width(), track.Height());
    cairo_clip(cr);
    painter->DrawPart(cr, AKThemePart::kProgressBar, AKRect(x, track.MinY(), seg, h), 0);
    cairo_restore(cr);
  } else if (max_ > min_) {
    const double t = std::clamp((value_ - min_) / (max_ - min_), 0.0, 1.0);
    if (t > 0) painter->DrawPart(cr, AKThemePart::kProgressBar, AKRect(track.MinX(), track.MinY(), track.Width() * t, h), 0);
  }
}

// ---- slider

namespace {
// The knob's side fixes more than its look: half of it is kept free at each end of the bar, and
// KnobRect, TickMarkRect and ValueAtPoint must all use the same figure to agree.
const double kKnob = 20;
const double kMarkGap = 1, kMarkLength = 4;
}

AKSlider::AKSlider(const AKRect& frame) : AKControl(frame) { continuous_ = true; }

// Leaves value_ as it is, even if it now lies outside the range. KnobRect clamps the position for
// drawing, and the next SetDoubleValue clamps the value itself.
void AKSlider::SetMinValue(double v) {
  min_ = v;
  SetNeedsDisplay(true);
}

void AKSlider::SetMaxValue(double v) {
  max_ = v;
  SetNeedsDisplay(true);
}

// Non-finite input becomes min_, so even positive infinity doesn't go to the upper end. The range
// may run backwards (min_ above max_), hence the sorted bounds, since std::clamp needs the low one
// first. No action is sent from here; that is left to the mouse and key handlers.
void AKSlider::SetDoubleValue(double value) {
  if (!std::isfinite(value)) value = min_;
  double lo = std::min(min_, max_), hi = std::max(min_, max_);
  value = std::clamp(value, lo, hi);
  if (value == value_) return;
  value_ = value;
  SetNeedsDisplay(true);
}

std::string AKSlider::GetStringValue() const {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%g", value_);
  return buffer;
}

// Text without a leading number parses as 0, which is then clamped: "abc" in a range of 5 to 10
// sets 5.
void AKSlider::SetStringValue(const std::string& value) {
  SetDoubleValue(std::strtod(value.c_str(), nullptr));
}

bool AKSlider::IsVertical() const {
  if (vertical_ >= 0) return vertical_ != 0;
  return GetBounds().Height() > GetBounds().Width();
}

void AKSlider::SetNumberOfTickMarks(int n) {
  tickMarks_ = std::max(0, n);
  SetNeedsDisplay(true);
}

AKRect AKSlider::BarRect() const {
  const AKRect b = GetBounds();
  const double t = 4;
  if (IsVertical()) {
    double x = tickMarks_ > 0 ? b.MinX() + kKnob / 2 - t / 2 : b.MidX() - t / 2;
    return AKRect(x, b.MinY() + 2, t, b.Height() - 4);
  }
  double y = tickMarks_ > 0 ? b.MinY() + kKnob / 2 - t / 2 : b.MidY() - t / 2;
  return AKRect(b.MinX() + 2, y, b.Width() - 4, t);
}

double AKSlider::KnobSize() { return kKnob; }

double AKSlider::MarkedHeight() { return kKnob + kMarkGap + kMarkLength; }

// Maps the value to a position along the bar's length less one knob, so the knob stays within the
// bar at both ends. In a horizontal slider 124 wide at x 0, the bar starts at 2 and is 120 long,
// travel is 100, and a value a quarter into the range puts the knob at 27 with its centre at 37.
AKRect AKSlider::KnobRect() const {
  AKRect bar = BarRect();
  double span = max_ - min_;
  // The signed span makes backward ranges work: from 10 to 0, a value of 4 gives -6 / -10 = 0.6.
  // An empty range puts the knob at the minimum.
  double t = span != 0 ? std::clamp((value_ - min_) / span, 0.0, 1.0) : 0;
  if (IsVertical()) {
    // The minimum sits at the bottom.
    double travel = std::max(0.0, bar.Height() - kKnob);
    double y = bar.MaxY() - kKnob - t * travel;
    return AKRect(bar.MidX() - kKnob / 2, y, kKnob, kKnob);
  }
  double travel = std::max(0.0, bar.Width() - kKnob);
  return AKRect(bar.MinX() + t * travel, bar.MidY() - kKnob / 2, kKnob, kKnob);
}

AKRect AKSlider::TickMarkRect(int index) const {
  if (tickMarks_ <= 0) return AKRect();
  AKRect bar = BarRect();
  // A single mark stands in the middle, which also avoids dividing by zero. Otherwise the marks
  // spread over the knob's travel, not the whole bar, so each lines up with the knob's centre: in
  // a slider 124 wide, mark 1 of 5 is centred at 37, where the knob's centre stands at a quarter.
  double f = tickMarks_ == 1 ? 0.5 : double(index) / (tickMarks_ - 1);
  // Under the theme the marks stand after the knob's box, not under the knob.
  const bool themed = AKGetThemePainter() != nullptr;
  if (IsVertical()) {
    double travel = bar.Height() - kKnob;
    const double x = themed ? bar.MidX() + kKnob / 2 + kMarkGap : bar.MaxX();
    return AKRect(x, bar.MaxY() - kKnob / 2 - f * travel - 1, kMarkLength, 2);
  }
  double travel = bar.Width() - kKnob;
  const double y = themed ? bar.MidY() + kKnob / 2 + kMarkGap : bar.MaxY();
  return AKRect(bar.MinX() + kKnob / 2 + f * travel - 1, y, 2, kMarkLength);
}

// The inverse of KnobRect: the point is taken as the wanted centre of the knob, so x = 37 in a
// slider 124 wide gives (37 - 2 - 10) / 100 = 0.25. Points past the ends are clamped, and a bar no
// longer than the knob yields min_.
double AKSlider::ValueAtPoint(const AKPoint& p) const {
  AKRect bar = BarRect();
  double t;
  if (IsVertical()) {
    double travel = bar.Height() - kKnob;
    t = travel > 0 ? (bar.MaxY() - kKnob / 2 - p.y) / travel : 0;
  } else {
    double travel = bar.Width() - kKnob;
    t = travel > 0 ? (p.x - bar.MinX() - kKnob / 2) / travel : 0;
  }
  t = std::clamp(t, 0.0, 1.0);
  // Snaps to the nearest mark: with 5 marks, t = 0.3 becomes round(1.2) / 4 = 0.25. Fewer than two
  // marks leave no interval to snap to.
  if (tickValuesOnly_ && tickMarks_ > 1) t = std::round(t * (tickMarks_ - 1)) / (tickMarks_ - 1);
  return min_ + t * (max_ - min_);
}

void AKSlider::TrackTo(const AKPoint& p) {
  double v = ValueAtPoint(p);
  // Pointer moves that don't change the value, common when snapping to marks, send no action.
  if (v == value_) return;
  SetDoubleValue(v);
  if (continuous_) SendAction();
}

void AKSlider::MouseDown(AKEvent* e) {
  if (!enabled_) return;
  // Actions sent during the drag can run code that lets go of this view, so a reference is held
  // until the members below have been used for the last time.
  AKRef<AKView> keep(this);
  AKPoint p = ConvertPointFromView(e->locationInWindow, nullptr);
  tracking_ = true;
  // The start hook runs before the first change of value, and the press itself already moves the
  // knob to the pointer.
  StartTracking(p);
  const double before = value_;
  TrackTo(p);
  TrackMouse(e, [&](AKEvent* ev) { TrackTo(ConvertPointFromView(ev->locationInWindow, nullptr)); });
  tracking_ = false;
  StopTracking();
  // A slider that isn't continuous reports once, after the stop hook, and only if the value ended
  // up different. Dragging away and back to the start sends nothing.
  if (!continuous_ && value_ != before) SendAction();
  SetNeedsDisplay(true);
}

// The result carries the sign of the range, so in a backward range adding a step still moves
// toward max_. With 0 to 100 and 5 marks the step is 25 when only marks are allowed, otherwise 1.
double AKSlider::KeyIncrement() const {
  if (tickValuesOnly_ && tickMarks_ > 1) return (max_ - min_) / (tickMarks_ - 1);
  return (max_ - min_) / 100;
}

void AKSlider::KeyDown(AKEvent* e) {
  const double step = KeyIncrement();
  double to = value_;
  if (e->modifierFlags & (kAKEventModifierCommand | kAKEventModifierControl | kAKEventModifierOption)) {
    AKControl::KeyDown(e);
    return;
  }
  switch (e->keyCode) {
    case kAKKeyLeftArrow: case kAKKeyDownArrow: to -= step; break;
    case kAKKeyRightArrow: case kAKKeyUpArrow: to += step; break;
    case kAKKeyPageDown: to -= 10 * step; break;
    case kAKKeyPageUp: to += 10 * step; break;
    case kAKKeyHome: to = min_; break;
    case kAKKeyEnd: to = max_; break;
    default: AKControl::KeyDown(e); return;
  }
  to = std::clamp(to, std::min(min_, max_), std::max(min_, max_));
  // A key the slider knows is swallowed even when it is disabled or already at the end, and no
  // action is sent.
  if (!enabled_ || to == value_) return;
  AKRef<AKView> keep(this);
  // The start hook gets the knob's centre before the move, in place of a pointer position. The
  // action goes out between the two hooks whether or not the slider is continuous, since each key
  // press is a complete change.
  tracking_ = true;
  const AKRect knob = KnobRect();
  StartTracking({knob.MidX(), knob.MidY()});
  SetDoubleValue(to);
  SendAction();
  tracking_ = false;
  StopTracking();
  SetNeedsDisplay(true);
}

// Tick marks come first so that the bar and knob cover them. The themed branch doesn't call
// DrawBar or DrawKnob, so overrides of those show only without a theme, while overrides of
// BarRect, KnobRect and DrawTickMarks count in both.
void AKSlider::DrawRect(AKGraphicsContext& context, const AKRect&) {
  if (GetVisibleRect().IsEmpty()) return;
  if (AKThemePainter* painter = AKGetThemePainter()) {
    cairo_t* cr = context.GetCairo();
    DrawTickMarks(context);
    const unsigned state = GetThemeState() | (IsVertical() ? kAKThemeVertical : 0);
    const AKRect bar = BarRect();
    const AKRect knob = KnobRect();
    const double thick = std::max(3.0, painter->GetMinimumSize(AKThemePart::kScaleTrough).height);
    const AKRect trough = IsVertical()
        ? AKRect(std::round(bar.MidX() - thick / 2), bar.MinY(), thick, bar.Height())
        : AKRect(bar.MinX(), std::round(bar.MidY() - thick / 2), bar.Width(), thick);
    painter->DrawPart(cr, AKThemePart::kScaleTrough, trough, state);
    // The highlight runs from the minimum end to the knob's centre: from the left when horizontal,
    // from the bottom when vertical.
    const AKRect filled = IsVertical()
        ? AKRect(trough.MinX(), knob.MidY(), trough.Width(), trough.MaxY() - knob.MidY())
        : AKRect(trough.MinX(), trough.MinY(), knob.MidX() - trough.MinX(), trough.Height());
    if (filled.Width() > 0 && filled.Height() > 0)
      painter->DrawPart(cr, AKThemePart::kScaleHighlight, filled, state);
    painter->DrawPart(cr, AKThemePart::kScaleSlider, knob, state | (tracking_ ? kAKThemePressed : 0));
    return;
  }
  DrawTickMarks(context);
  DrawBar(context, BarRect());
  DrawKnob(context, KnobRect());
}

void AKSlider::DrawBar(AKGraphicsContext& context, const AKRect& bar) {
  cairo_t* cr = context.GetCairo();
  cairo_save(cr);
  AKAddRoundedRect(cr, bar, 2);
  AKSetSourceColor(cr, DrawsDark() ? AKColor::Grey(0.3) : AKColor::Grey(0.8));
  cairo_fill(cr);
  cairo_restore(cr);
}

void AKSlider::DrawKnob(AKGraphicsContext& context, const AKRect& knob) {
  cairo_t* cr = context.GetCairo();
  cairo_save(cr);
  // The circle is 2 smaller in radius than its box, leaving room for the outline. The fill
  // preserves the path so the stroke can reuse it.
  cairo_arc(cr, knob.MidX(), knob.MidY(), knob.Width() / 2 - 2, 0, 2 * M_PI);
  AKSetSourceColor(cr, enabled_ ? AKColor::White() : AKColor::Grey(0.9));
  cairo_fill_preserve(cr);
  AKSetSourceColor(cr, AKColor::Grey(0.6));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void AKSlider::DrawTickMarks(AKGraphicsContext& context) {
  cairo_t* cr = context.GetCairo();
  for (int i = 0; i < tickMarks_; ++i) {
    AKRect r = TickMarkRect(i);
    context.FillRect(r, 0.5, 0.5, 0.5);
  }
  (void)cr;
}

// ---- stepper

AKStepper::AKStepper(const AKRect& frame) : AKControl(frame) {}

AKStepper::~AKStepper() { delete repeat_; }

// Takes finite values without clamping them to the range; the next Step brings the value back in.
void AKStepper::SetDoubleValue(double value) {
  if (!std::isfinite(value)) value = min_;
  value_ = value;
  SetNeedsDisplay(true);
}

std::string AKStepper::GetStringValue() const {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%g", value_);
  return buffer;
}

void AKStepper::SizeToFit() { SetFrameSize({13, 23}); }

// A step past an end wraps to the opposite end exactly, dropping the excess: in 0 to 59 with an
// increment of 7, 58 goes up to 65 and becomes 0. Without wrapping it stops at 59. The action is
// sent even if the value stayed the same.
void AKStepper::Step(bool up) {
  double v = value_ + (up ? increment_ : -increment_);
  if (v > max_) v = wraps_ ? min_ : max_;
  if (v < min_) v = wraps_ ? max_ : min_;
  value_ = v;
  SetNeedsDisplay(true);
  SendAction();
}

void AKStepper::Repeat(void* self) {
  auto* s = static_cast<AKStepper*>(self);
  if (s->pressedHalf_ != 0) s->Step(s->pressedHalf_ > 0);
}

void AKStepper::SetHorizontal(bool on) {
  horizontal_ = on;
  SetNeedsDisplay(true);
}

// The upper half counts as 1 because it raises the value, while in the horizontal layout the right
// half does.
int AKStepper::HalfAt(const AKPoint& p) const {
  const AKRect b = GetBounds();
  if (!b.ContainsPoint(p)) return 0;
  if (horizontal_) return p.x < b.MidX() ? -1 : 1;
  return p.y < b.MidY() ? 1 : -1;
}

bool AKStepper::CanStep(bool up) const { return wraps_ || (up ? value_ < max_ : value_ > min_); }

void AKStepper::MouseDown(AKEvent* e) {
  if (!enabled_) return;
  AKRef<AKView> keep(this);
  AKPoint p = ConvertPointFromView(e->locationInWindow, nullptr);
  if (horizontal_) {
    // Chosen without HalfAt, whose 0 for points outside would leave no half pressed.
    pressedHalf_ = p.x < GetBounds().MidX() ? -1 : 1;
  } else {
    pressedHalf_ = p.y < GetBounds().MidY() ? 1 : -1;
  }
  SetNeedsDisplay(true);
  // The press steps at once and the timer adds further steps while it is held. The tracking
  // handler is empty, so moving the pointer doesn't change which half is pressed.
  Step(pressedHalf_ > 0);
  if (autorepeat_) {
    if (!repeat_) repeat_ = new LRunLoopTimer(Repeat, this);
    repeat_->Schedule(500, 100);
  }
  TrackMouse(e, [&](AKEvent*) {});
  // The timer is stopped before the pressed half is cleared; Repeat also ignores a tick that finds
  // no half pressed.
  if (repeat_) repeat_->Cancel();
  pressedHalf_ = 0;
  SetNeedsDisplay(true);
}

void AKStepper::DrawRect(AKGraphicsContext& context, const AKRect&) {
  if (GetVisibleRect().IsEmpty()) return;
  cairo_t* cr = context.GetCairo();
  const AKRect b = GetBounds();
  const bool dark = DrawsDark();
  if (AKThemePainter* painter = AKGetThemePainter(); painter && horizontal_) {
    // − then +, each insensitive at its end of the range, lit under the pointer or held.
    const AKRect down(b.MinX(), b.MinY(), std::floor(b.Width() / 2), b.Height());
    // The second half takes whatever the floor left over, so the two meet without a gap: a width
    // of 25 splits into 12 and 13.
    const AKRect up(down.MaxX(), b.MinY(), b.MaxX() - down.MaxX(), b.Height());
    for (int half : {-1, 1}) {
      unsigned state = GetThemeState() | (half > 0 ? kAKThemeUp : 0);
      if (!CanStep(half > 0)) state |= kAKThemeDisabled;
      // While one half is held, the other isn't lit even if the pointer is over it.
      if (pressedHalf_ == half)
        state |= kAKThemePressed | kAKThemeHover;
      else if (pressedHalf_ == 0 && GetHoveredHalf() == half)
        state |= kAKThemeHover;
      painter->DrawPart(cr, AKThemePart::kSpinButton, half > 0 ? up : down, state);
    }
    return;
  }
  if (AKThemePainter* painter = AKGetThemePainter()) {
    const unsigned state = GetThemeState();
    const AKRect up(b.MinX(), b.MinY(), b.Width(), std::floor(b.Height() / 2));
    const AKRect down(b.MinX(), up.MaxY(), b.Width(), b.MaxY() - up.MaxY());
    painter->DrawPart(
        cr, AKThemePart::kSpinButton, up,
        state | kAKThemeVertical | kAKThemeUp | (pressedHalf_ > 0 ? kAKThemePressed : 0));
    painter->DrawPart(cr, AKThemePart::kSpinButton, down,
                      state | kAKThemeVertical | (pressedHalf_ < 0 ? kAKThemePressed : 0));
    return;
  }
  cairo_save(cr);
  AKAddRoundedRect(cr, b.Inset(0.5, 0.5), 3);
  AKSetSourceColor(cr, dark ? AKColor::Grey(0.35) : AKColor::White());
  cairo_fill_preserve(cr);
  AKSetSourceColor(cr, AKColor::Grey(0.6));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  if (pressedHalf_ != 0) {
    AKRect half = pressedHalf_ > 0 ? AKRect(b.MinX(), b.MinY(), b.Width(), b.Height() / 2)
                                   : AKRect(b.MinX(), b.MidY(), b.Width(), b.Height() / 2);
    AKSetSourceColor(cr, AKColor::Grey(0.7).WithAlpha(0.6));
    cairo_rectangle(cr, half.MinX(), half.MinY(), half.Width(), half.Height());
    cairo_fill(cr);
  }
  AKSetSourceColor(cr, (dark ? AKColor::White() : AKColor::Grey(0.25)).WithAlpha(enabled_ ? 1 : 0.4));
  // Sizes the arrows from the smaller of the width and half the height. At 13 x 23 q is 11.5 *
  // 0.25 = 2.875, so each triangle is 5.75 wide and 2.875 high, centred in its half. Both go into
  // one path and are filled together.
  double cx = b.MidX(), q = std::min(b.Width(), b.Height() / 2) * 0.25;
  cairo_move_to(cr, cx - q, b.MinY() + b.Height() / 4 + q / 2);
  cairo_line_to(cr, cx + q, b.MinY() + b.Height() / 4 + q / 2);
  cairo_line_to(cr, cx, b.MinY() + b.Height() / 4 - q / 2);
  cairo_close_path(cr);
  cairo_move_to(cr, cx - q, b.MaxY() - b.Height() / 4 - q / 2);
  cairo_line_to(cr, cx + q, b.MaxY() - b.Height() / 4 - q / 2);
  cairo_line_to(cr, cx, b.MaxY() - b.Height() / 4 + q / 2);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_restore(cr);
}
