// The main window's conversion flow without a screen: adding and screening files, converting the
// selected rows, each row's status, the outcome bar, and which originals may go to the Trash.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "../base/SettingsTestSupport.h"
#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVAddFiles.h"
#include "app/main_window/QVConversionOutcome.h"
#include "app/settings/QVOutputFormats.h"
#include "base/files/LPath.h"
#include "base/settings/LSettings.h"
#include "conversion/job/FileListSupport.h"
#include "conversion/job/FileStatus.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/conversion/ConversionFixtures.h"

namespace {

// Gives a file's whole content as bytes. A file that can't be opened gives an empty string, the
// same as an empty file, so a comparison means something only against content known not to be
// empty.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buffer[65536];
  // The count fread returns is what gets appended, so zero bytes inside a picture survive. The
  // loop ends at 0, which stands for the end of the file and for a read error alike.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

// Gives each test an input and an output folder of its own below the temporary directory, on top
// of the settings that the base fixture prepares.
class MainConversion : public qvtest::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    cache = dir.cache();
    in = dir.file("in");
    out = dir.file("out");
    // A fatal failure here keeps the test body from running, so the tests can rely on both folders
    // being there.
    ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    // Stays empty when ImageMagick is missing. Tests that call Identify check for that first and
    // skip.
    identify = qvtest::FindTool("identify");
  }
  // The format ends in a semicolon and is printed once per frame, so a match with "JPEG 160 120;"
  // also shows that the file holds a single picture. The exit code is not looked at: a file that
  // can't be read shows up as a text that doesn't match.
  std::string Identify(const std::string& path) {
    return qvtest::RunTool({identify, "-format", "%m %w %h;", path}).output;
  }
  // The row of a listed path.
  const QVFileRow* Row(MainDialog& window, const std::string& path) {
    // Paths and rows run in parallel: the index of a path is the index of its row.
    for (size_t i = 0; i < window.Files().Paths().size(); ++i) {
      if (window.Files().Paths()[i] == path) return &window.Files().Rows()[i];
    }
    // Null means that the path is not listed, which the Trash test uses to show that a row has
    // left the list.
    return nullptr;
  }
  std::string cache, in, out, identify;
};

// Only the name is given, no such files are needed. Case doesn't matter (.JPG, .MKV) and a PDF
// counts as an image. The last cases are names without a usable extension: a leading dot starts a
// hidden name, and the dot in /a.dir/noext belongs to the folder.
TEST(FileScreening, KindsByExtension) {
  struct Case {
    const char* path;
    QVFileKind kind;
  } cases[] = {
      {"/a/photo.JPG", QVFileKind::kImage},       {"/a/scan.tiff", QVFileKind::kImage},
      {"/a/page.pdf", QVFileKind::kImage},        {"/a/x.HEIC", QVFileKind::kImage},
      {"/a/letter.docx", QVFileKind::kDocument},  {"/a/notes.txt", QVFileKind::kDocument},
      {"/a/song.MP3", QVFileKind::kAudio},        {"/a/take.flac", QVFileKind::kAudio},
      {"/a/clip.mp4", QVFileKind::kVideo},        {"/a/film.MKV", QVFileKind::kVideo},
      {"/a/pack.zip", QVFileKind::kArchive},      {"/a/b.tar", QVFileKind::kArchive},
      {"/a/part.stl", QVFileKind::kModel},        {"/a/scene.obj", QVFileKind::kModel},
      {"/a/data.xyz", QVFileKind::kUnsupported},  {"/a/README", QVFileKind::kUnsupported},
      {"/a/.hidden", QVFileKind::kUnsupported},   {"/a.dir/noext", QVFileKind::kUnsupported},
  };
  for (const Case& c : cases) EXPECT_EQ(ScreenFileKind(c.path), c.kind) << c.path;
}

