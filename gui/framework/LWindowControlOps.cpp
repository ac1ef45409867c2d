// The window's operations on its controls by identifier: creation of buttons, simple controls,
// sliders, texts, up-downs, edit views, list views, pull-down lists, combo boxes and tab views,
// and the setters and getters that find a control by its identifier and kind. A missing control,
// or one of another kind, makes a setter do nothing and a getter answer its default.
#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/settings/LSettings.h"
#include "graphics/desktop/LGuiFont.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/framework/LThemeMetrics.h"
#include "gui/framework/LWindow.h"
#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKWindow.h"

namespace {

// The parking frame of several controls created without a position: it spans y from -300 to -270,
// wholly at negative coordinates, until a layout gives the control its real frame.
const AKRect kDefaultRect(0, -300, 500, 30);

// The cast folds two failures into one: a missing control and a control of another kind both come
// back as null, since dynamic_cast of a null pointer is null. One test at the caller therefore
// covers both.
template <class T>
T* Find(const LWindow* w, int id) {
  return dynamic_cast<T*>(w->FindControl(id));
}

// The platform's number of the bezel border of a scroll view.
constexpr int kBezelBorder = 2;

// The edit view of an identifier: the document of the scroll view that carries it.
LCocoaEditViewImpl* FindEditView(const LWindow* w, int id) {
  // The identifier leads to the scroll view and not to the edit view inside it, so a plain Find
  // for the edit view's class is no substitute for this two-step lookup.
  auto* scroll = dynamic_cast<AKScrollView*>(w->FindControl(id));
  return scroll ? dynamic_cast<LCocoaEditViewImpl*>(scroll->GetDocumentView()) : nullptr;
}

// Takes the same two steps as FindEditView. MakeListView gives the list its scroll view's number
// as a tag too, yet this lookup succeeds only when FindControl answers the scroll view.
LCocoaListViewImpl* FindListView(const LWindow* w, int id) {
  auto* scroll = dynamic_cast<AKScrollView*>(w->FindControl(id));
  return scroll ? dynamic_cast<LCocoaListViewImpl*>(scroll->GetDocumentView()) : nullptr;
}

// The target of the command setters: the control, or the document of a scroll view.
AKView* CommandTarget(const LWindow* w, int id) {
  // Commands have to be stored on the view that raises the events, which for compound controls is
  // an inner part.
  AKView* v = w->FindControl(id);
  // A scroll view without a document yields null here, which is why callers test the result before
  // they store a command.
  if (auto* scroll = dynamic_cast<AKScrollView*>(v)) return scroll->GetDocumentView();
  // An up-down is typed into through its text part, so text commands belong there.
  // SetUpDownChangeCommand picks the same part.
  if (auto* updown = dynamic_cast<LCocoaInputUpDownImpl*>(v)) return updown->GetTextPart();
  return v;
}

// Both must hold: the dark theme enabled as a whole, and this window taking part in it. Every dark
// branch in the creation methods goes through this test.
bool Dark(const LWindow* w) { return IsDarkThemeEnabled() && w->darkTheme; }

// The cells of a row's text: separated by tabs.
std::vector<std::string> SplitCells(const char* text) {
  // Empty cells are kept, so columns stay in step: "a\t\tb" gives "a", "" and "b". An empty or
  // null text still gives one empty cell.
  std::vector<std::string> cells;
  const std::string t = text ? text : "";
  size_t at = 0;
  for (;;) {
    const size_t tab = t.find('\t', at);
    // A tab at the very end leaves the start equal to the length, for which substr answers an
    // empty string, so "a\t" gives two cells.
    cells.push_back(t.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  return cells;
}

}  // namespace

// ---- shared creation steps

namespace {

// A rectangle on the device-pixel grid of the window (edges to the nearest pixel).
AKRect Aligned(const LWindow* w, double x, double y, double width, double height) {
  // Without a content view there is nothing to place the control in, and the frame is empty.
  if (!w->view) return AKRect();
  // The scale is held at 1 or more, so the divisions below cannot meet a zero.
  const double s = std::max(1.0, w->GetBackingScaleFactor());
  // Edges are rounded, not the size, so that two rectangles sharing an edge still share it
  // afterwards. At scale 2, x 10.3 and width 5.3 give edges round(20.6) / 2 = 10.5 and round(31.2)
  // / 2 = 15.5, hence a width of 5.
  const double x0 = std::round(x * s) / s, y0 = std::round(y * s) / s;
  const double x1 = std::round((x + width) * s) / s, y1 = std::round((y + height) * s) / s;
  return AKRect(x0, y0, x1 - x0, y1 - y0);
}

// Puts a finished control into the window and hands back a plain pointer. The view's list of
// subviews holds the reference that outlives the caller's own. Callers pass false for dark when
// they apply the dark look themselves afterwards, or when the control takes none.
template <class T>
T* Add(LWindow* w, const AKRef<T>& control, bool dark = true) {
  if (w->view) w->view->AddSubview(control.Get());
  if (dark && Dark(w)) EnableViewDarkTheme(control.Get(), true);
  return control.Get();
}

// A control of the window's own kind: made, given its identifier, added, dark when the window is.
template <class T>
T* AddWithID(LWindow* w, const AKRect& rect, int id) {
  // Serves the classes that are constructed from a frame and a window and that have SetID. Kinds
  // built without a window, such as separators, are made by hand in their own methods.
  auto control = AKMake<T>(rect, w);
  control->SetID(id);
  return Add(w, control);
}

// Adding one half before the cut to int rounds a positive height to the nearest pixel: a character
// height of 20 with factor 1.23 gives 24.6 + 0.5, cut to 25. The result is in device pixels, like
// the character height.
int CharHeightRounded(const LWindow* w, double k) { return int(w->charHeightPixels * k + 0.5); }

// Chooses the button's type and the placement of its image and text. It reads the tag and the
// title from the button itself, so the identifier and the caption must be set before it is called.
void ApplyButtonFlags(LCocoaButtonImpl* b, const LButtonFlags& flags) {
  // The help command decides first, so a button with that identifier becomes a help button even
  // when the toggle flag is set.
  if (b->GetTag() == kCommandHelp) b->SetTypeHelpButton();
  else if (flags.toggle) b->SetTypeCheckButton();
  else b->SetTypeCoolButton();
  // Only these two modes give the button an image. With any other value, the text position decides
  // nothing but left alignment.
  if (flags.imageMode == 1 || flags.imageMode == 2) {
    // Without a title the text position has no meaning, so it is not looked at and the image
    // stands alone.
    if (b->GetTitle().empty()) {
      b->SetImagePosition(kAKImageOnly);
    } else if (flags.textPosition == 0) {
      b->SetTextAlignmentLeft();
      b->SetImagePosition(kAKImageLeft);
    } else if (flags.textPosition == 2) {
      b->SetTextBelowImage();
    } else {
      b->SetImagePosition(kAKImageLeft);
    }
  } else if (flags.textPosition == 0) {
    b->SetTextAlignmentLeft();
  } else {
    // Reached without an image mode and with a text position other than 0.
    b->SetImagePosition(kAKNoImage);
  }
}

// Only the address of this constant matters: it is the unique key under which the view keeps its
// current radio group. The value 0 is not read.
const char kRadioGroupKey = 0;

// Answers the group that new radio buttons should join, or null when there is no view, no group
// was begun, or the group has since left the view.
LCocoaRadioButtonGroupImpl* CurrentRadioGroup(LWindow* w) {
  if (!w->view) return nullptr;
  // The view keeps the group as a plain number, which holds no reference. The pointer is thus not
  // to be used before it has been matched against the live subviews.
  auto* group = reinterpret_cast<LCocoaRadioButtonGroupImpl*>(w->view->GetAssociatedValue(&kRadioGroupKey));
  // The group is one of the content view's subviews while it is current.
  if (group) {
    // Only addresses are compared here, so a group that is already gone is not dereferenced.
    for (const AKRef<AKView>& sub : w->view->GetSubviews()) {
      if (sub.Get() == group) return group;
    }
  }
  return nullptr;
}

}  // namespace

// ---- buttons

AKView* LWindow::CreateButtonWithFlags(int id, const char* caption, const LButtonFlags& flags) {
  // The shared path of buttons without a position. Identifier and caption come before the flags,
  // because ApplyButtonFlags reads both, and the dark look comes last, when type and image
  // position are settled.
  auto b = AKMake<LCocoaButtonImpl>(kDefaultRect, this);
  b->SetID(id);
  b->SetText(caption);
  Add(this, b, false);
  ApplyButtonFlags(b.Get(), flags);
  if (Dark(this)) EnableViewDarkTheme(b.Get(), true);
  return b.Get();
}

AKView* LWindow::CreateButton(int id, const char* caption) {
  return CreateButtonWithFlags(id, caption, LButtonFlags());
}

AKView* LWindow::CreateEmptyButton(int id) { return CreateButton(id, ""); }

AKView* LWindow::CreateButtonAt(int id, const char* caption, const LButtonFlags& flags, int x,
                                int y, int w, int h) {
  // With bezel margins the frame grows by 4 both ways and starts 2 further left, while y stays. A
  // button asked for at x 10, 80 by 20, gets x 8 and 84 by 24, so the extra height all goes to the
  // far edge.
  const int d = TakesBezelMargins(Dark(this)) ? 4 : 0;
  auto b = AKMake<LCocoaButtonImpl>(Aligned(this, x - d / 2, y, w + d, h + d), this);
  b->SetID(id);
  b->SetText(caption);
  Add(this, b, false);
  ApplyButtonFlags(b.Get(), flags);
  if (Dark(this)) EnableViewDarkTheme(b.Get(), true);
  return b.Get();
}

AKView* LWindow::CreatePushButtonAt(int id, const char* caption, int x, int y, int w, int h) {
  // The downcast relies on CreateButtonAt returning an LCocoaButtonImpl in every case. The push
  // type set next replaces the type that the flags chose.
  auto* b = static_cast<LCocoaButtonImpl*>(CreateButtonAt(id, caption, LButtonFlags(), x, y, w, h));
  b->SetTypePushButton();
  return b;
}

AKView* LWindow::CreatePushButton(int id, const char* caption) {
  // Unlike the forms that use kDefaultRect, this button starts at 0, 0. Its width follows the
  // scale, 192 at scale 2, and its height follows the character height.
  return CreatePushButtonAt(id, caption, 0, 0, int(96 * GetBackingScaleFactor()),
                            CharHeightRounded(this, 1.23));
}

void LWindow::SetScrollViewFramed(int id, bool framed) {
  // Works on the scroll view itself, so it serves edit, list and tree views alike.
  if (auto* scroll = dynamic_cast<AKScrollView*>(FindControl(id))) scroll->SetBorderType(framed ? kBezelBorder : 0);
}

void LWindow::SetButtonThemeIcon(int id, const char* iconName) {
  // A null name is passed on as an empty one.
  if (auto* button = dynamic_cast<AKButton*>(FindControl(id))) button->SetThemeIconName(iconName ? iconName : "");
}

AKView* LWindow::CreateOKButtonWithTextAt(int x, int y, int w, const char* caption) {
  // The button takes the OK command as its identifier. MakeDefaultButton finds it by that
  // identifier, so it can run only after the button is in the window.
  AKView* b = CreatePushButtonAt(kCommandOK, caption, x, y, w, GetStandardButtonHeightInPoints());
  MakeDefaultButton(kCommandOK);
  return b;
}

AKView* LWindow::CreateOKButtonAt(int x, int y, int w) { return CreateOKButtonWithTextAt(x, y, w, "OK"); }

AKView* LWindow::CreateCancelButtonAt(int x, int y, int w) {
  // As with OK, the lookup inside MakeCancelButton needs the button to be added first.
  AKView* b = CreatePushButtonAt(kCommandCancel, "Cancel", x, y, w, GetStandardButtonHeightInPoints());
  MakeCancelButton(kCommandCancel);
  return b;
}

AKView* LWindow::CreateHelpButtonAt(int x, int y) {
  // One side serves as width and height, giving a square frame. The identifier alone makes
  // ApplyButtonFlags pick the help type, so no flag is needed.
  const int side = GetStandardButtonHeightInPoints();
  return CreateButtonAt(kCommandHelp, "", LButtonFlags(), x, y, side, side);
}

// Creates the pair without positions, for a layout to place. Each Make call follows the creation
// of its button because it looks the button up by identifier.
void LWindow::CreateOKCancelButtonsWithText(const char* okCaption) {
  CreateButtonWithFlags(kCommandOK, okCaption, LButtonFlags());
  MakeDefaultButton(kCommandOK);
  CreateButtonWithFlags(kCommandCancel, "Cancel", LButtonFlags());
  MakeCancelButton(kCommandCancel);
}

void LWindow::CreateOKCancelHelpButtonsWithText(const char* okCaption) {
  CreateOKCancelButtonsWithText(okCaption);
  CreateButtonWithFlags(kCommandHelp, "", LButtonFlags());
}

void LWindow::CreateCloseButton() {
  // The close button carries the OK command, so whatever handles OK also handles closing, and
  // SetButtonText with that identifier reaches it.
  CreateButtonWithFlags(kCommandOK, "Close", LButtonFlags());
  MakeDefaultButton(kCommandOK);
}

AKView* LWindow::CreateCoolTextButton(int id, const char* caption) {
  auto b = AKMake<LCocoaButtonImpl>(kDefaultRect, this);
  b->SetID(id);
  b->SetTypeCoolButton();
  b->SetText(caption);
  // Set explicitly because this path does not go through ApplyButtonFlags, which otherwise settles
  // the image position.
  b->SetImagePosition(kAKNoImage);
  return Add(this, b);
}

AKView* LWindow::CreateCoolImageButton(int id) {
  auto b = AKMake<LCocoaButtonImpl>(kDefaultRect, this);
  b->SetID(id);
  b->SetTypeCoolButton();
  // The counterpart of CreateCoolTextButton: no caption is set, and the image alone is shown.
  b->SetImagePosition(kAKImageOnly);
  return Add(this, b);
}

AKView* LWindow::CreateCheckBoxAt(int id, const char* caption, int x, int y, int w, int h) {
  // The frame is taken as given, without Aligned. Whole points lie on the pixel grid at scale 1 or
  // 2, but need not at a fractional scale.
  auto b = AKMake<LCocoaButtonImpl>(AKRect(x, y, w, h), this);
  b->SetID(id);
  b->SetText(caption);
  b->SetTypeCheckBox();
  b->SetTextAlignmentLeft();
  return Add(this, b);
}

AKView* LWindow::CreateCheckBox(int id, const char* caption) {
  // The same numbers as kDefaultRect, passed one by one because the positioned form takes
  // integers.
  return CreateCheckBoxAt(id, caption, 0, -300, 500, 30);
}

// Starts a new set of mutually dependent radio buttons. Groups begun earlier stay in the view with
// the buttons they hold; only the choice of group for later buttons changes.
void LWindow::BeginRadioGroup() {
  if (!view) return;
  // The group covers the bounds of the whole view, so that the buttons inside it can be given the
  // coordinates the caller uses for the window.
  auto group = AKMake<LCocoaRadioButtonGroupImpl>(view->GetBounds(), this);
  group->SetAutoresizingMask(18);
  view->AddSubview(group.Get());
  // Replaces the previous group under the same key. The number holds no reference; the view's
  // subview list, filled on the line before, does.
  view->SetAssociatedValue(&kRadioGroupKey, reinterpret_cast<uint64_t>(group.Get()));
}

// Places the button inside the current group and not directly in the content view, which is why it
// does not use Add.
AKView* LWindow::CreateRadioButtonAt(int id, const char* caption, int x, int y, int w, int h) {
  if (!view) return nullptr;
  // The first radio button of a window needs no explicit group: one is begun here. Since the view
  // exists, the second lookup then finds the group just added.
  if (!CurrentRadioGroup(this)) BeginRadioGroup();
  LCocoaRadioButtonGroupImpl* group = CurrentRadioGroup(this);
  auto b = AKMake<LCocoaButtonImpl>(AKRect(x, y, w, h), this);
  b->SetID(id);
  b->SetTypeRadioButton();
  b->SetText(caption);
  group->AddSubview(b.Get());
  // Set once more after the button has joined the group, so that the requested frame is the one
  // that stands.
  b->SetFrame(AKRect(x, y, w, h));
  if (Dark(this)) EnableViewDarkTheme(b.Get(), true);
  return b.Get();
}

AKView* LWindow::CreateRadioButton(int id, const char* caption) {
  return CreateRadioButtonAt(id, caption, 0, -300, 500, 30);
}

AKView* LWindow::CreateRadioButtonNewGroup(int id, const char* caption) {
  // Beginning the group first is what separates this button from the radio buttons made before it.
  // Those created later with the plain form join it.
  BeginRadioGroup();
  return CreateRadioButton(id, caption);
}

void LWindow::SetButtonText(int id, const char* text) {
  if (auto* b = Find<LCocoaButtonImpl>(this, id)) b->SetText(text);
}

void LWindow::MakeDefaultButton(int id) {
  if (auto* b = Find<LCocoaButtonImpl>(this, id)) b->BecomeDefaultButton();
}

void LWindow::MakeCancelButton(int id) {
  if (auto* b = Find<LCocoaButtonImpl>(this, id)) {
    // The escape character as key equivalent makes the Escape key press this button.
    b->SetKeyEquivalent("\x1b");
    // The push type replaces the one given at creation, so cancel buttons made through
    // CreateButtonWithFlags end up as push buttons too.
    b->SetTypePushButton();
  }
}

void LWindow::SetButtonState(int id, int state) {
  auto* b = Find<LCocoaButtonImpl>(this, id);
  if (!b) return;
  // The low byte: 0 off, 1 on, 0xFF (-1) mixed.
  const int8_t low = int8_t(state & 0xFF);
  // The mixed state has to be allowed before it is set. Only the low byte counts, so 0xFF and -1
  // both arrive here as -1, while 256 means off.
  if (low == -1) b->SetAllowsMixedState(true);
  b->SetState(low);
}

// The two-state form of SetButtonState. Radio buttons take the other setter's path; check boxes
// and toggles are set directly.
void LWindow::SetButtonCheck(int id, bool checked) {
  auto* b = Find<LCocoaButtonImpl>(this, id);
  if (!b) return;
  if (b->IsTypeRadioButton()) {
    SetButtonState(id, checked ? 1 : 0);
    return;
  }
  b->SetState(checked ? kAKOnState : kAKOffState);
  // A toggle made through the toggle flag shows its state in its text colour, so the colour is
  // refreshed after the state has changed.
  if (b->IsTypeCheckButton()) b->UpdateCheckTypeTextColor();
}

// A mixed button does not count as checked here; IsButtonStateSet is the test that includes it.
bool LWindow::IsButtonChecked(int id) const {
  auto* b = Find<LCocoaButtonImpl>(this, id);
  return b && b->GetState() == kAKOnState;
}

// True for on and for mixed, in contrast to IsButtonChecked.
bool LWindow::IsButtonStateSet(int id) const {
  auto* b = Find<LCocoaButtonImpl>(this, id);
  return b && b->GetState() != kAKOffState;
}

// Answers 0 for off, 1 for mixed, 2 for on and -1 for no such button. These are not the numbers
// SetButtonState takes: there 1 means on and the low byte 0xFF means mixed, so a value read here
// must be translated before it is set.
int LWindow::GetButtonTriState(int id) const {
  auto* b = Find<LCocoaButtonImpl>(this, id);
  if (!b) return -1;
  return b->GetState() == kAKOffState ? 0 : b->GetState() == kAKOnState ? 2 : 1;
}

void LWindow::PressButton(int id) {
  auto* b = Find<LCocoaButtonImpl>(this, id);
  if (!b) return;
  // The command may lead to the button being removed from the window, so a reference is held until
  // the call has returned.
  AKRef<AKView> keep(b);
  // The state is set before the command goes out, so that a handler asking for it finds the button
  // on.
  b->SetState(kAKOnState);
  b->SendCommandDown();
}

void LWindow::CheckRadioButtonRange(int first, int last, int checked) {
  // Both ends are included. A checked identifier outside the range switches the whole range off,
  // and gaps in the numbering do no harm because missing buttons are skipped.
  for (int id = first; id <= last; ++id) SetButtonState(id, id == checked ? 1 : 0);
}

void LWindow::SetButtonCommands(int id, int down, int up) {
  auto* b = Find<LCocoaButtonImpl>(this, id);
  if (!b) return;
  b->SetCommandDown(down);
  b->SetCommandUp(up);
}

// Measures a caption with a temporary button that is not added to the window. The answer is in
// device pixels and at least 96 points' worth of them.
int LWindow::MeasurePushButtonWidth(const char* caption) const {
  // The constructor takes a mutable window, hence the const_cast in this const method.
  LCocoaButtonImpl probe(AKRect(), const_cast<LWindow*>(this));
  probe.SetTypePushButton();
  probe.SetText(caption);
  const double s = GetBackingScaleFactor();
  // The padded width is cut to whole points before it is scaled. An intrinsic width of 100.6 at
  // scale 2 gives trunc(104.6) = 104, then 208, which exceeds the minimum of 192.
  return std::max(int(96 * s), int(s * std::trunc(probe.GetIntrinsicContentSize().width + 4)));
}

// Makes a titled frame around controls and opens a fresh radio group, so that radio buttons
// created next are exclusive among themselves. The unnamed argument is ignored.
AKView* LWindow::CreateGroupBoxAt(int id, const char* title, int, int x, int y, int w, int h) {
  auto g = AKMake<LCocoaGroupImpl>(Aligned(this, x, y, w, h), title);
  g->SetTag(id);
  // Positioned below its siblings, so the box does not cover controls that were created before it.
  if (view) view->AddSubviewPositioned(g.Get(), kAKWindowBelow, nullptr);
  if (Dark(this)) EnableViewDarkTheme(g.Get(), true);
  BeginRadioGroup();
  return g.Get();
}

AKView* LWindow::CreateGroupBox(int id, const char* title) {
  // The frame starts empty and has to be set by a layout. In other respects this equals
  // CreateGroupBoxAt, including the new radio group.
  auto g = AKMake<LCocoaGroupImpl>(AKRect(), title);
  g->SetTag(id);
  if (view) view->AddSubviewPositioned(g.Get(), kAKWindowBelow, nullptr);
  if (Dark(this)) EnableViewDarkTheme(g.Get(), true);
  BeginRadioGroup();
  return g.Get();
}

AKView* LWindow::CreateSeparator(int id) {
  auto sep = AKMake<LCocoaSeparatorImpl>(kDefaultRect);
  // A separator is built without a window and carries its identifier as a plain tag, as do the
  // group boxes, images, progress bars and tab views.
  sep->SetTag(id);
  return Add(this, sep);
}

AKView* LWindow::CreateSeparatorAt(int id, int x, int y, int w) {
  // One point high, which becomes two device pixels at scale 2.
  auto sep = AKMake<LCocoaSeparatorImpl>(Aligned(this, x, y, w, 1));
  sep->SetTag(id);
  return Add(this, sep);
}

AKView* LWindow::CreatePlainImageAt(int id, int x, int y, int w, int h) {
  const double s = GetBackingScaleFactor();
  // Position and size arrive in device pixels and are turned into points without rounding to the
  // grid: x 100 at scale 2 becomes 50. The Aligned forms take points instead, so the two must not
  // be mixed up.
  auto image = AKMake<LCocoaImageControlImpl>(AKRect(x / s, y / s, w / s, h / s));
  image->SetTag(id);
  return Add(this, image, false);
}

AKView* LWindow::CreateProgressBar(int id) {
  auto bar = AKMake<LCocoaProgressBarImpl>(kDefaultRect);
  bar->SetTag(id);
  return Add(this, bar, false);
}

AKView* LWindow::CreateProgressBarAt(int id, int x, int y, int w) {
  // The height is fixed at 16 points; the caller chooses only the width.
  auto bar = AKMake<LCocoaProgressBarImpl>(Aligned(this, x, y, w, 16));
  bar->SetTag(id);
  return Add(this, bar, false);
}

void LWindow::SetProgressBarPos(int id, double fraction) {
  // Callers give a fraction from 0 to 1 while the bar counts to 100: 0.25 becomes 25.
  if (auto* bar = Find<LCocoaProgressBarImpl>(this, id)) bar->SetDoubleValue(fraction * 100);
}

void LWindow::EnableProgressBarIndeterminate(int id) {
  if (auto* bar = Find<LCocoaProgressBarImpl>(this, id)) bar->EnableIndeterminate(true);
}

void LWindow::DisableProgressBarIndeterminate(int id) {
  if (auto* bar = Find<LCocoaProgressBarImpl>(this, id)) bar->EnableIndeterminate(false);
}

// ---- sliders

AKView* LWindow::CreateTrackBarWithFlags(int id, const LTrackBarFlags& flags) {
  auto t = AKMake<LCocoaTrackBarImpl>(AKRect(0, -300, 500, 20), this);
  t->SetID(id);
  if (flags.valueToolTip) t->SetShowToolTip(true);
  return Add(this, t);
}

AKView* LWindow::CreateTrackBarAt(int id, const LTrackBarFlags& flags, int x, int y, int w, int min,
                                  int max) {
  // Heights in points, as the rest of the frame: the character height is in device pixels. Under
  // the theme, tall enough for the knob and the tick marks below it.
  const double s = GetBackingScaleFactor();
  // With a character height of 20 at scale 2 the first term is int(26.3) / 2 = 13 points. When a
  // theme painter exists, the marked height is the lower bound; without one, the bound is 0 and
  // changes nothing.
  const double h = std::max(int(charHeightPixels * 1.29 + 0.5) / s, AKGetThemePainter() ? AKSlider::MarkedHeight() : 0.0);
  auto t = AKMake<LCocoaTrackBarImpl>(Aligned(this, x, y, w, h), this);
  t->SetID(id);
  t->SetMinValue(min);
  t->SetMaxValue(max);
  if (flags.valueToolTip) t->SetShowToolTip(true);
  return Add(this, t);
}

void LWindow::SetTrackBarRange(int id, int min, int max) {
  if (auto* t = Find<LCocoaTrackBarImpl>(this, id)) {
    t->SetMinValue(min);
    t->SetMaxValue(max);
  }
}

// Converts a position counted from the top into the slider's own value. It uses the range and the
// orientation in force now, so both should be set before the position.
void LWindow::SetTrackBarPos(int id, int value) {
  auto* t = Find<LCocoaTrackBarImpl>(this, id);
  // Mirroring within the range: from 0 to 10, position 3 is stored as 10 + 0 - 3 = 7 on a vertical
  // slider. GetTrackBarPos applies the same sum in reverse.
  if (!t) return;
  // A vertical slider runs upwards while the framework counts from the top.
  t->SetDoubleValue(t->IsVertical() ? t->GetMaxValue() + t->GetMinValue() - value : value);
}

int LWindow::GetTrackBarPos(int id) const {
  auto* t = Find<LCocoaTrackBarImpl>(this, id);
  if (!t) return 0;
  // The slider's own value is cut to a whole number before any mirroring: with a range of 0 to 10,
  // a vertical slider at 7.6 counts as 7 and answers 3.
  const int v = int(std::trunc(t->GetDoubleValue()));
  return t->IsVertical() ? int(t->GetMinValue() + t->GetMaxValue()) - v : v;
}

void LWindow::SetTrackBarVertical(int id, bool vertical) {
  // The stored value is not converted here, while the getter mirrors it according to the
  // orientation. The orientation is therefore best settled before SetTrackBarPos is called.
  if (auto* t = Find<LCocoaTrackBarImpl>(this, id)) t->SetVertical(vertical ? 1 : 0);
}

void LWindow::SetTrackBarChangeCommand(int id, int command) {
  // The change and release commands live under separate keys, so a slider can carry both at once.
  if (auto* t = Find<LCocoaTrackBarImpl>(this, id)) SetViewCommandId(t, command, &LCommandKeys::kSliderChanged);
}

void LWindow::SetTrackBarReleaseCommand(int id, int command) {
  if (auto* t = Find<LCocoaTrackBarImpl>(this, id)) SetViewCommandId(t, command, &LCommandKeys::kSliderReleased);
}

// ---- scroll bars

namespace {

// The plain form of both scroll bars. The thickness comes from the platform's scroller width and
// the length is a provisional 500 for a layout to replace.
AKView* AddScrollBar(LWindow* w, int id, bool vertical) {
  const double t = AKScroller::ScrollerWidth(0, 0);
  auto bar = AKMake<LCocoaScrollBarImpl>(vertical ? AKRect(0, 0, t, 500) : AKRect(0, -300, 500, t), w);
  bar->SetID(id);
  Add(w, bar);
  // Enabled explicitly, once the bar is in the window.
  bar->SetEnabled(true);
  return bar.Get();
}

// The positions the knob can travel over: the range less the thumb (0 or less: none).
double Travel(const LCocoaScrollBarImpl* bar) {
  // A range of 0 to 100 with a thumb of 10 leaves 90 positions. Converting before the subtraction
  // keeps a wide range from overflowing an int.
  return double(bar->GetMaxValue()) - bar->GetMinValue() - bar->GetThumbSize();
}

}  // namespace

AKView* LWindow::CreateHorizontalScrollBar(int id) { return AddScrollBar(this, id, false); }

AKView* LWindow::CreateVerticalScrollBar(int id) { return AddScrollBar(this, id, true); }

// Sets the bounds alone. The knob's proportion is computed only in SetScrollBarThumbSize, and the
// position is stored as a fraction, so after a change of range the thumb size and the position
// have to be set again, in that order.
void LWindow::SetScrollBarRange(int id, int min, int max) {
  if (auto* bar = Find<LCocoaScrollBarImpl>(this, id)) {
    bar->SetMinValue(min);
    bar->SetMaxValue(max);
  }
}

void LWindow::SetScrollBarThumbSize(int id, int size) {
  auto* bar = Find<LCocoaScrollBarImpl>(this, id);
  if (!bar) return;
  // The size is kept as a number for Travel, besides the proportion drawn below.
  bar->SetThumbSize(size);
  const double range = double(bar->GetMaxValue()) - bar->GetMinValue();
  // An empty range shows a knob over the whole track rather than dividing by zero.
  bar->SetKnobProportion(range > 0 ? size / range : 1.0);
}

// Stores the position as a fraction of the travel, so the range and the thumb size must be in
// place first.
void LWindow::SetScrollBarPos(int id, int pos) {
  auto* bar = Find<LCocoaScrollBarImpl>(this, id);
  if (!bar) return;
  const double travel = Travel(bar);
  // When the thumb fills the range there is no position to choose, and the bar's value stays as it
  // was.
  if (travel <= 0) return;
  const double min = bar->GetMinValue();
  // Positions beyond either end are held at that end. With a range of 0 to 100 and a thumb of 10,
  // position 30 becomes 30 / 90, about 0.333, and 95 is treated as 90, which gives 1.
  bar->SetDoubleValue((std::clamp(double(pos), min, min + travel) - min) / travel);
}

int LWindow::GetScrollBarPos(int id) const {
  auto* bar = Find<LCocoaScrollBarImpl>(this, id);
  if (!bar) return 0;
  // A negative travel is raised to 0, so a bar that cannot move answers its minimum.
  const double travel = std::max(0.0, Travel(bar));
  // Rounded, so that a position set is the position read back (1/3 of 90 times 90 is 29.99...).
  return int(std::llround(bar->GetDoubleValue() * travel + bar->GetMinValue()));
}

void LWindow::SetScrollBarChangeCommand(int id, int command) {
  if (auto* bar = Find<LCocoaScrollBarImpl>(this, id))
    SetViewCommandId(bar, command, &LCommandKeys::kScrollBarChanged);
}

int LWindow::GetScrollBarWidth() const {
  // The platform's width is in points; the result is in device pixels, rounded. A scroller 15
  // points wide at scale 2 gives 30.
  return int(std::max(1.0, GetBackingScaleFactor()) * AKScroller::ScrollerWidth(0, 0) + 0.5);
}

// ---- static texts and inputs

namespace {

// Any value not listed leaves the field's own setting alone, both for the alignment and for the
// ellipsis.
void ApplyStaticFlags(LCocoaTextFieldImpl* t, const LStaticTextFlags& flags, bool vertical) {
  if (flags.horizontalAlign == 0) t->SetAlignment(kAKTextAlignmentLeft);
  else if (flags.horizontalAlign == 1) t->SetAlignment(kAKTextAlignmentCenter);
  else if (flags.horizontalAlign == 2) t->SetAlignment(kAKTextAlignmentRight);
  (void)vertical;
  if (flags.ellipsis == 1) t->SetLineBreakMode(kAKLineBreakByTruncatingMiddle);
  else if (flags.ellipsis == 2) t->SetLineBreakMode(kAKLineBreakByTruncatingTail);
}

// Gives static texts their dark look. The colours are set after the theme has been enabled, so
// they are the ones that stay; the background is lighter than the one for inputs.
void ApplyStaticDark(const LWindow* w, LCocoaTextFieldImpl* t) {
  if (!Dark(w)) return;
  EnableViewDarkTheme(t, true);
  t->SetTextColor(AKColor::White());
  t->SetBackgroundColor(AKColor::FromBytes(75, 75, 75));
}

// Inputs and the text part of combo boxes: light text on the dark field colour.
void ApplyInputDark(const LWindow* w, AKTextField* t) {
  if (!Dark(w)) return;
  EnableViewDarkTheme(t, true);
  t->SetTextColor(AKColor::White());
  t->SetBackgroundColor(AKColor::FromBytes(48, 48, 48));
}

}  // namespace

AKView* LWindow::CreateStaticText(int id, const char* text) {
  // A narrow provisional frame whose height follows the character height, so that a layout finds
  // one line of text already fitting.
  auto t = AKMake<LCocoaTextFieldImpl>(AKRect(0, -300, 8, int(charHeightPixels * 1.23 + 0.5)), this,
                                       LCocoaTextFieldImpl::kStatic);
  t->SetID(id);
  t->SetText(text);
  // Add is told to leave the dark look out, since ApplyStaticDark does that together with the
  // colours.
  Add(this, t, false);
  ApplyStaticDark(this, t.Get());
  return t.Get();
}

AKView* LWindow::CreateStaticTextWithFlags(int id, const char* text, const LStaticTextFlags& flags) {
  // The downcast holds because CreateStaticText builds exactly this class.
  auto* t = static_cast<LCocoaTextFieldImpl*>(CreateStaticText(id, text));
  ApplyStaticFlags(t, flags, true);
  return t;
}

AKView* LWindow::CreateStaticTextAt(int id, const char* text, const LStaticTextFlags& flags, int x,
                                    int y, int w, int h) {
  auto t = AKMake<LCocoaTextFieldImpl>(Aligned(this, x, y, w, h), this, LCocoaTextFieldImpl::kStatic);
  t->SetID(id);
  t->SetText(text);
  ApplyStaticFlags(t.Get(), flags, false);
  Add(this, t, false);
  ApplyStaticDark(this, t.Get());
  return t.Get();
}

AKView* LWindow::CreateLabelBesideAt(int id, const char* text, const LStaticTextFlags& flags, int x, int w,
                                     int controlTop, int controlHeight) {
  // Created at the control's top with a provisional height of 21; the vertical position is
  // corrected next.
  AKView* label = CreateStaticTextAt(id, text, flags, x, controlTop, w, 21);
  // Only y changes. The x is read back from the frame, so the value already rounded to the pixel
  // grid is kept.
  label->SetFrameOrigin({label->GetFrame().MinX(), LabelTopBeside(this, controlTop, controlHeight)});
  return label;
}

void LWindow::SetStaticText(int id, const char* text) {
  auto* t = Find<LCocoaTextFieldImpl>(this, id);
  // Static texts and inputs share one class and differ by kind. The test keeps this setter from
  // overwriting what a user typed into an input with the same identifier.
  if (t && t->GetKind() == LCocoaControlKind::kTextStatic) t->SetText(text);
}

void LWindow::SetStaticTextColor(int id, const LGuiColor& color) {
  auto* t = Find<LCocoaTextFieldImpl>(this, id);
  // Each channel is reduced to its high byte: 0xFFFF becomes 255 and 0x8000 becomes 128. There is
  // no test of the kind here, so inputs take the colour as well.
  if (t) t->SetTextColor(AKColor::FromBytes(uint8_t(color.red >> 8), uint8_t(color.green >> 8), uint8_t(color.blue >> 8)));
}

namespace {

// Prepares an input with all its flags but does not add it. The caller receives the reference,
// adds the field and then applies the dark colours, as both CreateEdit forms do.
AKRef<LCocoaTextFieldImpl> MakeInput(LWindow* w, const AKRect& rect, int id, const LTextInputFlags& flags) {
  auto t = AKMake<LCocoaTextFieldImpl>(rect, w, LCocoaTextFieldImpl::kInput);
  if (flags.password) t->SetPassword(true);
  t->SetID(id);
  if (flags.horizontalAlign == 0) t->SetAlignment(kAKTextAlignmentLeft);
  else if (flags.horizontalAlign == 1) t->SetAlignment(kAKTextAlignmentCenter);
  else if (flags.horizontalAlign == 2) t->SetAlignment(kAKTextAlignmentRight);
  if (flags.numbersOnly) t->SetNumberOnly();
  if (flags.readOnly) t->SetReadOnly();
  return t;
}

}  // namespace

AKView* LWindow::CreateEdit(int id, const LTextInputFlags& flags) {
  // A parked frame like kDefaultRect, but 21 high.
  AKRef<LCocoaTextFieldImpl> t = MakeInput(this, AKRect(0, -300, 500, 21), id, flags);
  Add(this, t, false);
  ApplyInputDark(this, t.Get());
  return t.Get();
}

AKView* LWindow::CreateEditAt(int id, const LTextInputFlags& flags, int x, int y, int w, int h) {
  AKRef<LCocoaTextFieldImpl> t = MakeInput(this, Aligned(this, x, y, w, h), id, flags);
  Add(this, t, false);
  ApplyInputDark(this, t.Get());
  return t.Get();
}

void LWindow::SetControlText(int id, const char* text) {
  // Edit views are tried first, because their identifier leads to a scroll view that none of the
  // text field casts below would match.
  if (LCocoaEditViewImpl* e = FindEditView(this, id)) {
    e->SetText(text);
    return;
  }
  AKView* v = FindControl(id);
  // The more specific class has to come first: it is an AKTextField too, and the second branch
  // would bypass its own SetText. That branch serves other text fields, such as combo boxes.
  // Buttons are not reached here; SetButtonText is theirs.
  if (auto* t = dynamic_cast<LCocoaTextFieldImpl*>(v)) t->SetText(text);
  else if (auto* f = dynamic_cast<AKTextField*>(v)) f->SetStringValue(text ? text : "");
}

// Copies the text into the caller's buffer and answers the buffer, or null when the buffer is
// unusable or the control has no text of this kind.
char* LWindow::GetControlTextBounded(int id, char* buffer, size_t length) const {
  if (!buffer || length == 0) return nullptr;
  // Emptied before the search, so that the buffer holds a valid string even when null is answered.
  buffer[0] = 0;
  if (LCocoaEditViewImpl* e = FindEditView(this, id)) {
    // Text from an edit view is bounded by 260 bytes even in a larger buffer; GetControlTextLong
    // is the way to the whole text. Other fields use the full length given.
    e->GetText(buffer, std::min<size_t>(length, 260));
    return buffer;
  }
  if (auto* f = dynamic_cast<AKTextField*>(FindControl(id))) {
    CopyUtf8Bounded(f->GetStringValue(), buffer, length);
    return buffer;
  }
  return nullptr;
}

void LWindow::GetControlTextLong(int id, std::string* out) const {
  if (!out) return;
  // Cleared first, so a missing control leaves an empty string and not the caller's old content.
  out->clear();
  if (LCocoaEditViewImpl* e = FindEditView(this, id)) *out = e->GetString();
  else if (auto* f = dynamic_cast<AKTextField*>(FindControl(id))) *out = f->GetStringValue();
}

void LWindow::GetControlTextTrimmed(int id, char* buffer) const {
  // The buffer must have room for 260 bytes, since no length is passed in. On failure there is
  // nothing to trim.
  if (!GetControlTextBounded(id, buffer, 260)) return;
  size_t n = std::strlen(buffer), start = 0;
  while (start < n && buffer[start] == ' ') ++start;
  while (n > start && buffer[n - 1] == ' ') --n;
  // Source and target overlap, which memmove allows and memcpy does not. For "  ab " the loops
  // leave start 2 and end 4, so two bytes move to the front and the terminator goes to index 2.
  // Only spaces are trimmed, not tabs or line ends.
  std::memmove(buffer, buffer + start, n - start);
  buffer[n - start] = 0;
}

size_t LWindow::GetControlTextLength(int id) const {
  // The length is that of the stored string in bytes, not in visible characters.
  if (LCocoaEditViewImpl* e = FindEditView(this, id)) return e->GetString().size();
  AKView* v = FindControl(id);
  if (auto* b = dynamic_cast<LCocoaButtonImpl*>(v)) return b->GetTitle().size();
  auto* t = dynamic_cast<LCocoaTextFieldImpl*>(v);
  // The kind test leaves static texts out, so they count as 0.
  if (t && t->GetKind() == LCocoaControlKind::kTextField) return t->GetStringValue().size();
  return 0;
}

// Tells whether ordinary text can be entered. Password fields are left out on purpose by the last
// condition, and static texts by their kind.
bool LWindow::IsTextInputControl(int id) const {
  if (FindEditView(this, id)) return true;
  auto* t = Find<LCocoaTextFieldImpl>(this, id);
  return t && t->GetKind() == LCocoaControlKind::kTextField && !t->IsPassword();
}

void LWindow::SetEditMaxLength(int id, uint32_t length) {
  if (LCocoaEditViewImpl* e = FindEditView(this, id)) e->SetMaximumTextLength(length);
  else if (auto* t = Find<LCocoaTextFieldImpl>(this, id)) t->SetMaximumTextLength(length);
}

void LWindow::SetEditPrompt(int id, const char* text) {
  if (auto* t = Find<LCocoaTextFieldImpl>(this, id)) {
    t->SetPrompt(text);
    // The prompt is drawn by the field itself, so a change needs a redraw to appear.
    t->SetNeedsDisplay(true);
  }
}

void LWindow::SelectAllEditText(int id) {
  // A text field has a text view only while it is being edited, so for an unfocused field this
  // does nothing. An edit view is selected whether or not it has the focus.
  if (AKTextView* tv = GetEditingTextView(id)) tv->SelectAll();
}

// Compares the window's first responder with the control, allowing for controls whose focus rests
// on another view.
bool LWindow::IsControlFocused(int id) const {
  AKWindow* w = view ? view->GetWindow() : nullptr;
  if (!w) return false;
  AKResponder* first = w->GetFirstResponder();
  AKView* v = FindControl(id);
  if (auto* t = dynamic_cast<AKTextField*>(v)) {
    auto* tv = dynamic_cast<AKTextView*>(first);
    // While a text field is edited, the first responder is a text view with the field as its
    // delegate, not the field itself. The cast to the delegate type makes both pointers refer to
    // the same base part before they are compared.
    return tv && tv->GetDelegate() == static_cast<AKTextViewDelegate*>(t);
  }
  // For an edit view the focus is on the document, not on the scroll view that has the identifier.
  if (LCocoaEditViewImpl* e = FindEditView(this, id)) return first == e;
  return v && first == v;
}

void LWindow::SetTextChangeCommand(int id, int command) {
  // CommandTarget resolves scroll views and up-downs to the part that holds the command. The
  // end-of-edit and right-click setters below work the same way under their own keys.
  if (AKView* t = CommandTarget(this, id)) SetViewCommandId(t, command, &LCommandKeys::kTextChanged);
}

void LWindow::SetTextEndEditCommand(int id, int command) {
  if (AKView* t = CommandTarget(this, id)) SetViewCommandId(t, command, &LCommandKeys::kEditingEnded);
}

void LWindow::SetRightClickCommand(int id, int command) {
  if (AKView* t = CommandTarget(this, id)) SetViewCommandId(t, command, &LCommandKeys::kRightClick);
}

// ---- hyperlinks

AKView* LWindow::CreateHyperLink(int id, const char* text) {
  auto link = AKMake<LCocoaHyperLinkImpl>(AKRect(0, -300, 8, int(charHeightPixels * 1.23 + 0.5)), this);
  link->SetID(id);
  link->SetLinkText(text);
  return Add(this, link, false);
}

AKView* LWindow::CreateHyperLinkWithURLAt(int id, const char* text, const char* url, int x, int y,
                                          int w, int h) {
  const double s = GetBackingScaleFactor();
  // Takes device pixels and divides by the scale, whereas CreateHyperLinkAlignedAt takes points
  // and rounds them to the grid. At scale 2 a width of 200 here is 100 there.
  auto link = AKMake<LCocoaHyperLinkImpl>(AKRect(x / s, y / s, w / s, h / s), this);
  link->SetID(id);
  link->SetLinkText(text);
  link->SetURL(url);
  return Add(this, link, false);
}

AKView* LWindow::CreateHyperLinkAlignedAt(int id, const char* text, const char* url, int alignment,
                                          int x, int y, int w, int h) {
  auto link = AKMake<LCocoaHyperLinkImpl>(Aligned(this, x, y, w, h), this);
  link->SetID(id);
  link->SetLinkText(text);
  link->SetURL(url);
  // 1 is centred and 2 is right; every other value falls back to left.
  link->SetAlignment(alignment == 2 ? kAKTextAlignmentRight : alignment == 1 ? kAKTextAlignmentCenter
                                                                           : kAKTextAlignmentLeft);
  return Add(this, link, false);
}

void LWindow::SetHyperLinkURL(int id, const char* url) {
  if (auto* link = Find<LCocoaHyperLinkImpl>(this, id)) link->SetURL(url);
}

// ---- up-down inputs

namespace {

// The common end of both creation forms: flags, adding, identifier and dark look.
AKView* FinishUpDown(LWindow* w, const AKRef<LCocoaInputUpDownImpl>& u, int id, const LTextInputFlags& flags) {
  if (flags.readOnly) u->SetReadOnly(true);
  if (w->view) w->view->AddSubview(u.Get());
  u->SetID(id);
  if (Dark(w)) {
    EnableViewDarkTheme(u.Get(), true);
    // The text part is a field of its own and needs the input colours in addition to the theme on
    // the whole control.
    ApplyInputDark(w, u->GetTextPart());
  }
  return u.Get();
}

}  // namespace

AKView* LWindow::CreateUpDown(int id, const LTextInputFlags& flags) {
  const double s = GetBackingScaleFactor();
  // The height is computed in whole device pixels and then turned into points: a character height
  // of 20 at scale 2 gives 26 / 2 = 13.
  auto u = AKMake<LCocoaInputUpDownImpl>(AKRect(0, -300, 13, int(charHeightPixels * 1.29 + 0.5) / s), this);
  return FinishUpDown(this, u, id, flags);
}

AKView* LWindow::CreateUpDownAt(int id, const LTextInputFlags& flags, int x, int y, int w, int h) {
  const double s = GetBackingScaleFactor();
  const double model = int(charHeightPixels * 1.29 + 0.5) / s;
  // The requested height is only a wish: it is raised to the height the text needs, so 10 becomes
  // 13 in a window with character height 20 at scale 2.
  auto u = AKMake<LCocoaInputUpDownImpl>(Aligned(this, x, y, w, std::max<double>(model, h)), this);
  return FinishUpDown(this, u, id, flags);
}

void LWindow::SetUpDownRange(int id, int min, int max, int step) {
  if (auto* u = Find<LCocoaInputUpDownImpl>(this, id)) {
    u->SetMin(min);
    u->SetMax(max);
    u->SetStep(step);
  }
}

namespace {
// Widens the control to its natural or least width but does not narrow it, and answers the width
// it ended up with. A missing control answers 0.
int WidenUpDown(LWindow* window, int id, bool least) {
  auto* u = Find<LCocoaInputUpDownImpl>(window, id);
  if (!u) return 0;
  const AKRect f = u->GetFrame();
  // Rounded up so the content is not cut: a control 40 wide that needs 52.3 becomes 53, while one
  // already 60 wide stays so.
  const double w = std::max(f.Width(), std::ceil(least ? u->GetLeastWidth() : u->GetNaturalWidth()));
  u->SetFrame(Aligned(window, f.MinX(), f.MinY(), w, f.Height()));
  // Read back from the frame, because the rounding to the pixel grid may have changed the width.
  return int(u->GetFrame().Width() + 0.5);
}
}  // namespace

int LWindow::WidenUpDownToNaturalWidth(int id) { return WidenUpDown(this, id, false); }

int LWindow::WidenUpDownToLeastWidth(int id) { return WidenUpDown(this, id, true); }

void LWindow::SetUpDownDecimals(int id, int decimals) {
  if (auto* u = Find<LCocoaInputUpDownImpl>(this, id)) u->SetDecimalPlaces(decimals);
}

void LWindow::SetUpDownValue(int id, double value) {
  if (auto* u = Find<LCocoaInputUpDownImpl>(this, id)) u->SetValue(value);
}

int LWindow::GetUpDownValue(int id) const {
  auto* u = Find<LCocoaInputUpDownImpl>(this, id);
  // Cut towards zero: 2.9 gives 2 and -2.9 gives -2. GetUpDownValueDouble keeps the fraction.
  return u ? int(std::trunc(u->GetValue())) : 0;
}

double LWindow::GetUpDownValueDouble(int id) const {
  auto* u = Find<LCocoaInputUpDownImpl>(this, id);
  return u ? u->GetValue() : 0;
}

int LWindow::GetUpDownValueClamped(int id) const {
  auto* u = Find<LCocoaInputUpDownImpl>(this, id);
  // The value is brought into the range before it is cut, so 120 in a range of 0 to 100 answers
  // 100. The control's own value is left as it is.
  return u ? int(std::trunc(std::clamp(u->GetValue(), u->GetMin(), u->GetMax()))) : 0;
}

void LWindow::SetUpDownChangeCommand(int id, int command) {
  if (auto* u = Find<LCocoaInputUpDownImpl>(this, id)) {
    // Typed changes are reported by the text part, so the command is stored there and not on the
    // up-down.
    SetViewCommandId(u->GetTextPart(), command, &LCommandKeys::kTextChanged);
  }
}

// ---- rich edit views

AKView* LWindow::CreateEditViewAt(int id, const LEditFlags& flags, int x, int y, int w, int h) {
  AKRect rect = Aligned(this, x, y, w, h);
  auto scroll = AKMake<LCustomCocoaScrollView>(rect, id);
  scroll->SetBorderType(flags.border ? kBezelBorder : 0);
  const bool none = flags.singleLine || false;
  // A single-line view gets neither scroller, whatever the scroller flags say.
  scroll->SetHasHorizontalScroller(!none && flags.hScroller);
  scroll->SetHasVerticalScroller(!flags.singleLine && flags.vScroller);
  if (Dark(this)) scroll->EnableDarkTheme(true);
  // Asked for after the border and the scrollers are set, because they take their space from the
  // content; the edit view is then made to fill what is left.
  AKSize content = scroll->GetContentSize();
  auto edit = AKMake<LCocoaEditViewImpl>(AKRect(0, 0, content.width, content.height), this, flags);
  // As the document of the scroll view, the edit view becomes reachable for FindEditView.
  scroll->SetSubView(edit.Get());
  if (view) view->AddSubview(scroll.Get());
  // The scroll view received its theme earlier, so this part colours the edit view. The insertion
  // point is set to white as well, to stay visible on the dark background.
  if (Dark(this)) {
    EnableViewDarkTheme(edit.Get(), true);
    edit->SetTextColor(AKColor::White());
    edit->SetBackgroundColor(AKColor::FromBytes(48, 48, 48));
    edit->SetInsertionPointColor(AKColor::White());
  }
  // Callers receive the scroll view, the bearer of the identifier and the view to position. The
  // edit view itself is reached through GetEditingTextView.
  return scroll.Get();
}

AKView* LWindow::CreateEditView(int id, const LEditFlags& flags) {
  return CreateEditViewAt(id, flags, 0, -300, 500, 30);
}

AKView* LWindow::CreateDefaultEditView(int id) {
  LEditFlags flags;
  flags.autoSize = flags.border = flags.vScroller = flags.linkDetection = true;
  return CreateEditView(id, flags);
}

// Answers the text view in which the control's text is being edited: the window's shared one for a
// text field, or the edit view itself.
AKTextView* LWindow::GetEditingTextView(int id) const {
  AKView* v = FindControl(id);
  AKWindow* w = view ? view->GetWindow() : nullptr;
  if (auto* f = dynamic_cast<AKTextField*>(v); f && w) {
    auto* tv = dynamic_cast<AKTextView*>(w->GetFirstResponder());
    // The first responder may be editing another field, so it counts only when its delegate is
    // this one.
    if (tv && tv->GetDelegate() == static_cast<AKTextViewDelegate*>(f)) return tv;
  }
  // For a text field that is not being edited, this lookup fails too and the answer is null.
  return FindEditView(this, id);
}

void LWindow::GetEditViewSelection(int id, int* start, int* end) const {
  // Both results are zeroed before the search, so a missing edit view reads as an empty selection
  // at the start. Either pointer may be null.
  if (start) *start = 0;
  if (end) *end = 0;
  LCocoaEditViewImpl* e = FindEditView(this, id);
  if (!e) return;
  AKRange sel = e->GetSelectedRange();
  const AKTextStorage& text = e->GetTextStorage();
  // The offset is the UTF-8 length of everything before the selection, so it counts bytes: a
  // single accented letter in front of the selection, encoded in two bytes, moves the start by 2.
  if (start) *start = int(text.GetUtf8({0, sel.location}).size());
  if (end) *end = int(text.GetUtf8({0, sel.End()}).size());
}

void LWindow::SetEditViewSelection(int id, int start, int end) {
  LCocoaEditViewImpl* e = FindEditView(this, id);
  if (!e) return;
  const size_t n = e->GetTextStorage().GetLength();
  // Positions count in the text storage's own units. Negative ones become 0 and those past the end
  // become the length, so -5 gives 0, and 500 in a text of 12 gives 12.
  auto clampPos = [n](int p) { return std::min(size_t(std::max(p, 0)), n); };
  if (end != start) {
    // The ends may come in either order; the smaller one becomes the start, so the length cannot
    // turn negative.
    size_t a = clampPos(std::min(start, end)), b = clampPos(std::max(start, end));
    e->SetSelectedRange({a, b - a});
  } else {
    size_t p = clampPos(end);
    // With equal ends the length depends on the present selection: if something is selected and
    // the position lies before the end of the text, one unit is selected there; otherwise only the
    // insertion point moves.
    e->SetSelectedRange({p, e->GetSelectedRange().length > 0 && p < n ? 1u : 0u});
  }
}

// ---- list views

namespace {

// The scroll view with the identifier and its list view, placed in the window.
AKView* MakeListView(LWindow* w, int id, const LListFlags& flags, const AKRect& frame, bool horizontal) {
  auto scroll = AKMake<LCustomCocoaScrollView>(frame, id);
  scroll->SetHasVerticalScroller(true);
  scroll->SetHasHorizontalScroller(horizontal);
  // Measured after the scrollers have been switched on, so the list gets the size that remains
  // inside them.
  AKSize content = scroll->GetContentSize();
  auto list = AKMake<LCocoaListViewImpl>(AKRect(0, 0, content.width, content.height), w);
  // Both flags are phrased as restrictions while the list takes permissions, hence the negations.
  list->SetAllowsMultipleSelection(!flags.singleSelection);
  list->SetAllowsEmptySelection(!flags.keepSelection);
  list->SetListEditable(flags.editable);
  list->SetTag(id);
  // FindListView depends on this: the list is found as the document of the scroll view.
  scroll->SetSubView(list.Get());
  if (w->view) w->view->AddSubview(scroll.Get());
  if (Dark(w)) {
    scroll->EnableDarkTheme(true);
    EnableViewDarkTheme(list.Get(), true);
  }
  return scroll.Get();
}

}  // namespace

AKView* LWindow::CreateListView(int id, const LListFlags& flags) {
  // Parked in the default frame, and the one creation form in which the caller can drop the
  // horizontal scroller.
  return MakeListView(this, id, flags, kDefaultRect, !flags.noHorizontalScroller);
}

AKView* LWindow::CreateListViewAt(int id, const LListFlags& flags, int x, int y, int w, int h) {
  // Both scrollers always: the flag that drops the horizontal one is read only by the plain form.
  return MakeListView(this, id, flags, Aligned(this, x, y, w, h), true);
}

// Adds columns from a description such as "Name,120;Size,-80": a semicolon between columns, and a
// width after the comma. A negative width means right-aligned, so Size is 80 wide with its text to
// the right.
void LWindow::InitListView(int id, const char* columns) {
  LCocoaListViewImpl* list = FindListView(this, id);
  if (!list || !columns) return;
  std::string spec = columns;
  size_t at = 0;
  // The end position is allowed as a start: the part found there is empty and skipped, and the
  // step past it ends the loop. A trailing semicolon thus adds no column.
  while (at <= spec.size()) {
    size_t end = spec.find(';', at);
    if (end == std::string::npos) end = spec.size();
    std::string part = spec.substr(at, end - at);
    if (!part.empty()) {
      // The last comma separates the width, so a title may contain commas itself: "Last,
      // first,150" gives the title "Last, first".
      size_t comma = part.rfind(',');
      std::string title = comma == std::string::npos ? part : part.substr(0, comma);
      // Without a comma the whole part is the title and the width is 100.
      int width = comma == std::string::npos ? 100 : std::atoi(part.c_str() + comma + 1);
      list->AddColumn(title.c_str(), std::abs(width), width < 0 ? kAKTextAlignmentRight : kAKTextAlignmentLeft);
    }
    at = end + 1;
  }
}

int LWindow::AddListViewRow(int id, const char* text, int image, int64_t data) {
  LCocoaListViewImpl* list = FindListView(this, id);
  // The cells of the new row are separated by tabs in the text, one for each column from the left.
  // Without a list the answer is -1.
  return list ? list->AddRow(SplitCells(text), data, image) : -1;
}

void LWindow::SetListViewImages(int id, const int* resourceIds) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->SetImages(resourceIds);
}

void LWindow::SetListViewItemImage(int id, int row, int column, int image) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->SetCellImage(row, column, image);
}

