/*
 * Builds, arranges and runs the controls with which the user sets up ASCII art. OnCreate makes the
 * controls without bounds, and OnLayout stacks them from top to bottom. UpdateCustomRow ties the
 * two to the chosen character set, since the custom row takes up space only while it shows. The
 * owner reads and sets values through HandleMessage, which goes to the controls themselves, and
 * user commands travel up to the parent through OnChildCommand.
 */
#include "app/tools/ascii/QVASCIICharacterOptionsPanel.h"

#include <algorithm>
#include <cmath>

#include "app/tools/ascii/AsciiArtSaving.h"
#include "gui/layout/selfdrawn/LSelfDrawnComboBox.h"
#include "gui/layout/selfdrawn/LSelfDrawnEdit.h"

namespace {

constexpr const char* kRangeHint = "Value is out of range";

// Gives null both when no child has the id and when the child is of another type, so callers test
// the result before using it.
template <class T>
T* Child(const LSelfDrawnContainer* panel, int id) {
  return dynamic_cast<T*>(panel->FindChild(id));
}

}  // namespace

QVASCIICharacterOptionsPanel* CreateAsciiCharacterOptionsPanel(LSelfDrawnContainer* parent, const float bounds[4]) {
  return CreateSelfDrawnChild<QVASCIICharacterOptionsPanel>(parent, bounds, kAsciiPanelId);
}

void QVASCIICharacterOptionsPanel::OnCreate() {
  LSelfDrawnScrollContainer::OnCreate();
  // Every control starts with empty bounds; OnLayout places it later by its id.
  const float none[4] = {0, 0, 0, 0};
  for (int id : {kAsciiTopLine, kAsciiGroupLine}) {
    CreateSelfDrawnSeparatorLine(this, id, none)->lineColor = LGuiColor{0x3000, 0x3000, 0x3000};
  }
  auto label = [&](int id, const char* text, bool heading) {
    LSelfDrawnLabel* l = CreateSelfDrawnLabel(this, id, none);
    l->SetText(text);
    l->format.verticalAlignment = 1;
    if (heading) l->font.style = LFontDescription::kBold;
  };
  auto list = [&](int id, std::initializer_list<const char*> items, bool ownFaces) {
    // The font list shows each entry in its own face, as the font box does for the installed ones.
    LSelfDrawnComboBox* c = ownFaces ? CreateSelfDrawnFontComboBox(this, id, none) : CreateSelfDrawnComboBox(this, id, none);
    LSelfDrawnMessage clear(SDM_ClearItems, 0, 0);
    c->HandleMessage(clear);
    for (const char* item : items) c->AddItem(item);
  };
  label(kAsciiCharacterHeading, "Character Options", true);
  label(kAsciiFontLabel, "Font Face:", false);
  // The position in the list is the font choice itself, so the entries must keep the order of
  // AsciiArtFontName's numbers.
  list(kAsciiFontList, {AsciiArtFontName(0), AsciiArtFontName(1), AsciiArtFontName(2)}, true);
  label(kAsciiSetLabel, "Character Sets:", false);
  // UpdateCustomRow recognises the custom set by its index 2, so a new entry before it would need
  // a change there too.
  list(kAsciiSetList, {"All ASCII printable characters", "Simplified set", "Custom Character set"}, false);
  label(kAsciiCustomLabel, "Custom Character (Minimum of 5 unique characters)", false);
  LSelfDrawnEdit* custom = CreateSelfDrawnEdit(this, kAsciiCustomInput, none);
  custom->placeholder = " ";
  CreateSelfDrawnButton(this, kAsciiApplyButton, none)->SetText("Apply");
  label(kAsciiResultHeading, "Result Options", true);
  label(kAsciiDetailLabel, "Detail:", false);
  list(kAsciiDetailList, {"Medium", "High"}, false);
  label(kAsciiWidthLabel, "Width (Characters per line)[20 - 250]:", false);
  LSelfDrawnIntSpinField* width = CreateSelfDrawnIntSpinField(this, kAsciiWidthInput, none);
  width->minimum = 20;
  width->maximum = 250;
  LSelfDrawnMessage set(SDM_SetIntValue, 150, 0);
  width->HandleMessage(set);
  CreateSelfDrawnCheckBox(this, kAsciiInvertBox, none)->SetText("Invert the Image");
  // Must come after all controls exist: it hides or shows the custom row and runs the first
  // OnLayout over them.
  UpdateCustomRow(false);
}

