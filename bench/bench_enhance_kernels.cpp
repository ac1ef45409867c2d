// Pixelate, the soften/sharpen filter, Sharpen in both modes, Noise Reduction and Border on a
// 12-megapixel image (4000 x 3000; noise reduction on 1000 x 750, it searches 21 x 21 offsets).
#include <benchmark/benchmark.h>

#include "base/threads/LProgressHandler.h"
#include "bench/BenchImages.h"
#include "effects/BorderKernel.h"
#include "effects/PixelateKernels.h"
#include "effects/SharpenUnblurNoiseReduction.h"
#include "effects/SoftenSharpenFilter.h"
#include "image/model/PixelFormats.h"

namespace {

// Times five image effects on synthetic pictures. Each benchmark builds its source once, before
// the loop, and effects that take a single image get a new copy of it before every timed call,
// made while the timer is paused. The soften/sharpen filter takes a separate source and output, so
// its loop has no copy and no pause. Throughput is reported from the source picture in each case.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Argument: pixel format.
void BM_Pixelate(benchmark::State& state) {
  const LImageBuffer source = qvbench::MakePatternImage(int(state.range(0)), kWidth, kHeight);
  LImageBuffer image;
  LDefaultProgressHandler progress;
  QVEffectsPixelateProperties settings;
  // 25 divides both sides evenly, 4000 / 25 = 160 and 3000 / 25 = 120, so blocks of that size
  // leave no partial ones at the right and bottom edges.
  settings.blockSize = 25;
  for (auto _ : state) {
    state.PauseTiming();
    // Restores the input; without this, each pass after the first would start from whatever the
    // previous one left in image.
    image.CopyFrom(source);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ApplyPixelate(settings, progress, image));
  }
  qvbench::SetImageBytes(state, source);
}
// Real time is used because CPU time covers the main thread alone by default and would leave out
// work handed to other threads.
BENCHMARK(BM_Pixelate)
    ->Arg(PixelFormatBGRA32)
    ->Arg(PixelFormatRGB24)
    ->Arg(PixelFormatRGB565)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: pixel format, sigma.
void BM_SoftenSharpenFilter(benchmark::State& state) {
  const LImageBuffer source = qvbench::MakePatternImage(int(state.range(0)), kWidth, kHeight);
  LImageBuffer out;
  LDefaultProgressHandler progress;
  GaussianBoxStack plan;
  // The plan is made once, outside the loop, so only its use is timed. The sigma comes in as an
  // integer and keeps its sign, as with the registered -10.
  PlanGaussianBoxStack(plan, true, double(state.range(1)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ApplySoftenSharpenFilter(progress, source, out, plan));
  }
  qvbench::SetImageBytes(state, source);
}
BENCHMARK(BM_SoftenSharpenFilter)
    ->Args({PixelFormatBGRA32, 3})
    ->Args({PixelFormatBGRA32, 25})
    ->Args({PixelFormatRGB24, -10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Argument: 1 simple, 0 advanced.
void BM_Sharpen(benchmark::State& state) {
  const LImageBuffer source = qvbench::MakePatternImage(PixelFormatBGRA32, kWidth, kHeight);
  LImageBuffer image;
  LDefaultProgressHandler progress;
  QVSharpenSettings settings;
  // The two advanced values below are set for both arguments, so the runs differ in this one
  // switch alone.
  settings.simple = state.range(0) != 0;
  settings.advancedAmount = 1.0;
  settings.advancedRadius = 5.0;
  for (auto _ : state) {
    state.PauseTiming();
    image.CopyFrom(source);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ApplySharpen(settings, progress, image));
  }
  qvbench::SetImageBytes(state, source);
}
BENCHMARK(BM_Sharpen)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NoiseReduction(benchmark::State& state) {
  const LImageBuffer source = qvbench::MakePatternImage(PixelFormatBGRA32, 1000, 750);
  LImageBuffer image;
  LDefaultProgressHandler progress;
  // Settings stay as constructed. At 750,000 pixels and 441 offsets for each, a pass covers about
  // 331 million pairs.
  QVEffectsNoiseReductionProperties settings;
  for (auto _ : state) {
    state.PauseTiming();
    image.CopyFrom(source);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ApplyNoiseReduction(settings, progress, image));
  }
  qvbench::SetImageBytes(state, source);
}
BENCHMARK(BM_NoiseReduction)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: 1 with rounded corners, inner border and shadows, 0 a plain frame.
void BM_Border(benchmark::State& state) {
  const LImageBuffer source = qvbench::MakePatternImage(PixelFormatBGRA32, kWidth, kHeight);
  LImageBuffer image;
  LDefaultProgressHandler progress;
  QVBorderSettings settings;
  settings.width = 0.05f;
  // One argument drives all three switches, so the two runs give the cheapest and the dearest of
  // these frames, not the cost of a single option.
  settings.rounded = settings.inner = settings.shadow = state.range(0) != 0;
  settings.innerWidth = 0.02f;
  for (auto _ : state) {
    state.PauseTiming();
    image.CopyFrom(source);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ApplyBorder(settings, progress, image));
  }
  qvbench::SetImageBytes(state, source);
}
BENCHMARK(BM_Border)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
