// The HTML5 page: its files laid out line by line, the failures (unwritable folder, missing
// player script, a picture that cannot be saved), and a real browser showing the first picture
// on the canvas.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "tests/support/SanitizerBuild.h"
#if defined(QV_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

#include "ConversionFixtures.h"
#include "TestSupport.h"
#include "tests/support/MadeOnce.h"
#include "tests/support/ToolImages.h"
#include "base/threads/LProgressHandler.h"
#include "conversion/job/Html5Page.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

struct Pictures {
  explicit Pictures(int count, int w = 640, int h = 480) {
    const uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    for (int i = 0; i < count; ++i) {
      buffers.emplace_back();
      buffers.back().Create(w, h, PixelFormatBGRA32);
      buffers.back().Fill(&colours[i % 4]);
    }
    for (auto& b : buffers) pointers.push_back(&b);
  }
  std::vector<LImageBuffer> buffers;
  std::vector<const LImageBuffer*> pointers;
};

class Html5PageOutput : public ::testing::Test {
 protected:
  void SetUp() override { SetHtml5ScriptFolder(qvtest::SourceDir() + "/resources/js"); }
  void TearDown() override { SetHtml5ScriptFolder(""); }
  qvtest::TempDir dir;
  LDefaultProgressHandler quiet;
};

TEST_F(Html5PageOutput, FilesAreLaidOutLineByLine) {
  // A German locale built for the tests (the system may have none): numbers take a comma there.
  locale_t comma = static_cast<locale_t>(0);
  const std::string locales = qvtest::LocaleFolderOnce("de_DE", "UTF-8", "de_DE.UTF-8");
  if (!locales.empty()) {
#if defined(QV_ADDRESS_SANITIZER)
    __lsan::ScopedDisabler keptByTheLibrary;  // the C library keeps the locale path it read
#endif
    setenv("LOCPATH", locales.c_str(), 1);
    comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    unsetenv("LOCPATH");
  }
  for (int count : {3, 0}) {
    Pictures pictures(count);
    Html5PageRecord record;
    record.folder = dir.file("page" + std::to_string(count) + "/deeper");
    record.width = 640;
    record.height = 480;
    record.images = pictures.pointers;
    // A locale with a decimal comma must not reach the numbers of data.js.
    locale_t previous = comma ? uselocale(comma) : static_cast<locale_t>(0);
    if (comma) {
      char sample[16];
      std::snprintf(sample, sizeof sample, "%.1f", 1.5);
      EXPECT_STREQ(sample, "1,5") << "the locale did not take effect";
    }
    ASSERT_EQ(WriteHtml5Page(record, quiet), 0);
    if (comma) uselocale(previous);
    std::set<std::string> expected{"index.html", "data.js", "script.js"};
    for (int i = 0; i < count; ++i) expected.insert(std::to_string(i) + ".png");
    EXPECT_EQ(qvtest::ListFolder(record.folder), expected);

    auto index = Lines(qvtest::ReadFile(record.folder + "/index.html"));
    std::vector<std::string> want = {
        "<!DOCTYPE html>",
        "<html>",
        "<body>",
        "<canvas id=\"mainCanvas\" width=\"640\" height=\"480\" style = \"border:1px solid "
        "#d3d3d3;\">",
        "Your browser does not support the HTML5 canvas tag.",
        "</canvas>"};
    for (int i = 0; i < count; ++i)
      want.push_back("<img id=\"" + std::to_string(i) + "\" width=\"0\" height=\"0\" src=\"" +
                     std::to_string(i) + ".png\">");
    for (const char* line :
         {"<script src=\"data.js\"></script>", "<script src=\"script.js\"></script>", "<script>",
          "   window.onload = function() { loadMedia(); }", "</script>", "</body>", "</html>"})
      want.push_back(line);
    EXPECT_EQ(index, want);

    std::string data = qvtest::ReadFile(record.folder + "/data.js");
    auto lines = Lines(data);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[4], "      aspect: 1.333333,");
    EXPECT_EQ(lines[5], "      duration: " + std::to_string(count * 2000) + ",");
    if (count == 3) {
      EXPECT_NE(data.find("         start: 2000,\n         stop: 4000,"), std::string::npos);
      EXPECT_NE(data.find("         id: \"2\",\n         type: 1001,\n         start: 4000,\n"
                          "         stop: 6000,"),
                std::string::npos);
    } else {
      EXPECT_EQ(lines[6], "      objects : [");
      EXPECT_EQ(lines[7], "      ]");
    }
    EXPECT_EQ(lines.back(), "}");
    EXPECT_EQ(lines[lines.size() - 2], "   loops: 0");

    // The player: the five scripts in their order, whole.
    std::string script;
    for (int n : {484, 483, 486, 485, 487})
      script +=
          qvtest::ReadFile(qvtest::SourceDir() + "/resources/js/" + std::to_string(n) + ".js");
    EXPECT_EQ(qvtest::ReadFile(record.folder + "/script.js"), script);
  }
  if (comma) freelocale(comma);
}

