/*
 * Shows a date as a row of separately editable elements and turns clicks, arrows and typed digits
 * into a new date. The value is kept as Unix seconds, and local calendar components are worked out
 * from it when needed. User edits change one component, fit the day to its month, convert back and
 * end in UserChange, which validates, bounds and runs the action; SetDateValue bounds without
 * running it. Pending digits belong to the selected element, so they are committed before the
 * selection moves. RectOfElement gives the layout for both drawing and clicks.
 */
#include "platform/appkit/AKDatePicker.h"

#include <cairo.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>

#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKWindow.h"

// ---- local calendar

namespace {

// The years GLib's dates cover, less a day at each end so that any zone offset stays inside.
constexpr AKDate kFirstDate = -62135596800 + 86400;  // 0001-01-02 00:00 UTC
constexpr AKDate kLastDate = 253402300799 - 86400;   // 9999-12-30 23:59:59 UTC

// Gregorian rule: 2000 is a leap year because 400 divides it, 1900 is not because only 100 does.
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

int AKDaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

AKDateComponents AKLocalComponents(AKDate date) {
  AKDateComponents c;
  GDateTime* t = g_date_time_new_from_unix_local(std::clamp(date, kFirstDate, kLastDate));
  // A failed conversion answers default components.
  if (!t) return c;
  g_date_time_get_ymd(t, &c.year, &c.month, &c.day);
  c.hour = g_date_time_get_hour(t);
  c.minute = g_date_time_get_minute(t);
  c.second = g_date_time_get_second(t);
  g_date_time_unref(t);
  return c;
}

// Checks the fields before GLib sees them, so 30 February is refused here. On failure the caller's
// date is left untouched.
bool AKDateFromLocalComponents(const AKDateComponents& c, AKDate* date) {
  if (c.year < 1 || c.year > 9999 || c.month < 1 || c.month > 12 || c.day < 1 ||
      c.day > AKDaysInMonth(c.year, c.month) || c.hour < 0 || c.hour > 23 || c.minute < 0 ||
      c.minute > 59 || c.second < 0 || c.second > 59)
    return false;
  GDateTime* t = g_date_time_new_local(c.year, c.month, c.day, c.hour, c.minute, c.second);
  if (!t) return false;
  *date = g_date_time_to_unix(t);
  g_date_time_unref(t);
  return true;
}

// ---- the picker

namespace {

constexpr double kStepperWidth = 13, kStepperHeight = 23, kStepperGap = 2;
constexpr double kInsetX = 4;

struct ElementRange {
  int min, max, digits;
};

// The day's upper end depends on the year and month in c: 28 for February 2023, 29 for February
// 2024.
ElementRange RangeOf(AKDatePicker::Element e, const AKDateComponents& c) {
  switch (e) {
    case AKDatePicker::kYear:
      return {1, 9999, 4};
    case AKDatePicker::kMonth:
      return {1, 12, 2};
    case AKDatePicker::kDay:
      return {1, AKDaysInMonth(c.year, c.month), 2};
    case AKDatePicker::kHour:
      return {0, 23, 2};
    default:
      return {0, 59, 2};
  }
}

// Answers a reference into c, so the same lookup serves for reading and for writing an element.
int& Field(AKDateComponents& c, AKDatePicker::Element e) {
  switch (e) {
    case AKDatePicker::kYear:
      return c.year;
    case AKDatePicker::kMonth:
      return c.month;
    case AKDatePicker::kDay:
      return c.day;
    case AKDatePicker::kHour:
      return c.hour;
    case AKDatePicker::kMinute:
      return c.minute;
    default:
      return c.second;
  }
}

// A changed year or month keeps the day inside its month (29 February of a leap year gives 28
// February of the next).
void FitDay(AKDateComponents* c) { c->day = std::min(c->day, AKDaysInMonth(c->year, c->month)); }

}  // namespace

AKDatePicker::AKDatePicker(const AKRect& frame) : AKControl(frame) {
  // GLib counts real time in microseconds; the value is kept in whole seconds.
  value_ = AKDate(g_get_real_time() / G_USEC_PER_SEC);
  stepper_ = AKMake<AKStepper>(AKRect(0, 0, kStepperWidth, kStepperHeight));
  // The stepper only says which way; the picker steps the element itself.
  stepper_->SetMinValue(-1);
  stepper_->SetMaxValue(1);
  stepper_->SetAction([this](AKControl*) { StepperAction(); });
  AddSubview(stepper_.Get());
  LayoutStepper();
}

// A change by the program: it drops half-typed digits and bounds the date, but does not run the
// action.
void AKDatePicker::SetDateValue(AKDate date) {
  typed_.clear();
  date = Bounded(date);
  if (date == value_) return;
  value_ = date;
  SetNeedsDisplay(true);
}

AKDate AKDatePicker::Bounded(AKDate date) const {
  date = std::clamp(date, kFirstDate, kLastDate);
  // The maximum is applied last and so wins if the limits cross: with a minimum of 100 and a
  // maximum of 50, the result is 50.
  if (date < min_) date = min_;
  if (date > max_) date = max_;
  return date;
}

void AKDatePicker::SetMinDate(AKDate date) {
  min_ = date;
  // Passes the current value through the new limit, which moves it if it now lies outside.
  SetDateValue(value_);
}

void AKDatePicker::SetMaxDate(AKDate date) {
  max_ = date;
  SetDateValue(value_);
}

void AKDatePicker::SetDatePickerElements(uint32_t flags) {
  elements_ = flags;
  typed_.clear();
  // An element that is no longer shown cannot stay selected, as keys and the stepper act on the
  // selection.
  if (selected_ >= 0 && ElementIndex(Element(selected_)) < 0) selected_ = -1;
  SetNeedsDisplay(true);
}

void AKDatePicker::SetBezeled(bool on) {
  bezeled_ = on;
  SetNeedsDisplay(true);
}

void AKDatePicker::SetDrawsBackground(bool on) {
  drawsBackground_ = on;
  SetNeedsDisplay(true);
}

void AKDatePicker::SetBackgroundColor(const AKColor& c) {
  background_ = c;
  hasBackground_ = true;
  SetNeedsDisplay(true);
}

void AKDatePicker::SetTextColor(const AKColor& c) {
  textColor_ = c;
  hasTextColor_ = true;
  SetNeedsDisplay(true);
}

void AKDatePicker::SetEnabled(bool on) {
  AKControl::SetEnabled(on);
  stepper_->SetEnabled(on);
  // A year still being typed is taken over now, because KeyDown ignores a disabled picker.
  if (!on) CommitTyping();
}

void AKDatePicker::SetFont(const AKFont& font) {
  AKControl::SetFont(font);
  SetNeedsDisplay(true);
}

// The order of the tests is the order on screen and the order in which the arrow keys and Tab
// walk. Flags of 0xC0, for example, hold 0x80 and 0x40 and give year, then month.
std::vector<AKDatePicker::Element> AKDatePicker::GetShownElements() const {
  std::vector<Element> shown;
  if (elements_ & 0x80) shown.push_back(kYear);
  if (elements_ & 0x40) shown.push_back(kMonth);
  if (elements_ & 0x20) shown.push_back(kDay);
  if (elements_ & 0x08) shown.push_back(kHour);
  if (elements_ & 0x04) shown.push_back(kMinute);
  if (elements_ & 0x02) shown.push_back(kSecond);
  return shown;
}

int AKDatePicker::ElementIndex(Element element) const {
  std::vector<Element> shown = GetShownElements();
  auto it = std::find(shown.begin(), shown.end(), element);
  return it == shown.end() ? -1 : int(it - shown.begin());
}

std::string AKDatePicker::ElementText(Element element, const AKDateComponents& c) const {
  // Digits being typed are shown as they stand, without padding: a first 2 in the year reads "2",
  // while a stored year 33 reads "0033".
  if (element == selected_ && !typed_.empty()) return typed_;
  AKDateComponents copy = c;
  char text[16];
  snprintf(text, sizeof text, element == kYear ? "%04d" : "%02d", Field(copy, element));
  return text;
}

namespace {

// What stands before an element: nothing for the first, a dash between date elements, a colon
// between time elements, a space between the date and the time.
const char* SeparatorBefore(AKDatePicker::Element previous, AKDatePicker::Element e) {
  // Relies on the order of the enumerators, with the date elements below kHour. Day to hour
  // changes kind and gives a space; hour to minute gives a colon.
  const bool wasTime = previous >= AKDatePicker::kHour, isTime = e >= AKDatePicker::kHour;
  if (wasTime != isTime) return " ";
  return isTime ? ":" : "-";
}

}  // namespace

std::string AKDatePicker::GetDisplayString() const {
  const AKDateComponents c = AKLocalComponents(value_);
  std::vector<Element> shown = GetShownElements();
  std::string text;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (i) text += SeparatorBefore(shown[i - 1], shown[i]);
    text += ElementText(shown[i], c);
  }
  return text;
}

