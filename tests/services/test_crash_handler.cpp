// After a crash: the fault handler starts the program again with the single argument
// "-crashhandler" once its report is written; that copy finds the report of this program and
// version (a newer one of another version hides it), asks, and uploads it only to the configured
// crash-report server over verified TLS (a loopback HTTPS server whose certificate the test trusts),
// where Python's multipart parser finds the file and its name. The bug-report page opens in any case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files/LStandardFolders.h"
#include "base/network/LSocketConnection.h"
#include "base/settings/LSettings.h"
#include "services/crash/CrashReporting.h"
#include "services/crash/CrashReports.h"
#include "tests/base/LaunchToolStubs.h"
#include "tests/base/NetTestSupport.h"
#include "tests/services/HttpsTestServer.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestRegex.h"
#include "tests/support/TestSupport.h"

extern char** environ;

// The file's names stand apart from those of the files compiled with it.
namespace crash_handler_test {

namespace {

class CrashHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    // The version and the program the reports are matched against.
    ASSERT_TRUE(InstallCrashSignalHandler("12.49"));
    UninstallCrashSignalHandler();
  }
  static std::string Self() {
    std::string self(4096, '\0');
    self.resize(size_t(std::max<ssize_t>(0, readlink("/proc/self/exe", self.data(), self.size()))));
    return self;
  }
  static std::string Stamp(time_t t) {
    tm u{};
    gmtime_r(&t, &u);
    char text[64];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &u);
    return text;
  }
  // A report as the fault handler writes it.
  std::string WriteReport(const std::string& name, time_t when, const char* version, const std::string& path) {
    const std::string file = GetCrashReportFolder() + "/" + name;
    std::ofstream(file) << "Process: Quorvanta\nVersion: " << version << "\nDate/Time: " << Stamp(when)
                        << " UTC\nPath: " << path << "\nSignal: 11 (SEGV)\nBacktrace:\nframe\n";
    return file;
  }
  qvtest::FreshHome home;
};

// An unmapped address that is not null, aligned for the store.
volatile uintptr_t gUnmapped = 16;

// The crashing side, run only as the child of the test below.
TEST(CrashHandlerChild, Crash) {
  const char* program = getenv("QV_CRASH_HANDLER_PROGRAM");
  if (!program) GTEST_SKIP() << "runs as the child of FaultStartsTheHandlerWithOneArgument";
  if (!InstallCrashSignalHandler("12.49")) _exit(5);
  SetCrashHandlerProgram(program);
  *reinterpret_cast<volatile int*>(gUnmapped) = 1;
  _exit(1);
}

TEST_F(CrashHandler, FaultStartsTheHandlerWithOneArgumentAfterTheReport) {
  // The stand-in program notes its arguments and the reports it finds.
  const std::string script = home.file("handler.sh"), out = home.file("handler.out");
  std::ofstream(script) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; ls \""
                        << GetCrashReportFolder() << "\" | grep -c '^crash-'; } > \"" << out << ".part\"\nmv \""
                        << out << ".part\" \"" << out << "\"\n";
  chmod(script.c_str(), 0700);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.push_back(*e);
  env.push_back("QV_CRASH_HANDLER_PROGRAM=" + script);
  env.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = Self(), filter = "--gtest_filter=CrashHandlerChild.Crash";
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &quiet, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&quiet);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  for (int i = 0; i < 200 && !nettest::Exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(smtptest::ReadText(out), "1\n-crashhandler\n1\n");
  std::string report;
  ASSERT_TRUE(FindNewestCrashReport(&report, "12.49"));
  EXPECT_NE(smtptest::ReadText(report).find("\nPath: " + self + "\n"), std::string::npos);
}

