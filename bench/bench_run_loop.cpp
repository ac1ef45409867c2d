// Throughput of the main-thread queue: calls and byte notifications posted by worker threads and
// delivered by the main loop, and capturing a program's output.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/strings/LString.h"
#include "base/system/LSystemCommand.h"
#include "base/threads/LQueuedNotifyDataHandler.h"
#include "platform/LRunLoop.h"

namespace {

// Measures how quickly work posted by other threads is delivered by the main loop, and how quickly
// a child program's output is collected. In the queue benchmarks the posting threads run while the
// benchmark's own thread sits in LRunLoop::RunUntil, which learns through IsDone and an untyped
// pointer that the atomic flag is set. The delivery that completes the expected count sets that
// flag.
bool IsDone(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); }

void BM_PostedCalls(benchmark::State& state) {
  const int threads = int(state.range(0));
  constexpr int kPerThread = 10000;
  for (auto _ : state) {
    std::atomic<int> delivered{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
      posters.emplace_back([&] {
        for (int i = 0; i < kPerThread; ++i) {
          // The call refers to the iteration's local counter and flag. They outlive it because the
          // loop runs until all calls are counted: with 2 threads, done is set by call number
          // 20000.
          LRunLoop::Post([&] {
            if (++delivered == threads * kPerThread) done = true;
          });
        }
      });
    }
    LRunLoop::RunUntil(IsDone, &done, LRunLoop::kNoLimit);
    // Joined after the loop, not before, so that posting and delivery overlap.
    for (auto& p : posters) p.join();
  }
  state.SetItemsProcessed(state.iterations() * threads * kPerThread);
}
BENCHMARK(BM_PostedCalls)->Arg(1)->Arg(2)->UseRealTime();

struct Sink : LQueuedNotifyDataHandler {
  std::atomic<int> received{0};
  int expected = 0;
  std::atomic<bool> done{false};
  void OnQueuedNotify(uint32_t, const void*, uint64_t) override {
    // The count meets expected exactly once, so expected must be set before the first notification
    // is posted.
    if (++received == expected) done = true;
  }
};

void BM_NotificationsWithBytes(benchmark::State& state) {
  constexpr int kCount = 10000;
  const std::vector<char> payload(size_t(state.range(0)), 'x');
  for (auto _ : state) {
    // A new sink for each iteration starts again from zero; it must live until its last
    // notification has been delivered.
    Sink sink;
    sink.expected = kCount;
    std::thread poster([&] {
      for (int i = 0; i < kCount; ++i) PostBytes(&sink, 1, payload.data(), payload.size());
    });
    LRunLoop::RunUntil(IsDone, &sink.done, LRunLoop::kNoLimit);
    poster.join();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetBytesProcessed(state.iterations() * kCount * state.range(0));
}
BENCHMARK(BM_NotificationsWithBytes)->Arg(8)->Arg(264)->Arg(4096)->UseRealTime();

void BM_CaptureOutput(benchmark::State& state) {
  // head ends by itself after 16 MiB (16777216 bytes); the null pointer closes the argument list.
  const char* argv[] = {"/usr/bin/head", "-c", "16777216", "/dev/zero", nullptr};
  LStringLongTemplate<char> output;
  for (auto _ : state) {
    if (RunCommandCaptureOutput(&output, argv) != 0) state.SkipWithError("head failed");
  }
  state.SetBytesProcessed(state.iterations() * 16777216);
}
BENCHMARK(BM_CaptureOutput)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
