// Parsing a generated PDF with many objects: tokenizing, reading the cross-reference data, and
// resolving every object, from a classic table and from object streams.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"
#include "tests/pdf/PdfFixtures.h"

namespace {

// Times the layers of PDF reading on generated files: splitting bytes into tokens, loading the
// cross-reference data, resolving each object, and rebuilding the table by a scan. ObjectBody
// supplies an annotation with names, numbers, an escaped string, a hex string and a reference, so
// the lexer meets varied tokens. ClassicPdf and ObjectStreamPdf place the same bodies in two
// layouts, and ResolveAll runs one loop over either. Files are built before the timed loops.
std::string ObjectBody(int n) {
  return "<< /Type /Annot /Subtype /Link /Rect [" + std::to_string(n % 600) + " 10.5 " +
         std::to_string(n % 600 + 40) + " 30.25] /Border [0 0 1] /Contents (Object number " +
         std::to_string(n) + " \\(escaped\\)) /Next " + std::to_string(n + 1) +
         " 0 R /ID <0123456789ABCDEF> /Flags 4 >>";
}

// Keeps the last file built and builds again only when the count changes. The returned reference
// is to that one static string, so a later call with another count replaces what it shows.
const std::string& ClassicPdf(int count) {
  static std::string bytes;
  static int made = 0;
  if (made != count) {
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog >>");
    // Object 1 is the catalog, so numbers 1 to count are all in use, and ResolveAll relies on
    // that.
    for (int n = 2; n <= count; ++n) b.Object(n, ObjectBody(n));
    b.ClassicXref("/Root 1 0 R");
    bytes = b.Bytes();
    made = count;
  }
  return bytes;
}

// Puts all objects but the catalog into object streams of up to 100. Like ClassicPdf, it keeps a
// single result, for the last count asked for.
const std::string& ObjectStreamPdf(int count) {
  static std::string bytes;
  static int made = 0;
  if (made != count) {
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog >>");
    std::vector<pdftest::PdfBuilder::XrefRow> rows;
    // A row holds the object number, the entry type and two values. Type 1 gives a byte offset;
    // type 2, used below, gives the containing stream's number and the index within it.
    rows.push_back({1, 1, static_cast<long long>(b.OffsetOf(1)), 0});
    const int perStream = 100;
    // Stream numbers follow the last object. For a count of 20000, objects 2 to 20000 fill 200
    // streams, numbered 20001 to 20200, the last holding 99 objects, and the cross-reference
    // stream becomes 20201.
    int streamNumber = count + 1;
    for (int first = 2; first <= count; first += perStream, ++streamNumber) {
      std::vector<std::pair<int, std::string>> objects;
      for (int n = first; n < first + perStream && n <= count; ++n) {
        rows.push_back({n, 2, streamNumber, static_cast<long long>(objects.size())});
        objects.emplace_back(n, ObjectBody(n));
      }
      b.ObjectStream(streamNumber, objects);
      rows.push_back({streamNumber, 1, static_cast<long long>(b.OffsetOf(streamNumber)), 0});
    }
    // Each stream's own row was added right after its members, so high and low numbers are mixed;
    // sorting puts the rows in object order for the cross-reference stream.
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& c) { return a.number < c.number; });
    b.XrefStream(streamNumber, rows, "/Root 1 0 R");
    bytes = b.Bytes();
    made = count;
  }
  return bytes;
}

void BM_LexWholeFile(benchmark::State& state) {
  const std::string& bytes = ClassicPdf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    LPDFTokenReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // A false result from NextToken doesn't by itself end the loop; it stops only when the reader
    // is also at the end, so the whole file is covered.
    int64_t tokens = 0;
    while (reader.NextToken() || !reader.AtEnd()) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LexWholeFile)->Arg(20000);

void BM_ReadClassicXref(benchmark::State& state) {
  const std::string& bytes = ClassicPdf(static_cast<int>(state.range(0)));
  LDefaultProgressHandler progress;
  for (auto _ : state) {
    // A new file object in each pass means the table is read afresh every time, with opening
    // included.
    LPDFFile file;
    file.OpenMemory(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(file.ReadCrossReference(&progress));
  }
}
BENCHMARK(BM_ReadClassicXref)->Arg(20000);

// Opens the file anew in every pass, so no object resolved earlier can be reused, and the time
// includes reading the cross-reference data. Each holder lets go of its object before the next
// look-up.
void ResolveAll(benchmark::State& state, const std::string& bytes, int count) {
  LDefaultProgressHandler progress;
  for (auto _ : state) {
    LPDFFile file;
    file.OpenMemory(bytes.data(), bytes.size());
    file.ReadCrossReference(&progress);
    int64_t found = 0;
    for (int n = 1; n <= count; ++n) {
      LPDFHolder<LPDFObject> o(LPDFReference(&file, n, 0).Resolve());
      found += o ? 1 : 0;
    }
    // Numbers 1 to count must all resolve; a single missing object makes the timing meaningless,
    // so the run is marked as failed.
    if (found != count) state.SkipWithError("objects missing");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_ResolveAllClassic(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ResolveAll(state, ClassicPdf(count), count);
}
BENCHMARK(BM_ResolveAllClassic)->Arg(20000);

void BM_ResolveAllFromObjectStreams(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ResolveAll(state, ObjectStreamPdf(count), count);
}
BENCHMARK(BM_ResolveAllFromObjectStreams)->Arg(20000);

// Every object of a file whose table offsets are all two bytes short: each look-up fails its
// header check and is answered by the recovery scan (made once).
void BM_ResolveAllStaleOffsets(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  // A copy, because the edit below must not reach the string that ClassicPdf keeps for the other
  // benchmarks.
  std::string bytes = ClassicPdf(count);
  // The catalog is written first, so the first match is its header. Two line feeds there move
  // every object on by two bytes while the offsets stored in the table stay as they were.
  bytes.insert(bytes.find("1 0 obj"), "\n\n");
  const size_t xref = bytes.rfind("xref\n");
  const size_t value = bytes.rfind("startxref\n") + 10;
  bytes.replace(value, bytes.find('\n', value) - value, std::to_string(xref));
  ResolveAll(state, bytes, count);
}
BENCHMARK(BM_ResolveAllStaleOffsets)->Arg(20000);

// The rebuild scan of a file without "startxref".
void BM_RecoveryScan(benchmark::State& state) {
  std::string bytes = ClassicPdf(static_cast<int>(state.range(0)));
  // Cuts the copy just before the keyword, leaving the objects in place. RebuildXref is then
  // called directly, so the time doesn't include a failed attempt at normal reading.
  bytes.resize(bytes.rfind("startxref"));
  for (auto _ : state) {
    LPDFFile file;
    file.OpenMemory(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(file.RebuildXref());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_RecoveryScan)->Arg(20000);

}  // namespace

BENCHMARK_MAIN();
