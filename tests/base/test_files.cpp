#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "SignalInterrupter.h"
#include "TestSupport.h"
#include "base/files/LBufferedFileReader.h"
#include "base/files/LFile.h"
#include "base/files/LFileSystem.h"
#include "base/files/LFileWriter.h"
#include "base/files/LPositionedBytes.h"
#include "base/strings/LString.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

unsigned ModeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xFFFF;
}

int CountEntries(const std::string& folder) {
  int count = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (struct dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

unsigned CurrentUmask() {
  mode_t mask = umask(022);
  umask(mask);
  return mask;
}

TEST(FileTests, ExistenceOfFilesFoldersAndLinks) {
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(dir.file("f"), "x"));
  ASSERT_EQ(symlink("missing", dir.file("dangling").c_str()), 0);
  ASSERT_EQ(symlink(dir.path().c_str(), dir.file("tofolder").c_str()), 0);
  struct {
    std::string path;
    bool file, folder;
  } cases[] = {
      {dir.file("f"), true, false},         {dir.path(), true, true},
      {dir.file("missing"), false, false},  {"", false, false},
      {dir.file("dangling"), false, false}, {dir.file("tofolder"), true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(c.path.c_str()), c.file) << c.path;
    EXPECT_EQ(FolderExists(c.path.c_str()), c.folder) << c.path;
  }
  EXPECT_FALSE(FileExists(nullptr));
  EXPECT_FALSE(FolderExists(nullptr));
}

TEST(FileTests, CreateFolderRecursiveMakesAncestorsWithOrdinaryModes) {
  qvtest::TempDir dir;
  std::string leaf = dir.file("t/u/v");
  EXPECT_TRUE(CreateFolderRecursive(leaf.c_str()));
  EXPECT_TRUE(FolderExists(leaf.c_str()));
  for (const char* folder : {"t", "t/u", "t/u/v"})
    EXPECT_EQ(ModeOf(dir.file(folder)), 0755u & ~CurrentUmask()) << folder;
  EXPECT_FALSE(CreateFolderRecursive(leaf.c_str()));             // exists already
  EXPECT_TRUE(CreateFolderRecursive(dir.file("p/q/").c_str()));  // a trailing separator
  EXPECT_TRUE(FolderExists(dir.file("p/q").c_str()));
  EXPECT_TRUE(CreateFolderRecursive(dir.file("private").c_str(), kPrivateFolderMode));
  EXPECT_EQ(ModeOf(dir.file("private")), 0700u);
  EXPECT_FALSE(CreateFolderRecursive(""));
}

// Runs the call on a thread of its own without the capabilities that let root write where the
// permissions say no (capabilities are a thread's), so that a locked folder refuses it as it
// refuses a user.
template <typename Call>
void WithoutOverridingPermissions(Call call) {
  std::thread([&call] {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) == 0) {
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[cap / 32].effective &= ~(1u << (cap % 32));
      syscall(SYS_capset, &header, data);
    }
    call();
  }).join();
}

// Making a folder the user named: an existing one is fine, the missing parents come too, and a
// failure names the part of the path that stands in the way and why.
TEST(FileTests, MakeFolderWithParentsTellsWhereAndWhyItFailed) {
  qvtest::TempDir dir;
  std::string failedAt = "unset";
  EXPECT_EQ(MakeFolderWithParents(dir.file("a/b/c").c_str(), &failedAt), 0);
  EXPECT_TRUE(FolderExists(dir.file("a/b/c").c_str()));
  EXPECT_EQ(ModeOf(dir.file("a/b")), 0755u & ~CurrentUmask());
  EXPECT_EQ(MakeFolderWithParents(dir.file("a/b/c/").c_str(), &failedAt), 0);  // exists already

  ASSERT_TRUE(qvtest::WriteFile(dir.file("file"), "x"));
  EXPECT_EQ(MakeFolderWithParents(dir.file("file/sub/leaf").c_str(), &failedAt), ENOTDIR);
  EXPECT_EQ(failedAt, dir.file("file"));
  EXPECT_EQ(DescribeFolderFailure(ENOTDIR, failedAt), "\u201C" + dir.file("file") + "\u201D is not a folder.");
  EXPECT_EQ(qvtest::ReadFile(dir.file("file")), "x");

  // The cause is the refused making (EACCES), not what a look at the missing folder says after.
  ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0555), 0);
  int error = 0;
  WithoutOverridingPermissions(
      [&] { error = MakeFolderWithParents(dir.file("locked/new/out").c_str(), &failedAt); });
  EXPECT_EQ(error, EACCES);
  EXPECT_EQ(failedAt, dir.file("locked/new"));
  EXPECT_NE(DescribeFolderFailure(EACCES, failedAt).find("Permission denied"), std::string::npos);
  EXPECT_FALSE(FolderExists(dir.file("locked/new").c_str()));
  EXPECT_EQ(MakeFolderWithParents("", &failedAt), ENOENT);
}