void LWindow::SetListViewItemText(int id, int row, int column, const char* text) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->SetCellText(row, column, text);
}

// Fills a buffer that must hold 260 bytes. The text is cut to fit; GetListViewItemLongText gives
// it whole.
char* LWindow::GetListViewItemText(int id, int row, int column, char* buffer) const {
  if (!buffer) return nullptr;
  buffer[0] = 0;
  LCocoaListViewImpl* list = FindListView(this, id);
  // The row is checked here against the present count; the column is handed to the list as it
  // came.
  if (!list || row < 0 || row >= list->GetRowCount()) return nullptr;
  CopyUtf8Bounded(list->GetCellText(row, column), buffer, 260);
  return buffer;
}

int64_t LWindow::GetListViewRowData(int id, int row) const {
  LCocoaListViewImpl* list = FindListView(this, id);
  // 0 also stands for a missing list, so callers that store 0 as data cannot tell the two apart.
  return list ? list->GetRowData(row) : 0;
}

int LWindow::GetListViewRowCount(int id) const {
  LCocoaListViewImpl* list = FindListView(this, id);
  return list ? list->GetRowCount() : 0;
}

void LWindow::DeleteListViewRow(int id, int row) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->DeleteRow(row);
}

void LWindow::DeleteAllListViewRows(int id) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->DeleteAllRows();
}

