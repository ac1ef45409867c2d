/*
 * Lets the user set how PDFs are compressed and where the results are saved. The choices are
 * loaded on construction, shown by OnInitDialog and changed by OnCommand as the user clicks, so
 * the choices object holds the current state and OK need not read the controls. OK checks the
 * folder and then saves them. Both settings are stored as 1 or 2: type is lossy or lossless,
 * saveLocation is the source's folder or a chosen one.
 */
#include "app/dialogs/QVPdfCompressionSettingsDlg.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "app/settings/QVDialogParts.h"
#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "gui/framework/LControlFlags.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/windows/LFilePanels.h"
#include "gui/windows/LMessageBox.h"

// The list is kept as a pointer, so it must outlive the dialog. It may be null; the overwrite
// check in OnCommand then skips the files.
QVPdfCompressionSettingsDlg::QVPdfCompressionSettingsDlg(const std::vector<std::string>* list,
                                                         const std::string& defaultFolder)
    : files(list) {
  choices.Load(defaultFolder);
}

// The 300 by 165 is only a starting size; OnInitDialog sets the real one once the rows are laid
// out.
bool QVPdfCompressionSettingsDlg::Run(LWindow* parent) {
  return DoModalWithSize(parent ? static_cast<AKView*>(parent->view) : nullptr, 300, 165) != 0;
}

void QVPdfCompressionSettingsDlg::OnInitDialog() {
  SetTitle("PDF Compression Settings");
  // Rows at the theme's heights in two frames; the window wider where a caption needs it.
  constexpr int kWidth = 470, kInner = kWidth - 36 - 26;
  const QVThemedRow folderRow(this, {AKThemePart::kEntry, AKThemePart::kButton});
  LTextInputFlags readOnly;
  readOnly.readOnly = true;
  LControlTable table;
  table.Frame(12, 26, 14, 9, [this](int x, int y, int w, int h) {
    CreateGroupBoxAt(kImageGroup, "Image Compression", 0, x, y, w, h);
  });
  table.Row().Control(kInner, 21,
                      RadioCell(this, kLossy, "Lossy Compression (smaller file size, quality may be lost)", true));
  table.Space(5).Row().Gap(24);
  // The slider takes what the other cells leave of the 408 inside the frame: 408 - 24 - 56 - 48 -
  // 6 - 6 - 40 = 228.
  AddSliderCells(table, this, kQualityLabel, "Quality:", 56, 0, kLow, kQuality, kInner - 24 - 56 - 48 - 6 - 6 - 40,
                 1, 100, kHigh, 40);
  table.Space(5).Row().Control(kInner, 21,
                               RadioCell(this, kLossless, "Lossless Compression (medium file size, no quality loss)"));
  table.EndFrame().Space(10);
  table.Frame(12, 26, 14, 9, [this](int x, int y, int w, int h) {
    CreateGroupBoxAt(kSaveGroup, "Save Location", 0, x, y, w, h);
  });
  table.Row().Control(kInner, 21, RadioCell(this, kSameAsSource, "Same as source file", true));
  table.Space(5).Row().Control(84, 21, RadioCell(this, kFolder, "Folder:"));
  table.Control(kInner - 84 - 6 - 32, folderRow.field, [this, readOnly](int x, int y, int w, int h) {
    CreateEditAt(kFolderPath, readOnly, x, y, w, h);
  });
  table.Gap(6).Control(32, folderRow.button, [this](int x, int y, int w, int h) {
    CreatePushButtonAt(kBrowse, "...", x, y, w, h);
  });
  table.Space(5).Row().Control(kInner, 21, CheckCell(this, kAppendNumber, "Append number to filename"));
  table.EndFrame();
  table.Place(18, 14);
  const int height = CreateButtonRow(this, kSeparator, kWidth, 14 + table.Height() + 10, "Compress");
  const int extra = CaptionShortfall(this, {kLossy, kLossless, kSameAsSource, kFolder, kAppendNumber});
  GrowToTheRight(this, extra,
                 {kImageGroup, kSaveGroup, kLossy, kLossless, kQuality, kSameAsSource, kFolder, kAppendNumber, kSeparator},
                 {kHigh, kFolderPath, kBrowse, kCommandCancel, kCommandOK});
  const double s = GetBackingScaleFactor();
  // The layout is multiplied by the backing scale: at a scale of 2 a width of 470 becomes 940. A
  // negative shortfall counts as 0, so the window is not made narrower than kWidth.
  SetSize(int(std::lround((kWidth + std::max(0, extra)) * s)), int(std::lround(height * s)));
  SetTrackBarChangeCommand(kQuality, kQuality);
  SetControlToolTip(kBrowse, "Choose the output folder", nullptr, 0);
  SetButtonCheck(kLossy, choices.type == 1);
  SetButtonCheck(kLossless, choices.type == 2);
  SetTrackBarPos(kQuality, choices.quality);
  SetButtonCheck(kSameAsSource, choices.saveLocation == 1);
  SetButtonCheck(kFolder, choices.saveLocation == 2);
  SetControlText(kFolderPath, choices.folderPath.c_str());
  SetButtonCheck(kAppendNumber, choices.appendNumber);
  UpdateControls();
  CenterOnParent();
}

