#include "app/effects_dialog/QVAddEffectDlg.h"

#include <algorithm>

#include "app/effects_dialog/EffectsDialogTables.h"
#include "app/settings/QVDialogParts.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LWindowMessages.h"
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
  // Declared in points: the controls' frames are in the window's points at every scale.
  LStaticTextFlags flags;
  LControlTable table;
  table.Row().Control(444, 21,
                      TextCell(this, kPromptId, "Select one or more effects to add:", flags));
  table.Space(5).Row().Control(444, 204, [this](int x, int y, int w, int h) {
    CreateListViewAt(kListId, LListFlags(), x, y, w, h);
    SetScrollViewFramed(kListId, true);
  });
  table.Space(10);
  // Add Effect is made before Cancel, as this window always made them (the key-view order follows
  // the making), though it stands right of it.
  int cancelAt[2] = {0, 0};
  table.Row().Control(444, 16, SeparatorCell(this, kControlIdButtonSeparator),
                      LControlTable::Align::kTop);
  table.Row().Gap(230).Control(
      100, 21, [&cancelAt](int x, int y, int, int) { cancelAt[0] = x, cancelAt[1] = y; });
  table.Gap(14).Control(100, 21, [this, &cancelAt](int x, int y, int w, int) {
    CreateOKButtonWithTextAt(x, y, w, "Add Effect");
    CreateCancelButtonAt(cancelAt[0], cancelAt[1], w);
  });
  table.Place(18, 14);
  InitListView(kListId, "Effect,420");
  // The column header draws by the named look of its views: on a dark window it takes the dark one.
  if (IsDarkThemeEnabled()) {
    if (LCocoaListViewImpl* list = GetListView(kListId); list && list->GetHeaderView())
      list->GetHeaderView()->SetAppearanceName("NSAppearanceNameDarkAqua");
  }
  for (int index : Offered()) AddListViewRow(kListId, DialogEffectName(index, autoFixNaming), -1, index);
  SetListViewDoubleClickCommand(kListId, kListId);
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
