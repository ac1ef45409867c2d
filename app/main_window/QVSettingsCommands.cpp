/*
 * Binds two commands of the main window to handlers in a static table: one opens the Settings
 * sheet, the other edits the encoder settings of the output format, and that one is barred while a
 * conversion runs.
 */
#include "app/main_window/QVSettingsCommands.h"

#include "app/main_window/MainWindowCommandTable.h"
#include "app/main_window/QVFileList.h"
#include "app/main_window/QVMainWindowParts.h"
#include "app/main_window/QVToolCommands.h"
#include "app/settings/QVSettingsDispatch.h"
#include "app/shell/LMainWindow.h"
#include "app/shell/MainWindowCommands.h"
#include "base/settings/QVFeatures.h"
#include "options/ConversionOptions.h"

namespace {

void OpenEncoderSettings(QVMainParts& parts, int) {
  // With a picture to show, or the presets on, the compression window of the output opens.
  if (parts.files.SelectedCount() > 0 || IsFeatureOn(Features::kQualityPresetsPullDown)) {
    // With convertAfter false, RunCompress lets an empty selection through, which the presets case
    // relies on, and converts nothing afterwards.
    QVToolCommands::RunCompress(parts, false, true);
    return;
  }
  ConversionOptions& options = parts.options;
  const int32_t format = options.outputFormat.SettingsFormat();
  if (ShowFormatOptionsDialog(parts.window.View(), format, &options.encodeSettings,
                              &options.multiFrame, false)) {
    options.Save();
  }
}

bool NotConverting(const QVControlStateInput& in) { return !in.conversionRunning; }

const QVMainCommand kSettingsCommands[] = {
    {kCmdSettings, kCmdSettings, [](QVMainParts& parts, int) { parts.window.Window().OnOptions(); },
     QVEnabled::Always, kPlaceMenu | kPlaceToolbar, nullptr},
    {kMainEncoderSettings, kMainEncoderSettings, OpenEncoderSettings, NotConverting, kPlaceControl,
     nullptr},
};

}  // namespace

// The family is built on the first call and lives until exit, so the reference stays valid.
const QVCommandFamily& QVSettingsCommands::Family() {
  static const QVCommandFamily family{"settings", kSettingsCommands};
  return family;
}
