#include <sys/stat.h>

#include <string>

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
  const std::string program = QV_PROGRAM;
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
}

}  // namespace
