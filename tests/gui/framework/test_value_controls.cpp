// The value controls: the date and time picker (changes by the user reported once, the program's
// own never; days of February; bounds; local dates as `date` shows them), free scroll bars through
// the window's operations (range, thumb and position, kept within the travel), sliders (value
// bubble, tick marks, the status bar's zoom slider) and the volume slider; then the painted edit
// box's holder, and the mouse capture that takes every mouse event of the application.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "gui/framework/LDBEdit.h"
#include "gui/framework/LPaintControl.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LDBEditDestroyer.h"
#include "platform/appkit/AKEvent.h"
#include "tests/gui/framework/WindowTestSupport.h"

using wintest::Host;
using wintest::RecordingDialog;

namespace {

AKDate Local(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
  AKDate date = 0;
  EXPECT_TRUE(AKDateFromLocalComponents({y, mo, d, h, mi, s}, &date)) << y << "-" << mo << "-" << d;
  return date;
}

std::string Text(AKDate date) {
  const AKDateComponents c = AKLocalComponents(date);
  char text[40];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
           c.minute, c.second);
  return text;
}

class ValueControls : public wintest::ControlsWindowTest {
 protected:
  LCocoaDateTimeImpl* AddPicker(int id, int command) {
    auto picker = AKMake<LCocoaDateTimeImpl>(AKRect(20, 20, 200, 22), &dialog);
    picker->SetID(id);
    picker->SetDatePickerElements(kAKYearMonthDayDatePickerElementFlag |
                                  kAKHourMinuteSecondDatePickerElementFlag);
    SetViewCommandId(picker.Get(), command, &LCommandKeys::kDateChanged);
    dialog.view->AddSubview(picker.Get());
    return picker.Get();
  }
  // A click in the middle of a rectangle of a view.
  void ClickIn(AKView* view, const AKRect& r) {
    const AKRect c = view->ConvertRectToView(r, dialog.view);
    Host()->Click(Native(), {c.MidX(), c.MidY()});
    LRunLoop::RunPending();
  }
  void Press(uint16_t key) {
    Host()->PressKey(Native(), key);
    LRunLoop::RunPending();
  }
};

// ---- date and time picker

TEST_F(ValueControls, DatePickerReportsTheUsersChangesOnceAndTheProgramsNever) {
  Build();
  LCocoaDateTimeImpl* picker = AddPicker(70, 9100);
  Show();
  picker->SetDateTime(Local(2024, 2, 28));
  picker->SetMinDate(Local(2000, 1, 1));
  EXPECT_EQ(Count(9100), 0);
  EXPECT_EQ(picker->GetDisplayString(), "2024-02-28 12:00:00");

  // A click picks the day; the up arrow steps it: one change, one command.
  ClickIn(picker, picker->RectOfElement(AKDatePicker::kDay));
  EXPECT_EQ(picker->GetSelectedElement(), AKDatePicker::kDay);
  EXPECT_EQ(Native()->GetFirstResponder(), picker);
  Press(kAKKeyUpArrow);
  EXPECT_EQ(Text(picker->GetDateValue()), "2024-02-29 12:00:00");
  EXPECT_EQ(Count(9100), 1);
  // The stepper's upper arrow wraps the day within its month.
  const AKRect stepper = picker->StepperFrame();
  ClickIn(picker, AKRect(stepper.MinX(), stepper.MinY() + 2, stepper.Width(), 4));
  EXPECT_EQ(Text(picker->GetDateValue()), "2024-02-01 12:00:00");
  EXPECT_EQ(Count(9100), 2);
  // Typed digits: "1" leaves the day at 1 (no change, no command), "5" makes 15.
  Press(kAKKey1);
  EXPECT_EQ(Count(9100), 2);
  Press(kAKKey5);
  EXPECT_EQ(Text(picker->GetDateValue()), "2024-02-15 12:00:00");
  EXPECT_EQ(Count(9100), 3);
  // Tab moves to the hour; its digits go there.
  Press(kAKKeyTab);
  EXPECT_EQ(picker->GetSelectedElement(), AKDatePicker::kHour);
  Press(kAKKey0);
  Press(kAKKey9);
  EXPECT_EQ(Text(picker->GetDateValue()), "2024-02-15 09:00:00");

  // The program's changes send nothing, through either setter.
  const int before = Count(9100);
  picker->SetDateTime(Local(2030, 6, 1));
  picker->SetDateValue(Local(2031, 6, 1));
  EXPECT_EQ(Count(9100), before);

  // A disabled picker ignores clicks, right clicks and keys.
  picker->SetEnabled(false);
  const AKDate kept = picker->GetDateValue();
  ClickIn(picker, AKRect(stepper.MinX(), stepper.MinY() + 2, stepper.Width(), 4));
  Host()->RightClick(Native(), {40, 30});
  Press(kAKKeyUpArrow);
  Press(kAKKey3);
  EXPECT_EQ(picker->GetDateValue(), kept);
  EXPECT_EQ(Count(9100), before);
}

