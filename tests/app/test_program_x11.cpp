// The real program under an X server of its own, each run with fresh settings, caches and
// runtime folders, driven from outside with xdotool and X client messages as a user would.
#include <cairo-pdf.h>
#include <cairo.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/settings/LSettings.h"
#include "options/EffectsOptions.h"
#include "services/crash/RunLock.h"
#include "tests/app/PdfFixtures.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/TestSupport.h"

// Last: the X headers' macros would clash with the test framework's headers.
#include "tests/app/ProgramFixture.h"

namespace {

TEST_F(ProgramTest, WindowWelcomeQuitAndPlacement) {
  pid_t pid = Start();
  std::string window = FindWindow(kTitle);
  ASSERT_FALSE(window.empty());
  // The welcome overlay covers the fresh window; a click ends it for good. It places its tips
  // clear of every control before it answers a click, which a loaded machine does late.
  DismissWelcome(window);
  Focus(window);
  Tool({"key", "ctrl+q"});
  EXPECT_EQ(WaitExit(pid, 20000), 0);
  EXPECT_FALSE(Setting("MainWindow", "Width").empty());
  EXPECT_EQ(Setting("Settings", "Runs"), "1");

  // The next start comes back where the settings say; closing the window quits too. Even
  // pixels: at scale 2 a window stands on whole points.
  SetSettingString("MainWindow", "X", "102");
  SetSettingString("MainWindow", "Y", "84");
  pid = Start();
  window = FindWindow(kTitle);
  ASSERT_FALSE(window.empty());
  // The X server reports the place once it has handled the window's move.
  std::string geometry;
  for (int i = 0; i < 50 && geometry.find("Position: 102,") == std::string::npos; ++i) {
    if (i > 0) usleep(100000);
    geometry = Tool({"getwindowgeometry", window});
  }
  EXPECT_NE(geometry.find("Position: 102,"), std::string::npos) << geometry;
  SendDeleteWindow(std::stoul(window));
  EXPECT_EQ(WaitExit(pid, 20000), 0);
  EXPECT_EQ(Setting("MainWindow", "X"), "102");
  EXPECT_EQ(Setting("Settings", "Runs"), "2");
}

TEST_F(ProgramTest, SecondLaunchHandsOverAndAKilledInstanceIsReplaced) {
  pid_t first = Start();
  ASSERT_FALSE(FindWindow(kTitle).empty());
  pid_t second = Start({"a.png"});
  EXPECT_EQ(WaitExit(second, 60000), 0);
  EXPECT_FALSE(FindWindow(std::string(kTitle) + " - a.png", 10000).empty());

  // A killed instance leaves its socket behind; the next start cleans up and takes over.
  kill(first, SIGKILL);
  WaitExit(first, 10000);
  pid_t third = Start();
  std::string window = FindWindow(kTitle);
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(WaitExit(third, 500), -1);
  pid_t fourth = Start({"b.png"});
  EXPECT_EQ(WaitExit(fourth, 10000), 0);
  EXPECT_FALSE(FindWindow(std::string(kTitle) + " - b.png", 10000).empty());
  // SIGTERM quits as the Quit command does: status 0, placement kept, the socket removed.
  kill(third, SIGTERM);
  EXPECT_EQ(WaitExit(third, 20000), 0);
  EXPECT_FALSE(Setting("MainWindow", "Width").empty());
  EXPECT_NE(access((dir.file("XDG_RUNTIME_DIR") + "/quorvanta/.spipe.Quorvanta").c_str(), F_OK), 0);
}

TEST_F(ProgramTest, AboutBoxFromTheMenuAndDamagedSettings) {
  const std::string settings = dir.file("XDG_CONFIG_HOME") + "/com.ostrelsoftware.quorvanta.plist";
  ASSERT_TRUE(qvtest::WriteFile(settings, "<?xml version=\"1.0\"?><plist><dict><key>Settings/Ru"));
  pid_t pid = Start();
  std::string window = FindWindow(kTitle);
  ASSERT_FALSE(window.empty());
  DismissWelcome(window);
  // A loaded machine may open the menu after the second click came: that round is closed and
  // tried again.
  std::string about;
  for (int round = 0; round < 5 && about.empty(); ++round) {
    const std::string before = ShownWindows();
    Click(window, 30 * Scale(), 10 * Scale());  // the application menu's title
    // The item is clicked once the menu's window shows.
    if (!WaitForNewMenu(before).empty()) {
      Click(window, 60 * Scale(), 36 * Scale());  // its first item
      about = FindWindow("About Quorvanta", 5000);
    }
    if (about.empty()) Tool({"key", "Escape"});
  }
  ASSERT_FALSE(about.empty());
  Focus(about);
  Tool({"key", "Escape"});
  Gone("About Quorvanta", 5000, false);
  Focus(window);
  Tool({"key", "ctrl+q"});
  EXPECT_EQ(WaitExit(pid, 20000), 0);
}

// A signal to end (a session ending, kill, Ctrl+C in a terminal) quits the program while a menu
// of its menu bar is open, as it does otherwise.
TEST_F(ProgramTest, EndingSignalQuitsWhileAMenuIsOpen) {
  SetSettingString("Settings", "WelcomeDismissed", "1");
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t pid = Start();
    const std::string window = FindWindow(kTitle);
    ASSERT_FALSE(window.empty());
    // Windows that come with the start (tips) settle first.
    std::string before = ShownWindows();
    for (int stable = 0, i = 0; stable < 15 && i < 150; ++i) {
      usleep(100000);
      const std::string now = ShownWindows();
      stable = now == before ? stable + 1 : 0;
      before = now;
    }
    // F10 opens the first menu of the bar: a window of its own, without a name.
    std::string menu;
    for (int i = 0; i < 50 && menu.empty(); ++i) {
      if (i % 10 == 0) {
        Focus(window);
        Tool({"key", "F10"});
      }
      usleep(100000);
      menu = NewMenuWindow(before);
    }
    ASSERT_FALSE(menu.empty()) << "no menu opened";
    kill(pid, signal);
    EXPECT_EQ(WaitExit(pid, 20000), 0);
  }
}

