// Printing: the print panel with the dialog's paper, orientation and page range, what the user
// chose read back into the print setup, then the pages drawn by the caller into a print target
// that paints like any window surface (top-left origin, points).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/paint/LPaintContext.h"

class AKWindow;

struct LPrintSetup {
  float imageableWidthMm = 0, imageableHeightMm = 0;
  bool imageableKnown = false;
  float paperWidthMm = 0, paperHeightMm = 0;
  bool paperKnown = false;
  float leftMarginMm = 0, topMarginMm = 0;
  int32_t orientation = 0;  // 1 landscape, 0 portrait
  int32_t paperId = 0;      // 0 none
  int32_t copies = 1;
  int32_t firstPage = 1, lastPage = 1;
};

class LPrintPaintTarget;

class LPrintJobCallbacks {
 public:
  virtual ~LPrintJobCallbacks() = default;
  // Draws all pages, opening and closing each on the target.
  virtual void PrintPages(LPrintPaintTarget* target) = 0;
  virtual bool PreparePrint(void* callerData, LPrintSetup* setup) = 0;
};

class LPrintPaintTarget {
 public:
  LPrintPaintTarget();
  virtual ~LPrintPaintTarget();
  LPrintPaintTarget(const LPrintPaintTarget&) = delete;
  LPrintPaintTarget& operator=(const LPrintPaintTarget&) = delete;

  // Opens a page: the context draws on it with a top-left origin; false when no page opened.
  virtual bool BeginPage();
  virtual bool EndPage();
  LPaintContext* GetContext() { return &context; }

  int pageWidth = 0, pageHeight = 0;  // points
  LPaintContext context;
  int openPages = 0;
  int pagesBegun = 0;
  int originX = 0, originY = 0;  // the imageable area's origin, points
  double resolution = 72;
  double scale = 1.0;
  // The pages drawn, kept for the printer (replayed page by page).
  std::vector<struct _cairo_surface*> pages;

 private:
  struct _cairo* pageCr_ = nullptr;
};

// The paper identifier of a paper name as the print panel gives it (exact match), 44 when unknown.
int32_t PaperIdFromName(const char* name);
// The size of a paper identifier in millimetres (portrait); false for none or unknown.
bool GetPaperSizeMm(int32_t paperId, float* width, float* height);

// Runs the panel and prints; exportPath non-empty writes a PDF file without a panel.
bool PrintDocument(LPrintPaintTarget* target, void* callerData, LPrintJobCallbacks* callbacks,
                   LPrintSetup* setup, AKWindow* parent = nullptr, const std::string& exportPath = {});
bool PrintWithPanel(void* callerData, LPrintSetup* setup, LPrintJobCallbacks* callbacks,
                    AKWindow* parent = nullptr, const std::string& exportPath = {});