void LWindow::BeginListViewUpdate(int id) {
  // Opens a batch of changes that EndListViewUpdate has to close.
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->BeginBatch();
}

void LWindow::EndListViewUpdate(int id) {
  LCocoaListViewImpl* list = FindListView(this, id);
  if (!list) return;
  list->EndBatch();
  // The redraw is requested once the batch has ended, for the list and for the scroll view around
  // it.
  list->SetNeedsDisplay(true);
  if (AKScrollView* scroll = list->GetEnclosingScrollView()) scroll->SetNeedsDisplay(true);
}

void LWindow::SelectListViewRow(int id, int row) {
  LCocoaListViewImpl* list = FindListView(this, id);
  if (!list) return;
  // A row outside the list, such as -1, is the way to clear the selection, where
  // SetListViewRowSelected ignores it.
  if (row < 0 || row >= list->GetRowCount()) {
    list->DeselectAll();
    return;
  }
  // False selects this row alone; SetListViewRowSelected passes true to keep the other selected
  // rows.
  list->SelectRow(row, false);
  list->ScrollRowToVisible(row);
}

void LWindow::SetListViewRowSelected(int id, int row, bool selected) {
  LCocoaListViewImpl* list = FindListView(this, id);
  if (!list || row < 0 || row >= list->GetRowCount()) return;
  // Adds or removes one row and leaves the rest of the selection and the scroll position to the
  // list.
  if (selected) list->SelectRow(row, true);
  else list->DeselectRow(row);
}

