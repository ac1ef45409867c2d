#include "app/dialogs/QVCustomResolutionDialog.h"

#include <cstdio>

#include "app/settings/QVDialogParts.h"
#include "base/system/LDialogGenData.h"
#include "gui/framework/LControlFlags.h"
#include "gui/cocoa/LCocoaViews.h"

namespace {

// The steppers' row: at the theme's text field height, the rows below and the window growing by
// what it adds.
QVThemedRow StepperRow(const LWindow* w) { return QVThemedRow(w, {AKThemePart::kEntry}); }

void CreateControls(LWindow* w, unsigned ux, unsigned uy, int asDialog) {
  const int field = StepperRow(w).field;
  LStaticTextFlags text;
  LTextInputFlags input;
  input.numbersOnly = true;
  // Each stepper wide enough for five digits beside the theme's − and + buttons.
  LControlTable table;
  table.Row().Control(56, field, LabelCell(w, 104, "Width:", text));
  table.Gap(2).Control(118, field, StepperCell(w, QVCustomResolutionDialog::kWidthId, input));
  table.Gap(2).Control(4, 21, TextCell(w, 105, "   ", text), LControlTable::Align::kTop);
  table.Gap(2).Control(60, field, LabelCell(w, 108, "Height:", text));
  table.Gap(2).Control(118, field, StepperCell(w, QVCustomResolutionDialog::kHeightId, input));
  table.Space(11).Row().Control(
      364, 21, CheckCell(w, QVCustomResolutionDialog::kKeepAspectId, "Keep aspect ratio"));
  table.Space(5);
  AddDialogFoot(table, w, 364, asDialog);
  table.Place(int(ux) + 18, int(uy) + 14);
}

}  // namespace

QVCustomResolutionDialog::QVCustomResolutionDialog(int32_t w, int32_t h, bool offerAspect)
    : aspect(offerAspect && h != 0 ? double(w) / double(h) : 0), width(w), height(h) {}

bool QVCustomResolutionDialog::Run(LWindow* parent) {
  const LDialogGenData data("Custom Resolution", 400, 125 + StepperRow(this).Growth(), CreateControls, true);
  return DoModal(parent ? static_cast<AKView*>(parent->view) : nullptr, data) != 0;
}

void QVCustomResolutionDialog::OnInitDialog() {
  if (IsDarkThemeEnabled()) EnableDarkTheme();
  else DisableDarkTheme();
  SetUpDownRange(kWidthId, 1, 65535, 1);
  SetUpDownRange(kHeightId, 1, 65535, 1);
  SetUpDownValue(kWidthId, width);
  SetUpDownValue(kHeightId, height);
  SetUpDownChangeCommand(kWidthId, kWidthChanged);
  SetUpDownChangeCommand(kHeightId, kHeightChanged);
  SetButtonCheck(kKeepAspectId, aspect != 0);
  ShowControl(kKeepAspectId, aspect != 0);
  CenterOnParent();
}

void QVCustomResolutionDialog::SetOther(int id, int32_t value) {
  // A value set here may come back as a change report while it is being set: that report is
  // ignored. One that never comes must not swallow the user's next edit, so the flag ends here.
  recalculating = true;
  if (GetUpDownValueClamped(id) != value) SetUpDownValue(id, value);
  recalculating = false;
}

void QVCustomResolutionDialog::OnCommand(int command, int extra) {
  const bool keep = aspect != 0 && IsButtonChecked(kKeepAspectId);
  if (command == kKeepAspectId) {
    if (keep) SetOther(kHeightId, int32_t(GetUpDownValueClamped(kWidthId) / aspect + 0.5));
    return;
  }
  // The text part of each field reports its edits under the field's own id.
  if (command == kWidthId) command = kWidthChanged;
  if (command == kHeightId) command = kHeightChanged;
  if (command == kWidthChanged || command == kHeightChanged) {
    if (recalculating) {
      recalculating = false;
      return;
    }
    if (!keep) return;
    if (command == kWidthChanged)
      SetOther(kHeightId, int32_t(GetUpDownValueClamped(kWidthId) / aspect + 0.5));
    else
      SetOther(kWidthId, int32_t(GetUpDownValueClamped(kHeightId) * aspect + 0.5));
    return;
  }
  LDialog::OnCommand(command, extra);
}

bool QVCustomResolutionDialog::OnOK() {
  width = GetUpDownValueClamped(kWidthId);
  height = GetUpDownValueClamped(kHeightId);
  char text[128];
  if (width > kMaxWidth) {
    snprintf(text, sizeof text, "Please enter a width that is no more than %d pixels.", kMaxWidth);
    ShowBubbleTip(&bubbleTip, kWidthId, text);
    return false;
  }
  if (height > kMaxHeight) {
    snprintf(text, sizeof text, "Please enter a height that is no more than %d pixels.", kMaxHeight);
    ShowBubbleTip(&bubbleTip, kHeightId, text);
    return false;
  }
  return true;
}

void QVCustomResolutionDialog::OnHelp() { OpenHelpTopic(view, "resolution"); }
