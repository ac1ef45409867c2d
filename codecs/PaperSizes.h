// The paper table (sizes in millimetres by paper id) and the PDF paper index that the PDF settings
// store, with the paper, the orientation and the resolution each index stands for. Used by the
// PDF writers, printing and the PDF settings, none of which needs a window for it.
#pragma once

#include <cstdint>

struct LPaperRecord {
  int32_t id;
  double width;  // portrait, millimetres
  double height;
  int32_t category;  // 1 A, 2 B, 3 C, 4 US, 5 architectural, 6 manual, 7 thermal rolls; 0 none
  const char* key;
  const char* name;
};

// Paper ids without a row of the table.
enum : int32_t {
  kPaperIdA4Placeholder = 43,  // A4, standing in for "Fit to Image"
  kPaperIdCustom = 44,         // the PDF custom size of the settings
};

// The row of a paper id 0..42; null for any other id.
const LPaperRecord* GetPaperRecord(int32_t paperId);
// Width and height in millimetres: rows 1..41, 43 as A4, 44 from section "PDFPage" (keys
// "WidthInMillimeter" and "HeightInMillimeter", defaults 210 and 297); 0 x 0 and false for any
// other id.
bool GetPaperSizeMm(int32_t paperId, double* width, double* height);
// The size in dots at the resolution, truncated. Both outputs stay as they are (false) when the
// paper has no size, so callers preset a fallback.
bool GetPaperSizeInDots(int32_t paperId, double dotsPerInch, uint64_t* width, uint64_t* height);

constexpr int32_t kPdfPaperIndexLimit = 82;  // indices 0..82

bool IsValidPdfPaperIndex(int32_t index);
// The paper id a PDF paper index names and whether it is turned (width and height exchanged);
// false for an index outside 0..82.
bool GetPdfPaperEntry(int32_t index, int32_t* paperId, bool* turned);
// The index's size in millimetres, turned where the index says so; 0 x 0 and false outside
// 0..82.
bool GetPdfPaperSizeMm(int32_t index, double* width, double* height);
// The resolution an index stands for: 150 for 3 and 4, 600 for 5 and 6, 96 for 9, 10, 11 and
// 26..29, else 72; 0 outside 0..82.
int32_t GetPdfPaperIndexResolution(int32_t index);
