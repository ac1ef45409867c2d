// The component look-up that every load of a component-backed format makes, the SHA-256 check
// of a downloaded archive, and the entry-name check that runs before anything is unpacked.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/files/LFolderTree.h"
#include "codecs/ExternalTools.h"
#include "codecs/LComponentStore.h"
#include "tests/codecs/ZipFixture.h"

namespace {

// A private data folder, so that the look-ups never touch the user's components; removed when
// the program ends.
struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/qvbench.XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
    setenv("XDG_DATA_HOME", path.c_str(), 1);
    setenv("XDG_CACHE_HOME", (path + "/cache").c_str(), 1);
  }
  ~Scratch() {
    if (path != "/tmp") DeleteFolderRecursive(path.c_str());
  }
  std::string path = "/tmp";
};

std::string ScratchFolder() {
  static Scratch scratch;
  return scratch.path;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void BM_ComponentLookup(benchmark::State& state) {
  ScratchFolder();
  const char* names[] = {"libtiff5x64", "macwebp4x64", "ffmpeg24bx64", "gpr"};
  std::string path;
  uint64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(IsComponentAvailable(names[i++ % 4], path));
}
BENCHMARK(BM_ComponentLookup);

void BM_ArchiveSha256(benchmark::State& state) {
  const std::string path = ScratchFolder() + "/archive.bin";
  const size_t size = size_t(state.range(0)) << 20;
  WriteBytes(path, std::string(size, '\x5A'));
  uint8_t digest[32];
  for (auto _ : state) benchmark::DoNotOptimize(ComputeFileSha256(path.c_str(), digest));
  state.SetBytesProcessed(int64_t(state.iterations() * size));
}
BENCHMARK(BM_ArchiveSha256)->Arg(16);

void BM_ZipEntryNameCheck(benchmark::State& state) {
  const std::string path = ScratchFolder() + "/many.zip";
  std::vector<ziptest::Entry> entries;
  for (int i = 0; i < state.range(0); ++i)
    entries.push_back(ziptest::File(
        "lib/folder" + std::to_string(i % 16) + "/file" + std::to_string(i) + ".so", "x"));
  WriteBytes(path, ziptest::Build(entries));
  for (auto _ : state) benchmark::DoNotOptimize(CheckZipEntryNames(path.c_str()));
  state.SetItemsProcessed(int64_t(state.iterations() * state.range(0)));
}
BENCHMARK(BM_ZipEntryNameCheck)->Arg(4000);

}  // namespace

BENCHMARK_MAIN();
