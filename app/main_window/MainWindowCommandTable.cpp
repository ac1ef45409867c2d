#include "app/main_window/MainWindowCommandTable.h"

#include "app/main_window/MainDialogPrivate.h"
#include "app/shell/MainWindowCommands.h"

namespace {

void PreviewTabChanged(MainDialog& w, int) { w.Preview().FollowTabs(); }

// A step the preview could not load yet is tried again at the next refresh.
void PreviewNext(MainDialog& w, int) {
  if (!w.Preview().Next()) w.Files().RequestRefresh();
}
void PreviewPrevious(MainDialog& w, int) {
  if (!w.Preview().Previous()) w.Files().RequestRefresh();
}

// ---- when commands are enabled
bool CanPreviewNext(const QVControlStateInput& in) {
  return in.selected >= 2 && in.previewIndex < in.selected - 1;
}
bool CanPreviewPrevious(const QVControlStateInput& in) { return in.selected >= 1 && in.previewIndex > 0; }
bool PreviewSteps(const QVControlStateInput& in) { return in.multiFilePreview && !in.refreshDeferred; }

const QVMainCommand kMainCommands[] = {
    {kCommandWindowReady, kCommandWindowReady, [](MainDialog& w, int) { w.OnWindowReady(); }, nullptr, 0, nullptr},
    {kCmdMenuOpening, kCmdMenuOpening, [](MainDialog&, int) {}, nullptr, 0, nullptr},
    // ---- the preview
    {kCmdPreviewTabChanged, kCmdPreviewTabChanged, PreviewTabChanged, nullptr, 0, nullptr},
    {kMainPreviewNext, kMainPreviewNext, PreviewNext, CanPreviewNext, kPlaceControl, PreviewSteps},
    {kMainPreviewPrevious, kMainPreviewPrevious, PreviewPrevious, CanPreviewPrevious, kPlaceControl, PreviewSteps},
};

}  // namespace

const QVCommandFamily& WindowOwnCommands() {
  static const QVCommandFamily family{"the window", kMainCommands};
  return family;
}
