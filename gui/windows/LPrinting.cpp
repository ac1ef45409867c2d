/*
 * Prints pages that the caller draws, or exports them to a file. PrintDocument turns the setup
 * into a print request with two callbacks: begin takes over the chosen settings and has the caller
 * record its pages on the target, and drawPage replays a recorded page by index. The pages live in
 * the target as cairo surfaces, so the target must outlive the print operation. The paper
 * functions translate between names, identifiers and millimetres.
 */
#include "gui/windows/LPrinting.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/appkit/AKPrintOperation.h"

namespace {

float PointsToMm(double points) { return float(points / 72.0 * 25.4); }
// Rounds to whole points, so a round trip is not exact: 210 mm becomes 595 points, which
// PointsToMm turns into about 209.9 mm.
double MmToPoints(double mm) { return std::round(mm / 25.4 * 72.0); }

}  // namespace

int32_t PaperIdFromName(const char* name) {
  if (!name) return 44;
  static const struct {
    const char* name;
    int32_t id;
  } kNames[] = {{"Statement", 27}, {"US Statement", 27}, {"Letter", 28}, {"US Letter", 28},
                {"Legal", 29},     {"US Legal", 29},     {"Ledger", 30}, {"US Ledger", 30},
                {"Tabloid", 31},   {"US Tabloid", 31}};
  for (const auto& e : kNames) {
    if (std::strcmp(name, e.name) == 0) return e.id;
  }
  // A0 to A7 map to 1 to 8 and B0 to B7 to 12 to 19, so "A4" gives 5 and "B5" gives 17. The end
  // check rejects longer names such as "A10".
  if ((name[0] == 'A' || name[0] == 'B') && name[1] >= '0' && name[1] <= '7' && name[2] == 0) {
    return (name[0] == 'A' ? 1 : 12) + (name[1] - '0');
  }
  return 44;
}

bool GetPaperSizeMm(int32_t id, float* width, float* height) {
  float w = 0, h = 0;
  if (id >= 1 && id <= 8) {
    // A0 is 841 x 1189 mm; each next size halves the longer side (ISO 216, whole millimetres).
    w = 841, h = 1189;
    // Identifier 5 takes four steps: 594 x 841, 420 x 594, 297 x 420 and 210 x 297, which is A4.
    for (int i = 1; i < id; ++i) {
      float next = std::floor(h / 2);
      h = w;
      w = next;
    }
  } else if (id >= 12 && id <= 19) {
    w = 1000, h = 1414;
    for (int i = 12; i < id; ++i) {
      float next = std::floor(h / 2);
      h = w;
      w = next;
    }
  } else {
    switch (id) {
      case 27: w = 139.7f, h = 215.9f; break;
      case 28: w = 215.9f, h = 279.4f; break;
      case 29: w = 215.9f, h = 355.6f; break;
      case 30:
      case 31: w = 279.4f, h = 431.8f; break;
      // An unknown identifier, including the 44 that PaperIdFromName falls back to, leaves the
      // outputs untouched.
      default: return false;
    }
  }
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

// ---- target

LPrintPaintTarget::LPrintPaintTarget() {
  LFontDescription font;
  font.SetFaceName("Helvetica");
  font.size = 11;
  context.SetFont(font);
}

LPrintPaintTarget::~LPrintPaintTarget() {
  if (pageCr_) cairo_destroy(pageCr_);
  for (cairo_surface_t* s : pages) cairo_surface_destroy(s);
}

bool LPrintPaintTarget::BeginPage() {
  // One page can be open at a time; a second begin is refused until EndPage.
  if (pageCr_) return false;
  cairo_rectangle_t extent{0, 0, double(pageWidth), double(pageHeight)};
  // A recording surface keeps the drawing operations instead of pixels, so the page can be
  // replayed later on the printer's context.
  cairo_surface_t* page = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extent);
  pageCr_ = cairo_create(page);
  cairo_surface_destroy(page);  // the context holds it
  context.AttachContext(pageCr_);
  context.paintRect = {0, 0, double(pageWidth), double(pageHeight)};
  ++openPages;
  ++pagesBegun;
  return true;
}

bool LPrintPaintTarget::EndPage() {
  if (!pageCr_) return false;
  context.AttachContext(nullptr);
  // cairo_get_target only lends the surface. Without a reference of our own, destroying the
  // context would free the page with it; the destructor releases this reference.
  cairo_surface_t* page = cairo_surface_reference(cairo_get_target(pageCr_));
  cairo_destroy(pageCr_);
  pageCr_ = nullptr;
  pages.push_back(page);
  --openPages;
  return true;
}

