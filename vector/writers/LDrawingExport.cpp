/*
 * Turns an export request into one or more calls of a format's writer: a table of function
 * pointers holds the writers, and its entry says whether a document goes out whole or page by
 * page. A document of one page takes the same path as a single page. The codes 0, 1 and 2 pass up
 * from the writers, and over several files the largest is kept. A null path, page or document and
 * a document without pages end in 2 before a writer is looked up.
 */
#include "vector/writers/LDrawingExport.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/files/LTextFile.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingPdfRenderer.h"
#include "vector/svg/SvgSource.h"
#include "vector/writers/LEpsWriter.h"
#include "vector/writers/LSvgWriter.h"

namespace {

bool EndsWithNoCase(const char* text, const char* tail) {
  const size_t n = strlen(text), m = strlen(tail);
  return n >= m && strcasecmp(text + n - m, tail) == 0;
}

// The SVG text, gzip-compressed for a ".svgz" target.
int SaveSvg(LProgressHandler* progress, const char* path, const LDrawingPage* page) {
  // Other names go straight to the SVG writer. The compressed case builds the whole text in memory
  // first, so a cancel (1) or a failure there returns before the target file is touched.
  if (!EndsWithNoCase(path, ".svgz")) return SaveDrawingPageAsSVG(progress, path, page);
  LStringLongTemplate<char> text;
  const int result = WriteDrawingPageSVG(progress, text, *page);
  if (result != 0) return result;
  std::string packed;
  if (!GzipText(text.CStr(), text.Length(), &packed)) return 2;
  return WriteTextFileLocked(path, packed.data(), packed.size()) ? 0 : 2;
}

// Works because the result codes rise with severity: done 0, cancelled 1, failed 2.
int Worse(int a, int b) { return a > b ? a : b; }

using PdfSettings = LCODEC_PDFImage_EncodeSettings;

// The formats a drawing is written in, each with its page writer and, for a format of pages,
// the writer of the whole document; eachPage: a document is written one file per page.
struct DrawingWriter {
  int32_t format;
  int (*page)(LProgressHandler*, const char*, const LDrawingPage*, const PdfSettings*);
  int (*document)(LProgressHandler*, const char*, const LDrawingDocument*, const PdfSettings*);
  bool eachPage;
};
// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// the table.
const DrawingWriter kDrawingWriters[] = {
    {kImageCodecPDF,
     [](LProgressHandler* progress, const char* path, const LDrawingPage* page,
        const PdfSettings* pdf) { return pdf ? ExportPageToPdf(progress, path, page, pdf) : 2; },
     [](LProgressHandler* progress, const char* path, const LDrawingDocument* document,
        const PdfSettings* pdf) {
       return pdf ? ExportPagesToPdf(progress, path, document, pdf) : 2;
     },
     false},
    {kImageCodecEPS,
     [](LProgressHandler* progress, const char* path, const LDrawingPage* page,
        const PdfSettings*) { return SaveDrawingPageAsEPS(progress, path, page); },
     nullptr, false},
    {kImageCodecSVG,
     [](LProgressHandler* progress, const char* path, const LDrawingPage* page,
        const PdfSettings*) { return SaveSvg(progress, path, page); },
     nullptr, true},
};

// The writer of the format; null for none.
const DrawingWriter* DrawingWriterFor(LImageCodec format) {
  for (const DrawingWriter& writer : kDrawingWriters) {
    if (writer.format == format.Get()) return &writer;
  }
  return nullptr;
}

}  // namespace

// The result is a minimum width for zero padding: 12 pages give 2, and 100 pages also give 2,
// where page 100 still prints all three digits. One page gives log10(1) = 0, raised to 1.
int DrawingExportPageDigits(uint64_t pageCount) {
  const int digits = int(std::ceil(std::log10(double(pageCount))));
  return digits < 1 ? 1 : digits;
}

int ExportDrawingPage(LProgressHandler* progress, LImageCodec format, const char* path,
                      const LDrawingPage* page, const LCODEC_PDFImage_EncodeSettings* pdfSettings) {
  if (!path || !page) return 2;
  const DrawingWriter* writer = DrawingWriterFor(format);
  return writer ? writer->page(progress, path, page, pdfSettings) : 2;
}

int ExportDrawingDocument(LProgressHandler* progress, LImageCodec format, const char* path,
                          const LDrawingDocument* document,
                          const LCODEC_PDFImage_EncodeSettings* pdfSettings) {
  if (!path || !document) return 2;
  const uint64_t count = document->GetPageCount();
  if (count == 0) return 2;
  // A lone page keeps the path exactly as given, with no page number added.
  if (count == 1) {
    const LDrawingPage* page = document->GetPage(0);
    return page ? ExportDrawingPage(progress, format, path, page, pdfSettings) : 2;
  }
  const DrawingWriter* writer = DrawingWriterFor(format);
  if (format.IsMultiFrame())
    return writer && writer->document ? writer->document(progress, path, document, pdfSettings) : 0;
  // One file per page: folder/title-pageNN.extension.
  const std::string full(path);
  const size_t slash = full.rfind('/');
  const size_t dot = full.rfind('.');
  // A dot counts only after the last slash: in "/a.b/plan" the dot at 2 lies before the slash at
  // 4, so the name has no extension.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExtension ? full.substr(0, dot) : full;
  const std::string extension = hasExtension ? full.substr(dot) : std::string();
  // Twenty digits hold the largest 64-bit count, and with "-page" they stay well inside the 64
  // bytes of the number buffer.
  const int digits = std::min(DrawingExportPageDigits(count), 20);
  int worst = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const LDrawingPage* page = document->GetPage(i);
    // A missing page is passed over without changing the result; the pages after it keep their own
    // numbers.
    if (!page) continue;
    char number[64];
    // Numbers start at 1: the first of 12 pages of "out/plan.svg" goes to "out/plan-page01.svg".
    snprintf(number, sizeof number, "-page%0*llu", digits, static_cast<unsigned long long>(i + 1));
    const std::string name = stem + number + extension;
    const int result =
        writer && writer->eachPage ? writer->page(progress, name.c_str(), page, pdfSettings) : 2;
    // A failed page does not stop the pages after it; its 2 stays the result.
    worst = Worse(worst, result);
    if (result == 1) break;  // a cancelled export writes no further pages
  }
  return worst;
}
