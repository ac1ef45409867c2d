/*
 * Turns the selected rows into one HTML5 page and reports the result through those rows, the info
 * bar and the run's last output. Write() sizes an image set by counting frames, loads the pictures
 * into it, settles canvas size and encode settings, and only then chooses and prepares the folder.
 * The loading and writing helpers hand back 0 for success, and any other result ends the command
 * with false. The set carries the state between the steps: how many slots are filled, the largest
 * width and height, and the files that gave no picture.
 */
#include "app/main_window/QVHtml5Page.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "app/dialogs/QVCustomResolutionDialog.h"
#include "app/main_window/QVConversionCommands.h"
#include "app/main_window/QVConversionDialogs.h"
#include "app/main_window/QVConversionRun.h"
#include "app/main_window/QVFileList.h"
#include "app/main_window/QVInfoBarCommands.h"
#include "app/main_window/QVMainWindowParts.h"
#include "app/main_window/QVMontage.h"
#include "app/main_window/QVOutcomeCommands.h"
#include "app/settings/QVHtml5ResolutionDlg.h"
#include "app/settings/QVOutputFormats.h"
#include "app/shell/LInfoBar.h"
#include "app/shell/LMainWindow.h"
#include "app/tools/QVCompressTools.h"
#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "conversion/job/FileStatus.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "options/ConversionOptions.h"

namespace {

// Handed to the resolution dialog as its way to ask for a custom size. The incoming values prefill
// the question, and both stay as they were when it is dismissed.
bool AskHtml5CustomSize(LWindow* parent, int* width, int* height) {
  QVCustomResolutionDialog dialog(*width, *height, true);
  if (!dialog.Run(parent)) return false;
  *width = dialog.width, *height = dialog.height;
  return true;
}

// The selected rows say what became of their files, as a batch's do: the window's outcome and
// a command line's exit status both read them. A file none of whose frames is on the page
// failed to load, whatever became of the page.
void ShowRowOutcomes(QVMainParts& parts, int32_t status, const std::vector<std::string>& unread,
                     const std::string& why) {
  QVFileList& fileList = parts.files;
  // A set, so that a long list is not searched through once for every selected row.
  const std::unordered_set<std::string> missed(unread.begin(), unread.end());
  for (size_t i = 0; i < fileList.Rows().size(); ++i) {
    if (!fileList.Rows()[i].selected) continue;
    if (missed.count(fileList.Paths()[i]))
      SetRowStatus(fileList, i, kFileStatusLoadFailed);
    else
      SetRowStatus(fileList, i, status, why);
  }
  // The loop changes only the model; this call brings the list view in line with it.
  fileList.ShowChanges();
}

}  // namespace

bool QVHtml5Page::Write(QVMainParts& parts, const std::string& folderText) {
  ConversionOptions& options = parts.options;
  QVFileList& fileList = parts.files;
  if (fileList.Rows().empty()) {
    parts.infoBar.ShowMessage("Select image(s) to covert", nullptr, 0, nullptr, 0, nullptr, 0, -1,
                              0);
    return false;
  }
  // Selecting every row here means paths holds at least one entry, which paths.back() below relies
  // on. The rows also stay selected for ShowRowOutcomes, which goes by the selection.
  if (fileList.SelectedCount() == 0) fileList.SelectAll(true);
  const std::vector<std::string> paths = fileList.SelectedPaths();
  // The set gets one slot per expected frame, so two photos and a ten-frame animation make 12.
  // Files that fail leave slots unused, so set.filled, not the slot count, tells how many pictures
  // there are.
  QVHtml5ImageSet set(CountHtml5Frames(paths));
  int loaded = 2;
  {
    LProgressDialog loading("Loading images...");
    const bool shown = loading.Show(parts.window.View());
    LModalWaitHandler quiet(&parts.window.Window());
    loaded = LoadSelectedImages(shown ? static_cast<LProgressHandler&>(loading) : quiet, paths, options, set);
    loading.Close();
  }
  // A cancelled load (1) or failed effects end here, before any row's status has been touched.
  if (loaded != 0) return false;
  if (set.filled == 0) {
    ShowRowOutcomes(parts, kFileStatusLoadFailed, set.unread, {});
    QVOutcomeCommands::ShowNothingConverted(parts, paths.size());
    return false;
  }
  // A command line that quits afterwards writes the page at the pictures' size, unasked.
  QVHtml5ResolutionDlg canvas(set.widest, set.tallest, AskHtml5CustomSize);
  // The dialog does not run here, so its encode settings must be filled from the options: they are
  // copied back over the options before the page is written.
  if (parts.window.Unattended()) {
    canvas.encodeSettings = options.encodeSettings;
  } else if (!canvas.Run(parts.window.View())) {
    return false;
  }
  // Relative to Pictures, as a batch's output folder is.
  const std::string folder = folderText == kSameAsSourceText
                                 ? GetPathFolder(paths.back())
                                 : ResolveRelativePath(GetPicturesFolder(), folderText);
  // Comes after the canvas dialog, so that backing out of the dialog never gets as far as the
  // output folder.
  if (!EnsureOutputFolder(parts.window.Window(), folder)) return false;
  std::string page;
  int written = 2;
  {
    LProgressDialog saving("Saving html5");
    const bool shown = saving.Show(parts.window.View());
    LModalWaitHandler quiet(&parts.window.Window());
    // The pictures are written with the window's PNG settings.
    const LImageEncodeSettings kept = options.encodeSettings;
    // WriteHtml5Output takes its encode settings from the options, so the canvas's choice stands
    // in for the length of the call. Leaving between here and the restore would make that choice
    // the window's own settings.
    options.encodeSettings = canvas.encodeSettings;
    written = WriteHtml5Output(shown ? static_cast<LProgressHandler&>(saving) : quiet, set, folder,
                               canvas.width, canvas.height, options, &page);
    options.encodeSettings = kept;
    saving.Close();
  }
  if (written == 1) return false;
  // The path in page is usable even now, because WriteHtml5Output fills it in before it starts
  // writing.
  if (written != 0) {
    ShowRowOutcomes(parts, kFileStatusSaveFailed, {},
                    "the page folder " + page + " could not be written");
    // Nobody could answer a box: the rows, and a command line's outcome, say it.
    if (!parts.window.Unattended()) {
      LMessageBox box(parts.window.View(), ("Failed to save the output file " + page).c_str(),
                      "Quorvanta");
      box.style = 2;
      box.DoModal();
    }
    return false;
  }
  // The rows get their results first, since DescribeNotConverted below takes its text from the
  // file list.
  ShowRowOutcomes(parts, kFileStatusConverted, set.unread, {});
  // Recorded before the bar appears with its Open File and Open Folder buttons. Here page is the
  // folder and index.html the file inside it.
  parts.run.SetLastOutput(JoinPath(page, "index.html"), page);
  if (set.unread.empty()) {
    parts.infoBar.ShowMessage("Conversion completed successfully.", "Open File",
                              kCommandOpenOutputFile, "Open Folder", kCommandOpenOutputFolder,
                              nullptr, 0, kCommandCloseInfoBar, 0);
  } else {
    parts.infoBar.ShowMessage(DescribeNotConverted(fileList).c_str(), "Open File",
                              kCommandOpenOutputFile, "Open Folder", kCommandOpenOutputFolder,
                              nullptr, 0, kCommandCloseInfoBar, 0);
  }
  // Also true when some files could not be read; their rows and the bar's text tell of them.
  return true;
}