TEST_F(ValueControls, DatePickerDaysOfFebruaryInLeapAndCommonYears) {
  Build();
  LCocoaDateTimeImpl* picker = AddPicker(71, 9101);
  using E = AKDatePicker;
  struct Case {
    AKDate start;
    E::Element element;
    int step;  // 0: type the digits instead
    const char* digits;
    const char* expected;
  } cases[] = {
      {Local(2024, 2, 28), E::kDay, 1, "", "2024-02-29 12:00:00"},
      {Local(2023, 2, 28), E::kDay, 1, "", "2023-02-01 12:00:00"},  // wraps, carries nothing
      {Local(2000, 2, 28), E::kDay, 1, "", "2000-02-29 12:00:00"},  // divisible by 400
      {Local(1900, 2, 28), E::kDay, 1, "", "1900-02-01 12:00:00"},  // by 100 only
      {Local(2024, 2, 29), E::kYear, 1, "", "2025-02-28 12:00:00"},
      {Local(2024, 1, 31), E::kMonth, 1, "", "2024-02-29 12:00:00"},
      {Local(2024, 3, 31), E::kMonth, -1, "", "2024-02-29 12:00:00"},
      {Local(2024, 12, 31, 23, 59), E::kMinute, 1, "", "2024-12-31 23:00:00"},
      {Local(2024, 1, 1, 0, 0), E::kHour, -1, "", "2024-01-01 23:00:00"},
      {Local(2025, 2, 10), E::kDay, 0, "29", "2025-02-28 12:00:00"},
      {Local(2024, 2, 10), E::kDay, 0, "29", "2024-02-29 12:00:00"},
      {Local(2024, 2, 10), E::kDay, 0, "4", "2024-02-04 12:00:00"},  // no day 4x: complete
      {Local(2024, 2, 29), E::kYear, 0, "2023", "2023-02-28 12:00:00"},
      {Local(2024, 5, 10), E::kMonth, 0, "13", "2024-12-10 12:00:00"},  // too large: the last month
      {Local(2024, 5, 10), E::kSecond, 0, "75", "2024-05-10 12:00:05"},
  };
  for (const Case& c : cases) {
    picker->SetDateTime(c.start);
    if (c.step) {
      picker->StepElement(c.element, c.step);
    } else {
      picker->SelectElement(c.element);
      for (const char* d = c.digits; *d; ++d) picker->TypeDigit(*d - '0');
      picker->SelectElement(-1);
    }
    EXPECT_EQ(Text(picker->GetDateValue()), c.expected)
        << Text(c.start) << " element " << c.element;
  }
  // A year waits for its fourth digit, or for the element to be left.
  picker->SetDateTime(Local(2024, 6, 1));
  picker->SelectElement(AKDatePicker::kYear);
  picker->TypeDigit(1);
  picker->TypeDigit(9);
  EXPECT_EQ(picker->GetDisplayString(), "19-06-01 12:00:00");
  EXPECT_EQ(AKLocalComponents(picker->GetDateValue()).year, 2024);
  picker->SelectElement(AKDatePicker::kMonth);
  EXPECT_EQ(AKLocalComponents(picker->GetDateValue()).year, 19);
  // Fields that name no date are refused.
  AKDate none = 7;
  EXPECT_FALSE(AKDateFromLocalComponents({2023, 2, 29, 0, 0, 0}, &none));
  EXPECT_FALSE(AKDateFromLocalComponents({2024, 13, 1, 0, 0, 0}, &none));
  EXPECT_FALSE(AKDateFromLocalComponents({10000, 1, 1, 0, 0, 0}, &none));
  EXPECT_EQ(none, 7);
}

