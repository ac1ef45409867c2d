// The main window's preview pane and the output-format grid beside its list.
#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVConversionDialogs.h"
#include "app/main_window/QVMainPreviewHost.h"
#include "app/preview/PreviewPane.h"
#include "app/preview/QVOutputWindow.h"

void MainDialog::AttachPreviewTools() {
  previewHost = std::make_unique<QVMainPreviewHost>(this);
  previewHost->Register(this, PreviewPane::kOpenViewerMessage);
  preview.AttachPane(previewHost.get(), this, kMainPreviewPane);
  // A protected PDF selected asks for its password over this window, as Convert does.
  if (PreviewPane* pane = preview.Pane()) pane->SetPasswordPrompter(&GetWindowConversionPrompts());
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
  if (!preview.ShowAt(index)) fileList.RequestRefresh();
}

void MainDialog::ShowSelectedPreview() {
  // A command line that quits afterwards closes the window unseen: a preview would only take
  // processor time and memory from its conversion.
  if (scriptedRun) return;
  if (!preview.ShowSelection(fileList.SelectedPaths())) fileList.RequestRefresh();
}