void QVPdfCompressionSettingsDlg::UpdateControls() {
  const bool lossy = choices.type == 1, folder = choices.saveLocation == 2;
  for (int id : {kQualityLabel, kLow, kQuality, kHigh}) EnableControl(id, lossy);
  EnableControl(kFolderPath, folder);
  EnableControl(kBrowse, folder);
}

void QVPdfCompressionSettingsDlg::OnCommand(int command, int extra) {
  switch (command) {
    // Moving the slider also selects lossy compression, which is why Lossy is checked here in
    // code. The clamp keeps the stored quality within 1 to 100.
    case kLossy:
    case kQuality:
      choices.type = 1;
      choices.quality = std::clamp(GetTrackBarPos(kQuality), 1, 100);
      SetButtonCheck(kLossy, true);
      SetButtonCheck(kLossless, false);
      break;
    case kLossless:
      choices.type = 2;
      SetButtonCheck(kLossy, false);
      break;
    case kSameAsSource:
      choices.saveLocation = 1;
      SetButtonCheck(kFolder, false);
      break;
    case kFolder:
      choices.saveLocation = 2;
      SetButtonCheck(kSameAsSource, false);
      break;
    case kBrowse: {
      std::string chosen = choices.folderPath;
      const bool ok = chooseFolder ? chooseFolder(chosen)
                                   : BrowseForFolder(view, chosen, "Select output folder", nullptr,
                                                     choices.folderPath.c_str());
      if (ok && !chosen.empty()) {
        choices.folderPath = chosen;
        SetControlText(kFolderPath, chosen.c_str());
      }
      break;
    }
    case kAppendNumber: {
      // Flips the stored flag without reading the box; the two agree because OnInitDialog set the
      // box from the same flag.
      choices.appendNumber = !choices.appendNumber;
      if (choices.appendNumber) break;
      choices.warned = true;
      // Without a number a result can take its source's name, which matters when it is saved
      // beside the source or when a listed file lies in the chosen folder. One such file is
      // enough.
      bool overwrites = IsButtonChecked(kSameAsSource);
      if (files)
        for (const std::string& f : *files)
          overwrites = overwrites || GetPathFolder(f) == choices.folderPath;
      if (overwrites) {
        // At the check box itself, wherever the window stands on the screen.
        ShowBubbleTip(&bubbleTip, kAppendNumber, "Unchecking will overwrite the original file");
        warningShown = true;
      }
      break;
    }
    default:
      return LDialog::OnCommand(command, extra);
  }
}

bool QVPdfCompressionSettingsDlg::OnOK() {
  // The folder is checked only when it will be used, and kSameAsSourceText passes in any letter
  // case without having to exist as a folder. On failure the choices are not saved and false is
  // returned.
  if (choices.saveLocation != 2 || strcasecmp(choices.folderPath.c_str(), kSameAsSourceText) == 0 ||
      FolderExists(choices.folderPath.c_str())) {
    choices.Save();
    return true;
  }
  LMessageBox box(view, "Please specify a valid output folder.", "Quorvanta Image Converter");
  box.style = 2;
  box.DoModal();
  return false;
}

void QVPdfCompressionSettingsDlg::OnHelp() { OpenHelpTopic(view, "compresspdf"); }