TEST_F(ValueControls, DatePickerKeepsItsValueWithinMinimumAndMaximum) {
  Build();
  LCocoaDateTimeImpl* picker = AddPicker(72, 9102);
  picker->SetDateTime(Local(2024, 3, 15));
  picker->SetMinDate(Local(2024, 3, 1, 0, 0));
  picker->SetMaxDate(Local(2024, 3, 31, 12, 0));
  // The program's values are clamped too, without a command.
  picker->SetDateTime(Local(2020, 1, 1));
  EXPECT_EQ(Text(picker->GetDateValue()), "2024-03-01 00:00:00");
  picker->SetDateTime(Local(2030, 1, 1));
  EXPECT_EQ(Text(picker->GetDateValue()), "2024-03-31 12:00:00");
  EXPECT_EQ(Count(9102), 0);
  // A step past a bound stops at the bound; a step that changes nothing reports nothing.
  picker->StepElement(AKDatePicker::kYear, 1);
  EXPECT_EQ(Text(picker->GetDateValue()), "2024-03-31 12:00:00");
  EXPECT_EQ(Count(9102), 0);
  picker->StepElement(AKDatePicker::kHour, 1);  // 13:00 is past the maximum
  EXPECT_EQ(Text(picker->GetDateValue()), "2024-03-31 12:00:00");
  picker->StepElement(AKDatePicker::kMonth, -1);  // February is before the minimum
  EXPECT_EQ(Text(picker->GetDateValue()), "2024-03-01 00:00:00");
  EXPECT_EQ(Count(9102), 1);
  picker->StepElement(AKDatePicker::kDay, 1);
  EXPECT_EQ(Text(picker->GetDateValue()), "2024-03-02 00:00:00");
  EXPECT_EQ(Count(9102), 2);
  // Moving the minimum above the value moves the value.
  picker->SetMinDate(Local(2024, 3, 10, 0, 0));
  EXPECT_EQ(Text(picker->GetDateValue()), "2024-03-10 00:00:00");
  EXPECT_EQ(Count(9102), 2);
}

TEST_F(ValueControls, DatePickerStepsOverTheHourSummerTimeSkips) {
  const char* zone = getenv("TZ");
  const std::string saved = zone ? zone : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  Build();
  LCocoaDateTimeImpl* picker = AddPicker(75, 9105);
  // 2024-03-31: the clocks go from 02:00 to 03:00.
  picker->SetDateTime(Local(2024, 3, 31, 1, 0));
  picker->StepElement(AKDatePicker::kHour, 1);
  const std::string up = Text(picker->GetDateValue());
  picker->SetDateTime(Local(2024, 3, 31, 3, 0));
  picker->StepElement(AKDatePicker::kHour, -1);
  const std::string down = Text(picker->GetDateValue());
  if (zone)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  if (up == "2024-03-31 02:00:00") GTEST_SKIP() << "no summer time in this time-zone database";
  EXPECT_EQ(up, "2024-03-31 03:00:00");
  EXPECT_EQ(down, "2024-03-31 01:00:00");
  EXPECT_EQ(Count(9105), 2);
}

