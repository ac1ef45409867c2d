// Costs on the paths that long operations hit often: cancellation checks, signal round trips,
// wake-ups between threads, thread starts and progress forwarding.
#include <benchmark/benchmark.h>

#include <thread>

#include "base/threads/LProgressHandler.h"
#include "base/threads/LSignalObject.h"
#include "base/threads/LThread.h"

namespace {

class IdleThread : public LThread {
 public:
  ~IdleThread() override { StopAndWait(); }
  void Run() override {}
};

void BM_IsCancelled(benchmark::State& state) {
  IdleThread thread;
  for (auto _ : state) benchmark::DoNotOptimize(thread.IsCancelled());
}
BENCHMARK(BM_IsCancelled);

void BM_SignalSetAndReset(benchmark::State& state) {
  LSignalObject signal;
  for (auto _ : state) {
    signal.Set();
    benchmark::DoNotOptimize(signal.IsSet());
    signal.Reset();
  }
}
BENCHMARK(BM_SignalSetAndReset);

// One wake-up each way between two threads blocked in waits without limit.
void BM_WakeRoundTrip(benchmark::State& state) {
  LSignalObject ping, pong, quit;
  std::thread partner([&] {
    LDefaultProgressHandler handler;
    LSignalSet set;
    set.Add(ping);
    set.Add(quit);
    for (;;) {
      handler.WaitForMultipleInfinite(&set);
      if (quit.IsSet()) return;
      ping.Reset();
      pong.Set();
    }
  });
  LDefaultProgressHandler handler;
  for (auto _ : state) {
    ping.Set();
    handler.WaitForSignalInfinite(pong);
    pong.Reset();
  }
  quit.Set();
  partner.join();
}
BENCHMARK(BM_WakeRoundTrip)->UseRealTime();

void BM_ThreadStartToEnd(benchmark::State& state) {
  IdleThread thread;
  LDefaultProgressHandler handler;
  for (auto _ : state) {
    thread.Start(0);
    handler.WaitForSignalInfinite(thread.exitedSignal);
  }
}
BENCHMARK(BM_ThreadStartToEnd)->UseRealTime();

class WaitingThread : public LThread {
 public:
  ~WaitingThread() override { StopAndWait(); }
  void Run() override { SleepInfinite(); }
};

// The starter's own time in a start: what a main loop that starts a worker waits. Beside busy
// processors the new thread may not run for a scheduling period; the start does not wait for it.
// Argument 1 adds a wait until the new thread has begun: what a start that waited for its thread
// cost the starter.
void BM_ThreadStart(benchmark::State& state) {
  const bool untilBegun = state.range(0) != 0;
  WaitingThread thread;
  LDefaultProgressHandler handler;
  for (auto _ : state) {
    thread.Start(0);
    if (untilBegun) handler.WaitForSignalInfinite(thread.startedSignal);
    state.PauseTiming();
    thread.StopAndWait();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ThreadStart)->Arg(0)->Arg(1)->UseRealTime();

void BM_NestedRangeProgress(benchmark::State& state) {
  LDefaultProgressHandler top;
  LProgressRange outer(&top, 0.2, 0.8);
  LProgressRange inner(&outer, 0.5, 0.25);
  double x = 0;
  for (auto _ : state) {
    inner.SetProgress(x);
    x += 1e-9;
  }
}
BENCHMARK(BM_NestedRangeProgress);

}  // namespace

BENCHMARK_MAIN();
