#include "app/dialogs/QVMirrorBaseFolderDlg.h"

#include "app/tools/QVCompressTools.h"
#include "base/system/LDialogGenData.h"
#include "gui/framework/LControlFlags.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/windows/LFilePanels.h"

namespace {

void CreateControls(LWindow* w, unsigned ux, unsigned uy, int asDialog) {
  const int x = int(ux), y = int(uy);
  LStaticTextFlags text;
  LTextInputFlags input;
  w->CreateGroupBoxAt(102, "Choose base folder to mirror from:", 0, x + 18, y + 14, 524, 138);
  w->CreateEditAt(QVMirrorBaseFolderDlg::kFolderId, input, x + 30, y + 40, 392);
  w->CreatePushButtonAt(QVMirrorBaseFolderDlg::kBrowseId, "Browse", x + 428, y + 40, 100, 21);
  w->CreateStaticTextAt(107, "The base folder is the folder whose structure will be copied.", text,
                        x + 54, y + 72, 474, 21);
  w->CreateStaticTextAt(108,
                        "The files added to the list must lie within the path of this folder; "
                        "their sub-folders below it are recreated in the output folder.",
                        text, x + 54, y + 98, 440, 38);
  w->CreateStaticTextAt(109, "New folder structure will be copied to: ", text, x + 18, y + 162, 524, 21);
  w->CreateStaticTextAt(QVMirrorBaseFolderDlg::kPreviewId, "", text, x + 18, y + 188, 524, 21);
  w->CreateSeparatorAt(kControlIdButtonSeparator, x + 18, y + 214, 524);
  if (!asDialog) return;
  w->CreateHelpButtonAt(x + 18, y + 230);
  w->CreateCancelButtonAt(x + 328, y + 230, 100);
  w->CreateOKButtonAt(x + 442, y + 230, 100);
}

}  // namespace

void QVMirrorBaseFolderDlg::OnInitDialog() {
  if (IsDarkThemeEnabled()) EnableDarkTheme();
  else DisableDarkTheme();
  CenterOnParent();
}

void QVMirrorBaseFolderDlg::OnCommand(int command, int extra) {
  if (command != kBrowseId) return LDialog::OnCommand(command, extra);
  std::string chosen = baseFolder;
  const bool ok = chooseFolder ? chooseFolder(chosen)
                               : BrowseForFolder(view, chosen, "Locate root folder...", nullptr,
                                                 baseFolder.c_str());
  if (!ok || chosen.empty()) return;
  baseFolder = chosen;
  SetControlText(kFolderId, baseFolder.c_str());
  SetStaticText(kPreviewId, MirrorTargetPreview(outputFolder, baseFolder).c_str());
}

void QVMirrorBaseFolderDlg::OnHelp() { OpenHelpTopic(view, "sourceroot"); }

bool RunMirrorBaseFolderDialog(QVMirrorBaseFolderDlg& dialog, LWindow* parent, std::string& out) {
  dialog.baseFolder = dialog.outputFolder;
  const LDialogGenData data("Choose Base Folder to Mirror", 560, 267, CreateControls, true);
  if (dialog.DoModal(parent ? static_cast<AKView*>(parent->view) : nullptr, data) != 0) {
    out = dialog.baseFolder;
    return true;
  }
  out.clear();
  return false;
}
