// Scripted runs (command lines ending in -Exit) as a script over SSH or in a container starts
// them: with no display at all, or with one named that nobody serves, they convert without
// reaching for it and write, byte for byte, what the window writes for the same line; handed to
// a running copy, such a run takes only its own options, leaves the user's window alone and ends
// the launch with its own status. A launch that cannot start (a window without a display, no
// folder for its settings) ends with status 2. One line writes every output the program offers,
// through each route, each output opened by a tool of its own.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "codecs/ImageFormatRecords.h"
#include "codecs/LImageFileIO.h"
#include "image/model/LImageBuffer.h"
#include "options/OutputKinds.h"
#include "tests/app/PdfFixtures.h"
#include "tests/app/tools/DocxTestSupport.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolImages.h"

// Last: the X headers' macros would clash with the test framework's headers.
#include "tests/app/ProgramFixture.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A listening socket that never answers: a display or a compositor the environment names. A
// run that tried to reach it shows as a connection waiting to be accepted.
class SilentServer {
 public:
  // abstract: a name in Linux's abstract namespace, where X clients look first.
  SilentServer(const std::string& name, bool abstract) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), name.data(), name.size());
    const socklen_t size =
        socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 1 : 0));
    listening_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                 listen(fd_, 8) == 0;
  }
  ~SilentServer() {
    if (fd_ >= 0) close(fd_);
  }
  bool Listening() const { return listening_; }
  bool Contacted() {
    const int peer = accept(fd_, nullptr, nullptr);
    if (peer < 0) return false;
    close(peer);
    return true;
  }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

// Sets or unsets environment variables for a scope and puts them back after it.
class ScopedEnvironment {
 public:
  void Set(const char* name, const char* value) {
    const char* was = getenv(name);
    saved_.push_back({name, was ? was : "", was != nullptr});
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->set)
        setenv(it->name, it->value.c_str(), 1);
      else
        unsetenv(it->name);
    }
  }

 private:
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
};

// What a run without a window that draws no text never loads: the toolkit, its display, input
// and accessibility libraries, its file and picture libraries, the text engine, and the module of
// the window host.
const char* const kWindowLibraries[] = {"libgtk-3.so",     "libgdk-3.so",
                                        "libatk-1.0.so",   "libatk-bridge-2.0.so",
                                        "libepoxy.so",     "libwayland-client.so",
                                        "libxkbcommon.so", "libXi.so",
                                        "libgio-2.0.so",   "libgdk_pixbuf-2.0.so",
                                        "libpango-1.0.so", "libpangocairo-1.0.so",
                                        "libharfbuzz.so",  "quorvanta-window-host.so"};

bool IsWindowLibrary(const std::string& file) {
  for (const char* library : kWindowLibraries) {
    if (file.compare(0, std::strlen(library), library) == 0) return true;
  }
  return false;
}

// The libraries whose initialisers ran, by process, as the dynamic loader wrote them
// (LD_DEBUG=libs) into the files prefix.<pid>.
std::map<pid_t, std::set<std::string>> InitialisedLibraries(const std::string& folder,
                                                            const std::string& prefix) {
  std::map<pid_t, std::set<std::string>> found;
  for (const std::string& name : qvtest::ListFolder(folder)) {
    if (name.compare(0, prefix.size() + 1, prefix + ".") != 0) continue;
    std::set<std::string>& libraries = found[pid_t(std::atol(name.c_str() + prefix.size() + 1))];
    const std::string log = qvtest::ReadFile(folder + "/" + name);
    const std::string key = "calling init: ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
      const size_t end = log.find('\n', at);
      const std::string path =
          log.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
      libraries.insert(path.substr(path.rfind('/') + 1));
    }
  }
  return found;
}

