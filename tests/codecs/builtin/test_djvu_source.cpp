// DjVu documents read through Debian's converter: a 2-page document made here with c44 and djvm
// opens as 2 frames in page order; names holding "$(...)" or starting with '-' run nothing and
// still open; a broken document fails and leaves no temporary files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../image/ImageTestUtil.h"
#include "../ImageFileTestUtil.h"
#include "../PhotoCodecTestUtil.h"
#include "TestSupport.h"
#include "codecs/LImageSource.h"
#include "codecs/builtin/DjvuImageSource.h"

namespace {

// A uniform page of the colour as a PPM file.
std::string Page(int width, int height, uint32_t colour) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(width, height, PixelFormatBGRA32));
  image.Fill(&colour);
  return imagetest::EncodeNetpbm(image, false);
}

// Each test gets a freshly made two-page document and a cache folder of its own. SetUp codes two
// PPM pages with c44 and joins them with djvm; ExpectTwoPages then opens a path and checks both
// frames.
class DjvuSource : public ::testing::Test {
 protected:
  void SetUp() override {
    c44 = qvtest::FindTool("c44");
    djvm = qvtest::FindTool("djvm");
    if (c44.empty() || djvm.empty() || qvtest::FindTool("ddjvu").empty())
      GTEST_SKIP() << "djvulibre-bin is not installed";
    // Sends the cache into a temporary folder, where the tests can list what a conversion leaves
    // behind. TearDown runs even after a skip or a failure in SetUp, and removes the variable
    // instead of restoring an earlier value.
    setenv("XDG_CACHE_HOME", caches.path().c_str(), 1);
    ASSERT_TRUE(qvtest::WriteFile(dir.file("p1.ppm"), Page(64, 48, 0xFFD02020)));
    ASSERT_TRUE(qvtest::WriteFile(dir.file("p2.ppm"), Page(40, 30, 0xFF2040D0)));
    for (const char* page : {"p1", "p2"}) {
      ASSERT_EQ(qvtest::RunTool({c44, dir.file(std::string(page) + ".ppm"),
                                 dir.file(std::string(page) + ".djvu")})
                    .exitCode,
                0);
    }
    document = dir.file("doc.djvu");
    // The argument order sets the page order, and the pages differ in size and colour so that a
    // swap shows.
    ASSERT_EQ(qvtest::RunTool({djvm, "-c", document, dir.file("p1.djvu"), dir.file("p2.djvu")})
                  .exitCode,
              0);
  }
  void TearDown() override { unsetenv("XDG_CACHE_HOME"); }

  // A failed ASSERT in here ends only this helper; the calling test carries on.
  void ExpectTwoPages(const std::string& path) {
    LImageFileReader reader;
    ASSERT_EQ(reader.Open(nullptr, path.c_str(), 3000), 0) << path;
    ASSERT_EQ(reader.GetFrameCount(), 2u);
    const struct {
      int width, height;
      uint32_t colour;
    } pages[] = {{64, 48, 0xD02020}, {40, 30, 0x2040D0}};
    for (uint64_t n = 1; n <= 2; ++n) {
      LImageBuffer page;
      ASSERT_EQ(reader.DecodeFrame(nullptr, &page, n), 0);
      EXPECT_EQ(page.GetWidth(), pages[n - 1].width);
      EXPECT_EQ(page.GetHeight(), pages[n - 1].height);
      // c44 codes with loss, so one pixel at the centre is compared, with up to 24 levels of
      // difference per channel.
      const uint32_t got = phototest::PixelWord(page, page.GetWidth() / 2, page.GetHeight() / 2);
      for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(int((got >> shift) & 255), int((pages[n - 1].colour >> shift) & 255), 24);
    }
    // Frames count from 1, so 3 is just past the end and is refused even without an output image.
    EXPECT_EQ(reader.DecodeFrame(nullptr, nullptr, 3), 2);
    reader.Close();
    // The converted pages went with the source.
    EXPECT_TRUE(imagefiletest::FolderEntries(caches.path() + "/Quorvanta").empty());
  }

  qvtest::TempDir dir, caches;
  std::string c44, djvm, document;
};

TEST_F(DjvuSource, TwoPagesLoadAsTwoFrames) { ExpectTwoPages(document); }

TEST_F(DjvuSource, NamesRunNothing) {
  const std::string tricky = dir.file("$(touch pwned).djvu");
  ASSERT_TRUE(qvtest::WriteFile(tricky, qvtest::ReadFile(document)));
  ExpectTwoPages(tricky);
  ASSERT_TRUE(qvtest::WriteFile(dir.file("-leading.djvu"), qvtest::ReadFile(document)));
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // An absolute path would begin with '/', so only a relative name can put the '-' first. The
  // listing below is taken before the folder is left again.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ExpectTwoPages("-leading.djvu");
  const std::vector<std::string> entries = imagefiletest::FolderEntries(dir.path());
  ASSERT_EQ(chdir(previous), 0);
  for (const std::string& name : entries) EXPECT_NE(name, "pwned");
  // A shell would have run the first name in the folder the test started in, so that place is
  // checked as well.
  EXPECT_NE(access((std::string(previous) + "/pwned").c_str(), F_OK), 0);
}

TEST_F(DjvuSource, BrokenDocumentsFail) {
  const std::string broken = dir.file("broken.djvu");
  // Forty bytes keep the start of the file but not its pages.
  ASSERT_TRUE(qvtest::WriteFile(broken, qvtest::ReadFile(document).substr(0, 40)));
  LDjvuImageSource source(broken.c_str());
  EXPECT_EQ(source.Open(nullptr), 2);
  EXPECT_EQ(source.GetFrameCount(), 0u);
  LImageBuffer out;
  EXPECT_EQ(source.DecodeFrame(nullptr, &out, 1), 2);
  LDjvuImageSource missing(dir.file("absent.djvu").c_str());
  EXPECT_EQ(missing.Open(nullptr), 2);
  // Both sources are still alive here, so the failed Open itself must have cleaned up, not a
  // destructor.
  EXPECT_TRUE(imagefiletest::FolderEntries(caches.path() + "/Quorvanta").empty());
}

}  // namespace
