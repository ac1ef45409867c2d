// Maya IFF on a 24-megapixel picture in memory: the encoder's tile coding (a row of tiles on all
// cores) and the decoder's tile reading, for a picture whose tiles code and one stored raw.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchImages.h"
#include "codecs/builtin/IffCodec.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const LImageBuffer& SourceImage() {
  static const LImageBuffer image = qvbench::MakePatternImage(PixelFormatBGR24, kWidth, kHeight);
  return image;
}

LMemoryBlock Encode(const LImageBuffer& image) {
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest request;
  request.image = &image;
  request.id = kImageCodecMayaIFF;
  request.memoryOutput = &output;
  EncodeMayaIffImage(nullptr, &request);
  return block;
}

void BM_MayaIffEncode(benchmark::State& state) {
  const LImageBuffer& image = SourceImage();
  for (auto _ : state) {
    LMemoryBlock block = Encode(image);
    if (block.GetSize() == 0) state.SkipWithError("encode failed");
  }
  qvbench::SetImageBytes(state, image);
}
BENCHMARK(BM_MayaIffEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MayaIffDecode(benchmark::State& state) {
  static const LMemoryBlock file = Encode(SourceImage());
  for (auto _ : state) {
    LMemoryReader reader(file.GetData(), file.GetSize());
    LImageBuffer image;
    LImageDecodeRequest request;
    request.memorySource = &reader;
    request.out = &image;
    if (DecodeMayaIffImage(nullptr, &request) != 0) state.SkipWithError("decode failed");
  }
  qvbench::SetImageBytes(state, SourceImage());
}
BENCHMARK(BM_MayaIffDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