TEST_F(ValueControls, DatePickerShowsTheLocalDateThatDateShows) {
  const std::string date = qvtest::FindTool("date");
  if (date.empty()) GTEST_SKIP() << "date is missing";
  Build();
  LCocoaDateTimeImpl* picker = AddPicker(73, 9103);
  // Around the turn of a year, a leap day, both sides of the European summer-time changes, and
  // far years.
  for (AKDate t :
       {AKDate(0), AKDate(951782400), AKDate(1711846799), AKDate(1711846800), AKDate(1729990800),
        AKDate(1735689599), AKDate(-2208988800), AKDate(4102444800)}) {
    picker->SetDateTime(t);
    qvtest::ToolResult r =
        qvtest::RunTool({date, "-d", "@" + std::to_string(t), "+%Y-%m-%d %H:%M:%S"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(picker->GetDisplayString() + "\n", r.output) << t;
    // The fields give the same instant back.
    AKDate back = 0;
    ASSERT_TRUE(AKDateFromLocalComponents(AKLocalComponents(t), &back));
    EXPECT_EQ(back, t);
  }
  // Only some elements shown.
  picker->SetDateTime(Local(2024, 7, 4, 9, 5, 3));
  picker->SetDatePickerElements(kAKYearMonthDatePickerElementFlag);
  EXPECT_EQ(picker->GetDisplayString(), "2024-07");
  picker->SetDatePickerElements(kAKHourMinuteDatePickerElementFlag);
  EXPECT_EQ(picker->GetDisplayString(), "09:05");
}

TEST_F(ValueControls, DatePickerDrawsTheDarkFieldAndTheSelectedElement) {
  Build(2.0, true);
  LCocoaDateTimeImpl* picker = AddPicker(74, 9104);
  Show();
  picker->SetDateTime(Local(2024, 2, 28));
  const AKRect day =
      picker->ConvertRectToView(picker->RectOfElement(AKDatePicker::kDay), dialog.view);
  // The field's dark grey (48) in a corner away from the text; the selected day in the
  // selection colour once the picker has the keyboard.
  EXPECT_EQ(PixelAt(22, 38), 0x303030u);
  ClickIn(picker, picker->RectOfElement(AKDatePicker::kDay));
  const uint32_t selected = PixelAt(day.MinX() + 1, day.MinY() + 1);
  EXPECT_GT(int(selected & 0xFF), 0xC0) << std::hex << selected;
  EXPECT_LT(int(selected >> 16), 0x20) << std::hex << selected;
}

// ---- scroll bars

TEST_F(ValueControls, ScrollBarPositionsStayWithinTheTravel) {
  Build(2.0);
  EXPECT_EQ(dialog.GetScrollBarWidth(), 30);
  dialog.CreateVerticalScrollBar(60);
  dialog.SetScrollBarChangeCommand(60, 9200);
  auto* bar = dynamic_cast<LCocoaScrollBarImpl*>(dialog.GetControlView(60));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->IsVertical());
  struct Case {
    int min, max, thumb, pos;
    double fraction;  // stored knob position
    int read;         // GetScrollBarPos
  } cases[] = {
      {0, 100, 10, 30, 30.0 / 90, 30},
      {0, 100, 10, 90, 1.0, 90},
      {0, 100, 10, 95, 1.0, 90},  // past max - thumb: the end of the travel, not beyond
      {0, 100, 10, 100, 1.0, 90},
      {0, 100, 10, -5, 0.0, 0},
      {10, 110, 20, 50, 0.5, 50},
      {-50, 50, 0, 0, 0.5, 0},
      {0, 1000, 7, 331, 331.0 / 993, 331},
      {0, 100, 10, 13, 13.0 / 90, 13},  // truncating 13/90 x 90 would read 12
      {0, 1000, 7, 499, 499.0 / 993, 499},
  };
  for (const Case& c : cases) {
    dialog.SetScrollBarRange(60, c.min, c.max);
    dialog.SetScrollBarThumbSize(60, c.thumb);
    dialog.SetScrollBarPos(60, c.pos);
    EXPECT_DOUBLE_EQ(bar->GetDoubleValue(), c.fraction)
        << c.min << ".." << c.max << " pos " << c.pos;
    EXPECT_EQ(dialog.GetScrollBarPos(60), c.read) << c.min << ".." << c.max << " pos " << c.pos;
    EXPECT_DOUBLE_EQ(bar->GetKnobProportion(), double(c.thumb) / (c.max - c.min));
  }
  // No travel (thumb as large as the range or larger, or an empty range): positions are refused,
  // and the knob covers the track.
  dialog.SetScrollBarRange(60, 0, 100);
  dialog.SetScrollBarThumbSize(60, 10);
  dialog.SetScrollBarPos(60, 45);
  for (int thumb : {100, 150}) {
    dialog.SetScrollBarThumbSize(60, thumb);
    dialog.SetScrollBarPos(60, 10);
    EXPECT_DOUBLE_EQ(bar->GetDoubleValue(), 0.5);
    EXPECT_EQ(dialog.GetScrollBarPos(60), 0);
  }
  dialog.SetScrollBarRange(60, 5, 5);
  dialog.SetScrollBarThumbSize(60, 0);
  EXPECT_DOUBLE_EQ(bar->GetKnobProportion(), 1.0);
  EXPECT_EQ(dialog.GetScrollBarPos(60), 5);
  EXPECT_EQ(dialog.GetScrollBarPos(61), 0);  // no such control
  EXPECT_EQ(Count(9200), 0);                 // the program's positions send nothing
}

TEST_F(ValueControls, ScrollBarClicksSendTheChangeCommandAndDrawDark) {
  Build(1.0, true);
  dialog.CreateHorizontalScrollBar(61);
  dialog.MoveControl(61, 20, 200, 15, 200);  // made wide, placed tall: now vertical
  dialog.CreateHorizontalScrollBar(62);
  dialog.MoveControl(62, 60, 40, 300, 15);
  dialog.SetScrollBarRange(62, 0, 100);
  dialog.SetScrollBarThumbSize(62, 25);
  dialog.SetScrollBarPos(62, 0);
  dialog.SetScrollBarChangeCommand(62, 9201);
  Show();
  EXPECT_TRUE(dynamic_cast<LCocoaScrollBarImpl*>(dialog.GetControlView(61))->IsVertical());
  EXPECT_FALSE(dynamic_cast<LCocoaScrollBarImpl*>(dialog.GetControlView(62))->IsVertical());
  // A press in the track after the knob pages one knob length on.
  Host()->Click(Native(), {330, 47});
  LRunLoop::RunPending();
  EXPECT_EQ(Count(9201), 1);
  EXPECT_EQ(dialog.GetScrollBarPos(62), 25);
  // Track 64, knob 100 in the dark look.
  EXPECT_EQ(PixelAt(340, 47), 0x404040u);
  EXPECT_EQ(PixelAt(60 + 300 * 0.25 + 300 * 0.25 / 2, 47), 0x646464u);
}

// ---- sliders

TEST_F(ValueControls, SliderValueBubbleFollowsTheKnobWhileDragged) {
  Build();
  LTrackBarFlags bubble;
  bubble.valueToolTip = true;
  dialog.CreateTrackBarAt(90, bubble, 20, 100, 300, 0, 100);
  dialog.CreateTrackBarAt(91, LTrackBarFlags(), 20, 160, 300, 0, 100);
  dialog.SetTrackBarChangeCommand(90, 9400);
  dialog.SetTrackBarReleaseCommand(90, 9401);
  dialog.SetTrackBarChangeCommand(91, 9410);
  auto* slider = dynamic_cast<LCocoaTrackBarImpl*>(dialog.GetControlView(90));
  auto* plain = dynamic_cast<LCocoaTrackBarImpl*>(dialog.GetControlView(91));
  ASSERT_TRUE(slider && plain);
  EXPECT_EQ(slider->GetNumberOfTickMarks(), 10);
  struct Seen {
    bool shown;
    std::string text;
    double anchorX, knobX;
  };
  std::vector<Seen> seen;
  dialog.onCommand = [&](int command) {
    if (command != 9400) return;
    LCocoaTooltipImpl* tip = slider->GetValueTooltip();
    ASSERT_NE(tip, nullptr);
    const AKRect knob =
        Native()->ConvertRectToScreen(slider->ConvertRectToView(slider->GetKnobBounds(), nullptr));
    seen.push_back({tip->IsShown(), tip->GetText(), tip->GetAnchor().x, knob.MidX()});
  };
  Show();
  const AKRect knob = slider->ConvertRectToView(slider->GetKnobBounds(), dialog.view);
  Host()->PostMouse(Native(), kAKEventLeftMouseDown, {knob.MidX(), knob.MidY()});
  Host()->PostMouse(Native(), kAKEventLeftMouseDragged, {knob.MidX() + 80, knob.MidY()});
  Host()->PostMouse(Native(), kAKEventLeftMouseDragged, {knob.MidX() + 160, knob.MidY()});
  Host()->PostMouse(Native(), kAKEventLeftMouseUp, {knob.MidX() + 160, knob.MidY()});
  LRunLoop::RunPending();
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.shown);
    EXPECT_DOUBLE_EQ(s.anchorX, s.knobX);
  }
  EXPECT_EQ(seen[1].text, std::to_string(dialog.GetTrackBarPos(90)));
  EXPECT_GT(seen[1].anchorX, seen[0].anchorX);
  EXPECT_FALSE(slider->GetValueTooltip()->IsShown());
  EXPECT_EQ(Count(9401), 1);
  // Without the flag no bubble is ever made.
  const AKRect other = plain->ConvertRectToView(plain->GetKnobBounds(), dialog.view);
  Host()->PostMouse(Native(), kAKEventLeftMouseDown, {other.MidX(), other.MidY()});
  Host()->PostMouse(Native(), kAKEventLeftMouseDragged, {other.MidX() + 50, other.MidY()});
  Host()->PostMouse(Native(), kAKEventLeftMouseUp, {other.MidX() + 50, other.MidY()});
  LRunLoop::RunPending();
  EXPECT_GT(Count(9410), 0);
  EXPECT_EQ(plain->GetValueTooltip(), nullptr);
  // A disabled slider ignores the press: no command, the knob stays.
  const int position = dialog.GetTrackBarPos(91);
  const size_t commands = dialog.commands.size();
  dialog.EnableControl(91, false);
  Host()->Click(Native(), {300, other.MidY()});
  LRunLoop::RunPending();
  EXPECT_EQ(dialog.GetTrackBarPos(91), position);
  EXPECT_EQ(dialog.commands.size(), commands);
}