AKRect AKDatePicker::StepperFrame() const {
  const AKRect b = GetBounds();
  // The stepper shrinks with a low picker and is centred in a tall one: at a height of 30 it keeps
  // 23 and starts floor(3.5) = 3 points down.
  const double h = std::min(kStepperHeight, b.Height());
  return AKRect(b.MaxX() - kStepperWidth, b.MinY() + std::floor((b.Height() - h) / 2),
                kStepperWidth, h);
}

AKRect AKDatePicker::TextRect() const {
  AKRect b = GetBounds();
  if (style_ == kAKTextFieldAndStepperDatePickerStyle)
    b.size.width = std::max(0.0, b.Width() - kStepperWidth - kStepperGap);
  return b;
}

void AKDatePicker::LayoutStepper() { stepper_->SetFrame(StepperFrame()); }

void AKDatePicker::FrameDidChange(const AKRect&) { LayoutStepper(); }

AKRect AKDatePicker::RectOfElement(Element element) const {
  // Elements sit where their widest digits would: the text does not move while digits change.
  const AKRect field = TextRect();
  // Walks the row from the left, adding separator and element widths until the wanted element is
  // reached. With digits 7 points wide a year takes 7 * 4 + 2 = 30 points and a month 16. An
  // element that is not shown gives an empty rectangle.
  std::vector<Element> shown = GetShownElements();
  const double digit = AKMeasureText("00", font_).width / 2;
  const double height = std::min(field.Height(), AKMeasureText("0", font_).height + 2);
  double x = field.MinX() + kInsetX;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (i) x += AKMeasureText(SeparatorBefore(shown[i - 1], shown[i]), font_).width;
    const double w = digit * (shown[i] == kYear ? 4 : 2) + 2;
    if (shown[i] == element)
      return AKRect(x - 1, field.MinY() + std::floor((field.Height() - height) / 2), w, height);
    x += w;
  }
  return AKRect();
}

