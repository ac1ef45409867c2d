// The SVG reader on any text, the page it builds rendered into a small box, and written back as
// SVG and EPS.
#include <cstddef>
#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/svg/LSVGReader.h"
#include "vector/writers/LEpsWriter.h"
#include "vector/writers/LSvgWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LDefaultProgressHandler progress;
  LDrawingPage page;
  if (DecodeSvgToPage(&progress, data, size, std::string(), &page) != 0) return 0;
  // A box keeps huge pages from costing what the pixel cap allows.
  LDrawingRenderOptions options;
  options.width = options.height = 128;
  LImageBuffer image;
  RenderDrawingPage(&progress, &image, &page, &options);
  LStringLongTemplate<char> text;
  WriteDrawingPageSVG(&progress, text, page);
  WriteDrawingPageEPS(&progress, text, page);
  return 0;
}
