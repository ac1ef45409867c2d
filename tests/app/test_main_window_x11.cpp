// The real program's main window under an X server of its own: files dropped on the list from a
// second X client become rows that a command line handed to the window then converts.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/app/ProgramFixture.h"
// Last: their macros would clash with the test framework's headers.
#include "tests/app/XdndSource.h"

namespace {

constexpr const char* kFlags =
    "QUORVANTARecentfilesonRfleFHoeHtppQUORVANTAOutputfolderpdloffQUORVANTAOutputformattopoff"
    "EwdjIc2rZTUvJ9soSJkqQUORVANTAOilpaintfilteronQUORVANTARemovedropdownoffPb4xDFWwINdwIwlp"
    "QUORVANTARemovebgtboffOqwwNFyqQUORVANTAShowoutfilesize2offQUORVANTANewoutdirlabeloffXpar"
    "QUORVANTASetoutfolderoffUTfgPz6rOVJrOElvBISrDfsvUyza";

class MainWindowX11 : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    if (qvtest::FindTool("convert").empty() || qvtest::FindTool("identify").empty())
      GTEST_SKIP() << "ImageMagick is not installed";
    // A settled installation with fixed feature flags, the welcome already seen.
    SetSettingString("Settings", "CurrentVersion", "12.49");
    SetSettingString("Settings", "InstallDate", "9999999999");
    SetSettingString("Settings", "WelcomeDismissed", "1");
    SetSettingString("Software", "SVar", kFlags);
  }
  std::string Picture(const std::string& name, const char* size) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(qvtest::RunToolOnce({qvtest::FindTool("convert"), "-size", size, "gradient:red-blue", path}));
    return path;
  }
};

TEST_F(MainWindowX11, FilesDroppedOnTheListAreConvertedByTheNextCommandLine) {
  // Names a shell or a URI would take apart.
  const std::vector<std::string> files = {Picture("first photo.jpg", "64x48"), Picture("cost $5 #2.png", "40x30")};
  const std::string out = dir.file("out");
  mkdir(out.c_str(), 0700);
  const pid_t pid = Start();
  const std::string window = FindWindow(kTitle, 60000);
  ASSERT_FALSE(window.empty());
  usleep(1500000);
  // Over the list: below the menu bar and the toolbar, at the left.
  int x = 0, y = 0;
  const std::string geometry = Tool({"getwindowgeometry", "--shell", window});
  sscanf(geometry.c_str() + geometry.find("X="), "X=%d", &x);
  sscanf(geometry.c_str() + geometry.find("Y="), "Y=%d", &y);
  const xdnd::DropResult drop = xdnd::DropFiles(std::stoul(window), x + 120, y + 220, files);
  EXPECT_TRUE(drop.accepted);
  EXPECT_TRUE(drop.dataSent);
  // The newest row leads the recent files once the rows exist.
  for (int i = 0; i < 100 && Setting("RecentFiles", "0").empty(); ++i) usleep(100000);
  EXPECT_EQ(Setting("RecentFiles", "0"), files[1]);
  EXPECT_EQ(Setting("RecentFiles", "1"), files[0]);

  // Without -Exit the line is the window's: it converts the window's rows, and the window stays.
  const pid_t second = Start({"-OutputFormat", "PNG", "-OutputFolder", out, "-Overwrite", "1", "-SelectAll",
                              "-Convert"});
  EXPECT_EQ(WaitExit(second, 60000), 0);
  for (const char* name : {"/first photo.png", "/cost $5 #2.png"}) {
    struct stat info;
    for (int i = 0; i < 600 && stat((out + name).c_str(), &info) != 0; ++i) usleep(100000);
  }
  usleep(500000);  // the second output is renamed into place whole; let the window settle
  SendDeleteWindow(std::stoul(window));
  EXPECT_EQ(WaitExit(pid, 120000), 0);
  const qvtest::ToolResult a = qvtest::RunTool({qvtest::FindTool("identify"), "-format", "%m %wx%h", out + "/first photo.png"});
  EXPECT_EQ(a.output, "PNG 64x48");
  const qvtest::ToolResult b = qvtest::RunTool({qvtest::FindTool("identify"), "-format", "%m %wx%h", out + "/cost $5 #2.png"});
  EXPECT_EQ(b.output, "PNG 40x30");
}

}  // namespace
