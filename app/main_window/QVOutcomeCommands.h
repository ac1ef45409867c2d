// The commands that the conversion's info bar sends to the main window.
#pragma once

enum : int {
  kCommandSendByEmail = 2008,
  kCommandOpenOutputFolder = 2023,
  kCommandOpenFolderAfterDelete = 2025,
  kCommandCloseInfoBar = 2039,
  kCommandResizeFile = 2087,
  kCommandOpenOutputFile = 2262,
};
