// PDF pages as images: the document opened by our reader and every page measured (boxes
// inherited through the page tree, user unit, rotation), then the first page drawn by the
// renderer when it is small, through the image source as the converter opens it (in a child
// process under tighter limits than the converter's).
#include <cstddef>
#include <cstdint>

#include "codecs/LImageCodec.h"
#include "fuzz/FuzzSupport.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/pages/LPdfImagePages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A page the renderer cannot finish is stopped well inside the fuzzer's time per input.
  static const bool limited = [] {
    LChildLimits limits = GetPdfPageLimits();
    limits.cpuSeconds = 2;
    limits.waitMs = 4000;
    SetPdfPageLimits(limits);
    return true;
  }();
  (void)limited;
  LPDFDocument document;
  LDefaultProgressHandler progress;
  if (document.OpenMemory(&progress, data, size, 0, nullptr) != 0) return 0;
  bool small = document.GetPageCount() > 0;
  for (uint64_t p = 1; p <= document.GetPageCount() && p <= 1000; ++p) {
    int32_t width = 0, height = 0;
    GetPdfPagePixelSize(document, p, 300, 300, &width, &height);
    GetPdfPagePixelSize(document, p, 72, 72, &width, &height);
    if (p == 1) small = int64_t{width} * height <= (1 << 18);
  }
  qvfuzz::MemoryFile file(data, size);
  if (!small || !file.IsOpen()) return 0;
  LPdfImageSource source(kImageCodecPDF, file.path, nullptr, 72, 72);
  if (source.Open(&progress) == 0 && source.GetFrameCount() > 0) {
    LImageBuffer page;
    source.DecodeFrame(&progress, &page, 1);
  }
  return 0;
}
