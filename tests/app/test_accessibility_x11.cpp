// The real program read and driven through the accessibility bus as a screen reader does: its
// main window publishes its controls (the tool bar's painted buttons, the format box and its
// items, the file list as a table of the added files), the "Add File(s)" button opens the file
// chooser when pressed through its action, and text typed into the output folder's field through
// the editable-text interface becomes the stored setting. The script also reads the list's column
// headers, selects rows and columns, selects and measures the field's characters, hears its text
// change, finds the question that Convert asks published as an alert, reads every menu of the
// menu bar with the keys that reach each menu and item, finds a name in words for every control
// of the main window, the effects dialog, the Settings pages, the format's settings window,
// Combine (whose order buttons show only icons) and the ASCII tool, and remakes the tool's
// art by typing a width into its painted field.
// A second journey does the main job through the bus alone, from choosing the format to the files
// written; a third opens and closes the effects dialog while another reader walks every window.
#include <errno.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/settings/LSettings.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/support/TestSupport.h"

// Last: the X headers' macros would clash with the test framework's.
#include "tests/app/ProgramFixture.h"

namespace {

// Whether a name has an owner on the session bus (asked without starting its service).
bool SessionNameOwned(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

class AccessibilityX11 : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    python = "/usr/bin/python3";  // the system's, which has the bindings of the system's bus
    launcher = "/usr/libexec/at-spi-bus-launcher";
    if (access(python.c_str(), X_OK) != 0 || access(launcher.c_str(), X_OK) != 0)
      GTEST_SKIP() << "python3 or at-spi2-core is missing";
    convert = qvtest::FindTool("convert");
    if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    SetSettingString("Settings", "CurrentVersion", "12.49");
    SetSettingString("Settings", "InstallDate", "9999999999");
    SetSettingString("Settings", "WelcomeDismissed", "1");
    // With the ASCII tool, whose painted fields are typed into through the bus.
    std::string flags = kSettledFeatureFlags;
    flags.replace(flags.find("ZTUv"), 4, "ZTUj");
    SetSettingString("Software", "SVar", flags.c_str());
    SetSettingString("Options", "HideReuseEfxPrmpt", "1");
    // This test's session bus gets an accessibility bus of its own, started here with its output
    // away from the test's, and ended with the test; the program and the reader find it there.
    unsetenv("NO_AT_BRIDGE");
    char arg0[] = "at-spi-bus-launcher", arg1[] = "--launch-immediately";
    char* argv[] = {arg0, arg1, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&busLauncher, launcher.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 100 && !SessionNameOwned("org.a11y.Bus"); ++i) usleep(100000);
    ASSERT_TRUE(SessionNameOwned("org.a11y.Bus")) << "the accessibility bus did not start";
  }
  void TearDown() override {
    ProgramTest::TearDown();
    if (busLauncher > 0) {
      kill(busLauncher, SIGTERM);
      waitpid(busLauncher, nullptr, 0);
    }
    setenv("NO_AT_BRIDGE", "1", 1);
  }
  std::string Picture(const std::string& name, const char* size) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(qvtest::RunToolOnce({convert, "-size", size, "gradient:red-blue", path})) << name;
    return path;
  }

  // The program with first.png (64x48) and second.jpg (40x30) listed, its output folder `out`
  // and a second folder made for typing; its pid once its window shows (the title names the file
  // shown last), 0 when it does not.
  pid_t StartWithTwoPictures(const std::string& out, const std::string& typed) {
    if (mkdir(out.c_str(), 0755) != 0 || mkdir(typed.c_str(), 0755) != 0) return 0;
    SetSettingString("Options", "Output folder", out.c_str());
    const std::vector<std::string> files = {Picture("first.png", "64x48"),
                                            Picture("second.jpg", "40x30")};
    errors = dir.file("program.err");
    const pid_t pid = Start(files, {"", "", errors});
    if (FindWindow(std::string(kTitle) + ".*").empty()) {
      ADD_FAILURE() << "no window\n" << ReadAll(errors);
      return 0;
    }
    return pid;
  }

  // Runs the reader's script (main_window_tree.py) with the test's own output, so that its lines
  // reach CTest's log as they come, even when a loaded machine runs the test past its time
  // limit; the script's exit status.
  int RunReader(const std::vector<std::string>& args) { return WaitReader(StartReader(args)); }
  pid_t StartReader(const std::vector<std::string>& args) {
    // Unbuffered (-u): the lines printed before a stall are the ones that tell where it stalled.
    std::vector<std::string> all = {python, "-u",
                                    qvtest::SourceDir() + "/tests/app/accessibility/main_window_tree.py"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t reader = 0;
    return posix_spawn(&reader, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? reader : 0;
  }
  static int WaitReader(pid_t reader) {
    if (reader <= 0) return -1;
    int status = 0;
    while (waitpid(reader, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A second reader walking every window of the program while the first drives it, as a screen
  // reader reads on while the user works; Join ends it and answers its exit status.
  struct Walk {
    AccessibilityX11* test;
    std::string stop;
    pid_t reader;
    Walk(AccessibilityX11* test, pid_t program)
        : test(test),
          stop(test->dir.file("walk.stop")),
          reader(test->StartReader({"walk", std::to_string(program), stop})) {}
    int Join() {
      std::ofstream(stop).put('\n');
      return WaitReader(reader);
    }
  };

  // The toolkit's complaints among the program's standard error (GTK, GLib, ATK and the bridge
  // print "<domain>-CRITICAL **" or "<domain>-WARNING **"), one a line.
  static std::string ToolkitWarnings(const std::string& errors) {
    std::string found;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("-CRITICAL **") != std::string::npos ||
          line.find("-WARNING **") != std::string::npos)
        found += line + "\n";
    }
    return found;
  }

  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string python, launcher, convert, errors;
  pid_t busLauncher = 0;
};

TEST_F(AccessibilityX11, MainWindowControlsAreReadAndDrivenThroughTheAccessibilityBus) {
  // A short name (a space kept in it): the whole path fits the field, whatever letters the
  // temporary folder's random name draws, so that no character is scrolled out of sight when the
  // characters are measured.
  const std::string out = dir.file("out"), typed = dir.file("t f");
  const pid_t pid = StartWithTwoPictures(out, typed);
  ASSERT_GT(pid, 0);
  const std::string title = std::string(kTitle) + ".*";

  // The rows name the files as the list shows them: without their extensions.
  const std::string tree = dir.file("tree.txt");
  EXPECT_EQ(RunReader({"check", std::to_string(pid), tree, typed, "first", "second"}), 0)
      << "the reader's lines are above";
  const std::string text = ReadAll(tree);
  // The painted tool bar and the window's own controls are all there, each with its role; the
  // list, which no label names, is named by its columns.
  for (const char* line : {"tool bar \"\"", "page tab \"Home\"", "push button \"Add Folder\"",
                           "push button \"Effects...\"",
                           "table \"Image, Format, Size, Folder, Effects, Status\""}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }

  // The text typed through the bus is the output folder the program stores when it closes.
  const std::string window = FindWindow(title);
  ASSERT_FALSE(window.empty());
  SendDeleteWindow(std::stoul(window));
  EXPECT_EQ(WaitExit(pid, 30000), 0) << ReadAll(errors);
  EXPECT_EQ(Setting("Options", "Output folder"), typed);
  // Walking the main window, the effects dialog and the other windows made the toolkit complain
  // of nothing, as a screen reader walking them must not.
  EXPECT_EQ(ToolkitWarnings(ReadAll(errors)), "");
}

// The first start's overlay is a window named "Welcome" holding a panel of that name and its one
// button, which has the focus and closes it when pressed through the bus; reading it prints no
// toolkit warning.
TEST_F(AccessibilityX11, TheWelcomeIsAPanelWithItsFocusedButton) {
  DeleteSetting("Settings", "WelcomeDismissed");
  SetSettingString("Settings", "Runs", "0");
  errors = dir.file("program.err");
  const pid_t pid = Start({}, {"", "", errors});
  ASSERT_FALSE(FindWindow(std::string(kTitle) + ".*").empty()) << ReadAll(errors);
  EXPECT_EQ(RunReader({"welcome", std::to_string(pid)}), 0) << "the reader's lines are above";
  EXPECT_EQ(Setting("Settings", "WelcomeDismissed"), "1");
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 30000), 0) << ReadAll(errors);
  EXPECT_EQ(ToolkitWarnings(ReadAll(errors)), "");
}

