// Desktop services of the view model: moving files to the user's Trash.
#pragma once

#include <string>

class AKWorkspace {
 public:
  // Moves the file or folder to the Trash of its file system (the home Trash of the XDG trash
  // specification for files of the home file system). False and a message when it could not.
  static bool MoveToTrash(const std::string& path, std::string* error);
};
