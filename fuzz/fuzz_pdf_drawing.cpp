// PDF pages from memory turned into a drawing document and written as SVG: a whole PDF (its
// first pages), or content-stream bytes run on a page with resources of every kind.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/strings/LString.h"
#include "base/threads/LProgressHandler.h"
#include "fuzz/PdfFuzzPage.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/drawing/LPDFDrawingPages.h"
#include "vector/LDrawingPage.h"
#include "vector/writers/LSvgWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pdffuzz::Input input(data, size);
  LPDFDocument document;
  LDefaultProgressHandler progress;
  if (document.OpenMemory(&progress, input.bytes, input.length, 0, nullptr) != 0) return 0;
  LDrawingDocument drawing;
  LPDFDrawingRequest request;
  request.document = &document;
  request.lastPage = 3;
  request.output = &drawing;
  ConvertPdfPagesToDrawing(&progress, request);
  for (uint64_t i = 0; i < drawing.GetPageCount(); ++i) {
    const LDrawingPage* page = drawing.GetPage(i);
    if (!page) continue;
    LStringLongTemplate<char> svg;
    WriteDrawingPageSVG(nullptr, svg, *page);
  }
  return 0;
}
