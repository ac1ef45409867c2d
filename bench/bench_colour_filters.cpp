// The colour-filter kernels Sunglow, Redwood, Color Boost, Amber and Nocturnal on a
// 12-megapixel image (4000 x 3000), in a 32-bit and a 16-bit format.
#include <benchmark/benchmark.h>

#include "base/threads/LProgressHandler.h"
#include "bench/BenchImages.h"
#include "effects/AmberEffect.h"
#include "effects/ColorBoostEffect.h"
#include "effects/NocturnalEffect.h"
#include "effects/RedwoodEffect.h"
#include "effects/SunglowEffect.h"
#include "image/model/PixelFormats.h"

namespace {

// Times five colour-filter kernels through one shared loop, RunKernel, which builds the source
// image, switches the settings on and calls the kernel on a fresh copy each time. The BM_
// functions choose only the kernel and its settings, and the macro at the end registers each of
// them for both pixel formats.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Kernel and settings types are deduced, so any kernel fits that takes settings, a progress
// handler and an image, provided its settings have an enabled member.
template <class Settings, class Kernel>
void RunKernel(benchmark::State& state, Kernel kernel, Settings settings) {
  const LImageBuffer source =
      qvbench::MakePatternImage(static_cast<int>(state.range(0)), kWidth, kHeight);
  LImageBuffer image;
  LDefaultProgressHandler progress;
  settings.enabled = true;
  for (auto _ : state) {
    // The copy is untimed and gives each iteration the same input, rather than the previous run's
    // result.
    state.PauseTiming();
    image.CopyFrom(source);
    state.ResumeTiming();
    benchmark::DoNotOptimize(kernel(settings, progress, image));
  }
  qvbench::SetImageBytes(state, source);
}

void BM_Sunglow(benchmark::State& state) {
  RunKernel(state, &SunglowKernel, QVEffectsSunglowProperties());
}
void BM_Redwood(benchmark::State& state) {
  RunKernel(state, &RedwoodKernel, QVEffectsRedwoodProperties());
}
void BM_ColorBoost(benchmark::State& state) {
  QVEffectsColorBoostProperties settings;
  settings.brightness = 0.7;
  RunKernel(state, &ColorBoostKernel, settings);
}
void BM_Amber(benchmark::State& state) {
  RunKernel(state, &AmberKernel, QVEffectsAmberProperties());
}
void BM_Nocturnal(benchmark::State& state) {
  RunKernel(state, &NocturnalKernel, QVEffectsNocturnalProperties());
}

// The macro leaves off the final semicolon, which each use supplies.
#define COLOUR_FILTER_BENCH(name) \
  BENCHMARK(name)                 \
      ->Arg(PixelFormatBGRA32)    \
      ->Arg(PixelFormatRGB565)    \
      ->UseRealTime()             \
      ->Unit(benchmark::kMillisecond)
COLOUR_FILTER_BENCH(BM_Sunglow);
COLOUR_FILTER_BENCH(BM_Redwood);
COLOUR_FILTER_BENCH(BM_ColorBoost);
COLOUR_FILTER_BENCH(BM_Amber);
COLOUR_FILTER_BENCH(BM_Nocturnal);

}  // namespace

BENCHMARK_MAIN();
