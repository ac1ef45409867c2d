// The HTTP client's transfer paths against the tests' scripted server on 127.0.0.1: a body
// streamed into a file, a response into a buffer, and the URL encoding that builds query strings.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "base/files/LFolderTree.h"
#include "base/network/LHttpClient.h"
#include "base/network/LUrl.h"
#include "base/strings/LString.h"
#include "tests/base/NetTestSupport.h"

namespace {

// Times downloads from a local server that plays back a prepared reply, and URL encoding on its
// own. Response builds the headers and body as one string; each download benchmark hands it to a
// ScriptedServer before the loop and then fetches the same URL in every pass. Content-Length
// counts the body alone. The i / 4093 term shifts the byte pattern every 4093 bytes, so it does
// not simply repeat every 256.
std::string Response(size_t bodySize) {
  std::string body(bodySize, '\0');
  for (size_t i = 0; i < bodySize; ++i) body[i] = char(i * 31 + i / 4093);
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(bodySize) + "\r\n\r\n" + body;
}

void BM_HttpDownloadToFile(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  nettest::ScriptedServer server(nettest::Reply(Response(size)));
  const std::string url = server.Url("/data.bin");
  char pattern[] = "/tmp/qvbench.XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const std::string file = folder + "/download.bin";
  for (auto _ : state) {
    // Any result but 0 counts as failure. The loop is left with break, not return, so the scratch
    // folder is still deleted below.
    if (HttpDownloadToFile(nullptr, url.c_str(), file.c_str(), false) != 0) {
      state.SkipWithError("download failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
  DeleteFolderRecursive(folder.c_str());
}
BENCHMARK(BM_HttpDownloadToFile)->Arg(64 << 10)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void BM_HttpDownloadToBuffer(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  nettest::ScriptedServer server(nettest::Reply(Response(size)));
  const std::string url = server.Url("/data.bin");
  // Holds 4096 bytes more than the body, for example 6144 for a body of 2048, so the body never
  // fills it exactly.
  std::string buffer(size + 4096, '\0');
  for (auto _ : state) {
    if (HttpDownload(nullptr, url.c_str(), buffer.data(), buffer.size(), 5000) != 0) {
      state.SkipWithError("download failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_HttpDownloadToBuffer)->Arg(2048)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

void BM_UrlEncode(benchmark::State& state) {
  std::string text(4096, '\0');
  // As 7 is odd, i * 7 runs through all 256 byte values before repeating, so each occurs 16 times
  // in the 4096 bytes, both those that need escaping and those that do not.
  for (size_t i = 0; i < text.size(); ++i) text[i] = char(i * 7);
  for (auto _ : state) {
    LStringLongTemplate<char> out;
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be passed as
    // negative numbers.
    for (const char c : text) AppendUrlEncodedChar(&out, uint8_t(c));
    benchmark::DoNotOptimize(out.data);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_UrlEncode);

}  // namespace

BENCHMARK_MAIN();
