// The main window's side of its output panel: a format choice reaching the rows and the rest of
// the window, and the folder of the outputs opened.
#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include "app/main_window/MainDialogPrivate.h"
#include "app/settings/QVOutputFormats.h"
#include "base/system/LLaunch.h"

namespace {

std::string ReadyText(int32_t outputValue) {
  return "Ready for conversion to " + OutputFormatName(outputValue);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void MainDialog::ChooseFormatFromReferral() {
  if (const std::optional<int32_t> value = output.SelectReferralFormat()) ApplyOutputFormat(*value);
}

void MainDialog::ApplyOutputFormat(int32_t v) {
  // Headings, separators and "no format" revert to the format chosen before.
  if (!IsOutputFormatValue(v)) return output.RevertFormat();
  const std::string oldReady = ReadyText(options.outputFormat.outputIndex);
  options.outputFormat.outputIndex = v;
  if (v < OutputIndexDOCX) options.outputFormat.codec = v;
  const std::string newReady = ReadyText(v);
  fileList.ReplaceStatus(oldReady, newReady);
  if (!output.ShowFormat(v)) return;
  FollowFormatInGrid();
  output.FollowFormat(v);
  UpdateConvertLabel();
  options.Save();
}

void MainDialog::OpenOutputFolder() {
  output.OnFolderBoxChanged();
  std::string folder = options.outputFolder;
  if (options.outputToSourceFolder) {
    folder.clear();
    for (size_t i = 0; i < fileList.Rows().size(); ++i) {
      if (!fileList.Rows()[i].selected) continue;
      const size_t slash = fileList.Paths()[i].find_last_of('/');
      folder = slash == std::string::npos ? "" : fileList.Paths()[i].substr(0, slash);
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
  for (size_t i = 0; i < fileList.Rows().size(); ++i) {
    if (!fileList.Rows()[i].selected) continue;
    std::string title = fileList.Paths()[i].substr(fileList.Paths()[i].find_last_of('/') + 1);
    const size_t dot = title.find_last_of('.');
    if (dot != std::string::npos && dot > 0) title.resize(dot);
    struct stat st;
    if (stat((folder + "/" + title + ext).c_str(), &st) == 0) names.push_back(title + ext);
  }
  std::vector<const char*> list;
  for (const std::string& n : names) list.push_back(n.c_str());
  if (list.empty())
    RevealInFinder(folder.c_str());
  else
    RevealItemsInFinder(folder.c_str(), list.data(), int(list.size()));
}
