#include <cstdio>

#include "codecs/builtin/BuiltinCodecs.h"
#include "conversion/job/DrawingDocuments.h"
#include "pdf/document/LPDFComponentNotices.h"
#include "pdf/pages/LPdfImagePages.h"
#include "vector/svg/SvgCodec.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  // Every codec and route is wired before anything can load or save an image.
  if (!RegisterBuiltinCodecs()) {
    std::fprintf(stderr, "The image codecs could not be set up.\n");
    return 1;
  }
  // SVG is read through the drawing model, a library above the codecs: wired here.
  RegisterSvgCodec();
  // PDF and AI pages are measured by the PDF reader, a library above the codecs: wired here.
  RegisterPdfImagePages();
  // The licence notices of the libraries behind PDF fax decoding and ICC colour, for the About box.
  RegisterPdfComponentNotices();
  // The effects reach drawings (vector pages, SVG previews) through routes wired here.
  RegisterConversionDrawingRoutes();
  std::printf("Quorvanta Image Converter %s\n", QV_VERSION);
  return 0;
}
