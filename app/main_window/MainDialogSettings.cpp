// The main window's entries to the settings windows: the Settings sheet and the output format's
// encoder settings.
#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/MainWindowTables.h"
#include "app/main_window/QVToolCommands.h"
#include "app/settings/QVOptionsDialog.h"
#include "app/settings/QVSettingsDispatch.h"
#include "base/settings/QVFeatures.h"
#include "conversion/options/ConversionOptions.h"
#include "gui/cocoa/LCocoaViews.h"
#include "base/settings/LFeatureFlags.h"
#include "gui/cocoa/LCocoaViews.h"

void MainDialog::OnOptions() {
  ShowOptionsDialog(LWindow::view, &options, true, true, true, true, true, true);
  UpdateControls();
}

bool MainDialog::OnSettingsCommand(int command) {
  switch (command) {
    case kCmdSettings:
      OnOptions();
      return true;
    case kMainEncoderSettings: {
      // With a picture to show, or the presets on, the compression window of the output opens.
      if (fileList.SelectedCount() > 0 || IsFeatureOn(Features::kQualityPresetsPullDown)) {
        QVToolCommands::RunCompress(*this, false, true);
        return true;
      }
      // The output's registry format; the document and HTML5 outputs have none (-1).
      const int32_t format = options.outputFormat.outputIndex >= OutputIndexDOCX ? -1 : options.outputFormat.codec;
      if (ShowFormatOptionsDialog(LWindow::view, format, &options.encodeSettings, &options.multiFrame, false)) {
        options.Save();
      }
      return true;
    }
    default:
      return false;
  }
}
