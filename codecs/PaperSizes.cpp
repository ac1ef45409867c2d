#include "codecs/PaperSizes.h"

#include "base/settings/QVSettingKeys.h"

namespace {

// The US and architectural papers are defined in inches; they are kept exact here, so that a
// Letter page is 612 x 792 points and not a point short.
const LPaperRecord kPapers[] = {
    {0, 0, 0, 0, "invalid", "Invalid"},
    {1, 841, 1189, 1, "a0", "A0"},
    {2, 594, 841, 1, "a1", "A1"},
    {3, 420, 594, 1, "a2", "A2"},
    {4, 297, 420, 1, "a3", "A3"},
    {5, 210, 297, 1, "a4", "A4"},
    {6, 148, 210, 1, "a5", "A5"},
    {7, 105, 148, 1, "a6", "A6"},
    {8, 75, 105, 1, "a7", "A7"},
    {9, 52, 74, 1, "a8", "A8"},
    {10, 37, 52, 1, "a9", "A9"},
    {11, 26, 37, 1, "a10", "A10"},
    {12, 1000, 1414, 2, "b0", "B0"},
    {13, 707, 1000, 2, "b1", "B1"},
    {14, 500, 707, 2, "b2", "B2"},
    {15, 353, 500, 2, "b3", "B3"},
    {16, 250, 353, 2, "b4", "B4"},
    {17, 176, 250, 2, "b5", "B5"},
    {18, 125, 176, 2, "b6", "B6"},
    {19, 88, 125, 2, "b7", "B7"},
    {20, 917, 1297, 3, "c0", "C0"},
    {21, 648, 917, 3, "c1", "C1"},
    {22, 458, 648, 3, "c2", "C2"},
    {23, 324, 458, 3, "c3", "C3"},
    {24, 229, 324, 3, "c4", "C4"},
    {25, 162, 229, 3, "c5", "C5"},
    {26, 114, 162, 3, "c6", "C6"},
    {27, 139.7, 215.9, 4, "usstatement", "Statement"},
    {28, 215.9, 279.4, 4, "usletter", "Letter"},
    {29, 215.9, 355.6, 4, "uslegal", "Legal"},
    {30, 279.4, 431.8, 4, "usledger", "Ledger"},
    {31, 279.4, 431.8, 4, "ustabloid", "Tabloid"},
    {32, 228.6, 304.8, 5, "archa", "Architectural A"},
    {33, 304.8, 457.2, 5, "archb", "Architectural B"},
    {34, 457.2, 609.6, 5, "archc", "Architectural C"},
    {35, 609.6, 914.4, 5, "archd", "Architectural D"},
    {36, 914.4, 1219.2, 5, "arche", "Architectural E"},
    {37, 127.54, 178.54, 6, "ostrelmanual", "Manual"},
    {38, 56, 5000, 7, "thermal56", "Thermal paper - 56mm"},
    {39, 57, 5000, 7, "thermal57", "Thermal paper - 57mm"},
    {40, 58, 5000, 7, "thermal58", "Thermal paper - 58mm"},
    {41, 80, 5000, 7, "thermal80", "Thermal paper - 80mm"},
    {42, 0, 0, 0, "max", "Max"},
};

// PDF paper index -> paper id; a negative entry is the turned paper.
constexpr int8_t kPdfPaperIndex[kPdfPaperIndexLimit + 1] = {
    5,   28,  29,  28,  -28, 28,  -28, 18,  37,  5,   28,  29,  -5,  -28, -29, 8,  1,
    -1,  2,   -2,  3,   -3,  4,   -4,  6,   7,   38,  39,  40,  41,  -6,  -7,  -8, 9,
    -9,  10,  -10, 11,  -11, 12,  -12, 13,  -13, 14,  -14, 15,  -15, 16,  -16, 17, -17,
    -18, 20,  -20, 21,  -21, 22,  -22, 23,  -23, 24,  -24, 25,  -25, 26,  -26, 32, -32,
    33,  -33, 34,  -34, 35,  -35, 36,  -36, 31,  -31, 30,  -30, -43, 44,  -44,
};

}  // namespace

const LPaperRecord* GetPaperRecord(int32_t paperId) {
  if (paperId < 0 || paperId >= int32_t(sizeof kPapers / sizeof kPapers[0])) return nullptr;
  return &kPapers[paperId];
}

bool GetPaperSizeMm(int32_t paperId, double* width, double* height) {
  double w = 0, h = 0;
  if (paperId == kPaperIdA4Placeholder) {
    w = 210, h = 297;
  } else if (paperId == kPaperIdCustom) {
    w = ReadSetting(PdfPageKeys::kWidthMm);
    h = ReadSetting(PdfPageKeys::kHeightMm);
  } else if (paperId >= 1 && paperId <= 41) {
    w = kPapers[paperId].width;
    h = kPapers[paperId].height;
  }
  if (width) *width = w;
  if (height) *height = h;
  return w > 0 && h > 0;
}

bool GetPaperSizeInDots(int32_t paperId, double dotsPerInch, uint64_t* width, uint64_t* height) {
  double w, h;
  if (!GetPaperSizeMm(paperId, &w, &h)) return false;
  const double dotsW = w / 25.4 * dotsPerInch, dotsH = h / 25.4 * dotsPerInch;
  // A custom size from the settings may be anything: out-of-range sizes are no size.
  if (!(dotsW >= 1 && dotsH >= 1 && dotsW < 1e12 && dotsH < 1e12)) return false;
  if (width) *width = uint64_t(dotsW);
  if (height) *height = uint64_t(dotsH);
  return true;
}

bool IsValidPdfPaperIndex(int32_t index) { return index >= 0 && index <= kPdfPaperIndexLimit; }

bool GetPdfPaperEntry(int32_t index, int32_t* paperId, bool* turned) {
  if (!IsValidPdfPaperIndex(index)) return false;
  const int entry = kPdfPaperIndex[index];
  if (paperId) *paperId = entry < 0 ? -entry : entry;
  if (turned) *turned = entry < 0;
  return true;
}

bool GetPdfPaperSizeMm(int32_t index, double* width, double* height) {
  int32_t paperId = 0;
  bool turned = false;
  double w = 0, h = 0;
  const bool known = GetPdfPaperEntry(index, &paperId, &turned) && GetPaperSizeMm(paperId, &w, &h);
  if (turned) {
    const double t = w;
    w = h;
    h = t;
  }
  if (width) *width = known ? w : 0;
  if (height) *height = known ? h : 0;
  return known;
}

int32_t GetPdfPaperIndexResolution(int32_t index) {
  if (!IsValidPdfPaperIndex(index)) return 0;
  if (index == 3 || index == 4) return 150;
  if (index == 5 || index == 6) return 600;
  if ((index >= 9 && index <= 11) || (index >= 26 && index <= 29)) return 96;
  return 72;
}
