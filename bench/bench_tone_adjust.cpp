// The tone kernels on a 12-megapixel image (4000 x 3000): Brightness and Color Curves through the
// curve worker pool, Exposure's table, Saturation's colour-space round trip and Temperature's
// fixed-point matrix, in a byte layout and a 16-bit one.
#include <benchmark/benchmark.h>

#include "base/threads/LProgressHandler.h"
#include "bench/BenchImages.h"
#include "effects/BrightnessContrastCurves.h"
#include "effects/ExposureSaturationTemperature.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Kernels that work on a copy leave the source as it was, so one image serves every round.
template <class Settings, class Kernel>
void RunKernel(benchmark::State& state, const Settings& settings, Kernel kernel) {
  LImageBuffer image = qvbench::MakePatternImage(int(state.range(0)), kWidth, kHeight);
  LDefaultProgressHandler progress;
  for (auto _ : state) benchmark::DoNotOptimize(kernel(settings, progress, image));
  qvbench::SetImageBytes(state, image);
}

void BM_Brightness(benchmark::State& state) {
  QVEffectsBrightnessProperties settings;
  settings.value = 0.3;
  RunKernel(state, settings, &ApplyBrightness);
}

void BM_ColorCurves(benchmark::State& state) {
  QVEffectsColorCurvesProperties settings;
  settings.red.InsertPoint(100, 140);
  settings.red.ComputeTable();
  settings.rgb.InsertPoint(128, 150);
  settings.rgb.ComputeTable();
  RunKernel(state, settings, &ApplyColorCurves);
}

void BM_Exposure(benchmark::State& state) {
  QVEffectsExposureProperties settings;
  settings.value = 0.4;
  RunKernel(state, settings, &ApplyExposure);
}

// In place: each round saturates the last round's result, which costs the same.
void BM_Saturation(benchmark::State& state) {
  QVEffectsSaturationProperties settings;
  settings.value = 0.2;
  settings.preventOversaturation = true;
  RunKernel(state, settings, &ApplySaturation);
}

void BM_Temperature(benchmark::State& state) {
  QVEffectsTemperatureProperties settings;
  settings.value = 0.6;
  RunKernel(state, settings, &ApplyTemperature);
}

#define TONE_BENCH(name)              \
  BENCHMARK(name)                     \
      ->Arg(PixelFormatBGRA32)        \
      ->Arg(PixelFormatRGB565)        \
      ->Unit(benchmark::kMillisecond) \
      ->UseRealTime()

TONE_BENCH(BM_Brightness);
TONE_BENCH(BM_ColorCurves);
TONE_BENCH(BM_Exposure);
TONE_BENCH(BM_Saturation);
TONE_BENCH(BM_Temperature);

}  // namespace

BENCHMARK_MAIN();
