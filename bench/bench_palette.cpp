// Palette generation on a 24-megapixel photo-like image (6000 x 4000), by the colour tree and by
// box splitting, and box splitting of a flat graphic whose pixels are split at full precision.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "image/colour/ColorPalette.h"
#include "image/colour/GenerateColorPalette.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

uint32_t Hash(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352D;
  v ^= v >> 15;
  v *= 0x846CA68B;
  return v ^ (v >> 16);
}

// Diagonal ramps in three directions with a grain of +-8: millions of distinct colours.
const LImageBuffer& PhotoLike() {
  static const LImageBuffer* image = [] {
    auto* out = new LImageBuffer;
    out->Create(kWidth, kHeight, PixelFormatBGRA32);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* p = out->GetWritablePixels() + static_cast<uint64_t>(y) * out->GetStride();
      for (int x = 0; x < kWidth; ++x, p += 4) {
        const uint32_t grain = Hash(static_cast<uint32_t>(y) * kWidth + x);
        const int ramps[3] = {(x * 200 / kWidth) + (y * 40 / kHeight),
                              (y * 220 / kHeight) + ((kWidth - x) * 20 / kWidth),
                              ((x + y) * 180 / (kWidth + kHeight)) + 30};
        for (int c = 0; c < 3; ++c) {
          const int v = ramps[c] + static_cast<int>(grain >> (8 * c) & 15) - 8;
          p[c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        p[3] = 0xFF;
      }
    }
    return out;
  }();
  return *image;
}

// 120 flat colours in blocks: at most as many 6-bit colours as wanted.
const LImageBuffer& FlatGraphic() {
  static const LImageBuffer* image = [] {
    auto* out = new LImageBuffer;
    out->Create(kWidth, kHeight, PixelFormatBGRA32);
    for (int y = 0; y < kHeight; ++y) {
      auto* p = reinterpret_cast<uint32_t*>(out->GetWritablePixels() +
                                            static_cast<uint64_t>(y) * out->GetStride());
      for (int x = 0; x < kWidth; ++x) p[x] = 0xFF000000 | Hash((x / 300) * 17 + (y / 400) * 3);
    }
    return out;
  }();
  return *image;
}

// Arguments: method, colours, image (0 photo-like, 1 flat graphic).
void BM_GenerateColorPalette(benchmark::State& state) {
  const LImageBuffer& image = state.range(2) ? FlatGraphic() : PhotoLike();
  for (auto _ : state) {
    ColorPalette palette;
    const PaletteRequest request(&image, static_cast<uint64_t>(state.range(1)), &palette,
                                 static_cast<int32_t>(state.range(0)), true);
    benchmark::DoNotOptimize(GenerateColorPalette(nullptr, request));
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_GenerateColorPalette)
    ->Args({0, 256, 0})
    ->Args({0, 16, 0})
    ->Args({1, 256, 0})
    ->Args({1, 16, 0})
    ->Args({1, 256, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