bool LWindow::IsListViewRowSelected(int id, int row) const {
  LCocoaListViewImpl* list = FindListView(this, id);
  return list && list->IsRowSelected(row);
}

int LWindow::GetListViewFirstSelectedRow(int id) const {
  LCocoaListViewImpl* list = FindListView(this, id);
  if (!list || list->GetRowCount() == 0) return -1;
  std::vector<int> rows = list->GetSelection();
  // The smallest index is searched for, so the answer does not depend on the order in which the
  // list reports its selection.
  return rows.empty() ? -1 : *std::min_element(rows.begin(), rows.end());
}

int LWindow::GetListViewSelectedCount(int id) const {
  LCocoaListViewImpl* list = FindListView(this, id);
  return list ? list->GetNumberOfSelectedRows() : 0;
}

void LWindow::SortListView(int id, int column, bool ascending) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->SortByColumn(column, ascending);
}

void LWindow::SetListViewSelectionChangeCommand(int id, int command) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) {
    SetViewCommandId(list, command, &LCommandKeys::kSelectionChanged);
  }
}

bool LWindow::IsListView(int id) const { return FindListView(this, id) != nullptr; }

void LWindow::MoveListViewRow(int id, int from, int to) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->MoveRow(from, to);
}

LCocoaListViewImpl* LWindow::GetListView(int id) const { return FindListView(this, id); }