AKSize AKDatePicker::GetIntrinsicContentSize() const {
  double w = kInsetX * 2;
  for (Element e : GetShownElements()) w += RectOfElement(e).Width();
  w += AKMeasureText(" ", font_).width * 4;
  if (style_ == kAKTextFieldAndStepperDatePickerStyle) w += kStepperWidth + kStepperGap;
  return {std::ceil(w), kStepperHeight - 1};
}

// Takes -1 to select nothing and ignores an element that is not shown.
void AKDatePicker::SelectElement(int element) {
  if (element >= 0 && ElementIndex(Element(element)) < 0) return;
  // Must come before the assignment below: CommitTyping looks at the old selection to tell whether
  // the digits are a year.
  if (element != selected_) CommitTyping();
  selected_ = element;
  SetNeedsDisplay(true);
}

bool AKDatePicker::BecomeFirstResponder() {
  firstResponder_ = true;
  SetNeedsDisplay(true);
  return true;
}

bool AKDatePicker::ResignFirstResponder() {
  // Commits while the selection still names the element the digits belong to.
  CommitTyping();
  firstResponder_ = false;
  selected_ = -1;
  SetNeedsDisplay(true);
  return true;
}

// ---- changes by the user

void AKDatePicker::UserChange(AKDate proposed) {
  // The hook may alter the proposal. Bounding comes after it, so its answer is held to the limits
  // too.
  ValidateProposedDateValue(&proposed);
  proposed = Bounded(proposed);
  // Redraws even if the date stays the same, since the text on screen may still show typed digits.
  SetNeedsDisplay(true);
  if (proposed == value_) return;
  value_ = proposed;
  AKRef<AKView> keep(this);
  SendAction();
}

