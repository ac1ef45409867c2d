// DDS decoding of a 24-megapixel surface (6000 x 4000) in memory: DXT1 and DXT5 blocks and
// 32-bit uncompressed pixels with channel masks, each on all cores.
#include <benchmark/benchmark.h>

#include <cstring>

#include "BenchCodecRoutes.h"
#include "codecs/builtin/DdsCodec.h"

namespace {

// Builds DDS files in memory, one per pixel format, and times DecodeDDSImage on each through
// qvbench::DecodeLoop. MakeFile writes the 128-byte header and then pseudo-random surface data,
// while each benchmark supplies the surface size that matches its format. No disk access is
// involved, and the fixed seed gives the same bytes on every run.
constexpr uint32_t kWidth = 6000;
constexpr uint32_t kHeight = 4000;

// Stores the value low byte first whatever the host's byte order, as DDS headers need: 4000
// (0x0FA0) becomes A0 0F 00 00.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A header and surface of varied data; fourCC null for 32-bit pixels with alpha.
LMemoryBlock MakeFile(const char* fourCC, uint64_t surfaceBytes) {
  LMemoryBlock block;
  LMemoryOutput output(&block);
  uint8_t header[128] = {};
  memcpy(header, "DDS ", 4);
  Put32(header + 4, 124);
  Put32(header + 8, 0x1007);
  Put32(header + 12, kHeight);
  Put32(header + 16, kWidth);
  if (fourCC) {
    Put32(header + 80, 0x4);
    memcpy(header + 84, fourCC, 4);
  } else {
    Put32(header + 80, 0x41);
    Put32(header + 88, 32);
    Put32(header + 92, 0x00FF0000);
    Put32(header + 96, 0x0000FF00);
    Put32(header + 100, 0x000000FF);
    Put32(header + 104, 0xFF000000);
  }
  Put32(header + 108, 0x1000);
  output.Write(header, sizeof header);
  uint8_t chunk[4096];
  uint32_t state = 12345;
  for (uint64_t done = 0; done < surfaceBytes; done += sizeof chunk) {
    for (uint8_t& b : chunk) {
      state = state * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of such a generator repeat after very short
      // periods.
      b = static_cast<uint8_t>(state >> 24);
    }
    // The last write is cut to what remains: 12,000,000 bytes take 2929 full chunks and one of
    // 2816.
    const uint64_t n = surfaceBytes - done < sizeof chunk ? surfaceBytes - done : sizeof chunk;
    output.Write(chunk, n);
  }
  return block;
}

constexpr uint64_t kBlocks = uint64_t{kWidth / 4} * (kHeight / 4);

void BM_DdsDecodeDxt1(benchmark::State& state) {
  // Static, so the file is built once even when the library calls this function again with another
  // iteration count.
  static const LMemoryBlock file = MakeFile("DXT1", kBlocks * 8);
  qvbench::DecodeLoop(state, DecodeDDSImage, file);
}
BENCHMARK(BM_DdsDecodeDxt1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DdsDecodeDxt5(benchmark::State& state) {
  static const LMemoryBlock file = MakeFile("DXT5", kBlocks * 16);
  qvbench::DecodeLoop(state, DecodeDDSImage, file);
}
BENCHMARK(BM_DdsDecodeDxt5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DdsDecodeRgb32(benchmark::State& state) {
  static const LMemoryBlock file = MakeFile(nullptr, uint64_t{kWidth} * kHeight * 4);
  qvbench::DecodeLoop(state, DecodeDDSImage, file);
}
BENCHMARK(BM_DdsDecodeRgb32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
