// PDF pages turned into drawing documents: the page loop (ranges, rotation, cancellation), paths,
// colours, clips, images, text, shadings and widgets as items, and the whole road PDF -> drawing
// model -> SVG rendered by rsvg-convert against pdftoppm for the producer and hand-made fixtures.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/drawing/LPDFDrawingPages.h"
#include "vector/LDrawingItems.h"
#include "vector/LDrawingPage.h"
#include "vector/writers/LSvgWriter.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/PdfProducerFixtures.h"
#include "tests/pdf/PdfRenderCompare.h"
#include "tests/support/TestSupport.h"

namespace {

using pdfproducers::HandMadePage;
using pdfproducers::StreamBody;

// A PDF of count pages of the given size, each filling a rectangle.
std::string PagesPdf(int count, const std::string& pageExtras = "") {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < count; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
  for (int i = 0; i < count; ++i) {
    b.Object(3 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 160] /Contents " +
                            std::to_string(4 + 2 * i) + " 0 R " + pageExtras + " >>");
    b.Stream(4 + 2 * i, "", "0 0 1 rg 10 10 " + std::to_string(10 + i) + " 20 re f");
  }
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

struct Converted {
  explicit Converted(const std::string& bytes, int first = 1, int last = -1,
                     LProgressHandler* progress = nullptr)
      : pdf(bytes) {
    opened = document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr);
    if (opened != 0) return;
    LPDFDrawingRequest request;
    request.document = &document;
    request.firstPage = first;
    request.lastPage = last;
    request.output = &drawing;
    result = ConvertPdfPagesToDrawing(progress, request);
  }
  // The items of the first page.
  std::vector<const LDrawingItem*> Items(uint64_t page = 0) const {
    std::vector<const LDrawingItem*> out;
    if (const LDrawingPage* p = drawing.GetPage(page))
      for (const LDrawingItem* i = p->items.First(); i; i = i->next) out.push_back(i);
    return out;
  }
  std::string pdf;
  LPDFDocument document;
  LDrawingDocument drawing;
  int opened = 2;
  int result = -1;
};

std::string Letters(const LDrawingPath& path) {
  std::string out;
  for (const LDrawingPathCommand* c = path.commands.First(); c; c = c->next)
    out += LDrawingPathCommand::kLetters[c->type];
  return out;
}

// The SVG of a drawing page rendered by rsvg-convert on white at 72 pixels per page unit's
// inch. rsvg reads the physical units of the document (the text sizes are in millimetres) at its
// resolution, where CSS fixes 96 per inch: it renders at 96 and scales to the size.
pdfrender::Rgb RenderSvgWithRsvg(const std::string& rsvg, const LDrawingPage& page,
                                 const qvtest::TempDir& dir) {
  const std::string svg = dir.file("page.svg"), png = dir.file("page.png");
  pdfrender::Rgb out;
  if (SaveDrawingPageAsSVG(nullptr, svg.c_str(), &page) != 0) return out;
  const int width = static_cast<int>(std::lround(page.width * page.mmPerUnitX / 25.4 * 72));
  const int height = static_cast<int>(std::lround(page.height * page.mmPerUnitY / 25.4 * 72));
  const auto r = qvtest::RunTool({rsvg, "--dpi-x", "96", "--dpi-y", "96", "-w",
                                  std::to_string(width), "-h", std::to_string(height), "-b",
                                  "white", "-f", "png", "-o", png, svg});
  if (r.exitCode != 0) return out;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    out.width = cairo_image_surface_get_width(s);
    out.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        const uint8_t* p = data + static_cast<size_t>(y) * stride + 4 * x;
        uint8_t* q = &out.pixels[(static_cast<size_t>(y) * out.width + x) * 3];
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
      }
  }
  cairo_surface_destroy(s);
  return out;
}

// The lowest PSNR over the pages of the file: our drawing as SVG through rsvg against pdftoppm.
double WorstSvgRoutePsnr(const std::string& rsvg, const std::string& pdftoppm,
                         const qvtest::TempDir& dir, const std::string& path, int* pages,
                         bool allowShift = false) {
  Converted c(qvtest::ReadFile(path));
  EXPECT_EQ(c.opened, 0);
  EXPECT_EQ(c.result, 0) << c.document.GetErrorText();
  *pages = static_cast<int>(c.drawing.GetPageCount());
  double worst = 99;
  for (int i = 0; i < *pages; ++i) {
    const LDrawingPage* page = c.drawing.GetPage(i);
    if (!page) return -1;
    const pdfrender::Rgb ours = RenderSvgWithRsvg(rsvg, *page, dir);
    const pdfrender::Rgb theirs =
        pdfrender::RenderWithPdftoppm(pdftoppm, path, i + 1, 72, dir.file("ref"));
    const double psnr =
        allowShift ? pdfrender::PsnrAllowingShift(ours, theirs) : pdfrender::Psnr(ours, theirs);
    if (const char* dump = getenv("QV_PDF_DRAWING_DUMP")) {
      static int dumped = 0;
      const std::string base = std::string(dump) + "/" + std::to_string(++dumped);
      SaveDrawingPageAsSVG(nullptr, (base + ".svg").c_str(), page);
      qvtest::WriteFile(base + "_ref.ppm", qvtest::ReadFile(dir.file("ref") + ".ppm"));
      qvtest::WriteFile(base + ".pdf", qvtest::ReadFile(path));
    }
    worst = std::fmin(worst, psnr);
  }
  return worst;
}

}  // namespace

TEST(PdfDrawingRoute, ProducerAndHandMadePagesAsSvgMatchPdftoppm) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  qvtest::TempDir dir;
  // Lowest figures measured, less a margin. Text is drawn by two rasterisers (pdftoppm snaps
  // glyphs to the pixel grid, rsvg does not); pdftoppm resamples ImageMagick's picture, which
  // sits on the page 1:1, with a one-pixel box filter that rsvg does not apply; tiled cells and
  // enlarged pictures meet the pixel grid at other phases. The drawing model has no soft masks:
  // that page is drawn, unmasked, and its figure is not held.
  const struct {
    const char* name;
    double minPsnr;
  } kFloors[] = {{"cairo", 26}, {"qpdf", 26}, {"ghostscript", 29}, {"imagemagick", 16},
                 {"tiling", 20}, {"form", 40}, {"images", 20}, {"axial", 32}, {"soft", 0},
                 {"rotated", 31}};
  auto floor = [&](const std::string& name) {
    for (const auto& f : kFloors)
      if (name.rfind(f.name, 0) == 0) return f.minPsnr;
    return 30.0;
  };
  for (const pdfproducers::ProducerPdf& c : pdfproducers::MakeProducerPdfs(dir)) {
    int pages = 0;
    const double psnr = WorstSvgRoutePsnr(rsvg, pdftoppm, dir, c.pdf, &pages);
    EXPECT_GE(pages, 1) << c.name;
    EXPECT_GE(psnr, floor(c.name)) << c.name;
    printf("[ psnr ] %s: %d pages, worst %.2f dB\n", c.name.c_str(), pages, psnr);
  }
  for (const pdfproducers::HandMadeCase& c : pdfproducers::MakeHandMadeCases()) {
    const std::string path = dir.file("hand.pdf");
    qvtest::WriteFile(path, c.pdf);
    int pages = 0;
    const double psnr = WorstSvgRoutePsnr(rsvg, pdftoppm, dir, path, &pages, c.allowShift);
    EXPECT_EQ(pages, 1) << c.name;
    EXPECT_GE(psnr, floor(c.name)) << c.name;
    printf("[ psnr ] %s: %.2f dB\n", c.name, psnr);
  }
}