// A signal to end that comes the moment the first window shows, while the steps of a first start
// (the welcome overlay and its tips) are still to run, quits as it does later: status 0, the run
// counted. The steps give way to it; the limit only keeps a hang from stopping the tests.
TEST_F(ProgramTest, EndingSignalRightAtStartQuits) {
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    const pid_t pid = Start();
    ASSERT_FALSE(FindWindow(kTitle).empty());
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 60000), 0);
    EXPECT_EQ(Setting("Settings", "Runs"), std::to_string(run));
  }
}

// The window's picture through ImageMagick's import; null when it could not be taken.
cairo_surface_t* WindowShot(const std::string& window, const std::string& path) {
  qvtest::RunTool({qvtest::FindTool("import"), "-window", window, path});
  cairo_surface_t* shot = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(shot) == CAIRO_STATUS_SUCCESS) return shot;
  cairo_surface_destroy(shot);
  return nullptr;
}

// Rows of which most pixels have the colour (0xRRGGBB).
int RowsOfColour(cairo_surface_t* shot, uint32_t colour) {
  const int w = cairo_image_surface_get_width(shot), h = cairo_image_surface_get_height(shot);
  int rows = 0;
  for (int y = 0; y < h; ++y) {
    const auto* row =
        reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shot) + y * cairo_image_surface_get_stride(shot));
    int same = 0;
    for (int x = 0; x < w; ++x) same += (row[x] & 0xFFFFFF) == colour;
    rows += same * 2 > w;
  }
  return rows;
}

// A cached notification list (polled a day ago, so nothing is fetched, and no server is named)
// shows its first notification in the info bar of the running window once its delay is over.
TEST_F(ProgramTest, NotificationAppearsInTheInfoBar) {
  if (qvtest::FindTool("import").empty()) GTEST_SKIP() << "ImageMagick's import is missing";
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "GTK could not open the display";
  // The bar is the desktop theme's info bar.
  const uint32_t strip = gtktheme::Background({"window.background", "infobar.info", "revealer", "box"});
  SetSettingString("Settings", "Runs", "3");
  SetSettingString("Settings", "WelcomeDismissed", "1");
  SetSettingString("PushNotifications", "Polled", std::to_string(time(nullptr) - 86400).c_str());
  SetSettingString("PushNotifications", "DelaySeconds", "2");
  const std::string data = dir.file("XDG_DATA_HOME") + "/Quorvanta";
  mkdir(data.c_str(), 0700);
  ASSERT_TRUE(qvtest::WriteFile(data + "/notifications-en.txt",
                                "id=e2e&body=New+effects+are+ready+to+try&btn1act=webpage&btn1label=Read+More"
                                "&btn1data=https%3A%2F%2Fexample.org%2Fnews&btn2act=later&btn2label=Remind+Me+Later\n"));
  pid_t pid = Start();
  const std::string window = FindWindow(kTitle);
  ASSERT_FALSE(window.empty());
  Focus(window);
  int rows = 0;
  for (int i = 0; i < 120 && rows < 10; ++i) {
    usleep(500000);
    if (cairo_surface_t* now = WindowShot(window, dir.file("after.png"))) {
      rows = RowsOfColour(now, strip);
      cairo_surface_destroy(now);
    }
  }
  EXPECT_GE(rows, 10) << "no info bar appeared";
  if (const char* shots = getenv("QV_PUSH_SHOTS")) {
    const char* scale = getenv("GDK_SCALE");
    const char* theme = getenv("GTK_THEME");
    qvtest::RunTool({qvtest::FindTool("cp"), dir.file("after.png"),
                     std::string(shots) + "/infobar-" + (scale ? scale : "1") + "-" +
                         (theme && strstr(theme, "dark") ? "dark" : "light") + ".png"});
  }
  Focus(window);
  Tool({"key", "ctrl+q"});
  EXPECT_EQ(WaitExit(pid, 20000), 0);
  // Shown, not dismissed: it may come again in a later run.
  EXPECT_EQ(Setting("PushNotifications/e2e/", "Viewed"), "");
}

