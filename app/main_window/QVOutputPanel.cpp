#include "app/main_window/QVOutputPanel.h"

#include <algorithm>

#include "app/main_window/MainWindowLayout.h"
#include "app/main_window/QVConvertButton.h"
#include "app/main_window/QVFileList.h"
#include "app/preview/QVOutputWindow.h"
#include "app/settings/QVOutputFormats.h"
#include "app/settings/QVQualityCompressDlg.h"
#include "app/shell/MainWindowCommands.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "gui/framework/LWindow.h"
#include "gui/windows/LFilePanels.h"
#include "options/ConversionOptions.h"
#include "platform/appkit/AKTextField.h"
#include "platform/appkit/AKWindow.h"

namespace {

const char* SameAsSourceLabel() {
  return IsFeatureOn(Features::kSameFolderAsOriginalWording) ? "[Same folder as the original file]"
                                                             : "[Same as source file]";
}

std::string ReadyText(QVOutput output) { return kReadyStatusPrefix + OutputFormatName(output); }

}  // namespace

void QVOutputPanel::CreateFolderControls(bool groupLabels, bool checkBoxes) {
  const bool newLabel = IsFeatureOn(Features::kNewOutputFolderLabel);
  const char* folderCaption = newLabel ? "Save to Folder:" : "Output Folder:";
  if (groupLabels) window.CreateGroupBox(kMainFolderLabel, folderCaption);
  else window.CreateStaticText(kMainFolderLabel, folderCaption);
  window.CreateComboBox(kMainOutputFolderBox);
  window.SetComboBoxChangeCommand(kMainOutputFolderBox, kMainOutputFolderBox);
  // A path too long for the box keeps its start and its last folder, as file choosers show one.
  if (auto* box = dynamic_cast<AKTextField*>(window.GetControlView(kMainOutputFolderBox)))
    box->SetLineBreakMode(kAKLineBreakByTruncatingMiddle);
  FillFolders();
  const bool setFolderCaption = IsFeatureOn(Features::kSetOutputFolderCaption);
  window.CreatePushButton(kMainBrowseFolder, setFolderCaption ? "Set Output Folder..." : "Browse...");
  if (checkBoxes) {
    window.CreateCheckBox(kMainSaveToSource, "Save to original folder");
    window.CreateCheckBox(kMainCopyStructure, "Copy original folder structure");
  }
  UpdateFolderControls();
  // The folder box takes the window's dark look like its buttons: a text field draws light
  // unless given the dark colours of an entry.
  if (!window.UsesDarkTheme()) return;
  if (auto* box = dynamic_cast<AKTextField*>(window.GetControlView(kMainOutputFolderBox))) {
    box->SetAppearanceName(kAKAppearanceNameDarkAqua);
    box->SetDrawsBackground(true);
    box->SetBackgroundColor(AKColor::Grey(0.176));
    box->SetTextColor(AKColor::Grey(0.93));
  }
}

void QVOutputPanel::CreateFormatControls(bool groupLabels) {
  if (groupLabels) window.CreateGroupBox(kMainFormatLabel, "Convert to File:");
  else window.CreateStaticText(kMainFormatLabel, "Convert to File:");
  window.CreatePullDown(kMainOutputFormatBox);
  window.SetPullDownChangeCommand(kMainOutputFormatBox, kCmdFormatChanged);
  FillFormats();
  if (!window.UsesDarkTheme()) return;
  if (AKView* box = window.GetControlView(kMainOutputFormatBox)) box->SetAppearanceName(kAKAppearanceNameDarkAqua);
}

void QVOutputPanel::Place(const QVMainLayout& l) {
  PlaceControl(window, kMainFolderLabel, l.folderLabel);
  PlaceControl(window, kMainOutputFolderBox, l.folderBox);
  PlaceControl(window, kMainBrowseFolder, l.browse);
  PlaceControl(window, kMainSaveToSource, l.saveToSource);
  PlaceControl(window, kMainCopyStructure, l.copyStructure);
  PlaceControl(window, kMainFormatLabel, l.formatLabel);
  PlaceControl(window, kMainOutputFormatBox, l.formatBox);
}

void QVOutputPanel::EnableFormatBox(bool enable) { window.EnableControl(kMainOutputFormatBox, enable); }

void QVOutputPanel::ShowFormatTip(const char* text) {
  window.ShowBubbleTip(&window.bubbleTip, kMainOutputFormatBox, text);
}

bool QVOutputPanel::ListsAllFormats() const {
  return window.FindPullDownItem(kMainOutputFormatBox, "--- ALL ---") >= 0;
}

