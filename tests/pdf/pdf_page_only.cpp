// A program that links the PDF library alone and renders a page with text in a standard font and
// a fill under a curved clip, as a one-page conversion does. It fails when the page is drawn
// wrong or when the process maps a library of the desktop's text engine or toolkit, or GLib's run
// loop or the resolver that only unreached code calls: those cost every start of a PDF conversion
// their loading and relocation, and the renderer calls none.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "pdf/content/LPDFPageRenderer.h"
#include "pdf/document/LPDFDocument.h"
#include "tests/app/PdfFixtures.h"
#include "tests/support/SanitizerBuild.h"

namespace {

int Fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

// Blue and green at a pixel of a 200 x 100 page drawn at 72 dpi (rows from the top).
void PixelAt(const LImageBuffer& image, int x, int y, int* blue, int* green) {
  const uint8_t* p = image.GetPixels() + image.GetStride() * y + 4 * x;  // B G R A
  *blue = p[0];
  *green = p[1];
}

}  // namespace

int main() {
  // A green square clipped to a circle of radius 40 around (50, 50), and a word of Helvetica.
  const std::string content =
      "q 90 50 m 90 72 72 90 50 90 c 28 90 10 72 10 50 c 10 28 28 10 50 10 c 72 10 90 28 90 50 c "
      "h W n 0 0.5 0 rg 0 0 100 100 re f Q BT /F1 24 Tf 110 40 Td (Tx) Tj ET";
  const std::string pdf = qvtest::ClassicPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  char path[] = "/tmp/qv-pdf-page-only-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return Fail("no temporary file");
  close(fd);
  std::ofstream(path, std::ios::binary) << pdf;

  LDefaultProgressHandler quiet;
  LImageBuffer image;
  int rendered = 2;
  {
    LPDFDocument document;
    if (document.Open(&quiet, path, 0, nullptr) == 0)
      rendered = RenderPDFPage(&quiet, document, 1, LPDFRenderOptions(), image);
  }
  unlink(path);
  if (rendered != 0 || image.GetWidth() != 200 || image.GetHeight() != 100)
    return Fail("the page was not rendered at 200 x 100");
  int blue, green;
  PixelAt(image, 50, 50, &blue, &green);  // inside the circle
  if (blue != 0 || green < 120 || green > 135) return Fail("the clipped fill is missing");
  PixelAt(image, 12, 12, &blue, &green);  // in the square's corner, outside the circle
  if (blue != 255 || green != 255) return Fail("the fill is not clipped to the circle");
  int inked = 0;  // the word's dark pixels
  for (int y = 40; y < 80; ++y)
    for (int x = 105; x < 160; ++x) inked += (PixelAt(image, x, y, &blue, &green), green < 100);
  if (inked < 40) return Fail("the text is missing");

  std::vector<const char*> unwanted = {"libpango",    "libgio-", "libgobject-",
                                       "libharfbuzz", "libgtk-", "libgdk-"};
#if !defined(QV_ADDRESS_SANITIZER) && !defined(QV_THREAD_SANITIZER)
  // The sanitizers' instrumentation refers to every global of a source and so keeps more code
  // linked, the run loop's callers among it; the release build's process leaves these out.
  unwanted.insert(unwanted.end(), {"libglib-", "libpcre2-", "libresolv."});
#endif
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    for (const char* library : unwanted) {
      if (line.find(std::string("/") + library) != std::string::npos)
        return Fail("the PDF renderer's process maps " + line.substr(line.rfind('/') + 1));
    }
  }
  return 0;
}
