// WBMP on a 24-megapixel image (6000 x 4000) in memory: the luminance and random thresholds of
// the encoder on all cores, and the bit rows of the decoder.
#include <benchmark/benchmark.h>

#include "BenchCodecRoutes.h"
#include "BenchImages.h"
#include "codecs/builtin/WbmpCodec.h"

namespace {

const LImageBuffer& Source() {
  static const LImageBuffer image = qvbench::MakePatternImage(PixelFormatBGR24, 6000, 4000);
  return image;
}

void BM_WbmpEncode(benchmark::State& state) {
  qvbench::EncodeLoop(state, EncodeWbmpImage, Source());
}
BENCHMARK(BM_WbmpEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WbmpDecode(benchmark::State& state) {
  static const LMemoryBlock file = qvbench::EncodeWith(EncodeWbmpImage, Source());
  qvbench::DecodeLoop(state, DecodeWbmpImage, file);
}
BENCHMARK(BM_WbmpDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
