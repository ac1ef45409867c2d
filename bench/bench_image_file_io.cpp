// The single-image front end and the frame reader and writer around the BMP codec on a
// 12-megapixel picture: what the locks, the temporary file and its rename add to the codec's own
// work.
#include <cstdlib>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "BenchImages.h"
#include "base/files/LFolderTree.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"
#include "codecs/builtin/BuiltinCodecs.h"

namespace {

// Times saving and loading one BMP picture through three interfaces: the whole-file calls, the
// frame request and the frame writer. The benchmarks share two objects built on first use, the
// source picture and a temporary folder. Folder() has to be called before any save or load,
// because making the folder also registers the codecs. The load benchmarks write their own input
// file before the loop, so they don't depend on another benchmark having run.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

const LImageBuffer& SourceImage() {
  static const LImageBuffer image = qvbench::MakePatternImage(PixelFormatBGR24, kWidth, kHeight);
  return image;
}

// A private folder for the outputs and the caches folder, removed at exit.
struct BenchFolder {
  BenchFolder() {
    // mkdtemp replaces the six X's in place, so the name must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/qvbench-fileioXXXXXX";
    if (mkdtemp(name)) path = name;
    // The last argument, 1, replaces a value inherited from the environment; otherwise a cache
    // folder already set there would stay in use.
    setenv("XDG_CACHE_HOME", path.c_str(), 1);
    if (!RegisterBuiltinCodecs()) std::abort();
  }
  ~BenchFolder() { DeleteFolderRecursive(path.c_str()); }
  std::string path;
};

const std::string& Folder() {
  static const BenchFolder folder;
  return folder.path;
}

void BM_SaveImageFileBmp(benchmark::State& state) {
  // Builds the shared picture now, so that the first iteration isn't charged for it.
  SourceImage();
  const std::string path = Folder() + "/save.bmp";
  for (auto _ : state) {
    if (!SaveImageFile(&SourceImage(), path.c_str())) state.SkipWithError("save failed");
  }
  qvbench::SetImageBytes(state, SourceImage());
}
BENCHMARK(BM_SaveImageFileBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadImageFileBmp(benchmark::State& state) {
  const std::string path = Folder() + "/load.bmp";
  SaveImageFile(&SourceImage(), path.c_str());
  for (auto _ : state) {
    LImageBuffer out;
    // Here 0 means failure, while LoadImageFrame below returns 0 for success; keep the two tests
    // apart. The buffer is new in each iteration, so allocating and freeing it is part of the
    // time.
    if (LoadImageFile(&out, path.c_str(), 3000) == 0) state.SkipWithError("load failed");
  }
  qvbench::SetImageBytes(state, SourceImage());
}
BENCHMARK(BM_LoadImageFileBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadImageFrameBmp(benchmark::State& state) {
  const std::string path = Folder() + "/frame.bmp";
  SaveImageFile(&SourceImage(), path.c_str());
  for (auto _ : state) {
    LImageBuffer out;
    LImageFrameRequest request;
    // The request is given the address of out, which is declared first and so outlives it.
    request.Set(path.c_str(), 3000, 1, &out, nullptr);
    if (LoadImageFrame(nullptr, &request) != 0) state.SkipWithError("load failed");
  }
  qvbench::SetImageBytes(state, SourceImage());
}
BENCHMARK(BM_LoadImageFrameBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageFileWriterBmp(benchmark::State& state) {
  const std::string path = Folder() + "/writer.bmp";
  const LImageEncodeSettings settings;
  for (auto _ : state) {
    LImageFileWriter writer;
    // The steps must run in this order, and || stops at the first failure. Create and AddFrame
    // report success as 0, Commit as true.
    if (writer.Create(nullptr, path.c_str(), kImageCodecBMP, &settings) != 0 ||
        writer.AddFrame(nullptr, &SourceImage()) != 0 || !writer.Commit()) {
      state.SkipWithError("write failed");
    }
  }
  qvbench::SetImageBytes(state, SourceImage());
}
BENCHMARK(BM_ImageFileWriterBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