TEST_F(ValueControls, SliderTickMarksAreGreyLinesBelowTheBar) {
  for (bool dark : {false, true}) {
    Build(2.0, dark);
    dialog.CreateTrackBarAt(92, LTrackBarFlags(), 20, 40, 300, 0, 100);
    dialog.SetTrackBarPos(92, 50);  // the knob away from the ticks probed
    auto* slider = dynamic_cast<LCocoaTrackBarImpl*>(dialog.GetControlView(92));
    ASSERT_NE(slider, nullptr);
    Show();
    const AKRect bar = slider->ConvertRectToView(slider->BarRect(), dialog.view);
    for (int i : {0, 9}) {
      const AKRect tick = slider->ConvertRectToView(slider->TickMarkRect(i), dialog.view);
      const double x = tick.MinX() + tick.Width() / 2, y = bar.MaxY() + 6 + 1;
      // A one-pixel line on either side of the tick's middle.
      const bool line = PixelAt(x, y) == 0x404040u || PixelAt(x - 0.5, y) == 0x404040u;
      EXPECT_TRUE(line) << "tick " << i << (dark ? " dark" : " light");
      // Nothing between the bar and the line.
      EXPECT_NE(PixelAt(x, bar.MaxY() + 3), 0x404040u) << "tick " << i;
    }
    dialog.Destroy();
  }
}