// ---- the document

bool PrintDocument(LPrintPaintTarget* target, void* callerData, LPrintJobCallbacks* callbacks,
                   LPrintSetup* setup, AKWindow* parent, const std::string& exportPath) {
  if (!target || !callbacks || !setup) return false;
  float wMm = 0, hMm = 0;
  // Sizes read back from an earlier panel take precedence over the paper identifier. Without them,
  // the identifier has to resolve to a size or nothing is printed.
  if (setup->imageableKnown && setup->paperKnown) {
    wMm = setup->paperWidthMm;
    hMm = setup->paperHeightMm;
  } else if (setup->paperId == 0 || !GetPaperSizeMm(setup->paperId, &wMm, &hMm)) {
    return false;
  }
  AKPrintRequest request;
  request.parent = parent;
  request.exportPath = exportPath;
  request.jobName = "Quorvanta";
  AKPrintSettings& s = request.settings;
  s.paperWidth = MmToPoints(wMm);
  s.paperHeight = MmToPoints(hMm);
  s.landscape = setup->orientation == 1;
  s.copies = std::max(1, setup->copies);
  s.firstPage = setup->firstPage;
  s.lastPage = setup->lastPage;
  const int offeredFirst = setup->firstPage, offeredLast = setup->lastPage;
  LPrintSetup chosenSetup = *setup;  // a cancelled panel leaves the caller's setup as it was
  bool panelAccepted = false;
  // Returns the number of recorded pages, or -1 when the caller declines in PreparePrint. The
  // captures by reference hold because the operation runs inside this function.
  request.begin = [&](const AKPrintSettings& chosen) -> int {
    LPrintSetup& out = chosenSetup;
    out.paperWidthMm = PointsToMm(chosen.paperWidth);
    out.paperHeightMm = PointsToMm(chosen.paperHeight);
    out.paperKnown = true;
    target->originX = int(chosen.imageable.MinX() * target->scale);
    target->originY = int(chosen.imageable.MinY() * target->scale);
    out.leftMarginMm = PointsToMm(target->originX);
    out.topMarginMm = PointsToMm(target->originY);
    out.imageableWidthMm = PointsToMm(chosen.imageable.Width());
    out.imageableHeightMm = PointsToMm(chosen.imageable.Height());
    out.imageableKnown = true;
    out.orientation = chosen.landscape ? 1 : 0;
    out.paperId = PaperIdFromName(chosen.paperName.substr(0, 259).c_str());
    out.copies = chosen.copies;
    // The pages stay inside what the caller offered.
    out.firstPage = std::max(offeredFirst, std::min(offeredLast, chosen.firstPage));
    // The last page cannot fall before the first: with 2 to 5 offered and 7 to 9 chosen, both
    // become 5.
    out.lastPage = std::max(out.firstPage, std::min(offeredLast, chosen.lastPage));
    // Set before PreparePrint, so the user's choices reach the caller's setup even if the caller
    // then declines to print.
    panelAccepted = true;
    if (!callbacks->PreparePrint(callerData, &out)) return -1;
    // BeginPage sizes each page from these two values, so they must be set before PrintPages.
    target->pageWidth = int(std::lround(chosen.imageable.Width()));
    target->pageHeight = int(std::lround(chosen.imageable.Height()));
    target->pagesBegun = 0;
    callbacks->PrintPages(target);
    while (target->openPages > 0) target->EndPage();
    return int(target->pages.size());
  };
  request.drawPage = [&](cairo_t* cr, int page) {
    // Page indexes count from zero; one out of range draws nothing.
    if (page < 0 || page >= int(target->pages.size())) return;
    cairo_set_source_surface(cr, target->pages[size_t(page)], 0, 0);
    cairo_paint(cr);
  };
  AKPrintResult result = AKRunPrintOperation(request);
  if (panelAccepted) *setup = chosenSetup;
  return result == kAKPrintDone;
}

bool PrintWithPanel(void* callerData, LPrintSetup* setup, LPrintJobCallbacks* callbacks,
                    AKWindow* parent, const std::string& exportPath) {
  LPrintPaintTarget target;
  return PrintDocument(&target, callerData, callbacks, setup, parent, exportPath);
}
