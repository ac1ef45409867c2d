#include "app/effects_dialog/QVAddEffectDlg.h"

#include <algorithm>

#include "app/effects_dialog/EffectsDialogTables.h"
#include "gui/framework/LWindowMessages.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/windows/LMessageBox.h"

QVAddEffectDlg::QVAddEffectDlg(LWindow* dialog, std::vector<int> ex, bool naming)
    : effectsDialog(dialog), excluded(std::move(ex)), autoFixNaming(naming) {
  if (std::find(excluded.begin(), excluded.end(), int(DlgFilter)) == excluded.end())
    excluded.push_back(DlgFilter);
}

std::vector<int> QVAddEffectDlg::Offered() const {
  std::vector<int> out;
  for (int i = 0; i < kDialogEffectCount; ++i) {
    if (std::find(excluded.begin(), excluded.end(), i) == excluded.end()) out.push_back(i);
  }
  return out;
}

void QVAddEffectDlg::OnInitDialog() {
  if (IsDarkThemeEnabled()) EnableDarkTheme();
  else DisableDarkTheme();
  SetTitle("Add an effect");
  SetClosable(false);
  // Placed in points: the controls' frames are in the window's points at every scale.
  LStaticTextFlags flags;
  CreateStaticTextAt(kPromptId, "Select one or more effects to add:", flags, 18, 14, 444, 21);
  LListFlags list;
  CreateListViewAt(kListId, list, 18, 40, 444, 204);
  InitListView(kListId, "Effect,420");
  // The column header draws by the named look of its views: on a dark window it takes the dark one.
  if (IsDarkThemeEnabled()) {
    if (LCocoaListViewImpl* list = GetListView(kListId); list && list->GetHeaderView())
      list->GetHeaderView()->SetAppearanceName("NSAppearanceNameDarkAqua");
  }
  for (int index : Offered()) AddListViewRow(kListId, DialogEffectName(index, autoFixNaming), -1, index);
  SetListViewDoubleClickCommand(kListId, kListId);
  CreateSeparatorAt(kControlIdButtonSeparator, 18, 254, 444);
  CreateOKButtonWithTextAt(362, 270, 100, "Add Effect");
  CreateCancelButtonAt(248, 270, 100);
  // The window grows where the theme's buttons are taller than the row was drawn for.
  int w = 0, h = 0;
  GetClientSize(&w, &h);
  SetWindowSize(w, h + GetStandardButtonGrowth());
  FocusControl(kListId);
}

void QVAddEffectDlg::OnDestroy() { ShutdownListView(kListId); }

void QVAddEffectDlg::OnCommand(int command, int code) {
  if (command == kListId) {
    PostCommand(kCommandOK);
    return;
  }
  LDialog::OnCommand(command, code);
}

bool QVAddEffectDlg::OnOK() {
  std::vector<int> chosen;
  const int rows = GetListViewRowCount(kListId);
  for (int row = 0; row < rows; ++row) {
    if (IsListViewRowSelected(kListId, row)) chosen.push_back(int(GetListViewRowData(kListId, row)));
  }
  if (chosen.empty()) {
    AskOkCancelWithLabels(view, "Please select an effect to add.", "Effects", "Continue", "Cancel");
    return false;
  }
  if (effectsDialog && effectsDialog->view) {
    for (int index : chosen) {
      PostWindowMessage(static_cast<AKView*>(effectsDialog->view), kMessageSelectEffect, uint64_t(index), 0);
    }
  }
  return true;
}
