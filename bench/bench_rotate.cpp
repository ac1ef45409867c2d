// Flips, quarter turns, free-angle rotation, photo orientation, the exposure curve, centred
// compositing and surface read-back on a 24-megapixel image (6000 x 4000).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/BenchImages.h"
#include "image/colour/ImageCompositing.h"
#include "image/colour/LExposureCurve.h"
#include "image/geometry/ImageFlip.h"
#include "image/geometry/ImageRotate.h"
#include "image/model/LImageBuffer.h"
#include "image/support/ExifOrientation.h"
#include "image/support/LPlatformImage.h"

namespace {

// Times whole-image operations on generated pattern images, one benchmark function for each
// operation. The images are built before the timed loop, and each result goes through
// DoNotOptimize so that the call is kept. Output buffers are declared outside the loops, so
// storage set up by the first iteration can serve the later ones. The byte rate comes from
// whichever image is given to SetImageBytes: the source, the image changed in place or the
// overlay.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

LImageBuffer MakeImage(int format, int width = kWidth, int height = kHeight) {
  return qvbench::MakePatternImage(format, width, height);
}

// Argument: flip mode.
void BM_FlipInPlace(benchmark::State& state) {
  LImageBuffer image = MakeImage(PixelFormatBGRA32);
  const ImageFlip flip(static_cast<FlipMode>(state.range(0)));
  // Each iteration flips what the one before it left, so no copy is needed and none is timed.
  for (auto _ : state) benchmark::DoNotOptimize(flip.ApplyInPlace(image));
  qvbench::SetImageBytes(state, image);
}
BENCHMARK(BM_FlipInPlace)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlipTwoBuffers(benchmark::State& state) {
  const LImageBuffer source = MakeImage(PixelFormatBGRA32);
  // Made in the source's size and format before the loop, so that the timing is about moving
  // pixels between two buffers that already exist.
  LImageBuffer destination = MakeImage(PixelFormatBGRA32);
  const ImageFlip flip(static_cast<FlipMode>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(flip.Apply(destination, source));
  qvbench::SetImageBytes(state, source);
}
BENCHMARK(BM_FlipTwoBuffers)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: pixel format, quarter turns.
void BM_QuarterTurn(benchmark::State& state) {
  const LImageBuffer source = MakeImage(static_cast<int>(state.range(0)));
  LImageBuffer destination;
  for (auto _ : state) {
    // The angle is counted in whole turns: an argument of 3 gives 0.75, that is, 270 degrees.
    benchmark::DoNotOptimize(RotateImage(source, destination, 0.25 * state.range(1)));
  }
  qvbench::SetImageBytes(state, source);
}
BENCHMARK(BM_QuarterTurn)
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({2, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FreeAngle(benchmark::State& state) {
  const LImageBuffer source = MakeImage(PixelFormatBGRA32);
  LImageBuffer destination;
  // 0.03 of a turn is 10.8 degrees, so rows and columns of the result cross the source's at a
  // slant and no plain quarter-turn copy will do.
  for (auto _ : state) benchmark::DoNotOptimize(RotateImage(source, destination, 0.03));
  qvbench::SetImageBytes(state, source);
}
BENCHMARK(BM_FreeAngle)->Unit(benchmark::kMillisecond)->UseRealTime();

// A camera image that needs a quarter turn (orientation 6) or a transposition (5).
void BM_Orientation(benchmark::State& state) {
  const LImageBuffer source = MakeImage(PixelFormatBGR24);
  LImageBuffer image;
  for (auto _ : state) {
    // The orientation is applied to the image itself, so each iteration needs the untouched source
    // back. Without the copy the second one would start from an image already turned to 4000 x
    // 6000. The copy is kept out of the time.
    state.PauseTiming();
    image.CopyFrom(source);
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        ApplyImageOrientation(nullptr, static_cast<int>(state.range(0)), image));
  }
  qvbench::SetImageBytes(state, source);
}
BENCHMARK(BM_Orientation)->Arg(6)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExposureCurve(benchmark::State& state) {
  LImageBuffer image = MakeImage(static_cast<int>(state.range(0)));
  LExposureCurve curve;
  // Computed once, so that only applying the curve is timed.
  curve.Compute(1.7);
  // The curve is applied again to its own output, so the pixel values move away from the pattern
  // as the iterations go on.
  for (auto _ : state) benchmark::DoNotOptimize(ApplyCurveToRows(curve, image, nullptr));
  qvbench::SetImageBytes(state, image);
}
BENCHMARK(BM_ExposureCurve)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompositeCentred(benchmark::State& state) {
  LImageBuffer destination = MakeImage(PixelFormatBGRA32);
  // Smaller than the destination: centred, it leaves 1000 columns free on the left and right and
  // 500 rows above and below. The rate is therefore counted on the overlay's pixels.
  const LImageBuffer overlay = MakeImage(PixelFormatBGRA32, 4000, 3000);
  for (auto _ : state) benchmark::DoNotOptimize(CompositeCentred(destination, overlay));
  qvbench::SetImageBytes(state, overlay);
}
BENCHMARK(BM_CompositeCentred)->Unit(benchmark::kMillisecond)->UseRealTime();

// A premultiplied surface (as cairo hands it over) read into a straight buffer.
void BM_SurfaceToBuffer(benchmark::State& state) {
  const LImageBuffer surface = MakeImage(PixelFormatBGRA32);
  // The image is made from a pointer to the surface's pixels, so the surface is kept alive for the
  // whole loop.
  const LPlatformImage image =
      LPlatformImage::FromCairoData(surface.GetPixels(), static_cast<int>(state.range(0)), kWidth,
                                    kHeight, static_cast<int>(surface.GetStride()));
  LImageBuffer out;
  for (auto _ : state) benchmark::DoNotOptimize(ConvertCGImageToBuffer(&out, image));
  qvbench::SetImageBytes(state, surface);
}
BENCHMARK(BM_SurfaceToBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