// The processes whose parent is the one given, with their command lines (arguments joined by
// blanks).
std::vector<std::pair<pid_t, std::string>> ChildrenOf(pid_t parent) {
  std::vector<std::pair<pid_t, std::string>> children;
  for (const std::string& name : qvtest::ListFolder("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = qvtest::ReadFile("/proc/" + name + "/stat");
    const size_t close = stat.rfind(')');
    // After the name: the state, then the parent's id.
    if (close == std::string::npos || std::atol(stat.c_str() + close + 4) != long(parent)) continue;
    std::string line = qvtest::ReadFile("/proc/" + name + "/cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    children.emplace_back(pid_t(std::atol(name.c_str())), line);
  }
  return children;
}

// Whether the process has ended (gone, or a zombie nobody has reaped yet).
bool Ended(pid_t pid) {
  const std::string stat = qvtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

class ScriptedRunTest : public ProgramConvertTest {
 protected:
  std::string Err(const std::string& name) { return qvtest::ReadFile(dir.file(name)); }
  std::vector<std::string> Scripted(const std::string& source, const std::string& folder,
                                    std::vector<std::string> options) {
    std::vector<std::string> args = {"-Add", source};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-OutputFolder", folder, "-SelectAll", "-Convert", "-Exit"});
    return args;
  }
  // A settings folder of its own, as a fresh home has, with the first start's steps settled and
  // the feature flags given (drawn at random, they may change what a run writes).
  void FreshSettings(ScopedEnvironment* env, const std::string& name, const std::string& flags) {
    const std::string folder = dir.file("config-" + name);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    env->Set("XDG_CONFIG_HOME", folder.c_str());
    SetSettingString("Settings", "Thanks", "1");
    SetSettingString("Settings", "WelcomeDismissed", "1");
    // Installed already: a first start would draw the flags afresh.
    SetSettingString("Settings", "CurrentVersion", kProgramVersionText);
    SetSettingString("Settings", "InstallDate", "9999999999");
    SetSettingString("Software", "SVar", flags.c_str());
  }
  // A folder of thirty large photos, long enough to convert that a run can be stopped during it;
  // empty when it could not be made.
  std::string LongBatch() {
    const std::string batch = dir.file("batch");
    bool made =
        mkdir(batch.c_str(), 0755) == 0 &&
        qvtest::RunToolOnce({convert, in + "/photo.jpg", "-resize", "200%", batch + "/p00.jpg"});
    for (int i = 1; made && i < 30; ++i)
      made = qvtest::RunToolOnce({qvtest::FindTool("cp"), batch + "/p00.jpg",
                                  batch + "/p" + std::to_string(10 + i) + ".jpg"});
    return made ? batch : std::string();
  }
  // A PDF's creation time, which differs from one writing to the next, made one.
  static std::string WithoutCreationTime(std::string bytes) {
    const std::string key = "/CreationDate (";
    for (size_t at = bytes.find(key); at != std::string::npos; at = bytes.find(key, at + 1)) {
      const size_t end = bytes.find(')', at);
      if (end == std::string::npos) break;
      bytes.replace(at + key.size(), end - at - key.size(), "-");
    }
    return bytes;
  }
};

// With no display, and with a display and a compositor named that nobody serves, a scripted run
// converts and reaches for neither; the window's launch says that it needs a display, and a
// launch without a folder for its settings says so: both end with 2, having done nothing.
TEST_F(ScriptedRunTest, ScriptedRunsNeedNoDisplayAndReachForNone) {
  const std::string display = ":" + std::to_string(40000 + getpid() % 20000);
  SilentServer x("/tmp/.X11-unix/X" + display.substr(1), true);
  ASSERT_TRUE(x.Listening());
  const std::string wayland = "qv-silent-wayland";
  SilentServer compositor(dir.file("XDG_RUNTIME_DIR") + "/" + wayland, false);
  ASSERT_TRUE(compositor.Listening());
  struct Case {
    const char* name;
    const char* display;
    const char* wayland;
  } cases[] = {{"none", nullptr, nullptr}, {"unserved", display.c_str(), wayland.c_str()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvironment env;
    env.Set("DISPLAY", c.display);
    env.Set("WAYLAND_DISPLAY", c.wayland);
    const std::string folder = out + "/" + c.name;
    const std::string err = std::string(c.name) + ".err";
    const pid_t pid =
        Start(Scripted(in + "/photo.jpg", folder, {"-OutputFormat", "PNG", "-Width", "640"}),
              {"", "", dir.file(err)});
    EXPECT_EQ(WaitExit(pid, 60000), 0) << Err(err);
    EXPECT_EQ(Identify(folder + "/photo.png"), "PNG 640 480");
    EXPECT_EQ(Err(err), "");
    EXPECT_FALSE(x.Contacted()) << "the run tried the display";
    EXPECT_FALSE(compositor.Contacted()) << "the run tried the compositor";

    // The window needs a display: the launch says so, and how to convert without one.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{},
          std::vector<std::string>{"-Add", in + "/photo.jpg", "-OutputFolder", folder}}) {
      if (c.display) break;  // an unserved display is waited for by the display library itself
      const pid_t window = Start(args, {"", "", dir.file("window.err")});
      EXPECT_EQ(WaitExit(window, 30000), 2) << Err("window.err");
      EXPECT_TRUE(Contains(Err("window.err"), "needs a display")) << Err("window.err");
      EXPECT_TRUE(Contains(Err("window.err"), "-Exit")) << Err("window.err");
    }
  }
  EXPECT_EQ(Setting("Settings", "Runs"), "2");

  // No folder for the settings (its parent is a file, which no user can write into).
  const std::string blocker = dir.file("not-a-folder");
  ASSERT_TRUE(qvtest::WriteFile(blocker, "x"));
  ScopedEnvironment env;
  env.Set("XDG_CONFIG_HOME", (blocker + "/config").c_str());
  const pid_t pid = Start(Scripted(in + "/photo.jpg", out + "/homeless", {"-OutputFormat", "PNG"}),
                          {"", "", dir.file("homeless.err")});
  EXPECT_EQ(WaitExit(pid, 30000), 2) << Err("homeless.err");
  EXPECT_TRUE(Contains(Err("homeless.err"), "settings folder " + blocker + "/config"))
      << Err("homeless.err");
  EXPECT_EQ(qvtest::ListFolder(out + "/homeless"), std::set<std::string>{});
}

// A scripted run initialises none of what only a window needs; the window's launch loads the
// host's module from beside the program and the toolkit with it, and a script's line handed to
// that window runs in a copy that loads none of them either.
TEST_F(ScriptedRunTest, OnlyTheWindowLoadsTheToolkit) {
  {
    ScopedEnvironment env;
    env.Set("DISPLAY", nullptr);
    env.Set("WAYLAND_DISPLAY", nullptr);
    env.Set("LD_DEBUG", "libs");
    env.Set("LD_DEBUG_OUTPUT", dir.file("scripted-libs").c_str());
    const pid_t pid =
        Start(Scripted(in + "/photo.jpg", out + "/scripted", {"-OutputFormat", "PNG"}),
              {"", "", dir.file("scripted.err")});
    ASSERT_EQ(WaitExit(pid, 60000), 0) << Err("scripted.err");
  }
  EXPECT_EQ(Identify(out + "/scripted/photo.png"), "PNG 1600 1200");
  const auto scripted = InitialisedLibraries(dir.path(), "scripted-libs");
  ASSERT_FALSE(scripted.empty());
  for (const auto& [pid, libraries] : scripted) {
    EXPECT_TRUE(libraries.count("libc.so.6")) << "process " << pid << " logged no library";
    for (const std::string& library : libraries) EXPECT_FALSE(IsWindowLibrary(library)) << library;
  }

  ScopedEnvironment env;
  env.Set("LD_DEBUG", "libs");
  env.Set("LD_DEBUG_OUTPUT", dir.file("window-libs").c_str());
  const pid_t window = Start({"-OutputFolder", out + "/window"}, {"", "", dir.file("window.err")});
  ASSERT_FALSE(FindWindow(kTitle).empty()) << Err("window.err");
  const std::string maps = qvtest::ReadFile("/proc/" + std::to_string(window) + "/maps");
  const std::string program = qvtest::ProgramPath();
  EXPECT_TRUE(
      Contains(maps, program.substr(0, program.rfind('/') + 1) + "quorvanta-window-host.so"));
  EXPECT_TRUE(Contains(maps, "/libgtk-3.so"));
  const pid_t handed = Start(Scripted(in + "/photo.jpg", out + "/handed", {"-OutputFormat", "PNG"}),
                             {"", "", dir.file("handed.err")});
  EXPECT_EQ(WaitExit(handed, 60000), 0) << Err("handed.err");
  EXPECT_EQ(Identify(out + "/handed/photo.png"), "PNG 1600 1200");
  kill(window, SIGTERM);
  EXPECT_EQ(WaitExit(window, 30000), 0) << Err("window.err");
  const auto launched = InitialisedLibraries(dir.path(), "window-libs");
  ASSERT_TRUE(launched.count(window));
  EXPECT_TRUE(launched.at(window).count("quorvanta-window-host.so"));
  // The handing launch, and the copy the window ran the line in.
  size_t others = 0;
  for (const auto& [pid, libraries] : launched) {
    if (pid == window) continue;
    ++others;
    for (const std::string& library : libraries)
      EXPECT_FALSE(IsWindowLibrary(library)) << library << " in " << pid;
  }
  // A launcher linked whole (the optimised build's) hands over without the dynamic loader, which
  // logs nothing for it then.
  const std::string readelf = qvtest::FindTool("readelf");
  const bool launcherLogs =
      readelf.empty() ||
      Contains(qvtest::RunTool({readelf, "--dynamic", qvtest::ProgramPath()}).output, "(NEEDED)");
  EXPECT_GE(others, launcherLogs ? 2u : 1u);
}

// A scripted run lays out no text, as nobody sees its windows: it reads no font configuration
// and opens no font (the font machinery was the largest part of a small run's start), and it
// converts as before. A file converted quickly has its row fitted to the list after the batch,
// one converted slowly before it: both lay out the list.
TEST_F(ScriptedRunTest, AScriptedRunOpensNoFont) {
  const std::string strace = qvtest::FindTool("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  if (qvtest::RunTool({strace, "-o", "/dev/null", qvtest::FindTool("true")}).exitCode != 0)
    GTEST_SKIP() << "processes cannot be traced here";
  ASSERT_TRUE(
      qvtest::RunTool({convert, "-size", "16x16", "xc:orange", in + "/tiny.png"}).exitCode == 0);
  ScopedEnvironment env;
  env.Set("DISPLAY", nullptr);
  env.Set("WAYLAND_DISPLAY", nullptr);
  const struct {
    const char* source;
    const char* written;
    const char* identified;
  } cases[] = {{"photo.jpg", "photo.png", "PNG 1600 1200"}, {"tiny.png", "tiny.png", "PNG 16 16"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string trace = dir.file(std::string("opened-") + c.source);
    std::vector<std::string> run = {
        strace, "-f", "-qq", "-e", "trace=open,openat", "-o", trace, qvtest::ProgramPath()};
    for (const std::string& arg :
         Scripted(in + "/" + c.source, out + "/scripted", {"-OutputFormat", "PNG"}))
      run.push_back(arg);
    const qvtest::ToolResult result = qvtest::RunTool(run);
    ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
    EXPECT_EQ(Identify(out + "/scripted/" + c.written), c.identified);
    const std::string opened = qvtest::ReadFile(trace);
    ASSERT_TRUE(Contains(opened, "/" + std::string(c.source) + "\""))
        << "the trace shows none of the run's opens";
    for (const char* font : {"fonts.conf", ".ttf\"", ".otf\"", ".pfb\""})
      EXPECT_FALSE(Contains(opened, font)) << font;
  }
}

// The runs compared between a script with no display and the window, each a test of its own:
// the window's route starts the program once per case, and all of them one after the other are
// longer than one test may take on a loaded machine.
struct RouteCase {
  const char* name;
  const char* source;  // in the test's input folder
  std::vector<std::string> options;
};

class ScriptedAndWindowRuns : public ScriptedRunTest,
                              public testing::WithParamInterface<RouteCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptedAndWindowRuns,
    testing::Values(
        RouteCase{"png", "photo.jpg", {"-OutputFormat", "PNG"}},
        RouteCase{
            "jpeg", "photo.jpg", {"-OutputFormat", "JPG", "-JPEG_Quality", "85", "-Width", "800"}},
        RouteCase{"tiff", "alpha.png", {"-OutputFormat", "TIFF", "-Percent", "50"}},
        RouteCase{"webp", "photo.jpg", {"-OutputFormat", "WEBP", "-Rotation", "1", "-Flip", "1"}},
        RouteCase{"text",
                  "photo.jpg",
                  {"-OutputFormat", "PNG", "-Percent", "50", "-Text", "\u00A9 2026 Example",
                   "-TextVisible", "1", "-TextAlignment", "8", "-TextOpacity", "60"}},
        RouteCase{"scan", "scan.pdf", {"-OutputFormat", "PNG"}},
        RouteCase{"pages", "pages.pdf", {"-OutputFormat", "PNG"}},
        RouteCase{"document", "photo.jpg", {"-OutputFormat", "PDF"}}),
    [](const testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// The same command line gives the same files, byte for byte, run by a script with no display
// and converted in the window: formats, effects, PDF pages, a document of several pages.
TEST_P(ScriptedAndWindowRuns, WriteTheSameFiles) {
  const RouteCase& c = GetParam();
  const std::string jpeg = qvtest::ReadFile(in + "/photo.jpg");
  ASSERT_TRUE(qvtest::WriteFile(in + "/scan.pdf", qvtest::ScanPdf(jpeg, 1600, 1200)));
  // Two pages of text in a standard font, which the system's fonts stand in for.
  const std::string text = "BT /F1 28 Tf 40 200 Td (Quorvanta pages) Tj ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 3 0 R >> >> "
      "/Contents 6 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Resources << /Font << /F1 3 0 R >> >> "
      "/Contents 6 0 R >>",
      "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream"};
  ASSERT_TRUE(qvtest::WriteFile(in + "/pages.pdf", qvtest::ClassicPdf(objects)));
  const std::string source = in + "/" + c.source;
  const std::string scripted = out + "/" + c.name + "-scripted",
                    window = out + "/" + c.name + "-window";
  std::string flags = kSettledFeatureFlags;
  {
    ScopedEnvironment env;
    FreshSettings(&env, std::string(c.name) + "-scripted", flags);
    env.Set("DISPLAY", nullptr);
    env.Set("WAYLAND_DISPLAY", nullptr);
    const std::string err = std::string(c.name) + "-scripted.err";
    const pid_t pid = Start(Scripted(source, scripted, c.options), {"", "", dir.file(err)});
    ASSERT_EQ(WaitExit(pid, 120000), 0) << Err(err);
    // With the flags the run drew for itself.
    flags = Setting("Software", "SVar");
  }
  const std::set<std::string> names = qvtest::ListFolder(scripted);
  ASSERT_FALSE(names.empty());
  {
    ScopedEnvironment env;
    FreshSettings(&env, std::string(c.name) + "-window", flags);
    std::vector<std::string> args = Scripted(source, window, c.options);
    args.pop_back();  // no -Exit: the window converts it
    // Made beforehand: the window would ask whether to make it.
    ASSERT_EQ(mkdir(window.c_str(), 0755), 0);
    const std::string err = std::string(c.name) + "-window.err";
    const pid_t pid = Start(args, {"", "", dir.file(err)});
    const std::string main = FindWindow(std::string(kTitle) + ".*");
    ASSERT_FALSE(main.empty()) << Err(err);
    // A PDF's pages ask for their resolution: the user takes what the box offers.
    if (source.compare(source.size() - 4, 4, ".pdf") == 0) {
      const std::string box = FindBoxOver(main);
      ASSERT_FALSE(box.empty()) << Err(err);
      Focus(box);
      Tool({"key", "Return"});
    }
    // Done when every file is there whole and no part is still being written.
    const auto done = [&] {
      const std::set<std::string> now = qvtest::ListFolder(window);
      for (const std::string& name : now) {
        struct stat st {};
        if (name[0] == '.' || stat((window + "/" + name).c_str(), &st) != 0 || st.st_size == 0)
          return false;
      }
      return now == names;
    };
    for (int i = 0; i < 600 && !done(); ++i) usleep(100000);
    usleep(300000);
    EXPECT_TRUE(done()) << Err(err);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 30000), 0) << Err(err);
  }
  for (const std::string& name : names) {
    const std::string a = qvtest::ReadFile(scripted + "/" + name),
                      b = qvtest::ReadFile(window + "/" + name);
    if (WithoutCreationTime(a) == WithoutCreationTime(b)) continue;
    // Kept for a look: the test's folder goes with it.
    const std::string kept = "/tmp/qv-scripted-mismatch-" + std::to_string(getpid());
    mkdir(kept.c_str(), 0700);
    qvtest::WriteFile(kept + "/scripted-" + name, a);
    qvtest::WriteFile(kept + "/window-" + name, b);
    ADD_FAILURE() << name << " differs between the scripted run and the window; both are in "
                  << kept;
  }
}

// A script's line handed to a copy whose window is open runs with the options it gives, not the
// window's (its Resize 50 %), leaves the window open, writes to the launch's own standard
// error and ends the launch with its status, also when a file fails or a signal stops it.
TEST_F(ScriptedRunTest, AHandedOverScriptLeavesTheWindowAndEndsWithItsOwnStatus) {
  const pid_t first =
      Start({"-Percent", "50", "-OutputFormat", "JPG", "-OutputFolder", out + "/window"});
  const std::string window = FindWindow(kTitle);
  ASSERT_FALSE(window.empty());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string folder = out + "/run" + std::to_string(round);
    const pid_t second = Start(Scripted(in + "/photo.jpg", folder, {"-OutputFormat", "PNG"}),
                               {"", "", dir.file("second.err")});
    EXPECT_EQ(WaitExit(second, 60000), 0) << Err("second.err");
    EXPECT_EQ(qvtest::ListFolder(folder), (std::set<std::string>{"photo.png"}));
    EXPECT_EQ(Identify(folder + "/photo.png"), "PNG 1600 1200");
    EXPECT_EQ(WaitExit(first, 500), -1) << "the window closed";
    EXPECT_EQ(FindWindow(kTitle, 2000), window);
  }
  // A file that fails: the launch tells it on its own standard error and ends with 1.
  const pid_t failing = Start(Scripted(in, out + "/failing", {"-OutputFormat", "PNG"}),
                              {"", "", dir.file("failing.err")});
  EXPECT_EQ(WaitExit(failing, 60000), 1) << Err("failing.err");
  EXPECT_TRUE(Contains(Err("failing.err"), "damaged.png")) << Err("failing.err");
  EXPECT_EQ(WaitExit(first, 200), -1) << "the window closed";
  // Stopped by a signal to the launch: the run stops as it would alone, and says so.
  const std::string batch = LongBatch();
  ASSERT_FALSE(batch.empty());
  const pid_t stopped = Start(Scripted(batch, out + "/stopped", {"-OutputFormat", "PNG"}),
                              {"", "", dir.file("stopped.err")});
  for (int i = 0; i < 600 && qvtest::ListFolder(out + "/stopped").empty(); ++i) usleep(50000);
  kill(stopped, SIGINT);
  EXPECT_EQ(WaitExit(stopped, 60000), 130) << Err("stopped.err");
  EXPECT_TRUE(Contains(Err("stopped.err"), "stopped by")) << Err("stopped.err");
  EXPECT_EQ(WaitExit(first, 200), -1) << "the window closed";
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first, 20000), 0);
}