TEST_F(Html5PageOutput, PngFilesAreValidAndEveryFailureIsReported) {
  QV_REQUIRE_TOOL(pngcheck, "pngcheck");
  Pictures pictures(2, 32, 24);
  Html5PageRecord record;
  record.folder = dir.file("ok");
  record.width = 32;
  record.height = 24;
  record.images = pictures.pointers;
  ASSERT_EQ(WriteHtml5Page(record, quiet), 0);
  for (const char* name : {"0.png", "1.png"})
    EXPECT_EQ(qvtest::RunTool({pngcheck, "-q", record.folder + "/" + name}).exitCode, 0) << name;

  // The player scripts are found among the program's resources by default.
  SetHtml5ScriptFolder("");
  record.folder = dir.file("default");
  EXPECT_EQ(WriteHtml5Page(record, quiet), 0);
  SetHtml5ScriptFolder(qvtest::SourceDir() + "/resources/js");

  // A folder that is a file: nothing can be written.
  std::string notAFolder = dir.file("file");
  ASSERT_TRUE(qvtest::WriteFile(notAFolder, "x"));
  record.folder = notAFolder;
  EXPECT_EQ(WriteHtml5Page(record, quiet), 2);
  EXPECT_FALSE(CheckFolderWritable(notAFolder));
  EXPECT_TRUE(CheckFolderWritable(dir.path()));
  EXPECT_EQ(qvtest::ListFolder(dir.path()).count("ok"), 1u);

  // A picture that cannot be saved fails the page.
  LImageBuffer empty;
  record.folder = dir.file("hole");
  record.images = {pictures.pointers[0], &empty};
  EXPECT_EQ(WriteHtml5Page(record, quiet), 2);

  // A missing player script fails after index.html and data.js exist.
  record.images = pictures.pointers;
  record.folder = dir.file("noscript");
  SetHtml5ScriptFolder(dir.file("nowhere"));
  EXPECT_EQ(WriteHtml5Page(record, quiet), 2);
  EXPECT_TRUE(qvtest::ReadFile(record.folder + "/data.js").size() > 0);

  // Cancelled before anything is written.
  struct Cancelled : LDefaultProgressHandler {
    bool IsCancelled() override { return true; }
  } cancelled;
  record.folder = dir.file("cancelled");
  EXPECT_EQ(WriteHtml5Page(record, cancelled), 1);
}

// The browser's own start-up takes most of this test's few seconds.
TEST_F(Html5PageOutput, BrowserShowsTheFirstPictureOnTheCanvas) {
  QV_REQUIRE_TOOL(chromium, "chromium");
  Pictures pictures(3, 320, 240);  // red, green, blue
  Html5PageRecord record;
  record.folder = dir.file("show");
  record.width = 320;
  record.height = 240;
  record.images = pictures.pointers;
  ASSERT_EQ(WriteHtml5Page(record, quiet), 0);
  std::string error;
  const qvtest::ToolImage shot =
      qvtest::ShootPageInChromium(record.folder + "/index.html", 400, 300, 500, dir.path(), &error);
  ASSERT_GT(shot.width, 9 + 330) << error;
  // The canvas sits at the body's 8-pixel margin with a 1-pixel border.
  auto at = [&](int x, int y) { return int(shot.Rgb(x, y)); };
  EXPECT_EQ(at(9 + 160, 9 + 120), 0xFF0000);
  EXPECT_EQ(at(9 + 5, 9 + 5), 0xFF0000);
  EXPECT_NE(at(9 + 330, 9 + 120), 0xFF0000);  // beside the canvas
}

}  // namespace
