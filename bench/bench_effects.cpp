// The brick effect, the old-photo finishing passes and the masked blurs on a 12-megapixel image
// (4000 x 3000).
#include <benchmark/benchmark.h>

#include "bench/BenchImages.h"
#include "graphics/paint/BrickEffect.h"
#include "image/colour/LExposureCurve.h"
#include "image/filters/MaskedBlur.h"
#include "image/filters/OldPhoto.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

// The benchmarks build a generated picture before the loop, call one filter per pass and report
// throughput from the picture's byte count. BM_BrickEffect restores its picture from an untouched
// source before each pass; the others hand the same buffer to the filter again and again. All are
// rated by wall clock (UseRealTime), because the calling thread's processor time would miss work
// done on other threads.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

LImageBuffer MakeImage(int format) { return qvbench::MakePatternImage(format, kWidth, kHeight); }

// Arguments: pixel format, brick shape.
void BM_BrickEffect(benchmark::State& state) {
  const LImageBuffer source = MakeImage(static_cast<int>(state.range(0)));
  LImageBuffer image;
  BrickSettings settings;
  settings.brickCount = 40;
  settings.brickPadding = 0.1f;
  settings.brickShape = static_cast<int>(state.range(1));
  for (auto _ : state) {
    // The restoring copy is kept out of the measurement. Without it, each pass would lay bricks
    // over the result of the one before.
    state.PauseTiming();
    image.CopyFrom(source);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ApplyBrickEffect(settings, nullptr, image));
  }
  qvbench::SetImageBytes(state, source);
}
// The second shape is run with BGRA32 alone; the other formats are compared on shape 0.
BENCHMARK(BM_BrickEffect)
    ->Args({PixelFormatBGRA32, 0})
    ->Args({PixelFormatBGRA32, 1})
    ->Args({PixelFormatRGB24, 0})
    ->Args({PixelFormatRGB565, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Argument: pixel format.
void BM_ContrastCurve(benchmark::State& state) {
  LImageBuffer image = MakeImage(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ApplyContrastCurve(0.9, nullptr, image));
  qvbench::SetImageBytes(state, image);
}
BENCHMARK(BM_ContrastCurve)
    ->Arg(PixelFormatBGRA32)
    ->Arg(PixelFormatRGB24)
    ->Arg(PixelFormatRGB565)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ExposureCurveOnCopy(benchmark::State& state) {
  LImageBuffer image = MakeImage(PixelFormatRGBA32);
  LExposureCurve curve;
  // Computed once up front, so the loop measures applying the curve and not building it.
  curve.Compute(0.5754399299621582);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyExposureCurveOnCopy(curve, nullptr, image));
  qvbench::SetImageBytes(state, image);
}
BENCHMARK(BM_ExposureCurveOnCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: pixel format.
void BM_Vignette(benchmark::State& state) {
  LImageBuffer image = MakeImage(static_cast<int>(state.range(0)));
  VignetteParams params;
  // Widening the float gives about 0.1400000006, which is not the same double as the literal 0.14.
  params.innerShrink = double(0.14f);
  params.strength = 1;
  for (auto _ : state) benchmark::DoNotOptimize(ApplyVignette(params, image));
  qvbench::SetImageBytes(state, image);
}
BENCHMARK(BM_Vignette)
    ->Arg(PixelFormatBGRA32)
    ->Arg(PixelFormatRGB24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Argument: mode (0 radial mask, 1 spin). The blur scale of the old-photo filter.
void BM_MaskedBlur(benchmark::State& state) {
  LImageBuffer image = MakeImage(PixelFormatBGRA32);
  MaskedBlurParams params;
  params.centreX = kWidth / 2;
  params.centreY = kHeight / 2;
  // With a height of 3000 the radii are 750 and 1500 around the centre (2000, 1500), so the outer
  // circle just reaches the top and bottom edges.
  params.radiusA = kHeight / 4;
  params.radiusB = kHeight / 2;
  params.blurScale = 12;
  params.mode = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ApplyMaskedBlur(params, nullptr, image));
  qvbench::SetImageBytes(state, image);
}
BENCHMARK(BM_MaskedBlur)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