// A script's line handed to an open window: of any length (a glob of hundreds of files), and
// stopped by SIGINT or SIGQUIT sent to the launch alone, which a script's shell starts with both
// ignored ("quorvanta ... -Exit &", then "kill -INT $!"), as a run without a window is stopped.
TEST_F(ScriptedRunTest, AHandedOverLineOfAnyLengthRunsAndItsLaunchsSignalsStopIt) {
  const pid_t first = Start({"-OutputFolder", out + "/window"});
  ASSERT_FALSE(FindWindow(kTitle).empty());
  const std::string glob = dir.file("glob");
  ASSERT_EQ(mkdir(glob.c_str(), 0755), 0);
  std::string ppm = "P6\n2 2\n255\n" + std::string(12, '\x7f');
  std::vector<std::string> args;
  for (int i = 0; i < 300; ++i) {
    args.push_back(glob + "/p" + std::to_string(i) + ".ppm");
    ASSERT_TRUE(qvtest::WriteFile(args.back(), ppm));
  }
  args.insert(args.end(),
              {"-OutputFormat", "BMP", "-OutputFolder", out + "/glob", "-Convert", "-Exit"});
  const pid_t handed = Start(args, {"", "", dir.file("glob.err")});
  EXPECT_EQ(WaitExit(handed, 300000), 0) << Err("glob.err");
  EXPECT_EQ(qvtest::ListFolder(out + "/glob").size(), 300u) << Err("glob.err");

  const std::string batch = LongBatch();
  ASSERT_FALSE(batch.empty());
  for (const auto& [signalNumber, status, name] :
       {std::tuple{SIGINT, 130, "SIGINT"}, std::tuple{SIGQUIT, 131, "SIGQUIT"}}) {
    SCOPED_TRACE(name);
    const std::string folder = out + "/" + name, err = dir.file(std::string(name) + ".err");
    // The launch as a shell without job control starts it in the background.
    std::vector<std::string> line = {"/bin/sh", "-c", "trap '' INT QUIT; exec \"$@\" 2>\"$0\"", err,
                                     qvtest::ProgramPath()};
    for (const std::string& a : Scripted(batch, folder, {"-OutputFormat", "PNG"}))
      line.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : line) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t launch = 0;
    ASSERT_EQ(posix_spawn(&launch, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    started.push_back(launch);
    for (int i = 0; i < 1200 && qvtest::ListFolder(folder).empty(); ++i) usleep(50000);
    ASSERT_FALSE(qvtest::ListFolder(folder).empty()) << qvtest::ReadFile(err);
    kill(launch, signalNumber);
    EXPECT_EQ(WaitExit(launch, 60000), status) << qvtest::ReadFile(err);
    const std::string said = qvtest::ReadFile(err);
    EXPECT_TRUE(Contains(said, std::string("stopped by ") + name)) << said;
    EXPECT_TRUE(Contains(said, " of 30 files were not converted")) << said;
    for (const std::string& file : qvtest::ListFolder(folder))
      EXPECT_EQ(Identify(folder + "/" + file), "PNG 3200 2400") << file << " is not whole";
    EXPECT_EQ(WaitExit(first, 0), -1) << "the window closed";
  }
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first, 20000), 0);
}

