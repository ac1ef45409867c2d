// Drawing pages into PDF: each page placed on paper by the PDF settings (paper format,
// orientation, margin, scaling, alignment), or made as large as the drawing for "Fit to Image",
// and drawn by the painter the raster road uses.
#pragma once

#include <cstdint>

class LDrawingDocument;
class LDrawingPage;
class LPDFOutputContext;
class LProgressHandler;
struct LCODEC_PDFImage_EncodeSettings;

// The paper id of the paper table that a PDF paper format code stands for, and whether the code
// turns it; every code 0..82 has one.
bool GetPdfExportPaper(int32_t code, int32_t* paperId, bool* turned);

class LDrawingPdfRenderer {
 public:
  // Computes the scale and the placement of the page on the context's paper. For "Fit to Image"
  // it sizes the context's page to the drawing instead.
  void Setup(const LDrawingPage* page, const LCODEC_PDFImage_EncodeSettings* settings,
             LPDFOutputContext* context, float initialScale);
  // Begins a page, draws every item, ends the page: 0 done, 1 cancelled (the page still ends).
  int DrawPage(LProgressHandler* progress);

  const LDrawingPage* page = nullptr;
  const LCODEC_PDFImage_EncodeSettings* settings = nullptr;
  LPDFOutputContext* context = nullptr;
  float scale = 0;  // page units to points
  float originX = 0;
  float originY = 0;
  float offsetX = 0;  // points from the paper's top left
  float offsetY = 0;
};

// Each returns 0 done, 1 cancelled, 2 failed (no settings, a context that could not be made or
// written; the target then stays as it was).
int ExportPageToPdf(LProgressHandler* progress, const char* path, const LDrawingPage* page,
                    const LCODEC_PDFImage_EncodeSettings* settings);
int ExportPagesToPdf(LProgressHandler* progress, const char* path, const LDrawingDocument* document,
                     const LCODEC_PDFImage_EncodeSettings* settings);
int RenderPageToPdfContext(LProgressHandler* progress, const LDrawingPage* page,
                           LPDFOutputContext* context,
                           const LCODEC_PDFImage_EncodeSettings* settings, float initialScale);
