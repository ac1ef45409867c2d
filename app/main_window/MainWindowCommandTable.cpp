/*
 * Holds the window's own command rows, with the handlers and rules they point to. The handlers act
 * on the window's parts; the rules read only the computed input, so they can run without a window.
 */
#include "app/main_window/MainWindowCommandTable.h"

#include "app/main_window/QVFileList.h"
#include "app/main_window/QVMainWindowParts.h"
#include "app/main_window/QVPreviewController.h"
#include "app/shell/LMainWindow.h"
#include "app/shell/MainWindowCommands.h"

namespace {

void PreviewTabChanged(QVMainParts& parts, int) { parts.preview.FollowTabs(); }

// A step the preview could not load yet is tried again at the next refresh.
void PreviewNext(QVMainParts& parts, int) {
  if (!parts.preview.Next()) parts.files.RequestRefresh();
}
void PreviewPrevious(QVMainParts& parts, int) {
  if (!parts.preview.Previous()) parts.files.RequestRefresh();
}

// ---- when commands are enabled
bool CanPreviewNext(const QVControlStateInput& in) {
  // The index counts from zero: with three files selected, 0 and 1 can step on and 2 cannot. At
  // the default of -1, Next is enabled and Previous is not.
  return in.selected >= 2 && in.previewIndex < in.selected - 1;
}
bool CanPreviewPrevious(const QVControlStateInput& in) { return in.selected >= 1 && in.previewIndex > 0; }
bool PreviewSteps(const QVControlStateInput& in) { return in.multiFilePreview && !in.refreshDeferred; }

// Rows with a null rule and no places only dispatch; ComputeControlStates passes over them.
const QVMainCommand kMainCommands[] = {
    {kCommandWindowReady, kCommandWindowReady,
     [](QVMainParts& parts, int) { parts.window.Window().OnWindowReady(); }, nullptr, 0, nullptr},
    {kCmdMenuOpening, kCmdMenuOpening, [](QVMainParts&, int) {}, nullptr, 0, nullptr},
    // ---- the preview
    {kCmdPreviewTabChanged, kCmdPreviewTabChanged, PreviewTabChanged, nullptr, 0, nullptr},
    {kMainPreviewNext, kMainPreviewNext, PreviewNext, CanPreviewNext, kPlaceControl, PreviewSteps},
    {kMainPreviewPrevious, kMainPreviewPrevious, PreviewPrevious, CanPreviewPrevious, kPlaceControl,
     PreviewSteps},
};

}  // namespace

const QVCommandFamily& WindowOwnCommands() {
  static const QVCommandFamily family{"the window", kMainCommands};
  return family;
}