// The toolbar's pop-up menus: with fixed feature flags the Edit tab and its Watermark button stand
// where the fonts put them; the button opens its menu, the keys pick "Watermark Text", and the
// effects window comes up on that effect.
TEST_F(ProgramTest, ToolbarMenuItemOpensTheEffectsWindow) {
  SetSettingString("Settings", "CurrentVersion", "12.49");
  SetSettingString("Settings", "InstallDate", "9999999999");
  SetSettingString("Settings", "WelcomeDismissed", "1");
  SetSettingString("Software", "SVar",
                   "QUORVANTARecentfilesonRfleFHoeHtppQUORVANTAOutputfolderpdloffQUORVANTAOutputformattopoff"
                   "EwdjIc2rZTUvJ9soSJkqQUORVANTAOilpaintfilteronQUORVANTARemovedropdownoffPb4xDFWwINdwIwlp"
                   "QUORVANTARemovebgtboffOqwwNFyqQUORVANTAShowoutfilesize2offQUORVANTANewoutdirlabeloffXpar"
                   "QUORVANTASetoutfolderoffUTfgPz6rOVJrOElvBISrDfsvUyza");
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 48);
  ASSERT_EQ(cairo_surface_write_to_png(picture, dir.file("a.png").c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(picture);

  pid_t pid = Start({"-Add", dir.file("a.png"), "-SelectAll"});
  const std::string window = FindWindow(std::string(kTitle) + " - a.png", 60000);
  ASSERT_FALSE(window.empty());
  Focus(window);
  // A loaded machine may show the Edit tab only after the button's click came, which then fell on
  // the tab before it: that round is closed and tried again. The keys wait for the menu's window.
  std::string menu;
  for (int round = 0; round < 6 && menu.empty(); ++round) {
    Click(window, 127 * Scale(), 40 * Scale());  // the "Edit" tab
    usleep(300000);
    EXPECT_TRUE(FindWindow("Image Effects", 0).empty());
    const std::string before = ShownWindows();
    Click(window, 300 * Scale(), 80 * Scale());  // "Watermark": its menu opens below it with the keyboard
    menu = WaitForNewMenu(before, 5000);
    if (menu.empty()) Tool({"key", "Escape"});
  }
  ASSERT_FALSE(menu.empty()) << "the Watermark button opened no menu";
  Tool({"key", "Down"});
  Tool({"key", "Down"});
  Tool({"key", "Return"});
  EXPECT_FALSE(FindWindow("Image Effects", 60000).empty());
  kill(pid, SIGKILL);
  WaitExit(pid, 20000);
}

}  // namespace

TEST_F(ProgramConvertTest, CommandLineConvertsAFolderAndExits) {
  pid_t pid = Start({"-Add", in, "-OutputFormat", "JPG", "-Width", "640", "-OutputFolder", out,
                     "-Overwrite", "1", "-SelectAll", "-Convert", "-Exit"});
  // Not every file was converted: the status says so.
  EXPECT_EQ(WaitExit(pid, 120000), 1);
  // The damaged file wrote nothing, not even a temporary file.
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"alpha.jpg", "photo.jpg"}));
  EXPECT_EQ(Identify(out + "/alpha.jpg"), "JPEG 640 480");
  EXPECT_EQ(Identify(out + "/photo.jpg"), "JPEG 640 480");
  // A run with -Exit is the line's alone: the next start finds none of its options.
  EXPECT_EQ(Setting("Options", "Width"), "");
  EXPECT_EQ(Setting("Options", "Output folder"), "");
}

