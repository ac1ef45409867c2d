// The PDF page settings' checks: the margin against the paper, the custom paper size in either
// unit, and the paper lists of the PDF settings windows.
#pragma once

#include <cstdint>

// The margin input's maximum for a PDF paper index: the larger of 20 mm and half the paper's
// larger side less 1 mm.
double PdfMarginInputMaximumMm(int32_t paperIndex);
// The largest margin that leaves some of the paper selected now: half its smaller side less
// 1 mm. 0 for an index without a size.
double PdfMarginLimitMm(int32_t paperIndex);
// True when the margin fits the paper now selected.
bool IsPdfMarginAccepted(int32_t paperIndex, double marginMm);

// Custom paper: unit 0 inches, 1 millimetres.
constexpr double kCustomPaperMaxMm = 3000.0;
constexpr double kCustomPaperMaxInches = 118.11;
constexpr double kCustomPaperMinMm = 1.0;
constexpr double kCustomPaperMinInches = 0.10;

struct QVCustomPaperCheck {
  bool accepted = true;
  int field = -1;           // 0 width, 1 height: the input the tip points at
  double correctedValue = 0;  // what that input is set to, in the unit shown
  char message[128] = {};
};
// Checks width and height as shown in the unit, in the order the window checks them.
QVCustomPaperCheck CheckCustomPaperSize(double width, double height, int unit);
// Shown value and stored millimetres in the unit.
double CustomPaperMmToUnit(double mm, int unit);
double CustomPaperUnitToMm(double value, int unit);

// The paper pull-downs: text and PDF paper index per item; a null text is a separator.
struct QVPdfPaperItem {
  const char* text;
  int32_t index;
};
// The compression window's list: long or short, with "Fit to Image" first or last.
int BuildPdfPaperList(bool longList, bool fitFirst, QVPdfPaperItem* out, int capacity);
