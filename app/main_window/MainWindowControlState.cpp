#include "app/main_window/MainWindowControlState.h"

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
  auto menu = [&](int32_t id, bool on) { out.menu.push_back({id, on}); };
  auto tool = [&](int32_t id, bool on) { out.toolbar.push_back({id, on}); };
  auto control = [&](int32_t id, bool on) { out.controls.push_back({id, on}); };
  menu(2021, S == 1);
  menu(2019, S == 1);
  menu(2012, R >= 1);
  menu(2015, S < R);
  menu(2013, S >= 1);
  out.compressShown = in.compressButton;
  out.compressPdf = in.compressButton && S >= 1 && in.selectionAllPdf;
  const bool openOutput = (S == 1 && in.outputToSource) || (!in.outputToSource && !in.outputFolderEmpty);
  menu(2023, openOutput);
  control(2074, openOutput);
  menu(2257, in.selectionHasSvg);
  if (in.asciiArt) menu(2045, S >= 1);
  tool(2042, S >= 1);
  for (int32_t id : {2093, 2088, 2089, 2114, 2116, 2115, 2096, 2098, 2097, 2101, 2105, 2102, 2103,
                     2094, 2106, 2104, 2099, 2100, 2107, 2095, 2108}) {
    tool(id, R >= 1);
  }
  if (in.vectorization) menu(2261, S >= 1);
  if (in.convertToVector) menu(2260, S >= 1);
  control(2086, R > 0);
  for (int32_t id = 2087; id <= 2108; ++id) menu(id, R > 0);
  menu(2004, out.convertEnabled);
  control(2069, out.convertEnabled);
  menu(2006, R == 1 || S == 1);
  menu(2007, S > 1 || (S == 0 && R > 1));
  if (in.multiFilePreview && !in.refreshDeferred) {
    control(2084, S >= 2 && in.previewIndex < S - 1);
    control(2085, S >= 1 && in.previewIndex > 0);
    out.previewNavShown = S > 1;
  }
  return out;
}