// A window laid out in points places its sliders and steppers in points too: at scale 2 they
// stand as tall as a stepper made for a later move, 1.29 character heights, not twice that.
TEST_F(ValueControls, SlidersAndSteppersPlacedInPointsStandAsTallAtScaleTwo) {
  Build(2.0);
  const double placed = dialog.CreateUpDownAt(502, LTextInputFlags(), 20, 40, 120)->GetFrame().Height();
  const double moved = dialog.CreateUpDown(503, LTextInputFlags())->GetFrame().Height();
  const double slider = dialog.CreateTrackBarAt(94, LTrackBarFlags(), 20, 100, 300, 0, 100)->GetFrame().Height();
  const double expected = dialog.charHeightPixels * 1.29 / 2.0;
  EXPECT_NEAR(placed, moved, 0.5);
  EXPECT_NEAR(placed, expected, 1.0);
  EXPECT_NEAR(slider, expected, 1.0);
}

TEST_F(ValueControls, DarkStepperHalvesLightUnderThePointer) {
  Build(2.0, true);
  dialog.CreateUpDownAt(500, LTextInputFlags(), 20, 40, 120);
  dialog.SetUpDownRange(500, 0, 10, 1);
  auto* updown = dynamic_cast<LCocoaInputUpDownImpl*>(dialog.GetControlView(500));
  ASSERT_NE(updown, nullptr);
  Show();
  LCocoaStepperImpl* stepper = updown->GetStepper();
  const AKRect r = stepper->ConvertRectToView(stepper->GetBounds(), dialog.view);
  // Just inside the top of the upper half and the bottom of the lower half, away from the arrows.
  const double x = r.MinX() + 3, top = r.MidY() - 8, bottom = r.MidY() + 8;
  const int restUpper = GreyAt(x, top), restLower = GreyAt(x, bottom);
  // At rest the upper half runs 92 to 64 downwards, the lower the same.
  EXPECT_GT(restUpper, restLower);
  Host()->PostMouse(Native(), kAKEventMouseMoved, {r.MidX(), r.MidY() - 4});
  LRunLoop::RunPending();
  EXPECT_EQ(stepper->GetHoveredHalf(), 1);
  EXPECT_GT(GreyAt(x, top), restUpper + 20);  // hovered: from 125
  EXPECT_EQ(GreyAt(x, bottom), restLower);
  Host()->PostMouse(Native(), kAKEventMouseMoved, {r.MidX(), r.MidY() + 4});
  LRunLoop::RunPending();
  EXPECT_EQ(stepper->GetHoveredHalf(), -1);
  EXPECT_EQ(GreyAt(x, top), restUpper);
  Host()->PostMouse(Native(), kAKEventMouseMoved, {r.MaxX() + 30, r.MidY()});
  LRunLoop::RunPending();
  EXPECT_EQ(stepper->GetHoveredHalf(), 0);
  // The arrows still step, and a disabled stepper is veiled.
  Host()->Click(Native(), {r.MidX(), r.MidY() - 4});
  LRunLoop::RunPending();
  EXPECT_EQ(dialog.GetUpDownValue(500), 1);
  dialog.EnableControl(500, false);
  EXPECT_NE(GreyAt(x, top), restUpper);
}