// The README's three examples, run one after the other in one home, write what each writes alone
// in a fresh home: a run that ends by itself stores none of its options for the next. Each ends
// with status 0 on a phone's folder, whose photos narrower than 1600 pixels the second example
// enlarges (and keeps, although larger than their sources).
TEST_F(ScriptedRunTest, RunsThatEndByThemselvesLeaveNothingForTheNext) {
  const std::string trip = dir.file("trip"), exiftool = qvtest::FindTool("exiftool");
  if (exiftool.empty()) GTEST_SKIP() << "exiftool is not installed";
  ASSERT_EQ(mkdir(trip.c_str(), 0755), 0);
  // A phone's photos: one standing as stored, one turned by its Exif orientation, one small.
  ASSERT_TRUE(qvtest::RunToolOnce({convert, "-size", "776x909", "plasma:green-white", "-quality",
                                   "90", trip + "/harbour.jpg"}));
  ASSERT_TRUE(qvtest::RunToolOnce(
      {convert, "-size", "1632x1224", "plasma:fractal", "-quality", "90", trip + "/beach.jpg"}));
  ASSERT_TRUE(qvtest::RunToolOnce({convert, "-size", "1632x1224", "plasma:orange-navy", "-quality",
                                   "90", trip + "/cliff.jpg"}));
  ASSERT_EQ(qvtest::RunTool(
                {exiftool, "-q", "-overwrite_original", "-Orientation#=6", trip + "/cliff.jpg"})
                .exitCode,
            0);
  const auto examples = [&](const std::string& folder) {
    return std::vector<std::vector<std::string>>{
        {"-Add", trip, "-OutputFormat", "PNG", "-OutputFolder", folder + "/1", "-SelectAll",
         "-Convert", "-Exit"},
        {"-Add", trip, "-OutputFormat", "JPG", "-JPEG_Quality", "85", "-Width", "1600",
         "-ProhibitLargerOutput", "0", "-OutputFolder", folder + "/2", "-Overwrite", "1",
         "-SelectAll", "-Convert", "-Exit"},
        {"-Add", trip + "/beach.jpg", "-Percent", "50", "-Text", "\u00A9 2026 Example",
         "-TextVisible", "1", "-TextAlignment", "8", "-OutputFormat", "PNG", "-OutputFolder",
         folder + "/3", "-SelectAll", "-Convert", "-Exit"}};
  };
  const std::string shared = dir.file("config-shared");
  std::string flags = kSettledFeatureFlags;
  {
    ScopedEnvironment env;
    FreshSettings(&env, "shared", flags);
  }
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    {
      ScopedEnvironment env;
      env.Set("XDG_CONFIG_HOME", shared.c_str());
      const pid_t pid = Start(examples(out + "/shared")[i], {"", "", dir.file("shared.err")});
      ASSERT_EQ(WaitExit(pid, 120000), 0) << Err("shared.err");
      // A flag first asked in this run (the watermark's default opacity) is drawn and kept in
      // the home, as a fresh home would draw it: the fresh home gets the same draw.
      flags = Setting("Software", "SVar");
    }
    ScopedEnvironment env;
    FreshSettings(&env, "fresh" + std::to_string(i), flags);
    const pid_t pid = Start(examples(out + "/fresh")[i], {"", "", dir.file("fresh.err")});
    ASSERT_EQ(WaitExit(pid, 120000), 0) << Err("fresh.err");
    const std::string one = out + "/shared/" + std::to_string(i + 1),
                      alone = out + "/fresh/" + std::to_string(i + 1);
    const std::set<std::string> names = qvtest::ListFolder(alone);
    EXPECT_EQ(qvtest::ListFolder(one), names);
    EXPECT_FALSE(names.empty());
    for (const std::string& name : names)
      EXPECT_TRUE(qvtest::ReadFile(one + "/" + name) == qvtest::ReadFile(alone + "/" + name))
          << name << ": " << Identify(one + "/" + name) << " after the other examples, "
          << Identify(alone + "/" + name) << " alone";
    if (i == 1) {
      EXPECT_EQ(names, (std::set<std::string>{"beach.jpg", "cliff.jpg", "harbour.jpg"}));
      for (const std::string& name : names)
        EXPECT_EQ(qvtest::RunTool({identify, "-format", "%m %w", alone + "/" + name}).output,
                  "JPEG 1600")
            << name;
    }
  }
  ScopedEnvironment env;
  env.Set("XDG_CONFIG_HOME", shared.c_str());
  EXPECT_EQ(Setting("Options", "Output format"), "");
  EXPECT_EQ(Setting("Options", "Output folder"), "");
}

