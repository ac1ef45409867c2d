/*
 * Asks for the folder whose sub-folder structure is to be recreated under the output folder. The
 * caller sets outputFolder and calls RunMirrorBaseFolderDialog, which makes it the starting base
 * folder and runs the window with CreateControls building its contents. Browse replaces baseFolder
 * and refreshes the field and the target preview together; accepting hands baseFolder back through
 * out.
 */
#include "app/dialogs/QVMirrorBaseFolderDlg.h"

#include "app/settings/QVDialogParts.h"
#include "app/tools/QVCompressTools.h"
#include "base/system/LDialogGenData.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LControlFlags.h"
#include "gui/layout/LControlTable.h"
#include "gui/windows/LFilePanels.h"

namespace {

// The folder row: its field and Browse button at the theme's heights, the rows below and the
// window growing by what it adds.
QVThemedRow FolderRow(const LWindow* w) { return QVThemedRow(w, {AKThemePart::kEntry, AKThemePart::kButton}); }

void CreateControls(LWindow* w, unsigned ux, unsigned uy, int asDialog) {
  const QVThemedRow folderRow = FolderRow(w);
  LStaticTextFlags text;
  LTextInputFlags input;
  // The returned cell outlives this call, so id and shown are captured by value; a reference to
  // either parameter would dangle when the table creates the text.
  auto note = [w, text](int id, const char* shown) {
    return [w, text, id, shown](int x, int y, int width, int h) { w->CreateStaticTextAt(id, shown, text, x, y, width, h); };
  };
  LControlTable table;
  table.Frame(12, 26, 14, 16, [w](int x, int y, int width, int h) {
    w->CreateGroupBoxAt(102, "Choose base folder to mirror from:", 0, x, y, width, h);
  });
  table.Row().Control(392, folderRow.field, [w, input](int x, int y, int width, int h) {
    w->CreateEditAt(QVMirrorBaseFolderDlg::kFolderId, input, x, y, width, h);
  });
  table.Gap(6).Control(100, folderRow.button, [w](int x, int y, int width, int h) {
    w->CreatePushButtonAt(QVMirrorBaseFolderDlg::kBrowseId, "Browse", x, y, width, h);
  });
  table.Space(11).Row().Gap(24).Control(474, 21, note(107, "The base folder is the folder whose structure will be copied."));
  table.Space(5).Row().Gap(24).Control(440, 38,
                                        note(108,
                                             "The files added to the list must lie within the path of this folder; "
                                             "their sub-folders below it are recreated in the output folder."));
  table.EndFrame().Space(10).Row().Control(524, 21, note(109, "New folder structure will be copied to: "));
  table.Space(5).Row().Control(524, 21, note(QVMirrorBaseFolderDlg::kPreviewId, ""));
  table.Space(5);
  AddDialogFoot(table, w, 524, asDialog);
  table.Place(int(ux) + 18, int(uy) + 14);
}

}  // namespace

void QVMirrorBaseFolderDlg::OnInitDialog() {
  if (IsDarkThemeEnabled()) EnableDarkTheme();
  else DisableDarkTheme();
  CenterOnParent();
}

void QVMirrorBaseFolderDlg::OnCommand(int command, int extra) {
  if (command != kBrowseId) return LDialog::OnCommand(command, extra);
  // The panel works on a copy, so that cancelling it or getting an empty answer leaves baseFolder,
  // the field and the preview as they were.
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
  // Overwrites any earlier base folder, so outputFolder must be set before the call; accepting
  // without browsing returns the output folder itself.
  dialog.baseFolder = dialog.outputFolder;
  // The height of 267 grows by what the folder row adds in CreateControls; without that, taller
  // theme controls would push the foot of the dialog out of the window.
  const LDialogGenData data("Choose Base Folder to Mirror", 560, 267 + FolderRow(&dialog).Growth(), CreateControls, true);
  if (dialog.DoModal(parent ? static_cast<AKView*>(parent->view) : nullptr, data) != 0) {
    out = dialog.baseFolder;
    return true;
  }
  out.clear();
  return false;
}