// Each replacement of the settings file is a write and a sync: a first scripted run makes one
// while launching (its start-up checks too), one when the command line's options are taken, one
// for the files it adds, one for the feature choice its outcome draws for the first time and one
// at close (the installer's exit request answered with it), each after what it stores.
TEST_F(ProgramConvertTest, ScriptedRunReplacesTheSettingsFileOnceAtLaunchAndOnceAtClose) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.file("XDG_CONFIG_HOME").c_str(), IN_CREATE), 0);
  pid_t pid = Start({"-Add", in + "/photo.jpg", "-OutputFormat", "PNG", "-OutputFolder", out,
                     "-Convert", "-Exit"});
  EXPECT_EQ(WaitExit(pid, 120000), 0);
  // Each replacement is written beside the file under a name of its own first.
  int replacements = 0;
  alignas(inotify_event) char events[16384];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len && std::strncmp(event->name, ".qvtext-", 8) == 0) ++replacements;
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  // Launching 1, the options 1, the added file 1, one feature choice and closing 1 (it was 9: the
  // start-up checks, the welcome overlay's feature choice and the exit request wrote alone).
  EXPECT_LE(replacements, 5);
  // Nothing stored on the way was lost, and the line's options were not stored.
  EXPECT_EQ(Setting("Options", "Output folder"), "");
  EXPECT_NE(Setting("Settings", "Runs"), "");
  EXPECT_EQ(Identify(out + "/photo.png"), "PNG 1600 1200");
}

// Fontconfig loads on a thread of its own while the window starts, and reads the environment
// as it goes: a variable set meanwhile could move the table under it (a crash in one run of
// many). The guard slows the loading and fails the run on any change made during it. (A run that
// quits by itself lays out no text and loads no fonts.)
TEST_F(ProgramConvertTest, NothingChangesTheEnvironmentWhileFontconfigLoads) {
  const std::string guard = std::string(qvtest::BuildFolder()) + "/tests/app/qv_environment_guard.so";
  ASSERT_EQ(access(guard.c_str(), R_OK), 0) << guard;
  setenv("LD_PRELOAD", guard.c_str(), 1);
  // The guard comes before the sanitizers' runtime in the list of libraries.
  setenv("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0", 1);
  for (const bool quietBridge : {true, false}) {
    SCOPED_TRACE(quietBridge ? "no accessibility bridge" : "the bridge asked for");
    // Set by the user, the bridge's switch is left alone; unset, the program sets it for a while.
    if (quietBridge)
      unsetenv("NO_AT_BRIDGE");
    else
      setenv("NO_AT_BRIDGE", "1", 1);
    const std::string name = quietBridge ? "quiet" : "asked";
    const std::string folder = out + "/" + name;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    Launch launch;
    launch.err = dir.file(name + ".err");
    const pid_t pid = Start({"-Add", in + "/photo.jpg", "-OutputFormat", "PNG", "-OutputFolder", folder,
                             "-Convert"},
                            launch);
    WaitForOutput(folder + "/photo.png");
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 120000), 0);
    const std::string said = qvtest::ReadFile(dir.file(name + ".err"));
    EXPECT_NE(said.find("environment guard: fontconfig loading"), std::string::npos) << "the guard was not loaded";
    EXPECT_EQ(said.find("while fontconfig loaded"), std::string::npos) << said;
    EXPECT_EQ(Identify(folder + "/photo.png"), "PNG 1600 1200");
  }
  unsetenv("LD_PRELOAD");
  unsetenv("NO_AT_BRIDGE");
}

TEST_F(ProgramConvertTest, SecondLaunchConvertsInTheRunningWindow) {
  pid_t first = Start({"-OutputFormat", "PNG", "-Width", "320", "-OutputFolder", out});
  ASSERT_FALSE(FindWindow(kTitle).empty());
  pid_t second = Start({"-Add", in + "/photo.jpg", "-Convert"});
  EXPECT_EQ(WaitExit(second, 60000), 0);
  WaitForOutput(out + "/photo.png");
  EXPECT_EQ(Identify(out + "/photo.png"), "PNG 320 240");
  EXPECT_EQ(WaitExit(first, 200), -1);
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first, 20000), 0);
}

// Copies of the plasma photo under numbered names in a folder of their own; the PNG names their
// outputs take.
std::set<std::string> MakeCopies(const std::string& folder, const std::string& photo, int count) {
  std::set<std::string> outputs;
  mkdir(folder.c_str(), 0755);
  const std::string bytes = qvtest::ReadFile(photo);
  for (int i = 0; i < count; ++i) {
    const std::string title = "p" + std::to_string(i);
    if (qvtest::WriteFile(folder + "/" + title + ".jpg", bytes)) outputs.insert(title + ".png");
  }
  return outputs;
}

