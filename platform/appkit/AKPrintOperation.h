// A print job of the view model: the print panel (the user's paper, orientation, copies and page
// range), then the pages drawn one by one into the printer's cairo context. Hosts run it: the GTK
// host through its print operation (printing, or exporting to a PDF file without a panel), the
// headless host into a PDF file as well.
#pragma once

#include <functional>
#include <string>

#include "platform/appkit/AKGeometry.h"

typedef struct _cairo cairo_t;
class AKWindow;

struct AKPrintSettings {
  std::string paperName;       // the paper as the panel names it
  double paperWidth = 612;     // points, portrait
  double paperHeight = 792;
  bool landscape = false;
  int copies = 1;
  int firstPage = 1;           // 1-based
  int lastPage = 1;
  AKRect imageable;            // in points, on the paper as oriented (origin top left)
};

struct AKPrintRequest {
  AKPrintSettings settings;
  AKWindow* parent = nullptr;
  std::string jobName;
  // Non-empty: no panel; the job is written as PDF to this path.
  std::string exportPath;
  // After the panel, with what the user chose: the number of pages to draw (< 0 cancels).
  std::function<int(const AKPrintSettings& chosen)> begin;
  // Draws the page (0-based) with its origin at the top left of the imageable area, in points.
  std::function<void(cairo_t* cr, int page)> drawPage;
};

enum AKPrintResult : int { kAKPrintCancelled = 0, kAKPrintDone = 1, kAKPrintFailed = 2 };

// Runs the job through the installed host.
AKPrintResult AKRunPrintOperation(const AKPrintRequest& request);
// Writes the job as PDF (what the headless host does): the pages of begin, each on the paper of
// the settings. Refuses a missing path or an empty paper.
AKPrintResult AKPrintToPdfFile(const AKPrintRequest& request, const std::string& path);
