/*
 * Checks that whole text files are read with the right decoding and replaced without ever losing
 * or mixing contents. Each test works in its own temporary folder and compares exact bytes, zero
 * bytes included. The failure cases hold a lock or lower a limit of the process, and must undo
 * that before the next step. The mount test changes its namespace in a child process, which
 * reports back through its exit status.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "base/files/LTextFile.h"
#include "base/strings/LString.h"

namespace {

// Built from the stored length, so text after a zero byte still takes part in comparisons.
std::string Text(const LStringLongTemplate<char>& text) {
  return std::string(text.CStr(), text.Length());
}

// Takes a list because a string literal passed without a length would end at its first zero byte.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The names in a folder other than the given file's own.
int StrayEntries(const std::string& folder, const std::string& keep) {
  // A folder that cannot be opened also gives 0, so the result means something only for a folder
  // known to exist.
  int count = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (struct dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      count += name != "." && name != ".." && name != keep;
    }
    closedir(dir);
  }
  return count;
}

// Becomes root of a new user and mount namespace, mapped to the real user.
bool EnterUserNamespace() {
  // Read before unshare: until the maps are written, the new namespace no longer shows the real
  // ids.
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  // The order matters: without privileges the kernel accepts gid_map only after setgroups is
  // denied. A line such as "0 1000 1" maps one id, 0 inside to 1000 outside.
  return qvtest::WriteFile("/proc/self/setgroups", "deny") &&
         qvtest::WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         qvtest::WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

TEST(TextFiles, ReadTextFileHandlesByteOrderMarks) {
  qvtest::TempDir dir;
  // The emoji is the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, or F0 9F 98 80 in
  // UTF-8. An unpaired last byte is dropped, and bytes without a mark pass unchanged even when
  // they are not valid UTF-8.
  struct {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"UTF-16 LE", Bytes({0xFF, 0xFE, 'h', 0, 'i', 0}), "hi"},
      {"UTF-16 BE", Bytes({0xFE, 0xFF, 0, 'h', 0, 'i'}), "hi"},
      {"UTF-16 LE, accent and emoji", Bytes({0xFF, 0xFE, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}),
       "\xC3\xA9\xF0\x9F\x98\x80"},
      {"UTF-16 odd length", Bytes({0xFF, 0xFE, 'h', 0, 'i'}), "h"},
      {"UTF-16 mark only", Bytes({0xFE, 0xFF}), ""},
      {"UTF-8 mark", Bytes({0xEF, 0xBB, 0xBF, 'h', 'i'}), "hi"},
      {"UTF-8 mark only", Bytes({0xEF, 0xBB, 0xBF}), ""},
      {"one byte", "x", "x"},
      {"empty", "", ""},
      {"plain bytes", Bytes({'a', 0xFF, 'b'}), Bytes({'a', 0xFF, 'b'})},
  };
  for (const auto& c : cases) {
    std::string path = dir.file("t");
    ASSERT_TRUE(qvtest::WriteFile(path, c.bytes));
    LStringLongTemplate<char> text;
    ASSERT_TRUE(ReadTextFile(path.c_str(), text)) << c.what;
    EXPECT_EQ(Text(text), c.text) << c.what;
  }
}

TEST(TextFiles, ReadingAMissingFileLeavesTheTargetAlone) {
  qvtest::TempDir dir;
  LStringLongTemplate<char> text("before");
  EXPECT_FALSE(ReadTextFile(dir.file("missing").c_str(), text));
  EXPECT_FALSE(ReadFileToString(dir.file("missing").c_str(), text));
  EXPECT_EQ(Text(text), "before");

  // The length 5 is given because the text contains zero bytes.
  std::string binary("a\0b\0\xFF", 5);
  ASSERT_TRUE(qvtest::WriteFile(dir.file("bin"), binary));
  ASSERT_TRUE(ReadFileToString(dir.file("bin").c_str(), text));
  EXPECT_EQ(Text(text), binary);
}

TEST(TextFiles, WriteReplacesContentsAndMarksTheEncoding) {
  QV_REQUIRE_TOOL(python, "python3");
  qvtest::TempDir dir;
  std::string path = dir.file("notes.txt");
  // The old text is longer than the new one, so a write that failed to shorten the file would
  // leave a visible tail.
  ASSERT_TRUE(qvtest::WriteFile(path, "an older and much longer text"));
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  LStringLongTemplate<char> text("new text\n");
  ASSERT_TRUE(WriteTextFileLocked(path.c_str(), text));
  EXPECT_EQ(qvtest::ReadFile(path), "new text\n");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // a private file stays private

  // Python reads the attribute independently of the code under test. If it is missing, the output
  // is empty and the error text explains why.
  auto attribute = qvtest::RunTool(
      {python, "-c", "import os,sys; print(os.getxattr(sys.argv[1], 'user.charset').decode())",
       path});
  EXPECT_EQ(attribute.output, "utf-8\n") << attribute.errorOutput;

  ASSERT_TRUE(WriteTextFileLocked(dir.file("fresh.txt").c_str(), "x", 1));
  EXPECT_EQ(qvtest::ReadFile(dir.file("fresh.txt")), "x");

  // Through a link the file it points to is replaced; the link stays.
  ASSERT_EQ(symlink("notes.txt", dir.file("link").c_str()), 0);
  ASSERT_TRUE(WriteTextFileLocked(dir.file("link").c_str(), "via link", 8));
  EXPECT_EQ(qvtest::ReadFile(path), "via link");
  // lstat looks at the link itself, where stat would report the file behind it.
  ASSERT_EQ(lstat(dir.file("link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST(TextFiles, WriteFailsWithoutTouchingTheOldFile) {
  qvtest::TempDir dir;
  std::string path = dir.file("held.txt");
  ASSERT_TRUE(qvtest::WriteFile(path, "old"));

  // Another open file holds the lock for longer than the writer waits.
  int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A flock lock belongs to the open file description, so the writer's own open conflicts with it
  // even within one process.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_FALSE(WriteTextFileLocked(path.c_str(), "new", 3));
  // Releases the lock, so that the next write can fail only because of the size limit.
  close(holder);
  EXPECT_EQ(qvtest::ReadFile(path), "old");

  // A write cut short (here by the file-size limit) is reported, and the old text survives.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore = {}, previous;
  ignore.sa_handler = SIG_IGN;
  // The default action of SIGXFSZ ends the process. Ignored, it lets the oversized write fail with
  // an error instead.
  sigaction(SIGXFSZ, &ignore, &previous);
  // Only the soft limit drops, to 1000 bytes against a text of 5000. The hard limit stays, so the
  // old value can be restored.
  struct rlimit small = {1000, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string big(5000, 'b');
  bool written = WriteTextFileLocked(path.c_str(), big.data(), big.size());
  // Restored before the result is checked, since the limit would also apply to files the test
  // program writes itself.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(written);
  EXPECT_EQ(qvtest::ReadFile(path), "old");
  EXPECT_EQ(StrayEntries(dir.path(), "held.txt"), 0);  // no temporary file left behind

  EXPECT_FALSE(WriteTextFileLocked(dir.file("no/such/folder.txt").c_str(), "x", 1));
  EXPECT_FALSE(WriteTextFileLocked("", "x", 1));
}

TEST(TextFiles, ReadersSeeOnlyWholeTexts) {
  qvtest::TempDir dir;
  std::string path = dir.file("shared.txt");
  // The lengths and digits differ, so a mixture matches neither text: 150000 twos followed by
  // 50000 ones would count as torn.
  const std::string first(200000, '1'), second(150000, '2');
  ASSERT_TRUE(WriteTextFileLocked(path.c_str(), first.data(), first.size()));
  std::atomic<bool> done{false};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    // Starts with the second text because the file already holds the first.
    for (int i = 0; i < 60; ++i) {
      const std::string& text = (i % 2) ? first : second;
      writes += WriteTextFileLocked(path.c_str(), text.data(), text.size());
    }
    done = true;
  });
  int reads = 0, torn = 0;
  while (!done) {
    LStringLongTemplate<char> text;
    // A failed read is retried and not counted as torn. The checks below require at least one read
    // to succeed.
    if (!ReadFileToString(path.c_str(), text)) continue;
    ++reads;
    std::string got = Text(text);
    torn += got != first && got != second;
  }
  writer.join();
  EXPECT_GT(writes.load(), 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0);
}

TEST(TextFiles, AFileSystemWithoutAttributesDoesNotFailTheWrite) {
  qvtest::TempDir dir;
  std::string mountPoint = dir.file("ramfs");
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  // ramfs keeps no user attributes; it is mounted in a private namespace of a child process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A privileged process can take a mount namespace directly; others first need a user namespace
    // in which they are root.
    if (unshare(CLONE_NEWNS) != 0 && !EnterUserNamespace()) _exit(77);
    // Makes the mounts private before adding one, so that the ramfs does not spread to the
    // parent's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    if (mount("none", mountPoint.c_str(), "ramfs", 0, nullptr) != 0) _exit(77);
    std::string path = mountPoint + "/plain.txt";
    if (!WriteTextFileLocked(path.c_str(), "text", 4)) _exit(1);
    _exit(qvtest::ReadFile(path) == "text" ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal fails here, before its status is read. Otherwise 77 means the setup
  // was impossible, 1 a failed write and 2 wrong contents.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount a ramfs in a private namespace";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
