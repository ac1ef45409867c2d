/*
 * Places drawing pages on PDF paper and paints them through cairo. The export functions open one
 * context for the file and send each page through RenderPageToPdfContext, where Setup works out
 * scale, offsets and page size before DrawPage begins the page and draws. Layout is computed in
 * millimetres and converted to points at the end. A nonzero result stops the export, and 2 reports
 * unusable arguments or a failed context.
 */
#include "vector/render/LDrawingPdfRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/PaperSizes.h"
#include "graphics/LAffineTransform.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/writers/LPDFOutputContext.h"

namespace {

constexpr double kPointsPerMm = 2.8346457;
constexpr float kEpsilon = 1.1920929e-7f;

double ViewSize(float view, float size) { return std::fabs(view) <= kEpsilon ? size : view; }

// The factor by which a transform row stretches its axis: (3, 4) gives 5. A vanishing row counts
// as 1, so the content size does not collapse to zero.
double RowLength(double a, double b) {
  const double l = std::sqrt(a * a + b * b);
  return std::fabs(l) <= kEpsilon ? 1 : l;
}

}  // namespace

bool GetPdfExportPaper(int32_t code, int32_t* paperId, bool* turned) {
  return GetPdfPaperEntry(code, paperId, turned);
}

void LDrawingPdfRenderer::Setup(const LDrawingPage* drawingPage,
                                const LCODEC_PDFImage_EncodeSettings* pdfSettings,
                                LPDFOutputContext* pdfContext, float initialScale) {
  page = drawingPage;
  settings = pdfSettings;
  context = pdfContext;
  scale = initialScale;
  offsetX = offsetY = 0;
  if (!page || !settings || !context) return;
  originX = page->viewBoxX;
  originY = page->viewBoxY;
  const double viewW = ViewSize(page->viewBoxWidth, page->width);
  const double viewH = ViewSize(page->viewBoxHeight, page->height);
  // Without a positive view size the scale stays at initialScale and the context's page size is
  // left alone.
  if (!(viewW > 0) || !(viewH > 0)) return;
  const double m = std::min(page->mmPerUnitX, page->mmPerUnitY);
  // The smaller ratio keeps the whole view box inside the page. An SVG page 96 units square with a
  // 48 unit view box has fit 2, and 2 * 25.4 / 96 * 2.8346457 gives 1.5 points per unit.
  const double fit = std::min(page->width / viewW, page->height / viewH);
  scale = float(fit * m * kPointsPerMm);

  if (settings->paperSize == kPaperFormatFitToImage) {
    // The page takes the drawing's size in points.
    // Rounded up: no part of the drawing falls off the page.
    const double w = std::max(1.0, std::ceil(viewW * scale - 1e-3));
    // The small allowance absorbs rounding noise: 600.0004 points stay 600 instead of becoming
    // 601.
    const double h = std::max(1.0, std::ceil(viewH * scale - 1e-3));
    if (std::isfinite(w) && std::isfinite(h)) {
      context->pageWidth = float(w);
      context->pageHeight = float(h);
    }
    return;
  }
  const float* t = page->pageTransform;
  double contentW = double(page->width) * page->mmPerUnitX * RowLength(t[0], t[1]);
  double contentH = double(page->height) * page->mmPerUnitY * RowLength(t[4], t[5]);
  int32_t paperId = 5;
  bool turned = false;
  GetPdfExportPaper(settings->paperSize, &paperId, &turned);
  double paperW, paperH;
  if (!GetPaperSizeMm(paperId, &paperW, &paperH)) GetPaperSizeMm(5, &paperW, &paperH);
  // Landscape and an entry that is itself turned cancel out; the sides swap only when exactly one
  // of them holds.
  if (turned != (settings->landscape == 1)) std::swap(paperW, paperH);
  const double margin =
      std::isfinite(settings->margin) && settings->margin > 0 ? settings->margin : 0;
  offsetX = offsetY = float(margin * kPointsPerMm);
  const double printableW = paperW - 2 * margin, printableH = paperH - 2 * margin;
  const int scaling = settings->scalingMode;
  if (contentW > 0 && contentH > 0 &&
      (scaling == 1 || (scaling == 2 && printableH > contentH && printableW > contentW))) {
    // Mode 1 shrinks or enlarges to fit; mode 2 gets here only when the content is smaller both
    // ways. Content of 100 x 100 mm on 210 x 297 paper with margin 10 has 190 x 277 to fill, so k
    // is 1.9.
    const double k = std::min(printableW / contentW, printableH / contentH);
    if (k > 0 && std::isfinite(k)) {
      scale = float(scale * k);
      contentW *= k;
      contentH *= k;
    }
  }
  if (settings->positionMode == 1) {
    // The margin cancels out, leaving the content centred on the paper: (210 - 100 - 20) / 2 + 10
    // is 55 mm, the same as (210 - 100) / 2.
    offsetX = float((paperW - contentW - 2 * margin) * kPointsPerMm * 0.5 + margin * kPointsPerMm);
    offsetY = float((paperH - contentH - 2 * margin) * kPointsPerMm * 0.5 + margin * kPointsPerMm);
  } else if (settings->positionMode == 2) {
    // Puts the content's lower edge one margin above the paper's; offsetX keeps the left margin.
    offsetY = float((paperH - contentH - margin) * kPointsPerMm);
  }
  // The paper of the settings is the context's page.
  context->pageWidth = float(std::floor(paperW * kPointsPerMm + 0.5));
  context->pageHeight = float(std::floor(paperH * kPointsPerMm + 0.5));
}

