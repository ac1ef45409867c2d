// The output area of the main window: the output-format box and the folder box with their
// buttons and check boxes, and what a choice in them does to the conversion options.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "app/main_window/MainDialog.h"
#include "app/main_window/QVOutputFormats.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LFeatureFlags.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/system/LLaunch.h"
#include "codecs/LImageCodec.h"
#include "gui/windows/LFilePanels.h"
#include "platform/appkit/AKWindow.h"

namespace {

const char* SameAsSourceLabel() {
  return IsSVarCodeOn("Xpaf") ? "[Same folder as the original file]" : "[Same as source file]";
}

std::string ReadyText(int32_t outputValue) {
  return "Ready for conversion to " + OutputFormatName(outputValue);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void MainDialog::FillOutputFormats() {
  DeleteAllPullDownItems(kMainOutputFormatBox);
  int selected = 0;
  const std::vector<QVFormatEntry> entries =
      BuildOutputFormatEntries(QVFormatBoxFlags::FromSettings(), options.outputFormat.outputIndex, &selected);
  for (const QVFormatEntry& e : entries) {
    const int index = AddPullDownItem(kMainOutputFormatBox, e.text.c_str());
    if (index >= 0) SetPullDownItemData(kMainOutputFormatBox, index, e.value);
  }
  SelectPullDownItem(kMainOutputFormatBox, selected);
  if (size_t(selected) < entries.size()) outputFormatName = entries[size_t(selected)].text;
}

void MainDialog::ChooseFormatFromReferral() {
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
  if (keyword.empty()) return;
  std::vector<QVFormatEntry> entries;
  char text[260];
  for (int i = 0; i < GetPullDownItemCount(kMainOutputFormatBox); ++i) {
    text[0] = 0;
    GetPullDownItemText(kMainOutputFormatBox, i, text);
    entries.push_back({text, int32_t(GetPullDownItemData(kMainOutputFormatBox, i))});
  }
  const int index = FindReferralFormatEntry(entries, keyword);
  if (index < 0) return;
  SelectPullDownItem(kMainOutputFormatBox, index);
  outputFormatName = entries[size_t(index)].text;
  ApplyOutputFormat(entries[size_t(index)].value);
}

void MainDialog::OnFormatBoxChanged() {
  const int index = GetPullDownSelection(kMainOutputFormatBox);
  if (index < 0) return;
  ApplyOutputFormat(int32_t(GetPullDownItemData(kMainOutputFormatBox, index)));
}

void MainDialog::ApplyOutputFormat(int32_t v) {
  // Headings, separators and "no format" revert to the format chosen before.
  if (v < 0 || v >= OutputIndexNone) {
    if (FindControl(kMainOutputFormatBox)) {
      const int previous = FindPullDownItem(kMainOutputFormatBox, outputFormatName.c_str());
      if (previous >= 0) SelectPullDownItem(kMainOutputFormatBox, previous);
    }
    return;
  }
  const std::string oldReady = ReadyText(options.outputFormat.outputIndex);
  options.outputFormat.outputIndex = v;
  if (v < OutputIndexDOCX) options.outputFormat.codec = v;
  const std::string newReady = ReadyText(v);
  for (QVFileRow& row : rows) {
    if (row.status == oldReady) row.status = newReady;
  }
  if (!FindControl(kMainOutputFormatBox)) return;
  // The box shows the format whichever way it was chosen.
  const int current = GetPullDownSelection(kMainOutputFormatBox);
  if (current < 0 || GetPullDownItemData(kMainOutputFormatBox, current) != v) {
    for (int i = GetPullDownItemCount(kMainOutputFormatBox); i-- > 0;) {
      if (GetPullDownItemData(kMainOutputFormatBox, i) != v) continue;
      SelectPullDownItem(kMainOutputFormatBox, i);
      break;
    }
  }
  char text[260] = {};
  GetPullDownItemText(kMainOutputFormatBox, GetPullDownSelection(kMainOutputFormatBox), text);
  outputFormatName = text;
  FollowFormatInGrid();
  const LImageCodec codec(options.outputFormat.codec);
  const bool own = v >= OutputIndexDOCX;
  const int32_t id = codec.Get();
  const bool compression = !own && (id == 3 || id == 7 || id == 8 || id == 10 || id == 15);
  SetButtonText(kMainEncoderSettings, compression ? "Compression Settings..." : "Encoder Settings...");
  if (v == OutputIndexDOCX && IsVisible()) {
    ShowBubbleTip(&bubbleTip, kMainOutputFormatBox,
                  "Combine 2+ images into one file using \"Combine\" in the file menu or Home tab");
  }
  UpdateConvertLabel();
  options.Save();
}

void MainDialog::FillOutputFolders() {
  DeleteAllComboBoxItems(kMainOutputFolderBox);
  const std::string pictures = GetPicturesFolder();
  std::vector<std::string> history;
  const int count = std::max(0, ReadSetting(OutputFolderKeys::kCount));
  for (int k = 1; k <= count && history.size() < 10; ++k)
    history.push_back(ReadSetting(OutputFolderKeys::kItem, std::to_string(k)));
  outputFolderChoices = BuildOutputFolderChoices(pictures, history, sameAsSourceInBox ? SameAsSourceLabel() : nullptr);
  for (const std::string& item : outputFolderChoices) AddComboBoxItem(kMainOutputFolderBox, item.c_str());
  SetComboBoxText(kMainOutputFolderBox, options.outputFolder.empty() ? pictures.c_str() : options.outputFolder.c_str());
  OnFolderBoxChanged();
}

void MainDialog::OnFolderBoxChanged() {
  std::string text;
  GetControlTextLong(kMainOutputFolderBox, &text);
  if (sameAsSourceInBox) options.outputToSourceFolder = text == SameAsSourceLabel();
  options.outputFolder = text;
}

void MainDialog::StoreOutputFolder(const std::string& folder) {
  options.outputFolder = folder;
  if (!FindControl(kMainOutputFolderBox)) return;
  std::string shown;
  GetControlTextLong(kMainOutputFolderBox, &shown);
  if (shown != folder) SetComboBoxText(kMainOutputFolderBox, folder.c_str());
}

void MainDialog::UpdateOutputFolderControls() {
  if (sameAsSourceInBox || !FindControl(kMainSaveToSource)) return;
  SetButtonCheck(kMainCopyStructure, options.copyFolderStructure);
  SetButtonCheck(kMainSaveToSource, options.outputToSourceFolder);
  EnableControl(kMainSaveToSource, !options.copyFolderStructure);
  EnableControl(kMainCopyStructure, !options.outputToSourceFolder);
  EnableControl(kMainBrowseFolder, !options.outputToSourceFolder);
  EnableControl(kMainOutputFolderBox, !options.outputToSourceFolder);
}

void MainDialog::BrowseOutputFolder() {
  OnFolderBoxChanged();
  std::string folder = options.outputFolder;
  AKView* parent = nsWindow ? nsWindow->GetContentView() : nullptr;
  if (!BrowseForFolder(parent, folder, "Locate output folder...", nullptr, options.outputFolder.c_str())) return;
  StoreOutputFolder(folder);
}

void MainDialog::SaveOutputFolderHistory() {
  // The folder in use leads the history; the rest keep their order.
  std::vector<std::string> history;
  if (!options.outputFolder.empty() && !options.outputToSourceFolder) history.push_back(options.outputFolder);
  const std::string pictures = GetPicturesFolder();
  for (size_t i = 1; i < outputFolderChoices.size(); ++i) {
    const std::string& f = outputFolderChoices[i];
    if (sameAsSourceInBox && f == SameAsSourceLabel()) continue;
    if (std::find(history.begin(), history.end(), f) == history.end()) history.push_back(f);
  }
  if (history.size() > 10) history.resize(10);
  ForgetSettingsSection(OutputFolderKeys::kOldSection);
  WriteSetting(OutputFolderKeys::kCount, int(history.size()));
  for (size_t i = 0; i < history.size(); ++i)
    WriteSetting(OutputFolderKeys::kItem, std::to_string(i + 1), history[i]);
}

void MainDialog::OpenOutputFolder() {
  OnFolderBoxChanged();
  std::string folder = options.outputFolder;
  if (options.outputToSourceFolder) {
    folder.clear();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i].selected) continue;
      const size_t slash = filePaths[i].find_last_of('/');
      folder = slash == std::string::npos ? "" : filePaths[i].substr(0, slash);
      break;
    }
  }
  if (folder.empty()) return;
  if (!IsFolder(folder)) {
    ShowBubbleTip(&bubbleTip, kMainOutputFolderBox, "Folder is invalid or no longer available");
    return;
  }
  // The outputs of the selected files are selected when they exist there.
  const std::string ext = OutputFormatExtension(options.outputFormat.outputIndex);
  std::vector<std::string> names;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].selected) continue;
    std::string title = filePaths[i].substr(filePaths[i].find_last_of('/') + 1);
    const size_t dot = title.find_last_of('.');
    if (dot != std::string::npos && dot > 0) title.resize(dot);
    struct stat st;
    if (stat((folder + "/" + title + ext).c_str(), &st) == 0) names.push_back(title + ext);
  }
  std::vector<const char*> list;
  for (const std::string& n : names) list.push_back(n.c_str());
  if (list.empty()) RevealInFinder(folder.c_str());
  else RevealItemsInFinder(folder.c_str(), list.data(), int(list.size()));
}
