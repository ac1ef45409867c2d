// Camera RAW decoding through our route against LibRaw on its own (through the same binding:
// open, unpack, process, make the RGB image), same file, one thread each side: a 6-megapixel
// Bayer DNG written here through libtiff. The ratio is what our side adds: the memory check and
// the copy into our buffer.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "BenchCodecRoutes.h"
#include "BenchTimes.h"
#include "codecs/ComponentBindings.h"
#include "codecs/builtin/RawCodec.h"

namespace {

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

// An RGGB sensor of 16-bit samples with smooth shading, written through libtiff.
LMemoryBlock MakeDng() {
  char path[] = "/tmp/qv-bench-XXXXXX.dng";
  const int fd = mkstemps(path, 4);
  LMemoryBlock block;
  if (fd < 0) return block;
  close(fd);
  if (TIFF* tiff = TIFFOpen(path, "w")) {
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(tiff, TIFFTAG_MAKE, "Quorvanta");
    TIFFSetField(tiff, TIFFTAG_MODEL, "Bench");
    const uint16_t repeat[2] = {2, 2};
    TIFFSetField(tiff, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    const uint8_t pattern[4] = {0, 1, 1, 2};
    TIFFSetField(tiff, TIFFTAG_CFAPATTERN, 4, pattern);
    const uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tiff, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tiff, TIFFTAG_UNIQUECAMERAMODEL, "Quorvanta Bench");
    const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    TIFFSetField(tiff, TIFFTAG_COLORMATRIX1, 9, matrix);
    const float neutral[3] = {1, 1, 1};
    TIFFSetField(tiff, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tiff, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    const uint32_t white = 65535;
    TIFFSetField(tiff, TIFFTAG_WHITELEVEL, 1, &white);
    std::vector<uint16_t> row(kWidth);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        row[size_t(x)] = uint16_t(4000 + x * 11 + y * 7 + ((x * 31 + y * 17) & 255));
      TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tiff);
    if (FILE* f = fopen(path, "rb")) {
      std::vector<uint8_t> bytes;
      uint8_t chunk[65536];
      size_t n;
      while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
      fclose(f);
      LMemoryOutput output(&block);
      output.Write(bytes.data(), bytes.size());
    }
  }
  unlink(path);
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
  std::printf("\nLibRaw alone / our route, same file (1.00 = nothing added; above 1: ours faster)\n");
  PrintTimeRatio(times, "RAW (DNG) decode", "BM_RawDecodeLibRaw", "BM_RawDecodeOurs");
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksAndPrintRatios(argc, argv, PrintRatios); }