// The copy whose window runs a handed-over script killed outright (SIGKILL, which it cannot
// answer): the run it started ends with it, and the launch says that the copy ended first.
TEST_F(ScriptedRunTest, AHandedOverRunEndsWhenTheWindowsCopyIsKilled) {
  const pid_t first = Start({"-OutputFolder", out + "/window"});
  ASSERT_FALSE(FindWindow(kTitle).empty());
  const std::string batch = LongBatch();
  ASSERT_FALSE(batch.empty());
  const pid_t launch = Start(Scripted(batch, out + "/run", {"-OutputFormat", "PNG"}),
                             {"", "", dir.file("launch.err")});
  for (int i = 0; i < 600 && qvtest::ListFolder(out + "/run").empty(); ++i) usleep(50000);
  ASSERT_FALSE(qvtest::ListFolder(out + "/run").empty()) << Err("launch.err");
  // The window's copy is the run's parent (the program started may have handed itself on).
  pid_t copy = 0, run = 0;
  std::vector<pid_t> parents = {first};
  for (const auto& child : ChildrenOf(first)) parents.push_back(child.first);
  for (pid_t parent : parents) {
    for (const auto& [pid, line] : ChildrenOf(parent)) {
      if (Contains(line, "-Exit") && Contains(line, batch)) {
        copy = parent;
        run = pid;
      }
    }
  }
  ASSERT_NE(run, 0) << "no run process under the window's copy";
  ASSERT_EQ(kill(copy, SIGKILL), 0);
  EXPECT_EQ(WaitExit(launch, 60000), 1) << Err("launch.err");
  EXPECT_TRUE(Contains(Err("launch.err"), "ended before the run did")) << Err("launch.err");
  bool ended = false;
  for (int i = 0; i < 600 && !(ended = Ended(run)); ++i) usleep(50000);
  EXPECT_TRUE(ended) << "the run went on after its copy was killed";
  if (!ended) kill(run, SIGKILL);
}

