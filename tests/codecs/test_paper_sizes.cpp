// The paper table and the PDF paper index: sizes by paper id, sizes in dots, and the paper and
// orientation each index names.
#include <gtest/gtest.h>

#include "codecs/PaperSizes.h"

namespace {

TEST(PaperSizesTable, SizesByPaperId) {
  struct Case {
    int id;
    double width, height;
  } cases[] = {{5, 210, 297},        {1, 841, 1189}, {11, 26, 37},   {28, 215.9, 279.4},
               {37, 127.54, 178.54}, {41, 80, 5000}, {43, 210, 297}, {0, 0, 0},
               {42, 0, 0},           {45, 0, 0},     {-1, 0, 0}};
  for (const Case& c : cases) {
    // The outputs start at -1 so that an id without a paper is seen to set both to 0, not to leave
    // them alone.
    double w = -1, h = -1;
    EXPECT_EQ(GetPaperSizeMm(c.id, &w, &h), c.width > 0) << c.id;
    EXPECT_DOUBLE_EQ(w, c.width) << c.id;
    EXPECT_DOUBLE_EQ(h, c.height) << c.id;
  }
  ASSERT_NE(GetPaperRecord(38), nullptr);
  EXPECT_STREQ(GetPaperRecord(38)->name, "Thermal paper - 56mm");
  // Id 43 has a size, 210 x 297 in the cases above, but no record, so a known size doesn't promise
  // a record to read.
  EXPECT_EQ(GetPaperRecord(43), nullptr);
}

TEST(PaperSizesTable, DotsLeaveTheOutputsAloneWithoutAPaper) {
  uint64_t w = 7, h = 9;
  EXPECT_TRUE(GetPaperSizeInDots(5, 72, &w, &h));
  // 210 mm / 25.4 * 72 is 595.28 dots, and 297 mm gives 841.89, which rounding would turn into
  // 842.
  EXPECT_EQ(w, 595u);
  EXPECT_EQ(h, 841u);  // truncated
  EXPECT_TRUE(GetPaperSizeInDots(28, 72, &w, &h));
  EXPECT_EQ(w, 612u);
  EXPECT_EQ(h, 792u);
  w = 7, h = 9;
  EXPECT_FALSE(GetPaperSizeInDots(0, 72, &w, &h));
  EXPECT_EQ(w, 7u);
  EXPECT_EQ(h, 9u);
}

TEST(PaperSizesPdfIndex, PapersOrientationsAndResolutions) {
  struct Case {
    int index;
    double width, height;
    int dpi;
  } cases[] = {{0, 210, 297, 72},      {12, 297, 210, 72}, {4, 279.4, 215.9, 150},
               {5, 215.9, 279.4, 600}, {24, 148, 210, 72}, {31, 148, 105, 72},
               {26, 56, 5000, 96},     {80, 297, 210, 72}, {78, 279.4, 431.8, 72}};
  for (const Case& c : cases) {
    double w, h;
    // An assert, not an expect: w and h have no initial value, so the comparisons below may run
    // only after a successful call.
    ASSERT_TRUE(GetPdfPaperSizeMm(c.index, &w, &h)) << c.index;
    EXPECT_DOUBLE_EQ(w, c.width) << c.index;
    EXPECT_DOUBLE_EQ(h, c.height) << c.index;
    EXPECT_EQ(GetPdfPaperIndexResolution(c.index), c.dpi) << c.index;
  }
  double w, h;
  EXPECT_FALSE(GetPdfPaperSizeMm(83, &w, &h));
  // Unlike the lookup in dots, which keeps the caller's values, a failed lookup by index sets the
  // width to 0.
  EXPECT_EQ(w, 0);
  EXPECT_FALSE(IsValidPdfPaperIndex(-1));
  EXPECT_TRUE(IsValidPdfPaperIndex(82));
}

}  // namespace
