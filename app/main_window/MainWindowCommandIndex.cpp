#include "app/main_window/MainWindowCommandIndex.h"

#include <vector>

#include "app/main_window/QVFileCommands.h"
#include "app/main_window/QVOutputCommands.h"
#include "app/main_window/QVPrintEmailCommands.h"
#include "app/main_window/QVToolCommands.h"
#include "app/main_window/QVWebPageCommands.h"

std::span<const QVMainCommand> MainCommandTable() {
  static const std::vector<QVMainCommand> all = [] {
    std::vector<QVMainCommand> rows;
    for (const QVCommandFamily* family :
         {&WindowOwnCommands(), &QVFileCommands::Family(), &QVOutputCommands::Family(), &QVToolCommands::Family(),
          &QVPrintEmailCommands::Family(), &QVWebPageCommands::Family()})
      rows.insert(rows.end(), family->commands.begin(), family->commands.end());
    return rows;
  }();
  return all;
}

const QVMainCommand* FindMainCommandHandler(int command) {
  for (const QVMainCommand& row : MainCommandTable()) {
    if (row.handle && command >= row.first && command <= row.last) return &row;
  }
  return nullptr;
}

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
