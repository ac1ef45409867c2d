// Camera RAW decoding through our route against LibRaw on its own (through the same binding:
// open, unpack, process, make the RGB image), same file, one thread each side: a 6-megapixel
// Bayer DNG written through libtiff. The ratio is what our side adds: the memory check and
// the copy into our buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "BenchCodecRoutes.h"
#include "BenchTimes.h"
#include "codecs/ComponentBindings.h"
#include "codecs/builtin/RawCodec.h"
#include "tests/codecs/DngFixture.h"

namespace {

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

// An RGGB sensor of 16-bit samples with smooth shading.
LMemoryBlock MakeDng() {
  const std::string bytes = dngfixture::MakeDng(kWidth, kHeight, [](int x, int y) {
    return uint16_t(4000 + x * 11 + y * 7 + ((x * 31 + y * 17) & 255));
  });
  LMemoryBlock block;
  LMemoryOutput output(&block);
  output.Write(bytes.data(), bytes.size());
  return block;
}

const LMemoryBlock& DngFile() {
  static const LMemoryBlock file = MakeDng();
  return file;
}

void SetPixelBytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * int64_t(kWidth) * kHeight * 3);
}

void BM_RawDecodeOurs(benchmark::State& state) {
  if (DngFile().GetSize() == 0) return state.SkipWithError("no DNG file");
  qvbench::DecodeOnce(DecodeRawMemory, DngFile());
  qvbench::DecodeLoop(state, DecodeRawMemory, DngFile());
}
BENCHMARK(BM_RawDecodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawDecodeLibRaw(benchmark::State& state) {
  const LMemoryBlock& file = DngFile();
  if (file.GetSize() == 0) return state.SkipWithError("no DNG file");
  for (auto _ : state) {
    LLibRawComponent raw;
    if (!raw.Load(nullptr)) return state.SkipWithError("LibRaw missing");
    raw.LimitThreads(1);
    if (!raw.OpenBuffer(file.GetData(), file.GetSize()) || !raw.Unpack() || !raw.Process() ||
        !raw.MakeImage())
      state.SkipWithError("LibRaw failed");
    benchmark::DoNotOptimize(raw.image);
  }
  SetPixelBytes(state);
}
BENCHMARK(BM_RawDecodeLibRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(const TimeKeepingReporter& times) {
  std::printf(
      "\nLibRaw alone / our route, same file (1.00 = nothing added; above 1: ours faster)\n");
  PrintTimeRatio(times, "RAW (DNG) decode", "BM_RawDecodeLibRaw", "BM_RawDecodeOurs");
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksAndPrintRatios(argc, argv, PrintRatios); }