// How a line reaches the program: run by a script, converted in the window, or handed by a script
// to a window already open (which runs it in a copy beside itself).
enum class Route { kScript, kWindow, kHandedOver };

class EveryOutput : public ScriptedRunTest, public testing::WithParamInterface<Route> {
 protected:
  // Every output the command line offers: each registry format that is written, and each kind
  // (DOCX; HTML5, whose flag is on here) last, HTML5 at the very end: in the window it asks for
  // its canvas once every batch before it is over.
  static std::vector<std::string> OfferedOutputs() {
    std::vector<std::string> names;
    for (int32_t id = 0; id < kImageCodecCount; ++id) {
      const LImageCodecRecord* record = GetImageCodecRecord(id);
      if (record && record->canWrite && record->commandLineName)
        names.push_back(record->commandLineName);
    }
    for (const QVOutputKindRecord& kind : kOutputKindRecords)
      if (kind.offered && !kind.behindHtml5Flag) names.push_back(kind.name);
    for (const QVOutputKindRecord& kind : kOutputKindRecords)
      if (kind.offered && kind.behindHtml5Flag) names.push_back(kind.name);
    return names;
  }
  static std::string FolderName(std::string name) {
    for (char& c : name) c = c == ' ' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
    return name;
  }
  // "-Add picture -SelectAll", then for each output its format, a folder of its own and Convert.
  std::vector<std::string> LineOf(const std::string& picture,
                                  const std::vector<std::string>& names) {
    std::vector<std::string> args = {"-Add", picture, "-SelectAll"};
    for (const std::string& name : names) {
      const std::string folder = out + "/" + FolderName(name);
      // Made beforehand: the window would ask whether to make it.
      EXPECT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
      args.insert(args.end(), {"-OutputFormat", name, "-OutputFolder", folder, "-Convert"});
    }
    return args;
  }
  // The one whole file or folder in the folder; empty while there is none or a part is still
  // being written.
  static std::string OnlyOutput(const std::string& folder) {
    const std::set<std::string> names = qvtest::ListFolder(folder);
    if (names.size() != 1 || names.begin()->front() == '.') return {};
    return folder + "/" + *names.begin();
  }
};

