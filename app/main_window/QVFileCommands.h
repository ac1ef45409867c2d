// The file list's commands: adding files and folders through the open panels, removing and
// selecting rows, the list's clicks and context menu, sorting, the recent files and the folder of
// the selected file.
#pragma once

#include <string>
#include <vector>

struct QVMainParts;
struct QVCommandFamily;

class QVFileCommands final {
 public:
  // The list's rows of the window's command table.
  static const QVCommandFamily& Family();
  // The list's context menu at the pointer, its items enabled as the window's commands are.
  static void ShowFileListMenu(QVMainParts& parts);
  // The selected file's folder in the file manager, the file selected there.
  static void OpenSourceFolder(QVMainParts& parts);
  // The open panel for files, and the one for a folder (walked recursively): what is chosen joins
  // the list, and the panel starts next time where this one ended.
  static void AddFilesFromPanel(QVMainParts& parts);
  static void AddFolderFromPanel(QVMainParts& parts);
  // Files and folders (walked recursively), handed last-chosen first (the last path is listed
  // first); the added rows end selected and take the current effects. What was left out, and
  // why, shows in the info bar.
  static void AddFiles(QVMainParts& parts, const std::vector<std::string>& paths);
  // The selected rows leave the list, after the confirmation question when ask is set.
  static void RemoveSelected(QVMainParts& parts, bool ask);
};
