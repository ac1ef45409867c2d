#include "app/main_window/MainWindowCommandTable.h"

#include <optional>

#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVHtml5Page.h"
#include "app/shell/MainWindowCommands.h"
#include "app/tools/QVCompressTools.h"
#include "conversion/options/ConversionOptions.h"

namespace {

// HTML5 is one page of every selected image rather than a batch.
void Convert(MainDialog& w, int) {
  if (w.Options().outputFormat.outputIndex != OutputIndexHTML5 || w.Conversion().Running())
    return w.StartConversion();
  QVHtml5Page::Write(w, w.Options().outputToSourceFolder ? kSameAsSourceText : w.Options().outputFolder);
}

void PreviewTabChanged(MainDialog& w, int) { w.Preview().FollowTabs(); }

// The watermark and filter menus need files; the adjustment menus follow their button's state.
void EffectsMenu(MainDialog& w, int command) {
  const bool offered = command == kCmdWatermarkMenu || command == kCmdFiltersMenu
                           ? !w.Files().Rows().empty()
                           : w.ToolBar().IsItemEnabled(command);
  if (!offered)
    w.ToolBar().ShowBubbleTip(command, "Add file(s) to add effect", nullptr);
  else
    w.ToolBar().ShowMenu(w, command, int(w.Files().Rows().size()), int(w.Files().SelectedCount()));
}

// ---- when commands are enabled
bool CanConvert(const QVControlStateInput& in) { return !in.conversionRunning && in.rows >= 1; }
bool NotConverting(const QVControlStateInput& in) { return !in.conversionRunning; }
bool CanPreviewNext(const QVControlStateInput& in) {
  return in.selected >= 2 && in.previewIndex < in.selected - 1;
}
bool CanPreviewPrevious(const QVControlStateInput& in) { return in.selected >= 1 && in.previewIndex > 0; }
bool PreviewSteps(const QVControlStateInput& in) { return in.multiFilePreview && !in.refreshDeferred; }

constexpr uint8_t kMenu = kPlaceMenu, kToolbar = kPlaceToolbar, kControl = kPlaceControl;
constexpr uint8_t kMenuAndToolbar = kPlaceMenu | kPlaceToolbar;

const QVMainCommand kMainCommands[] = {
    {kCommandWindowReady, kCommandWindowReady, [](MainDialog& w, int) { w.OnWindowReady(); }, nullptr, 0, nullptr},
    {kCmdMenuOpening, kCmdMenuOpening, [](MainDialog&, int) {}, nullptr, 0, nullptr},
    // ---- output and conversion
    {kCmdConvert, kCmdConvert, Convert, CanConvert, kMenu, nullptr},
    {kMainConvertButton, kMainConvertButton, Convert, CanConvert, kControl, nullptr},
    // ---- settings (their windows open from the settings family)
    {kCmdSettings, kCmdSettings, nullptr, QVEnabled::Always, kMenuAndToolbar, nullptr},
    {kMainEncoderSettings, kMainEncoderSettings, nullptr, NotConverting, kControl, nullptr},
    // ---- effects (the effects family acts on them): they need files
    {kMainEffectsButton, kMainEffectsButton, nullptr, QVEnabled::HasRows, kControl, nullptr},
    {kCmdResize, kCmdResize, nullptr, QVEnabled::HasRows, kMenu, nullptr},
    {kCmdFlip, kCmdRotate, nullptr, QVEnabled::HasRows, kMenuAndToolbar, nullptr},
    {kCmdWatermarkText, kCmdFilters, nullptr, QVEnabled::HasRows, kMenu, nullptr},
    {kCmdCrop, kCmdNoiseReduction, nullptr, QVEnabled::HasRows, kMenuAndToolbar, nullptr},
    {kCmdWatermarkMenu, kCmdMoreEffectsMenu, nullptr, QVEnabled::HasRows, kToolbar, nullptr},
    {kCmdWatermarkMenu, kCmdHomeEffectsMenu, EffectsMenu, nullptr, 0, nullptr},
    // ---- the preview
    {kCmdPreviewTabChanged, kCmdPreviewTabChanged, PreviewTabChanged, nullptr, 0, nullptr},
    {kMainPreviewNext, kMainPreviewNext, [](MainDialog& w, int) { if (!w.Preview().Next()) w.ArmRefresh(); }, CanPreviewNext, kControl,
     PreviewSteps},
    {kMainPreviewPrevious, kMainPreviewPrevious, [](MainDialog& w, int) { if (!w.Preview().Previous()) w.ArmRefresh(); },
     CanPreviewPrevious, kControl, PreviewSteps},
};

}  // namespace

const QVCommandFamily& WindowOwnCommands() {
  static const QVCommandFamily family{"the window", kMainCommands};
  return family;
}
