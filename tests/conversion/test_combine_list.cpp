// The combine list's rows (name, format, folder, pages) read from real files, and its row moves.
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "codecs/LImageFileIO.h"
#include "conversion/combine/CombineImageList.h"
#include "conversion/combine/CombineJob.h"
#include "conversion/job/FileStatus.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"
#include "tests/support/TestSupport.h"

namespace {

class ListProgress : public LDefaultProgressHandler {
 public:
  bool IsCancelled() override { return cancelled; }
  void SetStatusText(const char* text, int line) override {
    if (line == 1) lines.push_back(text ? text : "");
  }
  void ShowMessage(const char* text) override { messages.push_back(text ? text : ""); }
  bool cancelled = false;
  std::vector<std::string> lines, messages;
};

// Zeroing the pixels makes the picture's contents depend on its size alone. The result is false
// when the buffer cannot be created or the file cannot be saved.
bool WriteSmallPng(const std::string& path, int w, int h) {
  LImageBuffer image;
  if (!image.Create(w, h, PixelFormatBGR24)) return false;
  image.ZeroPixels();
  return SaveImageFile(&image, path.c_str());
}

class CombineImageListTest : public ::testing::Test {
 protected:
  // The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a
  // value; the path comes back even when the write failed.
  std::string Png(const std::string& name, int w = 6, int h = 4) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(WriteSmallPng(path, w, h));
    return path;
  }
  // A TIFF of n pages, made by the combine itself.
  std::string MultiPageTiff(const std::string& name, int n) {
    // One small PNG per page is written first, page0.png onwards, and the job lists them in page
    // order. The job holds a pointer to the fixture's options, and a second call in one test
    // reuses the same page names.
    QVCombineJob job;
    job.options = &options;
    for (int i = 0; i < n; ++i) job.files.push_back(Png("page" + std::to_string(i) + ".png"));
    job.outputPath = dir.file(name);
    ListProgress quiet;
    EXPECT_EQ(CombineFiles(job, quiet), kFileStatusConverted);
    return job.outputPath;
  }

  qvtest::TempDir dir;
  ConversionOptions options;
};

TEST_F(CombineImageListTest, RowsShowNameFormatFolderAndPages) {
  const std::string png = Png("holiday.png");
  const std::string tiff = MultiPageTiff("four.tif", 4);
  const std::string bare = dir.file("noextension");
  // The PNG's bytes under a name with no extension: the format shown must come from the contents,
  // while the name column shows the whole file name.
  ASSERT_TRUE(qvtest::WriteFile(bare, qvtest::ReadFile(png)));
  std::vector<std::string> files = {png, tiff, bare};

  std::string heic, heif;
  const std::string heifEnc = qvtest::FindTool("heif-enc");
  if (!heifEnc.empty()) {
    heic = dir.file("x.HEIC");
    heif = dir.file("y.heif");
    // Both HEIF files are encoded from this one picture, so the differing HEIC and HEIF in the
    // format column follow from their extensions, whose letter case does not matter.
    const std::string source = Png("for-heif.png", 64, 64);
    ASSERT_EQ(qvtest::RunTool({heifEnc, "-o", heic, source}).exitCode, 0);
    ASSERT_EQ(qvtest::RunTool({heifEnc, "-o", heif, source}).exitCode, 0);
    files.push_back(heic);
    files.push_back(heif);
  }

  ListProgress progress;
  std::vector<QVCombineImageRow> rows;
  ASSERT_EQ(AddImageFilesToList(progress, files, options, rows), 0)
      << testing::PrintToString(progress.messages);
  // The loop below indexes files and expected by row, so a wrong count has to end the test here.
  ASSERT_EQ(rows.size(), files.size());
  struct Expect {
    const char* name;
    const char* format;
    uint64_t pages;
  } expected[] = {{"holiday", "PNG", 1},
                  {"four", "TIFF", 4},
                  {"noextension", "PNG", 1},
                  {"x", "HEIC", 1},
                  {"y", "HEIF", 1}};
  // Without heif-enc there are three rows, and the last two expected entries are not reached.
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].path, files[i]);
    EXPECT_EQ(rows[i].name, expected[i].name);
    EXPECT_EQ(rows[i].format, expected[i].format) << files[i];
    EXPECT_EQ(rows[i].folder, dir.path());
    EXPECT_EQ(rows[i].pages, expected[i].pages) << files[i];
  }
  EXPECT_EQ(progress.lines.front(), "Adding holiday.png");
  // The skip comes last, so the rows of the other files have been checked by then.
  if (heifEnc.empty()) GTEST_SKIP() << "heif-enc is not installed: HEIC names not checked";
}

