// Painted bars: a full repaint of a 1600 x 1000 point window (3200 x 2000 pixels at scale 2)
// holding a tabbed toolbar with 12 buttons, a tab bar with 20 tabs, a status bar and a panel stack
// of 8 panels, at scale 1 and 2, on one core through the headless host's display pass.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/BenchWindowRepaint.h"
#include "tests/gui/windows/CompositeScene.h"

namespace {

void BM_CompositeRepaint(benchmark::State& state) {
  const double scale = double(state.range(0));
  AKHeadlessHost::GetDefault()->SetSingleScreen(2000, 1200, scale);
  SetDarkThemeEnabled(true);
  compositescene::CompositeWindow scene;
  if (!scene.Build(int(1600 * scale), int(1000 * scale))) {
    state.SkipWithError("no window");
    return;
  }
  TimeFullRepaints(state, scene);
  state.SetLabel(std::to_string(int(1600 * scale)) + "x" + std::to_string(int(1000 * scale)) + " px");
  scene.Destroy();
}
BENCHMARK(BM_CompositeRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
