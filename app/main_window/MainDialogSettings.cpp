// The main window's entries to the settings windows and printing: the Settings sheet, the
// output format's encoder settings, "Print" and "Print Many Images on a Page".
#include <vector>

#include "app/main_window/MainDialog.h"
#include "app/main_window/MainWindowTables.h"
#include "app/settings/QVOptionsDialog.h"
#include "app/settings/QVPrintDlg.h"
#include "app/settings/QVSettingsDispatch.h"
#include "gui/framework/native/LCocoaViews.h"
#include "gui/windows/LProgressDialog.h"
#include "image/model/LImageBuffer.h"

void MainDialog::OnOptions() {
  ShowOptionsDialog(LWindow::view, &options, true, true, true, true, true);
  UpdateControls();
}

bool MainDialog::OnSettingsCommand(int command) {
  switch (command) {
    case kCmdSettings:
      OnOptions();
      return true;
    case kMainEncoderSettings: {
      // The output's registry format; the document and HTML5 outputs have none (-1).
      const int32_t format = options.outputFormat.outputIndex >= 56 ? -1 : options.outputFormat.codec;
      if (ShowFormatOptionsDialog(LWindow::view, format, &options.encodeSettings, &options.multiFrame, false)) {
        options.Save();
      }
      return true;
    }
    case kCmdPrint:
    case kCmdPrintMany: {
      std::vector<std::string> paths = SelectedPaths();
      if (paths.empty()) return true;
      if (command == kCmdPrint) paths.resize(1);
      std::vector<LImageBuffer> images;
      {
        LProgressDialog loading("Loading Image");
        const bool shown = loading.Show(LWindow::view);
        LModalWaitHandler quiet(this);
        for (const std::string& path : paths) {
          LImageBuffer image;
          if (LoadListedImage(shown ? static_cast<LProgressHandler&>(loading) : quiet, path, image)) {
            images.push_back(std::move(image));
          }
        }
        loading.Close();
      }
      if (!images.empty()) {
        RunPrintDialog(LWindow::view, images.data(), int(images.size()), command == kCmdPrintMany);
      }
      return true;
    }
    default:
      return false;
  }
}

void MainDialog::UpdateSettingsControls() {
  const size_t selected = SelectedCount();
  EnableMainMenuItem(kCmdSettings, true);
  EnableMainMenuItem(kCmdPrint, selected >= 1 && !conversionRunning);
  EnableMainMenuItem(kCmdPrintMany, selected >= 2 && !conversionRunning);
  EnableControl(kMainEncoderSettings, !conversionRunning);
  toolBar.SetItemDisabled(kCmdSettings, false);
  toolBar.SetItemDisabled(kCmdPrint, selected == 0 || conversionRunning);
}