bool TakeZoomSlider(AKView* contentView, AKView* slider) {
  static_cast<void>(contentView);
  return slider->GetTag() == kControlIdZoomSlider;
}

TEST_F(ValueControls, TheStatusBarsZoomSliderGoesToTheStatusBar) {
  Build();
  SetStatusBarZoomSliderHook(&TakeZoomSlider);
  dialog.CreateTrackBarAt(kControlIdZoomSlider, LTrackBarFlags(), 20, 40, 300, 0, 100);
  dialog.CreateTrackBarAt(803, LTrackBarFlags(), 20, 100, 300, 0, 100);
  dialog.SetTrackBarChangeCommand(kControlIdZoomSlider, 9500);
  dialog.SetTrackBarChangeCommand(803, 9501);
  Show();
  Host()->Click(Native(), {200, 50});
  Host()->Click(Native(), {200, 110});
  LRunLoop::RunPending();
  SetStatusBarZoomSliderHook(nullptr);
  EXPECT_EQ(Count(9500), 0);
  EXPECT_EQ(Count(9501), 1);
  EXPECT_GT(dialog.GetTrackBarPos(kControlIdZoomSlider), 0);
}

TEST_F(ValueControls, VolumeSliderLaysOutItsPartsBetweenTheIcons) {
  Build();
  auto unready = AKMake<LCocoaVolumeSliderImpl>(AKRect(0, 0, 200, 23));
  EXPECT_EQ(unready->MinimumWidthPoints(), 0);
  EXPECT_EQ(unready->GetLevel(), 0);

  auto volume = AKMake<LCocoaVolumeSliderImpl>(AKRect(20, 40, 200, 23));
  volume->InitializeControl(&dialog, 1, 2);
  volume->SetID(95);
  dialog.view->AddSubview(volume.Get());
  LCocoaTrackBarImpl* slider = volume->GetSlider();
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->GetFrame(), AKRect(28, 0, 149, 23));
  EXPECT_EQ(volume->GetMaxIconView()->GetFrame(), AKRect(177, 0, 23, 23));
  EXPECT_EQ(volume->MinimumWidthPoints(), 46);
  EXPECT_EQ(slider->GetNumberOfTickMarks(), 0);
  EXPECT_TRUE(slider->ShowsToolTip());
  volume->SetFrame(AKRect(20, 40, 300, 23));
  EXPECT_EQ(slider->GetFrame(), AKRect(28, 0, 249, 23));
  EXPECT_EQ(volume->GetMaxIconView()->GetFrame(), AKRect(277, 0, 23, 23));
  volume->SetMinLevel(10);
  volume->SetMaxLevel(50);
  volume->SetLevel(30);
  EXPECT_EQ(volume->GetMinLevel(), 10);
  EXPECT_EQ(volume->GetMaxLevel(), 50);
  EXPECT_EQ(volume->GetLevel(), 30);
  // A move of the slider reports the volume slider's own identifier.
  Show();
  Host()->Click(Native(), {20 + 28 + 140, 40 + 11});
  LRunLoop::RunPending();
  EXPECT_EQ(Count(95), 1);
  EXPECT_GT(volume->GetLevel(), 30);
  volume->SetEnabled(false);
  EXPECT_FALSE(slider->IsEnabled());
  EXPECT_FALSE(volume->GetMinIconView()->IsEnabled());
}