// A file that is no picture to read (missing, a folder, a pipe, unknown contents) stops the
// filling; one the reader refuses (a cut TIFF) keeps its row, of no known pages, for the run to
// leave out with its reason.
TEST_F(CombineImageListTest, AFileThatCannotBeListedStopsTheFilling) {
  const std::string good = Png("good.png");
  const std::string folder = dir.file("folder.png");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // Opening a pipe for reading normally waits for a writer, and there is none here, so an attempt
  // to read it like a file could hang the test.
  const std::string fifo = dir.file("pipe.tif");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string tiff = MultiPageTiff("cut.tif", 2);
  const std::string bytes = qvtest::ReadFile(tiff);
  // Sixteen bytes keep the TIFF signature at the start but cut off what describes the pages, so
  // the file is recognised and yet cannot be read.
  ASSERT_TRUE(qvtest::WriteFile(tiff, bytes.substr(0, 16)));
  const std::string unknown = dir.file("notes.txt");
  ASSERT_TRUE(qvtest::WriteFile(unknown, "just some words, no picture"));

  // Each path sits between two good files. The one row left shows that the file before it stays
  // listed and that the one after it is not tried.
  for (const std::string& path : {dir.file("missing.png"), folder, fifo, unknown}) {
    ListProgress progress;
    std::vector<QVCombineImageRow> rows;
    EXPECT_EQ(AddImageFilesToList(progress, {good, path, good}, options, rows), 2) << path;
    EXPECT_EQ(rows.size(), 1u) << path;
  }
  // With the cut TIFF in the middle the result is 0 and the third file still gets its row, so a
  // row with 0 pages does not end the filling.
  ListProgress progress;
  std::vector<QVCombineImageRow> rows;
  EXPECT_EQ(AddImageFilesToList(progress, {good, tiff, good}, options, rows), 0);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].path, tiff);
  EXPECT_EQ(rows[1].pages, 0u);
  EXPECT_EQ(rows[2].pages, 1u);
  EXPECT_TRUE(progress.messages.empty()) << testing::PrintToString(progress.messages);

  // Cancelled before the start, the result is 1, unlike the 2 for a file that cannot be listed.
  ListProgress cancelled;
  cancelled.cancelled = true;
  rows.clear();
  EXPECT_EQ(AddImageFilesToList(cancelled, {good}, options, rows), 1);
}

TEST(CombineImageListMoves, DropOffsetsAndRowMoves) {
  struct Case {
    int count, drop, selected, offset;
  } cases[] = {
      {5, 3, 0, 2},    // the first of five dropped on row 3 ends as the third row
      {5, 0, 3, -3},   // upward: the full distance
      {5, 9, 0, 4},    // beyond the end: the last place
      {5, -2, 2, -2},  // before the start: the first place
      {5, 2, 2, 0},
  };
  for (const Case& c : cases) {
    // Moving down, the row leaves its old place first, which shifts the target up by one: 3 - 0 -
    // 1 = 2. Moving up shifts nothing before the target, so 0 - 3 = -3.
    EXPECT_EQ(GetListDropOffset(c.count, c.drop, c.selected), c.offset)
        << c.drop << " " << c.selected;
  }

  std::vector<QVCombineImageRow> rows(5);
  for (int i = 0; i < 5; ++i) rows[size_t(i)].name = std::string(1, char('a' + i));
  const auto names = [&rows] {
    std::string s;
    for (const auto& r : rows) s += r.name;
    return s;
  };
  // The offset of 2 takes "a" from row 0 to row 2, just before "d", the row it was dropped on.
  ASSERT_TRUE(MoveImageRow(rows, 0, GetListDropOffset(5, 3, 0)));
  EXPECT_EQ(names(), "bcade");
  EXPECT_TRUE(MoveImageRow(rows, 4, -1));  // "Move up"
  EXPECT_EQ(names(), "bcaed");
  EXPECT_FALSE(MoveImageRow(rows, 0, -1));  // the first row cannot move up
  EXPECT_FALSE(MoveImageRow(rows, 4, 1));
  EXPECT_EQ(names(), "bcaed");
}

TEST(CombineImageListTexts, SizeTextsAndMoveButtons) {
  // Sizes are shown in megabytes of 1048576 bytes. Zero is a dash, a tiny file shows 0.01 rather
  // than 0.00 (1023 bytes are about 0.001), and 10485759 rounds to 10.00. The last size does not
  // fit in 32 bits.
  struct Size {
    uint64_t bytes;
    const char* text;
  } sizes[] = {{0, "-"},          {5000, "0.01"},      {10240, "0.01"}, {1048576, "1.00"},
               {1572864, "1.50"}, {10485759, "10.00"}, {1023, "0.01"},  {5368709120ull, "5120.00"}};
  for (const Size& c : sizes) EXPECT_EQ(FormatCombineFileSize(c.bytes), c.text) << c.bytes;

  // A button is on only with exactly one row selected and a neighbour on that side: row 0 of 5 can
  // go down, row 4 can go up, and a lone row can do neither.
  struct Buttons {
    int selected, row, count;
    bool up, down;
  } buttons[] = {{1, 0, 5, false, true},  {1, 2, 5, true, true},    {1, 4, 5, true, false},
                 {1, 0, 1, false, false}, {0, -1, 5, false, false}, {2, 1, 5, false, false}};
  for (const Buttons& b : buttons) {
    // Starting from the opposite of the expected values proves that both outputs are written, also
    // when the answer is false.
    bool up = !b.up, down = !b.down;
    GetMoveButtonStates(b.selected, b.row, b.count, &up, &down);
    EXPECT_EQ(up, b.up) << b.selected << " " << b.row;
    EXPECT_EQ(down, b.down) << b.selected << " " << b.row;
  }
}

TEST_F(CombineImageListTest, SizesOfTheFilesThatExistAreSummed) {
  ASSERT_TRUE(qvtest::WriteFile(dir.file("a.bin"), std::string(1000, 'a')));
  ASSERT_TRUE(qvtest::WriteFile(dir.file("b.bin"), std::string(234, 'b')));
  // The missing file and the folder add nothing, leaving 1000 + 234 = 1234.
  EXPECT_EQ(SumExistingFileSizes(
                {dir.file("a.bin"), dir.file("gone.bin"), dir.file("b.bin"), dir.path()}),
            1234u);
}

}  // namespace
