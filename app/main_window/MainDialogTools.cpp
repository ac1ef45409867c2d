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

void MainDialog::ShowSelectedPreview() {
  // A command line that quits afterwards closes the window unseen: a preview would only take
  // processor time and memory from its conversion.
  if (quitAfterCommandLine) return;
  if (!preview.ShowSelection(fileList.SelectedPaths())) ArmRefresh();
}