int LDrawingPdfRenderer::DrawPage(LProgressHandler* progress) {
  if (!page || !context || !context->BeginPage()) return 0;
  cairo_t* cr = context->GetContext();
  // Cairo applies the latest transform first, so a point passes through the page transform, loses
  // the view origin, is scaled and then offset. With origin 10, scale 0.75 and offset 20, x = 30
  // lands at 35.
  cairo_translate(cr, offsetX, offsetY);
  // A zero scale would put the cairo context into an error state; skipping it draws one unit per
  // point.
  if (scale > 0 && std::isfinite(scale)) cairo_scale(cr, scale, scale);
  cairo_translate(cr, -double(originX), -double(originY));
  int result = 0;
  const LAffineTransform pageTransform = LAffineTransform::FromMatrix16(page->pageTransform);
  // With an unusable transform the page is still begun and ended, but stays blank.
  if (pageTransform.IsUsable()) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, pageTransform.a, pageTransform.b, pageTransform.c, pageTransform.d,
                      pageTransform.tx, pageTransform.ty);
    cairo_transform(cr, &m);
    LDrawingCairoPainter painter(cr);
    result = painter.DrawItems(progress, *page, 0, 1);
  }
  context->EndPage();
  return result;
}

int RenderPageToPdfContext(LProgressHandler* progress, const LDrawingPage* page,
                           LPDFOutputContext* context,
                           const LCODEC_PDFImage_EncodeSettings* settings, float initialScale) {
  if (!page || !context || !settings || !context->IsValid()) return 2;
  LDrawingPdfRenderer renderer;
  renderer.Setup(page, settings, context, initialScale);
  const int result = renderer.DrawPage(progress);
  // A context that failed while drawing overrides the painter's own result.
  return context->IsValid() ? result : 2;
}

namespace {

int ExportPages(LProgressHandler* progress, const char* path, const LDrawingPage* const* pages,
                uint64_t count, const LCODEC_PDFImage_EncodeSettings* settings) {
  if (!settings || !path) return 2;
  int32_t paperId = 5;
  bool turned = false;
  GetPdfExportPaper(settings->paperSize, &paperId, &turned);
  // The same exclusive choice as in Setup, which later sets the page size for each page.
  const int orientation = (settings->landscape == 1) != turned ? 1 : 0;
  LPDFOutputContext context(path, paperId, orientation, 72);
  if (!context.IsValid()) return 2;
  int result = 0;
  for (uint64_t i = 0; i < count && result == 0; ++i) {
    if (!pages[i]) continue;
    // Empty slots keep their share of the progress: for i = 1 of 4 the range is given 0.25 and
    // 0.25.
    LProgressRange range(progress, double(i) / double(count), 1.0 / double(count));
    result = RenderPageToPdfContext(progress ? &range : nullptr, pages[i], &context, settings, 0);
  }
  // A cancelled export still ends its file properly with the pages drawn.
  const bool closed = context.Close();
  // A failed close outranks the drawing result, even that of a cancelled export.
  if (!closed) return 2;
  return result;
}

}  // namespace

int ExportPageToPdf(LProgressHandler* progress, const char* path, const LDrawingPage* page,
                    const LCODEC_PDFImage_EncodeSettings* settings) {
  if (!page) return 2;
  return ExportPages(progress, path, &page, 1, settings);
}

int ExportPagesToPdf(LProgressHandler* progress, const char* path, const LDrawingDocument* document,
                     const LCODEC_PDFImage_EncodeSettings* settings) {
  if (!document) return 2;
  std::vector<const LDrawingPage*> pages;
  for (uint64_t i = 0; i < document->GetPageCount(); ++i) pages.push_back(document->GetPage(i));
  // A document without pages still has its file opened and closed.
  if (pages.empty()) return ExportPages(progress, path, nullptr, 0, settings);
  return ExportPages(progress, path, pages.data(), pages.size(), settings);
}