void QVOutputPanel::ApplyFormat(QVOutput output) {
  // Headings, separators and "no format" revert to the format chosen before.
  if (output.IsNone()) return RevertFormat();
  const std::string oldReady = ReadyText(options.outputFormat.output);
  options.outputFormat.output = output;
  // A kind keeps the format chosen before, as a stored kind does.
  if (!output.Kind()) options.outputFormat.codec = output.FormatId();
  files.ReplaceStatus(oldReady, ReadyText(output));
  if (!ShowFormat(output)) return;
  FollowFormatInGrid();
  FollowFormat(output);
  options.Save();
}

void QVOutputPanel::ApplySelectedFormat() {
  if (const std::optional<QVOutput> output = SelectedFormat()) ApplyFormat(*output);
  FollowFormatInGrid();
}

void QVOutputPanel::ApplyReferralFormat() {
  if (const std::optional<QVOutput> output = SelectReferralFormat()) ApplyFormat(*output);
}

void QVOutputPanel::FillFormats() {
  window.DeleteAllPullDownItems(kMainOutputFormatBox);
  int selected = 0;
  const std::vector<QVFormatEntry> entries = BuildOutputFormatEntries(
      QVFormatBoxFlags::FromSettings(), options.outputFormat.output, &selected);
  for (const QVFormatEntry& e : entries) {
    const int index = window.AddPullDownItem(kMainOutputFormatBox, e.text.c_str());
    if (index >= 0) window.SetPullDownItemData(kMainOutputFormatBox, index, e.value);
  }
  window.SelectPullDownItem(kMainOutputFormatBox, selected);
  if (size_t(selected) < entries.size()) formatName = entries[size_t(selected)].text;
}

std::optional<QVOutput> QVOutputPanel::SelectReferralFormat() {
  const std::string refData = ReadSetting(SoftwareKeys::kReferralData);
  // The keyword is the value of "kw" in the referral data's "key=value" pairs.
  std::string data = refData, keyword;
  for (size_t start = 0; start <= data.size();) {
    size_t end = data.find_first_of("&;\n", start);
    if (end == std::string::npos) end = data.size();
    const std::string pair = data.substr(start, end - start);
    if (pair.rfind("kw=", 0) == 0) keyword = pair.substr(3);
    start = end + 1;
  }
  if (keyword.empty()) return std::nullopt;
  std::vector<QVFormatEntry> entries;
  char text[260];
  for (int i = 0; i < window.GetPullDownItemCount(kMainOutputFormatBox); ++i) {
    text[0] = 0;
    window.GetPullDownItemText(kMainOutputFormatBox, i, text);
    entries.push_back({text, int32_t(window.GetPullDownItemData(kMainOutputFormatBox, i))});
  }
  const int index = FindReferralFormatEntry(entries, keyword);
  if (index < 0) return std::nullopt;
  window.SelectPullDownItem(kMainOutputFormatBox, index);
  formatName = entries[size_t(index)].text;
  return QVOutput::FromEntryValue(entries[size_t(index)].value);
}

std::optional<QVOutput> QVOutputPanel::SelectedFormat() const {
  const int index = window.GetPullDownSelection(kMainOutputFormatBox);
  if (index < 0) return std::nullopt;
  return QVOutput::FromEntryValue(window.GetPullDownItemData(kMainOutputFormatBox, index));
}

void QVOutputPanel::RevertFormat() {
  if (!window.FindControl(kMainOutputFormatBox)) return;
  const int previous = window.FindPullDownItem(kMainOutputFormatBox, formatName.c_str());
  if (previous >= 0) window.SelectPullDownItem(kMainOutputFormatBox, previous);
}

bool QVOutputPanel::ShowFormat(QVOutput output) {
  if (!window.FindControl(kMainOutputFormatBox)) return false;
  const int32_t v = output.EntryValue();
  const int current = window.GetPullDownSelection(kMainOutputFormatBox);
  if (current < 0 || window.GetPullDownItemData(kMainOutputFormatBox, current) != v) {
    for (int i = window.GetPullDownItemCount(kMainOutputFormatBox); i-- > 0;) {
      if (window.GetPullDownItemData(kMainOutputFormatBox, i) != v) continue;
      window.SelectPullDownItem(kMainOutputFormatBox, i);
      break;
    }
  }
  char text[260] = {};
  window.GetPullDownItemText(kMainOutputFormatBox,
                             window.GetPullDownSelection(kMainOutputFormatBox), text);
  formatName = text;
  return true;
}

void QVOutputPanel::FollowFormatInGrid() {
  if (grid) grid->SelectCurrentFormat();
}