TEST_F(MainConversion, AddingAFolderScreensEveryKindAndListsImagesOnce) {
  ASSERT_EQ(mkdir((in + "/sub").c_str(), 0755), 0);
  for (const char* name : {"a.png", "sub/b.jpg", "c.MP3", "d.mp4", "e.zip", "f.docx", "g.stl",
                           "noext", "weird \"$'\n.png"}) {
    // One byte is no picture in any format: screening goes by the name, and a broken image is
    // found out only when it is converted.
    ASSERT_TRUE(qvtest::WriteFile(in + "/" + name, "x"));
  }
  // Names that are not UTF-8 are paths like any other.
  const std::string latin1 = in + "/caf\xe9.png";
  ASSERT_TRUE(qvtest::WriteFile(latin1, "x"));
  // A pipe with a picture's name. Opening one to read can block until a writer comes, so it must
  // be neither listed nor counted; the one unsupported file in the message below is "noext".
  ASSERT_EQ(mkfifo((in + "/pipe.png").c_str(), 0644), 0);

  MainDialog window;
  QVFileCommands::AddFiles(window.Parts(), {in});
  // A set, so that the order in which the folder is walked doesn't matter.
  const std::set<std::string> listed(window.Files().Paths().begin(), window.Files().Paths().end());
  EXPECT_EQ(listed, (std::set<std::string>{in + "/a.png", in + "/sub/b.jpg", in + "/weird \"$'\n.png",
                                           latin1}));
  // The set above would hide a path listed twice; four selected rows for four different paths rule
  // that out, and show that new rows arrive selected.
  EXPECT_EQ(window.Files().SelectedCount(), 4u);
  // What was left out is said once, by kind.
  EXPECT_EQ(window.infoBar.message,
            "1 document, 1 audio, 1 video, 1 archive, 1 3D model, 1 unsupported file(s) not "
            "added: only images are converted.");
  for (const QVFileRow& row : window.Files().Rows()) {
    EXPECT_EQ(row.status, "Ready for conversion to " + OutputFormatName(window.Options().outputFormat.output));
    // -1 is the code of a row that no conversion has touched yet.
    EXPECT_EQ(row.statusCode, -1);
  }

  // The same files again: no new rows, each selected again, the duplicates said.
  window.Files().SelectAll(false);
  // The selection was cleared just before, so the count of 1 comes from this call alone: a.png,
  // named twice, is selected once, and the missing file adds no row.
  QVFileCommands::AddFiles(window.Parts(), {in + "/a.png", in + "/a.png", in + "/missing.png"});
  EXPECT_EQ(window.Files().Paths().size(), 4u);
  EXPECT_EQ(window.Files().SelectedCount(), 1u);
  EXPECT_EQ(window.infoBar.message,
            "There are duplications in file(s) added. The same file(s) are added only once.");
}

TEST_F(MainConversion, PathsAreAddedInTheOrderTheyWereChosen) {
  for (const char* name : {"1.png", "2.png", "3.png"}) ASSERT_TRUE(qvtest::WriteFile(in + "/" + name, "x"));
  MainDialog window;
  // Callers hand the chosen files last first.
  QVFileCommands::AddFiles(window.Parts(), {in + "/3.png", in + "/1.png", in + "/2.png"});
  // 3, 1, 2 handed over becomes 2, 1, 3: the reverse of the argument, and not an order sorted by
  // name.
  EXPECT_EQ(window.Files().Paths(), (std::vector<std::string>{in + "/2.png", in + "/1.png", in + "/3.png"}));
}

