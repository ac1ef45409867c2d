// The main window from start to converted files with the keyboard alone: the real program on its
// own X display, one file handed on its command line and one added through the File menu and the
// desktop's chooser, every step an xdotool key press (no pointer). A second journey starts with an
// empty list and goes on through the effects to the opened output folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>

#include <string>

#include "app/shell/LStartupOptions.h"
#include "base/settings/LSettings.h"
#include "tests/base/LaunchToolStubs.h"
#include "tests/support/TestSupport.h"

// Last: the X headers' macros would clash with the test framework's headers.
#include "tests/app/ProgramFixture.h"

namespace {

// The two-row layout of the output area, pinned so that the order Tab takes is the same on
// every run: the format pop-up (its items named by extension), Encoder Settings, Effects and
// "Save to original folder" in the first row; the folder box, Set Output Folder, Open Output
// Folder, "Copy original folder structure" and Convert in the second.
constexpr const char* kFlags =
    "QUORVANTARecentfilesoffDRBjRflqFHoeHtppQUORVANTAOutputfolderpdloffQUORVANTAOutputformattopon"
    "EwdvIc2rZTUjJ9soSJkeF3ooGUwfCC9wHZDhR4hjDiphHo1bNxmhI03nQrmhTHdmQUORVANTAOilpaintfilteroff"
    "QUORVANTARemovedropdownoffPb4xDFWwINdkIwlpQUORVANTARemovebgtbonOqwkNFyqQUORVANTAShowoutfilesize2off"
    "QUORVANTANewoutdirlabelonQUORVANTASetoutfolderonUTfsPz6fOVJfOElvBISrDfsvMBNqUizv";

class KeyboardJourney : public ProgramConvertTest {
 protected:
  void SetUp() override {
    // A screen that holds the whole window at its first size.
    setenv("QV_XVFB_SCREEN", "1600x1200x24", 0);
    ProgramConvertTest::SetUp();
    if (IsSkipped()) return;
    // Installed before the program was built: the flags pinned are kept, not drawn anew.
    SetSettingString("Settings", "CurrentVersion", kProgramVersionText);
    SetSettingString("Settings", "InstallDate", std::to_string(time(nullptr)).c_str());
    SetSettingString("Software", "SVar", kFlags);
  }
  // Presses a key n times, each once the one before has been taken.
  void Keys(const std::string& key, int n = 1) {
    for (int i = 0; i < n; ++i) {
      Tool({"key", key});
      usleep(150000);
    }
  }
  // The main window once it shows, its welcome overlay closed with Escape (it holds the keyboard
  // until then, and stays closed for good).
  std::string WindowWelcomeClosed() {
    const std::string window = FindWindow(std::string(kTitle) + ".*");
    if (window.empty()) return window;
    // The welcome overlay holds the keyboard: Escape closes it for good (pressed again every two
    // seconds while a window only just shown does not take it; a minute on a loaded machine).
    for (int i = 0; i < 600 && Setting("Settings", "WelcomeDismissed") != "1"; ++i) {
      if (i % 20 == 0) Keys("Escape");
      usleep(100000);
    }
    EXPECT_EQ(Setting("Settings", "WelcomeDismissed"), "1");
    return window;
  }
  // The desktop's chooser, opened: the path is typed into its location field and Return takes it.
  // The field's completion may take the first Return on a slow machine, as it would from a user,
  // who then presses Return again. The keys are sent once the chooser holds the keyboard, and
  // typed again while it stays (on a loaded machine its field can miss the first ones). False
  // when the chooser stays.
  bool ChooseInChooser(const std::string& path) {
    const std::string chooser = FindWindow("Locate image files");
    if (chooser.empty()) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (FindWindow("Locate image files", 0).empty()) return true;
      Focus(chooser);
      usleep(1000000);
      Keys("ctrl+l");
      Tool({"type", "--delay", "50", path});
      usleep(1000000);
      Keys("Return");
      // Half a minute for the chooser to go: typing again into one that only answers slowly would
      // add to the path it already holds.
      for (int i = 0; i < 300 && !FindWindow("Locate image files", 0).empty(); ++i) {
        if (i == 50) Keys("Return");
        usleep(100000);
      }
    }
    return FindWindow("Locate image files", 0).empty();
  }
  // Presses the key that opens a menu and waits until its window shows: keys sent before it
  // shows reach the window under it. The menu's window, or empty (with a failure) when none came.
  std::string OpenMenu(const std::string& key) {
    const std::string before = ShownWindows();
    Keys(key);
    const std::string menu = WaitForNewMenu(before, 30000);
    EXPECT_FALSE(menu.empty()) << key << " opened no menu";
    return menu;
  }
  // Presses the key that chooses in the open menu and waits until the menu has gone, so that the
  // keys that follow reach the window again.
  void ChooseInMenu(const std::string& menu, const std::string& key) {
    Keys(key);
    EXPECT_TRUE(xwindows::Windows::WaitFor(
        [&]() -> uint32_t { return !windows->IsShown(uint32_t(std::stoul(menu))); }, 30000))
        << "the menu stayed after " << key;
  }
  // The format pop-up has the keys: the down arrow opens its menu, typing picks the item that
  // begins so, Return chooses it.
  void ChooseFormat(const std::string& extension) {
    const std::string menu = OpenMenu("Down");
    ASSERT_FALSE(menu.empty());
    Tool({"type", "--delay", "100", extension});
    ChooseInMenu(menu, "Return");
  }
  // A File menu item by the menu's mnemonic (Alt+I) and the item's.
  void FileMenuItem(const std::string& mnemonic) {
    const std::string menu = OpenMenu("alt+i");
    ASSERT_FALSE(menu.empty());
    ChooseInMenu(menu, mnemonic);
  }
};

