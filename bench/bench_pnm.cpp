// The anymap codec on a 24-megapixel pixel map in memory: the decoder's 8-bit row conversion and
// the encoder's row production, both on all cores, plus the 16-bit and text paths for scale.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstdint>

#include "BenchImages.h"
#include "codecs/builtin/PnmCodec.h"

namespace {

// Times the PNM encoder and decoder on synthetic pictures. The encode benchmarks run on one shared
// source image, writing either to a fresh memory block or to a file descriptor. The decode
// benchmarks first build an encoded file in memory, then hand it to a common loop that decodes it
// once per iteration. Sources and files are function-local statics, built before the timed loop
// and kept when the library calls a benchmark again to settle its iteration count.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// The callers pass type 5 for the P6 benchmarks and 2 for the P3 one.
LMemoryBlock EncodeToMemory(const LImageBuffer& image, int type) {
  LImageEncodeSettings settings;
  settings.pnm.type = type;
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest request;
  request.image = &image;
  request.id = kImageCodecPPM;
  request.settings = &settings;
  request.memoryOutput = &output;
  EncodePnmImage(nullptr, &request);
  return block;
}

const LImageBuffer& SourceImage() {
  static const LImageBuffer image = qvbench::MakePatternImage(PixelFormatBGR24, kWidth, kHeight);
  return image;
}

void BM_PnmEncodeP6(benchmark::State& state) {
  const LImageBuffer& image = SourceImage();
  for (auto _ : state) {
    LMemoryBlock block = EncodeToMemory(image, 5);
    benchmark::DoNotOptimize(block.GetData());
  }
  qvbench::SetImageBytes(state, image);
}
BENCHMARK(BM_PnmEncodeP6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The encoder's own work, without the memory block's growth.
void BM_PnmEncodeP6ToFile(benchmark::State& state) {
  const LImageBuffer& image = SourceImage();
  // Bytes written to /dev/null are discarded, so no disk speed enters the figure.
  LFileWriter sink(open("/dev/null", O_WRONLY | O_CLOEXEC));
  LImageEncodeRequest request;
  request.image = &image;
  request.id = kImageCodecPPM;
  request.fileOutput = &sink;
  for (auto _ : state) {
    if (EncodePnmImage(nullptr, &request) != 0) state.SkipWithError("encode failed");
  }
  qvbench::SetImageBytes(state, image);
}
BENCHMARK(BM_PnmEncodeP6ToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void DecodeBenchmark(benchmark::State& state, const LMemoryBlock& file) {
  LImageBuffer out;
  for (auto _ : state) {
    // A new reader each time, so every decode starts at the first byte of the file.
    LMemoryReader reader(file.GetData(), file.GetSize());
    LImageDecodeRequest request;
    request.memorySource = &reader;
    request.id = kImageCodecPPM;
    request.out = &out;
    if (DecodePnmImage(nullptr, &request) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.GetPixels());
  }
  // Throughput counts encoded bytes, not pixels: the 16-bit file holds 144,000,019 bytes for the
  // same picture that takes about half that in 8 bits, so compare times, not rates, between
  // formats.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.GetSize()));
}

void BM_PnmDecodeP6(benchmark::State& state) {
  static const LMemoryBlock file = EncodeToMemory(SourceImage(), 5);
  DecodeBenchmark(state, file);
}
BENCHMARK(BM_PnmDecodeP6)->Unit(benchmark::kMillisecond)->UseRealTime();

// 16-bit samples go through the scaling table.
void BM_PnmDecodeP6Wide(benchmark::State& state) {
  static const LMemoryBlock file = [] {
    LMemoryBlock block;
    LMemoryWriter writer;
    writer.Open(&block);
    // The size is spelled out here and must agree with kWidth and kHeight.
    const char header[] = "P6\n6000 4000\n65535\n";
    // The terminating null is left out; it would shift every sample by a byte.
    writer.Write(header, sizeof header - 1);
    const LImageBuffer& image = SourceImage();
    const uint64_t rowBytes = 3 * uint64_t{kWidth};
    uint8_t row[2 * 3 * kWidth];
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* src = image.GetPixels() + y * image.GetStride();
      // Doubling a byte multiplies it by 257, which maps 0..255 exactly onto 0..65535: 0x80
      // becomes 0x8080. Both halves are equal, so byte order does not matter.
      for (uint64_t i = 0; i < rowBytes; ++i) row[2 * i] = row[2 * i + 1] = src[i];
      writer.Write(row, sizeof row);
    }
    return block;
  }();
  DecodeBenchmark(state, file);
}
BENCHMARK(BM_PnmDecodeP6Wide)->Unit(benchmark::kMillisecond)->UseRealTime();

// Text is read one byte at a time: a quarter of the image keeps the run short.
void BM_PnmDecodeP3(benchmark::State& state) {
  static const LMemoryBlock file =
      EncodeToMemory(qvbench::MakePatternImage(PixelFormatBGR24, kWidth / 2, kHeight / 2), 2);
  DecodeBenchmark(state, file);
}
BENCHMARK(BM_PnmDecodeP3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