// The names in a folder that are not hidden, and those that are our temporary files.
std::set<std::string> Visible(const std::set<std::string>& names) {
  std::set<std::string> visible;
  for (const std::string& name : names) {
    if (name[0] != '.') visible.insert(name);
  }
  return visible;
}
int CountTemporaries(const std::set<std::string>& names) {
  return int(std::count_if(names.begin(), names.end(),
                           [](const std::string& n) { return n.rfind(".qv-part-", 0) == 0; }));
}

// Killed with SIGKILL in the middle of a command-line batch: every file under a final name is a
// whole picture (no name is claimed by an empty file in the Skip mode), the run lock tells the
// next start about the crash, and a rerun that skips existing outputs converts the rest and
// removes the half-written temporary files.
TEST_F(ProgramConvertTest, KilledMidBatchLeavesOnlyWholeOutputsAndTheRerunFinishes) {
  const std::string many = dir.file("many");
  const std::set<std::string> want = MakeCopies(many, in + "/photo.jpg", 24);
  ASSERT_EQ(want.size(), 24u);
  const std::vector<std::string> args = {"-Add",          many,       "-OutputFormat", "PNG",
                                         "-OutputFolder", out,        "-Overwrite",    "0",
                                         "-SelectAll",    "-Convert", "-Exit"};
  const pid_t pid = Start(args);
  // Killed once two outputs are finished and others are on their way.
  auto finished = [&] {
    int count = 0;
    for (const std::string& name : Visible(qvtest::ListFolder(out))) {
      struct stat st {};
      if (stat((out + "/" + name).c_str(), &st) == 0 && st.st_size > 0) ++count;
    }
    return count;
  };
  for (int i = 0; i < 1200 && finished() < 2; ++i) usleep(100000);
  kill(pid, SIGKILL);
  EXPECT_EQ(WaitExit(pid, 20000), 128 + SIGKILL);
  const std::set<std::string> left = Visible(qvtest::ListFolder(out));
  EXPECT_GE(left.size(), 2u);
  EXPECT_LT(left.size(), want.size()) << "the batch ended before it was killed";
  for (const std::string& name : left)
    EXPECT_EQ(Identify(out + "/" + name), "PNG 1600 1200") << name;
  struct stat st {};
  EXPECT_EQ(stat(GetRunLockPath().c_str(), &st), 0) << "the crash is not known to the next start";

  // The rerun skips what is there (so its status says that not every file was converted),
  // converts the rest, and cleans up after the killed run.
  EXPECT_EQ(WaitExit(Start(args), 240000), 1);
  const std::set<std::string> all = qvtest::ListFolder(out);
  EXPECT_EQ(CountTemporaries(all), 0);
  EXPECT_EQ(Visible(all), want);
  for (const std::string& name : want)
    EXPECT_EQ(Identify(out + "/" + name), "PNG 1600 1200") << name;
}

// Two programs (each with its own single-instance socket) converting the same sources into one
// folder at once, numbering taken names: every output is a whole picture under a name of its own.
TEST_F(ProgramConvertTest, TwoProgramsOnOneFolderKeepEveryOutputWhole) {
  const std::string many = dir.file("many");
  const std::set<std::string> titles = MakeCopies(many, in + "/photo.jpg", 6);
  const std::vector<std::string> args = {"-Add",          many,       "-OutputFormat", "PNG",
                                         "-OutputFolder", out,        "-Overwrite",    "2",
                                         "-SelectAll",    "-Convert", "-Exit"};
  const std::string runtime = getenv("XDG_RUNTIME_DIR");
  const pid_t first = Start(args);
  const std::string other = dir.file("runtime2");
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
  const pid_t second = Start(args);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(WaitExit(first, 240000), 0);
  EXPECT_EQ(WaitExit(second, 240000), 0);
  std::set<std::string> want;
  for (const std::string& name : titles) {
    want.insert(name);
    want.insert(name.substr(0, name.size() - 4) + "-1.png");
  }
  EXPECT_EQ(qvtest::ListFolder(out), want);
  for (const std::string& name : want)
    EXPECT_EQ(Identify(out + "/" + name), "PNG 1600 1200") << name;
}

