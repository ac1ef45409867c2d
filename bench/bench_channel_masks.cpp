// Channel extraction of 16- and 32-bit pixels with explicit masks (bitmap decoding).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "image/model/ChannelBitMask.h"

namespace {

// Sets three masks once, then times turning 4096 pixels into three bytes each. The benchmarks
// below differ only in the masks they pass, so their figures compare mask layouts over identical
// pixel values.
void ExtractRow(benchmark::State& state, uint32_t r, uint32_t g, uint32_t b) {
  ChannelBitMask masks[3];
  masks[0].Set(r);
  masks[1].Set(g);
  masks[2].Set(b);
  std::vector<uint32_t> pixels(4096);
  // The cast keeps the low 32 bits, and the odd multiplier makes all values distinct: i = 2 gives
  // 5308871522 - 4294967296 = 1013904226.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u);
  std::vector<uint8_t> out(pixels.size() * 3);
  for (auto _ : state) {
    uint8_t* o = out.data();
    for (uint32_t p : pixels) {
      *o++ = masks[0].ToByte(p);
      *o++ = masks[1].ToByte(p);
      *o++ = masks[2].ToByte(p);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * pixels.size());
}

void BM_ToByte565(benchmark::State& state) { ExtractRow(state, 0xF800, 0x07E0, 0x001F); }
BENCHMARK(BM_ToByte565);
void BM_ToByte888(benchmark::State& state) { ExtractRow(state, 0xFF0000, 0x00FF00, 0x0000FF); }
BENCHMARK(BM_ToByte888);
// Each mask has four bits with gaps between them, for example bits 5, 7, 13 and 15 for red.
void BM_ToByteScattered(benchmark::State& state) { ExtractRow(state, 0xA0A0, 0x0505, 0x5A00); }
BENCHMARK(BM_ToByteScattered);

}  // namespace

BENCHMARK_MAIN();
