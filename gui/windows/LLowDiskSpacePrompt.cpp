/*
 * Asks the user how to go on after a save ran out of space, carries out the chosen clean-up and
 * returns a code for the caller to act on. PromptSaveFailedLowDiskSpace fills a prompt and passes
 * it to HandleLowDiskSpace, which shows the choices again until one of them ends the matter. The
 * save itself is not repeated here.
 */
#include "gui/windows/LLowDiskSpacePrompt.h"

#include "base/files/LFolderTree.h"
#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "base/system/LLaunch.h"
#include "gui/framework/LWindow.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "gui/windows/LFilePanels.h"
#include "platform/appkit/AKWorkspace.h"

namespace {

// The explore choice names the desktop's own file manager.
std::string ExploreDescription() {
  return "Open " + AKWorkspace::FileManagerName() + " to manually delete files and make more space";
}

// The root of the path: its first component ("/home" for "/home/a/b").
std::string RootOf(const std::string& path) {
  // The search starts at 1 to step over the leading slash. A path without a later slash comes back
  // whole.
  size_t slash = path.find('/', 1);
  return slash == std::string::npos ? path : path.substr(0, slash);
}

}  // namespace

int LLowDiskSpacePrompt::ShowChoices() {
  // Held in a local because the choice list stores just its c_str(), which must stay valid until
  // DoModal returns.
  const std::string explore = ExploreDescription();
  // The entry with id 0 ends the list: the dialog counts choices while their id is above 0.
  const LMessageBoxChoice kChoices[] = {
      {300, "Empty recycle bin and try again",
       "Free up some space by emptying the recycle bin and try again"},
      {304, "Delete temporary files and try again",
       "Free up some space by deleting temporary files and try again"},
      {301, "Choose a different location",
       "Choose another disk, such as a USB drive with sufficient free space"},
      {302, "Explore your hard drive", explore.c_str()},
      {303, "Try again", "Free up some space manually and try again"},
      {0, nullptr, nullptr},
  };
  LMessageBoxDialog box(parent ? parent->view : nullptr, "Low Disk Space", heading.c_str(),
                        message.c_str(), kChoices);
  return box.DoModal();
}

// ShowChoices is virtual, so a subclass can supply the answer without this dialog. A null prompt
// counts as giving up.
int HandleLowDiskSpace(LLowDiskSpacePrompt* prompt) {
  if (!prompt) return 0;
  for (;;) {
    switch (prompt->ShowChoices()) {
      case 300:
        // The result is not used: 1 makes the caller check the space again, whatever was freed.
        EmptyTrashThroughFinder(prompt->parent ? prompt->parent->view : nullptr);
        return 1;
      case 303: return 1;
      case 301: return 3;
      case 302:
        // Looking at the disk settles nothing yet, so the loop shows the choices again afterwards.
        ShowInFinder(RootOf(prompt->path).c_str());
        continue;
      case 304: {
        LProgressDialog progress("Deleting Temporary Files");
        progress.Show(prompt->parent ? prompt->parent->view : nullptr);
        DeleteOldFiles(&progress, GetCachesFolder().c_str(), 2592000);
        progress.Close();
        return 2;
      }
      // Takes the -1 of a cancelled dialog and any unknown id.
      default: return 0;
    }
  }
}

int PromptSaveFailedLowDiskSpace(LWindow* parent, const char* path, const char* heading,
                                 const char* message) {
  LLowDiskSpacePrompt prompt;
  prompt.parent = parent;
  prompt.path = path ? path : "";
  // A null or empty heading or message gets the default text.
  prompt.heading = heading && *heading ? heading : "Save Failed";
  prompt.message = message && *message ? message : "Save failed due to insufficient free space.";
  return HandleLowDiskSpace(&prompt);
}