// Sources deleted while the batch runs: those still there convert, the others fail alone, and
// nothing half written or empty is left.
TEST_F(ProgramConvertTest, SourcesDeletedMidBatchFailAloneAndLeaveNothing) {
  const std::string many = dir.file("many");
  MakeCopies(many, in + "/photo.jpg", 16);
  const pid_t pid = Start({"-Add", many, "-OutputFormat", "PNG", "-OutputFolder", out, "-Overwrite",
                           "1", "-SelectAll", "-Convert", "-Exit"});
  for (int i = 0; i < 1200 && Visible(qvtest::ListFolder(out)).empty(); ++i) usleep(50000);
  for (int i = 8; i < 16; ++i) unlink((many + "/p" + std::to_string(i) + ".jpg").c_str());
  const int status = WaitExit(pid, 240000);
  const std::set<std::string> all = qvtest::ListFolder(out);
  // A file that failed makes the scripted run's status 1.
  EXPECT_EQ(status, all.size() == 16 ? 0 : 1);
  EXPECT_EQ(CountTemporaries(all), 0);
  EXPECT_EQ(Visible(all), all);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(all.count("p" + std::to_string(i) + ".png"), 1u) << i;
  for (const std::string& name : all)
    EXPECT_EQ(Identify(out + "/" + name), "PNG 1600 1200") << name;
}

// A folder of real files of every kind a user has, and names that break careless code.
TEST_F(ProgramConvertTest, CommandLineConvertsAMixedFolderAndBadInputWritesNothingElse) {
  const std::string exiftool = qvtest::FindTool("exiftool");
  if (exiftool.empty()) GTEST_SKIP() << "exiftool is not installed";
  const std::string mixed = dir.file("mixed");
  ASSERT_EQ(mkdir(mixed.c_str(), 0755), 0);
  auto make = [&](std::vector<std::string> args) {
    args.insert(args.begin(), convert);
    ASSERT_EQ(qvtest::RunTool(args).exitCode, 0) << args.back();
  };
  // Stored sideways, shown upright: 2400 x 1600 pixels with Exif orientation 6 (a busy picture,
  // so that its smaller JPEG is no larger than the source).
  make({"-size", "2400x1600", "plasma:fractal", "-quality", "85", mixed + "/turned.jpg"});
  ASSERT_EQ(qvtest::RunTool({exiftool, "-q", "-overwrite_original", "-Orientation#=6", mixed + "/turned.jpg"})
                .exitCode,
            0);
  make({"-size", "1280x960", "gradient:blue-yellow", "-alpha", "set", "-channel", "A", "-evaluate",
        "set", "40%", mixed + "/alpha.png"});
  make({"-size", "800x600", "gradient:", "-depth", "16", mixed + "/deep.tif"});
  make({"-size", "800x600", "xc:red", "xc:green", "xc:blue", mixed + "/pages.tif"});
  {
    // Two pages of 400 x 300 points, drawn at 300 dpi.
    cairo_surface_t* surface = cairo_pdf_surface_create((mixed + "/doc.pdf").c_str(), 400, 300);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < 2; ++page) {
      cairo_set_source_rgb(cr, page, 0.5, 1 - page);
      cairo_paint(cr);
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
  }
  make({"-delay", "10", "-size", "320x240", "xc:red", "xc:blue", "-loop", "0", mixed + "/anim.gif"});
  const bool heic = qvtest::RunTool({convert, "-size", "800x600", "gradient:", mixed + "/phone.heic"}).exitCode == 0;
  ASSERT_TRUE(qvtest::WriteFile(mixed + "/damaged.jpg", "\xff\xd8\xff\xe0 this is no picture"));
  // Names with quotes, dollars, a new line and bytes that are no UTF-8.
  const std::string odd = "it's \"$HOME\" `x`\nline \xe9.png";
  make({"-size", "640x320", "xc:teal", mixed + "/" + odd});
  ASSERT_EQ(mkfifo((mixed + "/pipe.png").c_str(), 0644), 0);
  ASSERT_TRUE(qvtest::WriteFile(mixed + "/notes.txt", "not an image"));

  pid_t pid = Start({"-Add", dir.file("missing.png"), "-Add", mixed, "-OutputFormat", "JPG", "-Width",
                     "640", "-OutputFolder", out, "-Overwrite", "1", "-SelectAll", "-Convert", "-Exit"});
  // The missing and the damaged file were not converted.
  EXPECT_EQ(WaitExit(pid, 240000), 1);

  std::set<std::string> want = {"turned.jpg",      "alpha.jpg",      "deep.jpg",
                                "pages-page1.jpg", "pages-page2.jpg", "pages-page3.jpg",
                                "doc-page1.jpg",   "doc-page2.jpg",  "anim-page1.jpg",
                                "anim-page2.jpg",  odd.substr(0, odd.size() - 4) + ".jpg"};
  if (heic) want.insert("phone.jpg");
  // The damaged file, the pipe, the text and the missing path wrote nothing, nor did any
  // temporary file stay behind.
  EXPECT_EQ(qvtest::ListFolder(out), want);
  struct Expect {
    std::string name, format;
  } expects[] = {
      {"turned.jpg", "JPEG 640 960 TopLeft"},  // upright now, no turn left to apply
      {"alpha.jpg", "JPEG 640 480"},
      {"deep.jpg", "JPEG 640 480"},
      {"pages-page3.jpg", "JPEG 640 480"},
      {"doc-page2.jpg", "JPEG 640 480"},
      {"anim-page2.jpg", "JPEG 640 480"},
      {odd.substr(0, odd.size() - 4) + ".jpg", "JPEG 640 320"},
  };
  for (const Expect& e : expects) {
    std::string got = qvtest::RunTool({identify, "-format", "%m %w %h", out + "/" + e.name}).output;
    if (e.name == "turned.jpg") {
      got += " " + qvtest::RunTool({identify, "-format", "%[orientation]", out + "/" + e.name}).output;
    }
    EXPECT_EQ(got, e.format) << e.name;
  }
  if (heic) {
    EXPECT_EQ(Identify(out + "/phone.jpg"), "JPEG 640 480");
  }
  // Sources are never touched.
  EXPECT_EQ(qvtest::RunTool({identify, "-format", "%w %h", mixed + "/alpha.png"}).output, "1280 960");
}

