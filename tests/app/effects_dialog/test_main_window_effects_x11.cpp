// The program under its own X server with fresh folders: a photograph given on the command line
// is listed and selected, Ctrl+E opens "Image Effects" with the effect picker (nothing is in use
// yet), Escape closes the picker and then the dialog, and the main window stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/LImageFileIO.h"
#include "tests/app/effects_dialog/EffectsDialogTestSupport.h"
// Last: the X headers' macros would clash with the test framework's.
#include "tests/app/ProgramFixture.h"

namespace {

class MainWindowEffects : public ProgramTest {
 protected:
  // Gone once no window at all has the name.
  bool Gone(const std::string& name, int ms = 20000) { return ProgramTest::Gone(name, ms, false); }
};

TEST_F(MainWindowEffects, CtrlEOnASelectedPhotographOpensImageEffects) {
  // A settled installation whose welcome was seen: nothing covers the window or takes its keys.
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
  // The command line's file is listed once the window's controls exist; until then Ctrl+E only
  // shows a tip, so the key is pressed again until the dialog comes.
  std::string effects;
  for (int attempt = 0; attempt < 15 && effects.empty(); ++attempt) {
    Tool({"windowfocus", "--sync", main});
    Tool({"key", "ctrl+e"});
    effects = FindWindow("Image Effects", 4000);
  }
  ASSERT_FALSE(effects.empty()) << "Ctrl+E opened no effects dialog";
  const std::string picker = FindWindow("Add an effect", 30000);
  ASSERT_FALSE(picker.empty()) << "with no effect in use the picker comes up";
  Tool({"windowfocus", "--sync", picker});
  Tool({"key", "Escape"});
  EXPECT_TRUE(Gone("Add an effect"));
  // A loaded machine may take the focus change late: Escape is pressed until the dialog goes.
  bool closed = false;
  for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
    Tool({"windowfocus", "--sync", effects});
    Tool({"key", "Escape"});
    closed = Gone("Image Effects", 5000);
  }
  EXPECT_TRUE(closed);
  EXPECT_FALSE(FindWindow("Quorvanta.*", 1000).empty()) << "the main window stays";
  char value[16] = {};
  GetSettingString("Effects", "Show Crop Widget", "", value);
  EXPECT_STREQ(value, "0");
}

}  // namespace