void QVASCIICharacterOptionsPanel::OnLayout() {
  const float cw = float(ScaleX(1.0f)), ch = float(ScaleY(1.0f));
  // Without a positive scale there is nothing to lay out, and a negative one would turn round the
  // bounds given to std::clamp below.
  if (cw <= 0 || ch <= 0) return;
  const float left = 2 * cw, rowHeight = std::round(2.5f * ch), gap = std::round(0.1f * ch);
  // 66 characters wide where there is room; narrower panels shrink the controls, never scroll
  // sideways.
  const float column = std::clamp(Width() - 4 * cw - Thickness(), 36 * cw, 66 * cw);
  // In character widths, with a scroll bar of 2: a panel of 80 gives a column of 66, lists of 46
  // and a width label of 43. A panel of 50 gives 44, 24 and 24, which leaves 20 for the width
  // field.
  const float listWidth = column - 20 * cw, widthLabel = std::min(43 * cw, column - 20 * cw);
  float y = ch;
  // Puts a control at the current y, which the lambda reads by reference; only next moves on to
  // the following row. The bounds array is local, so it is valid only during the HandleMessage
  // call.
  auto place = [&](int id, float x, float width, float height) {
    if (LSelfDrawnControl* c = FindChild(id)) {
      const float b[4] = {x, y, x + width, y + height};
      LSelfDrawnMessage m(SDM_SetBounds, reinterpret_cast<uint64_t>(b), sizeof b);
      c->HandleMessage(m);
    }
  };
  auto next = [&](float height) { y += height + gap; };
  place(kAsciiTopLine, left, column, gap + 1);
  next(gap + 1);
  place(kAsciiCharacterHeading, left, column, rowHeight);
  next(rowHeight);
  // The lists keep the framework's combo height, centred in their row.
  const float listHeight = std::round(1.8f * ch), listInset = std::round((rowHeight - listHeight) / 2);
  // The control is shorter than its row, so y is lowered for it and then restored. With ch = 10 a
  // row is 25 high, a list 18 and the inset 4, and the next row starts 26 further down.
  auto labelled = [&](int labelId, float labelWidth, int controlId, float controlWidth) {
    place(labelId, left, labelWidth, rowHeight);
    y += listInset;
    place(controlId, left + labelWidth, controlWidth, listHeight);
    y -= listInset;
    next(rowHeight);
  };
  labelled(kAsciiFontLabel, 17 * cw, kAsciiFontList, listWidth);
  labelled(kAsciiSetLabel, 17 * cw, kAsciiSetList, listWidth);
  // While hidden, these three rows do not advance y, so everything below moves up.
  if (customRowVisible) {
    place(kAsciiCustomLabel, left, column, rowHeight);
    next(rowHeight);
    y += listInset;
    place(kAsciiCustomInput, left, column - cw, listHeight);
    y -= listInset;
    next(rowHeight);
    place(kAsciiApplyButton, left, std::round(13.5f * cw), rowHeight);
    next(rowHeight);
  }
  place(kAsciiGroupLine, left, column, rowHeight);
  next(rowHeight);
  place(kAsciiResultHeading, left, column, rowHeight);
  next(rowHeight);
  labelled(kAsciiDetailLabel, 17 * cw, kAsciiDetailList, listWidth);
  labelled(kAsciiWidthLabel, widthLabel, kAsciiWidthInput, std::min(20 * cw, column - widthLabel));
  place(kAsciiInvertBox, left, listWidth, rowHeight);
  next(rowHeight);
  // Set before UpdateScrollBars, so that the scroll range can take in the space below the last
  // row.
  extraBottomSpace = int(ch);
  UpdateScrollBars();
  Invalidate();
}

void QVASCIICharacterOptionsPanel::UpdateContentExtent() {
  LSelfDrawnScrollContainer::UpdateContentExtent();
  // The base class measures the content first; then its right edge is cut to the panel's width.
  // This matters for panels narrower than the column's minimum of 36 characters.
  contentExtent[2] = std::min(contentExtent[2], contentExtent[0] + Width());
}

void QVASCIICharacterOptionsPanel::UpdateCustomRow(bool focusWhenShown) {
  // The flag is set before OnLayout, which reads it to decide whether the row takes up space.
  // Focus comes last, when the input is visible and in place.
  customRowVisible = SelectedIndex(kAsciiSetList) == 2;
  for (int id : {kAsciiCustomLabel, kAsciiCustomInput, kAsciiApplyButton}) {
    if (LSelfDrawnControl* c = FindChild(id)) c->visible = customRowVisible;
  }
  OnLayout();
  if (!customRowVisible || !focusWhenShown) return;
  auto* input = Child<LSelfDrawnEdit>(this, kAsciiCustomInput);
  if (!input) return;
  SetFocus(input->handle, true);
  if (input->GetText().empty()) ShowBubbleTipForChild(kAsciiCustomInput, "Add custom characters here");
}

int QVASCIICharacterOptionsPanel::SelectedIndex(int listId) {
  auto* list = Child<LSelfDrawnComboBox>(this, listId);
  return list ? list->selected : 0;
}