TEST(FileTests, CopyFileReplacingCopiesContentsModeAndLinks) {
  qvtest::TempDir dir;
  std::string source = dir.file("source"), target = dir.file("target");
  std::string contents(3 << 20, '\0');
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7 + i / 4099);
  ASSERT_TRUE(qvtest::WriteFile(source, contents));
  ASSERT_EQ(chmod(source.c_str(), 0640), 0);

  ASSERT_TRUE(CopyFileReplacing(source.c_str(), target.c_str()));
  EXPECT_TRUE(qvtest::ReadFile(target) == contents);
  EXPECT_EQ(ModeOf(target), 0640u);

  ASSERT_TRUE(qvtest::WriteFile(target, "older and longer than the new contents"));
  ASSERT_TRUE(qvtest::WriteFile(source, "new"));
  ASSERT_TRUE(CopyFileReplacing(source.c_str(), target.c_str()));
  EXPECT_EQ(qvtest::ReadFile(target), "new");

  ASSERT_EQ(symlink("source", dir.file("link").c_str()), 0);
  ASSERT_TRUE(CopyFileReplacing(dir.file("link").c_str(), dir.file("linkcopy").c_str()));
  char target_text[64] = {};
  ASSERT_GT(readlink(dir.file("linkcopy").c_str(), target_text, sizeof target_text - 1), 0);
  EXPECT_STREQ(target_text, "source");

  // Failures leave the destination as it was and no temporary file behind.
  EXPECT_FALSE(CopyFileReplacing(dir.file("missing").c_str(), target.c_str()));
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  EXPECT_FALSE(CopyFileReplacing(source.c_str(), dir.file("folder").c_str()));
  EXPECT_FALSE(CopyFileReplacing(dir.file("folder").c_str(), target.c_str()));
  EXPECT_EQ(qvtest::ReadFile(target), "new");
  EXPECT_EQ(CountEntries(dir.path()), 5);  // source, target, link, linkcopy, folder
}

// A replacement is written beside its target and takes its place only when complete: an
// unfinished one, or one that cannot take the place (a folder there), leaves nothing behind.
TEST(FileTests, FilesBesideTheirTargetReplaceThemOnlyWhenComplete) {
  qvtest::TempDir dir;
  const std::string target = dir.file("t.txt");
  ASSERT_TRUE(qvtest::WriteFile(target, "old"));
  const auto names = [&] {
    std::set<std::string> found;
    DIR* folder = opendir(dir.path().c_str());
    while (dirent* entry = folder ? readdir(folder) : nullptr) {
      const char* name = entry->d_name;
      if (name[0] != '.' || strncmp(name, ".tag-", 5) == 0) found.insert(name);
    }
    if (folder) closedir(folder);
    return found;
  };
  const struct {
    bool written;
    const char* into;
    bool replaced;
  } cases[] = {{false, "t.txt", false}, {true, "sub", false}, {true, "t.txt", true}};
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  for (const auto& c : cases) {
    std::string temporary;
    const int fd = CreateFileBeside(dir.file(c.into).c_str(), ".tag-", 0600, &temporary);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(temporary.rfind(dir.file(".tag-"), 0), 0u) << temporary;
    ASSERT_EQ(WriteFully(fd, "new", 3), 3u);
    close(fd);
    EXPECT_EQ(FinishFileBeside(temporary, dir.file(c.into).c_str(), c.written), c.replaced);
    EXPECT_EQ(names(), (std::set<std::string>{"sub", "t.txt"})) << c.into;
    EXPECT_EQ(qvtest::ReadFile(target), c.replaced ? "new" : "old") << c.into;
  }
  std::string temporary = "kept";
  EXPECT_EQ(CreateFileBeside(dir.file("missing/t.txt").c_str(), ".tag-", 0600, &temporary), -1);
  EXPECT_TRUE(temporary.empty());
}

