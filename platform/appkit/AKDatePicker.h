// The date picker: a date and time shown as numeric elements ("2024-02-29 13:05:09") in the local
// time zone, with arrows beside them. The user picks an element with the mouse, the arrow keys or
// Tab, types its digits or steps it with the arrows (an element wraps within its own range, the
// day within its month); every change is kept between the minimum and maximum dates. The digits
// and separators are the same in every locale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/appkit/AKControl.h"
#include "platform/appkit/AKSimpleControls.h"

// Seconds since 1970-01-01 00:00 UTC.
using AKDate = int64_t;

// Which elements are shown, as the platform numbers them.
enum AKDatePickerElementFlags : uint32_t {
  kAKHourMinuteDatePickerElementFlag = 0x000c,
  kAKHourMinuteSecondDatePickerElementFlag = 0x000e,
  kAKYearMonthDatePickerElementFlag = 0x00c0,
  kAKYearMonthDayDatePickerElementFlag = 0x00e0,
};

enum AKDatePickerStyle : int {
  kAKTextFieldAndStepperDatePickerStyle = 0,
  kAKTextFieldDatePickerStyle = 2,
};

// The local calendar's fields of a date.
struct AKDateComponents {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool operator==(const AKDateComponents&) const = default;
};

// The local fields of a date (dates beyond the years 1 to 9999 are taken at those ends).
AKDateComponents AKLocalComponents(AKDate date);
// The date of local fields; false for fields that name no date (month 13, 30 February...).
bool AKDateFromLocalComponents(const AKDateComponents& c, AKDate* date);
int AKDaysInMonth(int year, int month);

class AKDatePicker : public AKControl {
 public:
  enum Element { kYear, kMonth, kDay, kHour, kMinute, kSecond };

  explicit AKDatePicker(const AKRect& frame);

  AKDate GetDateValue() const { return value_; }
  // The program's own change: kept within the bounds; sends no action.
  void SetDateValue(AKDate date);
  // Bounds of the value; the current value moves inside them.
  void SetMinDate(AKDate date);
  void SetMaxDate(AKDate date);
  static constexpr AKDate kNoLimitMin = INT64_MIN, kNoLimitMax = INT64_MAX;

  void SetDatePickerElements(uint32_t flags);
  bool IsBezeled() const { return bezeled_; }
  void SetBezeled(bool on);
  void SetDrawsBackground(bool on);
  void SetBackgroundColor(const AKColor& c);
  void SetTextColor(const AKColor& c);
  const AKColor* GetBackgroundColor() const { return hasBackground_ ? &background_ : nullptr; }
  const AKColor* GetTextColor() const { return hasTextColor_ ? &textColor_ : nullptr; }

  // The elements shown, in order, and the text as drawn ("2024-02-29 13:05").
  std::vector<Element> GetShownElements() const;
  std::string GetDisplayString() const;
  // The element with the keyboard (-1: none) and where an element is drawn (view coordinates).
  int GetSelectedElement() const { return selected_; }
  void SelectElement(int element);
  AKRect RectOfElement(Element element) const;
  AKRect StepperFrame() const;

  // The user's changes: step an element up or down, type a digit into the selected element.
  void StepElement(Element element, int delta);
  void TypeDigit(int digit);

  bool AcceptsFirstResponder() const override { return IsEnabled(); }
  bool BecomeFirstResponder() override;
  bool ResignFirstResponder() override;
  void SetEnabled(bool on) override;
  void SetFont(const AKFont& font) override;
  AKView* HitTest(const AKPoint& pointInSuperview) override;
  void MouseDown(AKEvent* e) override;
  void KeyDown(AKEvent* e) override;
  void FrameDidChange(const AKRect& old) override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
  AKSize GetIntrinsicContentSize() const override;

 protected:
  // The delegate's look at a value the user proposes, before it is taken; it may change it.
  virtual void ValidateProposedDateValue(AKDate* /*proposed*/) {}

 private:
  // A value the user made: validated, bounded, then the action when it differs.
  void UserChange(AKDate proposed);
  AKDate Bounded(AKDate date) const;
  // The digits typed so far go into their element.
  void CommitTyping();
  int ElementIndex(Element element) const;
  std::string ElementText(Element element, const AKDateComponents& c) const;
  AKRect TextRect() const;
  void LayoutStepper();
  void StepperAction();

  AKRef<AKStepper> stepper_;
  AKDate value_ = 0;
  AKDate min_ = kNoLimitMin, max_ = kNoLimitMax;
  uint32_t elements_ = kAKYearMonthDayDatePickerElementFlag | kAKHourMinuteDatePickerElementFlag;
  int style_ = kAKTextFieldAndStepperDatePickerStyle;
  int selected_ = -1;
  std::string typed_;  // digits typed into the selected element, not yet complete
  AKColor background_, textColor_;
  bool hasBackground_ = false, hasTextColor_ = false;
  bool bezeled_ = true;
  bool drawsBackground_ = false;
  bool firstResponder_ = false;
};
