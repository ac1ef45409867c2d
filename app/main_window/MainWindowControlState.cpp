#include "app/main_window/MainWindowControlState.h"

#include "app/main_window/MainWindowCommandIndex.h"
#include "app/shell/MainWindowCommands.h"

namespace {

bool Find(const std::vector<QVCommandState>& list, int32_t id) {
  // The last rule that names an id decides it.
  bool enabled = false;
  for (const QVCommandState& s : list) {
    if (s.id == id) enabled = s.enabled;
  }
  return enabled;
}

}  // namespace

bool QVControlStates::MenuEnabled(int32_t id) const { return Find(menu, id); }
bool QVControlStates::ToolbarEnabled(int32_t id) const { return Find(toolbar, id); }
bool QVControlStates::ControlEnabled(int32_t id) const { return Find(controls, id); }

QVControlStates ComputeControlStates(const QVControlStateInput& in) {
  QVControlStates out;
  const int R = in.rows, S = in.selected;
  out.convertEnabled = !in.conversionRunning && R >= 1;
  if (in.emptyAreaFlag) {
    out.listShown = R >= 1;
    out.emptyAreaShown = R == 0;
  }
  out.removeTitle = S == 1 ? "Re&move file" : "Re&move selected files";
  out.compressShown = in.compressButton;
  out.compressPdf = in.compressButton && S >= 1 && in.selectionAllPdf;
  for (const QVMainCommand& row : MainCommandTable()) {
    if (!row.enabled || (row.present && !row.present(in))) continue;
    const bool on = row.enabled(in);
    for (int32_t id = row.first; id <= row.last; ++id) {
      if (row.places & kPlaceMenu) out.menu.push_back({id, on});
      if (row.places & kPlaceToolbar) out.toolbar.push_back({id, on});
      if (row.places & kPlaceControl) out.controls.push_back({id, on});
    }
  }
  if (in.multiFilePreview && !in.refreshDeferred) out.previewNavShown = S > 1;
  return out;
}
