// Drawing documents out to vector files in the format given: PDF (every page into one file), EPS
// (one page) and SVG (one file per page, "-pageNN" added to the name when there are several). A
// ".svgz" target is written gzip-compressed.
#pragma once

#include <cstdint>

#include "codecs/LImageCodec.h"

class LDrawingDocument;
class LDrawingPage;
class LProgressHandler;
struct LCODEC_PDFImage_EncodeSettings;

// 0 done, 1 cancelled, 2 failed (a format no drawing is written in, PDF without settings, no
// page).
int ExportDrawingPage(LProgressHandler* progress, LImageCodec format, const char* path,
                      const LDrawingPage* page, const LCODEC_PDFImage_EncodeSettings* pdfSettings);
// As ExportDrawingPage for one page; several pages of a single-page format go to numbered files
// and the worst result of them is returned (2 before 1 before 0).
int ExportDrawingDocument(LProgressHandler* progress, LImageCodec format, const char* path,
                          const LDrawingDocument* document,
                          const LCODEC_PDFImage_EncodeSettings* pdfSettings);
// The digit count of the page numbers: ceil(log10(pageCount)), at least 1.
int DrawingExportPageDigits(uint64_t pageCount);
