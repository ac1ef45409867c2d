// The print layout: one record in inches that the paper options and the preview propose changes
// to, the rules that fit, centre and clamp the image group on the paper, the paper tables and
// units of the print settings, and the preview's geometry and corner drags.
#pragma once

#include <cstdint>
#include <string>

struct QVPrintLayout {
  int32_t orientation = 0;  // 0 portrait, 1 landscape
  int32_t units = 0;        // 0 inches, 1 millimetres, 2 centimetres
  float dpi = 300;
  float paperWidth = 0;
  float paperHeight = 0;
  float margin = 0.25f;
  float imageWidth = 0;
  float imageHeight = 0;
  float aspect = 1;
  float top = 0;
  float left = 0;
  int64_t copiesPerPage = 1;
  float gap = 0.1f;
  bool center = true;
  bool fitToPaper = true;
};

// Two copies stand side by side when the image is narrower than the paper, one above the other
// otherwise; four stand two by two.
bool IsTwoAcross(const QVPrintLayout& l);
bool IsTwoDown(const QVPrintLayout& l);
float GroupWidth(const QVPrintLayout& l);
float GroupHeight(const QVPrintLayout& l);

// Orders the paper for the orientation (portrait: width not above height).
void OrderPaperForOrientation(QVPrintLayout& l);

// The state the layout needs beside the record: the size of the image shown (pixels) for when
// the user typed a size of zero, and whether the first layout has run.
struct QVPrintLayoutContext {
  int shownImageWidth = 0;
  int shownImageHeight = 0;
  bool layoutReady = false;
  // Called for a size of zero before the image's own size comes back.
  void (*invalidSize)(void* data) = nullptr;
  void* data = nullptr;
  // Set when the layout asks the preview to end its drag.
  bool dragEnded = false;
};

// Fits (when the group does not fit or forceFit), centres and clamps the group to the margins.
void ApplyPrintLayout(QVPrintLayout& l, QVPrintLayoutContext& context, bool forceFit);

// What a proposal changed, so the window can refresh the controls that follow the record.
enum class QVProposalEffect { None, Applied, CenterTurnedOff, FitTurnedOff, MarginRefreshed };
// A proposal of the paper options: the first field that differs is taken.
QVProposalEffect ApplyPanelProposal(QVPrintLayout& l, QVPrintLayoutContext& context,
                                    const QVPrintLayout& proposal);
// A proposal of the preview: a move or a resize.
QVProposalEffect ApplyPreviewProposal(QVPrintLayout& l, QVPrintLayoutContext& context,
                                      const QVPrintLayout& proposal);

// ---- paper tables of printing

struct QVPaperSize {
  const char* labelFormat;  // "A4 - %s x %s"
  float widthMm;
  float heightMm;
};
constexpr int kPaperCategoryCount = 6;
constexpr int kCustomPaperCategory = 5;
const char* PaperCategoryName(int category);
int PaperCategorySizeCount(int category);
int PaperCategoryDefaultSize(int category);
// The paper a print window opens on before the user chose one: the locale's (LC_PAPER, as the
// desktop's print dialog takes it) when a table holds it, else A4.
struct QVPaperChoice {
  int category;
  int size;
};
QVPaperChoice LocalePaperChoice();
// The stored category and size, or the locale's where none is stored.
QVPaperChoice StoredPaperChoice();
// The size of a category (the custom size for category 5), null outside the tables.
bool GetPrintPaperSize(int category, int size, QVPaperSize* out);
// The custom size from the settings, clamped to 26..841 x 37..1189 mm.
QVPaperSize GetCustomPaperSize();
// Clamps and stores a custom size in millimetres.
void StoreCustomPaperSize(double widthMm, double heightMm, int unit);

// Units: the factor from inches and the abbreviation.
double UnitFactorFromInches(int units);
const char* UnitAbbreviation(int units);
// "%.1lf" unless ten times the value rounds to a multiple of ten, then "%.0lf".
std::string FormatPaperNumber(double valueInUnit);
// A paper size item's text in the unit.
std::string FormatPaperLabel(const QVPaperSize& size, int units);
// A custom-size dialog's unit change: inches to millimetres rounds to whole millimetres.
double ConvertCustomPaperValue(double value, int fromUnit, int toUnit);

// ---- preview geometry (pixels of the control)

struct QVPreviewGeometry {
  double scale = 0;
  double ppi = 0;
  int pageWidth = 0, pageHeight = 0;
  int pageLeft = 0, pageTop = 0;
};
QVPreviewGeometry ComputePreviewGeometry(const QVPrintLayout& l, int controlWidth,
                                         int controlHeight);
// 0..3 the corners (top-left, top-right, bottom-left, bottom-right), 4 inside, 5 none. The point
// in inches is written when the result is not 5.
int PreviewHitTest(const QVPrintLayout& l, const QVPreviewGeometry& g, double x, double y,
                   double* xi = nullptr, double* yi = nullptr);
// The proposal of one drag step from the last point to (x, y) in pixels; false when the step
// proposes nothing. *lastX and *lastY (inches) follow the pointer.
bool PreviewDragProposal(const QVPrintLayout& l, const QVPreviewGeometry& g, int handle, double x,
                         double y, double* lastX, double* lastY, QVPrintLayout* proposal);