// Offsets read from the data itself: every read inside the size succeeds, the same from a file
// and from memory; one that reaches past the end (or wraps round) fails whole.
TEST(FileTests, PositionedBytesReadOnlyInsideTheirSize) {
  qvtest::TempDir dir;
  const std::string bytes = "0123456789";
  const std::string path = dir.file("b.bin");
  ASSERT_TRUE(qvtest::WriteFile(path, std::string(10, 'x')));
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WriteFullyAt(fd, 0, bytes.data(), bytes.size()));
  const LPositionedBytes file(fd, bytes.size());
  const LPositionedBytes memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const struct {
    uint64_t offset, count;
    bool inside;
  } cases[] = {{0, 10, true}, {7, 3, true}, {10, 0, true}, {8, 3, false}, {11, 0, false},
               {UINT64_MAX, 2, false}};
  for (const LPositionedBytes* source : {&file, &memory}) {
    for (const auto& c : cases) {
      char out[16] = {};
      EXPECT_EQ(source->Read(c.offset, out, c.count), c.inside) << c.offset << "+" << c.count;
      if (c.inside) {
        EXPECT_EQ(std::string(out, c.count), bytes.substr(c.offset, c.count));
      }
    }
  }
  char past[4];
  EXPECT_FALSE(ReadFullyAt(fd, 8, past, 4));  // the file ends first
  close(fd);
}

// A file's small reads come from a window of it read at once: reads in every order, across the
// window's edges and up to the end give the bytes the memory route gives, and a file cut short
// since its size was taken still answers for what it holds.
TEST(FileTests, PositionedBytesFromAFileMatchTheMemoryRouteWhereverTheyFall) {
  qvtest::TempDir dir;
  std::string bytes(40000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919 + i / 251) & 0xFF);
  const std::string path = dir.file("tree.bin");
  ASSERT_TRUE(qvtest::WriteFile(path, bytes));
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const LPositionedBytes file(fd, bytes.size());
  const LPositionedBytes memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const struct {
    uint64_t offset, count;
  } reads[] = {{40, 12},    {188, 30},   {8180, 24},   {8192, 12},   {100, 4},     {511, 2},
               {16380, 8},  {30000, 5000}, {39990, 10}, {39999, 1}, {0, 4096},   {20000, 4097},
               {12, 0},     {39996, 8},  {40000, 0},   {5, 39995}};
  for (const auto& r : reads) {
    std::string fromFile(r.count, '?'), fromMemory(r.count, '!');
    const bool inside = r.offset + r.count <= bytes.size();
    EXPECT_EQ(file.Read(r.offset, fromFile.data(), r.count), inside) << r.offset << "+" << r.count;
    EXPECT_EQ(memory.Read(r.offset, fromMemory.data(), r.count), inside);
    if (inside) {
      EXPECT_EQ(fromFile, fromMemory) << r.offset << "+" << r.count;
    }
  }
  // Cut to 10,000 bytes: what is left reads, what went fails, whatever the window held.
  ASSERT_EQ(ftruncate(fd, 10000), 0);
  const LPositionedBytes shorter(fd, bytes.size());
  char out[16];
  EXPECT_TRUE(shorter.Read(9990, out, 10));
  EXPECT_EQ(std::string(out, 10), bytes.substr(9990, 10));
  EXPECT_FALSE(shorter.Read(9995, out, 10));
  EXPECT_FALSE(shorter.Read(20000, out, 4));
  EXPECT_TRUE(shorter.Read(100, out, 16));
  EXPECT_EQ(std::string(out, 16), bytes.substr(100, 16));
  close(fd);
}