INSTANTIATE_TEST_SUITE_P(Routes, EveryOutput,
                         testing::Values(Route::kScript, Route::kWindow, Route::kHandedOver),
                         [](const testing::TestParamInfo<Route>& info) {
                           return info.param == Route::kScript   ? "Script"
                                  : info.param == Route::kWindow ? "Window"
                                                                 : "HandedOver";
                         });

// One small picture converted into every output the program offers by one line, through each
// route, every output opened by a tool of its own; the line ends with status 0 and says nothing.
// An output its flag turns off is refused by name with status 2, and an output a settings file
// names that nothing writes fails the file saying why.
TEST_P(EveryOutput, OneLineWritesEachAndRefusesWhatItCannot) {
  const Route route = GetParam();
  QV_REQUIRE_TOOL(chromium, "chromium");
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  QV_REQUIRE_TOOL(gs, "gs");
  if (!qvtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed";
  std::string flags = kSettledFeatureFlags;
  SettleInstallation(flags.c_str());
  SetSettingString("Settings", "WelcomeDismissed", "1");
  // The small picture's outputs are larger than it; the SVG options would be asked in the window.
  SetSettingString("Options", "ProhibitLargerOutput", "0");
  SetSettingString("Options", "PromptConvertOutputLarger", "0");
  SetSettingString("Options", "SVGOutputPrompt", "0");
  // A name a settings file may hold that nothing writes: the window starts with it.
  SetSettingString("Options", "Output format", "RAW");
  // Red on the left, blue on the right: what the page's canvas must show where.
  const std::string picture = in + "/pic.png";
  ASSERT_TRUE(qvtest::RunToolOnce(
      {convert, "-size", "32x48", "xc:red", "-size", "32x48", "xc:blue", "+append", picture}));

  // Its flag off, HTML5 is refused by name, and nothing is done: by a script, by the window's
  // launch (which then shows no window) and by the copy a window runs a handed line in, which
  // reads the flags as they are now.
  pid_t window = 0;
  std::string main;
  const auto openWindow = [&] {
    window = Start({}, {"", "", dir.file("window.err")});
    main = FindWindow(kTitle);
    ASSERT_FALSE(main.empty()) << Err("window.err");
  };
  if (route == Route::kHandedOver) openWindow();
  {
    std::vector<std::string> refused = {"-Add",       picture,         "-OutputFormat",
                                        "HTML5",      "-OutputFolder", out + "/refused",
                                        "-SelectAll", "-Convert"};
    if (route != Route::kWindow) refused.push_back("-Exit");
    EXPECT_EQ(WaitExit(Start(refused, {"", "", dir.file("refused.err")}), 60000), 2);
    EXPECT_TRUE(Contains(Err("refused.err"),
                         "the output format \"HTML5\" is not available in this installation"))
        << Err("refused.err");
    EXPECT_EQ(qvtest::ListFolder(out + "/refused"), std::set<std::string>{});
  }
  flags.replace(flags.find("OElv"), 4, "OElj");
  SetSettingString("Software", "SVar", flags.c_str());
  if (route == Route::kWindow) openWindow();
  if (HasFatalFailure()) return;
  // The stored output nothing writes: every file fails, and says why. A picture of its own, so
  // that the window adds the next line's anew.
  {
    const std::string other = in + "/stored.png";
    ASSERT_TRUE(qvtest::WriteFile(other, qvtest::ReadFile(picture)));
    std::vector<std::string> args = {"-Add", other, "-SelectAll", "-Convert"};
    if (route != Route::kWindow) args.push_back("-Exit");
    const pid_t pid = Start(args, {"", "", dir.file("raw.err")});
    if (route == Route::kWindow) {
      EXPECT_EQ(WaitExit(pid, 60000), 0) << Err("raw.err");
      // Told in a box over the window, which the user closes.
      const std::string box = FindBoxOver(main);
      ASSERT_FALSE(box.empty());
      // Named before it is answered: a window gone has no name, and unnamed windows remain.
      const std::string boxName = WindowName(box);
      ASSERT_FALSE(boxName.empty());
      Focus(box);
      Tool({"key", "Return"});
      EXPECT_TRUE(Gone(boxName));
    } else {
      EXPECT_EQ(WaitExit(pid, 60000), 1) << Err("raw.err");
      EXPECT_EQ(Err("raw.err"), "quorvanta: " + other +
                                    ": Save failed: the program does not write the output format "
                                    "RAW; choose another output format\n");
    }
  }

  const std::vector<std::string> names = OfferedOutputs();
  std::vector<std::string> args = LineOf(picture, names);
  if (route != Route::kWindow) args.push_back("-Exit");
  const pid_t pid = Start(args, {"", "", dir.file("line.err")});
  EXPECT_EQ(WaitExit(pid, 300000), 0) << Err("line.err");
  EXPECT_EQ(Err("line.err"), "");
  const std::string html5 = out + "/" + FolderName(names.back());
  if (route == Route::kWindow) {
    // The page's canvas is asked once the pictures are loaded: the proposal, their size, is taken.
    const std::string box = FindWindow("HTML5 Conversion Parameters", 240000);
    ASSERT_FALSE(box.empty());
    Focus(box);
    Tool({"key", "Return"});
    for (int i = 0; i < 600 && OnlyOutput(html5).empty(); ++i) usleep(100000);
    // No failure was told over the window.
    EXPECT_EQ(FindBoxOver(main, "", 1000), "");
  }

  // Each output opened by a tool of its own.
  std::vector<std::string> pillow;  // read by Pillow and python3-docx, in one start
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string output = OnlyOutput(out + "/" + FolderName(name));
    ASSERT_FALSE(output.empty()) << ::testing::PrintToString(
        qvtest::ListFolder(out + "/" + FolderName(name)));
    const std::string ext = output.substr(output.rfind('.') + 1);
    if (name == "PDF") {
      const qvtest::ToolResult r = qvtest::RunTool({qpdf, "--check", output});
      EXPECT_EQ(r.exitCode, 0) << r.output;
    } else if (name == "HTML5") {
      // The page's folder: its picture, and the page as a browser draws it.
      EXPECT_EQ(Identify(output + "/0.png"), "PNG 64 48");
      std::string error;
      const qvtest::ToolImage shot =
          qvtest::ShootPageInChromium(output + "/index.html", 200, 150, 300, dir.path(), &error);
      ASSERT_GT(shot.width, 9 + 56) << error;
      // Inside the body's margin and the canvas's border: the picture's red half, then its blue.
      EXPECT_EQ(shot.Rgb(9 + 8, 9 + 24), 0xFF0000u);
      EXPECT_EQ(shot.Rgb(9 + 56, 9 + 24), 0x0000FFu);
    } else if (ext == "eps") {
      // Drawn by Ghostscript, which measures what the page draws; ImageMagick's policy keeps
      // PostScript out.
      const qvtest::ToolResult r =
          qvtest::RunTool({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", output});
      EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
      EXPECT_TRUE(Contains(r.errorOutput, "HiResBoundingBox: 0.000000 0.000000 64.0"))
          << r.errorOutput;
      EXPECT_TRUE(Contains(r.errorOutput, " 48.0")) << r.errorOutput;
    } else if (ext == "docx" || ext == "dib") {
      pillow.push_back(output);
    } else if (ext == "pgf" || ext == "iff") {
      // No tool of the system reads these: the program's own reader, through its libraries.
      LImageBuffer image;
      EXPECT_GT(LoadImageFile(&image, output.c_str(), 1000), 0);
      EXPECT_EQ(image.GetWidth(), 64);
      EXPECT_EQ(image.GetHeight(), 48);
    } else {
      // An icon's largest picture (its last) is square, the picture centred in it; the others
      // keep its size.
      const std::string read = Identify(output + (ext == "ico" ? "[-1]" : "[0]"));
      EXPECT_TRUE(Contains(read, ext == "ico" ? " 48 48" : " 64 48")) << read;
    }
  }
  const qvtest::ToolResult read = qvtest::RunPython(
      "import io, sys, docx\n"
      "from PIL import Image\n"
      "for p in sys.argv[1:]:\n"
      "    if p.endswith('.docx'):\n"
      "        d = docx.Document(p)\n"
      "        blob = d.inline_shapes[0]._inline.graphic.graphicData.pic.blipFill.blip.embed\n"
      "        im = Image.open(io.BytesIO(d.part.related_parts[blob].blob))\n"
      "        print(len(d.inline_shapes), end=' ')\n"
      "    else:\n"
      "        im = Image.open(p)\n"
      "    im.load()\n"
      "    print(p[p.rfind('.') + 1:], im.format, im.size[0], im.size[1])\n",
      pillow);
  EXPECT_EQ(read.exitCode, 0) << read.errorOutput;
  for (const char* line : {"1 docx PNG 64 48\n", "dib DIB 64 48\n"})
    EXPECT_TRUE(Contains(read.output, line)) << read.output;

  if (window) {
    EXPECT_EQ(WaitExit(window, 200), -1) << "the window closed";
    kill(window, SIGTERM);
    EXPECT_EQ(WaitExit(window, 30000), 0) << Err("window.err");
  }
}

}  // namespace
