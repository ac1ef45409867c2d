// The batch machinery around the codecs: output naming under contention (every worker
// proposing the same name), and the job's throughput on many small files with one worker
// against all cores (what the pool and the per-file glue cost beyond decoding and encoding).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/files/LFolderTree.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "conversion/job/OutputNaming.h"
#include "conversion/job/QVConversionJob.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"

namespace {

// A scratch folder, the settings store pointed into it so the user's own stays untouched.
class Scratch {
 public:
  Scratch() {
    // mkdtemp writes the folder's final name over the X's, so the pattern has to be a writable
    // array rather than a pointer to a literal.
    char pattern[] = "/tmp/qvbench.XXXXXX";
    folder = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  }
  ~Scratch() { DeleteFolderRecursive(folder.c_str()); }
  std::string folder;
};

// The timed part includes starting and joining the threads. With 8 threads, one iteration makes 8
// * 16 = 128 proposals of photo.jpg.
void BM_ResolveOneNameFromEveryThread(benchmark::State& state) {
  const int threads = int(state.range(0));
  Scratch scratch;
  ConversionOptions options;
  options.overwrite = kOverwriteEnumerate;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new folder and a new set of claims each round, so that no iteration starts with names
    // taken in an earlier one.
    std::string folder = scratch.folder + "/r" + std::to_string(round++);
    mkdir(folder.c_str(), 0755);
    QVOutputNameClaims claims;
    state.ResumeTiming();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (int i = 0; i < 16; ++i) {
          // Built afresh on each pass, so every call proposes photo.jpg whatever the last one did
          // to the string.
          std::string path = folder + "/photo.jpg";
          benchmark::DoNotOptimize(ResolveOutputFileName(path, options, &claims));
        }
      });
    }
    // The workers hold folder and claims by reference, so they must end before this iteration's
    // scope does.
    for (auto& w : workers) w.join();
  }
  state.SetItemsProcessed(state.iterations() * threads * 16);
}
// Wall-clock time, because the work runs on threads whose processor time the benchmark's own
// thread doesn't show.
BENCHMARK(BM_ResolveOneNameFromEveryThread)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_JobSmallPngsToJpeg(benchmark::State& state) {
  // Static, since the library may call this function several times and registration should run
  // once.
  static const bool registered = RegisterBuiltinCodecs();
  (void)registered;
  const uint32_t threads = uint32_t(state.range(0));
  Scratch scratch;
  std::vector<std::string> files;
  for (int i = 0; i < 64; ++i) {
    LImageBuffer image;
    image.Create(320, 240, PixelFormatBGRA32);
    uint8_t* p = image.GetWritablePixels();
    const uint64_t size = image.GetDataSize();
    // Every fourth byte is an opaque alpha; the others vary with position and file. For i = 1, k =
    // 512: (3584 + 13) ^ 1 = 3596, stored as 12.
    for (uint64_t k = 0; k < size; ++k)
      p[k] = k % 4 == 3 ? 255 : uint8_t((k * 7 + i * 13) ^ (k >> 9));
    files.push_back(scratch.folder + "/s" + std::to_string(i) + ".png");
    SaveImageFile(&image, files.back().c_str());
  }
  ConversionOptions options;
  options.defaultEffects.SetDefaults();
  options.outputFormat = QVImageCodec::OfFormat(kImageCodecJPG);
  // Every iteration writes into the same folder, so later ones replace the first one's files
  // instead of adding numbered names.
  options.overwrite = kOverwriteReplace;
  options.outputFolder = scratch.folder + "/out";
  options.preserveMetadata = false;
  mkdir(options.outputFolder.c_str(), 0755);
  for (auto _ : state) {
    // The job is given pointers to files and options, which therefore live outside the loop.
    QVConversionJob job(&files, &options, nullptr, threads);
    LDefaultProgressHandler progress;
    benchmark::DoNotOptimize(RunBatchConversion(progress, job));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(files.size()));
}
BENCHMARK(BM_JobSmallPngsToJpeg)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
