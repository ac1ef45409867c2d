// PDF pages through the drawing model compared with pdftoppm: the drawing written as SVG and
// rendered by rsvg-convert, and the drawing rendered by our own renderer.
#pragma once

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "image/model/LImageBuffer.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/drawing/LPDFDrawingPages.h"
#include "tests/pdf/PdfRenderCompare.h"
#include "tests/support/TestSupport.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/writers/LSvgWriter.h"

namespace pdfdrawing {

// The SVG of a drawing page rendered by rsvg-convert on white at 72 pixels per page unit's
// inch. rsvg reads the physical units of the document (the text sizes are in millimetres) at its
// resolution, where CSS fixes 96 per inch: it renders at 96 and scales to the size.
inline pdfrender::Rgb RenderSvgWithRsvg(const std::string& rsvg, const LDrawingPage& page,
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

// Our drawing of a page as RGB, rendered by the drawing model's own renderer at 72 dpi.
inline pdfrender::Rgb RenderWithDrawingRenderer(const LDrawingPage& page) {
  LImageBuffer out, bgra;
  LDrawingRenderOptions options;
  options.dpi = 72;
  if (RenderDrawingPage(nullptr, &out, &page, &options) != 0 ||
      !bgra.Create(out.GetWidth(), out.GetHeight(), PixelFormatBGRA32) || !bgra.ConvertFrom(out))
    return pdfrender::Rgb();
  return pdfrender::FromBuffer(bgra);
}

// Every page of the file into the drawing (the document must outlive it).
inline void ConvertToDrawing(const std::string& path, LPDFDocument& document, LDrawingDocument& drawing) {
  EXPECT_EQ(document.Open(nullptr, path, 0, nullptr), 0) << document.GetErrorText();
  LPDFDrawingRequest request;
  request.document = &document;
  request.output = &drawing;
  EXPECT_EQ(ConvertPdfPagesToDrawing(nullptr, request), 0) << document.GetErrorText();
}

struct RoutePsnr {
  double svg = 99;    // the SVG rendered by rsvg
  double model = 99;  // the drawing rendered by our renderer
};

// The lowest PSNR over the pages of the file against pdftoppm, for both ways of drawing them.
inline RoutePsnr WorstRoutePsnr(const std::string& rsvg, const std::string& pdftoppm,
                         const qvtest::TempDir& dir, const std::string& path, int* pages,
                         bool allowShift = false) {
  LPDFDocument document;
  LDrawingDocument drawing;
  ConvertToDrawing(path, document, drawing);
  *pages = static_cast<int>(drawing.GetPageCount());
  RoutePsnr worst;
  for (int i = 0; i < *pages; ++i) {
    const LDrawingPage* page = drawing.GetPage(i);
    if (!page) return RoutePsnr{-1, -1};
    const pdfrender::Rgb theirs =
        pdfrender::RenderWithPdftoppm(pdftoppm, path, i + 1, 72, dir.file("ref"));
    auto psnr = [&](const pdfrender::Rgb& ours) {
      return allowShift ? pdfrender::PsnrAllowingShift(ours, theirs) : pdfrender::Psnr(ours, theirs);
    };
    worst.svg = std::fmin(worst.svg, psnr(RenderSvgWithRsvg(rsvg, *page, dir)));
    worst.model = std::fmin(worst.model, psnr(RenderWithDrawingRenderer(*page)));
    if (const char* dump = getenv("QV_PDF_DRAWING_DUMP")) {
      static int dumped = 0;
      const std::string base = std::string(dump) + "/" + std::to_string(++dumped);
      SaveDrawingPageAsSVG(nullptr, (base + ".svg").c_str(), page);
      qvtest::WriteFile(base + "_ref.ppm", qvtest::ReadFile(dir.file("ref") + ".ppm"));
      qvtest::WriteFile(base + ".pdf", qvtest::ReadFile(path));
    }
  }
  return worst;
}

}  // namespace pdfdrawing
