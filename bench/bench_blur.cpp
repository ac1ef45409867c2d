// Box blur passes on band threads over a 24-megapixel image (6000 x 4000), box-stack planning,
// and non-local-means denoising of a smaller image.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench/BenchImages.h"
#include "image/filters/BoxBlur.h"
#include "image/filters/GaussianBoxPlan.h"
#include "image/filters/NLMDenoise.h"
#include "image/model/LImageBuffer.h"

namespace {

// Times the box blur with a band per configured processor and with a single band, then the
// planning of a box stack and non-local-means denoising. Both blur benchmarks fill a job that
// points at a local image and run it repeatedly with no fresh copy between iterations. The
// denoiser instead gets its source pixels back before each run, outside the timed part.
uint64_t ConfiguredProcessors() {
  const long count = sysconf(_SC_NPROCESSORS_CONF);
  // sysconf returns -1 on failure, so the fallback of 1 keeps the band count above zero.
  return count > 0 ? static_cast<uint64_t>(count) : 1;
}

// Arguments: pixel format, radius, passes per direction (1: a box; 3: near a Gaussian).
void BM_BoxBlur(benchmark::State& state) {
  LImageBuffer image = qvbench::MakePatternImage(static_cast<int>(state.range(0)), 6000, 4000);
  BoxBlurJob job;
  job.image = &image;
  job.radius = static_cast<uint64_t>(state.range(1));
  job.bands = ConfiguredProcessors();
  job.passes = static_cast<uint64_t>(state.range(2));
  for (auto _ : state) benchmark::DoNotOptimize(RunBoxBlurPasses(nullptr, job));
  // The image counts once per iteration whatever the passes, so a three-pass run reports bytes of
  // image, not bytes touched: 4 x 24 million pixels is about 96 MB for BGRA32.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.GetDataSize()));
}
BENCHMARK(BM_BoxBlur)
    ->Args({PixelFormatBGRA32, 20, 1})
    ->Args({PixelFormatBGRA32, 20, 3})
    ->Args({PixelFormatBGR24, 5, 3})
    ->Args({PixelFormatRGB565, 20, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One band: the cost of a pass without the threads.
void BM_BoxBlurOneBand(benchmark::State& state) {
  LImageBuffer image = qvbench::MakePatternImage(PixelFormatBGRA32, 6000, 4000);
  BoxBlurJob job;
  job.image = &image;
  job.radius = 20;
  job.bands = 1;
  job.passes = 1;
  for (auto _ : state) benchmark::DoNotOptimize(RunBoxBlurPasses(nullptr, job));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.GetDataSize()));
}
BENCHMARK(BM_BoxBlurOneBand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlanGaussian(benchmark::State& state) {
  GaussianBoxStack plan;
  for (auto _ : state) {
    PlanGaussianBoxStack(plan, true, static_cast<double>(state.range(0)));
    benchmark::DoNotOptimize(plan.boxWeight[0]);
  }
}
BENCHMARK(BM_PlanGaussian)->Arg(3)->Arg(30)->Arg(3000)->Unit(benchmark::kMicrosecond);

// Argument: image side.
void BM_NonLocalMeans(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const LImageBuffer source = qvbench::MakePatternImage(PixelFormatBGRA32, side, side);
  LImageBuffer image;
  NonLocalMeansSettings settings;
  InitNonLocalMeansSettings(settings, 0.5f, 1.0f);
  for (auto _ : state) {
    // Restoring the source is left out of the timing; without the copy, later iterations would
    // denoise an already processed image.
    state.PauseTiming();
    image.CopyFrom(source);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ApplyNonLocalMeans(settings, nullptr, image));
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_NonLocalMeans)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
