// The program in a fresh home on a 1280 x 900 screen with a window manager: the main window
// opened at x = 200 and 1,143 wide (Convert cut off), the effects dialog reached below the
// screen, and neither had a least size, so the dialog shrank until its controls overlapped.
// Each now opens inside the screen, tells the window manager its least size, and the dialog
// opens again where the user moved it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/LImageFileIO.h"
#include "tests/app/effects_dialog/EffectsDialogTestSupport.h"
// Last: the X headers' macros would clash with the test framework's.
#include "tests/app/ProgramFixture.h"

namespace {

constexpr int kScreenWidth = 1280, kScreenHeight = 900;

class WindowsOnScreen : public ProgramTest {
 protected:
  void SetUp() override {
    // This process's own server is started by the first test that asks: at this size.
    setenv("QV_XVFB_SCREEN", "1280x900x24", 1);
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    const std::string openbox = qvtest::FindTool("openbox");
    if (openbox.empty()) GTEST_SKIP() << "openbox is not installed";
    std::vector<std::string> args = {openbox, "--sm-disable"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    started.push_back(pid);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    bool managed = false;
    for (int i = 0; i < 300 && !managed; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      managed =
          XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                             AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
          count > 0;
      if (data) XFree(data);
      if (!managed) usleep(100000);
    }
    ASSERT_TRUE(managed) << "openbox never took the screen";
  }

  struct Placed {
    int x = 0, y = 0, width = 0, height = 0;  // the client area on the root
    int minWidth = 0, minHeight = 0;          // what it told the window manager
  };
  Placed Look(const std::string& id) {
    const Window window = Window(std::stoul(id));
    Placed p;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &p.x, &p.y, &child);
    p.width = attributes.width;
    p.height = attributes.height;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PMinSize)) {
      p.minWidth = hints.min_width;
      p.minHeight = hints.min_height;
    }
    return p;
  }
  // Inside the screen, the title bar above it included.
  static void ExpectOnScreen(const Placed& p, const char* what) {
    EXPECT_GE(p.x, 0) << what;
    EXPECT_GT(p.y, 0) << what << ": its title bar lies above the screen";
    EXPECT_LE(p.x + p.width, kScreenWidth) << what;
    EXPECT_LE(p.y + p.height, kScreenHeight) << what;
    EXPECT_GT(p.minWidth, 100) << what << " has no least size";
    EXPECT_GT(p.minHeight, 100) << what << " has no least size";
    EXPECT_LE(p.minWidth, p.width) << what;
    EXPECT_LE(p.minHeight, p.height) << what;
  }
  // Opens the effects dialog with Ctrl+E on the main window.
  std::string OpenEffects(const std::string& main) {
    std::string effects;
    for (int attempt = 0; attempt < 15 && effects.empty(); ++attempt) {
      Tool({"windowfocus", "--sync", main});
      Tool({"key", "ctrl+e"});
      effects = FindWindow("Image Effects", 4000);
    }
    const std::string picker = FindWindow("Add an effect", 30000);
    if (!picker.empty()) {
      Tool({"windowfocus", "--sync", picker});
      Tool({"key", "Escape"});
      Gone("Add an effect");
    }
    return effects;
  }
  bool CloseEffects(const std::string& effects) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      Tool({"windowfocus", "--sync", effects});
      Tool({"key", "Escape"});
      if (Gone("Image Effects", 5000)) return true;
    }
    return false;
  }
};

TEST_F(WindowsOnScreen, MainWindowAndEffectsDialogOpenInsideAndComeBackWhereMoved) {
  SetSettingString("Settings", "CurrentVersion", "12.49");
  SetSettingString("Settings", "InstallDate", "9999999999");
  SetSettingString("Settings", "WelcomeDismissed", "1");
  LImageBuffer photo;
  efxtest::MakePicture(photo, 240, 160);
  const std::string path = dir.file("photo.bmp");
  ASSERT_TRUE(SaveImageFile(&photo, path.c_str()));
  Start({path});
  const std::string main = FindWindow("Quorvanta.*", 60000);
  ASSERT_FALSE(main.empty()) << "the main window never came";
  // The window settles its width once its controls exist.
  usleep(1500000);
  ExpectOnScreen(Look(main), "the main window");

  const std::string effects = OpenEffects(main);
  ASSERT_FALSE(effects.empty()) << "Ctrl+E opened no effects dialog";
  usleep(500000);
  const Placed first = Look(effects);
  ExpectOnScreen(first, "the effects dialog");
  // Moved by the user, it opens there the next time.
  Tool({"windowmove", effects, "20", "40"});
  usleep(800000);
  const Placed moved = Look(effects);
  ASSERT_TRUE(CloseEffects(effects));
  const std::string again = OpenEffects(main);
  ASSERT_FALSE(again.empty());
  usleep(500000);
  const Placed reopened = Look(again);
  ExpectOnScreen(reopened, "the effects dialog opened again");
  EXPECT_NEAR(reopened.x, moved.x, 4);
  EXPECT_NEAR(reopened.y, moved.y, 4);
  EXPECT_TRUE(CloseEffects(again));
}

}  // namespace
