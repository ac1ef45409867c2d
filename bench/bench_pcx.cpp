// PCX on a 24-megapixel image (6000 x 4000) in memory: run coding of the three plane lines of each
// row on all cores, and decoding of the coded stream.
#include <benchmark/benchmark.h>

#include "BenchCodecRoutes.h"
#include "BenchImages.h"
#include "codecs/builtin/PcxCodec.h"

namespace {

const LImageBuffer& Source() {
  static const LImageBuffer image = qvbench::MakePatternImage(PixelFormatBGR24, 6000, 4000);
  return image;
}

void BM_PcxEncode(benchmark::State& state) { qvbench::EncodeLoop(state, EncodePcxImage, Source()); }
BENCHMARK(BM_PcxEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PcxDecode(benchmark::State& state) {
  static const LMemoryBlock file = qvbench::EncodeWith(EncodePcxImage, Source());
  qvbench::DecodeLoop(state, DecodePcxImage, file);
}
BENCHMARK(BM_PcxDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
