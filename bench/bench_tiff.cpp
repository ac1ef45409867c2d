// TIFF reading through the libtiff component: a 12-megapixel RGBA page (libtiff's decode plus
// our one pass that turns its bottom-up premultiplied rows into top-down straight BGRA, on all
// cores), and the cost of one small file, which is mostly binding the library and opening.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "codecs/TiffComponentReader.h"
#include "image/model/LImageBuffer.h"

namespace {

// An uncompressed RGBA file with unassociated alpha, so that every pixel takes the full path.
std::string WriteRgbaTiff(const char* name, uint32_t width, uint32_t height) {
  std::string out = "II*";
  out += '\0';
  auto put16 = [&](uint32_t v) { out += char(v & 255), out += char(v >> 8); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const uint32_t entries = 10, bpsAt = 8 + 2 + entries * 12 + 4, pixelsAt = bpsAt + 8;
  put32(8);
  put16(entries);
  const uint32_t table[entries][4] = {
      {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 4, bpsAt},
      {259, 3, 1, 1},     {262, 3, 1, 2},      {273, 4, 1, pixelsAt},
      {277, 3, 1, 4},     {278, 4, 1, height}, {279, 4, 1, width * height * 4},
      {338, 3, 1, 2}};
  for (const auto& e : table) {
    put16(e[0]), put16(e[1]), put32(e[2]);
    if (e[1] == 3 && e[2] == 1)
      put16(e[3]), put16(0);
    else
      put32(e[3]);
  }
  put32(0);
  for (int i = 0; i < 4; ++i) put16(8);
  out.reserve(out.size() + uint64_t{width} * height * 4);
  for (uint64_t i = 0; i < uint64_t{width} * height * 4; ++i)
    out += char((i & 3) == 3 ? 96 + (i >> 2) % 160 : i * 131 >> 3);
  const std::string path = std::string(P_tmpdir) + "/" + name + std::to_string(getpid()) + ".tif";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file) {
    std::fwrite(out.data(), 1, out.size(), file);
    std::fclose(file);
  }
  return path;
}

void Decode(benchmark::State& state, const std::string& path) {
  LImageBuffer image;
  LTiffDecodeRequest request;
  request.path = path.c_str();
  request.out = &image;
  for (auto _ : state) {
    if (DecodeTiffWithLibtiff(nullptr, &request) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image.GetPixels());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(image.GetDataSize()));
}

void BM_TiffDecodeRgba12MP(benchmark::State& state) {
  static const std::string path = WriteRgbaTiff("bench_tiff_large", 4000, 3000);
  Decode(state, path);
}
BENCHMARK(BM_TiffDecodeRgba12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TiffDecodeSmallFile(benchmark::State& state) {
  static const std::string path = WriteRgbaTiff("bench_tiff_small", 16, 16);
  Decode(state, path);
}
BENCHMARK(BM_TiffDecodeSmallFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* name : {"bench_tiff_large", "bench_tiff_small"})
    unlink((std::string(P_tmpdir) + "/" + name + std::to_string(getpid()) + ".tif").c_str());
  return 0;
}