void AKDatePicker::StepElement(Element element, int delta) {
  if (ElementIndex(element) < 0 || delta == 0) return;
  // Comes before the value is read, so that a typed year is the one stepped from.
  CommitTyping();
  const AKDateComponents now = AKLocalComponents(value_);
  // An hour that the clock skips (summer time) gives the same date back: take the next step, so
  // that the arrows never stick there.
  for (int step = delta, tries = 0; tries < 3; step += delta, ++tries) {
    AKDateComponents c = now;
    int& f = Field(c, element);
    const ElementRange r = RangeOf(element, c);
    if (element == kYear) {
      // The year stops at its ends instead of wrapping from 9999 to 1.
      f = std::clamp(f + step, r.min, r.max);
    } else {
      // An element wraps within its own range and carries nothing into the others.
      const int span = r.max - r.min + 1;
      // The offset from the minimum is taken modulo the span, and the span is added because C++
      // keeps the sign of a negative remainder. December plus one: (12 - 1 + 1) % 12 = 0, giving
      // 1. Minute 0 minus one: -1 + 60 = 59.
      f = r.min + ((f - r.min + step) % span + span) % span;
    }
    FitDay(&c);
    AKDate proposed;
    if (!AKDateFromLocalComponents(c, &proposed)) return;
    // The second test ends the retries when the step itself changes nothing, as with the year 9999
    // stepped up.
    if (proposed != value_ || c == now) {
      UserChange(proposed);
      return;
    }
  }
}

void AKDatePicker::TypeDigit(int digit) {
  if (digit < 0 || digit > 9) return;
  std::vector<Element> shown = GetShownElements();
  if (shown.empty()) return;
  // Typing without a selection starts at the day, or at the first element when no day is shown.
  if (selected_ < 0) SelectElement(ElementIndex(kDay) >= 0 ? kDay : shown.front());
  const Element element = Element(selected_);
  AKDateComponents c = AKLocalComponents(value_);
  const ElementRange r = RangeOf(element, c);
  typed_ += char('0' + digit);
  // Holds digits alone, four at most because a complete number is cleared, so the conversion
  // cannot fail or overflow.
  const int n = std::stoi(typed_);
  // Complete when no further digit could keep the number in range.
  const bool complete = int(typed_.size()) >= r.digits || n * 10 > r.max;
  // The next digit then starts a new number. For a month, 1 waits because 10 is still in range,
  // and a following 2 completes 12; a first 3 is complete at once because 30 exceeds 12.
  if (complete) typed_.clear();
  SetNeedsDisplay(true);
  // A year waits for its four digits; the others take each digit that makes a valid number.
  if ((element == kYear && !complete) || n < r.min) return;
  // Two digits can overshoot: 1 and 9 typed for a month give 19, which becomes 12.
  Field(c, element) = std::min(n, r.max);
  FitDay(&c);
  AKDate proposed;
  if (AKDateFromLocalComponents(c, &proposed)) UserChange(proposed);
}

void AKDatePicker::CommitTyping() {
  if (typed_.empty()) return;
  const std::string typed = typed_;
  // Cleared before UserChange runs the action, so that an action which moves the selection finds
  // nothing left to commit.
  typed_.clear();
  SetNeedsDisplay(true);
  if (selected_ != kYear) return;  // the other elements took their digits as they came
  AKDateComponents c = AKLocalComponents(value_);
  const int n = std::stoi(typed);
  // Zeros alone are no year, and the old one stays. Fewer than four digits are taken literally: 20
  // means the year 20.
  if (n < 1) return;
  c.year = n;
  FitDay(&c);
  AKDate proposed;
  if (AKDateFromLocalComponents(c, &proposed)) UserChange(proposed);
}