// Converting to SVG asks for the SVG options, and an animated source converted to GIF for the
// animation options, each in a window of its own that the keyboard answers.
TEST_F(ProgramConvertTest, SvgAndGifOutputAskForTheirOptionsBeforeConverting) {
  const std::string xmllint = qvtest::FindTool("xmllint");
  if (xmllint.empty()) GTEST_SKIP() << "xmllint is not installed";
  SetSettingString("Settings", "WelcomeDismissed", "1");
  // The picture embedded: quick to write.
  SetSettingString("Options", "TraceSVGOutput", "0");
  ASSERT_EQ(qvtest::RunTool({convert, "-delay", "10", "-size", "64x48", "xc:red", "xc:blue", "xc:green",
                             "-loop", "0", in + "/anim.gif"})
                .exitCode,
            0);
  pid_t pid = Start({"-Add", in + "/alpha.png", "-OutputFormat", "SVG", "-OutputFolder", out,
                     "-SelectAll", "-Convert"});
  std::string options = FindWindow("SVG Output Options");
  ASSERT_FALSE(options.empty());
  // Handed to the running window while its conversion waits for the answer: it acts once that
  // conversion has ended, and its Convert is not lost. The added file ends the only one selected.
  EXPECT_EQ(WaitExit(Start({"-Add", in + "/anim.gif", "-OutputFormat", "GIF", "-Convert"}), 60000), 0);
  Focus(options);
  Tool({"key", "Return"});
  WaitForOutput(out + "/alpha.svg");
  EXPECT_EQ(qvtest::RunTool({xmllint, "--noout", out + "/alpha.svg"}).exitCode, 0);

  // Escape cancels the GIF options and nothing is written.
  std::string gif = FindWindow("GIF Output Options");
  ASSERT_FALSE(gif.empty());
  Focus(gif);
  Tool({"key", "Escape"});
  usleep(1500000);
  EXPECT_NE(access((out + "/anim.gif").c_str(), F_OK), 0);
  // Accepted as it stands (one animated file): all three frames are in the output.
  EXPECT_EQ(WaitExit(Start({"-Convert"}), 60000), 0);
  gif = FindWindow("GIF Output Options");
  ASSERT_FALSE(gif.empty());
  Focus(gif);
  Tool({"key", "Return"});
  WaitForOutput(out + "/anim.gif");
  EXPECT_EQ(qvtest::RunTool({identify, "-format", "%m %w %h;", out + "/anim.gif"}).output,
            "GIF 64 48;GIF 64 48;GIF 64 48;");
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 20000), 0);
}

// The frame a window shows on the screen: x, y, width, height in pixels.
struct ScreenFrame {
  int x = 0, y = 0, width = 0, height = 0;
  bool Overlaps(const ScreenFrame& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
};

class WindowOverWelcomeTest : public ProgramTest {
 protected:
  ScreenFrame Frame(const std::string& id) {
    ScreenFrame f;
    const std::string g = Tool({"getwindowgeometry", "--shell", id});
    sscanf(g.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &f.x, &f.y, &f.width, &f.height);
    return f;
  }
  // The windows of the program over the box that cover part of it, in stacking order from the
  // bottom: the box's own menus and tips aside.
  std::string Covering(const std::string& box) {
    const ScreenFrame boxFrame = Frame(box);
    std::vector<uint32_t> order = windows->Find({"", "quorvanta"});
    const auto at = std::find(order.begin(), order.end(), uint32_t(std::stoul(box)));
    std::string over;
    for (auto w = at == order.end() ? order.end() : at + 1; w != order.end(); ++w) {
      if (windows->TransientFor(*w) == uint32_t(std::stoul(box))) continue;
      if (Frame(std::to_string(*w)).Overlaps(boxFrame)) over += std::to_string(*w) + " ";
    }
    return over;
  }
  // The overlay may be raised once more as the window takes the key: still clear a while later.
  void ExpectNothingOver(const std::string& box) {
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(Covering(box), "") << "round " << i;
      usleep(100000);
    }
  }
};

