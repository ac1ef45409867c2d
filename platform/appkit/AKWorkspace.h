// Desktop services of the view model: the user's Trash and the desktop's file manager.
#pragma once

#include <string>
#include <vector>

class AKWorkspace {
 public:
  // Moves the file or folder to the Trash of its file system (the home Trash of the XDG trash
  // rules for files of the home file system). False and a message when it could not.
  static bool MoveToTrash(const std::string& path, std::string* error);

  // Empties every Trash of the user: through the desktop's trash service where it runs, else the
  // home Trash and the Trash folders of every mounted volume (".Trash/<uid>", ".Trash-<uid>").
  // False and a message when something could not be deleted.
  static bool EmptyTrash(std::string* error);
  // The folder walk of EmptyTrash over the given volume roots (and the home Trash).
  static bool EmptyTrashFolders(const std::vector<std::string>& volumeRoots, std::string* error);
  // Tests keep EmptyTrash away from the user's real Trash folders: while set, it skips the trash
  // service and walks only these volume roots (besides the home Trash of $XDG_DATA_HOME).
  static void SetTrashVolumesForTesting(const std::vector<std::string>* volumeRoots);

  // The name the desktop shows for its file manager ("Files"), or "the file manager" when the
  // desktop names none.
  static std::string FileManagerName();
};
