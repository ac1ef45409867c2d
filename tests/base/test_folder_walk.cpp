/*
 * Builds small trees in a temporary folder and runs the finder, the wildcard matcher and the
 * recursive copy, delete and age-based cleanup over them. Helpers create the files, set their ages
 * and read their modes, and the tests then compare what is left on disk with the returned value.
 * Symbolic links, paths beyond 260 bytes and locked folders recur because a walk must neither
 * leave its tree nor shorten a path. Python's fnmatch and the diff tool serve as outside
 * references.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/files/LFileFinder.h"
#include "base/files/LFileSystem.h"
#include "base/files/LFolderTree.h"
#include "base/files/LPath.h"
#include "base/strings/LFormat.h"
#include "base/threads/LProgressHandler.h"

namespace {

// Folders are made before files so that each file's parent exists. An existing root is kept, which
// lets a test add to a tree. A failed ASSERT here returns only from this helper, and the calling
// test goes on.
void MakeTree(const std::string& root, const std::vector<std::string>& folders,
              const std::vector<std::string>& files) {
  if (!FolderExists(root.c_str())) {
    ASSERT_TRUE(CreateFolderRecursive(root.c_str()));
  }
  for (const std::string& folder : folders)
    ASSERT_TRUE(CreateFolderRecursive((root + "/" + folder).c_str()));
  for (const std::string& file : files)
    ASSERT_TRUE(qvtest::WriteFile(root + "/" + file, "contents of " + file));
}

// Takes the result of the first search as found and runs the finder to its end, so the finder has
// no current entry afterwards. The set makes the comparison independent of directory order.
std::set<std::string> Found(LFileFinder& finder, bool found) {
  std::set<std::string> names;
  for (; found; found = finder.FindNext()) names.insert(finder.GetName());
  return names;
}

// Looks at a link itself, not its target. The failure value 0xFFFF has bits outside the 07777
// mask, so it can't be mistaken for a real mode.
unsigned ModeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xFFFF;
}

// Sets both access and modification time, so it doesn't matter which one an age check reads.
// Negative days put the file in the future, and a link gets the time itself instead of its target.
void SetAge(const std::string& path, int days) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= days * 86400L;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(FolderWalk, FinderReportsMatchingEntries) {
  qvtest::TempDir dir;
  MakeTree(dir.path(), {"sub", "__MACOSX"}, {"a.PNG", "b.png", "c.jpg"});
  // The constructor already performs the first search, so an empty name is the sign that nothing
  // was found. The plain finder leaves out __MACOSX and the dot entries, which LFileFinderAll
  // reports further down.
  LFileFinder all(dir.path().c_str());
  EXPECT_EQ(Found(all, all.GetName()[0] != 0),
            (std::set<std::string>{"a.PNG", "b.png", "c.jpg", "sub"}));

  LFileFinder pngs;
  // The pattern ignores case, so *.PNG also finds b.png. The FindFirst calls below take a full
  // path and need the exact case.
  EXPECT_EQ(Found(pngs, pngs.FindFirstInFolder(dir.path().c_str(), "*.PNG")),
            (std::set<std::string>{"a.PNG", "b.png"}));
  EXPECT_EQ(pngs.dir, nullptr);  // the end of the folder closed the stream

  LFileFinder one;
  EXPECT_EQ(Found(one, one.FindFirst(dir.file("A.png").c_str())), std::set<std::string>{});
  EXPECT_EQ(Found(one, one.FindFirst(dir.file("a.PNG").c_str())), std::set<std::string>{"a.PNG"});
  ASSERT_TRUE(one.FindFirst(dir.file("c.jpg").c_str()));
  EXPECT_EQ(one.GetPath(), dir.file("c.jpg"));
  EXPECT_FALSE(one.IsFolder());

  // A folder far past 259 bytes is walked and its entries' paths come back whole.
  std::string deep = qvtest::LongPath(dir.path(), 600);
  MakeTree(deep, {}, {"deep.png"});
  LFileFinder far;
  ASSERT_TRUE(far.FindFirstInFolder(deep.c_str(), "*.png"));
  EXPECT_EQ(far.GetPath(), deep + "/deep.png");

  LFileFinderAll everything(dir.path().c_str());
  std::set<std::string> names = Found(everything, everything.GetName()[0] != 0);
  EXPECT_TRUE(names.count(".") && names.count("..") && names.count("__MACOSX"));

  LFileFinder missing;
  EXPECT_FALSE(missing.FindFirst(dir.file("nothing").c_str()));
  // The given folder is a regular file here, so there is nothing to open. FindNext then has no
  // folder to continue in and must also return false.
  EXPECT_FALSE(missing.FindFirstInFolder(dir.file("c.jpg").c_str(), "*"));
  EXPECT_FALSE(missing.FindNext());
}

TEST(FolderWalk, MatchWildcardCases) {
  // A question mark needs exactly one character, while a star may stand for none. A star inside
  // the name is an ordinary character, and the pattern has to cover the whole name, so *a*b
  // rejects xaxxbx.
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.png", "x.png", true}, {"*.png", "x.png.bak", false},
      {"?", "", false},         {"*", "", true},
      {"*", "*abc", true},      {"a?c", "abc", true},
      {"a?c", "ac", false},     {"**a**", "bab", true},
      {"*a*b", "xaxxb", true},  {"*a*b", "xaxxbx", false},
      {"", "", true},           {"", "a", false},
      {"abc", "abc", true},     {"abc*", "ab", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;

  // Many stars against a long name that does not match must not take exponential time.
  std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", name(250, 'a');
  // The name has no b, so a matcher that retries every split between the stars would go through
  // all of them before giving up.
  EXPECT_FALSE(MatchWildcard(pattern.c_str(), name.c_str()));
}

TEST(FolderWalk, MatchWildcardAgreesWithFnmatch) {
  QV_REQUIRE_TOOL(python, "python3");
  // The fixed seed gives the same 3000 pairs in every run, so a mismatch can be reproduced.
  std::mt19937 random(7);
  auto draw = [&](const char* alphabet, int maxLength) {
    std::string text;
    for (int n = random() % (maxLength + 1); n > 0; --n)
      text += alphabet[random() % strlen(alphabet)];
    return text;
  };
  std::string input, expected;
  for (int i = 0; i < 3000; ++i) {
    // The tiny alphabets make matches frequent. Square brackets are left out because fnmatch reads
    // them as character sets. Either string may be empty; the tab still separates them, and Python
    // strips only the newline.
    std::string pattern = draw("ab*?", 6), name = draw("ab", 7);
    input += pattern + "\t" + name + "\n";
    expected += MatchWildcard(pattern.c_str(), name.c_str()) ? '1' : '0';
  }
  auto result = qvtest::RunTool(
      {python, "-c",
       "import sys, fnmatch\n"
       "pairs = [l.rstrip('\\n').split('\\t') for l in sys.stdin]\n"
       "print(''.join('1' if fnmatch.fnmatchcase(n, p) else '0' for p, n in pairs))"},
      input);
  ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
  EXPECT_EQ(result.output, expected + "\n");
}

TEST(FolderWalk, CopyFolderRecursiveCopiesTheTreeAndNotItself) {
  QV_REQUIRE_TOOL(diff, "diff");
  qvtest::TempDir dir;
  std::string source = dir.file("src");
  MakeTree(source, {"a/b/c", "empty"}, {"top.txt", "a/one.bin", "a/b/c/deep.txt"});
  ASSERT_TRUE(qvtest::WriteFile(dir.file("outside.txt"), "outside"));
  ASSERT_EQ(symlink("../outside.txt", (source + "/a/link").c_str()), 0);
  ASSERT_EQ(chmod((source + "/top.txt").c_str(), 0600), 0);

  // The parent folder "copies" does not exist yet, so the copy has to create it as well.
  std::string copy = dir.file("copies/first");
  CopyFolderRecursive(source.c_str(), copy.c_str());
  // With --no-dereference diff compares links by their target text, so a link copied as a file
  // would show up. The recursive run also reports a missing empty folder. Permissions are not
  // compared, hence the mode check below.
  auto compared = qvtest::RunTool({diff, "-r", "--no-dereference", source, copy});
  EXPECT_EQ(compared.exitCode, 0) << compared.output << compared.errorOutput;
  EXPECT_EQ(ModeOf(copy + "/top.txt"), 0600u);

  // Into a folder of its own: the walk meets its destination and leaves it out.
  std::string inner = source + "/a/b/inner";
  CopyFolderRecursive(source.c_str(), inner.c_str());
  EXPECT_TRUE(FileExists((inner + "/a/b/c/deep.txt").c_str()));
  // Without leaving out its own destination, the walk would keep finding the folders it had just
  // made.
  EXPECT_FALSE(FileExists((inner + "/a/b/inner").c_str()));

  CopyFolderRecursive(dir.file("missing").c_str(), dir.file("never").c_str());
  EXPECT_FALSE(FileExists(dir.file("never").c_str()));
}

TEST(FolderWalk, DeletingStaysInsideTheTree) {
  qvtest::TempDir dir;
  std::string tree = dir.file("tree");
  MakeTree(tree, {"x/y"}, {"f", "x/g", "x/y/h"});
  MakeTree(dir.path(), {"keep"}, {"keep/precious"});
  // Both links lead across the tree's border: this one from inside to the folder that must
  // survive, the next from outside to the tree itself.
  ASSERT_EQ(symlink("../../keep", (tree + "/x/tokeep").c_str()), 0);
  ASSERT_EQ(symlink((tree).c_str(), dir.file("treelink").c_str()), 0);

  EXPECT_FALSE(DeleteFolderRecursive(dir.file("treelink").c_str()));  // a link is not followed
  EXPECT_TRUE(FileExists((tree + "/x/y/h").c_str()));
  // The link inside the tree is removed as an entry of its own, so keep/precious is still there
  // afterwards.
  EXPECT_TRUE(DeleteFolderRecursive(tree.c_str()));
  EXPECT_FALSE(FileExists(tree.c_str()));
  EXPECT_TRUE(FileExists(dir.file("keep/precious").c_str()));
  EXPECT_FALSE(DeleteFolderRecursive(""));
  EXPECT_FALSE(DeleteFolderRecursive(dir.file("missing").c_str()));

  // Trees deeper than any 260-byte path are removed whole; no path is ever cut short.
  std::string deep = dir.file("deep");
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  int fd = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  // Each level adds 19 bytes with its slash, so 40 levels make 760 bytes. Working relative to a
  // descriptor avoids building that path here, and the next folder must be opened before its
  // parent's descriptor is closed.
  for (int level = 0; level < 40; ++level) {
    ASSERT_EQ(mkdirat(fd, "a-rather-long-name", 0755), 0);
    int next = openat(fd, "a-rather-long-name", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  close(openat(fd, "leaf", O_CREAT | O_WRONLY, 0644));
  close(fd);
  EXPECT_TRUE(DeleteFolderRecursive(deep.c_str()));
  EXPECT_FALSE(FileExists(deep.c_str()));
}

TEST(FolderWalk, ReadOnlyFoldersAndWritableTrees) {
  qvtest::TempDir dir;
  std::string tree = dir.file("ro");
  MakeTree(tree, {"locked"}, {"locked/file", "plain"});
  ASSERT_TRUE(qvtest::WriteFile(dir.file("outside"), "o"));
  ASSERT_EQ(chmod(dir.file("outside").c_str(), 0400), 0);
  ASSERT_EQ(symlink("../outside", (tree + "/link").c_str()), 0);
  ASSERT_EQ(chmod((tree + "/plain").c_str(), 0666), 0);
  ASSERT_EQ(chmod((tree + "/locked/file").c_str(), 0444), 0);
  // Removing an entry needs write permission on its folder, so 0555 here is what blocks the
  // delete; the file's own 0444 would not. It is set last because the file's mode is changed
  // through this folder's path first.
  ASSERT_EQ(chmod((tree + "/locked").c_str(), 0555), 0);

  if (geteuid() != 0) {  // permissions do not stop the super-user
    // The mode checks below also rely on this failed delete leaving "plain" in place, since a
    // missing file would read as 0xFFFF.
    EXPECT_FALSE(DeleteFolderRecursive(tree.c_str()));
    EXPECT_TRUE(FileExists((tree + "/locked/file").c_str()));
  }
  MakeTreeWritable(tree.c_str());
  EXPECT_EQ(ModeOf(tree + "/locked"), 0755u);
  EXPECT_EQ(ModeOf(tree + "/locked/file"), 0644u);
  EXPECT_EQ(ModeOf(tree + "/plain"), 0644u);      // never writable by others
  EXPECT_EQ(ModeOf(dir.file("outside")), 0400u);  // not reached through the link

  // MakeTreeWritable has just unlocked this folder, so it is locked again to give the clearing
  // delete something to clear.
  ASSERT_EQ(chmod((tree + "/locked").c_str(), 0555), 0);
  EXPECT_TRUE(DeleteFolderRecursiveClearFlags(tree.c_str()));
  EXPECT_FALSE(FileExists(tree.c_str()));
}

TEST(FolderWalk, DeleteFilesInFolderLeavesSubfolders) {
  qvtest::TempDir dir;
  MakeTree(dir.file("a"), {"sub"}, {"1", "2", "sub/3"});
  // The subfolder stays, so the folder can't be removed and the result is false although both
  // files are gone. In the second case only files were inside, and the emptied folder goes too.
  EXPECT_FALSE(DeleteFilesInFolder(dir.file("a").c_str()));
  EXPECT_FALSE(FileExists(dir.file("a/1").c_str()));
  EXPECT_TRUE(FileExists(dir.file("a/sub/3").c_str()));
  MakeTree(dir.file("b"), {}, {"1", "2"});
  EXPECT_TRUE(DeleteFilesInFolder(dir.file("b").c_str()));
  EXPECT_FALSE(FileExists(dir.file("b").c_str()));
}

// Records what a cleanup reports and can cancel it at a chosen point. With cancelAfter at 2, the
// first two checks let the work go on and the third cancels it; the large default lets it run
// through.
class RecordingHandler : public LDefaultProgressHandler {
 public:
  bool IsCancelled() override { return ++checks > cancelAfter; }
  void SetStatusText(const char* text, int line) override { status[line & 1] = text; }
  void SetProgress(double fraction) override { progress.push_back(fraction); }

  int checks = 0;
  int cancelAfter = 1 << 30;
  std::string status[2];
  std::vector<double> progress;
};

TEST(FolderWalk, DeleteOldFilesKeepsNewerFilesAndTheirFolders) {
  qvtest::TempDir dir;
  std::string root = dir.file("cache");
  MakeTree(root, {"oldonly", "mixed"}, {"old", "new", "oldonly/o", "mixed/o", "mixed/n"});
  for (const char* name : {"old", "oldonly/o", "mixed/o"}) SetAge(root + "/" + name, 31);
  ASSERT_EQ(symlink("/nonexistent", (root + "/oldlink").c_str()), 0);
  SetAge(root + "/oldlink", 40);

  // An age that no clock reaches ("never") deletes nothing.
  EXPECT_EQ(DeleteOldFiles(nullptr, root.c_str(), UINT64_MAX), 0);
  for (const char* name : {"old", "new", "oldonly/o", "mixed/o", "mixed/n"})
    EXPECT_TRUE(FileExists((root + "/" + name).c_str())) << name;

  RecordingHandler handler;
  // The limit is in seconds: 30 days are 2592000, and the files aged 31 days lie at 2678400. Newer
  // files staying behind do not count as failure here, so the result is 0, while "oldonly" goes
  // because its last file went.
  EXPECT_EQ(DeleteOldFiles(&handler, root.c_str(), 30 * 86400), 0);
  for (const char* gone : {"old", "oldonly", "mixed/o"})
    EXPECT_FALSE(FileExists((root + "/" + gone).c_str())) << gone;
  struct stat info;
  EXPECT_NE(lstat((root + "/oldlink").c_str(), &info), 0);  // an old link goes as a file would
  for (const char* kept : {"new", "mixed/n"})
    EXPECT_TRUE(FileExists((root + "/" + kept).c_str())) << kept;
  EXPECT_EQ(handler.status[0], "Please wait...");
  EXPECT_EQ(handler.status[1], "Please wait...");  // a subfolder's text, one line lower
  ASSERT_FALSE(handler.progress.empty());
  EXPECT_NEAR(handler.progress.back(), 1.0, 1e-9);
  EXPECT_TRUE(std::is_sorted(handler.progress.begin(), handler.progress.end()));

  // Unlike DeleteOldFiles, this call is also meant to remove the root, so the newer files that
  // keep it alive give 2. Age 0 then takes those as well. The two calls after it return 2 for a
  // missing folder and an empty path.
  EXPECT_EQ(DeleteOldFilesAndEmptyFolder(nullptr, root.c_str(), 30 * 86400), 2);  // newer files
  EXPECT_EQ(DeleteOldFilesAndEmptyFolder(nullptr, root.c_str(), 0), 0);
  EXPECT_FALSE(FileExists(root.c_str()));
  EXPECT_EQ(DeleteOldFiles(nullptr, root.c_str(), 0), 2);
  EXPECT_EQ(DeleteOldFiles(nullptr, "", 0), 2);

  MakeTree(root, {"sub"}, {"1", "2", "sub/3"});
  RecordingHandler cancelling;
  cancelling.cancelAfter = 2;
  // A cancelled run returns 1 and leaves the root in place. FileExists is true for folders as
  // well, so the checks for removed folders above do prove their absence.
  EXPECT_EQ(DeleteOldFiles(&cancelling, root.c_str(), 0), 1);
  EXPECT_TRUE(FileExists(root.c_str()));
}

// An age of 0 takes every file: also one written this instant, whose time may run ahead of the
// second the coarse clock reports, and one whose time is ahead of the clock altogether (written
// on a machine whose clock runs ahead).
TEST(FolderWalk, DeleteOldFilesOfAgeZeroTakesFilesAheadOfTheClock) {
  qvtest::TempDir dir;
  const std::string root = dir.file("cache");
  MakeTree(root, {"sub"}, {"now", "sub/ahead"});
  SetAge(root + "/sub/ahead", -1);
  // The file's time is later than the clock, so its age is negative; taken as an unsigned number
  // it would wrap to a huge age and the file would be deleted.
  EXPECT_EQ(DeleteOldFiles(nullptr, root.c_str(), 1), 0);  // a day ahead is not a second old
  EXPECT_TRUE(FileExists((root + "/sub/ahead").c_str()));
  EXPECT_EQ(DeleteOldFilesAndEmptyFolder(nullptr, root.c_str(), 0), 0);
  EXPECT_FALSE(FileExists(root.c_str()));
}

TEST(FolderWalk, FormatFileSizeUnits) {
  // Sizes are cut down, not rounded: 1048575 bytes are just under 1024 KB and print as 1023 KB. TB
  // is the largest unit, so UINT64_MAX, just under 2^64, divides by 2^40 to 16777215.
  struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 Bytes"},    {1023, "1023 Bytes"}, {1024, "1 KB"},       {1048575, "1023 KB"},
      {1048576, "1 MB"}, {1073741824, "1 GB"}, {5ULL << 40, "5 TB"}, {UINT64_MAX, "16777215 TB"},
  };
  for (const auto& c : cases) {
    char text[kShortStringSize];
    // The returned length leaves out the terminating zero.
    EXPECT_EQ(FormatFileSize(c.bytes, text), strlen(c.text));
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace
