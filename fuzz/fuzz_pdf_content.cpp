// One page from memory through the content interpreter and the raster device, at a low
// resolution: a whole PDF (its first pages), or content-stream bytes run on a page whose
// resources offer a form, an image, a tiling and a shading pattern, a shading, a graphics-state
// set and a standard font.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "pdf/content/LPDFDocumentFonts.h"
#include "pdf/content/LPDFPageRenderer.h"
#include "fuzz/PdfFuzzPage.h"
#include "pdf/document/LPDFDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pdffuzz::Input input(data, size);
  LPDFDocument document;
  LDefaultProgressHandler progress;
  if (document.OpenMemory(&progress, input.bytes, input.length, 0, nullptr) != 0) return 0;
  LPDFDocumentFonts fonts(document.GetFile());
  LPDFRenderOptions options;
  options.dpi = 18;
  // Pages a hostile header calls huge stay small enough to fuzz quickly.
  options.maxPixels = 1 << 20;
  for (uint64_t page = 1; page <= document.GetPageCount() && page <= 3; ++page) {
    LImageBuffer image;
    RenderPDFPage(&progress, document, page, options, image, &fonts);
  }
  return 0;
}