int QVASCIICharacterOptionsPanel::HandleMessage(LSelfDrawnMessage& m) {
  auto* width = Child<LSelfDrawnIntSpinField>(this, kAsciiWidthInput);
  auto* invert = Child<LSelfDrawnCheckBox>(this, kAsciiInvertBox);
  auto* custom = Child<LSelfDrawnEdit>(this, kAsciiCustomInput);
  auto select = [&](int listId) {
    auto* list = Child<LSelfDrawnComboBox>(this, listId);
    const int32_t index = m.GetInt();
    // An index outside the list is ignored and the old selection stays, yet the message still
    // counts as handled.
    if (list && index >= 0 && index < int32_t(list->items.size())) list->Select(index, false);
    return 1;
  };
  switch (m.code) {
    case kAsciiGetFontIndex: m.SetIntResult(SelectedIndex(kAsciiFontList)); return 1;
    case kAsciiGetCharacterSet: m.SetIntResult(SelectedIndex(kAsciiSetList)); return 1;
    case kAsciiGetDetail: m.SetIntResult(SelectedIndex(kAsciiDetailList)); return 1;
    case kAsciiGetWidth: {
      // What the field holds, not clamped: the tool warns about values out of range itself.
      int32_t v = 150;
      // An entry that cannot be read as a number reports the minimum of 20; 150 is returned only
      // when the field itself is missing.
      if (width && width->edit && !width->edit->GetIntValue(&v)) v = width->minimum;
      m.SetIntResult(v);
      return 1;
    }
    case kAsciiGetInvert: m.SetBoolResult(invert && invert->checked); return 1;
    case kAsciiGetCustomCharacters: m.SetLongStringResult(custom ? custom->GetText() : std::string()); return 1;
    case kAsciiSetFontIndex: return select(kAsciiFontList);
    case kAsciiSetCharacterSet:
      select(kAsciiSetList);
      // Passes false because the request comes from the tool, not the user, so the focus stays
      // where it is.
      UpdateCustomRow(false);
      return 1;
    case kAsciiSetDetail: return select(kAsciiDetailList);
    case kAsciiSetWidth: {
      // The cast through uint32_t keeps a negative width from spreading its sign into the upper
      // half of the 64-bit value.
      LSelfDrawnMessage set(SDM_SetIntValue, uint64_t(uint32_t(m.GetInt())), 0);
      return width ? width->HandleMessage(set) : 1;
    }
    case kAsciiSetInvert:
      if (invert) {
        // The field is written directly, so the box has to be told to repaint.
        invert->checked = m.GetBool();
        invert->Invalidate();
      }
      return 1;
    case kAsciiSetCustomCharacters: {
      std::string text;
      m.GetLongString(&text);
      if (custom) custom->SetText(text);
      return 1;
    }
    case kAsciiEnableInputs:
      for (int id : {kAsciiFontList, kAsciiSetList, kAsciiCustomInput, kAsciiApplyButton, kAsciiDetailList,
                     kAsciiWidthInput, kAsciiInvertBox}) {
        // Each control gets a fresh message with the same value, so one control's handling cannot
        // alter what the next receives.
        LSelfDrawnMessage copy(SDM_Enable, m.value, m.size);
        SendMessageToChildById(id, copy);
      }
      return 1;
    case kAsciiShowCustomHint: ShowBubbleTipForChild(kAsciiCustomInput, "Add custom characters here"); return 1;
    case kAsciiShowDuplicatesHint:
      ShowBubbleTipForChild(kAsciiCustomInput, "Please remove duplicate characters.");
      return 1;
    default: return LSelfDrawnScrollContainer::HandleMessage(m);
  }
}

int QVASCIICharacterOptionsPanel::DispatchInputEvent(LSelfDrawnMessage& event) {
  // Only the width warning is consumed here; every other event goes on to the base class.
  if (event.code == kAsciiWidthRangeWarning) {
    ShowBubbleTipForChild(kAsciiWidthInput, kRangeHint);
    return 1;
  }
  return LSelfDrawnScrollContainer::DispatchInputEvent(event);
}

void QVASCIICharacterOptionsPanel::OnChildCommand(int childId, int64_t argument) {
  // Only ids from 3502 to 3521 are this panel's own controls; commands from other children stay
  // with the base class.
  if (childId < kAsciiTopLine || childId > kAsciiInvertBox) {
    LSelfDrawnScrollContainer::OnChildCommand(childId, argument);
    return;
  }
  // The row is updated before the parent hears of the command, so the parent finds the panel
  // already in its new state. Here the user made the choice, so the input may take the focus.
  if (childId == kAsciiSetList) UpdateCustomRow(true);
  parent->OnChildCommand(childId, argument);
}