TEST_F(MainConversion, ConvertsTheSelectionAndEachRowSaysWhatHappened) {
  if (identify.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(qvtest::SavePicture(in + "/alpha.png", 320, 240, 1, true));
  ASSERT_TRUE(qvtest::SavePicture(in + "/photo.jpg", 400, 300, 2));
  ASSERT_TRUE(qvtest::SaveFrames(in + "/pages.tif", kImageCodecTIFF, 3, 64, 48));
  // The right PNG signature with text behind it: the name and the first eight bytes pass for a
  // PNG, so the failure comes from loading it.
  ASSERT_TRUE(qvtest::WriteFile(in + "/damaged.png", "\x89PNG\r\n\x1a\nnot a picture"));
  ASSERT_TRUE(qvtest::SavePicture(in + "/unselected.png", 10, 10, 3));

  MainDialog window;
  // This adds the files and sets the options; nothing is converted until Run below.
  window.OnCommandLine({"quorvanta", "-Add", in, "-OutputFormat", "JPG", "-Width", "160",
                        "-OutputFolder", out, "-Overwrite", "1"});
  ASSERT_EQ(window.Files().Paths().size(), 5u);
  // Selected by path, as the rows' order after adding a folder is not something this test fixes.
  for (size_t i = 0; i < window.Files().Rows().size(); ++i) {
    window.Files().SetSelected(i, window.Files().Paths()[i] != in + "/unselected.png");
  }
  // True although damaged.png fails: the result doesn't say that every file was converted, the
  // rows' codes do.
  ASSERT_TRUE(QVConversionCommands::Run(window.Parts()));

  // The whole folder is compared, so a leftover of the damaged file or an output of the unselected
  // one would fail here. The TIFF's three frames become three numbered files.
  EXPECT_EQ(qvtest::ListFolder(out),
            (std::set<std::string>{"alpha.jpg", "photo.jpg", "pages-page1.jpg", "pages-page2.jpg",
                                   "pages-page3.jpg"}));
  // Only the width is given and the height follows: 320x240 is halved to 160x120.
  EXPECT_EQ(Identify(out + "/alpha.jpg"), "JPEG 160 120;");
  // The 64x48 page is enlarged 2.5 times to the same size, so the width is a target and not just
  // an upper limit.
  EXPECT_EQ(Identify(out + "/pages-page2.jpg"), "JPEG 160 120;");
  struct Expect {
    const char* name;
    int32_t code;
    const char* text;
  } expects[] = {{"alpha.png", kFileStatusConverted, "Converted"},
                 {"photo.jpg", kFileStatusConverted, "Converted"},
                 {"pages.tif", kFileStatusConverted, "Converted"},
                 {"damaged.png", kFileStatusLoadFailed, "Corrupted or invalid file, load failed."},
                 {"unselected.png", -1, "Ready for conversion to JPG"}};
  for (const Expect& e : expects) {
    const QVFileRow* row = Row(window, in + "/" + e.name);
    ASSERT_NE(row, nullptr) << e.name;
    EXPECT_EQ(row->statusCode, e.code) << e.name;
    // The size of the output may follow the text.
    EXPECT_EQ(row->status.substr(0, std::string(e.text).size()), e.text) << e.name;
  }
  // A file failed: the bar says which and why, not that the conversion succeeded.
  EXPECT_EQ(window.infoBar.message,
            "1 of 4 files were not converted: Corrupted or invalid file, load failed (damaged.png).");
  // The count above is of the four selected rows, not the five listed. The button is there even
  // with a failure among them.
  EXPECT_EQ(window.infoBar.buttons[0].text, "Open Folder");
}

TEST_F(MainConversion, OverwriteBesideTheSourceKeepsTheSourceAndTheTrashTakesOnlyConvertedRows) {
  if (identify.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(qvtest::SavePicture(in + "/photo.jpg", 400, 300, 2));
  ASSERT_TRUE(qvtest::SavePicture(in + "/other.png", 200, 100, 3));
  ASSERT_TRUE(qvtest::WriteFile(in + "/damaged.png", "\x89PNG\r\n\x1a\nnot a picture"));
  ASSERT_TRUE(qvtest::SavePicture(in + "/combined.png", 20, 10, 4));
  // Read before the run, since the file is gone from this folder afterwards.
  const std::string photoBefore = ReadAll(in + "/photo.jpg");
  SetSettingString("Options", "DeleteOrig", "1");

  MainDialog window;
  // Outputs go beside their sources, so photo.jpg converted to JPG would land on its own source,
  // with overwriting switched on.
  window.OnCommandLine({"quorvanta", "-Add", in, "-OutputFormat", "JPG", "-Width", "100",
                        "-UseInputFolder", "-Overwrite", "1", "-SelectAll"});
  ASSERT_EQ(window.Files().Paths().size(), 4u);
  // A row that some earlier run combined, and a text that only looks converted: neither counts.
  for (size_t i = 0; i < window.Files().Rows().size(); ++i) {
    // Left out of the run, so that the status it gets below is the test's own.
    if (window.Files().Paths()[i] == in + "/combined.png") window.Files().SetSelected(i, false);
  }
  ASSERT_TRUE(QVConversionCommands::Run(window.Parts()));
  for (size_t i = 0; i < window.Files().Rows().size(); ++i) {
    if (window.Files().Paths()[i] != in + "/combined.png") continue;
    // The text says converted, the code says combined, and the row is selected: the file can stay
    // out of the Trash only if the code decides.
    window.Files().SetStatus(i, "Converted (1 KB)");
    window.Files().SetStatusCode(i, kFileStatusCombined);
    window.Files().SetSelected(i, true);
  }
  QVOutcomeCommands::CollectConvertedOriginals(window.Parts(), {in + "/other.jpg"});

  // The desktop's Trash keeps the files themselves in its "files" folder.
  const std::string trash = data + "/Trash/files";
  // Overwrite never writes over the source: the JPEG got a numbered name, and the source went
  // to the Trash only because its output is a file of its own.
  EXPECT_EQ(ReadAll(trash + "/photo.jpg"), photoBefore);
  // 400x300 at a width of 100 gives a height of 75.
  EXPECT_EQ(Identify(in + "/photo-1.jpg"), "JPEG 100 75;");
  // The PNG whose JPEG is a file of its own went to the Trash and left the list.
  EXPECT_EQ(access((in + "/other.png").c_str(), F_OK), -1);
  EXPECT_EQ(access((trash + "/other.png").c_str(), F_OK), 0);
  EXPECT_EQ(access((in + "/other.jpg").c_str(), F_OK), 0);
  // The damaged and the combined file are untouched.
  EXPECT_EQ(access((in + "/damaged.png").c_str(), F_OK), 0);
  EXPECT_EQ(access((in + "/combined.png").c_str(), F_OK), 0);
  EXPECT_EQ(Row(window, in + "/other.png"), nullptr);
  // A file that failed keeps its row.
  ASSERT_NE(Row(window, in + "/damaged.png"), nullptr);
  EXPECT_EQ(Row(window, in + "/photo.jpg"), nullptr);
}

// Sizes below a megabyte are whole KB, with 500 bytes shown as 1 KB and not 0; from 1048576 bytes
// on they are MB with two decimals, so 1310720 / 1048576 gives 1.25.
TEST(ConversionOutcome, OutputSizeTexts) {
  qvtest::TempDir dir;
  struct Case {
    const char* name;
    uint64_t size;
    const char* text;
  } cases[] = {{"small", 500, "1 KB"},        {"kb", 350 * 1024, "350 KB"},
               {"mb", 1048576, "1.00 MB"},    {"big", 1310720, "1.25 MB"},
               {"empty", 0, "- MB"}};
  std::vector<std::string> outputs;
  for (const Case& c : cases) {
    outputs.push_back(dir.file(std::string(c.name) + ".jpg"));
    ASSERT_TRUE(qvtest::WriteFile(outputs.back(), std::string(c.size, 'x')));
  }
  // Asked only after all five files are written, so each name has to find its own output in the
  // full list.
  for (const Case& c : cases) EXPECT_EQ(FormatOutputFileSize(outputs, c.name), c.text) << c.name;
  // No output of that name gives no text at all, whereas an output that is listed but gone from
  // the disk gives the same "- MB" as an empty one.
  EXPECT_EQ(FormatOutputFileSize(outputs, "none"), "");
  EXPECT_EQ(FormatOutputFileSize({dir.file("gone.jpg")}, "gone"), "- MB");
}

// Fifteen times a source's size, or the pixels' 16 bytes each, bound nothing of what its output
// takes: a picture whose output fits a small disk is written there, with nobody to warn and no
// question asked. On a 12 MB memory file system mounted for the test.
TEST_F(MainConversion, AnOutputThatFitsASmallDiskIsWritten) {
  if (identify.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string disk = dir.file("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  qvtest::MemoryDisk mounted(disk, "12m");
  if (!mounted.Mounted()) GTEST_SKIP() << "no memory file system can be mounted here";
  // Noise, which PNG cannot pack: about 2.4 MB either way.
  LImageBuffer noise;
  qvtest::MakeNoise(noise, 1000, 800, 99);
  const std::string source = in + "/noise.png";
  ASSERT_TRUE(SaveImageFile(&noise, source.c_str()));
  struct stat st;
  ASSERT_EQ(stat(source.c_str(), &st), 0);
  // These two checks keep the test meaningful: both estimates must exceed the free space, or a run
  // that relied on one of them would pass too. The second is close: 1000 * 800 * 16 is 12,800,000
  // bytes, and 12 MB is 12,582,912, so a larger disk needs a larger picture.
  ASSERT_GT(uint64_t(st.st_size) * 15, GetFreeDiskSpace(disk));
  ASSERT_GT(uint64_t(1000) * 800 * 16, GetFreeDiskSpace(disk));

  MainDialog window;
  EXPECT_TRUE(
      QVConversionCommands::EnsureDiskSpace(window.Parts(), uint64_t(st.st_size), disk, false));
  window.OnCommandLine(
      {"quorvanta", "-Add", source, "-OutputFormat", "PNG", "-OutputFolder", disk, "-SelectAll"});
  ASSERT_EQ(window.Files().Rows().size(), 1u);
  EXPECT_TRUE(QVConversionCommands::Run(window.Parts()));
  // rfind with position 0 matches only at the start, as the output's size may follow the word.
  EXPECT_EQ(window.Files().Rows()[0].status.rfind("Converted", 0), 0u)
      << window.Files().Rows()[0].status;
  EXPECT_EQ(Identify(disk + "/noise.png"), "PNG 1000 800;");
}

TEST_F(MainConversion, AMirroredTreeWithoutAWindowStartsAtTheSelectionsCommonFolder) {
  ASSERT_EQ(mkdir((in + "/a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((in + "/b").c_str(), 0755), 0);
  ASSERT_TRUE(qvtest::SavePicture(in + "/a/x.png", 20, 10, 1));
  ASSERT_TRUE(qvtest::SavePicture(in + "/b/y.png", 20, 10, 2));
  MainDialog window;
  window.OnCommandLine({"quorvanta", "-Add", in, "-OutputFormat", "PNG", "-OutputFolder", out, "-SelectAll"});
  // Set after the command line has been taken in, directly in the options that Run uses.
  window.Options().copyFolderStructure = true;
  ASSERT_TRUE(QVConversionCommands::Run(window.Parts()));
  // The common folder of a/x.png and b/y.png is the input folder, and its own name is kept: the
  // first output is out/in/a/x.png, not out/a/x.png.
  const std::string base = GetPathFileName(in);
  EXPECT_EQ(access((out + "/" + base + "/a/x.png").c_str(), F_OK), 0);
  EXPECT_EQ(access((out + "/" + base + "/b/y.png").c_str(), F_OK), 0);
}

}  // namespace
