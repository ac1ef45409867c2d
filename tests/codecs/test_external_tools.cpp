/*
 * Runs real child processes in temporary folders to test program launching, zip and 7-Zip packing
 * and unpacking, and steps run on a worker. The fixture gives each test a caches folder and a work
 * folder whose name a shell would misread; helpers then build archives, list trees and split tool
 * output into lines for comparison. The calls that return an int share one scale in these tests: 0
 * for done, 1 for cancelled, 2 for failed or timed out. Refusal tests check the disk as well as
 * the result, since a refused archive must leave nothing behind. Handlers that log or cancel by
 * the clock stand in for the interface.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "codecs/ExternalTools.h"
#include "platform/LRunLoop.h"
#include "tests/base/NetTestSupport.h"
#include "tests/base/SettingsTestSupport.h"
#include "tests/codecs/ZipFixture.h"

// The file's names stand apart from those of the files compiled with it.
namespace external_tools_test {

namespace {

using nettest::Exists;
using nettest::TestHandler;

// Names that a shell or an option parser would take for something else.
const char* const kHostileNames[] = {"-rf", "$(touch pwned)", "q\"uote 'x'.txt", "--", "a b;c"};

// Uses lstat, so a symbolic link shows its own type instead of that of its target; the tests on
// replaced links depend on this. A path that cannot be examined gives 0, which equals none of the
// expected modes.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// readlink writes no closing NUL, so the string is built from the returned length. Something that
// is not a link, or is missing, gives an empty string.
std::string ReadLink(const std::string& path) {
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// A line feed ends a line and does not start another, so "a\n" gives one line, while "a\n\n" gives
// "a" and an empty one. That is how an empty last argument printed by a tool stays visible in the
// result.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Everything below the folder except the names given, as "relative path" lines.
std::vector<std::string> ListTree(const std::string& folder) {
  // With -mindepth 1 the folder itself is left out, and %P drops its path from each name. find
  // lists symbolic links without entering them, so a link to another folder is one name here. A
  // missing folder prints no names and therefore looks the same as an empty one.
  qvtest::ToolResult found =
      qvtest::RunTool({"/usr/bin/find", folder, "-mindepth", "1", "-printf", "%P\n"});
  std::vector<std::string> names = Lines(found.output);
  // find reports entries in directory order, which differs between file systems. Expected lists in
  // the tests must therefore be written in byte order.
  std::sort(names.begin(), names.end());
  return names;
}

// Shared ground for all tests here: the base class supplies the temporary folder and data folder,
// so its SetUp has to run before any path is formed, and the environment override ends before its
// TearDown.
class ExternalToolsTest : public qvtest::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    cache = dir.file("cache");
    cacheHome.emplace("XDG_CACHE_HOME", cache);
    // The space and the $(x) are deliberate: an archive or destination below this folder would be
    // split or expanded if its path ever passed through a shell as program text.
    work = dir.file("work dir $(x)");
    mkdir(work.c_str(), 0755);
  }
  void TearDown() override {
    cacheHome.reset();
    SettingsTest::TearDown();
  }
  // Builds the archive from bytes instead of running a zip tool, so that a test can store names
  // such as "../up.txt" or a link with a chosen target exactly as given.
  std::string WriteZip(const std::string& name, const std::vector<ziptest::Entry>& entries) {
    const std::string path = work + "/" + name;
    qvtest::WriteFile(path, ziptest::Build(entries));
    return path;
  }
  // The Components folder's fake 7-Zip, which writes its arguments, one per line, to a file.
  std::string InstallFake7Zip() {
    const std::string folder = data + "/Quorvanta/Components/7za3x64";
    qvtest::RunTool({"/usr/bin/mkdir", "-p", folder});
    const std::string tool = folder + "/7za";
    const std::string record = dir.file("7za-arguments");
    // The redirection truncates the record, so it holds the arguments of the last run only and
    // must be read before the next one. The record's path stands in single quotes inside the
    // script, so it must not contain one itself.
    qvtest::WriteFile(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\n");
    // Without the execute bit the script could not be started as a program.
    chmod(tool.c_str(), 0755);
    return record;
  }

  std::string cache, work;
  // Optional, so that the override can begin in SetUp, once the temporary folder's path is known,
  // and end at a chosen point in TearDown.
  std::optional<qvtest::ScopedEnvironment> cacheHome;
};

// ---- Running tools

// Waits that a cancellation ends, turning the main loop meanwhile as an interface would.
class PumpingHandler : public LDefaultProgressHandler {
 public:
  bool IsCancelled() override { return nettest::NowMs() >= cancelAt; }
  // Returns 0 when the signal is set, 1 on cancellation and 2 when the time is up. The signal is
  // looked at first, so work that has finished counts as finished even if cancellation falls due
  // in the same turn. An infinite wait skips the time test and ends only by one of the other two.
  int WaitForSignal(const LSignalObject& signal, uint32_t ms) override {
    const uint64_t start = nettest::NowMs();
    for (;;) {
      if (signal.IsSet()) return 0;
      if (IsCancelled()) return 1;
      if (ms != kWaitInfinite && nettest::NowMs() - start >= ms) return 2;
      LRunLoop::RunOnce(10);
    }
  }
  void ShowMessage(const char* text) override { log.push_back(std::string("message ") + text); }
  void SetStatusText(const char* text, int line) override {
    log.push_back("status " + std::to_string(line) + " " + text);
  }
  // The fraction becomes a whole percentage with the rest cut off: 0.5 is logged as "progress 50".
  void SetProgress(double fraction) override {
    log.push_back("progress " + std::to_string(int(fraction * 100)));
  }

  // A moment on the NowMs clock, not a duration. The default lies beyond any time the clock will
  // reach, so a handler left as it is does not cancel.
  uint64_t cancelAt = UINT64_MAX;
  // One list for all three kinds of report, so a test can check their order among each other. It
  // has no lock and counts on reports not arriving from two threads at once.
  std::vector<std::string> log;
};

TEST_F(ExternalToolsTest, ToolsReceiveTheirArgumentsExactly) {
  const std::string record = dir.file("args");
  // For sh -c the first word after the script becomes $0, so the record's path goes there and "$@"
  // holds exactly the names under test. printf repeats its format for each of them, giving one
  // line per argument.
  std::vector<const char*> argv = {"/bin/sh", "-c", "printf '%s\\n' \"$@\" > \"$0\"",
                                   record.c_str()};
  for (const char* name : kHostileNames) argv.push_back(name);
  // An empty argument must arrive as an argument of its own. It shows up as the empty last line of
  // the record.
  argv.push_back("");
  argv.push_back(nullptr);
  int code = -1;
  ASSERT_EQ(0, RunToolAndWait(nullptr, argv.data(), work.c_str(), nullptr, 10000, &code));
  EXPECT_EQ(0, code);
  std::vector<std::string> expected(std::begin(kHostileNames), std::end(kHostileNames));
  expected.push_back("");
  EXPECT_EQ(expected, Lines(qvtest::ReadFile(record)));
  // A command substitution that was carried out would leave its file in the tool's working folder
  // or in the test's own, so both are checked.
  EXPECT_FALSE(Exists(work + "/pwned"));
  EXPECT_FALSE(Exists("pwned"));
}

TEST_F(ExternalToolsTest, OutputFileReceivesBothStreamsAndExitStatusIsKept) {
  const std::string output = dir.file("out.txt");
  const char* argv[] = {"/bin/sh", "-c", "echo out; echo err >&2; exit 3", nullptr};
  int code = -1;
  // A non-zero exit still returns 0 here, because the tool did start and end; its status of 3
  // comes back only through the last parameter.
  ASSERT_EQ(0, RunToolAndWait(nullptr, argv, nullptr, output.c_str(), 10000, &code));
  EXPECT_EQ(3, code);
  EXPECT_EQ("out\nerr\n", qvtest::ReadFile(output));

  const char* missing[] = {"/nonexistent/tool", nullptr};
  EXPECT_EQ(2, RunToolAndWait(nullptr, missing, nullptr, nullptr, 1000, &code));
  // The variable still held 3 from the run before, so -1 proves that a failed start overwrites it.
  EXPECT_EQ(-1, code);
}

TEST_F(ExternalToolsTest, TimeOutAndCancellationEndTheTool) {
  // A tool left running would create the marker after a second.
  const std::string marker = dir.file("marker");
  const std::string script = "sleep 1; touch '" + marker + "'";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  // The limit of 100 ms falls well inside the script's one-second sleep, so the tool has to be
  // stopped before it reaches touch.
  EXPECT_EQ(2, RunToolAndWait(nullptr, argv, nullptr, nullptr, 100, nullptr));
  PumpingHandler handler;
  handler.cancelAt = nettest::NowMs() + 100;
  EXPECT_EQ(1, RunToolAndWait(&handler, argv, nullptr, nullptr, kWaitInfinite, nullptr));
  // The subtraction is unsigned: a return before the moment of cancellation would wrap to a huge
  // number and fail, so this line checks both that the wait lasted until then and that it ended
  // soon after.
  EXPECT_LT(nettest::NowMs() - handler.cancelAt, uint64_t(nettest::kCancelBoundMs));
  // Waits 1.5 seconds, longer than the script's sleep, so that either of the two tools, had it
  // survived, would have created the marker by now.
  usleep(1500 * 1000);
  EXPECT_FALSE(Exists(marker));
}

class MessageHandler : public LDefaultProgressHandler {
 public:
  void ShowMessage(const char* text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

TEST_F(ExternalToolsTest, RunProgramChecksTheProgramAndItsStatus) {
  MessageHandler handler;
  const char* missing[] = {"/nonexistent/heif-enc", "-q", nullptr};
  // Both forms find the missing program before running anything and report it through the handler,
  // once per call, hence the two messages expected below.
  EXPECT_EQ(2, RunProgramAndWait(&handler, missing));
  EXPECT_EQ(2, RunProgramNoWait(&handler, missing));
  ASSERT_EQ(2u, handler.messages.size());
  EXPECT_EQ("/nonexistent/heif-enc doesn't exist", handler.messages[0]);

  const char* succeeds[] = {"/bin/true", nullptr};
  const char* fails[] = {"/bin/false", nullptr};
  EXPECT_EQ(0, RunProgramAndWait(&handler, succeeds));
  // Unlike RunToolAndWait, this call turns a non-zero exit status into a failure of its own.
  EXPECT_EQ(2, RunProgramAndWait(&handler, fails));
  // The other form returns once the program runs.
  const char* slow[] = {"/bin/sleep", "0.3", nullptr};
  const uint64_t start = nettest::NowMs();
  EXPECT_EQ(0, RunProgramNoWait(&handler, slow));
  // The program sleeps 300 ms, so a call that waited for its end could not stay below 250.
  EXPECT_LT(nettest::NowMs() - start, 250u);
}

// ---- Unpacking

TEST_F(ExternalToolsTest, UnzipPlacesTreeWithNormalModes) {
  QV_REQUIRE_TOOL(zip, "zip");
  const std::string source = dir.file("source");
  mkdir(source.c_str(), 0700);
  mkdir((source + "/sub").c_str(), 0700);
  qvtest::WriteFile(source + "/sub/tool", "#!/bin/sh\n");
  chmod((source + "/sub/tool").c_str(), 0700);
  qvtest::WriteFile(source + "/data.txt", "data");
  // chmod is not subject to the umask, so the archive really stores 0666. Unpacking must reduce
  // that to 0644, and raise the owner-only 0700 of the tool and the folders to 0755.
  chmod((source + "/data.txt").c_str(), 0666);
  symlink("sub/tool", (source + "/link").c_str());
  // An archive whose name and folder would be options and commands to a shell or to unzip.
  const std::string archive = work + "/-x $(touch pwned) [a].zip";
  // zip runs inside the source folder so that entry names are relative to it; -y stores the link
  // as a link instead of a copy of its target. The paths travel as $0, $1 and $2, outside the
  // script's text, so their quotes and brackets are not interpreted.
  ASSERT_EQ(0, qvtest::RunTool({"/bin/sh", "-c", "cd \"$0\" && \"$1\" -q -r -y \"$2\" -- .", source,
                                zip, archive})
                   .exitCode);

  const std::string destination = work + "/-d dest";
  mkdir(destination.c_str(), 0755);
  // The destination already has content: a file that the archive also holds is replaced, and one
  // that it lacks stays.
  qvtest::WriteFile(destination + "/data.txt", "old");
  qvtest::WriteFile(destination + "/kept.txt", "kept");
  ASSERT_TRUE(UnzipArchive(archive.c_str(), destination.c_str()));
  EXPECT_EQ((std::vector<std::string>{"data.txt", "kept.txt", "link", "sub", "sub/tool"}),
            ListTree(destination));
  EXPECT_EQ("data", qvtest::ReadFile(destination + "/data.txt"));
  EXPECT_EQ(S_IFREG | 0644, ModeOf(destination + "/data.txt"));
  EXPECT_EQ(S_IFREG | 0755, ModeOf(destination + "/sub/tool"));
  EXPECT_EQ(S_IFDIR | 0755, ModeOf(destination + "/sub"));
  EXPECT_EQ("sub/tool", ReadLink(destination + "/link"));
  EXPECT_FALSE(Exists(work + "/pwned"));
}

TEST_F(ExternalToolsTest, HostileArchivesLeaveEverythingAsItWas) {
  const std::string outside = dir.file("outside");
  mkdir(outside.c_str(), 0755);
  struct Case {
    const char* what;
    std::vector<ziptest::Entry> entries;
  };
  // The first case puts a harmless entry before the bad one, so an unpacker that judged entries
  // one by one would leave ok.txt behind. In "absolute link" the second entry would be written
  // through the first. In "hidden climb" the target starts with an ordinary name and climbs later:
  // taken as text, d/x/../.. is the destination itself, yet the archive is refused too. An empty
  // entry list marks the case that is no zip at all.
  const Case cases[] = {
      {"parent entry", {ziptest::File("ok.txt", "1"), ziptest::File("../up.txt", "x")}},
      {"nested parent", {ziptest::File("a/../../up.txt", "x")}},
      {"absolute entry", {ziptest::File(outside + "/abs.txt", "x")}},
      {"backslash entry", {ziptest::File("..\\up.txt", "x")}},
      {"absolute link", {ziptest::Link("l", outside), ziptest::File("l/f.txt", "x")}},
      {"climbing link", {ziptest::Link("l", "../outside")}},
      {"hidden climb", {ziptest::Folder("d/"), ziptest::Link("d/up", "x/../..")}},
      {"not an archive", {}},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string archive =
        c.entries.empty() ? work + "/plain.zip"
                          : WriteZip("case" + std::to_string(index++) + ".zip", c.entries);
    if (c.entries.empty()) qvtest::WriteFile(archive, "PK this is no archive");
    const std::string destination = work + "/dest";
    // From the second round on the folder exists and this call fails, which is ignored. Every
    // round reuses the same destination, so anything left by one case would also show in the next.
    mkdir(destination.c_str(), 0755);
    qvtest::WriteFile(destination + "/before.txt", "before");
    EXPECT_FALSE(UnzipArchive(archive.c_str(), destination.c_str())) << c.what;
    // The comparison covers the whole tree, so a forgotten working folder fails the test just as
    // an unpacked entry does.
    EXPECT_EQ(std::vector<std::string>{"before.txt"}, ListTree(destination)) << c.what;
    EXPECT_TRUE(ListTree(outside).empty()) << c.what;
    EXPECT_FALSE(Exists(work + "/up.txt")) << c.what;
  }
}

TEST_F(ExternalToolsTest, UnzipNeverWritesThroughLinksInTheDestination) {
  const std::string outside = dir.file("outside");
  mkdir(outside.c_str(), 0755);
  const std::string destination = work + "/dest";
  mkdir(destination.c_str(), 0755);
  // Both links occupy names that the archive contains. Following them would put inner.txt and
  // file.txt into the outside folder; instead each link has to give way to a real folder or file.
  symlink(outside.c_str(), (destination + "/sub").c_str());
  symlink((outside + "/file.txt").c_str(), (destination + "/file.txt").c_str());
  const std::string archive = WriteZip(
      "merge.zip", {ziptest::File("sub/inner.txt", "in"), ziptest::File("file.txt", "top")});
  ASSERT_TRUE(UnzipArchive(archive.c_str(), destination.c_str()));
  EXPECT_TRUE(ListTree(outside).empty());
  EXPECT_EQ(S_IFDIR | 0755, ModeOf(destination + "/sub"));
  EXPECT_EQ("in", qvtest::ReadFile(destination + "/sub/inner.txt"));
  EXPECT_EQ(S_IFREG | 0644, ModeOf(destination + "/file.txt"));
}

TEST_F(ExternalToolsTest, ZipEntryNameCheck) {
  EXPECT_TRUE(
      CheckZipEntryNames(WriteZip("good.zip", {ziptest::File("a/b.txt", "1"),
                                               ziptest::File("a/..b", "2"), ziptest::Folder("c/")})
                             .c_str()));
  // An archive without entries passes, whereas an entry with an empty name does not. Likewise
  // "a/..b" passes above because only a whole component of two dots counts, and "a/.." fails
  // although it does not leave the tree.
  EXPECT_TRUE(CheckZipEntryNames(WriteZip("empty.zip", {}).c_str()));
  EXPECT_FALSE(CheckZipEntryNames(WriteZip("dots.zip", {ziptest::File("a/..", "1")}).c_str()));
  EXPECT_FALSE(CheckZipEntryNames(WriteZip("blank.zip", {ziptest::File("", "1")}).c_str()));
  std::string truncated = ziptest::Build({ziptest::File("a.txt", "1")});
  // An end record without a comment takes 22 bytes, so removing 30 takes it away entirely and cuts
  // into the data before it.
  truncated.resize(truncated.size() - 30);
  qvtest::WriteFile(work + "/cut.zip", truncated);
  EXPECT_FALSE(CheckZipEntryNames((work + "/cut.zip").c_str()));
  EXPECT_FALSE(CheckZipEntryNames((work + "/missing.zip").c_str()));
}

// ---- Zipping

TEST_F(ExternalToolsTest, EmptyZipIsTheBareEndRecord) {
  const std::string path = work + "/empty.zip";
  ASSERT_TRUE(CreateEmptyZip(path.c_str()));
  // The length of 4 is explicit and the zeros are a counted string, because a plain literal would
  // end at its first NUL. Together they make 22 bytes.
  EXPECT_EQ(std::string("PK\x05\x06", 4) + std::string(18, '\0'), qvtest::ReadFile(path));
  QV_REQUIRE_TOOL(unzip, "unzip");
  qvtest::ToolResult listed = qvtest::RunTool({unzip, "-Z1", path});
  EXPECT_NE(std::string::npos, listed.output.find("Empty zipfile")) << listed.output;
  EXPECT_FALSE(CreateEmptyZip((work + "/no/such/folder.zip").c_str()));
}

TEST_F(ExternalToolsTest, ZipFolderStoresHostileNamesAsTheyAre) {
  QV_REQUIRE_TOOL(unzip, "unzip");
  const std::string folder = work + "/package";
  mkdir(folder.c_str(), 0755);
  mkdir((folder + "/.git").c_str(), 0755);
  qvtest::WriteFile(folder + "/.git/config", "x");
  // The hidden folder is expected with an entry of its own, ending in a slash: ZipFolder packs
  // everything, while ZipFiles applies exclusions.
  std::vector<std::string> expected = {".git/", ".git/config"};
  for (const char* name : kHostileNames) {
    qvtest::WriteFile(folder + "/" + name, name);
    expected.push_back(name);
  }
  const std::string archive = work + "/-o out.docx";
  ASSERT_EQ(0, ZipFolder(nullptr, folder.c_str(), archive.c_str()));
  std::vector<std::string> listed = Lines(qvtest::RunTool({unzip, "-Z1", archive}).output);
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, listed);
  EXPECT_FALSE(Exists(folder + "/pwned"));

  // A folder that is not there: the new archive goes again.
  TestHandler handler;
  // The archive from the successful run above still exists at this path, so the check that follows
  // shows that a failure removes the old file too.
  EXPECT_EQ(2, ZipFolder(&handler, (work + "/none").c_str(), archive.c_str()));
  EXPECT_FALSE(Exists(archive));
  // The folder is still missing, but a cancelled handler makes the result 1 instead of 2:
  // cancellation takes precedence over the failure.
  handler.CancelAfter(0);
  EXPECT_EQ(1, ZipFolder(&handler, (work + "/none").c_str(), archive.c_str()));
}

TEST_F(ExternalToolsTest, ZipFilesLeavesOutTheExclusionPatterns) {
  QV_REQUIRE_TOOL(unzip, "unzip");
  const std::string folder = work + "/tree";
  mkdir(folder.c_str(), 0755);
  mkdir((folder + "/.svn").c_str(), 0755);
  qvtest::WriteFile(folder + "/.svn/entries", "x");
  // The file name only ends in .DS_Store, so the exclusion has to match a suffix. For .svn the
  // folder must disappear together with its content.
  qvtest::WriteFile(folder + "/a.DS_Store", "x");
  qvtest::WriteFile(folder + "/keep.txt", "x");
  const std::string archive = work + "/tree.zip";
  ASSERT_TRUE(ZipFiles(archive.c_str(), ".", folder.c_str(), false));
  EXPECT_EQ(std::vector<std::string>{"keep.txt"},
            Lines(qvtest::RunTool({unzip, "-Z1", archive}).output));
  // The pattern list is a private temporary file, gone afterwards.
  EXPECT_TRUE(ListTree(cache).empty() || ListTree(cache) == std::vector<std::string>{"Quorvanta"});

  // An item in the caches folder goes in under its own name.
  const std::string cached = cache + "/Quorvanta/shot.png";
  qvtest::WriteFile(cached, "png");
  const std::string second = work + "/cached.zip";
  ASSERT_TRUE(ZipFiles(second.c_str(), cached.c_str(), (cache + "/Quorvanta").c_str(), true));
  EXPECT_EQ(std::vector<std::string>{"shot.png"},
            Lines(qvtest::RunTool({unzip, "-Z1", second}).output));
}

TEST_F(ExternalToolsTest, ZipAndUnzipWorkAtThousandBytePaths) {
  QV_REQUIRE_TOOL(unzip, "unzip");
  // The archive, the packed folder, the exclusion list's caches folder and the destination all
  // lie past 1,000 bytes (names of 200 bytes each).
  auto deep = [](const std::string& root) {
    // Makes the path longer than 1,000 bytes while each name stays within the usual limit of 255,
    // so it is the length of the whole path that is tested. mkdir -p creates all levels.
    const std::string folder = qvtest::LongPath(root, 1000);
    qvtest::RunTool({"/usr/bin/mkdir", "-p", folder});
    return folder;
  };
  const std::string folder = deep(work + "/source");
  setenv("XDG_CACHE_HOME", deep(cache).c_str(), 1);
  qvtest::WriteFile(folder + "/keep.txt", "kept");
  qvtest::WriteFile(folder + "/x.DS_Store", "left out");
  const std::string archive = folder + "/packed.zip";
  ASSERT_TRUE(ZipFiles(archive.c_str(), "keep.txt", folder.c_str(), false));
  EXPECT_EQ(std::vector<std::string>{"keep.txt"},
            Lines(qvtest::RunTool({unzip, "-Z1", archive}).output));
  const std::string destination = deep(work + "/out");
  ASSERT_TRUE(UnzipArchive(archive.c_str(), destination.c_str()));
  EXPECT_EQ("kept", qvtest::ReadFile(destination + "/keep.txt"));
  EXPECT_EQ(std::vector<std::string>{"keep.txt"}, ListTree(destination));
}

// ---- 7-Zip

TEST_F(ExternalToolsTest, SevenZipArgumentVectors) {
  const std::string record = InstallFake7Zip();
  const std::string archive = work + "/-x \"a\".7z";
  const std::string destination = work + "/$(touch pwned)";
  ASSERT_EQ(0, Extract7Zip(nullptr, archive.c_str(), destination.c_str()));
  std::vector<std::string> args = Lines(qvtest::ReadFile(record));
  // The fake tool records one line per argument, so the count also shows that the spaces and
  // quotes in both paths split nothing.
  ASSERT_EQ(7u, args.size());
  EXPECT_EQ((std::vector<std::string>{"-p", "x", "-aoa", "-y"}),
            std::vector<std::string>(args.begin(), args.begin() + 4));
  // rfind with position 0 is a test for a prefix. Only the start can be compared because the rest
  // of the working folder's name is not fixed.
  EXPECT_EQ(0u, args[4].rfind("-o" + destination + "/.unpack-", 0)) << args[4];
  EXPECT_EQ("--", args[5]);
  EXPECT_EQ(archive, args[6]);
  EXPECT_TRUE(ListTree(destination).empty());

  for (const char* command : {"a", "d", "l"}) {
    const char* arguments[] = {command, "-y", archive.c_str(), nullptr};
    ASSERT_EQ(0, Run7Zip(nullptr, arguments, nullptr));
    std::vector<std::string> expected = {command, "-y", archive};
    // Of these three commands only the listing gets an extra "-p" in front; the other two must
    // reach the tool unchanged.
    if (command[0] == 'l') expected.insert(expected.begin(), "-p");
    EXPECT_EQ(expected, Lines(qvtest::ReadFile(record))) << command;
  }
}

TEST_F(ExternalToolsTest, SevenZipExtractsThroughTheCheckedStage) {
  QV_REQUIRE_TOOL(sevenZip, "7za");
  const std::string source = dir.file("7source");
  mkdir(source.c_str(), 0755);
  mkdir((source + "/folder").c_str(), 0755);
  qvtest::WriteFile(source + "/folder/page.svg", "<svg/>");
  const std::string archive = work + "/-pictures.7z";
  ASSERT_EQ(0,
            qvtest::RunTool({"/bin/sh", "-c", "cd \"$0\" && \"$1\" a -y \"$2\" folder >/dev/null",
                             source, sevenZip, archive})
                .exitCode);
  const std::string destination = work + "/-o out";
  ASSERT_EQ(0, Extract7Zip(nullptr, archive.c_str(), destination.c_str()));
  EXPECT_EQ((std::vector<std::string>{"folder", "folder/page.svg"}), ListTree(destination));
  EXPECT_EQ("<svg/>", qvtest::ReadFile(destination + "/folder/page.svg"));

  // A link out of the tree, as a zip that the tool unpacks: nothing reaches the destination.
  const std::string outside = dir.file("outside7");
  mkdir(outside.c_str(), 0755);
  // The link is stored in a zip, which 7za also unpacks. The refusal must therefore come from
  // checking what the tool produced, before anything is moved to the destination.
  const std::string hostile = WriteZip("link.zip", {ziptest::Link("l", outside)});
  const std::string second = work + "/second";
  EXPECT_EQ(2, Extract7Zip(nullptr, hostile.c_str(), second.c_str()));
  EXPECT_TRUE(ListTree(second).empty());
  EXPECT_EQ(2, Extract7Zip(nullptr, (work + "/missing.7z").c_str(), second.c_str()));
}

// ---- Steps on a worker

struct StepState {
  // Atomic because the worker sets it while the test thread reads it. The other field is plain, as
  // it is written before the worker starts.
  std::atomic<bool> ended{false};
  bool waitForStop = false;
};

// Sends one report of each kind, then either returns 0 at once or stays until it sees the
// cancellation and returns 1.
int ReportingStep(LProgressHandler* progress, void* context) {
  auto* state = static_cast<StepState*>(context);
  progress->SetStatusText("Decoding RAW image", 0);
  progress->SetProgress(0.5);
  progress->ShowMessage("note");
  int result = 0;
  if (state->waitForStop) {
    while (!progress->IsCancelled()) usleep(5000);
    // Gives a caller that does not wait for the step 200 ms in which to return too early, which
    // the check of the ended flag would then catch.
    usleep(200 * 1000);  // winding down takes a while
    result = 1;
  }
  // Set as the last action, so a true value means the whole step has run.
  state->ended = true;
  return result;
}

TEST_F(ExternalToolsTest, WorkerStepReportsReachTheCaller) {
  PumpingHandler handler;
  StepState state;
  EXPECT_EQ(0, RunDecodeOnWorker(&handler, ReportingStep, &state));
  EXPECT_TRUE(state.ended);
  EXPECT_EQ(
      (std::vector<std::string>{"status 0 Decoding RAW image", "progress 50", "message note"}),
      handler.log);
}

TEST_F(ExternalToolsTest, CancelledWorkerStepEndsBeforeReturn) {
  PumpingHandler handler;
  StepState state;
  state.waitForStop = true;
  handler.cancelAt = nettest::NowMs() + 100;
  EXPECT_EQ(1, RunDecodeOnWorker(&handler, ReportingStep, &state));
  // The step works on a state that lives on this test's stack, so returning while the worker still
  // ran would leave it with a dangling pointer.
  EXPECT_TRUE(state.ended);
  // Searches for the entry instead of comparing the whole log, since the step's own reports are in
  // it as well.
  EXPECT_NE(handler.log.end(), std::find(handler.log.begin(), handler.log.end(),
                                         "status 0 Waiting for the process to stop"));
}

}  // namespace

}  // namespace external_tools_test