TEST_F(CrashHandler, OnlyTheNewestReportCountsAndOnlyWhenItIsOurs) {
  const time_t now = time(nullptr);
  const std::string self = Self();
  struct Report {
    const char* name;
    int age;
    const char* version;
    bool ours;  // the running program's path
  };
  struct Case {
    const char* what;
    std::vector<Report> reports;
    const char* found;  // null: nothing
  };
  const Case cases[] = {
      {"one of ours", {{"crash-1.txt", 5, "12.49", true}}, "crash-1.txt"},
      {"the newest of two", {{"crash-1.txt", 50, "12.49", true}, {"crash-2.txt", 5, "12.49", true}}, "crash-2.txt"},
      {"newest of another version", {{"crash-1.txt", 50, "12.49", true}, {"crash-2.txt", 5, "12.50", true}}, nullptr},
      {"newest of another program", {{"crash-1.txt", 50, "12.49", true}, {"crash-2.txt", 5, "12.49", false}}, nullptr},
      {"an older foreign one", {{"crash-1.txt", 50, "11.0", true}, {"crash-2.txt", 5, "12.49", true}}, "crash-2.txt"},
      {"other files", {{"notes.txt", 1, "12.49", true}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::TempDir fresh;
    setenv("XDG_DATA_HOME", fresh.path().c_str(), 1);
    for (const Report& r : c.reports) WriteReport(r.name, now - r.age, r.version, r.ours ? self : "/usr/bin/other");
    // A report without a time neither counts nor hides one.
    std::ofstream(GetCrashReportFolder() + "/crash-0.txt") << "Process: Quorvanta\n";
    std::string path;
    EXPECT_EQ(FindNewestCrashReport(&path, "12.49"), c.found != nullptr);
    if (c.found) {
      EXPECT_EQ(path, GetCrashReportFolder() + "/" + c.found);
    }
  }
}

int gAsked = 0;
bool AnswerReportBug(const char* heading, const char* text, const char* yes, const char*) {
  ++gAsked;
  EXPECT_STREQ(heading, "Abnormal Termination Detected");
  EXPECT_STREQ(text, kCrashedQuestion);
  EXPECT_STREQ(yes, "Report Bug");
  return true;
}
bool AnswerNo(const char*, const char*, const char*, const char*) {
  ++gAsked;
  return false;
}

TEST_F(CrashHandler, ReportsGoOnlyToTheConfiguredServerOverVerifiedTls) {
  qvtest::TempDir site;
  httpstest::Server server(site.path());
  if (!server.ok()) GTEST_SKIP() << "no loopback HTTPS server (openssl, python3)";
  qvtest::ToolStubs tools(home.file("tools"));
  tools.Add("xdg-open");
  nettest::TestHandler handler;
  std::string report = WriteReport("crash-1.txt", time(nullptr), "12.49", Self());

  // No server named: the page opens without a dump, nothing is sent and the report stays.
  gAsked = 0;
  RunCrashHandlerProcess(AnswerReportBug, 1, 0, &handler);
  EXPECT_EQ(gAsked, 1);
  auto calls = tools.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][1].rfind("https://www.ostrelsoftware.example/software/bug.html?software=Quorvanta&version=12.49"
                              "&xi=AbTermOrHang-Linux&iid=&data=memfrhp%3D", 0), 0u) << calls[0][1];
  EXPECT_EQ(calls[0][1].find("dump"), std::string::npos);
  EXPECT_FALSE(server.HasPost(1));
  EXPECT_TRUE(nettest::Exists(report));

  // "No": nothing opens.
  tools.ClearCalls();
  RunCrashHandlerProcess(AnswerNo, 1, 0, &handler);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(tools.Calls().empty());

  // A server that is not an https address counts as none.
  SetSettingString(kCrashReportSettingsSection, "Server", ("http://localhost:" + server.base().substr(18)).c_str());
  EXPECT_EQ(GetCrashUploadUrl(), "");

  // Named, but its certificate not trusted: no upload, the report stays.
  SetSettingString(kCrashReportSettingsSection, "Server", (server.base() + "/").c_str());
  EXPECT_EQ(GetCrashUploadUrl(), server.base() + "/minidumpupload");
  SetTlsExtraTrustFile(nullptr);
  EXPECT_EQ(UploadCrashReport(&handler, report, "x.crash"), 2);
  EXPECT_FALSE(server.HasPost(1));
  EXPECT_TRUE(nettest::Exists(report));
  ASSERT_TRUE(SetTlsExtraTrustFile(site.file("cert.pem").c_str()));

  // Trusted: the upload arrives whole under its name, the page names it, and the report is gone.
  report = WriteReport("crash-1.txt", time(nullptr), "12.49", Self());  // a crash of just now
  const std::string content = smtptest::ReadText(report);
  tools.ClearCalls();
  RunCrashHandlerProcess(AnswerReportBug, 1, 0, &handler);
  ASSERT_TRUE(server.HasPost(1));
  EXPECT_EQ(server.Post(1, "path"), "/minidumpupload");
  const std::string name = server.Post(1, "filename");
  EXPECT_TRUE(qvtest::RegexMatchesAll(
      name, R"(Linux_Quorvanta_[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{4}\.crash)"))
      << name;
  EXPECT_EQ(server.Post(1, "file"), content);
  EXPECT_FALSE(nettest::Exists(report));
  calls = tools.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0][1].find("&data=dump%3D" + name + "%26memfrhp%3D"), std::string::npos) << calls[0][1];

  // No report of this crash (older than 11 s before the start): the page opens without one.
  const std::string old = WriteReport("crash-2.txt", time(nullptr) - 60, "12.49", Self());
  tools.ClearCalls();
  RunCrashHandlerProcess(AnswerReportBug, 1, 0, &handler);
  EXPECT_FALSE(server.HasPost(2));
  EXPECT_TRUE(nettest::Exists(old));
}

TEST_F(CrashHandler, QueryPartsAndTheUploadName) {
  EXPECT_EQ(BuildRdfParameter(), "");
  SetSettingString("RDF", "Time", "1700000000");
  SetSettingString("RDF", "ID", "a b");
  SetSettingString("RDF", "Thread", "7");
  EXPECT_EQ(BuildRdfParameter(), "id%3Da%2520b%26th%3D7%26cs%3D");
  // Cut, but never inside an escape, and nothing of it read as a separator.
  SetSettingString("RDF", "ID", std::string(250, '&').c_str());
  const std::string cut = BuildRdfParameter();
  EXPECT_LE(cut.size(), 259u);
  EXPECT_EQ(cut.rfind("id%3D%2526", 0), 0u);
  EXPECT_EQ(cut.find_first_of("&="), std::string::npos);
  EXPECT_LT(cut.rfind('%'), cut.size() - 2);

  // 2024-03-05 10:11:12 UTC.
  EXPECT_EQ(CrashUploadName(1709633472, 42), "Linux_Quorvanta_2024-03-05-10-11-12-0042.crash");
  EXPECT_EQ(CrashUploadName(1709633472, 10042), "Linux_Quorvanta_2024-03-05-10-11-12-0042.crash");

  const std::string info = SystemInfoParameters();
  EXPECT_TRUE(qvtest::RegexMatchesAll(info, "&memphys=[0-9]+&cpu=[^\r\n]* \\([0-9]+ CPUs\\)&disp=[^\r\n]*&paybld=free"))
      << info;
  const std::string encoded = BuildSystemInfoParameter();
  EXPECT_LE(encoded.size(), 8192u);
  EXPECT_EQ(encoded.find_first_of("&= "), std::string::npos);
}

}  // namespace

}  // namespace crash_handler_test