// A protected PDF given to a first start asks for its password where it can be seen: no window
// of the program stands over the box (the welcome overlay steps aside), and the answer opens it.
TEST_F(WindowOverWelcomeTest, PasswordBoxOfAFirstStartComesAboveTheWelcome) {
  const std::string qpdf = qvtest::FindTool("qpdf");
  if (qpdf.empty()) GTEST_SKIP() << "qpdf is not installed";
  const std::string locked = dir.file("locked.pdf");
  ASSERT_TRUE(qvtest::WriteLockedPdf(qpdf, dir.file("plain.pdf"), locked, "user-pw"));
  const pid_t pid = Start({locked});
  const std::string window = FindWindow(std::string(kTitle) + "( - .*)?");
  ASSERT_FALSE(window.empty());
  const std::string box = FindBoxOver(window, "PDF Password", 60000);
  ASSERT_FALSE(box.empty());
  ExpectNothingOver(box);
  // The box is the one the user sees: its field takes the password and the file opens.
  Focus(box);
  Tool({"type", "--window", box, "user-pw"});
  Tool({"key", "--window", box, "Return"});
  EXPECT_TRUE(Gone("PDF Password", 30000));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 20000), 0);
}

// A window opened from a key while the first start's welcome is up (Print, Ctrl+P) opens where it
// is seen: the overlay makes way, and comes back at the next start since nobody clicked it away.
TEST_F(WindowOverWelcomeTest, PrintFromAKeyOverTheWelcomeOpensAboveIt) {
  const std::string convert = qvtest::FindTool("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string picture = dir.file("picture.png");
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "320x240", "xc:teal", picture}).exitCode, 0);
  const pid_t pid = Start({picture});
  const std::string window = FindWindow(std::string(kTitle) + "( - .*)?");
  ASSERT_FALSE(window.empty());
  // The key may come before the window listens for it: sent again until the box shows.
  std::string box;
  for (int round = 0; round < 6 && box.empty(); ++round) {
    Focus(window);
    Tool({"key", "ctrl+p"});
    box = FindBoxOver(window, "Print", 10000);
  }
  ASSERT_FALSE(box.empty());
  ExpectNothingOver(box);
  EXPECT_EQ(Setting("Settings", "WelcomeDismissed"), "");
  Focus(box);
  Tool({"key", "--window", box, "Escape"});
  EXPECT_TRUE(Gone("Print", 30000));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 20000), 0);
}

// Effects saved by an earlier run: the question whether to keep them comes once the welcome
// overlay of a fresh installation is clicked away.
TEST_F(ProgramTest, ReuseQuestionComesOnceTheWelcomeCloses) {
  EffectsOptions saved;
  saved.rotation = 2;
  saved.Save();
  pid_t pid = Start();
  std::string window = FindWindow(kTitle);
  ASSERT_FALSE(window.empty());
  usleep(500000);
  // Not asked while the welcome is up: nothing answered yet.
  EXPECT_EQ(Setting("Options", "ReuseLastEfx"), "");
  DismissWelcome(window);
  // Return in the question box answers "Yes, load effects". The box is found and given the
  // keyboard first: on a loaded machine a Return sent blind can reach the main window before it.
  const std::string question = FindBoxOver(window, "Effects", 60000);
  ASSERT_FALSE(question.empty());
  for (int round = 0; round < 6 && Setting("Options", "ReuseLastEfx").empty(); ++round) {
    Focus(question);
    Tool({"key", "Return"});
    for (int i = 0; i < 30 && Setting("Options", "ReuseLastEfx").empty(); ++i) usleep(100000);
  }
  EXPECT_EQ(Setting("Options", "ReuseLastEfx"), "1");
  EXPECT_EQ(Setting("Options", "HideReuseEfxPrmpt"), "0");
  Focus(window);
  Tool({"key", "ctrl+q"});
  EXPECT_EQ(WaitExit(pid, 20000), 0);
}
