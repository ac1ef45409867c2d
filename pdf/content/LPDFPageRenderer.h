// PDF pages rendered by our own interpreter into images: the page at a resolution, white
// behind it, widget appearances drawn over it.
#pragma once

#include <cstdint>

#include "image/model/LImageBuffer.h"

class LPDFDocument;
class LPDFFontProvider;
class LPDFGraphicsDevice;
class LPDFPage;
class LProgressHandler;
struct LPDFMatrix;

struct LPDFRenderOptions {
  double dpi = 72;
  // The vertical resolution where it differs (0: dpi).
  double dpiY = 0;
  // Draw the appearances of form-field widgets.
  bool drawWidgets = true;
  // Pages larger than this many pixels are refused.
  uint64_t maxPixels = uint64_t{1} << 28;
};

// Page number from 1. out becomes a format-0 (BGRA) image, opaque. 0 done, 1 cancelled,
// 2 failed (the document's error text says why). fonts: the document's fonts kept by the
// caller across pages (LPDFDocumentFonts), or null for a set of the page's own. incomplete (when
// given) tells whether the page's content was cut short by the interpreter's work bounds, so
// that what was drawn is only part of the page.
int RenderPDFPage(LProgressHandler* progress, LPDFDocument& document, uint64_t page,
                  const LPDFRenderOptions& options, LImageBuffer& out,
                  LPDFFontProvider* fonts = nullptr, bool* incomplete = nullptr);

// What a page drawn whole left out: images it could not decode (and the first one's name).
struct LPDFRenderLosses {
  uint32_t images = 0;
  char firstImage[64] = {};
};
// As RenderPDFPage, also telling what the page's content left out.
int RenderPDFPageWithLosses(LProgressHandler* progress, LPDFDocument& document, uint64_t page,
                            const LPDFRenderOptions& options, LImageBuffer& out,
                            LPDFFontProvider* fonts, bool* incomplete, LPDFRenderLosses* losses);

// out as a width x height BGRA page, its pixels left as they are: its own memory when it fits,
// else the block of the last page freed when that is about the size (pages drawn one after
// another fault their memory in once), else a fresh one of whole huge pages (MapPixelBlock).
// False when memory is refused.
bool CreatePagePixels(LImageBuffer& out, int width, int height);

// Draws the appearance streams of the page's visible widgets on the device (whose state should
// be fresh on the page matrix), each fitted into its annotation's rectangle: check boxes by
// their value, other fields by the state they name. 0 done, 1 cancelled.
int DrawPageWidgets(LProgressHandler* progress, LPDFDocument& document, LPDFPage& page,
                    LPDFGraphicsDevice& device, const LPDFMatrix& pageMatrix);
