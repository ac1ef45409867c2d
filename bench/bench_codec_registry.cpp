// The per-file format look-up of the batch and the memory writer that the memory-side encoders
// feed in small pieces (headers, rows, chunks).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "codecs/LImageCodec.h"
#include "codecs/LMemoryOutput.h"

namespace {

// Times two small operations: finding a codec from a file name, and filling a memory block through
// many writes of one size. The look-up cycles through six names, so its figure is an average over
// them.
void BM_FormatFromFileName(benchmark::State& state) {
  const char* names[] = {"/home/user/Pictures/Holiday 2024/IMG_0001.JPG",
                         "/data/scans/page.tiff",
                         "/data/raw/DSC01234.ARW",
                         "/data/raw/photo.gpr",
                         "/tmp/archive.tar.gz",
                         "/data/no_extension"};
  uint64_t i = 0;
  for (auto _ : state) {
    LImageCodec codec;
    benchmark::DoNotOptimize(codec.SetFromFileName(names[i++ % 6]));
    benchmark::DoNotOptimize(codec.id);
  }
}
BENCHMARK(BM_FormatFromFileName);

void BM_MemoryWriterPieces(benchmark::State& state) {
  const uint64_t piece = uint64_t(state.range(0));
  const uint64_t total = uint64_t{16} << 20;
  std::vector<uint8_t> bytes(piece, 0x5A);
  for (auto _ : state) {
    // The block is declared before the writer, so the writer is destroyed first, while its target
    // still exists.
    LMemoryBlock block;
    LMemoryWriter writer;
    writer.Open(&block);
    // The piece must be non-zero for the loop to end, and must divide 16 MiB for the byte count
    // below to be exact: 4 gives 4194304 writes, 4096 gives 4096.
    for (uint64_t done = 0; done < total; done += piece) writer.Write(bytes.data(), piece);
    benchmark::DoNotOptimize(block.GetData());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * total));
}
BENCHMARK(BM_MemoryWriterPieces)->Arg(4)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