TEST_F(KeyboardJourney, FromStartToConvertedFilesWithKeysOnly) {
  pid_t pid = Start({"-Add", in + "/photo.jpg"});
  const std::string window = WindowWelcomeClosed();
  ASSERT_FALSE(window.empty());
  Focus(window);

  // F10 opens the menu bar's first menu, Right the File menu, whose first item (Add file(s)...)
  // Return chooses; the chooser takes the path typed into its location field.
  ASSERT_FALSE(OpenMenu("F10").empty());
  Keys("Right");
  Keys("Return");
  ASSERT_TRUE(ChooseInChooser(in + "/alpha.png")) << "the chooser did not take the file";
  Focus(window);

  // Every file, with the window's shortcut, which puts the keys in the list. Then Tab past the
  // preview's Next button and the output-format grid to the format pop-up.
  Keys("ctrl+a");
  Keys("Tab", 3);
  ChooseFormat(".png");

  // On to the folder box (past Encoder Settings, Effects and the check box): typed over.
  Keys("Tab", 4);
  Tool({"type", "--delay", "50", out});
  // Past Set Output Folder, Open Output Folder and the check box to Convert: Space presses it.
  Keys("Tab", 4);
  Keys("space");

  WaitForOutput(out + "/alpha.png");
  WaitForOutput(out + "/photo.png");
  EXPECT_EQ(Identify(out + "/alpha.png"), "PNG 1280 960");
  EXPECT_EQ(Identify(out + "/photo.png"), "PNG 1600 1200");
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 20000), 0);
}

// From a fresh start with nothing listed: two files added through the File menu's item (Alt+I, A:
// the mnemonics) and its shortcut and the desktop's chooser, every file selected from the File
// menu (Alt+I, S), PNG chosen in the
// format pop-up, Resize found by typing in the effect picker and set to half, the output folder
// typed, F3 pressed, and the output folder opened from the File menu (the desktop's opener is a
// stand-in that records what it was asked).
TEST_F(KeyboardJourney, FromAnEmptyListThroughEffectsToTheOpenedOutputFolder) {
  qvtest::ToolStubs stubs(dir.file("bin"));
  stubs.Add("xdg-open");
  SetSettingString("Options", "HideReuseEfxPrmpt", "1");
  const pid_t pid = Start();
  const std::string window = WindowWelcomeClosed();
  ASSERT_FALSE(window.empty());

  // The first file through the File menu, the second through the item's shortcut.
  for (const char* name : {"alpha.png", "photo.jpg"}) {
    SCOPED_TRACE(name);
    Focus(window);
    if (std::string(name) == "alpha.png") {
      // Alt+I opens the File menu by its mnemonic; A, Add file(s)'s, chooses it.
      FileMenuItem("a");
    } else {
      Keys("alt+a");
    }
    ASSERT_TRUE(ChooseInChooser(in + "/" + name)) << "the chooser did not take the file";
  }
  Focus(window);

  // File > Select all files, by the menu's and the item's mnemonics, puts the keys in the list;
  // Tab goes on past the preview's Next button and the output-format grid to the format pop-up,
  // whose menu takes ".png".
  FileMenuItem("s");
  Keys("Tab", 3);
  ChooseFormat(".png");

  // The effects: the picker opens on its list, which finds Resize as it is typed; Return adds it.
  Keys("ctrl+e");
  const std::string picker = FindWindow("Add an effect");
  ASSERT_FALSE(picker.empty());
  Focus(picker);
  Tool({"type", "--delay", "80", "resi"});
  Keys("Return");
  ASSERT_TRUE(Gone("Add an effect", 30000)) << "the effect picker stayed";
  const std::string effects = FindWindow("Image Effects");
  ASSERT_FALSE(effects.empty());
  Focus(effects);
  // Tab reads the effects' column first, row by row, down to the percentage (past the column's
  // title, Resize's header and "Scale by"): half is typed, Return closes the window.
  Keys("Tab", 4);
  Tool({"type", "--delay", "80", "50"});
  Keys("Return");
  ASSERT_TRUE(Gone("Image Effects", 30000)) << "the effects window stayed";
  Focus(window);

  // Back on the format pop-up: on to the folder box, typed over; F3 converts.
  Keys("Tab", 4);
  Tool({"type", "--delay", "50", out});
  Keys("F3");
  WaitForOutput(out + "/alpha.png");
  WaitForOutput(out + "/photo.png");
  EXPECT_EQ(Identify(out + "/alpha.png"), "PNG 640 480");
  EXPECT_EQ(Identify(out + "/photo.png"), "PNG 800 600");

  // File > Open output folder, by its mnemonic.
  Focus(window);
  FileMenuItem("o");
  bool opened = false;
  for (int i = 0; i < 300 && !opened; ++i) {
    for (const auto& call : stubs.Calls()) {
      for (const std::string& arg : call) opened = opened || arg.find(out) != std::string::npos;
    }
    if (!opened) usleep(100000);
  }
  EXPECT_TRUE(opened) << "the output folder was not opened";
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 20000), 0);
}

}  // namespace
