// PGF decoding through our route (the component over libpgf) against libpgf on its own into its
// interleaved rows, same 6-megapixel file, one thread each side; our encoder for scale. The
// ratio is what our side adds: the header check, the component's streams and our buffer.
#include <benchmark/benchmark.h>
#include <libpgf/PGFimage.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "BenchCodecRoutes.h"
#include "BenchImages.h"
#include "BenchTimes.h"
#include "codecs/builtin/PgfCodec.h"

namespace {

// Six million pixels, or 18,000,000 bytes at three bytes each.
constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

const LImageBuffer& PgfSource() {
  static const LImageBuffer image = qvbench::MakePatternImage(PixelFormatBGR24, kWidth, kHeight);
  return image;
}

LMemoryBlock EncodePgf(int mode, int quality) {
  LImageEncodeSettings settings;
  settings.pgf.mode = mode;
  settings.pgf.quality = quality;
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest request;
  request.image = &PgfSource();
  request.id = kImageCodecPGF;
  request.settings = &settings;
  request.memoryOutput = &output;
  // An empty block is how a failure is reported: callers test for size 0.
  if (EncodePgfToMemory(nullptr, &request) != 0) block.Free();
  return block;
}

const LMemoryBlock& PgfFile() {
  static const LMemoryBlock file = EncodePgf(1, 4);
  return file;
}

void SetPixelBytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * int64_t(kWidth) * kHeight * 3);
}

void BM_PgfDecodeOurs(benchmark::State& state) {
  // This first call also encodes the file, which keeps that work out of the timed loop.
  if (PgfFile().GetSize() == 0) return state.SkipWithError("no PGF file");
  qvbench::DecodeOnce(DecodePgfMemory, PgfFile());
  qvbench::DecodeLoop(state, DecodePgfMemory, PgfFile());
}
BENCHMARK(BM_PgfDecodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

// libpgf's stream over the block.
class BlockStream : public CPGFStream {
 public:
  explicit BlockStream(const LMemoryBlock& block) : block(block) {}
  // Reports nothing written, as the stream is for reading only.
  void Write(int* count, void*) override { *count = 0; }
  void Read(int* count, void* buffer) override {
    // A request past the end is cut to what is left, and count tells the caller how much it got:
    // at position 90 of 100 bytes, a request for 16 copies 10. The subtraction is unsigned, so
    // position must not exceed the block's size.
    const uint64_t left = block.GetSize() - position;
    const uint64_t n = uint64_t(*count) < left ? uint64_t(*count) : left;
    __builtin_memcpy(buffer, block.GetData() + position, n);
    position += n;
    *count = int(n);
  }
  void SetPos(short mode, INT64 offset) override {
    // Signed arithmetic lets offsets be negative: -10 from the end of a 100-byte block gives
    // position 90.
    const int64_t base = mode == FSFromStart     ? 0
                         : mode == FSFromCurrent ? int64_t(position)
                                                 : int64_t(block.GetSize());
    position = uint64_t(base + offset);
  }
  UINT64 GetPos() const override { return position; }
  bool IsValid() const override { return true; }

 private:
  // Only a reference, so the block must outlive the stream.
  const LMemoryBlock& block;
  uint64_t position = 0;
};

void BM_PgfDecodeLibpgf(benchmark::State& state) {
  const LMemoryBlock& file = PgfFile();
  if (file.GetSize() == 0) return state.SkipWithError("no PGF file");
  // Rounds a row up to a multiple of four bytes. Here 9000 stays 9000; a width of 3001 would turn
  // 9003 into 9004.
  const int pitch = (kWidth * 3 + 3) & ~3;
  std::vector<uint8_t> pixels(size_t(pitch) * kHeight);
  for (auto _ : state) {
    // A new stream starts at position 0 each round. It is declared before the image that reads
    // from it, so it is destroyed after it.
    BlockStream stream(file);
    CPGFImage image;
    image.Open(&stream);
    // Level 0 is the full resolution; GetBitmap then interleaves the decoded channels into 24-bit
    // rows.
    image.Read(0);
    image.GetBitmap(pitch, pixels.data(), 24);
    benchmark::DoNotOptimize(pixels.data());
  }
  SetPixelBytes(state);
}
BENCHMARK(BM_PgfDecodeLibpgf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PgfEncodeOurs(benchmark::State& state) {
  for (auto _ : state) {
    // Same settings as the file the decoders read. The block is freed within each round, so
    // allocation is part of the time.
    LMemoryBlock block = EncodePgf(1, 4);
    if (block.GetSize() == 0) state.SkipWithError("encode failed");
  }
  SetPixelBytes(state);
}
BENCHMARK(BM_PgfEncodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(const TimeKeepingReporter& times) {
  std::printf(
      "\nlibpgf alone / our route, same file (1.00 = nothing added; above 1: ours faster)\n");
  PrintTimeRatio(times, "PGF decode", "BM_PgfDecodeLibpgf", "BM_PgfDecodeOurs");
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksAndPrintRatios(argc, argv, PrintRatios); }
