// Oil paint at the smallest and largest brush, and its pastel pre-pass, on a 12-megapixel image
// (4000 x 3000).
#include <benchmark/benchmark.h>

#include "bench/BenchImages.h"
#include "effects/EffectDispatchers.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Arguments: pixel format, brush radius.
void BM_OilPaint(benchmark::State& state) {
  const LImageBuffer source =
      qvbench::MakePatternImage(static_cast<int>(state.range(0)), kWidth, kHeight);
  LImageBuffer destination;
  QVOilPaintSettings settings;
  settings.brushRadius = static_cast<int>(state.range(1));
  LDefaultProgressHandler progress;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ApplyOilPaintEffect(progress, source, destination, settings));
  }
  qvbench::SetImageBytes(state, source);
}
BENCHMARK(BM_OilPaint)
    ->Args({PixelFormatBGRA32, 3})
    ->Args({PixelFormatBGRA32, 21})
    ->Args({PixelFormatRGB24, 3})
    ->Args({PixelFormatRGB565, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Argument: pixel format.
void BM_OilPaintPastel(benchmark::State& state) {
  const LImageBuffer source =
      qvbench::MakePatternImage(static_cast<int>(state.range(0)), kWidth, kHeight);
  LImageBuffer image;
  LDefaultProgressHandler progress;
  for (auto _ : state) {
    state.PauseTiming();
    image.CopyFrom(source);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ApplyOilPaintPastelEffect(progress, image));
  }
  qvbench::SetImageBytes(state, source);
}
BENCHMARK(BM_OilPaintPastel)
    ->Arg(PixelFormatBGRA32)
    ->Arg(PixelFormatRGB24)
    ->Arg(PixelFormatRGB565)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
