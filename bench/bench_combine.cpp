// Combining 20 photographs of 4 megapixels into one document: the combine worker in-process
// against ImageMagick and GraphicsMagick, each run as one process over the same JPEG files with
// the same output compression (LZW TIFF, deflated PDF). The combine works page by page on one
// thread, so the peers are held to one thread too. Their process start-up is timed on its own
// (a 1 x 1 picture written to nothing) so that it can be told apart from the work.
#include <cstdlib>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/files/LFolderTree.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LShellCommand.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "conversion/combine/CombineJob.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"
#include "pdf/pages/LPdfImagePages.h"

namespace {

constexpr int kFiles = 20;
constexpr int kWidth = 2400;
constexpr int kHeight = 1700;  // about 4 megapixels

// Smooth light, a textured ground, hard-edged objects and sensor noise: what a camera gives,
// so that the JPEG decoder and the compressors meet real work.
LImageBuffer MakePhoto(int seed) {
  LImageBuffer image;
  image.Create(kWidth, kHeight, PixelFormatBGR24);
  uint8_t* pixels = image.GetWritablePixels();
  uint32_t noise = 2463534242u + uint32_t(seed) * 977u;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = pixels + uint64_t(y) * image.GetStride();
    for (int x = 0; x < kWidth; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const int grain = int(noise & 15) - 8;
      int r = 90 + x * 120 / kWidth + ((x / 37 + y / 29 + seed) % 7) * 6;
      int g = 70 + y * 140 / kHeight + ((x * y / 4096) & 31);
      int b = 160 - y * 100 / kHeight + ((x + seed * 50) % 300 < 150 ? 40 : 0);
      if ((x - 800 - seed * 30) * (x - 800 - seed * 30) + (y - 700) * (y - 700) < 250000) {
        r = 220, g = 180, b = 60;  // a disc with a sharp edge
      }
      row[3 * x + 0] = uint8_t(std::clamp(b + grain, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp(g + grain, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp(r + grain, 0, 255));
    }
  }
  return image;
}

struct BenchInput {
  BenchInput() {
    char name[] = "/tmp/qvbench-combineXXXXXX";
    if (mkdtemp(name)) folder = name;
    setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    // One thread for the peers: OpenMP in both, and ImageMagick's own limit.
    setenv("OMP_NUM_THREADS", "1", 1);
    setenv("MAGICK_THREAD_LIMIT", "1", 1);
    if (!RegisterBuiltinCodecs()) std::abort();
    RegisterPdfImagePages();
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = folder + "/photo" + std::to_string(i) + ".jpg";
      const LImageBuffer photo = MakePhoto(i);
      if (SaveImageFile(&photo, path.c_str())) files.push_back(path);
    }
    const LImageBuffer dot = MakePhoto(0);
    LImageBuffer tiny;
    dot.ResizeInto(tiny, 1, 1, false, 0);
    dotPath = folder + "/dot.png";
    SaveImageFile(&tiny, dotPath.c_str());
  }
  ~BenchInput() { DeleteFolderRecursive(folder.c_str()); }
  std::string folder;
  std::vector<std::string> files;
  std::string dotPath;
};

const BenchInput& Input() {
  static const BenchInput input;
  return input;
}

void CombineInProcess(benchmark::State& state, const char* extension) {
  const BenchInput& input = Input();
  if (int(input.files.size()) != kFiles) {
    state.SkipWithError("the photographs could not be written");
    return;
  }
  ConversionOptions options;
  QVCombineJob job;
  job.options = &options;
  job.files = input.files;
  job.outputPath = input.folder + "/ours" + extension;
  LDefaultProgressHandler progress;
  for (auto _ : state) {
    if (CombineFiles(job, progress) != 10) state.SkipWithError("the combine failed");
  }
  state.counters["pages/s"] =
      benchmark::Counter(double(kFiles) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CombineTiff(benchmark::State& state) { CombineInProcess(state, ".tif"); }
BENCHMARK(BM_CombineTiff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// PDF output needs the PDF sink among the registered codecs.
void BM_CombinePdf(benchmark::State& state) {
  LImageFileWriter probe;
  LImageEncodeSettings settings;
  const std::string probePath = Input().folder + "/probe.pdf";
  const bool wired = probe.Create(nullptr, probePath.c_str(), kImageCodecPDF, &settings) == 0 &&
                     dynamic_cast<LGenericImageSink*>(probe.sink) == nullptr;
  probe.Close();
  if (!wired) {
    state.SkipWithError("no PDF output is wired");
    return;
  }
  CombineInProcess(state, ".pdf");
}
BENCHMARK(BM_CombinePdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

bool RunPeer(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  LSpawnRequest request;
  request.argv = argv.data();
  request.output = LSpawnStream::kNull;
  request.errors = LSpawnStream::kNull;
  int exitCode = -1;
  return SpawnProcess(request) && WaitForProcess(request.pid, &exitCode) && exitCode == 0;
}

// tool: the program and its leading arguments; the files and the options follow.
void CombineByPeer(benchmark::State& state, std::vector<std::string> tool,
                   const std::vector<std::string>& options, const char* extension) {
  if (access(tool[0].c_str(), X_OK) != 0) {
    state.SkipWithError("the peer is not installed");
    return;
  }
  const BenchInput& input = Input();
  for (const std::string& f : input.files) tool.push_back(f);
  for (const std::string& o : options) tool.push_back(o);
  tool.push_back(input.folder + "/peer" + extension);
  for (auto _ : state) {
    if (!RunPeer(tool)) state.SkipWithError("the peer failed");
  }
  state.counters["pages/s"] =
      benchmark::Counter(double(kFiles) * double(state.iterations()), benchmark::Counter::kIsRate);
}

const char* const kImageMagick = "/usr/bin/convert-im6.q16";
const char* const kGraphicsMagick = "/usr/bin/gm";

void BM_ImageMagickTiff(benchmark::State& state) {
  CombineByPeer(state, {kImageMagick}, {"-compress", "LZW"}, ".tif");
}
BENCHMARK(BM_ImageMagickTiff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_GraphicsMagickTiff(benchmark::State& state) {
  CombineByPeer(state, {kGraphicsMagick, "convert"}, {"-compress", "LZW"}, ".tif");
}
BENCHMARK(BM_GraphicsMagickTiff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_GraphicsMagickPdf(benchmark::State& state) {
  CombineByPeer(state, {kGraphicsMagick, "convert"}, {"-compress", "Zip"}, ".pdf");
}
BENCHMARK(BM_GraphicsMagickPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// What a peer's process costs before any work: subtract it from the peer's figure to compare
// the work alone.
void BM_PeerStartUp(benchmark::State& state) {
  const std::string dot = Input().dotPath;
  for (auto _ : state) {
    if (!RunPeer({kImageMagick, dot, "null:"})) state.SkipWithError("the peer failed");
  }
}
BENCHMARK(BM_PeerStartUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
