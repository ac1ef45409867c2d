// The PDF writer's hot paths: serialising many objects, a whole rewrite of a generated document
// (collection, page tree, object streams, cross-reference stream) into memory, and the same
// through the buffered file sink.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/files/LFileWriter.h"
#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"
#include "pdf/write/LPDFSerializer.h"
#include "pdf/write/LPDFWriter.h"
#include "tests/pdf/PdfFixtures.h"

namespace {

// pages pages under one node, each with its own resources and a link annotation.
const std::string& Document(int pages) {
  // Keeps the last document built, so repeated calls with the same page count return at once. A
  // different count overwrites the same string, and a reference returned earlier then shows the
  // new document.
  static std::string bytes;
  static int made = 0;
  if (made == pages) return bytes;
  pdftest::PdfBuilder b;
  std::string kids;
  // Page i takes three object numbers: 10 + 3i for the page, the next for its resources and the
  // one after for its annotation. Two pages give the kids "10 0 R 13 0 R ". All the numbering
  // below has to follow this formula.
  for (int i = 0; i < pages; ++i) kids += std::to_string(10 + 3 * i) + " 0 R ";
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                  " /MediaBox [0 0 612 792] >>");
  b.Stream(3, "", "0 0 1 rg 20 20 100 50 re f");
  for (int i = 0; i < pages; ++i) {
    const int page = 10 + 3 * i;
    b.Object(page, "<< /Type /Page /Parent 2 0 R /Contents 3 0 R /Resources " +
                       std::to_string(page + 1) + " 0 R /Annots [" + std::to_string(page + 2) +
                       " 0 R] >>");
    b.Object(page + 1, "<< /ProcSet [/PDF /Text] /ExtGState << /G0 << /CA 0.5 /ca 0.25 >> >> >>");
    b.Object(page + 2, "<< /Type /Annot /Subtype /Link /Rect [10.5 20.25 100 40] /P " +
                           std::to_string(page) + " 0 R /Border [0 0 1] /Contents (Link " +
                           std::to_string(i) + " \\(escaped\\)) /Dest [" + std::to_string(page) +
                           " 0 R /XYZ 0 792 0] >>");
  }
  b.ClassicXref("/Root 1 0 R");
  bytes = b.Bytes();
  made = pages;
  return bytes;
}

void CollectPages(LPDFObject* node, std::vector<LPDFDictionary*>& pages,
                  std::vector<LPDFObject*>& held) {
  // The casts here are unchecked, so this fits trees shaped like Document's, where each kid is an
  // indirect reference to a dictionary. A node with Kids is descended into and one without counts
  // as a page, which keeps the pages in document order.
  LPDFObject* object = static_cast<LPDFReference*>(node)->Resolve();
  TakeFirstRef(object);
  // Inner nodes are held as well as pages. The caller has to release each entry once, after its
  // last use of the pages.
  held.push_back(object);
  auto* dict = static_cast<LPDFDictionary*>(object);
  if (LPDFArray* kids = dict->GetArrayNoRef("Kids")) {
    for (LPDFObject* kid : kids->elements) CollectPages(kid, pages, held);
  } else {
    pages.push_back(dict);
  }
}

// 0 when the whole file was written.
int RewriteInto(const std::string& bytes, LPDFOutputSink& out) {
  LDefaultProgressHandler progress;
  LPDFFile file;
  file.OpenMemory(bytes.data(), bytes.size());
  if (file.ReadCrossReference(&progress) != 0) return 2;
  LPDFDictionary* catalog = nullptr;
  file.LoadCatalog(&catalog);
  // Declared after file, so it is destroyed before the file the catalog came from.
  LPDFHolder<LPDFDictionary> hold(catalog);
  std::vector<LPDFDictionary*> pages;
  std::vector<LPDFObject*> held;
  CollectPages(catalog->GetNoRef("Pages"), pages, held);
  // Stays at failure unless the whole chain below succeeds.
  int result = 2;
  {
    // This scope ends the writer and its source while the file, the catalog and the held pages
    // still exist.
    LPDFWriter writer;
    auto* source = new LPDFWriterSource;
    source->Attach(&file, catalog);
    writer.AddSource(source);
    writer.compress = true;
    writer.ResetOutputState();
    // The chain stops at the first step that fails. Some steps return true for success and others
    // 0, hence the mixed tests. The cross-reference comes last because it records the byte offsets
    // of objects already written.
    if (source->CollectObjects(&progress, pages.data(), pages.size()) == 0 &&
        writer.WriteHeader(out) && writer.WritePageTree(out) && writer.WriteAcroForm(out) &&
        writer.WriteOutlines(out) && writer.WriteNames(out) &&
        writer.WriteBody(&progress, out) == 0 && writer.WriteCatalog(&progress, out) == 0 &&
        writer.WriteInfo(&progress, out) == 0)
      result = writer.WriteCrossReference(&progress, out);
  }
  for (LPDFObject* o : held) ReleaseRef(&o);
  return result;
}

void BM_SerializeDictionaries(benchmark::State& state) {
  LPDFFile file;
  file.OpenMemory(" ", 1);
  const std::string text =
      "<< /Type /Annot /Subtype /Link /Rect [10.5 20.25 100 40] /Border [0 0 1]"
      " /Contents (A link \\(escaped\\) with a longer text) /Dest [7 0 R /XYZ 0 792 0]"
      " /ID <0123456789ABCDEF> /Name#20Odd /Flags 4 /Matrix [0.001 0 0 0.001 0 0] >>";
  // Parsed before the loop, so only the serialising is timed.
  std::vector<LPDFHolder<LPDFObject>> objects;
  for (int i = 0; i < 1000; ++i)
    objects.emplace_back(
        ParsePDFObject(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false, &file));
  LPDFMemorySink sink;
  for (auto _ : state) {
    // Emptying the sink each round makes its final size that of one pass, which the byte count
    // below multiplies by the iterations.
    sink.Reset();
    for (auto& o : objects) WritePDFValue(sink, o.Get(), nullptr);
    benchmark::DoNotOptimize(sink.GetData());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(objects.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sink.GetSize()));
}
BENCHMARK(BM_SerializeDictionaries);

void BM_RewriteToMemory(benchmark::State& state) {
  const std::string& bytes = Document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    LPDFMemorySink out;
    if (RewriteInto(bytes, out) != 0) state.SkipWithError("rewrite failed");
    benchmark::DoNotOptimize(out.GetData());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// 5000 pages make 15003 objects: three for each page, plus the catalog, the page tree node and the
// shared content stream.
BENCHMARK(BM_RewriteToMemory)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_RewriteToFile(benchmark::State& state) {
  const std::string& bytes = Document(static_cast<int>(state.range(0)));
  // mkstemp writes the chosen name over the X characters, so this must be a writable array.
  char path[] = "/tmp/qv_bench_pdf_write_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  // The descriptor only served to create the file; each round opens the path afresh and truncates
  // what the last round wrote.
  close(fd);
  for (auto _ : state) {
    LFileWriter file(open(path, O_WRONLY | O_TRUNC | O_CLOEXEC));
    // Declared after the writer it points to, so it is destroyed first.
    LPDFFileSink out(&file);
    if (RewriteInto(bytes, out) != 0) state.SkipWithError("rewrite failed");
  }
  unlink(path);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RewriteToFile)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
