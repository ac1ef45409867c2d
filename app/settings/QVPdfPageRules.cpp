/*
 * Holds the arithmetic and tables behind the PDF page windows, keeping no state between calls. The
 * margin functions look a paper index up with GetPdfPaperSizeMm and derive a bound from its sides.
 * The custom size check compares values in the unit shown and returns a verdict with the
 * replacement value and message. The list builder copies one of two fixed tables into the caller's
 * array.
 */
#include "app/settings/QVPdfPageRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "codecs/PaperSizes.h"

namespace {

// The second member is the paper index, not the row: A4 is the fifth row here but index 0.
constexpr QVPdfPaperItem kShortList[] = {{"A0", 16}, {"A1", 18}, {"A2", 20},    {"A3", 22},
                                         {"A4", 0},  {"Legal", 2}, {"Letter", 1}};

constexpr QVPdfPaperItem kLongList[] = {
    {"A0 - 33.1 x 46.8", 16}, {"A1 - 23.4 x 33.1", 18}, {"A2 - 16.5 x 23.4", 20},
    {"A3 - 11.7 x 16.5", 22}, {"A4 - 8.3 x 11.7", 0},   {"A5 - 5.8 x 8.3", 24},
    {"A6 - 4.1 x 5.8", 25},   {"A7 - 2.9 x 4.1", 15},   {"A8 - 2 x 2.9", 33},
    {"A9 - 1.5 x 2", 35},     {"A10 - 1 x 1.5", 37},    {"B0 - 39.4 x 55.7", 39},
    {"B1 - 27.8 x 39.4", 41}, {"B2 - 19.7 x 27.8", 43}, {"B3 - 13.9 x 19.7", 45},
    {"B4 - 9.8 x 13.9", 47},  {"B5 - 6.9 x 9.8", 49},   {"B6 - 4.9 x 6.9", 7},
    {"C0 - 36.1 x 51.1", 52}, {"C1 - 25.5 x 36.1", 54}, {"C2 - 18 x 25.5", 56},
    {"C3 - 12.8 x 18", 58},   {"C4 - 9 x 12.8", 60},    {"C5 - 6.4 x 9", 62},
    {"C6 - 4.5 x 6.4", 64},   {"ARCH A - 9 x 12", 66},  {"ARCH B - 12 x 18", 68},
    {"ARCH C - 18 x 24", 70}, {"ARCH D - 24 x 36", 72}, {"ARCH E - 36 x 48", 74},
    {"Letter - 8.5 x 11", 1}, {"Legal - 8.5 x 14", 2},  {"Tabloid - 11 x 17", 76},
    {"Ledger - 11 x 17", 78}, {nullptr, -1},            {"Custom Size", 81}};

}  // namespace

// Uses the larger side, so 210 x 297 mm gives 148. A paper whose sides stay 0 gives the floor of
// 20.
double PdfMarginInputMaximumMm(int32_t paperIndex) {
  double w = 0, h = 0;
  GetPdfPaperSizeMm(paperIndex, &w, &h);
  return std::max(20.0, (std::max(w, h) - 1.0) * 0.5);
}

// Two margins at the limit leave 1 mm of the smaller side: 210 x 297 mm gives 104.5.
double PdfMarginLimitMm(int32_t paperIndex) {
  double w = 0, h = 0;
  if (!GetPdfPaperSizeMm(paperIndex, &w, &h) || w <= 0 || h <= 0) return 0;
  return std::max(0.0, (std::min(w, h) - 1.0) * 0.5);
}

// A paper without a size has limit 0, so even a zero margin is refused for it.
bool IsPdfMarginAccepted(int32_t paperIndex, double marginMm) {
  const double limit = PdfMarginLimitMm(paperIndex);
  return limit > 0 && std::isfinite(marginMm) && marginMm >= 0 && marginMm <= limit;
}

double CustomPaperMmToUnit(double mm, int unit) { return unit == 1 ? mm : mm / 25.4; }
double CustomPaperUnitToMm(double value, int unit) { return unit == 1 ? value : value * 25.4; }

// Both maxima are tested before either minimum, and only the first failure is reported. In inches,
// width 0.05 with height 200 returns field 1 and 118.11; the width is caught only by another call.
QVCustomPaperCheck CheckCustomPaperSize(double width, double height, int unit) {
  QVCustomPaperCheck check;
  const bool mm = unit == 1;
  const double maximum = mm ? kCustomPaperMaxMm : kCustomPaperMaxInches;
  const double minimum = mm ? kCustomPaperMinMm : kCustomPaperMinInches;
  const char* unitText = mm ? "mm" : "in";
  const double values[2] = {width, height};
  for (int i = 0; i < 2; ++i) {
    if (values[i] > maximum) {
      check = {false, i, maximum, {}};
      std::snprintf(check.message, sizeof check.message,
                    "The width and height cannot exceed %.2f %s", maximum, unitText);
      return check;
    }
  }
  for (int i = 0; i < 2; ++i) {
    // A value that is no number at all is refused like one below the minimum.
    if (!(values[i] >= minimum)) {
      check = {false, i, minimum, {}};
      std::snprintf(check.message, sizeof check.message,
                    "The width and height cannot be below %.2f %s", minimum, unitText);
      return check;
    }
  }
  return check;
}

// Items beyond capacity are dropped silently, and the return value counts those written. The long
// list needs 38 entries, the short one 9.
int BuildPdfPaperList(bool longList, bool fitFirst, QVPdfPaperItem* out, int capacity) {
  const QVPdfPaperItem* base = longList ? kLongList : kShortList;
  const int baseCount = longList ? int(std::size(kLongList)) : int(std::size(kShortList));
  int n = 0;
  auto add = [&](QVPdfPaperItem item) {
    if (n < capacity) out[n++] = item;
  };
  if (fitFirst) {
    add({"Fit to Image", 80});
    add({nullptr, -1});
  }
  for (int i = 0; i < baseCount; ++i) add(base[i]);
  if (!fitFirst) {
    add({nullptr, -1});
    add({"Fit to Image", 80});
  }
  return n;
}
