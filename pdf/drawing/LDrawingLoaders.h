// Vector files into drawing documents: PDF pages through the drawing builder, Illustrator files
// (their preview picture, or their PDF pages), and SVG files through the SVG reader. The loader
// is picked by the file name's extension.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"

class LDrawingDocument;
class LDrawingPage;
class LProgressHandler;

struct LDrawingLoadOptions {
  // The PDF page range (1-based; -1 for the last page).
  int firstPage = 1;
  int lastPage = -1;
  // PDF permission bits the caller needs (kPDFAccess... of LPDFSecurityHandler.h).
  int requestedPermissions = 0;
  // Set to 1 once a PDF file was handled.
  int loadedAsPdf = 0;
  // The PDF reader's message when a PDF or Illustrator file could not be opened.
  LStringLongTemplate<char> errorText;
  // Written back: the document is encrypted, and whether the requested operations are allowed.
  bool encrypted = false;
  bool permitted = false;
  // Handed to the PDF reader; may be null.
  const char* password = nullptr;
};

// 0 done, 1 cancelled, 2 failed (also an extension that names no vector format; the document is
// then untouched). options may be null (defaults).
int LoadDrawingDocument(LProgressHandler* progress, const char* path, LDrawingDocument* out,
                        LDrawingLoadOptions* options);
// The pages of a PDF file, page space with y downwards.
int LoadPdfDrawing(LProgressHandler* progress, const char* path, LDrawingDocument* out,
                   LDrawingLoadOptions* options);
// An Illustrator file: a PostScript-based one by its preview picture; a PDF-based one by the
// thumbnail of its XMP packet or private data when it declares itself Illustrator's, else (or
// without one) by its pages.
int LoadAiDrawing(LProgressHandler* progress, const char* path, LDrawingDocument* out,
                  LDrawingLoadOptions* options);
// An SVG file (also compressed) into a page the caller owns; 2 for any other format.
int LoadSvgPage(LProgressHandler* progress, const char* path, LDrawingPage* page);
