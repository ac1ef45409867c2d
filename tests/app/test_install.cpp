#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

namespace {

// The per-user installation, checked with the desktop's own validator and ImageMagick.
TEST(ShellInstall, PerUserInstallationIsValid) {
  QV_REQUIRE_TOOL(bash, "bash");
  QV_REQUIRE_TOOL(validate, "desktop-file-validate");
  QV_REQUIRE_TOOL(identify, "identify");
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  (void)rsvg;
  qvtest::TempDir prefix;
  const std::string program = qvtest::ProgramPath();
  const std::string buildDir = program.substr(0, program.rfind("/app/"));
  qvtest::ToolResult run = qvtest::RunTool(
      {"/usr/bin/env", "PREFIX=" + prefix.path(), "BUILD_DIR=" + buildDir, bash,
       qvtest::SourceDir() + "/scripts/install.sh"});
  ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
  const std::string entry = prefix.file("share/applications/quorvanta.desktop");
  qvtest::ToolResult check = qvtest::RunTool({validate, entry});
  EXPECT_EQ(check.exitCode, 0) << check.output << check.errorOutput;
  const std::string text = qvtest::ReadFile(entry);
  EXPECT_NE(text.find("Exec=" + prefix.file("bin/quorvanta") + " %F"), std::string::npos);
  for (const char* type : {"image/jpeg;", "image/png;", "image/tiff;", "image/webp;", "application/pdf;"})
    EXPECT_NE(text.find(type), std::string::npos) << type;
  for (int size : {16, 32, 48, 128, 256}) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    qvtest::ToolResult info = qvtest::RunTool(
        {identify, "-format", "%w %h", prefix.file("share/icons/hicolor/" + name + "/apps/quorvanta.png")});
    EXPECT_EQ(info.output, std::to_string(size) + " " + std::to_string(size));
  }
  struct stat info;
  ASSERT_EQ(stat(prefix.file("bin/quorvanta").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(stat(prefix.file("share/quorvanta/resources/shared").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0022, 0u);
  // The installed program runs from its own prefix.
  qvtest::ToolResult version = qvtest::RunTool({prefix.file("bin/quorvanta"), "--version"});
  EXPECT_EQ(version.output, "Quorvanta Image Converter 12.49\n");
  // It finds its window host beside it: without a display the window's launch loads the host,
  // which says that it needs one; without the host it says which file is missing. Both end with 2.
  const std::vector<std::string> window = {
      "/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", prefix.file("bin/quorvanta")};
  qvtest::ToolResult noDisplay = qvtest::RunTool(window);
  EXPECT_EQ(noDisplay.exitCode, 2);
  EXPECT_NE(noDisplay.errorOutput.find("needs a display"), std::string::npos)
      << noDisplay.errorOutput;
  ASSERT_EQ(std::remove(prefix.file("bin/quorvanta-window-host.so").c_str()), 0);
  qvtest::ToolResult noHost = qvtest::RunTool(window);
  EXPECT_EQ(noHost.exitCode, 2);
  EXPECT_NE(noHost.errorOutput.find(prefix.file("bin/quorvanta-window-host.so")), std::string::npos)
      << noHost.errorOutput;
}

// A prefix with characters that a desktop entry's Exec line gives meaning to (blank, &, |, %,
// quotes, $, backslash): the entry passes the validator, and the desktop's own launcher (gio)
// starts the installed program as one argument, followed by the opened file.
// Every start goes through the launcher: it loads only what handing a command line over needs
// (nothing at all where it is linked whole, as in the optimised build).
// Neither it nor the program proper links the TLS library (whose loading binds thousands of
// symbols): the program binds it when a download, a signature or a PDF cipher first needs it.
TEST(ShellInstall, NoStartLinksTheTlsLibrary) {
  QV_REQUIRE_TOOL(readelf, "readelf");
  const std::string launcher = qvtest::ProgramPath();
  const std::string proper = launcher.substr(0, launcher.rfind('/') + 1) + "quorvanta-main";
  const qvtest::ToolResult own = qvtest::RunTool({readelf, "--dynamic", launcher});
  const qvtest::ToolResult main = qvtest::RunTool({readelf, "--dynamic", proper});
  ASSERT_EQ(own.exitCode, 0) << own.errorOutput;
  ASSERT_EQ(main.exitCode, 0) << main.errorOutput;
  EXPECT_NE(main.output.find("(NEEDED)"), std::string::npos);
  for (const char* library : {"[libssl.so", "[libcrypto.so"}) {
    EXPECT_EQ(own.output.find(library), std::string::npos) << library;
    EXPECT_EQ(main.output.find(library), std::string::npos) << library;
  }
}

TEST(ShellInstall, PrefixWithReservedCharactersStartsTheProgram) {
  QV_REQUIRE_TOOL(bash, "bash");
  QV_REQUIRE_TOOL(validate, "desktop-file-validate");
  QV_REQUIRE_TOOL(gio, "gio");
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  (void)rsvg;
  qvtest::TempDir dir;
  const std::string prefix = dir.path() + "/my apps&x|y%F%%z $HOME \"q\" 'a' \\b `c`";
  const std::string program = qvtest::ProgramPath();
  const std::string buildDir = program.substr(0, program.rfind("/app/"));
  qvtest::ToolResult run = qvtest::RunTool(
      {"/usr/bin/env", "PREFIX=" + prefix, "BUILD_DIR=" + buildDir, bash,
       qvtest::SourceDir() + "/scripts/install.sh"});
  ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
  const std::string entry = prefix + "/share/applications/quorvanta.desktop";
  qvtest::ToolResult check = qvtest::RunTool({validate, entry});
  EXPECT_EQ(check.exitCode, 0) << check.output << check.errorOutput;
  // The installed program swapped for one that writes down the arguments it got.
  const std::string argvFile = dir.path() + "/argv";
  {
    std::ofstream stub(prefix + "/bin/quorvanta");
    stub << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << argvFile
         << ".part' && mv '" << argvFile << ".part' '" << argvFile << "'\n";
  }
  chmod((prefix + "/bin/quorvanta").c_str(), 0755);
  const std::string picture = dir.path() + "/a b&c.png";
  qvtest::ToolResult launched = qvtest::RunTool({gio, "launch", entry, picture});
  ASSERT_EQ(launched.exitCode, 0) << launched.errorOutput << qvtest::ReadFile(entry);
  std::string argv;
  for (int i = 0; i < 400 && (argv = qvtest::ReadFile(argvFile)).empty(); ++i) usleep(25000);
  EXPECT_EQ(argv, "[" + prefix + "/bin/quorvanta]\n[" + picture + "]\n") << qvtest::ReadFile(entry);
}

// Every file and folder under a prefix, but the desktop's caches that its tools make anew.
std::set<std::string> EntriesBelow(const std::string& root) {
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name == "mimeinfo.cache" || name == "icon-theme.cache") continue;
    entries.insert(entry.path().string().substr(root.size()));
  }
  return entries;
}

// --uninstall takes away exactly what the installations put there, the folders they had to
// make included, and leaves what the prefix held before, into a prefix that already has a
// bin folder and a desktop entry of another program, and into an empty one; twice installed
// (the second time over the first) it still removes the folders the first one made.
// The program proper links no window toolkit: the window host beside it brings the toolkit with
// it when a window is shown, and a scripted run loads none.
TEST(ShellInstall, TheProgramProperLinksNoWindowToolkit) {
  QV_REQUIRE_TOOL(readelf, "readelf");
  const std::string launcher = qvtest::ProgramPath();
  const std::string folder = launcher.substr(0, launcher.rfind('/') + 1);
  const qvtest::ToolResult main =
      qvtest::RunTool({readelf, "--dynamic", folder + "quorvanta-main"});
  const qvtest::ToolResult host =
      qvtest::RunTool({readelf, "--dynamic", folder + "quorvanta-window-host.so"});
  ASSERT_EQ(main.exitCode, 0) << main.errorOutput;
  ASSERT_EQ(host.exitCode, 0) << host.errorOutput;
  for (const char* library : {"[libgtk-3.so", "[libgdk-3.so", "[libatk-1.0.so", "[libX11.so"}) {
    EXPECT_EQ(main.output.find(library), std::string::npos) << library;
    EXPECT_NE(host.output.find(library), std::string::npos) << library;
  }
}

TEST(ShellInstall, UninstallRemovesExactlyWhatWasInstalled) {
  QV_REQUIRE_TOOL(bash, "bash");
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  (void)rsvg;
  const std::string program = qvtest::ProgramPath();
  const std::string buildDir = program.substr(0, program.rfind("/app/"));
  auto script = [&](const std::string& prefix, const char* option) {
    std::vector<std::string> args = {"/usr/bin/env", "PREFIX=" + prefix, "BUILD_DIR=" + buildDir,
                                     bash, qvtest::SourceDir() + "/scripts/install.sh"};
    if (option) args.push_back(option);
    return qvtest::RunTool(args);
  };
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "a prefix used by other programs" : "an empty prefix");
    qvtest::TempDir prefix;
    if (shared) {
      std::filesystem::create_directories(prefix.file("bin"));
      std::filesystem::create_directories(prefix.file("share/applications"));
      std::ofstream(prefix.file("bin/other-tool")) << "#!/bin/sh\n";
      std::ofstream(prefix.file("share/applications/other.desktop")) << "[Desktop Entry]\n";
    }
    const std::set<std::string> before = EntriesBelow(prefix.path());
    for (int i = 0; i < 2; ++i) {
      const qvtest::ToolResult installed = script(prefix.path(), nullptr);
      ASSERT_EQ(installed.exitCode, 0) << installed.errorOutput;
    }
    ASSERT_TRUE(std::filesystem::exists(prefix.file("bin/quorvanta-main")));
    ASSERT_TRUE(std::filesystem::exists(prefix.file("bin/quorvanta-pdf-page")));
    ASSERT_TRUE(std::filesystem::exists(prefix.file("bin/quorvanta-window-host.so")));
    const qvtest::ToolResult removed = script(prefix.path(), "--uninstall");
    ASSERT_EQ(removed.exitCode, 0) << removed.errorOutput;
    EXPECT_EQ(EntriesBelow(prefix.path()), before);
  }
  qvtest::TempDir prefix;
  EXPECT_EQ(script(prefix.path(), "--remove").exitCode, 2);
}

}  // namespace
