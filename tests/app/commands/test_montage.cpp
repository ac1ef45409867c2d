// The montage of "Print Many Images on a Page" and the HTML5 output's image set: grids by image
// count, cells, the page cap with its gaps, placement without holes, and the buffer bound.
#include <gtest/gtest.h>

#include "app/main_window/QVMontage.h"
#include "base/threads/LProgressHandler.h"
#include "image/support/LoadImageFile.h"
#include "options/ConversionOptions.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolImages.h"

namespace {

TEST(Montage, GridByImageCount) {
  struct Case { int n, columns, rows, pages, rowsPerPage; };
  const Case cases[] = {{3, 1, 3, 1, 3}, {5, 2, 3, 1, 3},  {6, 2, 3, 1, 3},  {7, 2, 4, 1, 4},
                        {8, 2, 4, 1, 4}, {9, 3, 3, 1, 3},  {12, 3, 4, 1, 4}, {16, 4, 4, 1, 4},
                        {11, 2, 6, 2, 5}, {1, 2, 1, 1, 1}, {2, 1, 2, 1, 2},  {25, 2, 13, 3, 5}};
  for (const Case& c : cases) {
    const QVMontageGrid g = ComputeMontageGrid(c.n, 100, 100, 100, 100, 10);
    EXPECT_EQ(g.columns, c.columns) << c.n;
    EXPECT_EQ(g.rows, c.rows) << c.n;
    EXPECT_EQ(g.pages, c.pages) << c.n;
    EXPECT_EQ(g.rowsPerPage, c.rowsPerPage) << c.n;
  }
  const QVMontageGrid g = ComputeMontageGrid(2, 100, 300, 100, 200, 10);
  EXPECT_EQ(g.cellWidth, 200);
  EXPECT_EQ(g.cellHeight, 150);
  EXPECT_EQ(g.pageWidth, 200);
  EXPECT_EQ(g.pageHeight, 2 * 150 + 10);
}

TEST(Montage, CappedPageScalesTheGapsWithTheCellsSoNothingIsClipped) {
  // 16 images of 4000 x 3000: 16030 x 12030 before the cap.
  const QVMontageGrid g = ComputeMontageGrid(16, 4000, 4000, 3000, 3000, 10);
  const float s = 8000.0f / 16030.0f;
  EXPECT_EQ(g.cellWidth, int(4000 * s + 0.5f));
  EXPECT_EQ(g.cellHeight, int(3000 * s + 0.5f));
  EXPECT_EQ(g.gap, 5);
  EXPECT_LE(g.pageWidth, kMontagePageLimit);
  EXPECT_LE(g.pageHeight, kMontagePageLimit);
  // The last column and row end on the page.
  EXPECT_EQ(g.pageWidth, 4 * g.cellWidth + 3 * g.gap);
  EXPECT_EQ(g.pageHeight, 4 * g.cellHeight + 3 * g.gap);
  // Tall pages: the height is the capped side.
  const QVMontageGrid tall = ComputeMontageGrid(5, 1000, 1000, 4000, 4000, 40);
  EXPECT_EQ(tall.pageHeight, tall.rowsPerPage * tall.cellHeight + (tall.rowsPerPage - 1) * tall.gap);
  EXPECT_LE(tall.pageHeight, kMontagePageLimit);
  EXPECT_LT(tall.gap, 40);
}

// Images of known colour per path; "bad" paths fail to load.
int FakeLoad(LProgressHandler&, const std::string& path, LImageBuffer& out) {
  if (path.rfind("bad", 0) == 0) return 2;
  const int w = path == "wide" ? 400 : 200;
  out.Create(w, 200, 0);
  const uint32_t colour = path == "wide" ? 0xFF0000FFu : 0xFF00FF00u;  // blue, green
  out.Fill(&colour);
  return 0;
}

uint32_t Pixel(const LImageBuffer& image, int x, int y) {
  const uint8_t* p = image.GetPixels() + uint64_t(y) * image.GetStride() + 4 * x;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST(Montage, PagesPlaceEveryLoadedImageInTheNextCellAndSkipFailures) {
  LDefaultProgressHandler progress;
  std::vector<LImageBuffer> pages(1);
  const std::vector<std::string> paths = {"a", "bad1", "wide", "b"};
  ASSERT_EQ(BuildMontagePages(progress, paths, pages, 10, FakeLoad), 0);
  // Three loaded: 1 column x 3 rows; cell (200 + 400) / 2 = 300 wide, 200 high.
  ASSERT_EQ(pages.size(), 1u);
  const LImageBuffer& page = pages[0];
  EXPECT_EQ(page.GetWidth(), 300);
  EXPECT_EQ(page.GetHeight(), 3 * 200 + 2 * 10);
  // Row 0: "a" fitted to 200 x 200, centred: white margin at x 10, green at the centre.
  EXPECT_EQ(Pixel(page, 10, 100), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(page, 150, 100), 0xFF00FF00u);
  // Row 1 is "wide" (the failure took no cell): 300 x 150, centred vertically in 200.
  EXPECT_EQ(Pixel(page, 5, 210 + 100), 0xFF0000FFu);
  EXPECT_EQ(Pixel(page, 150, 210 + 10), 0xFFFFFFFFu);
  // Gap rows stay white.
  EXPECT_EQ(Pixel(page, 150, 205), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(page, 150, 420 + 100), 0xFF00FF00u);

  std::vector<LImageBuffer> untouched(2);
  EXPECT_EQ(BuildMontagePages(progress, {"bad1", "bad2"}, untouched, 10, FakeLoad), 2);
  EXPECT_EQ(untouched.size(), 2u);
}

TEST(Montage, ImageSetNeverWritesPastItsBuffers) {
  qvtest::TempDir dir;
  const std::string gif = dir.file("anim.gif"), png = dir.file("one.png");
  ASSERT_TRUE(qvtest::SaveFrames(gif, kImageCodecGIF, 4));
  ASSERT_TRUE(qvtest::SavePicture(png, 30, 20, 1));
  ConversionOptions options;
  LDefaultProgressHandler progress;
  // Counted before the files changed: room for 3 of the 5 frames.
  QVHtml5ImageSet small(3);
  ASSERT_EQ(LoadSelectedImages(progress, {gif, png}, options, small), 0);
  EXPECT_EQ(small.filled, 3u);
  for (const LImageBuffer& image : small.images) EXPECT_TRUE(image.IsValid());

  QVHtml5ImageSet all(5);
  ASSERT_EQ(LoadSelectedImages(progress, {gif, dir.file("missing.png"), png}, options, all), 0);
  EXPECT_EQ(all.filled, 5u);
  EXPECT_EQ(all.widest, 30);
  EXPECT_EQ(all.tallest, 20);
  EXPECT_EQ(all.images[4].GetWidth(), 30);
  // A file that gave nothing, missing or past the buffers, is named: it must not be told as
  // converted.
  EXPECT_EQ(all.unread, std::vector<std::string>{dir.file("missing.png")});
  EXPECT_EQ(small.unread, std::vector<std::string>{png});
}

}  // namespace

namespace {

TEST(Html5Output, SelectedFramesBecomeAPageThatChromiumDraws) {
  QV_REQUIRE_TOOL(chromium, "chromium");
  qvtest::TempDir dir;
  const std::string gif = dir.file("anim.gif"), png = dir.file("red.png");
  ASSERT_TRUE(qvtest::SaveFrames(gif, kImageCodecGIF, 2, 64, 48));
  LImageBuffer red;
  red.Create(64, 48, 0);
  const uint32_t colour = 0xFFFF0000u;
  red.Fill(&colour);
  ASSERT_TRUE(SaveImageFile(&red, png.c_str()));
  const std::vector<std::string> paths = {png, gif};
  ASSERT_EQ(CountHtml5Frames(paths), 3u);
  ConversionOptions options;
  LDefaultProgressHandler progress;
  QVHtml5ImageSet set(CountHtml5Frames(paths));
  ASSERT_EQ(LoadSelectedImages(progress, paths, options, set), 0);
  std::string page;
  ASSERT_EQ(WriteHtml5Output(progress, set, dir.path(), set.widest, set.tallest, options, &page), 0);
  EXPECT_EQ(page.rfind(dir.path() + "/html5 ", 0), 0u);
  std::string error;
  const qvtest::ToolImage shot =
      qvtest::ShootPageInChromium(page + "/index.html", 200, 150, 300, dir.path(), &error);
  ASSERT_GT(shot.width, 9 + 32) << error;
  // The first picture, red, fills the canvas inside the body's margin and the canvas border.
  EXPECT_EQ(shot.Rgb(9 + 32, 9 + 24), 0xFF0000u);
}

}  // namespace
