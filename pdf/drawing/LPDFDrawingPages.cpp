/*
 * Converts a range of PDF pages into pages of a drawing document, one output slot per page. Each
 * page is loaded, given a matrix from its crop box, rotation and user unit, and interpreted into a
 * builder that adds items to a page already stored in its slot; the widgets follow from a reset
 * state. One font loader serves the whole run. The first failure or cancellation ends the loop,
 * and the step that stopped decides which slots are emptied.
 */
#include "pdf/drawing/LPDFDrawingPages.h"

#include <cstdio>
#include <memory>
#include <new>

#include "base/threads/LProgressHandler.h"
#include "pdf/content/LPDFDocumentFonts.h"
#include "pdf/content/LPDFPage.h"
#include "pdf/content/LPDFPageRenderer.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/drawing/LPDFDrawingBuilder.h"
#include "vector/LDrawingPage.h"

namespace {

// Empties the first count slots but leaves the slots themselves, so the output's page count does
// not change.
void DropPages(LDrawingDocument& output, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) output.SetPage(i, nullptr);
}

}  // namespace

int ConvertPdfPagesToDrawing(LProgressHandler* progress, const LPDFDrawingRequest& request) {
  LDefaultProgressHandler quiet;
  if (!progress) progress = &quiet;
  if (!request.document || !request.output) return 2;
  LPDFDocument& document = *request.document;
  LDrawingDocument& output = *request.output;
  const uint64_t n = document.GetPageCount();
  if (n == 0) return 2;
  const uint64_t first = request.firstPage < 1 ? 1 : static_cast<uint64_t>(request.firstPage);
  // With n = 10, a request of 0 to 99 becomes 1 to 10, while 12 to 99 gives last < first and is
  // refused below.
  const uint64_t last = request.lastPage < 0 || static_cast<uint64_t>(request.lastPage) > n
                            ? n
                            : static_cast<uint64_t>(request.lastPage);
  // The refusals above leave the output untouched; an empty range also releases its pages.
  if (last < first) {
    output.ReleasePages();
    return 2;
  }
  if (!output.ResetPages(last - first + 1)) return 2;
  // The fonts of the document are loaded once for all its pages.
  std::unique_ptr<LPDFDocumentFonts> fonts(new (std::nothrow) LPDFDocumentFonts(document.GetFile()));
  if (!fonts) return 2;
  const double share = 1.0 / static_cast<double>(n);
  double position = 0;
  int result = 0;
  for (uint64_t number = first; number <= last; ++number) {
    const uint64_t slot = number - first;
    output.SetPage(slot, nullptr);
    LPDFPage source(&document, fonts.get());
    result = source.Load(progress, number);
    if (result != 0) {
      // A text the loader has set is kept; this one only fills a gap.
      if (result == 2 && document.errorText.IsEmpty())
        document.errorText.AssignCString("The PDF Document is corrupted");
      break;
    }
    char status[64];
    snprintf(status, sizeof status, "Converting page %llu/%llu ...",
             static_cast<unsigned long long>(number), static_cast<unsigned long long>(n));
    progress->SetStatusText(status, 0);

    LPDFPageBoxes& boxes = source.GetBoxes();
    const PDFRectangle box = boxes.GetCropBox();
    double x = box.left, y = box.bottom, width = box.right - box.left, height = box.top - box.bottom;
    const double unit = boxes.GetUserUnit();
    double m[6];
    // The box goes in by address, so the page size below must be read after this call.
    ComputePageMatrix(boxes.GetRotation(), request.flipY, &x, &y, &width, &height, unit, unit, m);
    auto* page = new (std::nothrow) LDrawingPage;
    if (!page) {
      result = 2;
      break;
    }
    page->width = static_cast<float>(width);
    page->height = static_cast<float>(height);
    page->mmPerUnitX = page->mmPerUnitY = static_cast<float>(25.4 / 72);
    // From here on the failure paths empty the slot instead of deleting the pointer.
    if (!output.SetPage(slot, page)) {
      result = 2;
      break;
    }
    const LPDFMatrix pageMatrix(m);
    int interpreted;
    {
      // The builder borrows the page and the fonts; its block ends before the code below may drop
      // the page.
      LPDFDrawingBuilder builder(page, fonts.get());
      builder.SetPageMatrix(pageMatrix);
      {
        LProgressRange range(progress, position, share);
        interpreted = source.Interpret(&range, &builder);
      }
      page->incomplete = source.IsIncomplete();
      if (interpreted == 0 && !progress->IsCancelled()) {
        // Widgets go over the content, from a fresh state: the content may leave its states
        // unbalanced.
        builder.ResetToPage(pageMatrix);
        interpreted = DrawPageWidgets(progress, document, source, builder, pageMatrix);
        builder.Flush();
      }
    }
    // Tested before the failure code, so a cancelled page that also returned 2 counts as
    // cancelled. Stopping in slot 2 empties slots 0 to 2.
    if (progress->IsCancelled() || interpreted == 1) {
      DropPages(output, slot + 1);
      result = 1;
      break;
    }
    if (interpreted == 2) {
      // Only this page's slot is emptied; the pages converted before it stay.
      output.SetPage(slot, nullptr);
      document.errorText.AssignCString(source.GetErrorText());
      result = 2;
      break;
    }
    position += share;
    progress->SetProgress(position);
  }
  return result;
}
