/*
 * Connects the output controls of the main window, and the matching menu commands, with the code
 * that carries them out. The command table pairs command numbers with handlers, most of which pass
 * straight to parts.output, and Family hands that table out. OpenOutputFolder does its own work:
 * it settles which folder is meant, checks it, and reveals it with the selected files' outputs
 * marked.
 */
#include "app/main_window/QVOutputCommands.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/main_window/MainWindowCommandTable.h"
#include "app/main_window/QVDesktopOpen.h"
#include "app/main_window/QVEffectsChoice.h"
#include "app/main_window/QVFileList.h"
#include "app/main_window/QVInfoBarCommands.h"
#include "app/main_window/QVMainWindowParts.h"
#include "app/main_window/QVOutputPanel.h"
#include "app/settings/QVOutputFormats.h"
#include "app/shell/MainWindowCommands.h"
#include "base/system/LLaunch.h"
#include "options/ConversionOptions.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// While the effects dialog is open the options are its own: the box's choice waits.
void FormatChanged(QVMainParts& parts, int) {
  if (parts.effects.DialogOpen()) return parts.output.FollowFormatInGrid();
  parts.output.ApplySelectedFormat();
}

// With output to the source folder, exactly one selected file is required, since several could lie
// in different folders. Otherwise a folder that is not empty is enough.
bool CanOpenOutputFolder(const QVControlStateInput& in) {
  return (in.selected == 1 && in.outputToSource) || (!in.outputToSource && !in.outputFolderEmpty);
}

void OpenFolder(QVMainParts& parts, int) { QVOutputCommands::OpenOutputFolder(parts); }
void BrowseFolder(QVMainParts& parts, int) { parts.output.BrowseFolder(); }

// Several actions have two command numbers that share one handler. For opening the folder, the
// menu entry and the control also share one condition.
const QVMainCommand kOutputCommands[] = {
    {kCmdOpenOutputFolder, kCmdOpenOutputFolder, OpenFolder, CanOpenOutputFolder, kPlaceMenu,
     nullptr},
    {kMainOpenOutputFolder, kMainOpenOutputFolder, OpenFolder, CanOpenOutputFolder, kPlaceControl,
     nullptr},
    {kCmdBrowseOutput, kCmdBrowseOutput, BrowseFolder, nullptr, 0, nullptr},
    {kMainBrowseFolder, kMainBrowseFolder, BrowseFolder, nullptr, 0, nullptr},
    {kMainSaveToSource, kMainSaveToSource,
     [](QVMainParts& parts, int) { parts.output.OnSaveToSourceChanged(); }, nullptr, 0, nullptr},
    {kMainCopyStructure, kMainCopyStructure,
     [](QVMainParts& parts, int) { parts.output.OnCopyStructureChanged(); }, nullptr, 0, nullptr},
    {kMainOutputFolderBox, kMainOutputFolderBox,
     [](QVMainParts& parts, int) { parts.output.OnFolderBoxChanged(); }, nullptr, 0, nullptr},
    {kCmdFormatChanged, kCmdFormatChanged, FormatChanged, nullptr, 0, nullptr},
};

}  // namespace

const QVCommandFamily& QVOutputCommands::Family() {
  static const QVCommandFamily family{"output", kOutputCommands};
  return family;
}

void QVOutputCommands::OpenOutputFolder(QVMainParts& parts) {
  // Runs before the options are read, so that the folder used below reflects any change this
  // handler makes to them.
  parts.output.OnFolderBoxChanged();
  const ConversionOptions& options = parts.options;
  const QVFileList& files = parts.files;
  std::string folder = options.outputFolder;
  if (options.outputToSourceFolder) {
    folder.clear();
    // The first selected file decides: "/a/b.png" gives "/a". Without a selection the folder stays
    // empty and nothing is opened.
    for (size_t i = 0; i < files.Rows().size(); ++i) {
      if (!files.Rows()[i].selected) continue;
      const size_t slash = files.Paths()[i].find_last_of('/');
      folder = slash == std::string::npos ? "" : files.Paths()[i].substr(0, slash);
      break;
    }
  }
  if (folder.empty()) return;
  if (!IsFolder(folder)) {
    parts.window.ShowControlTip(kMainOutputFolderBox, "Folder is invalid or no longer available");
    return;
  }
  // The outputs of the selected files are selected when they exist there.
  const std::string ext = OutputFormatExtension(options.outputFormat.output);
  std::vector<std::string> names;
  for (size_t i = 0; i < files.Rows().size(); ++i) {
    if (!files.Rows()[i].selected) continue;
    // Without a slash, npos + 1 wraps to 0 and the whole path is the title.
    std::string title = files.Paths()[i].substr(files.Paths()[i].find_last_of('/') + 1);
    const size_t dot = title.find_last_of('.');
    // Only the last extension goes, so "a.b.png" becomes "a.b"; a leading dot alone is kept as
    // part of the name.
    if (dot != std::string::npos && dot > 0) title.resize(dot);
    struct stat st;
    if (stat((folder + "/" + title + ext).c_str(), &st) == 0) names.push_back(title + ext);
  }
  // Folder and names are captured by value because the locals end with this function. The pointers
  // in list refer to the captured names and hold for the call.
  ShowFolderInBackground(parts, folder, [folder, names] {
    std::vector<const char*> list;
    for (const std::string& n : names) list.push_back(n.c_str());
    return list.empty() ? RevealInFinder(folder.c_str())
                        : RevealItemsInFinder(folder.c_str(), list.data(), int(list.size()));
  });
}
