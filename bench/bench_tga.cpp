// TGA on a 24-megapixel image (6000 x 4000) in memory: encoding, whose run-length pass walks the
// whole image before it can tell that packets do not pay, and decoding of plain and packed data.
#include <benchmark/benchmark.h>

#include "BenchCodecRoutes.h"
#include "BenchImages.h"
#include "codecs/builtin/TgaCodec.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Argument 0: many colours with alpha (plain true colour); 1: wide bands of few colours, opaque
// (packets of a colour map).
const LImageBuffer& Source(int64_t kind) {
  static const LImageBuffer* images[2] = {
      new LImageBuffer(qvbench::MakePatternImage(PixelFormatBGRA32, kWidth, kHeight)), [] {
        LImageBuffer* image = new LImageBuffer;
        image->Create(kWidth, kHeight, PixelFormatBGR24);
        for (int y = 0; y < kHeight; ++y) {
          uint8_t* p = image->GetWritablePixels() + static_cast<uint64_t>(y) * image->GetStride();
          for (int x = 0; x < kWidth; ++x, p += 3) {
            p[0] = static_cast<uint8_t>(x / 500 * 20);
            p[1] = static_cast<uint8_t>(y / 400 * 25);
            p[2] = 77;
          }
        }
        return image;
      }()};
  return *images[kind != 0];
}

void BM_TgaEncode(benchmark::State& state) {
  qvbench::EncodeLoop(state, EncodeTgaImage, Source(state.range(0)));
}
BENCHMARK(BM_TgaEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TgaDecode(benchmark::State& state) {
  static const LMemoryBlock files[2] = {qvbench::EncodeWith(EncodeTgaImage, Source(0)),
                                        qvbench::EncodeWith(EncodeTgaImage, Source(1))};
  qvbench::DecodeLoop(state, DecodeTgaImage, files[state.range(0) != 0]);
}
BENCHMARK(BM_TgaDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
