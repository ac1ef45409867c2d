// The Photoshop codec on a 24-megapixel image in memory: the encoder (three plane splits and
// PackBits on all cores), the merged-image decoder (one PackBits stream), the layer path (blank
// merged image, two layers composited), and the plane coder alone.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchCodecRoutes.h"
#include "BenchImages.h"
#include "codecs/builtin/CodecByteStream.h"
#include "codecs/builtin/PsdDecoder.h"
#include "codecs/builtin/PsdEncoder.h"
#include "codecs/builtin/RunLengthCoding.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Flat stretches and gradients, as in a picture with some plain areas: PackBits pays off on
// some rows and not on others.
LImageBuffer MakePictureLikeImage(uint8_t seed) {
  LImageBuffer image;
  image.Create(kWidth, kHeight, PixelFormatBGRA32);
  uint8_t* pixels = image.GetWritablePixels();
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = pixels + static_cast<uint64_t>(y) * image.GetStride();
    for (int x = 0; x < kWidth; ++x, p += 4) {
      const bool flat = (x / 500 + y / 400) % 2 == 0;
      p[0] = static_cast<uint8_t>(flat ? seed : x * 7 + y);
      p[1] = static_cast<uint8_t>(flat ? 90 : x + y * 3);
      p[2] = static_cast<uint8_t>(flat ? 200 : (x ^ y) + seed);
      p[3] = static_cast<uint8_t>(flat ? 255 : x / 24);
    }
  }
  return image;
}

const LImageBuffer& SourceImage() {
  static const LImageBuffer image = MakePictureLikeImage(20);
  return image;
}

void BM_PsdEncode(benchmark::State& state) {
  qvbench::EncodeLoop(state, EncodePsdToFile, SourceImage());
}
BENCHMARK(BM_PsdEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

void DecodeBenchmark(benchmark::State& state, const LMemoryBlock& file) {
  LImageBuffer out;
  for (auto _ : state) {
    LMemoryReader reader(file.GetData(), file.GetSize());
    LLayeredDecodeRequest request;
    request.memorySource = &reader;
    request.out = &out;
    if (DecodePsdFromMemory(nullptr, &request) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.GetPixels());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.GetDataSize()));
}

void BM_PsdDecodeMerged(benchmark::State& state) {
  static const LMemoryBlock file = qvbench::EncodeWith(EncodePsdToMemory, SourceImage());
  DecodeBenchmark(state, file);
}
BENCHMARK(BM_PsdDecodeMerged)->Unit(benchmark::kMillisecond)->UseRealTime();

// A white merged image over two full-size layers: the layers are decoded and blended.
void BM_PsdDecodeLayers(benchmark::State& state) {
  static const LMemoryBlock file = [] {
    LImageBuffer white;
    white.Create(kWidth, kHeight, PixelFormatBGRA32);
    const uint32_t opaqueWhite = 0xFFFFFFFF;
    white.Fill(&opaqueWhite);
    const LImageBuffer& bottom = SourceImage();
    const LImageBuffer top = MakePictureLikeImage(140);
    LMemoryBlock block;
    LMemoryOutput output(&block);
    CodecByteSink sink(&output, nullptr);
    LPsdWriter writer(&sink);
    writer.BeginDocument(nullptr, white);
    writer.AddLayer(nullptr, bottom, nullptr);
    writer.AddLayer(nullptr, top, nullptr);
    writer.WriteNextLayerData(nullptr, bottom);
    writer.WriteNextLayerData(nullptr, top);
    writer.WriteMergedImage(nullptr, white);
    return block;
  }();
  DecodeBenchmark(state, file);
}
BENCHMARK(BM_PsdDecodeLayers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PackBitsEncodePlane(benchmark::State& state) {
  static const PsdPlanes planes = [] {
    PsdPlanes p;
    SplitImageIntoPsdPlanes(nullptr, SourceImage(), &p, false);
    return p;
  }();
  LArray<uint8_t> destination;
  const uint64_t planeBytes = uint64_t{kWidth} * kHeight;
  destination.Allocate(planeBytes);
  for (auto _ : state) {
    uint64_t length = 0;
    PackBitsEncodePlane(nullptr, planes.raw.Get(), kWidth, kHeight, destination.Get(), &length);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(planeBytes));
}
BENCHMARK(BM_PackBitsEncodePlane)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