void LWindow::InitListViewWithSettings(int id, const LVColDynamicGlobal* columns, const char* section) {
  LCocoaListViewImpl* list = FindListView(this, id);
  if (!list) return;
  // The columns must exist before they can be adjusted, so the two calls keep this order.
  list->AddColumns(columns, section);
  list->AdjustColumns(columns);
}

void LWindow::AdjustListViewColumns(int id, const LVColDynamicGlobal* columns) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->AdjustColumns(columns);
}

void LWindow::SaveListViewColumnWidths(int id, const char* section) const {
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->SaveColumnWidths(section);
}

// Detaches every handler set here from the list, so that it no longer calls into objects that may
// go away before it does. The rows and the commands are not touched.
void LWindow::ShutdownListView(int id) {
  LCocoaListViewImpl* list = FindListView(this, id);
  if (!list) return;
  list->SetLvDragHandler(nullptr);
  list->SetDropDownColumnsHandler(nullptr);
  list->SetEditHandler(nullptr);
  list->SetMouseHoverHandler(nullptr);
  list->SetLvSorter(nullptr);
}

void LWindow::SetListViewEmptyText(int id, const char* text) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->SetDefaultText(text);
}

int LWindow::InsertListViewRow(int id, int index, const char* text, int image, int64_t data) {
  LCocoaListViewImpl* list = FindListView(this, id);
  // Like AddListViewRow with a chosen place: the same tab-separated cells, and -1 without a list.
  return list ? list->InsertRow(index, SplitCells(text), data, image) : -1;
}

