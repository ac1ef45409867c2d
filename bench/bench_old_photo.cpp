// Old Photo's chain without dust, its photo-filter grey blend alone and the dust blend, on a
// 12-megapixel image (4000 x 3000).
#include <benchmark/benchmark.h>

#include "bench/BenchImages.h"
#include "effects/EffectDispatchers.h"
#include "effects/OldPhotoDust.h"
#include "effects/OldPhotoEffect.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Argument: photo filter.
void BM_OldPhotoChain(benchmark::State& state) {
  const LImageBuffer source = qvbench::MakePatternImage(PixelFormatBGRA32, kWidth, kHeight);
  LImageBuffer image;
  QVEffectsOldPhotoProperties settings;
  settings.enabled = true;
  settings.dustStrength = 0;
  settings.grayscaleFilter = static_cast<int>(state.range(0));
  LDefaultProgressHandler progress;
  for (auto _ : state) {
    state.PauseTiming();
    image.CopyFrom(source);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ApplyOldPhotoEffect(progress, image, settings));
  }
  qvbench::SetImageBytes(state, source);
}
BENCHMARK(BM_OldPhotoChain)
    ->Arg(PhotoFilterDefault)
    ->Arg(PhotoFilterSantorini)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Argument: pixel format.
void BM_PhotoFilterGray(benchmark::State& state) {
  LImageBuffer image = qvbench::MakePatternImage(static_cast<int>(state.range(0)), kWidth, kHeight);
  LDefaultProgressHandler progress;
  for (auto _ : state) {
    QVPhotoFilter filter;
    filter.strength = 0.5f;
    filter.SetFilter(PhotoFilterDefault, float(kWidth));
    benchmark::DoNotOptimize(ApplyPhotoFilterGray(progress, image, filter));
  }
  qvbench::SetImageBytes(state, image);
}
BENCHMARK(BM_PhotoFilterGray)
    ->Arg(PixelFormatBGRA32)
    ->Arg(PixelFormatRGB565)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DustBlend(benchmark::State& state) {
  LImageBuffer image = qvbench::MakePatternImage(PixelFormatBGRA32, kWidth, kHeight);
  const LImageBuffer texture = qvbench::MakePatternImage(PixelFormatRGB24, kWidth, kHeight);
  LDefaultProgressHandler progress;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        BlendDustTexture(DustOverlayParameters{30, 1}, progress, texture, image));
  }
  qvbench::SetImageBytes(state, image);
}
BENCHMARK(BM_DustBlend)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
