// BMP decoding and encoding of a 24-megapixel image (6000 x 4000) in memory at 24 and 32 bits, and
// the mapping of such an image onto a 256-colour palette, nearest colour and error diffusion.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchImages.h"
#include "codecs/builtin/BmpCodec.h"
#include "image/colour/PaletteMapping.h"
#include "image/colour/GenerateColorPalette.h"

namespace {

// Times BMP encoding, BMP decoding and the mapping of true-colour pixels to palette indices, all
// in memory. Source supplies shared images to the three benchmarks, and Encode is both the timed
// work of one and the untimed preparation of the decoder's input. Inputs are made before each
// timed loop, so a loop covers only the conversion and its small request objects.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Argument: bits per pixel of the file (24 or 32).
const LImageBuffer& Source(int64_t bits) {
  // Both images are built on the first call, whichever depth is asked for, and are kept for the
  // life of the process. Later benchmarks reuse them.
  static const LImageBuffer* images[2] = {
      new LImageBuffer(qvbench::MakePatternImage(PixelFormatBGR24, kWidth, kHeight)),
      new LImageBuffer(qvbench::MakePatternImage(PixelFormatBGRA32, kWidth, kHeight))};
  // The comparison gives index 1 for 32 bits and 0 for any other value, so the index stays within
  // the array.
  return *images[bits == 32];
}

int Encode(const LImageBuffer& image, int64_t bits, LMemoryBlock* block) {
  LImageEncodeSettings settings;
  settings.bmp.SetPixelFormat(bits == 32 ? 3 : 2);
  LMemoryOutput output(block);
  LImageEncodeRequest request;
  request.image = &image;
  request.id = kImageCodecBMP;
  request.settings = &settings;
  request.memoryOutput = &output;
  return EncodeBmpImage(nullptr, &request);
}

void BM_EncodeBmp(benchmark::State& state) {
  const LImageBuffer& image = Source(state.range(0));
  for (auto _ : state) {
    // A new block per iteration makes each encode start from empty output and pay for its own
    // memory.
    LMemoryBlock block;
    if (Encode(image, state.range(0), &block) != 0) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(block.GetData());
  }
  qvbench::SetImageBytes(state, image);
}
BENCHMARK(BM_EncodeBmp)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeBmp(benchmark::State& state) {
  LMemoryBlock block;
  if (Encode(Source(state.range(0)), state.range(0), &block) != 0) {
    state.SkipWithError("encode failed");
    return;
  }
  LImageBuffer out;
  for (auto _ : state) {
    // A new reader per iteration starts again at the first byte of the same encoded block.
    LMemoryReader reader(block.GetData(), block.GetSize());
    LImageDecodeRequest request;
    request.memorySource = &reader;
    request.id = kImageCodecBMP;
    request.out = &out;
    if (DecodeBmpImage(nullptr, &request) != 0) state.SkipWithError("decode failed");
  }
  // The size comes from the last decoded image, which is why out is declared outside the loop.
  qvbench::SetImageBytes(state, out);
}
BENCHMARK(BM_DecodeBmp)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: mode (0 nearest colour, 1 error diffusion).
void BM_ConvertToIndexed(benchmark::State& state) {
  const LImageBuffer& image = Source(24);
  LColorPalette palette;
  // The palette is generated once, before timing, so the figures hold the mapping alone.
  if (GenerateColorPalette(
          nullptr,
          PaletteRequest(&image, 256, &palette, PaletteRequest::MethodBoxSplitting, true)) != 0) {
    state.SkipWithError("no palette");
    return;
  }
  LImageBuffer out;
  for (auto _ : state) {
    LIndexedConversionRequest request;
    request.source = &image;
    request.palette = &palette;
    request.destination = &out;
    request.mode = static_cast<int32_t>(state.range(0));
    if (ConvertToIndexed(nullptr, request) != 0) state.SkipWithError("conversion failed");
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_ConvertToIndexed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
