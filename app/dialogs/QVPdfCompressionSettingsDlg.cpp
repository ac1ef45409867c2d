#include "app/dialogs/QVPdfCompressionSettingsDlg.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "gui/framework/LControlFlags.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/windows/LFilePanels.h"
#include "gui/windows/LMessageBox.h"

namespace {

int R(double v) { return int(std::floor(v + 0.5)); }

}  // namespace

QVPdfCompressionSettingsDlg::QVPdfCompressionSettingsDlg(const std::vector<std::string>* list,
                                                         const std::string& defaultFolder)
    : files(list) {
  choices.Load(defaultFolder);
}

bool QVPdfCompressionSettingsDlg::Run(LWindow* parent) {
  return DoModalWithSize(parent ? static_cast<AKView*>(parent->view) : nullptr, 300, 165) != 0;
}

void QVPdfCompressionSettingsDlg::OnInitDialog() {
  SetTitle("PDF Compression Settings");
  LStaticTextFlags text;
  text.verticalAlign = 1;
  CreateGroupBox(kImageGroup, "Image Compression");
  BeginRadioGroup();
  CreateRadioButton(kLossy, "Lossy Compression (smaller file size, quality may be lost)");
  CreateStaticTextWithFlags(kQualityLabel, "Quality:", text);
  CreateStaticTextWithFlags(kLow, "Low", text);
  LTrackBarFlags slider;
  slider.valueToolTip = true;
  CreateTrackBarWithFlags(kQuality, slider);
  SetTrackBarRange(kQuality, 1, 100);
  SetTrackBarChangeCommand(kQuality, kQuality);
  CreateStaticTextWithFlags(kHigh, "High", text);
  CreateRadioButton(kLossless, "Lossless Compression (medium file size, no quality loss)");
  CreateGroupBox(kSaveGroup, "Save Location");
  BeginRadioGroup();
  CreateRadioButton(kSameAsSource, "Same as source file");
  CreateRadioButton(kFolder, "Folder:");
  LTextInputFlags readOnly;
  readOnly.readOnly = true;
  CreateEdit(kFolderPath, readOnly);
  CreatePushButton(kBrowse, "...");
  SetControlToolTip(kBrowse, "Choose the output folder", nullptr, 0);
  CreateCheckBox(kAppendNumber, "Append number to filename");
  CreatePushButton(kTipAnchor, "");
  ShowControl(kTipAnchor, false);
  CreateSeparator(kSeparator);
  CreateOKCancelHelpButtonsWithText("Compress");
  SetButtonCheck(kLossy, choices.type == 1);
  SetButtonCheck(kLossless, choices.type == 2);
  SetTrackBarPos(kQuality, choices.quality);
  SetButtonCheck(kSameAsSource, choices.saveLocation == 1);
  SetButtonCheck(kFolder, choices.saveLocation == 2);
  SetControlText(kFolderPath, choices.folderPath.c_str());
  SetButtonCheck(kAppendNumber, choices.appendNumber);
  const float cw = charWidthPixels, ch = charHeightPixels;
  const int W = std::max(R(62 * cw), MeasureCheckBoxWidth(
                                         "Lossy Compression (smaller file size, quality may be lost)") +
                                         R(6 * cw));
  // The two groups, the gaps around them and the separator, then the button row.
  const int H = R(0.59 * ch) * 13 + R(1.23 * ch) * 7 + R(1.29 * ch) + GetButtonAreaHeight() +
                R(0.94 * ch);
  SetWindowSize(W, H);
  OnSize(0, 0, W, H);
  UpdateControls();
  CenterOnParent();
}

