// Black and White, Sepia, Negative, Auto Levels and Vintage through their dispatchers on a
// 12-megapixel image (4000 x 3000).
#include <benchmark/benchmark.h>

#include "base/threads/LProgressHandler.h"
#include "bench/BenchImages.h"
#include "effects/AutoLevels.h"
#include "effects/EffectDispatchers.h"
#include "effects/Vintage.h"
#include "image/model/PixelFormats.h"

namespace {

// Times colour effects applied in place to a patterned picture. One template covers the three
// filters that take a strength and lets their changes build up in the same image. Auto Levels and
// Vintage instead copy the untouched source back before each run, with the clock stopped.
// Throughput is worked out from the image size once the loop has ended.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

LImageBuffer MakeImage(int format) { return qvbench::MakePatternImage(format, kWidth, kHeight); }

// Argument: pixel format. Each filter moves halfway, so repeated runs keep varied pixels.
template <class Record, int (*Apply)(LProgressHandler&, LImageBuffer&, const Record&)>
void BM_StrengthFilter(benchmark::State& state) {
  // Record and Apply are template arguments, so a new filter needs only a registration, provided
  // its settings type can be default-constructed and has a strength member.
  LImageBuffer image = MakeImage(int(state.range(0)));
  LDefaultProgressHandler progress;
  Record settings;
  settings.strength = 0.5;
  for (auto _ : state) benchmark::DoNotOptimize(Apply(progress, image, settings));
  qvbench::SetImageBytes(state, image);
}
// The preprocessor splits this at the comma inside the angle brackets, so it relies on BENCHMARK
// taking a variable number of arguments. UseRealTime bases the rate on wall time, which also
// covers work done on other threads.
BENCHMARK(BM_StrengthFilter<QVEffectsBlackAndWhiteProperties, &ApplyBlackAndWhiteEffect>)
    ->Arg(PixelFormatBGRA32)
    ->Arg(PixelFormatRGB565)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StrengthFilter<QVEffectsSepiaProperties, &ApplySepiaEffect>)
    ->Arg(PixelFormatBGRA32)
    ->Arg(PixelFormatRGB24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StrengthFilter<QVEffectsNegativeProperties, &ApplyNegativeEffect>)
    ->Arg(PixelFormatBGRA32)
    ->Arg(PixelFormatRGB24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AutoLevels(benchmark::State& state) {
  const LImageBuffer source = MakeImage(int(state.range(0)));
  LImageBuffer image;
  LDefaultProgressHandler progress;
  const QVEffectsAutoLevelsProperties settings;
  for (auto _ : state) {
    state.PauseTiming();
    // Without this copy, every run after the first would level a picture that has already been
    // levelled.
    image.CopyFrom(source);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ApplyAutoLevelsEffect(progress, image, settings));
  }
  qvbench::SetImageBytes(state, source);
}
BENCHMARK(BM_AutoLevels)
    ->Arg(PixelFormatBGRA32)
    ->Arg(PixelFormatRGB565)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Vintage(benchmark::State& state) {
  const LImageBuffer source = MakeImage(int(state.range(0)));
  LImageBuffer image;
  LDefaultProgressHandler progress;
  for (auto _ : state) {
    state.PauseTiming();
    image.CopyFrom(source);
    // A new filter for each run keeps anything a run may leave in it from reaching the next. It is
    // built while the clock is stopped, but destroyed after timing has resumed.
    QVVintageFilter filter;
    state.ResumeTiming();
    benchmark::DoNotOptimize(ApplyVintageEffect(progress, image, filter));
  }
  qvbench::SetImageBytes(state, source);
}
BENCHMARK(BM_Vintage)->Arg(PixelFormatBGRA32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
