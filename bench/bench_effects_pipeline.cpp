// The effects pipeline on a 12-megapixel image (4000 x 3000): the geometric stages with the
// vignette, the resize step, both watermarks, alpha scaling, and the kernel frame's row walk.
#include <benchmark/benchmark.h>

#include "base/threads/LProgressHandler.h"
#include "bench/BenchImages.h"
#include "effects/AlphaScaling.h"
#include "effects/EffectKernelFrame.h"
#include "effects/EffectsPipeline.h"
#include "effects/ResizeStep.h"
#include "effects/Watermarks.h"
#include "options/ConversionOptions.h"
#include "options/EffectsOptions.h"

namespace {

// Three benchmarks fill in an EffectsOptions and pass it to RunPipeline(), which owns the source
// picture, the working copy and the timed loop around ApplyEffectsToImage(). The other two skip
// the pipeline and call one of its building blocks directly on a single buffer that is not
// restored between passes. Pictures are generated before timing starts, and results are rated by
// wall clock so that work on other threads is included.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
const QVImageCodec kPNG = QVImageCodec::OfFormat(kImageCodecPNG);

LImageBuffer MakeImage(int format) { return qvbench::MakePatternImage(format, kWidth, kHeight); }

// Callers without an image watermark get an empty buffer. That temporary lives until the call has
// returned, so holding it by reference is fine here.
void RunPipeline(benchmark::State& state, const EffectsOptions& options, int format,
                 const LImageBuffer& watermark = LImageBuffer()) {
  const LImageBuffer source = MakeImage(format);
  LImageBuffer image;
  LDefaultProgressHandler progress;
  for (auto _ : state) {
    state.PauseTiming();
    // The pipeline changes the image in place, including its size when cropping or resizing, so
    // each pass needs the original back. The copy is made with the timer paused.
    image.CopyFrom(source);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ApplyEffectsToImage(progress, image, options, kPNG, watermark, 1.0f));
  }
  // Throughput refers to the input picture, whatever size the result has, so runs with different
  // output sizes share one measure.
  qvbench::SetImageBytes(state, source);
}

// Argument: pixel format.
void BM_PipelineFlipCropRotateVignette(benchmark::State& state) {
  EffectsOptions options;
  options.flip = 3;
  // 3600 x 2700 is 90% of each side, so a crop of this size keeps 81% of the pixels for the stages
  // that come after it.
  options.cropWidth = 3600;
  options.cropHeight = 2700;
  options.cropAspectRatio = 0;
  options.cropAnchorPoint = 4;
  options.rotation = 2;
  options.vignetteEnabled = true;
  options.vignetteSize = 25;
  options.vignetteStrength = 100;
  RunPipeline(state, options, int(state.range(0)));
}
BENCHMARK(BM_PipelineFlipCropRotateVignette)
    ->Arg(PixelFormatBGRA32)
    ->Arg(PixelFormatBGR24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: percent, downscale method.
void BM_PipelineResize(benchmark::State& state) {
  EffectsOptions options;
  options.resize.enabled = true;
  options.resize.scaleApplyEffects = true;
  options.resize.resize.scaleOptions = ResizeModePercentage;
  options.resize.resize.percent = int(state.range(0));
  options.resize.resize.upscale = 1;
  // The second argument reaches the downscale method alone. That is why 50 percent is run with
  // both methods and 150 percent, an enlargement, with one; the upscale method stays at 1.
  options.resize.resize.downscale = int(state.range(1));
  RunPipeline(state, options, PixelFormatBGRA32);
}
BENCHMARK(BM_PipelineResize)
    ->Args({50, 0})
    ->Args({50, 1})
    ->Args({150, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PipelineWatermarks(benchmark::State& state) {
  EffectsOptions options;
  options.showImage = true;
  options.imageSize = 30;
  options.imageOpacity = 60;
  options.imageAlignment = 8;
  options.imageFilter = 1;
  options.textEnabled = true;
  options.watermarkText.Assign("Quorvanta watermark");
  options.font.Assign("Sans");
  options.textSizeMode = 1;
  options.textSizeDimension = 1;
  options.textSize = 10;
  options.textOpacity = 70;
  options.showTextBackground = true;
  options.textBackground = 0xFFFFFF;
  // Generated before RunPipeline() is entered, so making the 800 x 600 watermark is not timed.
  // Image and text watermark are both enabled, and the figure is their combined cost.
  const LImageBuffer watermark = qvbench::MakePatternImage(PixelFormatBGRA32, 800, 600);
  RunPipeline(state, options, PixelFormatBGRA32, watermark);
}
BENCHMARK(BM_PipelineWatermarks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScaleImageAlpha(benchmark::State& state) {
  LImageBuffer image = MakeImage(PixelFormatBGRA32);
  // The buffer carries over from pass to pass, so each call scales the alpha left by the one
  // before.
  for (auto _ : state) benchmark::DoNotOptimize(ScaleImageAlpha(image, 0.999));
  qvbench::SetImageBytes(state, image);
}
BENCHMARK(BM_ScaleImageAlpha)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame's own cost: a row walk whose rows do almost nothing.
void TouchRow(void*, uint8_t* row, int) { row[0] ^= 1; }
void BM_EffectRowWalk(benchmark::State& state) {
  LImageBuffer image = MakeImage(PixelFormatBGRA32);
  LDefaultProgressHandler progress;
  for (auto _ : state) {
    // TouchRow ignores its first argument, so no context is needed and null is passed. It flips
    // the lowest bit of a row's first byte, a change that a second visit undoes, so the picture
    // does not drift over many passes.
    benchmark::DoNotOptimize(RunStandardKernelEntry(progress, image, &TouchRow, nullptr));
  }
}
// Reported in microseconds, unlike the benchmarks above, because the rows do almost no work.
BENCHMARK(BM_EffectRowWalk)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
