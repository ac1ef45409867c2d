// Pages of an opened PDF document turned into pages of a drawing document: each page's content
// and its form widgets drawn through the drawing builder, in the page's own geometry (crop box,
// rotation, user unit).
#pragma once

#include <cstdint>

class LDrawingDocument;
class LPDFDocument;
class LProgressHandler;

struct LPDFDrawingRequest {
  LPDFDocument* document = nullptr;
  // 1-based; values below 1 count as 1.
  int firstPage = 1;
  // 1-based; -1 (or any negative value) the last page; larger values stop at the last page.
  int lastPage = -1;
  // Page space with the origin at the top left and y growing downwards.
  bool flipY = true;
  LDrawingDocument* output = nullptr;
};

// Replaces the output's pages by the range's. 0 done; 1 cancelled (no page survives when the
// cancellation came during a page's content; the pages before stay when it came from the page
// loader); 2 failed (no pages, an empty range, or a page whose content failed: its slot stays
// empty and the document's error text says why); another code of the page loader is passed on.
// The output's page count includes the slot of the page that failed.
int ConvertPdfPagesToDrawing(LProgressHandler* progress, const LPDFDrawingRequest& request);
