// The Compress PDF rewrite from file to file: opening, collecting, recompressing each page's
// uncompressed content stream and writing object streams and the cross-reference stream.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "pdf/write/LPDFWriter.h"
#include "tests/pdf/PdfFixtures.h"

namespace {

// pages pages, each with a content stream of a few kilobytes that compresses well.
std::string Document(int pages) {
  pdftest::PdfBuilder b;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                  " /MediaBox [0 0 612 792] >>");
  for (int i = 0; i < pages; ++i) {
    const int page = 10 + 2 * i;
    std::string content;
    for (int r = 0; r < 200; ++r)
      content += std::to_string(r) + " " + std::to_string(i) + " 10 10 re f\n";
    b.Object(page,
             "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 1) + " 0 R >>");
    b.Stream(page + 1, "", content);
  }
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

void BM_CompressPDFSave(benchmark::State& state) {
  char folder[] = "/tmp/qv_bench_pdf_compress_XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string source = std::string(folder) + "/source.pdf";
  const std::string target = std::string(folder) + "/target.pdf";
  const std::string bytes = Document(static_cast<int>(state.range(0)));
  FILE* f = fopen(source.c_str(), "wbe");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) state.SkipWithError("write");
  if (f) fclose(f);
  LDefaultProgressHandler quiet;
  for (auto _ : state) {
    LPDFCompressWriter writer(source.c_str(), target.c_str(), false, 100);
    if (writer.Save(&quiet) != 0) {
      state.SkipWithError(writer.errorText);
      break;
    }
  }
  unlink(source.c_str());
  unlink(target.c_str());
  rmdir(folder);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompressPDFSave)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
