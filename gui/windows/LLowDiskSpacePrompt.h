// What to do when a save failed for lack of space: empty the Trash, delete temporary files,
// choose another location, look at the disk, or try again.
#pragma once

#include <string>

class LWindow;

class LLowDiskSpacePrompt {
 public:
  virtual ~LLowDiskSpacePrompt() = default;
  // The "Low Disk Space" choices; the chosen id, -1 when cancelled.
  virtual int ShowChoices();

  LWindow* parent = nullptr;
  std::string path;     // the file that failed to save
  std::string heading;
  std::string message;
};

// 0 give up, 1 or 2 check the space again and retry, 3 choose another location.
int HandleLowDiskSpace(LLowDiskSpacePrompt* prompt);
int PromptSaveFailedLowDiskSpace(LWindow* parent, const char* path, const char* heading,
                                 const char* message);
