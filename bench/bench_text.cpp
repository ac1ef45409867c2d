// The formatting engine as the settings store and XML writer drive it, and the UTF-8/UTF-16
// converters over a mixed text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/strings/LFormat.h"
#include "base/strings/LString.h"
#include "base/strings/LUnicode.h"

namespace {

void BM_FormatShortMixed(benchmark::State& state) {
  char out[kShortStringSize];
  int i = 0;
  for (auto _ : state) {
    // The counter changes the text in each pass, and 1LL << 40 needs more than 32 bits, so the
    // 64-bit conversion is exercised too.
    benchmark::DoNotOptimize(FormatShortString(out, "Options/%s_%d=%lld (%.16f) %zu", "Width", i++,
                                               1LL << 40, 0.1, sizeof(out)));
  }
}
BENCHMARK(BM_FormatShortMixed);

void BM_FormatIntegersOnly(benchmark::State& state) {
  char out[kShortStringSize];
  unsigned i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatShortString(out, "%d,%u,%x", int(i), i, i));
    ++i;
  }
}
BENCHMARK(BM_FormatIntegersOnly);

void BM_FormatGrowableDocument(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh string in each pass keeps its growth from empty in the measured time.
    LStringLongTemplate<char> text;
    for (int i = 0; i < 1000; ++i) {
      // For i = 100 this writes offset 0.100000 and colour #642cbc, as 300 & 255 is 44 and 700 &
      // 255 is 188.
      text.AppendFormat("<stop offset='%f' stop-color='#%02x%02x%02x'/>\n", i / 1000.0, i & 255,
                        (i * 3) & 255, (i * 7) & 255);
    }
    benchmark::DoNotOptimize(text.data);
  }
}
BENCHMARK(BM_FormatGrowableDocument);

// The count is of pieces, which take 1, 2, 3, 4 and 5 bytes in turn: 64 pieces make 12 * 15 + 10 =
// 190 bytes.
std::string MixedUtf8(size_t characters) {
  const char* pieces[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "text "};
  std::string text;
  for (size_t i = 0; i < characters; ++i) text += pieces[i % 5];
  return text;
}

void BM_Utf8ToUtf16(benchmark::State& state) {
  const std::string text = MixedUtf8(state.range(0));
  // UTF-16 never needs more units than UTF-8 has bytes, so this fits the text and a terminator.
  std::vector<uint16_t> out(text.size() + 1);
  for (auto _ : state) benchmark::DoNotOptimize(Utf8ToUtf16(out.data(), text.c_str(), out.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf8ToUtf16)->Arg(64)->Arg(65536);

void BM_Utf16ToUtf8(benchmark::State& state) {
  const std::string text = MixedUtf8(state.range(0));
  std::vector<uint16_t> units(text.size() + 1);
  Utf8ToUtf16(units.data(), text.c_str(), units.size());
  // One unit becomes at most 3 bytes; a surrogate pair becomes 4 for its two units.
  std::vector<char> out(3 * units.size() + 1);
  for (auto _ : state) benchmark::DoNotOptimize(Utf16ToUtf8(out.data(), units.data(), out.size()));
  // Counts the UTF-8 bytes, not the UTF-16 input, so both directions report rates for the same
  // text size.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf16ToUtf8)->Arg(64)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
