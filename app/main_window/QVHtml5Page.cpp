#include "app/main_window/QVHtml5Page.h"

#include <string>
#include <vector>

#include "app/dialogs/QVCustomResolutionDialog.h"
#include "app/main_window/QVConversionDialogs.h"
#include "app/main_window/QVConversionRun.h"
#include "app/main_window/QVFileList.h"
#include "app/main_window/QVInfoBarCommands.h"
#include "app/main_window/QVMainWindowParts.h"
#include "app/main_window/QVMontage.h"
#include "app/settings/QVHtml5ResolutionDlg.h"
#include "app/settings/QVOutputFormats.h"
#include "app/shell/LInfoBar.h"
#include "app/shell/LMainWindow.h"
#include "app/tools/QVCompressTools.h"
#include "base/files/LPath.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "options/ConversionOptions.h"

namespace {

bool AskHtml5CustomSize(LWindow* parent, int* width, int* height) {
  QVCustomResolutionDialog dialog(*width, *height, true);
  if (!dialog.Run(parent)) return false;
  *width = dialog.width, *height = dialog.height;
  return true;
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
  if (fileList.SelectedCount() == 0) fileList.SelectAll(true);
  const std::vector<std::string> paths = fileList.SelectedPaths();
  QVHtml5ImageSet set(CountHtml5Frames(paths));
  int loaded = 2;
  {
    LProgressDialog loading("Loading images...");
    const bool shown = loading.Show(parts.window.View());
    LModalWaitHandler quiet(&parts.window.Window());
    loaded = LoadSelectedImages(shown ? static_cast<LProgressHandler&>(loading) : quiet, paths, options, set);
    loading.Close();
  }
  if (loaded != 0 || set.filled == 0) return false;
  // A command line that quits afterwards writes the page at the pictures' size, unasked.
  QVHtml5ResolutionDlg canvas(set.widest, set.tallest, AskHtml5CustomSize);
  if (parts.window.Unattended()) {
    canvas.encodeSettings = options.encodeSettings;
  } else if (!canvas.Run(parts.window.View())) {
    return false;
  }
  const std::string folder = folderText == kSameAsSourceText ? GetPathFolder(paths.back()) : folderText;
  if (!EnsureOutputFolder(parts.window.Window(), folder)) return false;
  std::string page;
  int written = 2;
  {
    LProgressDialog saving("Saving html5");
    const bool shown = saving.Show(parts.window.View());
    LModalWaitHandler quiet(&parts.window.Window());
    // The pictures are written with the window's PNG settings.
    const LImageEncodeSettings kept = options.encodeSettings;
    options.encodeSettings = canvas.encodeSettings;
    written = WriteHtml5Output(shown ? static_cast<LProgressHandler&>(saving) : quiet, set, folder,
                               canvas.width, canvas.height, options, &page);
    options.encodeSettings = kept;
    saving.Close();
  }
  if (written == 1) return false;
  if (written != 0) {
    LMessageBox box(parts.window.View(), ("Failed to save the output file " + page).c_str(),
                    "Quorvanta");
    box.style = 2;
    box.DoModal();
    return false;
  }
  for (size_t i = 0; i < fileList.Rows().size(); ++i)
    if (fileList.Rows()[i].selected) fileList.SetStatus(i, "Converted");
  parts.run.SetLastOutput(JoinPath(page, "index.html"), page);
  parts.infoBar.ShowMessage("Conversion completed successfully.", "Open File",
                            kCommandOpenOutputFile, "Open Folder", kCommandOpenOutputFolder,
                            nullptr, 0, kCommandCloseInfoBar, 0);
  fileList.ShowChanges();
  return true;
}
