// Sun raster on a 24-megapixel image (6000 x 4000) in memory: writing 24-bit rows, reading them
// back, and reading run-length coded 8-bit rows through a colour map.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchCodecRoutes.h"
#include "BenchImages.h"
#include "codecs/builtin/SunRasterCodec.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const LImageBuffer& Source() {
  static const LImageBuffer image = qvbench::MakePatternImage(PixelFormatBGRA32, kWidth, kHeight);
  return image;
}

void BM_SunRasterEncode(benchmark::State& state) {
  qvbench::EncodeLoop(state, EncodeSunRasterImage, Source());
}
BENCHMARK(BM_SunRasterEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SunRasterDecode(benchmark::State& state) {
  static const LMemoryBlock file = qvbench::EncodeWith(EncodeSunRasterImage, Source());
  qvbench::DecodeLoop(state, DecodeSunRasterImage, file);
}
BENCHMARK(BM_SunRasterDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// 8 bits with a grey ramp for a map; each row a run of 100 equal bytes after 100 literal ones.
void BM_SunRasterDecodeRunLength(benchmark::State& state) {
  static const LMemoryBlock file = [] {
    auto word = [](std::string& s, uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift);
    };
    std::string bytes;
    for (uint32_t v :
         {kSunRasterMagic, uint32_t{kWidth}, uint32_t{kHeight}, 8u, 0u, 2u, 1u, 768u}) {
      word(bytes, v);
    }
    for (int plane = 0; plane < 3; ++plane) {
      for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    }
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; x += 200) {
        for (int i = 0; i < 100; ++i) bytes += static_cast<char>((x + i) & 0x7F);
        bytes += "\x80\x63";
        bytes += static_cast<char>(y);
      }
    }
    LMemoryBlock block;
    LMemoryWriter writer;
    writer.Open(&block);
    writer.Write(bytes.data(), bytes.size());
    return block;
  }();
  qvbench::DecodeLoop(state, DecodeSunRasterImage, file);
}
BENCHMARK(BM_SunRasterDecodeRunLength)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
