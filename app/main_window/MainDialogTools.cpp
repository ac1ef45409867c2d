// The main window's preview pane, image viewer and output-format grid, and the file-list tools
// beyond Convert: HTML5 output, combining, printing and e-mail (Compress and Vectorize are the
// tools family's, QVToolCommands.cpp).
#include <sys/stat.h>

#include <cairo.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/dialogs/QVCombineImagesDlg.h"
#include "app/dialogs/QVCustomResolutionDialog.h"
#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVMainPreviewHost.h"
#include "app/main_window/MainWindowLayout.h"
#include "app/main_window/MainWindowPaintedAreas.h"
#include "app/main_window/QVMainPreviewHost.h"
#include "app/main_window/QVMontage.h"
#include "app/main_window/QVOutcomeCommands.h"
#include "app/preview/PreviewPane.h"
#include "app/preview/QVImageViewer.h"
#include "app/preview/QVOutputWindow.h"
#include "app/settings/QVHtml5ResolutionDlg.h"
#include "app/settings/QVPrintDlg.h"
#include "app/settings/QVSvgOutputOptionsDlg.h"
#include "app/tools/QVCompressTools.h"
#include "base/files/LFileSystem.h"
#include "base/files/LFolderTree.h"
#include "base/files/LPath.h"
#include "base/settings/QVFeatures.h"
#include "base/system/LLaunch.h"
#include "codecs/LImageCodec.h"
#include "conversion/combine/CombineJob.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LWindowMessages.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "gui/windows/LTabBar.h"
#include "pdf/document/LPDFPasswordPrompt.h"
#include "platform/appkit/AKButton.h"
#include "services/email/QVEmailDialog.h"
#include "services/email/QVSendEmailDialog.h"


void MainDialog::AttachPreviewTools() {
  previewHost = std::make_unique<QVMainPreviewHost>(this);
  previewHost->Register(this, PreviewPane::kOpenViewerMessage);
  preview.AttachPane(previewHost.get(), this, kMainPreviewPane);
  formatGrid = std::make_unique<QVOutputWindow>(this, output.ListsAllFormats());
  formatGrid->paintWhenShown = hiddenLaunch;
  if (formatGrid->CreateWithSize(this, 100, 100)) outputPanel = formatGrid->LWindow::view;
  output.AttachGrid(formatGrid.get());
}

void MainDialog::DetachPreviewTools() {
  output.AttachGrid(nullptr);
  if (formatGrid) formatGrid->Destroy();
  outputPanel = nullptr;
  if (previewHost) previewHost->Unregister();
  preview.DetachPane();  // stops and waits for its threads
}

void MainDialog::PreviewSelectedFile(int index) {
  if (!preview.ShowAt(index)) ArmRefresh();
}

void MainDialog::PreviewNext() {
  if (!preview.Next()) ArmRefresh();
}

void MainDialog::PreviewPrevious() {
  if (!preview.Previous()) ArmRefresh();
}

void MainDialog::ShowSelectedPreview() {
  // A command line that quits afterwards closes the window unseen: a preview would only take
  // processor time and memory from its conversion.
  if (quitAfterCommandLine) return;
  if (!preview.ShowSelection(fileList.SelectedPaths())) ArmRefresh();
}

void MainDialog::OpenImageViewer() {
  const std::vector<std::string> paths = fileList.SelectedPaths();
  if (paths.empty()) return;
  QVImageViewerWithEffects viewer(paths.front(), -1, options.GetFileEffects(paths.front().c_str()).password.CStr());
  viewer.options = &options;
  viewer.Show(this);
}

namespace {

bool AskHtml5CustomSize(LWindow* parent, int* width, int* height) {
  QVCustomResolutionDialog dialog(*width, *height, true);
  if (!dialog.Run(parent)) return false;
  *width = dialog.width, *height = dialog.height;
  return true;
}

}  // namespace

bool MainDialog::ConvertToHtml5(const std::string& folderText) {
  if (fileList.Rows().empty()) {
    infoBar.ShowMessage("Select image(s) to covert", nullptr, 0, nullptr, 0, nullptr, 0, -1, 0);
    return false;
  }
  if (fileList.SelectedCount() == 0) fileList.SelectAll(true);
  const std::vector<std::string> paths = fileList.SelectedPaths();
  QVHtml5ImageSet set(CountHtml5Frames(paths));
  int loaded = 2;
  {
    LProgressDialog loading("Loading images...");
    const bool shown = loading.Show(LWindow::view);
    LModalWaitHandler quiet(this);
    loaded = LoadSelectedImages(shown ? static_cast<LProgressHandler&>(loading) : quiet, paths, options, set);
    loading.Close();
  }
  if (loaded != 0 || set.filled == 0) return false;
  // A command line that quits afterwards writes the page at the pictures' size, unasked.
  QVHtml5ResolutionDlg canvas(set.widest, set.tallest, AskHtml5CustomSize);
  if (quitAfterCommandLine) {
    canvas.encodeSettings = options.encodeSettings;
  } else if (!canvas.Run(LWindow::view)) {
    return false;
  }
  const std::string folder = folderText == kSameAsSourceText ? GetPathFolder(paths.back()) : folderText;
  if (!EnsureOutputFolder(folder)) return false;
  std::string page;
  int written = 2;
  {
    LProgressDialog saving("Saving html5");
    const bool shown = saving.Show(LWindow::view);
    LModalWaitHandler quiet(this);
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
    LMessageBox box(LWindow::view, ("Failed to save the output file " + page).c_str(), "Quorvanta");
    box.style = 2;
    box.DoModal();
    return false;
  }
  for (size_t i = 0; i < fileList.Rows().size(); ++i)
    if (fileList.Rows()[i].selected) fileList.SetStatus(i, "Converted");
  run.SetLastOutput(JoinPath(page, "index.html"), page);
  infoBar.ShowMessage("Conversion completed successfully.", "Open File", kCommandOpenOutputFile,
                      "Open Folder", kCommandOpenOutputFolder, nullptr, 0, kCommandCloseInfoBar, 0);
  SyncFileList();
  return true;
}

void MainDialog::RunCombine() {
  const std::vector<std::string> paths = fileList.SelectedPaths();
  if (paths.empty()) return;
  QVCombineImagesDlg dialog(paths, &options);
  if (!dialog.Run(this)) return;
  QVCombineJob job;
  job.notifyTarget = &statusReceiver;
  job.outputPath = dialog.outputPath;
  job.options = &options;
  job.files = dialog.result;
  struct Task final : LProgressDialog {
    Task(const std::string& title, QVCombineJob& j) : LProgressDialog(title.c_str()), job(j) {}
    bool DoWork() override {
      result = RunCombineJob(job, *this);
      return result == 0;
    }
    QVCombineJob& job;
    int result = 2;
  };
  // The progress window borrows its title: it lives here, as long as the window.
  const std::string title = "Combine Images into the file " + job.outputPath;
  Task task(title, job);
  task.Run(LWindow::view);
  if (task.result == 0) {
    run.SetLastOutput(job.outputPath, GetPathFolder(job.outputPath));
    infoBar.ShowMessage("Conversion completed successfully.", "Open File", kCommandOpenOutputFile,
                        "Open Folder", kCommandOpenOutputFolder, nullptr, 0, kCommandCloseInfoBar, 0);
  } else if (job.result == 9) {
    LMessageBox box(LWindow::view, ("Failed to save the output file " + job.outputPath).c_str(), "Combine Images");
    box.style = 2;
    box.DoModal();
  }
}
