// "Choose Base Folder to Mirror": the folder whose sub-folder structure is recreated under the
// output folder, with a preview of where the structure goes.
#pragma once

#include <functional>
#include <string>

#include "gui/framework/LDialog.h"

class QVMirrorBaseFolderDlg : public LDialog {
 public:
  enum : int { kFolderId = 104, kBrowseId = 105, kPreviewId = 110 };
  void OnInitDialog() override;
  void OnCommand(int command, int extra) override;
  void OnHelp() override;

  std::string outputFolder;
  std::string baseFolder;
  // The folder chooser; tests answer it in code.
  std::function<bool(std::string& folder)> chooseFolder;
};

// baseFolder starts as the output folder; true and the chosen folder in out when accepted, false
// and an empty out when cancelled.
bool RunMirrorBaseFolderDialog(QVMirrorBaseFolderDlg& dialog, LWindow* parent, std::string& out);