void AKDatePicker::StepperAction() {
  const int delta = int(stepper_->GetDoubleValue());
  // Back to the middle of its range of -1 to 1, so that the next press can again go either way.
  stepper_->SetDoubleValue(0);
  std::vector<Element> shown = GetShownElements();
  if (shown.empty()) return;
  // Without a selection the day is stepped, or the last element when no day is shown, such as the
  // minute of an hour and minute picker.
  Element target = selected_ >= 0            ? Element(selected_)
                   : ElementIndex(kDay) >= 0 ? kDay
                                             : shown.back();
  StepElement(target, delta);
}

// ---- events

AKView* AKDatePicker::HitTest(const AKPoint& pointInSuperview) {
  // The arrows are part of the picker: their presses come here first.
  AKView* hit = AKControl::HitTest(pointInSuperview);
  return hit == stepper_.Get() ? this : hit;
}

void AKDatePicker::MouseDown(AKEvent* e) {
  if (!IsEnabled()) return;
  const AKPoint p = ConvertPointFromView(e->locationInWindow, nullptr);
  if (!stepper_->IsHidden() && stepper_->GetFrame().ContainsPoint(p)) {
    // Keeps the stepper alive while it handles the press, during which the picker's action may
    // run.
    AKRef<AKStepper> stepper = stepper_;
    stepper->MouseDown(e);
    return;
  }
  std::vector<Element> shown = GetShownElements();
  // Finds the element nearest to the click horizontally, with distance 0 inside one. The strict
  // comparison gives a tie to the earlier element, and with no elements shown -1 clears the
  // selection.
  int best = -1;
  double bestDistance = 1e300;
  for (Element el : shown) {
    const AKRect r = RectOfElement(el);
    const double d = p.x < r.MinX() ? r.MinX() - p.x : p.x > r.MaxX() ? p.x - r.MaxX() : 0;
    if (d < bestDistance) {
      bestDistance = d;
      best = el;
    }
  }
  SelectElement(best);
  // Taking the focus comes after the selection, which BecomeFirstResponder leaves as it is.
  if (AKWindow* w = GetWindow(); w && w->GetFirstResponder() != this) w->MakeFirstResponder(this);
}

void AKDatePicker::KeyDown(AKEvent* e) {
  if (!IsEnabled()) return;
  std::vector<Element> shown = GetShownElements();
  const int at = selected_ >= 0 ? ElementIndex(Element(selected_)) : -1;
  const bool shift = (e->modifierFlags & kAKEventModifierShift) != 0;
  switch (e->keyCode) {
    case kAKKeyUpArrow:
    case kAKKeyDownArrow: {
      if (shown.empty()) return;
      Element target = at >= 0 ? shown[at] : ElementIndex(kDay) >= 0 ? kDay : shown.back();
      // With nothing selected, the first press both selects the element and steps it.
      if (at < 0) SelectElement(target);
      StepElement(target, e->keyCode == kAKKeyUpArrow ? 1 : -1);
      return;
    }
    case kAKKeyLeftArrow:
    case kAKKeyRightArrow: {
      if (shown.empty()) return;
      const int step = e->keyCode == kAKKeyRightArrow ? 1 : -1;
      // Without a selection, right enters at the first element and left at the last. From then on
      // the clamp stops the walk at the ends.
      const int next = at < 0 ? (step > 0 ? 0 : int(shown.size()) - 1)
                              : std::clamp(at + step, 0, int(shown.size()) - 1);
      SelectElement(shown[next]);
      return;
    }
    case kAKKeyTab: {
      // Tab walks the elements, then leaves the picker for the next control.
      const int step = shift ? -1 : 1;
      // Not clamped, since an index outside the row is the sign to leave: Tab on the last of three
      // elements gives 3, Shift-Tab on the first gives -1.
      const int next = at < 0 ? (step > 0 ? 0 : int(shown.size()) - 1) : at + step;
      if (next >= 0 && next < int(shown.size())) {
        SelectElement(shown[next]);
        return;
      }
      CommitTyping();
      if (AKWindow* w = GetWindow()) {
        if (shift)
          w->SelectKeyViewPrecedingView(this);
        else
          w->SelectKeyViewFollowingView(this);
      }
      return;
    }
    case kAKKeyDelete:
      // Takes back typed digits and leaves the date alone: a month set to January by a typed 1
      // stays January. The key goes no further even if there is nothing to delete.
      if (!typed_.empty()) {
        typed_.pop_back();
        SetNeedsDisplay(true);
      }
      return;
    case kAKKeyReturn:
    case kAKKeyKeypadEnter:
      CommitTyping();
      // Leaves the switch instead of returning, so the key still reaches the base class after the
      // commit.
      break;
    default:
      // Digits held with Command or Control are not typing and go on to the base class.
      if (e->characters.size() == 1 && e->characters[0] >= '0' && e->characters[0] <= '9' &&
          !(e->modifierFlags & (kAKEventModifierCommand | kAKEventModifierControl))) {
        TypeDigit(e->characters[0] - '0');
        return;
      }
  }
  AKControl::KeyDown(e);
}