// ---- the painted edit box's holder

class CountedEdit : public LDBEdit {
 public:
  explicit CountedEdit(int* deletions) : deletions_(deletions) {}
  ~CountedEdit() override { ++*deletions_; }

 private:
  int* deletions_;
};

TEST(EditBoxHolder, DeletesItsEditBoxOnceWhenReleased) {
  int first = 0, second = 0;
  auto* a = new CountedEdit(&first);
  auto* b = new CountedEdit(&second);
  {
    AKRef<LDBEditDestroyer> holder = AKMake<LDBEditDestroyer>();
    holder->SetDbEdit(a);
    holder->SetDbEdit(b);  // the setter only stores: a stays alive
    EXPECT_EQ(holder->GetDbEdit(), b);
    AKRef<LDBEditDestroyer> second_reference = holder;
  }
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  delete a;
  EXPECT_EQ(first, 1);
  AKMake<LDBEditDestroyer>();  // a holder without an edit box deletes nothing
}

// ---- mouse capture

class CaptureProbe : public LPaintControl {
 public:
  void Paint(LPaintContext*) override {}
  void OnLButtonDown(int, int) override {
    events.push_back("down");
    SetCapture();
  }
  void OnLButtonUp(int, int) override {
    events.push_back("up");
    ReleaseCapture();
  }
  void OnMouseMove(int, int) override { events.push_back("move"); }
  std::vector<std::string> events;
};

TEST_F(ValueControls, CapturedMouseEventsReachTheControlOverAnotherWindow) {
  Build();
  dialog.CreatePaintControl(10);
  dialog.MoveControl(10, 50, 40, 100, 60);
  CaptureProbe control;
  control.Attach(&dialog, 10);
  RecordingDialog other;
  ASSERT_TRUE(other.CreateDialogWindow(300, 200, nullptr));
  other.CreatePushButtonAt(20, "Other", 10, 10, 100, 24);
  Show();
  other.ShowWindow(true);
  LRunLoop::RunPending();

  Host()->PostMouse(Native(), kAKEventLeftMouseDown, {80, 60});
  LRunLoop::RunPending();
  ASSERT_TRUE(control.HasCapture());
  // The drag and the release happen over the other window's button: they still reach the
  // control, and the button sends nothing.
  Host()->PostMouse(other.nsWindow.Get(), kAKEventLeftMouseDragged, {40, 20});
  Host()->PostMouse(other.nsWindow.Get(), kAKEventLeftMouseUp, {40, 20});
  LRunLoop::RunPending();
  ASSERT_EQ(control.events.size(), 3u);
  EXPECT_EQ(control.events[1], "move");
  EXPECT_EQ(control.events[2], "up");
  EXPECT_FALSE(control.HasCapture());
  EXPECT_TRUE(other.commands.empty());
  // Released: the other window's button works again.
  Host()->Click(other.nsWindow.Get(), {40, 20});
  LRunLoop::RunPending();
  EXPECT_EQ(other.commands.size(), 1u);
  EXPECT_EQ(control.events.size(), 3u);
  other.Destroy();
}

}  // namespace
