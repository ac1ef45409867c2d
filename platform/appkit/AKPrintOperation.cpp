/*
 * Runs print jobs through the installed host and writes them as PDF with cairo. The default host
 * passes on only requests that have an export path. The PDF writer settles the page geometry, asks
 * begin for the page count, draws the pages one after another and moves the finished file into
 * place.
 */
#include "platform/appkit/AKPrintOperation.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <cstdio>

#include "platform/appkit/AKHost.h"

int AKHost::RunPrintOperation(const AKPrintRequest& request) {
  // Without a panel of its own a host prints only to files.
  if (request.exportPath.empty()) return kAKPrintCancelled;
  return AKPrintToPdfFile(request, request.exportPath);
}

AKPrintResult AKRunPrintOperation(const AKPrintRequest& request) {
  return AKPrintResult(AKGetHost()->RunPrintOperation(request));
}

AKPrintResult AKPrintToPdfFile(const AKPrintRequest& request, const std::string& path) {
  AKPrintSettings chosen = request.settings;
  if (path.empty() || chosen.paperWidth <= 0 || chosen.paperHeight <= 0) return kAKPrintFailed;
  // The settings hold portrait sizes, so landscape swaps them: 612 x 792 becomes 792 wide and 612
  // high.
  const double w = chosen.landscape ? chosen.paperHeight : chosen.paperWidth;
  const double h = chosen.landscape ? chosen.paperWidth : chosen.paperHeight;
  // Filled in before begin runs, so that the callback sees the area drawPage will get.
  if (chosen.imageable.IsEmpty()) chosen.imageable = AKRect(0, 0, w, h);
  const int pages = request.begin ? request.begin(chosen) : 1;
  if (pages < 0) return kAKPrintCancelled;
  // Written beside the target and renamed when complete, so that a failed job leaves what was
  // there before.
  const std::string temp = path + ".part";
  cairo_surface_t* surface = cairo_pdf_surface_create(temp.c_str(), w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    std::remove(temp.c_str());
    return kAKPrintFailed;
  }
  cairo_t* cr = cairo_create(surface);
  for (int i = 0; i < pages; ++i) {
    // Without save and restore the translation would add up from page to page.
    cairo_save(cr);
    cairo_translate(cr, chosen.imageable.MinX(), chosen.imageable.MinY());
    if (request.drawPage) request.drawPage(cr, i);
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  // Read after the finish, which writes out the rest of the file and can still fail.
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return kAKPrintFailed;
  }
  return kAKPrintDone;
}