void QVOutputPanel::FollowFormat(QVOutput output) {
  window.SetButtonText(kMainEncoderSettings, EncoderButtonCaption(options.outputFormat));
  const QVOutputKindRecord* kind = output.Kind();
  if (kind && kind->combines && window.IsVisible()) {
    window.ShowBubbleTip(
        &window.bubbleTip, kMainOutputFormatBox,
        "Combine 2+ images into one file using \"Combine\" in the file menu or Home tab");
  }
}

void QVOutputPanel::FillFolders() {
  window.DeleteAllComboBoxItems(kMainOutputFolderBox);
  const std::string pictures = GetPicturesFolder();
  std::vector<std::string> history;
  const int count = std::max(0, ReadSetting(OutputFolderKeys::kCount));
  for (int k = 1; k <= count && history.size() < 10; ++k)
    history.push_back(ReadSetting(OutputFolderKeys::kItem, std::to_string(k)));
  folderChoices = BuildOutputFolderChoices(pictures, history,
                                           sameAsSourceInBox ? SameAsSourceLabel() : nullptr);
  for (const std::string& item : folderChoices)
    window.AddComboBoxItem(kMainOutputFolderBox, item.c_str());
  window.SetComboBoxText(kMainOutputFolderBox, options.outputFolder.empty()
                                                   ? pictures.c_str()
                                                   : options.outputFolder.c_str());
  OnFolderBoxChanged();
}

void QVOutputPanel::OnFolderBoxChanged() {
  std::string text;
  window.GetControlTextLong(kMainOutputFolderBox, &text);
  if (sameAsSourceInBox) options.outputToSourceFolder = text == SameAsSourceLabel();
  options.outputFolder = text;
}

void QVOutputPanel::StoreFolder(const std::string& folder) {
  options.outputFolder = folder;
  if (!window.FindControl(kMainOutputFolderBox)) return;
  std::string shown;
  window.GetControlTextLong(kMainOutputFolderBox, &shown);
  if (shown != folder) window.SetComboBoxText(kMainOutputFolderBox, folder.c_str());
}

void QVOutputPanel::UpdateFolderControls() {
  if (sameAsSourceInBox || !window.FindControl(kMainSaveToSource)) return;
  window.SetButtonCheck(kMainCopyStructure, options.copyFolderStructure);
  window.SetButtonCheck(kMainSaveToSource, options.outputToSourceFolder);
  window.EnableControl(kMainSaveToSource, !options.copyFolderStructure);
  window.EnableControl(kMainCopyStructure, !options.outputToSourceFolder);
  window.EnableControl(kMainBrowseFolder, !options.outputToSourceFolder);
  window.EnableControl(kMainOutputFolderBox, !options.outputToSourceFolder);
}

void QVOutputPanel::OnSaveToSourceChanged() {
  options.outputToSourceFolder = window.IsButtonChecked(kMainSaveToSource);
  if (options.outputToSourceFolder) options.copyFolderStructure = false;
  UpdateFolderControls();
}

void QVOutputPanel::OnCopyStructureChanged() {
  options.copyFolderStructure = window.IsButtonChecked(kMainCopyStructure);
  if (options.copyFolderStructure) options.outputToSourceFolder = false;
  UpdateFolderControls();
}

void QVOutputPanel::BrowseFolder() {
  OnFolderBoxChanged();
  std::string folder = options.outputFolder;
  AKView* parent = window.nsWindow ? window.nsWindow->GetContentView() : nullptr;
  if (!BrowseForFolder(parent, folder, "Locate output folder...", nullptr,
                       options.outputFolder.c_str()))
    return;
  StoreFolder(folder);
}

void QVOutputPanel::SaveFolderHistory() {
  // The folder in use leads the history; the rest keep their order.
  std::vector<std::string> history;
  if (!options.outputFolder.empty() && !options.outputToSourceFolder)
    history.push_back(options.outputFolder);
  const std::string pictures = GetPicturesFolder();
  for (size_t i = 1; i < folderChoices.size(); ++i) {
    const std::string& f = folderChoices[i];
    if (sameAsSourceInBox && f == SameAsSourceLabel()) continue;
    if (std::find(history.begin(), history.end(), f) == history.end()) history.push_back(f);
  }
  if (history.size() > 10) history.resize(10);
  ForgetSettingsSection(OutputFolderKeys::kOldSection);
  WriteSetting(OutputFolderKeys::kCount, int(history.size()));
  for (size_t i = 0; i < history.size(); ++i)
    WriteSetting(OutputFolderKeys::kItem, std::to_string(i + 1), history[i]);
}