char* LWindow::GetListViewRowText(int id, int row, char* buffer) const {
  if (!buffer) return nullptr;
  // The result is ignored because the buffer is emptied first in any case. Unlike
  // GetListViewItemText, this method therefore answers the buffer, with an empty string, for a
  // missing row.
  GetListViewItemText(id, row, 0, buffer);
  return buffer;
}

void LWindow::GetListViewItemLongText(int id, int row, int column, std::string* out) const {
  if (!out) return;
  LCocoaListViewImpl* list = FindListView(this, id);
  *out = list ? list->GetCellText(row, column) : std::string();
}

void LWindow::SetListViewRowData(int id, int row, int64_t data) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->SetRowData(row, data);
}

int LWindow::FindListViewRowByText(int id, int column, const char* text, int startRow) const {
  LCocoaListViewImpl* list = FindListView(this, id);
  // The search begins at the given row, so repeated calls can walk through several matches.
  return list ? list->FindRowWithText(text, column, startRow) : -1;
}

int LWindow::FindListViewRowByData(int id, int64_t data) const {
  LCocoaListViewImpl* list = FindListView(this, id);
  return list ? list->FindRowWithData(data) : -1;
}

void LWindow::ShowListViewColumn(int id, int column, bool show) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->ShowColumn(column, show);
}