// A format chosen in the output-format list and ".png" in the pop-up, each following the other,
// the preview's facts read, the folder typed, every file selected and Convert pressed: the files
// are written there, as PNG at their own sizes. A second reader walks every window meanwhile
// (the run's progress window comes and goes), and the toolkit complains of nothing.
TEST_F(AccessibilityX11, TheMainJobIsDoneThroughTheAccessibilityBus) {
  const std::string identify = qvtest::FindTool("identify");
  if (identify.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string out = dir.file("out"), typed = dir.file("typed");
  const pid_t pid = StartWithTwoPictures(out, typed);
  ASSERT_GT(pid, 0);

  Walk walk(this, pid);
  EXPECT_EQ(RunReader({"convert", std::to_string(pid), typed, "first", "second"}), 0)
      << "the reader's lines are above";
  for (const char* name : {"first.png", "second.png"}) WaitForOutput(typed + "/" + name);
  EXPECT_EQ(walk.Join(), 0) << "the walk's lines are above";
  EXPECT_EQ(qvtest::RunTool({identify, "-format", "%m %w %h", typed + "/first.png"}).output,
            "PNG 64 48");
  EXPECT_EQ(qvtest::RunTool({identify, "-format", "%m %w %h", typed + "/second.png"}).output,
            "PNG 40 30");
  EXPECT_EQ(qvtest::ListFolder(typed), (std::set<std::string>{"first.png", "second.png"}));
  EXPECT_TRUE(qvtest::ListFolder(out).empty());
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 30000), 0) << ReadAll(errors);
  EXPECT_EQ(ToolkitWarnings(ReadAll(errors)), "");
}

// Effects > Resize... opens the effects dialog and Close closes it, twice, while a second reader
// walks every window and asks again the nodes it found before, those of the closed dialog among
// them: they answer as gone, and the toolkit complains of nothing.
TEST_F(AccessibilityX11, WindowsComingAndGoingUnderAWalkMakeNoToolkitComplaint) {
  const std::string out = dir.file("out"), typed = dir.file("typed");
  const pid_t pid = StartWithTwoPictures(out, typed);
  ASSERT_GT(pid, 0);
  Walk walk(this, pid);
  EXPECT_EQ(RunReader({"churn", std::to_string(pid), "2"}), 0) << "the reader's lines are above";
  EXPECT_EQ(walk.Join(), 0) << "the walk's lines are above";
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 30000), 0) << ReadAll(errors);
  EXPECT_EQ(ToolkitWarnings(ReadAll(errors)), "");
}

}  // namespace