TEST(FileTests, FlockWithTimeoutGivesUpAfterItsTimeout) {
  qvtest::TempDir dir;
  std::string path = dir.file("locked");
  ASSERT_TRUE(qvtest::WriteFile(path, "data"));
  int holder = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  auto start = Clock::now();
  EXPECT_EQ(FlockWithTimeout(-1, LOCK_SH | LOCK_NB, 1000), -1);
  EXPECT_LT(MillisecondsSince(start), 100);

  int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  {
    SignalInterrupter interrupter;  // interrupted sleeps must still add up to the time-out
    start = Clock::now();
    EXPECT_EQ(FlockWithTimeout(other, LOCK_SH | LOCK_NB, 1000), -1);
    int64_t waited = MillisecondsSince(start);
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 5000);
  }
  // A lock requested as blocking still honours the time-out.
  start = Clock::now();
  EXPECT_EQ(FlockWithTimeout(other, LOCK_EX, 100), -1);
  EXPECT_LT(MillisecondsSince(start), 5000);

  // Readers and writers count the file as not opened.
  EXPECT_EQ(OpenFileForReading(path.c_str(), 100), -1);
  EXPECT_EQ(OpenFileForWriting(path.c_str(), 100), -1);
  EXPECT_EQ(qvtest::ReadFile(path), "data");  // the writer did not truncate it

  // A lock released while waiting is taken.
  std::thread releaser([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    flock(holder, LOCK_UN);
  });
  EXPECT_EQ(FlockWithTimeout(other, LOCK_SH | LOCK_NB, 5000), 0);
  releaser.join();
  close(other);
  close(holder);

  int reader = OpenFileForReading(path.c_str(), 100);
  EXPECT_GE(reader, 0);
  EXPECT_NE(fcntl(reader, F_GETFD) & FD_CLOEXEC, 0);
  close(reader);
  int writer = OpenFileForWriting(path.c_str(), 100);
  ASSERT_GE(writer, 0);
  close(writer);
  EXPECT_EQ(qvtest::ReadFile(path), "");
}

TEST(FileTests, LFileReadsLinesWithEveryLineEnd) {
  qvtest::TempDir dir;
  std::string path = dir.file("lines");
  ASSERT_TRUE(qvtest::WriteFile(path, "a\r\nb\n\nc"));
  LFile file;
  ASSERT_TRUE(file.OpenForReading(path.c_str(), 100));
  char line[8];
  const char* expected[] = {"a", "b", "", "c"};
  for (const char* text : expected) {
    ASSERT_TRUE(file.ReadLine(line, sizeof line));
    EXPECT_STREQ(line, text);
  }
  EXPECT_FALSE(file.ReadLine(line, sizeof line));

  ASSERT_TRUE(qvtest::WriteFile(path, "x\n\ry\r\rz\n" + std::string(1000, 'L') + "\nend"));
  ASSERT_TRUE(file.OpenForReading(path.c_str(), 100));
  LStringLongTemplate<char> text;
  const std::string lines[] = {"x", "y", "", "z", std::string(1000, 'L'), "end"};
  for (const std::string& expectedLine : lines) {
    ASSERT_TRUE(file.ReadLineString(text));
    EXPECT_EQ(text.CStr(), expectedLine);
  }
  EXPECT_FALSE(file.ReadLineString(text));

  // A long line keeps size - 1 bytes and the rest of it is dropped.
  ASSERT_TRUE(qvtest::WriteFile(path, "abcdefghij\nnext"));
  ASSERT_TRUE(file.OpenForReading(path.c_str(), 100));
  ASSERT_TRUE(file.ReadLine(line, 4));
  EXPECT_STREQ(line, "abc");
  ASSERT_TRUE(file.ReadLine(line, sizeof line));
  EXPECT_STREQ(line, "next");

  LFile none;
  EXPECT_FALSE(none.ReadLine(line, sizeof line));
  EXPECT_STREQ(line, "");
  EXPECT_EQ(none.GetSize(), 0u);
  EXPECT_FALSE(none.WriteString("x"));
}