void LWindow::EnsureListViewRowVisible(int id, int row) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->ScrollRowToVisible(row);
}

void LWindow::SelectAllListViewRows(int id) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->SelectAll();
}

void LWindow::DeselectAllListViewRows(int id) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) list->DeselectAll();
}

void LWindow::SetListViewClickCommand(int id, int command) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) SetViewCommandId(list, command, &LCommandKeys::kClick);
}

void LWindow::SetListViewDoubleClickCommand(int id, int command) {
  if (LCocoaListViewImpl* list = FindListView(this, id)) {
    SetViewCommandId(list, command, &LCommandKeys::kDoubleClick);
  }
}

// ---- tree views

AKView* LWindow::CreateTreeView(int id, uint32_t flags) {
  // Built in the same order as a list view, but with a vertical scroller only; the flags go to the
  // tree unread.
  auto scroll = AKMake<LCustomCocoaScrollView>(kDefaultRect, id);
  scroll->SetHasVerticalScroller(true);
  AKSize content = scroll->GetContentSize();
  auto tree = AKMake<LCocoaTreeViewImpl>(AKRect(0, 0, content.width, content.height), this, flags);
  tree->SetTag(id);
  scroll->SetSubView(tree.Get());
  if (view) view->AddSubview(scroll.Get());
  if (Dark(this)) {
    scroll->EnableDarkTheme(true);
    EnableViewDarkTheme(tree.Get(), true);
  }
  return scroll.Get();
}

LCocoaTreeViewImpl* LWindow::GetTreeView(int id) const {
  // The tree is the document of the scroll view, as with edit and list views.
  auto* scroll = dynamic_cast<AKScrollView*>(FindControl(id));
  return scroll ? dynamic_cast<LCocoaTreeViewImpl*>(scroll->GetDocumentView()) : nullptr;
}

// ---- pull-down lists

AKView* LWindow::CreatePullDown(int id) { return AddWithID<LCocoaPullDownListImpl>(this, kDefaultRect, id); }

AKView* LWindow::CreatePullDownAt(int id, int x, int y, int w, int h) {
  return AddWithID<LCocoaPullDownListImpl>(this, Aligned(this, x, y, w, h), id);
}

int LWindow::AddPullDownItem(int id, const char* text) {
  auto* p = Find<LCocoaPullDownListImpl>(this, id);
  // -1 marks a missing control, since 0 could be the place of the first item.
  return p ? p->AddItem(text) : -1;
}

void LWindow::InsertPullDownItem(int id, int index, const char* text) {
  if (auto* p = Find<LCocoaPullDownListImpl>(this, id)) p->InsertItem(index, text);
}

void LWindow::DeletePullDownItem(int id, int index) {
  if (auto* p = Find<LCocoaPullDownListImpl>(this, id)) p->DeleteItem(index);
}

void LWindow::DeleteAllPullDownItems(int id) {
  if (auto* p = Find<LCocoaPullDownListImpl>(this, id)) p->RemoveAllItems();
}

int LWindow::GetPullDownItemCount(int id) const {
  auto* p = Find<LCocoaPullDownListImpl>(this, id);
  return p ? p->GetNumberOfItems() : 0;
}

int LWindow::GetPullDownItemsWidthInPoints(int id) const {
  auto* p = Find<LCocoaPullDownListImpl>(this, id);
  // In points and rounded up, so that the widest item is not cut: 80.2 becomes 81.
  return p ? int(std::ceil(p->WidthForItems())) : 0;
}

int64_t LWindow::GetPullDownItemData(int id, int index) const {
  auto* p = Find<LCocoaPullDownListImpl>(this, id);
  // Both a missing list and an index without an item end in null here, and the answer is then -1.
  // An item whose data is -1 looks the same.
  AKMenuItem* item = p ? p->GetItemAtIndex(index) : nullptr;
  return item ? item->GetTag() : -1;
}

