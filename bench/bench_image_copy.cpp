// Rectangle copy, fill, flattening and pixel cursors on a 24-megapixel image (6000 x 4000).
#include <benchmark/benchmark.h>

#include <cstring>

#include "image/geometry/CopyImageRect.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"

namespace {

// Times whole-image operations on LImageBuffer at one fixed size. Buffers are made before the
// timed loop, an iteration runs one pass over the full picture, and SetBytes then turns the
// iteration count into throughput. Destinations outlive the iterations, so later passes write to
// memory that an earlier pass has already used.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

LImageBuffer MakeImage(int format) {
  LImageBuffer image;
  image.Create(kWidth, kHeight, format);
  // Writing the bytes brings the memory in before any timing. In a BGRA32 image it also gives each
  // pixel an alpha of 0x5A, 90 of 255, so the flatten and blend runs meet neither opaque nor fully
  // transparent pixels.
  memset(image.GetWritablePixels(), 0x5A, image.GetDataSize());
  return image;
}

void SetBytes(benchmark::State& state, const LImageBuffer& image) {
  // The product must be 64-bit: 6000 x 4000 at 4 bytes is 96,000,000 bytes, so 23 iterations
  // already pass 2^31.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.GetDataSize()));
}

// Arguments: source format, destination format.
void BM_CopyImageRect(benchmark::State& state) {
  const LImageBuffer src = MakeImage(static_cast<int>(state.range(0)));
  LImageBuffer dst = MakeImage(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(CopyImageRect(src, dst, 0, 0, 0, 0, kWidth, kHeight));
  }
  SetBytes(state, dst);
}
// Equal numbers keep the format, unequal ones convert. The rate counts destination bytes, so
// compare times, not rates, between pairs with different destinations.
BENCHMARK(BM_CopyImageRect)
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 5})
    ->Args({2, 0})
    ->Args({0, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CopyPixelsFrom(benchmark::State& state) {
  const LImageBuffer src = MakeImage(PixelFormatBGRA32);
  LImageBuffer dst;
  // No width or height is passed here, so SetBytes can read dst's size only after a copy has run.
  dst.CreateAligned(src.GetFormat(), static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(dst.CopyPixelsFrom(src));
  SetBytes(state, dst);
}
// Alignment 1 keeps the layout (one block copy); 64 copies row by row.
BENCHMARK(BM_CopyPixelsFrom)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: format, colour.
void BM_Fill(benchmark::State& state) {
  LImageBuffer image = MakeImage(static_cast<int>(state.range(0)));
  const uint32_t colour = static_cast<uint32_t>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(image.Fill(&colour));
  SetBytes(state, image);
}
// 0xFF336699 has three different low bytes, 0xFF000000 three equal ones; the second pair for
// format 1 shows whether that changes the cost.
BENCHMARK(BM_Fill)
    ->Args({0, 0xFF336699})
    ->Args({1, 0xFF336699})
    ->Args({1, 0xFF000000})
    ->Args({8, 0xFF336699})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FlattenAlpha(benchmark::State& state) {
  const LImageBuffer src = MakeImage(PixelFormatBGRA32);
  LImageBuffer out;
  const uint32_t background = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(src.FlattenAlphaInto(out, background));
  SetBytes(state, src);
}
BENCHMARK(BM_FlattenAlpha)
    ->Arg(0x00FFFFFF)
    ->Arg(0xFFFFFFFF)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AlphaBlendRect(benchmark::State& state) {
  const LImageBuffer src = MakeImage(PixelFormatBGRA32);
  LImageBuffer dst = MakeImage(PixelFormatBGRA32);
  // dst is not restored, so each pass blends over the result of the one before.
  for (auto _ : state) src.AlphaBlendRectInto(dst, 0, 0, 0, 0, kWidth, kHeight);
  SetBytes(state, dst);
}
BENCHMARK(BM_AlphaBlendRect)->Unit(benchmark::kMillisecond)->UseRealTime();

// The generic per-pixel access: one cursor read and write per pixel.
void BM_PixelCursorCopy(benchmark::State& state) {
  const LImageBuffer src = MakeImage(PixelFormatRGB565);
  LImageBuffer dst = MakeImage(PixelFormatBGRA32);
  for (auto _ : state) {
    LImagePixelReader in(src, static_cast<int>(state.range(0)));
    LImagePixelWriter out(dst, 0);
    // Only the reader is asked for the end; the writer stays in step because both images have the
    // same size.
    for (; in.HasMore(); in.Next(), out.Next()) {
      const uint32_t c = in.GetPixel();
      out.SetPixel(&c);
    }
  }
  SetBytes(state, dst);
}
BENCHMARK(BM_PixelCursorCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
