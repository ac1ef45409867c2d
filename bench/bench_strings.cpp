// Growable strings, string lists and the string map on the sizes the readers and writers see.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/strings/LString.h"
#include "base/strings/LStringMap.h"

namespace {

// Times the growable string, the string list and the string map by building each from empty inside
// the timed loop, so growth and destruction count in every iteration. Source text and map keys are
// prepared before the loop and stay out of the time. DoNotOptimize keeps the compiler from
// dropping work whose result is otherwise unused.
void BM_AppendChar(benchmark::State& state) {
  for (auto _ : state) {
    LStringLongTemplate<char> s;
    for (int64_t i = 0; i < state.range(0); ++i) s.AppendChar(static_cast<char>('a' + i % 26));
    benchmark::DoNotOptimize(s.data);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendChar)->Arg(1 << 10)->Arg(1 << 20);

void BM_AppendFormat(benchmark::State& state) {
  for (auto _ : state) {
    LStringLongTemplate<char> s;
    for (int i = 0; i < 1000; ++i) s.AppendFormat("<item id=\"%d\" x=\"%.3f\"/>", i, i * 0.5);
    benchmark::DoNotOptimize(s.data);
  }
}
BENCHMARK(BM_AppendFormat);

void BM_ReplaceAll(benchmark::State& state) {
  std::string text;
  // Four bytes with one ampersand per round: an argument of 256 gives 1024 bytes, which the
  // replacement grows to 2048.
  for (int64_t i = 0; i < state.range(0); ++i) text += "a&b ";
  for (auto _ : state) {
    // ReplaceAll changes the string in place, so each iteration needs a new copy, and its cost is
    // timed too.
    LStringLongTemplate<char> s(text.c_str());
    s.ReplaceAll("&", "&amp;");
    benchmark::DoNotOptimize(s.data);
  }
  // Throughput counts the source bytes, not the longer result.
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ReplaceAll)->Arg(1 << 8)->Arg(1 << 16);

void BM_StringListAdd(benchmark::State& state) {
  for (auto _ : state) {
    LStringListTemplate<char> list;
    for (int64_t i = 0; i < state.range(0); ++i) list.Add("/some/folder/file.png");
    benchmark::DoNotOptimize(list.items);
  }
}
BENCHMARK(BM_StringListAdd)->Arg(10000);

void BM_StringMapSetFind(benchmark::State& state) {
  std::vector<std::string> keys;
  for (int64_t i = 0; i < state.range(0); ++i) {
    char key[32];
    // The multiplication scatters the keys so that they do not arrive sorted: i = 1 gives
    // attr54435579, i = 2 gives attr08871151. The 64-bit factor keeps the product from
    // overflowing.
    snprintf(key, sizeof key, "attr%08lld", static_cast<long long>((i * 2654435761LL) % 100000007));
    keys.emplace_back(key);
  }
  for (auto _ : state) {
    LStringMap map;
    for (const std::string& key : keys) map.SetText(key.c_str(), "value");
    int64_t found = 0;
    for (const std::string& key : keys) found += map.Find(key.c_str()) != nullptr;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_StringMapSetFind)->Arg(16)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