void QVPdfCompressionSettingsDlg::OnSize(int x, int y, int w, int h) {
  if (!FindControl(kImageGroup)) return;
  const float cw = charWidthPixels, ch = charHeightPixels;
  const int margin = R(1.25 * cw), indent = margin + R(1.75 * cw), gap = R(0.59 * ch);
  const int row = R(1.23 * ch), sliderRow = R(1.29 * ch);
  const int right = x + w - margin;
  int top = y + gap;
  // Image compression group: title row, lossy, quality row, lossless.
  const int group1H = row + gap + row + gap + sliderRow + gap + row + gap;
  MoveControl(kImageGroup, x + margin, top, w - 2 * margin, group1H);
  int yy = top + row + gap / 2;
  MoveControl(kLossy, x + indent, yy, right - indent - margin, row);
  yy += row + gap;
  const int labelW = MeasureTextWidth("Quality:") + R(cw), lowW = MeasureTextWidth("Low") + R(cw),
            highW = MeasureTextWidth("High") + R(cw);
  const int qx = x + indent + R(1.75 * cw);
  MoveControl(kQualityLabel, qx, yy, labelW, sliderRow);
  MoveControl(kLow, qx + labelW, yy, lowW, sliderRow);
  MoveControl(kQuality, qx + labelW + lowW, yy, std::max(10, right - margin - highW - (qx + labelW + lowW)), sliderRow);
  MoveControl(kHigh, right - margin - highW, yy, highW, sliderRow);
  yy += sliderRow + gap;
  MoveControl(kLossless, x + indent, yy, right - indent - margin, row);
  top += group1H + gap;
  // Save location group: title row, same as source, folder row, append number.
  const int group2H = row + gap + row + gap + row + gap + row + gap;
  MoveControl(kSaveGroup, x + margin, top, w - 2 * margin, group2H);
  yy = top + row + gap / 2;
  MoveControl(kSameAsSource, x + indent, yy, right - indent - margin, row);
  yy += row + gap;
  const int radioW = MeasureCheckBoxWidth("Folder:") + R(cw), browseW = R(5 * cw);
  MoveControl(kFolder, x + indent, yy, radioW, row);
  MoveControl(kFolderPath, x + indent + radioW, yy, right - margin - browseW - R(0.5 * cw) - (x + indent + radioW), row);
  MoveControl(kBrowse, right - margin - browseW, yy, browseW, row);
  MoveControl(kTipAnchor, x + indent, yy + row, right - indent - margin, row);
  yy += row + gap;
  MoveControl(kAppendNumber, x + indent, yy, right - indent - margin, row);
  top += group2H + gap;
  MoveControl(kSeparator, x + margin, top, w - 2 * margin, std::max(1, int(GetBackingScaleFactor())));
  LayoutStandardButtons(0, 0, w, h);
}

void QVPdfCompressionSettingsDlg::UpdateControls() {
  const bool lossy = choices.type == 1, folder = choices.saveLocation == 2;
  for (int id : {kQualityLabel, kLow, kQuality, kHigh}) EnableControl(id, lossy);
  EnableControl(kFolderPath, folder);
  EnableControl(kBrowse, folder);
  ShowControl(kTipAnchor, false);
}

void QVPdfCompressionSettingsDlg::OnCommand(int command, int extra) {
  switch (command) {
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
      choices.appendNumber = !choices.appendNumber;
      if (choices.appendNumber) break;
      choices.warned = true;
      bool overwrites = IsButtonChecked(kSameAsSource);
      if (files)
        for (const std::string& f : *files)
          overwrites = overwrites || GetPathFolder(f) == choices.folderPath;
      if (overwrites) {
        int ax = 0, ay = 0, aw = 0, ah = 0;
        GetControlRect(kTipAnchor, &ax, &ay, &aw, &ah);
        ShowControlBubbleTipAt(&bubbleTip, FindControl(kTipAnchor),
                               "Unchecking will overwrite the original file", aw / 2, ah * 3 / 4, 0,
                               nullptr);
        warningShown = true;
      }
      break;
    }
    default:
      return LDialog::OnCommand(command, extra);
  }
}

bool QVPdfCompressionSettingsDlg::OnOK() {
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
