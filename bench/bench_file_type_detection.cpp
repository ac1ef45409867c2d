// Content detection as the file list and the conversion job run it on every input: a mixed set
// of buffers whose heads hit early, late or no entry of the signature table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/strings/LFormat.h"
#include "codecs/FileTypeDetection.h"

namespace {

std::vector<std::string> MixedBuffers() {
  const std::string body(8000, 'x');
  const std::string png = "\x89PNG\r\n\x1a\n";
  return {
      png + body + std::string("IEND\xae\x42\x60\x82", 8),
      std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + body + "\xFF\xD9",
      std::string("\xFF\xD8\xFF\xE1\x00\x10", 6) + body,  // truncated JPEG
      "GIF89a" + body + std::string("\x00\x3B", 2),
      "%PDF-1.7\n" + body + "\n%%EOF\n",
      std::string("PK\x03\x04\x14\x00\x06\x00", 8) + body,
      std::string("II*\x00\x08\x00\x00\x00", 8) + body,
      "RIFF\x10\x20\x30\x40WEBPVP8L" + body,
      "P6\n640 480\n255\n" + body,
      std::string(20, 'z') + body + std::string(8, '\0') + "TRUEVISION-XFILE." + '\0',
      "plain text without any signature " + body,
      std::string("MZ\x90\x00\x03\x00\x00\x00", 8) + body,
  };
}

void BM_DetectFileTypeMixed(benchmark::State& state) {
  const std::vector<std::string> buffers = MixedBuffers();
  char extensions[kShortStringSize];
  uint8_t flags;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& b = buffers[i++ % buffers.size()];
    benchmark::DoNotOptimize(DetectFileTypeOfMemory(reinterpret_cast<const uint8_t*>(b.data()),
                                                    b.size(), &flags, extensions));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectFileTypeMixed);

}  // namespace

BENCHMARK_MAIN();
