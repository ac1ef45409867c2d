// PDF pages rendered by our own interpreter into images: the page at a resolution, white
// behind it, widget appearances drawn over it.
#pragma once

#include <cstdint>

#include "image/model/LImageBuffer.h"

class LPDFDocument;
class LPDFFontProvider;
class LProgressHandler;

struct LPDFRenderOptions {
  double dpi = 72;
  // Draw the appearances of form-field widgets.
  bool drawWidgets = true;
  // Pages larger than this many pixels are refused.
  uint64_t maxPixels = uint64_t{1} << 28;
};

// Page number from 1. out becomes a format-0 (BGRA) image, opaque. 0 done, 1 cancelled,
// 2 failed (the document's error text says why). fonts may be null (text is then not drawn).
int RenderPDFPage(LProgressHandler* progress, LPDFDocument& document, uint64_t page,
                  const LPDFRenderOptions& options, LImageBuffer& out,
                  LPDFFontProvider* fonts = nullptr);

// The font provider the renderer uses when the caller gives none: set by the font layer at
// start-up (null: text is not drawn). The factory makes one provider per document.
using LPDFFontProviderFactory = LPDFFontProvider* (*)(LPDFDocument& document);
using LPDFFontProviderRelease = void (*)(LPDFFontProvider* provider);
void SetPDFFontProviderFactory(LPDFFontProviderFactory make, LPDFFontProviderRelease release);
