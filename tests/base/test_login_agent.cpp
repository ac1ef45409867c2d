// The login start through a systemd user unit, with a stand-in systemctl that records its
// arguments (no running systemd needed), and the command-line splitter.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "LaunchToolStubs.h"
#include "SettingsTestSupport.h"
#include "base/settings/LSettings.h"
#include "base/strings/LString.h"
#include "base/system/LLoginAgent.h"

namespace {

using Call = qvtest::ToolStubs::Call;

const std::string kUnit = "com.ostrelsoftware.quorvanta.service";

std::string UnitText(const std::string& execStart) {
  return "[Unit]\n"
         "Description=Quorvanta Image Converter\n"
         "After=graphical-session.target\n"
         "PartOf=graphical-session.target\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" +
         execStart +
         "\n"
         "Restart=no\n"
         "\n"
         "[Install]\n"
         "WantedBy=graphical-session.target\n";
}

TEST(LoginAgentUnit, QuotesTheProgramPathForSystemd) {
  LStringLongTemplate<char> text;
  struct Case {
    const char* path;
    const char* execStart;
  };
  const Case cases[] = {
      {"/usr/bin/quorvanta", "\"/usr/bin/quorvanta\""},
      {"/opt/My Apps/quorvanta", "\"/opt/My Apps/quorvanta\""},
      // Specifiers would be expanded; the program's name takes no variables.
      {"/opt/a%h$HOME;$(touch x)/-rf", "\"/opt/a%%h$HOME;$(touch x)/-rf\""},
      {"/opt/\xC3\xA9t\xC3\xA9/q", "\"/opt/\xC3\xA9t\xC3\xA9/q\""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(BuildLaunchAgentUnit(text, c.path)) << c.path;
    EXPECT_EQ(std::string(text.CStr()), UnitText(c.execStart)) << c.path;
  }
  // A line break would start a directive of its own; systemd takes no quote or backslash in a
  // program's name; a unit needs an absolute, UTF-8 path.
  for (const char* bad : {"/opt/q\nExecStartPre=/bin/rm", "/opt/q\r", "/opt/\x01", "/opt/a\"b",
                          "/opt/a'b", "/opt/a\\b", "quorvanta", "./quorvanta", "", "/opt/\xC3"}) {
    EXPECT_FALSE(BuildLaunchAgentUnit(text, bad)) << bad;
  }
}

TEST(LoginAgentUnit, SystemdAcceptsTheUnitForAHostileProgramName) {
  QV_REQUIRE_TOOL(analyze, "systemd-analyze");
  qvtest::TempDir dir;
  const std::string program = dir.file("q%h$HOME;$(touch pwned) -rf");
  ASSERT_TRUE(qvtest::WriteFile(program, "#!/bin/sh\n"));
  chmod(program.c_str(), 0755);
  const std::string unit = dir.file(kUnit);
  ASSERT_TRUE(WriteLaunchAgentUnit(dir.path().c_str(), unit.c_str(), program.c_str()));
  // verify also checks that the program named by ExecStart exists and can be run.
  const qvtest::ToolResult result = qvtest::RunTool({analyze, "verify", unit});
  EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
  EXPECT_EQ(result.errorOutput, "");
  struct stat info;
  EXPECT_NE(stat(dir.file("pwned").c_str(), &info), 0);
}

TEST(LoginAgentUnit, SplitsACommandLine) {
  struct Case {
    const char* line;
    bool ok;
    const char* first;
    const char* rest;
  };
  const Case cases[] = {
      {"\"/Applications/My Tool/tool\" -x", true, "/Applications/My Tool/tool", " -x"},
      {"tool", true, "tool", ""},
      {"tool -a  b", true, "tool", "-a  b"},
      {"\"unterminated path", true, "unterminated path", ""},
      {"\"\"", true, "", ""},
      {" lead", true, "", "lead"},
      {"", false, "", ""},
      {"\"", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string first = "junk";
    LStringLongTemplate<char> rest("junk");
    EXPECT_EQ(SplitCommandLine(first, rest, c.line), c.ok) << c.line;
    EXPECT_EQ(first, c.first) << c.line;
    EXPECT_STREQ(rest.CStr(), c.rest) << c.line;
  }
  // A program path of any length comes back whole (it used to be cut at 259 bytes).
  std::string longName = "/" + std::string(1000, 'a');
  std::string first;
  LStringLongTemplate<char> rest;
  ASSERT_TRUE(SplitCommandLine(first, rest, (longName + " -y").c_str()));
  EXPECT_EQ(first, longName);
  EXPECT_STREQ(rest.CStr(), "-y");
}

class LoginAgentTest : public qvtest::SettingsTest {
 protected:
  void SetUp() override {
    qvtest::SettingsTest::SetUp();
    stubs.Add("systemctl");
    unitFolder = config + "/systemd/user";
    unitPath = unitFolder + "/" + kUnit;
    programPath = GetLaunchProgramPath();
  }
  std::string Setting() {
    char out[260];
    GetSettingString("Settings", "DisableLaunchAtLogin", "", out);
    return out;
  }
  static Call Systemctl(std::vector<std::string> arguments) {
    Call call = {"systemctl", "--user"};
    call.insert(call.end(), arguments.begin(), arguments.end());
    return call;
  }

  qvtest::ToolStubs stubs{dir.file("tools")};
  std::string unitFolder, unitPath, programPath;
};

TEST_F(LoginAgentTest, EnableWritesTheUnitAndEnablesIt) {
  std::string path;
  ASSERT_TRUE(GetLaunchAgentPath(path));
  EXPECT_EQ(path, unitPath);
  ASSERT_EQ(programPath[0], '/');

  ASSERT_TRUE(SetSettingString("Settings", "DisableLaunchAtLogin", "1"));
  ASSERT_TRUE(EnableLaunchAtLogin());
  EXPECT_EQ(Setting(), "");
  EXPECT_EQ(qvtest::ReadFile(unitPath), UnitText("\"" + programPath + "\""));
  struct stat info;
  ASSERT_EQ(stat(unitPath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  ASSERT_EQ(stat(unitFolder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  const std::vector<Call> expected = {
      Systemctl({"show", "--property=Version"}),
      Systemctl({"daemon-reload"}),
      Systemctl({"enable", kUnit}),
  };
  EXPECT_EQ(stubs.Calls(), expected);

  stubs.ClearCalls();
  EXPECT_TRUE(IsLaunchAtLoginEnabled());
  EXPECT_EQ(stubs.Calls(), (std::vector<Call>{Systemctl({"show", "--property=Version"}),
                                              Systemctl({"is-enabled", kUnit})}));

  stubs.SetExitCode("enable", 1);
  EXPECT_FALSE(EnableLaunchAtLogin());
}

TEST_F(LoginAgentTest, AStaleUnitIsNotCurrent) {
  ASSERT_TRUE(EnableLaunchAtLogin());
  EXPECT_TRUE(IsLaunchAgentCurrent(unitPath.c_str(), programPath.c_str()));
  EXPECT_FALSE(IsLaunchAgentCurrent(unitPath.c_str(), "/opt/other/quorvanta"));
  // Another program path, or a unit that restarts the program, is not ours as it stands now.
  const std::string restarting = UnitText("\"" + programPath + "\"");
  std::string changed = restarting;
  changed.replace(changed.find("Restart=no"), 10, "Restart=always");
  ASSERT_TRUE(qvtest::WriteFile(unitPath, changed));
  EXPECT_FALSE(IsLaunchAtLoginEnabled());
  EXPECT_TRUE(qvtest::WriteFile(unitPath, UnitText("\"/opt/other/quorvanta\"")));
  EXPECT_FALSE(IsLaunchAtLoginEnabled());
  // Stale but enabled: left for the user's next choice.
  struct stat info;
  EXPECT_EQ(stat(unitPath.c_str(), &info), 0);
  EXPECT_FALSE(IsLaunchAgentCurrent((unitFolder + "/missing").c_str(), programPath.c_str()));
}

TEST_F(LoginAgentTest, AUnitThatIsNotEnabledIsRemoved) {
  ASSERT_TRUE(EnableLaunchAtLogin());
  // The link enabling leaves, which nobody but systemctl would remove.
  const std::string wants = unitFolder + "/graphical-session.target.wants";
  mkdir(wants.c_str(), 0755);
  ASSERT_EQ(symlink(unitPath.c_str(), (wants + "/" + kUnit).c_str()), 0);
  stubs.ClearCalls();
  stubs.SetExitCode("is-enabled", 1);
  EXPECT_FALSE(IsLaunchAtLoginEnabled());
  struct stat info;
  EXPECT_NE(stat(unitPath.c_str(), &info), 0);
  EXPECT_NE(lstat((wants + "/" + kUnit).c_str(), &info), 0);
  EXPECT_EQ(Setting(), "1");
  const Call show = Systemctl({"show", "--property=Version"});
  EXPECT_EQ(stubs.Calls(), (std::vector<Call>{show, Systemctl({"is-enabled", kUnit}), show,
                                              Systemctl({"disable", kUnit})}));
  // Nothing left to delete: false, and the record stays as it was.
  ASSERT_TRUE(SetSettingString("Settings", "DisableLaunchAtLogin", "0"));
  EXPECT_FALSE(DisableLaunchAtLogin());
  EXPECT_EQ(Setting(), "0");
}

TEST_F(LoginAgentTest, WithoutAUserManagerTheFeatureIsNotAvailable) {
  // The manager does not answer (systemctl fails to reach it), then systemctl is missing.
  for (int round = 0; round < 2; ++round) {
    if (round == 0)
      stubs.SetExitCode("show", 1);
    else
      unlink((stubs.folder() + "/systemctl").c_str());
    EXPECT_FALSE(IsLaunchAtLoginAvailable());
    EXPECT_FALSE(EnableLaunchAtLogin());
    struct stat info;
    EXPECT_NE(stat(unitPath.c_str(), &info), 0);
    // A unit written earlier is neither trusted nor removed while nobody can be asked.
    ASSERT_TRUE(WriteLaunchAgentUnit(unitFolder.c_str(), unitPath.c_str(), programPath.c_str()));
    EXPECT_FALSE(IsLaunchAtLoginEnabled());
    EXPECT_EQ(stat(unitPath.c_str(), &info), 0);
    // Turning it off still works: the file goes.
    EXPECT_TRUE(DisableLaunchAtLogin());
    EXPECT_NE(stat(unitPath.c_str(), &info), 0);
    EXPECT_EQ(Setting(), "1");
  }
  for (const Call& call : stubs.Calls()) EXPECT_EQ(call, Systemctl({"show", "--property=Version"}));
}

}  // namespace