// ---- drawing

void AKDatePicker::DrawRect(AKGraphicsContext& context, const AKRect&) {
  if (GetVisibleRect().IsEmpty()) return;
  cairo_t* cr = context.GetCairo();
  const bool dark = DrawsDark();
  const AKRect field = TextRect();
  cairo_save(cr);
  const AKColor fill = hasBackground_ && drawsBackground_ ? background_
                       : dark                             ? AKColor::Grey(48 / 255.0)
                                                          : AKColor::TextBackground();
  AKDrawFieldBox(cr, field, drawsBackground_ || bezeled_ ? &fill : nullptr, bezeled_, dark, IsEnabled());
  AKColor text = hasTextColor_ ? textColor_ : dark ? AKColor::White() : AKColor::ControlText();
  if (!IsEnabled()) text = text.WithAlpha(0.4);
  // Clips to the field, so that elements too wide for a narrow picker do not run under the
  // stepper.
  cairo_rectangle(cr, field.MinX(), field.MinY(), field.Width(), field.Height());
  cairo_clip(cr);
  const AKDateComponents c = AKLocalComponents(value_);
  std::vector<Element> shown = GetShownElements();
  AKTextStyle style;
  style.font = font_;
  style.alignment = kAKTextAlignmentCenter;
  style.verticalAlignment = kAKVerticalCenter;
  for (size_t i = 0; i < shown.size(); ++i) {
    const AKRect r = RectOfElement(shown[i]);
    if (i) {
      AKTextStyle sep = style;
      sep.color = text;
      const std::string s = SeparatorBefore(shown[i - 1], shown[i]);
      // Measured just as in RectOfElement, which left this much room before the element.
      const double w = AKMeasureText(s, font_).width;
      AKDrawText(cr, s, sep, AKRect(r.MinX() - w, r.MinY(), w, r.Height()));
    }
    // The selection is highlighted while the picker has the focus, though a selection can exist
    // without it.
    const bool selected = firstResponder_ && shown[i] == selected_;
    if (selected) {
      AKSetSourceColor(cr, AKColor::SelectedContent());
      cairo_rectangle(cr, r.MinX(), r.MinY(), r.Width(), r.Height());
      cairo_fill(cr);
    }
    style.color = selected ? AKColor::White() : text;
    AKDrawText(cr, ElementText(shown[i], c), style, r);
  }
  cairo_restore(cr);
  // The ring lies inside the field: the picker draws nothing outside its bounds.
  if (firstResponder_ && focusRingType_ != kAKFocusRingNone)
    AKDrawFocusRing(cr, field.Inset(3, 3), 0);
}
