// Journeys through windows the main window opens, with the keyboard as a user goes: the ASCII-art
// tool from the Tools menu, and the effects window opened on Resize and closed with Escape. Each
// is judged by what the program stores and writes, and by the window's own pixels.
#include <cairo.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

// Last: the X headers' macros would clash with the test framework's headers.
#include "tests/app/ProgramFixture.h"

namespace {

// Pixels of a strong colour (a highlight, a selection) in the rows [top, bottom) of a shot of
// the window; -1 when no shot could be taken.
int ColouredPixels(const std::string& window, const std::string& path, int top, int bottom) {
  if (qvtest::RunTool({qvtest::FindTool("import"), "-window", window, path}).exitCode != 0)
    return -1;
  cairo_surface_t* shot = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(shot) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(shot);
    return -1;
  }
  const int w = cairo_image_surface_get_width(shot), h = cairo_image_surface_get_height(shot);
  int count = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, h); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shot) +
                                                        y * cairo_image_surface_get_stride(shot));
    for (int x = 0; x < w; ++x) {
      const int r = (row[x] >> 16) & 255, g = (row[x] >> 8) & 255, b = row[x] & 255;
      count += std::max({r, g, b}) - std::min({r, g, b}) > 80;
    }
  }
  cairo_surface_destroy(shot);
  return count;
}

class WindowJourney : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    convert = qvtest::FindTool("convert");
    if (convert.empty() || qvtest::FindTool("import").empty())
      GTEST_SKIP() << "ImageMagick is not installed";
    SetSettingString("Settings", "WelcomeDismissed", "1");
    // With the ASCII-art flag off (half of all fresh installations) Tools has no such item.
    SettleInstallation("ZTUj");
    picture = dir.file("a.png");
    ASSERT_EQ(
        qvtest::RunTool({convert, "-size", "160x120", "gradient:black-white", picture}).exitCode,
        0);
  }
  // The window with the picture listed and selected, holding the keyboard.
  std::string OpenWithPicture(pid_t* pid) {
    *pid = Start({"-Add", picture, "-SelectAll"});
    const std::string window = FindWindow(std::string(kTitle) + " - a.png", 60000);
    if (!window.empty()) Focus(window);
    return window;
  }
  // The menu the click on a title of the menu bar opens, once it shows; empty when none came.
  std::string ClickMenuTitle(const std::string& window, int x, int y) {
    const std::string before = ShownWindows();
    Click(window, x, y);
    return WaitForNewMenu(before);
  }
  // Ctrl+Q is pressed again while the window stays: right after a batch the window that closes
  // may still hold the keyboard when the first press comes.
  void Quit(pid_t pid, const std::string& window) {
    int status = -1;
    for (int round = 0; round < 3 && status == -1; ++round) {
      Focus(window);
      Tool({"key", "ctrl+q"});
      status = WaitExit(pid, 10000 + 10000 * round);
    }
    EXPECT_EQ(status, 0);
  }
  std::string convert, picture;
};

// Tools > "Convert image to ASCII art...": the menu's title does not stay highlighted under the
// tool, and Escape closes the tool, which then stores its placement.
TEST_F(WindowJourney, AsciiToolFromTheToolsMenuClosesWithEscape) {
  pid_t pid = 0;
  const std::string window = OpenWithPicture(&pid);
  ASSERT_FALSE(window.empty());
  // The menu bar's rows and the Tools title, in points at first.
  const int k = Scale(), barBottom = 26 * k;
  const int before = ColouredPixels(window, dir.file("bar-before.png"), 0, barBottom);
  ASSERT_GE(before, 0);
  std::string tool;
  // The title opens the menu, and the keys go to it once it shows: sent before, they would
  // reach the main window. A round whose menu never came is closed and tried again.
  for (int round = 0; round < 3 && tool.empty(); ++round) {
    Focus(window);
    if (!ClickMenuTitle(window, 214 * k, 12 * k).empty()) {  // the "Tools" title
      // The last item: the items above it come and go with feature flags.
      Tool({"key", "--delay", "200", "Up", "Return"});
      tool = FindWindow("Quorvanta ASCII Image Generator", 20000);
    }
    if (tool.empty()) Tool({"key", "Escape"});
  }
  ASSERT_FALSE(tool.empty()) << "the tool never came up";
  // The bar is painted again once the menu has closed; a title that keeps its highlight under
  // the tool still shows it after three seconds.
  int under = -1;
  const int leeway = 20 * k * k;
  for (int i = 0; i < 30 && !(under >= 0 && under <= before + leeway); ++i) {
    if (i > 0) usleep(100000);
    under = ColouredPixels(window, dir.file("bar-under.png"), 0, barBottom);
  }
  EXPECT_LE(under, before + leeway) << "the Tools title stays highlighted under the tool";

  Focus(tool);
  Tool({"key", "Escape"});
  EXPECT_TRUE(Gone("Quorvanta ASCII Image Generator")) << "Escape did not close the tool";
  EXPECT_FALSE(Setting("asciiimagetool", "Width").empty())
      << "the tool did not end as Close ends it";
  Quit(pid, window);
}

// Ctrl+R opens the effects window on Resize; Escape at once changes nothing: no resize is
// stored, and the converted file keeps the picture's size.
TEST_F(WindowJourney, EffectsOpenedOnResizeAndEscapedAddNoEffect) {
  const std::string out = dir.file("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  pid_t pid = 0;
  const std::string window = OpenWithPicture(&pid);
  ASSERT_FALSE(window.empty());
  std::string effects;
  for (int round = 0; round < 4 && effects.empty(); ++round) {
    Focus(window);
    Tool({"key", "ctrl+r"});
    effects = FindWindow("Image Effects", 20000);
  }
  ASSERT_FALSE(effects.empty());
  // A window that has only just come up may not take the first key yet: Escape is pressed
  // again while it stays.
  bool gone = false;
  for (int round = 0; round < 5 && !gone; ++round) {
    Focus(effects);
    Tool({"key", "Escape"});
    gone = Gone("Image Effects", 4000);
  }
  ASSERT_TRUE(gone);
  usleep(500000);
  EXPECT_NE(Setting("Options", "Enable Scaling Or Resize"), "1")
      << "Resize was added though nothing changed";

  EXPECT_EQ(
      WaitExit(Start({"-OutputFormat", "PNG", "-OutputFolder", out, "-SelectAll", "-Convert"}),
               60000),
      0);
  WaitForOutput(out + "/a.png");
  EXPECT_EQ(
      qvtest::RunTool({qvtest::FindTool("identify"), "-format", "%w %h", out + "/a.png"}).output,
      "160 120");
  Quit(pid, window);
}

}  // namespace