void LWindow::SetPullDownItemData(int id, int index, int64_t data) {
  auto* p = Find<LCocoaPullDownListImpl>(this, id);
  if (AKMenuItem* item = p ? p->GetItemAtIndex(index) : nullptr) item->SetTag(data);
}

char* LWindow::GetPullDownItemText(int id, int index, char* buffer) const {
  if (!buffer) return nullptr;
  // Emptied before the lookups, so that the buffer is a valid string when null is answered. It
  // must hold 260 bytes.
  buffer[0] = 0;
  auto* p = Find<LCocoaPullDownListImpl>(this, id);
  AKMenuItem* item = p ? p->GetItemAtIndex(index) : nullptr;
  if (!item) return nullptr;
  CopyUtf8Bounded(item->GetTitle(), buffer, 260);
  return buffer;
}

void LWindow::SelectPullDownItem(int id, int index) {
  if (auto* p = Find<LCocoaPullDownListImpl>(this, id)) p->SetCurSel(index);
}

int LWindow::GetPullDownSelection(int id) const {
  auto* p = Find<LCocoaPullDownListImpl>(this, id);
  return p ? p->GetCurSel() : -1;
}

// Compares whole titles byte for byte, so case matters, and the first of several equal items wins.
int LWindow::FindPullDownItem(int id, const char* text) const {
  auto* p = Find<LCocoaPullDownListImpl>(this, id);
  if (!p || !text) return -1;
  for (int i = 0; i < p->GetNumberOfItems(); ++i) {
    // The index stays below the item count, so the item is used without a test for null.
    if (p->GetItemAtIndex(i)->GetTitle() == text) return i;
  }
  return -1;
}

void LWindow::SetPullDownChangeCommand(int id, int command) {
  if (auto* p = Find<LCocoaPullDownListImpl>(this, id)) SetViewCommandId(p, command, &LCommandKeys::kTextChanged);
}

// ---- combo boxes

namespace {

// The text part like an input's, and the arrow part in the dark appearance.
LCocoaComboBoxImpl* ApplyComboDark(const LWindow* w, LCocoaComboBoxImpl* c) {
  // A combo box is itself a text field, so it takes the input colours directly.
  ApplyInputDark(w, c);
  if (Dark(w)) c->SetAppearanceName(kAKAppearanceNameDarkAqua);
  return c;
}

}  // namespace

AKView* LWindow::CreateComboBox(int id) {
  return ApplyComboDark(this, AddWithID<LCocoaComboBoxImpl>(this, kDefaultRect, id));
}

AKView* LWindow::CreateComboBoxAt(int id, int x, int y, int w, int h) {
  return ApplyComboDark(this, AddWithID<LCocoaComboBoxImpl>(this, Aligned(this, x, y, w, h), id));
}

void LWindow::AddComboBoxItem(int id, const char* text) {
  if (auto* c = Find<LCocoaComboBoxImpl>(this, id)) {
    c->AddItem(text ? text : "");
    // The new item shows up only once the box has read its items again.
    c->ReloadData();
  }
}

void LWindow::DeleteAllComboBoxItems(int id) {
  if (auto* c = Find<LCocoaComboBoxImpl>(this, id)) c->SetItems({});
}

int LWindow::GetComboBoxItemCount(int id) const {
  auto* c = Find<LCocoaComboBoxImpl>(this, id);
  return c ? c->GetNumberOfItems() : 0;
}

char* LWindow::GetComboBoxItemText(int id, int index, char* buffer) const {
  if (!buffer) return nullptr;
  buffer[0] = 0;
  auto* c = Find<LCocoaComboBoxImpl>(this, id);
  // The index is checked here because the item is answered as a string, which leaves no null to
  // test afterwards.
  if (!c || index < 0 || index >= c->GetNumberOfItems()) return nullptr;
  CopyUtf8Bounded(c->GetItemAtIndex(index), buffer, 260);
  return buffer;
}

void LWindow::SetComboBoxText(int id, const char* text) {
  if (auto* c = Find<LCocoaComboBoxImpl>(this, id)) c->SetStringValue(text ? text : "");
}

char* LWindow::GetComboBoxText(int id, char* buffer) const {
  if (!buffer) return nullptr;
  buffer[0] = 0;
  auto* c = Find<LCocoaComboBoxImpl>(this, id);
  if (!c) return nullptr;
  CopyUtf8Bounded(c->GetStringValue(), buffer, 260);
  return buffer;
}

void LWindow::SetComboBoxChangeCommand(int id, int command) {
  if (auto* c = Find<LCocoaComboBoxImpl>(this, id)) SetViewCommandId(c, command, &LCommandKeys::kTextChanged);
}

// Reads the entries named key0, key1 and so on, up to 100 of them, and shows the first in the text
// part. SaveComboBoxHistory writes the same names.
void LWindow::LoadComboBoxHistory(int id, const char* section, const char* key) {
  auto* c = Find<LCocoaComboBoxImpl>(this, id);
  if (!c || !section || !key) return;
  std::vector<std::string> items;
  char value[260];
  for (int i = 0; i < 100; ++i) {
    std::string name = std::string(key) + std::to_string(i);
    // The first missing or empty entry ends the history, so anything stored behind a gap is not
    // read.
    if (!GetSettingString(section, name.c_str(), "", value) || !value[0]) break;
    items.emplace_back(value);
  }
  // Replaces the present items even when nothing was found, which leaves the list empty. The text
  // is touched only when there is an entry.
  c->SetItems(items);
  if (!items.empty()) c->SetStringValue(items[0]);
}

// Adds the present text to the history and writes the whole list back, numbered from 0.
void LWindow::SaveComboBoxHistory(int id, const char* section, const char* key, int limit) {
  auto* c = Find<LCocoaComboBoxImpl>(this, id);
  if (!c || !section || !key) return;
  // Set before the text is added, so that the addition already respects the limit.
  c->SetHistoryLimit(limit);
  c->AddToHistory(c->GetStringValue());
  std::vector<std::string> items = c->GetItems();
  for (size_t i = 0; i < items.size(); ++i) {
    std::string name = std::string(key) + std::to_string(i);
    // At most 259 bytes are written, which together with the terminator fills the 260-byte buffer
    // used for reading.
    SetSettingString(section, name.c_str(), CutUtf8(items[i], 259).c_str());
  }
  std::string next = std::string(key) + std::to_string(items.size());
  // Removes the entry just behind the last one, as an end mark for loading. With three items, key0
  // to key2 are written and key3 is deleted, so leftovers of a longer history from key4 on are not
  // reached.
  DeleteSetting(section, next.c_str());
}

// ---- tab views

AKView* LWindow::CreateTabView(int id) {
  auto t = AKMake<LCocoaTabViewImpl>(kDefaultRect, this);
  t->SetTag(id);
  return Add(this, t);
}

AKView* LWindow::CreateTabViewAt(int id, int x, int y, int w, int h) {
  auto t = AKMake<LCocoaTabViewImpl>(Aligned(this, x, y, w, h), this);
  t->SetTag(id);
  return Add(this, t);
}

void LWindow::InsertTab(int id, int index, const char* label) {
  auto* t = Find<LCocoaTabViewImpl>(this, id);
  if (!t) return;
  auto item = AKMake<AKTabViewItem>();
  item->SetLabel(label ? label : "");
  // An index outside the range is brought to the nearest end: with two tabs, 99 appends and -1
  // inserts in front.
  t->InsertTabViewItem(item.Get(), std::clamp(index, 0, t->GetNumberOfTabViewItems()));
}

void LWindow::RemoveTab(int id, int index) {
  auto* t = Find<LCocoaTabViewImpl>(this, id);
  // The tab view removes items and not indexes, so the item is looked up first; without one,
  // nothing happens.
  if (AKTabViewItem* item = t ? t->GetTabViewItemAtIndex(index) : nullptr) t->RemoveTabViewItem(item);
}

void LWindow::RemoveAllTabs(int id) {
  // Taking the first tab until none is left avoids indexes that shift with each removal.
  auto* t = Find<LCocoaTabViewImpl>(this, id);
  while (t && t->GetNumberOfTabViewItems() > 0) t->RemoveTabViewItem(t->GetTabViewItemAtIndex(0));
}

int LWindow::GetTabCount(int id) const {
  auto* t = Find<LCocoaTabViewImpl>(this, id);
  return t ? t->GetNumberOfTabViewItems() : 0;
}

int LWindow::GetCurrentTab(int id) const {
  auto* t = Find<LCocoaTabViewImpl>(this, id);
  // -1 means that there is no such tab view; otherwise the answer is the place of the selected
  // item among the tabs.
  return t ? t->IndexOfTabViewItem(t->GetSelectedTabViewItem()) : -1;
}

void LWindow::SelectTab(int id, int index) {
  if (auto* t = Find<LCocoaTabViewImpl>(this, id)) t->SelectTabViewItemAtIndex(index);
}

void LWindow::SetTabViewChangeCommand(int id, int command) {
  if (auto* t = Find<LCocoaTabViewImpl>(this, id)) SetViewCommandId(t, command, &LCommandKeys::kSelectionChanged);
}

// ---- fonts

void LWindow::SetViewFont(AKView* v, const LGuiFont& font) {
  if (!v) return;
  // Controls and text views take the platform's font, while the framework's own kinds in the last
  // branch take the framework font and convert it themselves.
  const AKFont f = ViewFontOf(font);
  // The kinds are tried in this order and the first match alone receives the font. A scroll view's
  // document is not searched for, so the view to change has to be passed itself.
  if (auto* c = dynamic_cast<AKControl*>(v)) c->SetFont(f);
  else if (auto* t = dynamic_cast<AKTextView*>(v)) t->SetFont(f);
  else if (auto* kind = GetControlKind(v)) kind->SetControlFont(font);
  // Requested for each view, even one that matched no branch.
  v->SetNeedsDisplay(true);
}
