// The progress window on one core through the headless host: a worker thread reports progress
// and status by posting to the main thread and setting a signal; the task waits for the signal
// through the dialog, and the window repaints. One iteration is the whole path from the worker's
// report to the repainted window (target: within one frame, 16 ms), at scale 1 and 2.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "gui/windows/LProgressDialog.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "platform/appkit/AKWindow.h"

namespace {

void BM_ProgressUpdateFromWorker(benchmark::State& state) {
  const double scale = double(state.range(0));
  AKHeadlessHost::GetDefault()->SetSingleScreen(1440, 900, scale);
  LProgressDialog progress("Converting Image(s)");
  if (!progress.Show(nullptr)) {
    state.SkipWithError("no window");
    return;
  }
  AKWindow* native = progress.GetNSWindow();
  native->Display();
  LSignalObject go, reported;
  LSignalSet waitForGo;
  waitForGo.Add(go);
  std::atomic<bool> quit{false};
  std::atomic<int> step{0};
  std::thread worker([&] {
    for (;;) {
      waitForGo.Wait(kWaitInfinite);
      go.Reset();
      if (quit) break;
      const int n = ++step;
      LRunLoop::Post([&progress, n] {
        char text[64];
        snprintf(text, sizeof text, "Converting image %d of 1000", n % 1000);
        progress.SetStatusText(text, 0);
        progress.SetProgress(double(n % 1000) / 1000);
      });
      reported.Set();
    }
  });
  for (auto _ : state) {
    go.Set();
    if (progress.WaitForSignal(reported, 5000) != 0) {
      state.SkipWithError("the worker did not report");
      break;
    }
    reported.Reset();
    // The posted update runs on the next pass; then the window shows it.
    LRunLoop::RunPending();
    native->DisplayIfNeeded();
  }
  quit = true;
  go.Set();
  worker.join();
  progress.Close();
  state.SetLabel(scale > 1 ? "880 x 255 px window" : "440 x 128 px window");
}
BENCHMARK(BM_ProgressUpdateFromWorker)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
