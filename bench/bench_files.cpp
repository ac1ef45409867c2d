// The reading and writing paths of files: the buffered reader the file-side codecs read
// through, replacing copies, whole text files and the temporary image store.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/files/LBufferedFileReader.h"
#include "base/files/LFileSystem.h"
#include "base/files/LFolderTree.h"
#include "base/files/LTextFile.h"
#include "base/strings/LString.h"
#include "image/model/LImageBuffer.h"
#include "image/support/ImageBufferTempStore.h"

namespace {

// A scratch folder holding one file of the given size, removed at the end.
class Scratch {
 public:
  explicit Scratch(uint64_t size) {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array; its
    // result is copied into folder before the array goes out of scope.
    char pattern[] = "/tmp/qvbench.XXXXXX";
    folder = mkdtemp(pattern);
    file = folder + "/data";
    std::string bytes(size, '\0');
    // Lines are 60 letters and a newline: bytes 0 to 59 are letters, byte 60 ends the line. Size 0
    // skips the loop and leaves an empty file.
    for (uint64_t i = 0; i < size; ++i)
      bytes[i] = (i % 61 == 60) ? '\n' : static_cast<char>('a' + i % 26);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    WriteFully(fd, bytes.data(), bytes.size());
    close(fd);
  }
  // Takes along whatever a benchmark has put beside the data file, such as its copy or text
  // output.
  ~Scratch() { DeleteFolderRecursive(folder.c_str()); }

  std::string folder, file;
};

constexpr uint64_t kFileSize = 8 << 20;

void BM_BufferedReaderSmallReads(benchmark::State& state) {
  Scratch scratch(kFileSize);
  // Must not exceed the 512 bytes of buffer; the largest registered argument just fills it.
  const uint64_t chunk = static_cast<uint64_t>(state.range(0));
  char buffer[512];
  for (auto _ : state) {
    // Opened again in each pass so that reading starts at offset 0; the open and close are part of
    // the measured time.
    int fd = open(scratch.file.c_str(), O_RDONLY | O_CLOEXEC);
    LBufferedFileReader reader(fd);
    uint64_t total = 0;
    while (uint64_t got = reader.Read(buffer, chunk)) total += got;
    benchmark::DoNotOptimize(total);
    close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_BufferedReaderSmallReads)->Arg(4)->Arg(64)->Arg(512);

void BM_BufferedReaderLines(benchmark::State& state) {
  Scratch scratch(kFileSize);
  // Longer than the 60-letter lines of the scratch file, so no line is split. The 8,388,608 bytes
  // hold 137,518 full lines and a tail of 10 letters without a newline.
  char line[260];
  for (auto _ : state) {
    int fd = open(scratch.file.c_str(), O_RDONLY | O_CLOEXEC);
    LBufferedFileReader reader(fd);
    uint64_t lines = 0;
    while (reader.ReadLine(line, sizeof line)) ++lines;
    benchmark::DoNotOptimize(lines);
    close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_BufferedReaderLines);

void BM_CopyFileReplacing(benchmark::State& state) {
  Scratch scratch(64 << 20);
  std::string target = scratch.folder + "/copy";
  // The first pass creates the target and later ones find it already there.
  for (auto _ : state)
    benchmark::DoNotOptimize(CopyFileReplacing(scratch.file.c_str(), target.c_str()));
  state.SetBytesProcessed(state.iterations() * (64 << 20));
}
BENCHMARK(BM_CopyFileReplacing)->Unit(benchmark::kMillisecond);

void BM_ReadAndWriteTextFile(benchmark::State& state) {
  Scratch scratch(kFileSize);
  std::string target = scratch.folder + "/text";
  LStringLongTemplate<char> text;
  for (auto _ : state) {
    ReadTextFile(scratch.file.c_str(), text);
    benchmark::DoNotOptimize(WriteTextFileLocked(target.c_str(), text));
  }
  // Doubled because each pass reads the file and writes it again.
  state.SetBytesProcessed(state.iterations() * kFileSize * 2);
}
BENCHMARK(BM_ReadAndWriteTextFile)->Unit(benchmark::kMillisecond);

void BM_TempStoreSaveLoad(benchmark::State& state) {
  // Only the folder is needed here, so the data file stays empty.
  Scratch scratch(0);
  // Set before the store is constructed, so it applies whenever the store looks it up. The library
  // may enter this function several times, each with a new folder, hence the overwrite flag of 1.
  setenv("XDG_CACHE_HOME", scratch.folder.c_str(), 1);
  ImageBufferTempStore store;
  LImageBuffer image, loaded;
  image.Create(3000, 2000, 0);
  memset(image.GetWritablePixels(), 0x5A, image.GetDataSize());
  for (auto _ : state) {
    // The number returned by Save is the key for the other two calls; removing the entry in each
    // pass keeps the folder from growing with the iteration count.
    int number = store.Save(image);
    store.Load(loaded, number);
    store.Remove(number);
  }
  state.SetBytesProcessed(state.iterations() * image.GetDataSize() * 2);
}
BENCHMARK(BM_TempStoreSaveLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
