// ASCIIHexDecode, ASCII85Decode and RunLengthDecode through the filter chain, on 8 MiB of
// image-like bytes encoded here.
#include <benchmark/benchmark.h>

#include <string>

#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"
#include "pdf/filters/LPDFStreamDecoder.h"

namespace {

constexpr size_t kSize = 8u << 20;

std::string Bytes() {
  std::string s(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i)
    s[i] = static_cast<char>((i / 64) % 3 == 0 ? 0 : (i * 2654435761u) >> 13);
  return s;
}

std::string Hex(const std::string& d) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < d.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(d[i]);
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
    if (i % 32 == 31) s += '\n';
  }
  return s + ">";
}

std::string A85(const std::string& d) {
  std::string s;
  for (size_t i = 0; i + 4 <= d.size(); i += 4) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<uint8_t>(d[i + k]);
    if (v == 0) {
      s += 'z';
      continue;
    }
    char g[5];
    for (int k = 4; k >= 0; --k, v /= 85) g[k] = static_cast<char>('!' + v % 85);
    s.append(g, 5);
  }
  return s + "~>";
}

std::string RunLength(const std::string& d) {
  std::string s;
  size_t i = 0;
  while (i < d.size()) {
    size_t run = 1;
    while (i + run < d.size() && run < 128 && d[i + run] == d[i]) ++run;
    if (run >= 2) {
      s += static_cast<char>(257 - run);
      s += d[i];
    } else {
      size_t n = 1;
      while (i + n < d.size() && n < 128 && d[i + n] != d[i + n - 1]) ++n;
      s += static_cast<char>(n - 1);
      s.append(d, i, n);
      run = n;
    }
    i += run;
  }
  return s + static_cast<char>(128);
}

void Decode(benchmark::State& state, const std::string& filter, const std::string& encoded) {
  LPDFFile file;
  file.OpenMemory("%PDF-1.7\n", 9);
  LPDFHolder<LPDFObject> f(
      ParsePDFObject(reinterpret_cast<const uint8_t*>(filter.data()), filter.size(), false, &file));
  LDefaultProgressHandler quiet;
  for (auto _ : state) {
    LMemoryBlock out;
    LPDFDecodeRequest request(&out, reinterpret_cast<const uint8_t*>(encoded.data()),
                              encoded.size(), f.Get(), nullptr, &file);
    if (DecompressStreamData(&quiet, &request) != 0 || out.size != kSize)
      state.SkipWithError("decoding failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSize));
}

void BM_ASCIIHexDecode(benchmark::State& state) {
  static const std::string encoded = Hex(Bytes());
  Decode(state, "/ASCIIHexDecode", encoded);
}
BENCHMARK(BM_ASCIIHexDecode)->Unit(benchmark::kMillisecond);

void BM_ASCII85Decode(benchmark::State& state) {
  static const std::string encoded = A85(Bytes());
  Decode(state, "/ASCII85Decode", encoded);
}
BENCHMARK(BM_ASCII85Decode)->Unit(benchmark::kMillisecond);

void BM_RunLengthDecode(benchmark::State& state) {
  static const std::string encoded = RunLength(Bytes());
  Decode(state, "/RunLengthDecode", encoded);
}
BENCHMARK(BM_RunLengthDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
