// The window's controls, headless: one group of cases per control family, driven through the
// window's operations by identifier and through simulated mouse and keyboard input.
#include <cairo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/cocoa/LCocoaControls.h"
#include "gui/framework/LPaintControl.h"
#include "gui/framework/LWizard.h"
#include "platform/appkit/AKEvent.h"
#include "tests/gui/framework/WindowTestSupport.h"

using wintest::Host;
using wintest::RecordingDialog;
using wintest::RunUntil;

namespace {

// Checks the dialog's controls by calling its operations by identifier and by sending simulated
// input through the headless host. A test with input calls Build, creates its controls, calls
// Show, posts clicks or keys and runs the pending work of the loop before it reads anything, since
// the results are looked at only after delivery. Outcomes are read from the commands the recording
// dialog collected, from the control objects or from drawn pixels. The wizard tests at the end
// have a fixture of their own, with pages that count validations and activations.
class Controls : public wintest::ControlsWindowTest {};

// ---- buttons

TEST_F(Controls, AClickSendsTheButtonsIdentifierExactlyOnce) {
  Build();
  dialog.CreatePushButtonAt(101, "Go", 20, 20, 100, 24);
  dialog.CreateButtonAt(102, "Downs", LButtonFlags(), 20, 60, 100, 24);
  dialog.SetButtonCommands(102, 7001, 7002);
  dialog.CreateButtonAt(103, "Off", LButtonFlags(), 20, 100, 100, 24);
  dialog.EnableControl(103, false);
  Show();
  // Button 101 spans x 20 to 120 and y 20 to 44, so this point is inside it. The buttons stand 40
  // points apart, which is why the later clicks use the same x with y 72 and 112.
  Host()->Click(Native(), {60, 32});
  LRunLoop::RunPending();
  EXPECT_EQ(Count(101), 1);
  // A button with a down command sends it on press and its up command and its id on release.
  Host()->Click(Native(), {60, 72});
  LRunLoop::RunPending();
  EXPECT_EQ(Count(7001), 1);
  EXPECT_EQ(Count(7002), 1);
  EXPECT_EQ(Count(102), 1);
  // A disabled button sends nothing.
  Host()->Click(Native(), {60, 112});
  LRunLoop::RunPending();
  EXPECT_EQ(Count(103), 0);
  // A press that ends outside the button sends nothing for a plain button.
  Host()->PostMouse(Native(), kAKEventLeftMouseDown, {60, 32});
  Host()->PostMouse(Native(), kAKEventLeftMouseUp, {300, 300});
  LRunLoop::RunPending();
  // Still the one command from the first click: the release at (300, 300) is far outside the
  // button.
  EXPECT_EQ(Count(101), 1);
}

TEST_F(Controls, RadioRangesTriStatesAndThePlacementOfButtons) {
  Build(2.0);
  for (int id = 10; id <= 12; ++id) dialog.CreateRadioButton(id, "r");
  dialog.CheckRadioButtonRange(10, 12, 11);
  EXPECT_FALSE(dialog.IsButtonChecked(10));
  EXPECT_TRUE(dialog.IsButtonChecked(11));
  EXPECT_FALSE(dialog.IsButtonChecked(12));
  // No button of the range has the identifier 99, so the call checks none and clears 11, which was
  // checked before.
  dialog.CheckRadioButtonRange(10, 12, 99);
  EXPECT_FALSE(dialog.IsButtonStateSet(11));
  dialog.CheckRadioButtonRange(12, 10, 11);  // last before first: nothing
  EXPECT_FALSE(dialog.IsButtonStateSet(11));

  dialog.CreateCheckBox(20, "Mixed");
  // A state of -1 means mixed. The tri-state getter numbers the states differently: 1 is mixed, 2
  // is checked, and -1 stands for a control that does not exist. A mixed box counts as set but not
  // as checked, so the two getters must not be swapped.
  dialog.SetButtonState(20, -1);
  EXPECT_EQ(dialog.GetButtonTriState(20), 1);
  EXPECT_FALSE(dialog.IsButtonChecked(20));
  EXPECT_TRUE(dialog.IsButtonStateSet(20));
  dialog.SetButtonCheck(20, true);
  EXPECT_EQ(dialog.GetButtonTriState(20), 2);
  EXPECT_EQ(dialog.GetButtonTriState(404), -1);

  // A push button outside the dark theme is widened for the frame the platform draws.
  dialog.CreatePushButton(30, "Push");
  dialog.MoveControl(30, 100, 50, 80, 24);
  AKRect f = dialog.FindControl(30)->GetFrame();
  // MoveControl takes pixels and the frame is in points: at scale 2, (100, 50, 80, 24) becomes
  // (50, 25, 40, 12). The widening then moves the origin 6 left and 1 up and adds 12 to the width
  // and 3 to the height, which gives (44, 24, 52, 15).
  EXPECT_EQ(f, AKRect(44, 24, 52, 15));
  dialog.MoveControl(404, 1, 2, 3, 4);  // no such control: nothing happens
  // The width is measured in pixels, so 192 is the least width of 96 points at scale 2. A short
  // caption gets at least that, and a long one has to exceed it.
  EXPECT_GE(dialog.MeasurePushButtonWidth("OK"), 192);
  EXPECT_GT(dialog.MeasurePushButtonWidth("A much longer caption than ninety-six points"), 192);
}

TEST_F(Controls, CheckBoxColoursFollowStateAndEnabling) {
  Build(1.0, true);
  struct Case {
    int id;
    bool checked, enabled;
    int grey;  // the box's fill, veil included
  } cases[] = {{1, false, true, 48}, {2, true, true, 32}, {3, true, false, 64}};
  int y = 20;
  for (const Case& c : cases) {
    dialog.CreateCheckBoxAt(c.id, "Box", 20, y, 120, 20);
    dialog.SetButtonCheck(c.id, c.checked);
    dialog.EnableControl(c.id, c.enabled);
    y += 30;
  }
  Show();
  // The side of the box follows the dialog's character width, and the box is centred in the
  // control's height of 20. With a character width of 8 the side is 14 and the inset 3, so the
  // first box is sampled at (25, 25). The same inset applies from the left edge.
  const double s = std::round(1.75 * dialog.charWidthPoints);
  const double off = (20 - s) / 2;
  y = 20;
  for (const Case& c : cases) {
    // Just inside the box's border, away from the mark.
    EXPECT_NEAR(GreyAt(20 + off + 2, y + off + 2), c.grey, 2) << "check box " << c.id;
    y += 30;
  }
}

// ---- sliders, up-downs, inputs

TEST_F(Controls, VerticalSlidersStoreTheReversedValue) {
  Build();
  dialog.CreateTrackBarAt(40, LTrackBarFlags(), 20, 20, 20, 0, 100);
  dialog.MoveControl(40, 20, 20, 20, 150);
  dialog.SetTrackBarVertical(40, true);
  auto* slider = static_cast<LCocoaTrackBarImpl*>(dialog.FindControl(40));
  dialog.SetTrackBarPos(40, 30);
  // On the range 0 to 100 a vertical slider at position 30 stores 100 - 30 = 70. The dialog's
  // getter reverses it again, so callers see 30 in either direction and only code that reads the
  // control itself meets the reversed number.
  EXPECT_EQ(slider->GetDoubleValue(), 70);
  EXPECT_EQ(dialog.GetTrackBarPos(40), 30);
  dialog.SetTrackBarVertical(40, false);
  dialog.SetTrackBarPos(40, 30);
  EXPECT_EQ(slider->GetDoubleValue(), 30);
}

// A window that refreshes its controls' states many times a second (rows of a running batch)
// redraws only what changed: showing a shown control or hiding a hidden one damages nothing.
TEST_F(Controls, ShowingWhatShowsAlreadyRedrawsNothing) {
  Build();
  dialog.CreateEditAt(600, LTextInputFlags(), 20, 80, 120);
  dialog.CreateEditAt(601, LTextInputFlags(), 20, 120, 120);
  dialog.ShowControl(601, false);
  Show();
  Native()->Display();
  // Display paints the window, and taking the rectangle discards what damage is left from showing
  // it. Each later take likewise empties the record, so every check sees only the damage of the
  // ShowControl calls since the one before.
  Native()->TakeDirtyRect();
  dialog.ShowControl(600, true);
  dialog.ShowControl(601, false);
  EXPECT_TRUE(Native()->TakeDirtyRect().IsEmpty());
  dialog.ShowControl(600, false);
  EXPECT_FALSE(Native()->TakeDirtyRect().IsEmpty());
  dialog.ShowControl(601, true);
  EXPECT_FALSE(Native()->TakeDirtyRect().IsEmpty());
}

TEST_F(Controls, UpDownOutOfRangeShowsTheBubbleAndKeepsTheText) {
  Build();
  dialog.CreateUpDownAt(500, LTextInputFlags(), 20, 20, 120);
  dialog.CreateEditAt(600, LTextInputFlags(), 20, 80, 120);
  dialog.SetUpDownRange(500, 1, 100, 1);
  dialog.SetUpDownValue(500, 5);
  Show();
  // Drops the commands recorded during setup, so that the count of 500 below comes from the typing
  // alone.
  dialog.commands.clear();
  Host()->Click(Native(), {40, 30});
  LRunLoop::RunPending();
  // The text part of an up-down has the identifier after the up-down's own: 501 for 500. Focus and
  // the editing view are asked for by that number, while values and commands use 500.
  ASSERT_TRUE(dialog.IsControlFocused(501));
  AKTextView* editor = dialog.GetEditingTextView(501);
  ASSERT_NE(editor, nullptr);
  // Selecting the old text makes the typing replace the 5; otherwise the digits would be added to
  // it and the value would not be 150.
  editor->SelectAll();
  Host()->TypeText(Native(), "150");
  LRunLoop::RunPending();
  // The text part reports its changes as the up-down's identifier.
  EXPECT_GE(Count(500), 1);
  Host()->Click(Native(), {40, 90});  // leaving the field ends editing
  LRunLoop::RunPending();
  ASSERT_TRUE(dialog.bubbleTip.tipView);
  EXPECT_TRUE(dialog.bubbleTip.tipView->IsShown());
  EXPECT_EQ(dialog.bubbleTip.tipView->GetText(), "Please input a number between 1 and 100");
  // Leaving the field does not correct the number. The plain getter returns 150 as typed, and only
  // the clamped getter brings it into the range 1 to 100, so a caller that needs a valid value
  // must use the latter.
  EXPECT_EQ(dialog.GetUpDownValue(500), 150);
  EXPECT_EQ(dialog.GetUpDownValueClamped(500), 100);
}

TEST_F(Controls, SpacesTypedIntoAFieldReachIt) {
  Build();
  dialog.CreateEditAt(600, LTextInputFlags(), 20, 20, 200);
  Show();
  Host()->Click(Native(), {40, 30});
  LRunLoop::RunPending();
  ASSERT_TRUE(dialog.IsControlFocused(600));
  // The single and the doubled space must both arrive unchanged, neither swallowed nor merged.
  Host()->TypeText(Native(), "a b  c");
  LRunLoop::RunPending();
  std::string text;
  dialog.GetControlTextLong(600, &text);
  EXPECT_EQ(text, "a b  c");
}

TEST_F(Controls, IntegerInputsRefuseOtherTextWithTheirMessage) {
  Build();
  LTextInputFlags flags;
  flags.numbersOnly = true;
  dialog.CreateEditAt(700, flags, 20, 20, 120);
  Show();
  Host()->Click(Native(), {40, 30});
  LRunLoop::RunPending();
  Host()->TypeText(Native(), "-1");
  LRunLoop::RunPending();
  // The tip view may not exist until a bubble is first needed, hence the null check before asking
  // whether it is shown. The minus sign counts as part of a number and raises no bubble.
  EXPECT_FALSE(dialog.bubbleTip.tipView && dialog.bubbleTip.tipView->IsShown());
  Host()->TypeText(Native(), ".5");
  LRunLoop::RunPending();
  char text[260];
  dialog.GetControlText(700, text);
  EXPECT_STREQ(text, "-15");  // the point was refused, the digit after it taken
  ASSERT_TRUE(dialog.bubbleTip.tipView);
  EXPECT_TRUE(dialog.bubbleTip.tipView->IsShown());
  EXPECT_EQ(dialog.bubbleTip.tipView->GetText(), "You can only type a number here.");
}

TEST_F(Controls, TextsAreCutOnCharacterBoundariesAndKeptOnOneLine) {
  Build();
  dialog.CreateEdit(800, LTextInputFlags());
  LEditFlags single;
  single.singleLine = true;
  dialog.CreateEditView(801, single);
  dialog.CreateDefaultEditView(802);
  // A line break set from code becomes a space in the plain field and in the single-line edit
  // view, rather than being refused or cutting the text off.
  dialog.SetControlText(800, "a\nb");
  dialog.SetControlText(801, "a\nb");
  char text[260];
  dialog.GetControlText(800, text);
  EXPECT_STREQ(text, "a b");
  dialog.GetControlText(801, text);
  EXPECT_STREQ(text, "a b");
  // 300 two-byte characters: 259 bytes would split the 130th.
  std::string longText;
  for (int i = 0; i < 300; ++i) longText += "\xC3\xA9";
  for (int id : {800, 802}) {
    dialog.SetControlText(id, longText.c_str());
    ASSERT_NE(dialog.GetControlTextBounded(id, text, 260), nullptr);
    // A buffer of 260 leaves 259 bytes beside the terminator. That holds 129 whole characters, 258
    // bytes, and the last byte stays unused rather than taking half a character.
    EXPECT_EQ(std::string(text).size(), 258u) << id;
    char small[10];
    dialog.GetControlTextBounded(id, small, sizeof small);
    // Ten bytes leave nine for text: four characters, eight bytes.
    EXPECT_EQ(std::string(small).size(), 8u) << id;
  }
  std::string all;
  // The string getter has no buffer to fit, so all 600 bytes come back.
  dialog.GetControlTextLong(802, &all);
  EXPECT_EQ(all, longText);
  // For a missing control the result is null, but the buffer is still set to an empty string, so
  // old text does not remain in it.
  EXPECT_EQ(dialog.GetControlTextBounded(404, text, 260), nullptr);
  EXPECT_STREQ(text, "");
  // Selections are reported in bytes of UTF-8.
  dialog.SetControlText(802, "\xC3\xA9x");
  // The caret is set in characters and reported in bytes: position 1 lies after the two-byte first
  // character and therefore reads as 2.
  dialog.SetEditViewCaret(802, 1);
  int start = -1, end = -1;
  dialog.GetEditViewSelection(802, &start, &end);
  EXPECT_EQ(start, 2);
  EXPECT_EQ(end, 2);
}

TEST_F(Controls, BoldOnAMixedRangeUndoesToTheMixedRuns) {
  Build();
  LEditFlags flags;
  flags.richText = true;
  dialog.CreateEditView(900, flags);
  auto* edit = static_cast<LCocoaEditViewImpl*>(dialog.GetEditingTextView(900));
  ASSERT_NE(edit, nullptr);
  edit->SetText("plain bold");
  // A range is a start and a length: {6, 4} covers "bold" at the end of the ten characters.
  edit->SetBold(true, {6, 4});
  // Closing the group makes this change an undo step of its own. Without it, both changes could
  // fall into one group and a single Undo would take back the two together.
  edit->GetUndoManager()->CloseAutomaticGroup();
  EXPECT_FALSE(edit->GetBold({0, 10}));
  edit->SetBold(true, {0, 10});
  edit->GetUndoManager()->CloseAutomaticGroup();
  EXPECT_TRUE(edit->GetBold({0, 10}));
  edit->Undo();
  // Undo must restore the separate runs, not one value for the whole range: "plain" is regular
  // again while "bold" stays bold.
  EXPECT_FALSE(edit->GetBold({0, 5}));
  EXPECT_TRUE(edit->GetBold({6, 4}));
  edit->Redo();
  EXPECT_TRUE(edit->GetBold({0, 10}));
  edit->SetBold(true, {8, 40});  // outside the text: nothing
  EXPECT_TRUE(edit->GetBold({0, 10}));
}

// ---- lists

TEST(ControlsNaturalCompare, NumbersByValueLettersWithoutCase) {
  // Digits are compared as numbers, so 2 comes before 10. Equal values with different zeros are
  // still ordered, "a7" before "a007", while a difference of case alone gives 0. The last pair
  // exceeds a 64-bit integer, so a comparison that converts the digits to one would fail it.
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {{"file2", "file10", -1}, {"a7", "a007", -1},     {"ABC", "abc", 0},
               {"", "a", -1},           {"x9y", "x10a", -1},    {"file10", "file2", 1},
               {"99999999999999999999999", "100000000000000000000000", -1}};
  for (const Case& c : cases) {
    int r = CompareNatural(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since only its sign matters.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST_F(Controls, ListViewsSortNaturallyKeepTheSelectionAndReloadOncePerBatch) {
  Build();
  dialog.CreateListView(50, LListFlags());
  dialog.MoveControl(50, 10, 10, 400, 300);
  // Columns are given as title and width, separated by semicolons; the cells of a row added below
  // are separated by tabs.
  dialog.InitListView(50, "Name,200;Size,-80");
  auto* list = dynamic_cast<LCocoaListViewImpl*>(dialog.GetControlView(50));
  ASSERT_NE(list, nullptr);
  const int before = list->GetReloadCount();
  // Between Begin and End the added rows cause no reload; End then does one for all three. Without
  // the pair, filling a long list could reload it once per row.
  dialog.BeginListViewUpdate(50);
  for (const char* row : {"file10\t3", "file2\t1", "File1\t2"}) dialog.AddListViewRow(50, row, 0, 0);
  EXPECT_EQ(list->GetReloadCount(), before);
  dialog.EndListViewUpdate(50);
  EXPECT_EQ(list->GetReloadCount(), before + 1);
  EXPECT_EQ(dialog.GetListViewRowCount(50), 3);

  dialog.SelectListViewRow(50, 0);  // file10
  dialog.SortListView(50, 0, true);
  char text[260];
  std::vector<std::string> names;
  for (int r = 0; r < 3; ++r) names.push_back(dialog.GetListViewItemText(50, r, 0, text));
  EXPECT_EQ(names, (std::vector<std::string>{"File1", "file2", "file10"}));
  // The selection belongs to the row and not to its position: file10 was selected at row 0 and is
  // found at row 2 after the sort.
  EXPECT_EQ(dialog.GetListViewFirstSelectedRow(50), 2);
  // A click on the header of the second column sorts by it, the selection still on file10.
  list->ClickedHeaderOfColumn(1);
  // The second column holds 3 for file10, 1 for file2 and 2 for File1, so file2 comes first.
  EXPECT_STREQ(dialog.GetListViewItemText(50, 0, 0, text), "file2");
  EXPECT_EQ(dialog.GetListViewSelectedCount(50), 1);
  EXPECT_STREQ(dialog.GetListViewItemText(50, dialog.GetListViewFirstSelectedRow(50), 0, text), "file10");
  dialog.SelectListViewRow(50, -1);
  EXPECT_EQ(dialog.GetListViewFirstSelectedRow(50), -1);
  // A row past the end gives null instead of an empty text, so the result must be checked before
  // use.
  EXPECT_EQ(dialog.GetListViewItemText(50, 7, 0, text), nullptr);
}

// The keys move a list's selection as the desktop's lists move theirs: Home, End and the page
// keys take it along, typing selects the first row that begins so (without case, spaces in a
// name included), and after a pause typing starts a new search.
TEST_F(Controls, ListKeysMoveTheSelectionAndTypingFindsTheRow) {
  Build();
  dialog.CreateListView(50, LListFlags());
  // Shorter than its rows: a page moves by what the list shows.
  dialog.MoveControl(50, 10, 10, 300, 120);
  dialog.InitListView(50, "Effect,200");
  const std::vector<std::string> names = {
      "Auto Color", "Border",     "Brick",     "Brightness",     "Contrast", "Crop",
      "Exposure",   "Flip",       "Oil Paint", "Oil Paint Plus", "Pixelate", "Resize",
      "Rotate",     "Saturation", "Sharpen",   "Temperature",    "Vignette", "Watermark Text"};
  for (const std::string& name : names) dialog.AddListViewRow(50, name.c_str(), 0, 0);
  Show();
  auto* list = dynamic_cast<LCocoaListViewImpl*>(dialog.GetControlView(50));
  ASSERT_NE(list, nullptr);
  // Focused by its identifier, as a dialog focuses its list when it opens.
  dialog.FocusControl(50);
  ASSERT_EQ(Native()->GetFirstResponder(), list);
  const int last = int(names.size()) - 1;
  // A page is the number of rows that fit, less one, and at least one. If the visible part were
  // 100 high and a row 20, a page would be 4, and two Page Down keys from row 0 would reach row 8.
  const int page =
      std::max(1, int(list->GetVisibleRect().Height() / list->RectOfRow(0).Height()) - 1);
  ASSERT_LT(page + 1, last);  // the page keys stop short of the ends

  // The steps build on each other and must stay in this order: each starts from the selection and
  // the search text the last one left. "RI" continues the "b" before it, and the End key then ends
  // that search; "oil p" added to "bri" would match no row.
  const struct {
    uint16_t key;
    const char* typed;
    int row;
  } steps[] = {
      {kAKKeyEnd, nullptr, last},
      {kAKKeyHome, nullptr, 0},
      {kAKKeyPageDown, nullptr, page},
      {kAKKeyPageDown, nullptr, 2 * page},
      {kAKKeyPageUp, nullptr, page},
      {kAKKeyDownArrow, nullptr, page + 1},
      {0, "b", 1},
      {0, "RI", 2},  // "bri": Brick, first of the two
      {kAKKeyEnd, nullptr, last},
      {0, "oil p", 8},
      {0, "aint p", 9},  // "oil paint p"
      {0, "zz", 9},      // nothing begins so: the selection stays
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.typed ? step.typed : std::to_string(step.key));
    if (step.typed)
      Host()->TypeText(Native(), step.typed);
    else
      Host()->PressKey(Native(), step.key);
    LRunLoop::RunPending();
    EXPECT_EQ(dialog.GetListViewFirstSelectedRow(50), step.row);
    EXPECT_EQ(dialog.GetListViewSelectedCount(50), 1);
  }
  // A pause ends the search: "s" after it is a search of its own, not "oil paint pzzs".
  const auto typedLater = [&](uint16_t key, const char* text, double seconds) {
    // The event is made by hand because its timestamp has to be set: 5 seconds ahead stands for
    // the pause, without the test having to wait.
    AKRef<AKEvent> e = AKMakeKeyEvent(kAKEventKeyDown, Native(), key, text, text, 0, false);
    e->timestamp = AKEvent::Now() + seconds;
    Native()->SendEvent(e.Get());
    LRunLoop::RunPending();
  };
  typedLater(kAKKeyS, "s", 5);
  // Saturation, at row 13, is the first name with an "s"; Sharpen follows at 14.
  EXPECT_EQ(dialog.GetListViewFirstSelectedRow(50), 13);
}

TEST_F(Controls, ComboHistoryAndPullDownTags) {
  Build();
  dialog.CreateComboBox(60);
  for (const char* t : {"A", "B", "C"}) dialog.AddComboBoxItem(60, t);
  dialog.SetComboBoxText(60, "B");
  dialog.SaveComboBoxHistory(60, "Test", "History", 10);
  char text[260];
  std::vector<std::string> items;
  for (int i = 0; i < dialog.GetComboBoxItemCount(60); ++i) items.push_back(dialog.GetComboBoxItemText(60, i, text));
  // Saving puts the current text first and does not list it twice: with B in the field, A, B, C
  // becomes B, A, C.
  EXPECT_EQ(items, (std::vector<std::string>{"B", "A", "C"}));
  // Emptied first, so the three items counted after loading can only have come from the saved
  // history.
  dialog.DeleteAllComboBoxItems(60);
  dialog.LoadComboBoxHistory(60, "Test", "History");
  EXPECT_EQ(dialog.GetComboBoxItemCount(60), 3);
  EXPECT_STREQ(dialog.GetComboBoxText(60, text), "B");

  dialog.CreatePullDown(61);
  for (const char* t : {"zero", "one", "two"}) dialog.AddPullDownItem(61, t);
  dialog.InsertPullDownItem(61, 1, "inserted");
  // The item data follow the position: inserting at 1 moves "one" to 2 and "two" to 3, and the
  // numbers still run from 0 to 3.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dialog.GetPullDownItemData(61, i), i);
  EXPECT_STREQ(dialog.GetPullDownItemText(61, 2, text), "one");
  dialog.SelectPullDownItem(61, 3);
  EXPECT_EQ(dialog.GetPullDownSelection(61), 3);
  EXPECT_EQ(dialog.FindPullDownItem(61, "inserted"), 1);
  dialog.DeletePullDownItem(61, 0);
  // Deleting the first item numbers the rest anew, so "inserted" now has 0. Code that keeps such a
  // number over an insertion or deletion would point at another item.
  EXPECT_EQ(dialog.GetPullDownItemData(61, 0), 0);
  EXPECT_EQ(dialog.GetPullDownItemCount(61), 3);
}

TEST_F(Controls, TreeItemsByNodeWithCheckBoxes) {
  Build();
  dialog.CreateTreeView(80, LCocoaTreeViewImpl::kCheckBoxes);
  dialog.MoveControl(80, 10, 10, 300, 300);
  LCocoaTreeViewImpl* tree = dialog.GetTreeView(80);
  ASSERT_NE(tree, nullptr);
  tree->SetCheckStateChangeCommand(8080);
  // The second argument is the parent and the third the sibling to insert after; with neither, the
  // item goes to the end of the top level. The last argument is the data that GetData returns. So
  // b, added after c, still stands between a and c.
  AKTreeNode* a = tree->AddItem("a", nullptr, nullptr, -1, 1);
  AKTreeNode* c = tree->AddItem("c", nullptr, nullptr, -1, 3);
  AKTreeNode* b = tree->AddItem("b", nullptr, a, -1, 2);  // after a
  AKTreeNode* deep = tree->AddItem("deep", b, nullptr, -1, 4);
  EXPECT_EQ(tree->GetRoot(), a);
  EXPECT_EQ(tree->NextSibling(a), b);
  EXPECT_EQ(tree->NextSibling(b), c);
  EXPECT_EQ(tree->NextSibling(c), nullptr);
  EXPECT_EQ(tree->PreviousSibling(a), nullptr);
  EXPECT_EQ(tree->FirstChild(b), deep);
  // Adding made the new item visible: its parent is expanded.
  EXPECT_EQ(tree->GetItemIndex(deep), 2);
  EXPECT_EQ(tree->GetItem(3), c);
  EXPECT_EQ(tree->GetData(deep), 4);
  char text[260];
  EXPECT_STREQ(tree->GetText(c, text), "c");
  tree->SelectItem(deep);
  EXPECT_EQ(tree->GetSelectedItem(), deep);
  tree->SelectItem(nullptr);
  EXPECT_EQ(tree->GetSelectedItem(), nullptr);
  tree->ChangeCheckState(0, true);
  EXPECT_TRUE(tree->IsRowChecked(0));
  EXPECT_FALSE(tree->IsRowChecked(-1));
  tree->DeleteItem(b);
  EXPECT_EQ(tree->NextSibling(a), c);
  // Deleting b takes its child along, so of the four rows only a and c remain.
  EXPECT_EQ(tree->GetNumberOfRows(), 2);
}

TEST_F(Controls, HyperlinksWithoutURLSendTheirIdentifier) {
  Build();
  dialog.CreateHyperLinkAlignedAt(90, "Details", "", 0, 20, 20, 120, 20);
  Show();
  auto* link = static_cast<LCocoaHyperLinkImpl*>(dialog.FindControl(90));
  EXPECT_EQ(link->GetLinkColor(), AKColor::FromBytes(0, 0, 238));
  Host()->Click(Native(), {40, 30});
  LRunLoop::RunPending();
  EXPECT_EQ(Count(90), 1);
  dialog.EnableControl(90, false);
  EXPECT_EQ(link->GetLinkColor(), AKColor::DisabledControlText());
  Host()->Click(Native(), {40, 30});
  LRunLoop::RunPending();
  // The count is still that of the first click, as the disabled link sent nothing.
  EXPECT_EQ(Count(90), 1);
  dialog.EnableControl(90, true);
  EXPECT_EQ(link->GetLinkColor(), AKColor::FromBytes(0, 0, 238));
  dialog.SetHyperLinkURL(90, "https://example.org/help");
  EXPECT_EQ(link->GetURL(), "https://example.org/help");
  dialog.ClearHyperLinkURL(90);
  EXPECT_TRUE(link->GetURL().empty());
}

TEST_F(Controls, TabsAndProgressBars) {
  Build();
  dialog.CreateTabViewAt(70, 10, 10, 300, 200);
  dialog.InsertTab(70, 0, "General");
  // An index past the end is accepted and adds the tab after the last one.
  dialog.InsertTab(70, 5, "Output");
  EXPECT_EQ(dialog.GetTabCount(70), 2);
  dialog.SelectTab(70, 1);
  EXPECT_EQ(dialog.GetCurrentTab(70), 1);
  dialog.RemoveAllTabs(70);
  EXPECT_EQ(dialog.GetTabCount(70), 0);

  dialog.CreateProgressBarAt(71, 10, 250, 200);
  // The dialog takes a fraction from 0 to 1, while the bar itself counts to 100: 0.5 is stored as
  // 50.
  dialog.SetProgressBarPos(71, 0.5);
  auto* bar = static_cast<LCocoaProgressBarImpl*>(dialog.FindControl(71));
  EXPECT_EQ(bar->GetDoubleValue(), 50);
  dialog.EnableProgressBarIndeterminate(71);
  EXPECT_TRUE(bar->IsIndeterminate());
  dialog.DisableProgressBarIndeterminate(71);
  EXPECT_FALSE(bar->IsIndeterminate());
  EXPECT_EQ(dialog.FindControl(71)->GetFrame().Height(), 16);
  dialog.CreateSeparatorAt(72, 0, 0, 100);
  EXPECT_EQ(dialog.FindControl(72)->GetFrame().Height(), 1);
}

TEST_F(Controls, DestroyDetachesPaintControlsOnHiddenTabPages) {
  Build();
  dialog.CreateTabViewAt(70, 10, 10, 300, 200);
  dialog.InsertTab(70, 0, "Shown");
  dialog.InsertTab(70, 1, "Hidden");
  dialog.SelectTab(70, 0);
  dialog.CreatePaintControl(10);
  struct Blank : LPaintControl {
    void Paint(LPaintContext*) override {}
  } control;
  control.Attach(&dialog, 10);
  ASSERT_TRUE(control.view);
  auto page = AKMake<AKView>(AKRect(0, 0, 100, 100));
  // Holds a reference while the view has no parent; taking it out of its superview might otherwise
  // release it before it is added to the page.
  AKRef<AKView> paint(dialog.FindControl(10));
  paint->RemoveFromSuperview();
  page->AddSubview(paint.Get());
  // Tab 0 is selected, so the page set on tab 1 is not on display. The control must still be
  // detached there, although its view is no longer among those shown in the window.
  static_cast<AKTabView*>(dialog.FindControl(70))->GetTabViewItemAtIndex(1)->SetView(page.Get());
  // Destroyed here and not left to TearDown, because the control is local to the test: it has to
  // be detached while it still exists, and the checks below read it afterwards.
  dialog.Destroy();
  EXPECT_EQ(control.window, nullptr);
  EXPECT_FALSE(control.view);
}

// ---- wizard

class CountingPage : public LWizardPage {
 public:
  explicit CountingPage(bool enabled = true) : enabled(enabled) {}
  bool IsPageEnabled() override { return enabled; }
  bool OnOK() override {
    // Counted before the answer is given, so a refused attempt counts as well.
    ++validations;
    return acceptOK;
  }
  void OnPageActivate() override { ++activations; }
  bool enabled;
  bool acceptOK = true;
  int validations = 0, activations = 0;
};

class Wizards : public wintest::WindowTest {
 protected:
  void TearDown() override {
    // The test may have ended the wizard already, so it is destroyed only while it still has a
    // view.
    if (wizard.view) wizard.Destroy();
    wintest::WindowTest::TearDown();
  }
  void Open() {
    ASSERT_TRUE(wizard.Open("Steps"));
    wizard.InitAndShow(1, true);
    LRunLoop::RunPending();
  }
  LWizard wizard;
};

TEST_F(Wizards, NextAndBackSkipDisabledPagesAndTheLastEndsWithOK) {
  CountingPage p1, p2(false), p3;
  wizard.AddPage(&p1, "One", "first", 200, 150, false);
  wizard.AddPage(&p2, "Two", "skipped", 200, 150, false);
  wizard.AddPage(&p3, "Three", "last", 100, 50, false);
  Open();
  EXPECT_EQ(wizard.GetCurrentPageIndex(), 0);
  EXPECT_EQ(wizard.maxPageWidth, 400);  // units of two points at scale 1
  EXPECT_TRUE(wizard.FindControl(kCommandWizardBack)->IsHidden());  // no Back on the first page
  // The OK command serves as Next. It validates the current page and moves to the next enabled
  // one, here from 0 straight to 2, without activating the disabled page between them.
  wizard.SendCommand(kCommandOK);
  EXPECT_EQ(wizard.GetCurrentPageIndex(), 2);
  EXPECT_EQ(p1.validations, 1);
  EXPECT_EQ(p2.activations, 0);
  // The last page shows Finish and Back, not Next.
  EXPECT_FALSE(wizard.FindControl(kCommandWizardFinish)->IsHidden());
  EXPECT_TRUE(wizard.FindControl(kCommandOK)->IsHidden());
  wizard.SendCommand(kCommandWizardBack);
  EXPECT_EQ(wizard.GetCurrentPageIndex(), 0);
  EXPECT_EQ(p3.validations, 0);  // Back validates nothing
  // A page that refuses OK holds the wizard where it is, until the same command is sent again with
  // the page accepting.
  p1.acceptOK = false;
  wizard.SendCommand(kCommandOK);
  EXPECT_EQ(wizard.GetCurrentPageIndex(), 0);
  p1.acceptOK = true;
  wizard.SendCommand(kCommandOK);
  wizard.SendCommand(kCommandWizardFinish);
  // Finish closes the wizard with the result of OK rather than its own command number, so callers
  // test for one value.
  EXPECT_EQ(wizard.GetResult(), kCommandOK);
}

}  // namespace