TEST(FileTests, LFileWritesAndReadsText) {
  qvtest::TempDir dir;
  std::string path = dir.file("out.txt");
  {
    LFile file;
    ASSERT_TRUE(file.OpenForWriting(path.c_str(), 100));
    EXPECT_TRUE(file.WriteLine("first"));
    EXPECT_TRUE(file.Print("second "));
    EXPECT_EQ(file.PrintFormatted("%d%% of %s", 50, "it"), 9u);
    EXPECT_EQ(file.GetSize(), 22u);
  }
  EXPECT_EQ(qvtest::ReadFile(path), "first\nsecond 50% of it");

  LFile file;
  ASSERT_TRUE(file.OpenForReading(path.c_str(), 100));
  char buffer[11];
  EXPECT_EQ(file.ReadText(buffer, 10), 10u);
  EXPECT_STREQ(buffer, "first\nseco");
}

std::string PatternedBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 8));
  return bytes;
}

TEST(BufferedFileReader, ReadsAcrossRefillsAndDirectReads) {
  qvtest::TempDir dir;
  std::string path = dir.file("data");
  std::string bytes = PatternedBytes(50000);
  ASSERT_TRUE(qvtest::WriteFile(path, bytes));
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  LBufferedFileReader reader(fd);

  char small[10];
  EXPECT_EQ(reader.Read(small, 4), 4u);
  EXPECT_EQ(reader.Tell(), 4u);  // although a whole buffer was read from the file
  EXPECT_EQ(reader.len, LBufferedFileReader::kBufferSize);

  // Mixed request sizes deliver the file in order.
  std::string got(bytes.substr(0, 4));
  const size_t sizes[] = {1, 2, 8, 255, 256, 257, 8192, 9000, 3, 40000};
  for (size_t size : sizes) {
    std::string part(size, '\0');
    uint64_t delivered = reader.Read(part.data(), size);
    got += part.substr(0, delivered);
    EXPECT_EQ(reader.Tell(), got.size());
  }
  EXPECT_TRUE(got == bytes);
  EXPECT_EQ(reader.Read(small, sizeof small), 0u);

  // 300 bytes at an empty buffer go straight to the caller; 10 bytes refill the buffer.
  reader.Seek(100);
  std::string direct(300, '\0');
  EXPECT_EQ(reader.Read(direct.data(), 300), 300u);
  EXPECT_TRUE(direct == bytes.substr(100, 300));
  EXPECT_EQ(reader.len, 0u);
  EXPECT_EQ(reader.Read(small, 10), 10u);
  EXPECT_EQ(reader.len, LBufferedFileReader::kBufferSize);

  reader.Skip(-10);  // from the logical position 410
  EXPECT_EQ(reader.Tell(), 400u);
  EXPECT_EQ(reader.Read(small, 1), 1u);
  EXPECT_EQ(small[0], bytes[400]);
  close(fd);

  LBufferedFileReader none;
  EXPECT_EQ(none.Read(small, 4), 0u);
  EXPECT_EQ(none.Read(direct.data(), 300), 0u);
  EXPECT_EQ(none.Tell(), 0u);
}

TEST(BufferedFileReader, ReadLineTakesCrLfSplitByARefillAsOneEnd) {
  qvtest::TempDir dir;
  std::string path = dir.file("lines");
  std::string first(8191, 'a');  // its CR is byte 8192, the LF byte 8193
  ASSERT_TRUE(qvtest::WriteFile(path, first + "\r\nsecond\n\rthird\rlast"));
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  LBufferedFileReader reader(fd);
  std::string line(9000, '\0');
  const std::string expected[] = {first, "second", "", "third", "last"};
  for (const std::string& text : expected) {
    ASSERT_TRUE(reader.ReadLine(line.data(), line.size()));
    EXPECT_EQ(std::string(line.c_str()), text);
  }
  EXPECT_FALSE(reader.ReadLine(line.data(), line.size()));
  close(fd);
}

TEST(FileWriterTests, WritesAndClosesItsDescriptor) {
  qvtest::TempDir dir;
  int fd = open(dir.file("w").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  {
    LFileWriter writer(fd);
    EXPECT_EQ(writer.Write("hello", 5), 5u);
    EXPECT_EQ(writer.Tell(), 5);
  }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed by the destructor
  EXPECT_EQ(qvtest::ReadFile(dir.file("w")), "hello");
  LFileWriter none;
  EXPECT_EQ(none.Write("x", 1), 0u);
  EXPECT_EQ(none.Seek(0, SEEK_SET), -1);
}

}  // namespace
