/*
 * Runs outside programs as child processes without a shell, and packs and unpacks archives with
 * them. RunToolAndWait carries the waited-for runs: a watcher thread signals the child's end while
 * the caller waits through its handler, and the child is reaped last. Unpacking keeps one order:
 * the tool writes into a stage's tree, Seal checks it and sets modes, MergeInto renames the
 * entries into the destination, and the stage's destructor removes what is left. RunDecodeOnWorker
 * gives a blocking step its own thread and queues its reports back to the caller's handler.
 */
#include "codecs/ExternalTools.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/files/LByteOrder.h"
#include "base/files/LFileSystem.h"
#include "base/files/LFolderTree.h"
#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "base/strings/LFormat.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LShellCommand.h"
#include "codecs/LComponentStore.h"
#include "platform/LRunLoop.h"

extern char** environ;

namespace {

constexpr char kUnzipTool[] = "/usr/bin/unzip";
constexpr char kZipTool[] = "/usr/bin/zip";
constexpr char kStageLinkName[] = "archive";
// A folder at depth 128 is still handled, one at 129 is not. Each level of SealFolder keeps one
// descriptor open and each level of MergeFolder two, so this bounds descriptors as well as stack.
constexpr int kMaxTreeDepth = 128;
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

// Zip limits we accept: the plain format's own (no zip64) and a total that no component or
// document package comes near.
constexpr uint64_t kMaxDeclaredUnpackedBytes = uint64_t(4) << 30;
// The directory is read into memory whole, with a size taken from the archive itself; this caps
// that allocation at 64 MiB.
constexpr uint64_t kMaxCentralDirectoryBytes = uint64_t(64) << 20;

// ---- Running a tool

bool StartTool(const char* const* argv, const char* workingFolder, const char* outputFile,
               pid_t* pid) {
  LSpawnRequest request;
  request.argv = argv;
  request.workingFolder = workingFolder;
  // An empty path counts as no file, just like null.
  const bool toFile = outputFile && outputFile[0];
  request.output = toFile ? LSpawnStream::kFile : LSpawnStream::kNull;
  request.outputPath = outputFile;
  request.errors = toFile ? LSpawnStream::kOutput : LSpawnStream::kNull;
  const bool ok = SpawnProcess(request);
  *pid = request.pid;
  return ok;
}

// Waits for the child's end without reaping it, so that its id stays ours until the caller
// has decided whether to kill it.
struct ChildWatch {
  pid_t pid = -1;
  LSignalObject ended;
};

void* WatchChild(void* data) {
  auto* watch = static_cast<ChildWatch*>(data);
  siginfo_t info;
  // WNOWAIT leaves the exit status in place for WaitForProcess to collect; an interrupted wait is
  // simply started again.
  while (waitid(P_PID, id_t(watch->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  watch->ended.Set();
  return nullptr;
}

// ---- Folders read by descriptor

class FolderEntries {
 public:
  // The names of the open folder's entries other than "." and ".."; takes the descriptor.
  explicit FolderEntries(int fd) {
    // fdopendir takes over the descriptor when it succeeds, and closedir then closes it; after a
    // failure it is still ours to close.
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
      if (fd >= 0) close(fd);
      return;
    }
    ok = true;
    // The names are gathered before the caller touches an entry, so renames out of the folder
    // cannot disturb the reading.
    while (struct dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      names.emplace_back(name);
    }
    closedir(dir);
  }

  // Tells a folder that could not be read from one that is empty.
  bool ok = false;
  std::vector<std::string> names;
};

// Owns one descriptor and closes it at the end of the scope; a negative value stands for a failed
// open. Copying is barred because two owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// A link stays inside the tree it belongs to when its target is relative and never climbs:
// every link then resolves below its own folder, whatever other links it passes through.
bool IsContainedLinkTarget(const char* target) {
  if (!target[0] || target[0] == '/') return false;
  const char* part = target;
  while (*part) {
    const char* end = std::strchr(part, '/');
    const size_t length = end ? size_t(end - part) : std::strlen(part);
    // Only a part of exactly two dots is refused: "lib/..name" passes with parts of 3 and 6
    // characters, while "lib/../x" fails at its second part although its text leads back inside,
    // since "lib" may itself be a link.
    if (length == 2 && part[0] == '.' && part[1] == '.') return false;
    if (!end) break;
    part = end + 1;
  }
  return true;
}

// Any one execute bit is enough: a file with 0700 gets 0755, one with 0600 gets 0644. Set-user-id,
// set-group-id and sticky bits are dropped by the same step.
unsigned FinalMode(mode_t mode) {
  if (S_ISDIR(mode)) return 0755;
  return (mode & 0111) ? 0755 : 0644;
}

// Gives the entries below the open folder their final modes; when strict, also refuses links
// that lead out and anything that is not a folder, file or link.
bool SealFolder(int folderFd, int depth, bool strict) {
  // Without strict, whatever cannot be handled keeps its mode and the walk goes on, so the result
  // is then true in every case.
  if (depth > kMaxTreeDepth) return !strict;
  // FolderEntries closes what it is given, hence the duplicate: folderFd is still needed below.
  // Both share one read position, so a folder descriptor can be listed only once.
  FolderEntries entries(dup(folderFd));
  if (!entries.ok) return !strict;
  bool ok = true;
  for (const std::string& name : entries.names) {
    struct stat info;
    if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (strict) return false;
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      if (!strict) continue;
      char target[4096];
      // readlinkat writes no terminator, so one byte of the buffer is kept free for it.
      const ssize_t length = readlinkat(folderFd, name.c_str(), target, sizeof target - 1);
      if (length <= 0) return false;
      target[length] = 0;
      if (!IsContainedLinkTarget(target)) return false;
      continue;
    }
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
      if (strict) return false;
      continue;
    }
    // The entry was just seen as no link, and the trees sealed strictly are private to us.
    if (fchmodat(folderFd, name.c_str(), FinalMode(info.st_mode), 0) != 0 && strict) return false;
    if (S_ISDIR(info.st_mode)) {
      // Opened after the mode change, because 0755 gives the owner the read and search rights that
      // the unpacked folder may lack.
      Descriptor sub(openat(folderFd, name.c_str(), kFolderOpenFlags));
      if (sub.fd < 0) {
        if (strict) return false;
        continue;
      }
      if (!SealFolder(sub.fd, depth + 1, strict)) ok = false;
      if (!ok && strict) return false;
    }
  }
  return ok;
}

bool LstatAt(int folderFd, const char* name, struct stat* info) {
  return fstatat(folderFd, name, info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Moves the entries of one folder into another without following anything in the destination.
bool MergeFolder(int sourceFd, int destinationFd, int depth) {
  if (depth > kMaxTreeDepth) return false;
  FolderEntries entries(dup(sourceFd));
  if (!entries.ok) return false;
  // A failed entry is noted and the others are still moved, so false can mean a destination that
  // is partly updated.
  bool ok = true;
  for (const std::string& entry : entries.names) {
    const char* name = entry.c_str();
    struct stat source, existing;
    if (!LstatAt(sourceFd, name, &source)) {
      ok = false;
      continue;
    }
    // Both lookups describe a link itself and not its target, so a link to a folder counts as a
    // non-folder on either side.
    const bool exists = LstatAt(destinationFd, name, &existing);
    if (S_ISDIR(source.st_mode)) {
      if (exists && S_ISDIR(existing.st_mode)) {
        // Two real folders are merged entry by entry, since rename refuses a destination folder
        // that is not empty. The source folder itself stays behind for the stage's destructor.
        Descriptor from(openat(sourceFd, name, kFolderOpenFlags));
        Descriptor to(openat(destinationFd, name, kFolderOpenFlags));
        if (from.fd < 0 || to.fd < 0 || !MergeFolder(from.fd, to.fd, depth + 1)) ok = false;
        continue;
      }
      // rename cannot put a folder over a file or link, so the old entry has to go first.
      if (exists && unlinkat(destinationFd, name, 0) != 0) {
        ok = false;
        continue;
      }
    } else if (exists && S_ISDIR(existing.st_mode)) {
      // A folder is never thrown away for a file of the same name.
      ok = false;
      continue;
    }
    // A file or link already under this name is replaced in this one step, so the name is never
    // missing in between.
    if (renameat(sourceFd, name, destinationFd, name) != 0) ok = false;
  }
  return ok;
}

bool IsSafeEntryName(const uint8_t* name, size_t length) {
  if (length == 0 || name[0] == '/') return false;
  size_t start = 0;
  // Running on to i == length closes the last component too: for "a/.." start is 2 after the
  // slash, and at i = 4 the difference of 2 exposes the dots. A trailing slash, as folder entries
  // have, passes.
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && (name[i] == 0 || name[i] == '\\')) return false;
    if (i == length || name[i] == '/') {
      if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') return false;
      start = i + 1;
    }
  }
  return true;
}

// The path made absolute against the current folder (a tool may run elsewhere).
bool MakeAbsolutePath(std::string& out, const std::string& path) {
  if (!path.empty() && path[0] == '/') {
    out = path;
    return true;
  }
  char current[PATH_MAX];
  if (!getcwd(current, sizeof current)) return false;
  out = JoinPath(current, path);
  return true;
}

// "*.DS_Store*", "*.svn*" and "*.git*" in a new private file of the caches folder.
bool WriteExcludeList(std::string& path) {
  path.clear();
  const std::string prefix = JoinPath(GetCachesFolder(), "0");
  // The buffer has 8 bytes more than the prefix for the finished name; the resize below cuts the
  // zero bytes left over.
  std::string name(prefix.size() + 8, '\0');
  const int fd =
      CreateUniqueFileAt(AT_FDCWD, prefix.c_str(), name.data(), name.size(), kPrivateFileMode);
  if (fd < 0) return false;
  name.resize(std::strlen(name.c_str()));
  static const char kPatterns[] = "*.DS_Store*\n*.svn*\n*.git*\n";
  const bool written = WriteFully(fd, kPatterns, sizeof kPatterns - 1) == sizeof kPatterns - 1;
  close(fd);
  path = name;
  // An incomplete list is deleted here; after a success the caller has to delete the file.
  if (!written) unlink(name.c_str());
  return written;
}

bool EnsureFolder(const char* path) {
  // The second look decides, not the creation's result, so a folder that another process made in
  // between counts as success.
  if (!FolderExists(path)) CreateFolderRecursive(path, kFolderMode);
  return FolderExists(path);
}

void SleepMs(long ms) {
  // 1500 ms becomes 1 s and 500000000 ns. An interrupted nanosleep stores the time left in the
  // same variable, so the loop sleeps only the remainder.
  timespec wait = {ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace

int RunToolAndWait(LProgressHandler* progress, const char* const* argv, const char* workingFolder,
                   const char* outputFile, uint32_t timeoutMs, int* exitCode) {
  if (exitCode) *exitCode = -1;
  pid_t pid = -1;
  if (!StartTool(argv, workingFolder, outputFile, &pid)) return 2;
  auto* watch = new (std::nothrow) ChildWatch;
  pthread_t watcher;
  // The pid is stored before the watcher starts, as the watcher reads it at once. Without a
  // watcher nothing would signal the child's end, so the child is killed and reaped here.
  if (!watch || (watch->pid = pid, pthread_create(&watcher, nullptr, WatchChild, watch) != 0)) {
    kill(pid, SIGKILL);
    WaitForProcess(pid, nullptr);
    delete watch;
    return 2;
  }
  LDefaultProgressHandler idle;
  LProgressHandler* waiter = progress ? progress : &idle;
  const int waited = waiter->WaitForSignal(watch->ended, timeoutMs);
  // The child is not reaped yet, so its id cannot have gone to another process.
  if (waited != 0) kill(pid, SIGKILL);
  // The watcher returns once the child has ended, by itself or by the kill. It must be joined
  // before the delete, because it uses watch until then.
  pthread_join(watcher, nullptr);
  delete watch;
  int code = -1;
  // Reaping comes last: done earlier, it would free the id before the kill and take the child away
  // from the watcher's waitid.
  WaitForProcess(pid, &code);
  if (waited != 0) return waited == 1 ? 1 : 2;
  if (exitCode) *exitCode = code;
  return 0;
}

// ---- LUnpackStage

LUnpackStage::LUnpackStage(const char* parentFolder) {
  if (!parentFolder || !FolderExists(parentFolder)) return;
  // A stage inside the destination is normally on the same file system, which the later renames
  // need. mkdtemp replaces the six X's in this string.
  std::string pattern = JoinPath(parentFolder, ".unpack-XXXXXX");
  if (!mkdtemp(pattern.data())) return;
  folder = std::move(pattern);
  tree = JoinPath(folder, "tree");
  if (mkdir(tree.c_str(), kPrivateFolderMode) != 0) {
    // IsReady tests the folder string, so a stage that has no tree must clear it.
    DeleteFolderRecursive(folder.c_str());
    folder.clear();
    tree.clear();
  }
}

LUnpackStage::~LUnpackStage() {
  if (!folder.empty()) DeleteFolderRecursiveClearFlags(folder.c_str());
}

bool LUnpackStage::Seal() {
  if (!IsReady()) return false;
  Descriptor root(open(tree.c_str(), kFolderOpenFlags));
  // SealFolder changes only what is below its folder, so the tree gets its own mode here; it
  // matters to MoveTreeTo, which moves the tree itself.
  return root.fd >= 0 && SealFolder(root.fd, 0, true) && chmod(tree.c_str(), 0755) == 0;
}

bool LUnpackStage::MergeInto(const char* destinationFolder) {
  if (!IsReady()) return false;
  Descriptor from(open(tree.c_str(), kFolderOpenFlags));
  // No O_NOFOLLOW here: the destination named by the caller may itself be a link to a folder.
  Descriptor to(open(destinationFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return from.fd >= 0 && to.fd >= 0 && MergeFolder(from.fd, to.fd, 0);
}

bool LUnpackStage::ReplaceWith(const char* name, const char* target) {
  struct stat info;
  if (!IsReady() || !name) return false;
  const std::string source = JoinPath(tree, name), previous = JoinPath(folder, "previous");
  // lstat describes a link and not what it leads to, so an entry that is a link is refused.
  if (lstat(source.c_str(), &info) != 0 || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)))
    return false;
  const bool replacing = lstat(target, &info) == 0;
  // The old item is parked inside the stage, from where it can return if the second rename fails.
  // After a success the stage's destructor deletes it.
  if (replacing && rename(target, previous.c_str()) != 0) return false;
  if (rename(source.c_str(), target) == 0) return true;
  if (replacing) rename(previous.c_str(), target);
  return false;
}

bool LUnpackStage::MoveTreeTo(const char* target) {
  struct stat info;
  // A missing target passes. An existing one must be a real folder, and rename then accepts it
  // only when it is empty.
  if (!IsReady() || (lstat(target, &info) == 0 && !S_ISDIR(info.st_mode))) return false;
  return rename(tree.c_str(), target) == 0;
}

void NormalizeTreeModes(const char* folder) {
  Descriptor root(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Failures are not reported: entries that cannot be changed keep their modes.
  if (root.fd >= 0) SealFolder(root.fd, 0, false);
}

// ---- zip and unzip

bool CheckZipEntryNames(const char* archivePath) {
  Descriptor file(open(archivePath, O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (file.fd < 0 || fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const uint64_t size = uint64_t(info.st_size);
  // The end record without a comment takes 22 bytes, so no archive is smaller.
  if (size < 22) return false;
  // The end record sits within the last 22 + 65535 bytes (its comment is at most that long).
  const uint64_t tailSize = size < 22 + 65535 ? size : 22 + 65535;
  std::vector<uint8_t> tail;
  tail.resize(tailSize);
  if (!ReadFullyAt(file.fd, size - tailSize, tail.data(), tailSize)) return false;
  int64_t end = -1;
  // Searching backwards makes the last fitting record win. The signature could also occur inside a
  // comment, so the stated comment length must fit the bytes that follow. In a file of 100 bytes
  // the first position tried is 78.
  for (int64_t at = int64_t(tailSize) - 22; at >= 0; --at) {
    const uint8_t* p = tail.data() + at;
    if (LoadLE32(p) == 0x06054B50 && uint64_t(at) + 22 + LoadLE16(p + 20) <= tailSize) {
      end = at;
      break;
    }
  }
  if (end < 0) return false;
  const uint8_t* record = tail.data() + end;
  const uint16_t entriesHere = LoadLE16(record + 8), entries = LoadLE16(record + 10);
  const uint32_t directorySize = LoadLE32(record + 12), directoryOffset = LoadLE32(record + 16);
  // Both disk numbers must be 0 and both entry counts equal, which shuts out archives split over
  // several disks.
  if (LoadLE16(record + 4) != 0 || LoadLE16(record + 6) != 0 || entriesHere != entries) return false;
  // A field with all its bits set is the mark for a value kept in a zip64 record.
  if (entries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
    return false;
  const uint64_t endPosition = size - tailSize + uint64_t(end);
  // The first test keeps endPosition - directorySize from wrapping below zero. With the end record
  // at 978 and a directory of 100 bytes, the read below starts at 878, whatever offset the record
  // states.
  if (directorySize > endPosition || directorySize > kMaxCentralDirectoryBytes) return false;
  // Read where the directory really lies: data prepended to the archive shifts its offsets.
  std::vector<uint8_t> directory;
  directory.resize(directorySize);
  if (directorySize &&
      !ReadFullyAt(file.fd, endPosition - directorySize, directory.data(), directorySize))
    return false;
  uint64_t at = 0, declared = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    // An entry has 46 fixed bytes, then its name, extra field and comment: a 5-byte name alone
    // puts next 51 bytes further on. Each check against directorySize comes before the bytes it
    // covers are read.
    if (at + 46 > directorySize) return false;
    const uint8_t* p = directory.data() + at;
    if (LoadLE32(p) != 0x02014B50) return false;
    const uint32_t compressed = LoadLE32(p + 20), unpacked = LoadLE32(p + 24);
    if (compressed == 0xFFFFFFFF || unpacked == 0xFFFFFFFF) return false;
    const uint64_t nameLength = LoadLE16(p + 28);
    const uint64_t next = at + 46 + nameLength + LoadLE16(p + 30) + LoadLE16(p + 32);
    if (next > directorySize || !IsSafeEntryName(p + 46, nameLength)) return false;
    // The sum is 64 bits wide and tested after each entry, so it cannot wrap.
    declared += unpacked;
    if (declared > kMaxDeclaredUnpackedBytes) return false;
    at = next;
  }
  return true;
}

bool UnzipToStage(const char* archivePath, LUnpackStage& stage) {
  std::string absolute;
  if (!stage.IsReady() || !archivePath || !archivePath[0] ||
      !MakeAbsolutePath(absolute, archivePath) || !CheckZipEntryNames(absolute.c_str()))
    return false;
  // The tool reads the archive under a name of ours: unzip would take wildcards in the real one
  // as a pattern, and a leading '-' as an option.
  const std::string linkName = std::string("../") + kStageLinkName;
  const std::string link = JoinPath(stage.folder, kStageLinkName);
  // The link lies beside the tree, and the tool, running inside the tree, reaches it as
  // "../archive". Its target must be absolute, as a relative one would be resolved from the stage
  // folder.
  if (symlink(absolute.c_str(), link.c_str()) != 0) return false;
  const char* argv[] = {kUnzipTool, "-qq", "-o", linkName.c_str(), nullptr};
  int code = -1;
  const int result =
      RunToolAndWait(nullptr, argv, stage.tree.c_str(), nullptr, kZipToolTimeoutMs, &code);
  // Removed whatever the outcome, so that another call on the same stage can create the link
  // again.
  unlink(link.c_str());
  return result == 0 && code == 0 && stage.Seal();
}

bool UnzipArchive(const char* archivePath, const char* destinationFolder) {
  if (!destinationFolder || !destinationFolder[0] || !EnsureFolder(destinationFolder)) return false;
  // Its destructor takes the stage out of the destination again on success and failure alike.
  LUnpackStage stage(destinationFolder);
  return UnzipToStage(archivePath, stage) && stage.MergeInto(destinationFolder);
}

bool CreateEmptyZip(const char* path) {
  if (!path || !path[0]) return false;
  const int fd = OpenFileForWriting(path, 3000);
  if (fd < 0) return false;
  // The four bytes are the end record's signature; the other 18 are zero, meaning no entries, an
  // empty directory and no comment.
  uint8_t record[22] = {0x50, 0x4B, 0x05, 0x06};
  const bool ok = WriteFully(fd, record, sizeof record) == sizeof record;
  close(fd);
  return ok;
}

LZipArchive::LZipArchive(const char* path, bool freshenEntries)
    : freshen(freshenEntries), archivePath(path ? path : "") {
  archiveFolder = GetPathFolder(archivePath);
  workingFolder = archiveFolder;
}

LZipArchive::LZipArchive(const char* path, const char* folder, bool freshenEntries)
    : LZipArchive(path, freshenEntries) {
  // Replaces the archive's own folder set by the other constructor. Null leaves it empty, and Run
  // then gives the tool no working folder.
  workingFolder = folder ? folder : "";
}

void LZipArchive::AddFile(const char* path) {
  // Run packs the one path in item; the list's count only makes it pass "-r", so that a folder
  // goes in with its contents.
  files.Add(path);
  item = path ? path : "";
}

// The archive's paths and the other options stay, ready for a next item.
void LZipArchive::Reset() {
  files.Clear();
  item.clear();
  recursive = false;
}

bool LZipArchive::Run() {
  std::string archive, excludeFile, excludeOption;
  // The archive path is made absolute because zip runs in workingFolder, where a relative path
  // would name another file.
  if (archivePath.empty() || item.empty() || !MakeAbsolutePath(archive, archivePath)) return false;
  // Items in the caches folder are temporary copies: they go in under their own name only.
  const std::string caches = GetCachesFolder();
  const std::string name =
      !caches.empty() && item.find(caches) != std::string::npos ? GetPathFileName(item) : item;

  // At most nine arguments and the null are stored. They point into local strings, which must stay
  // unchanged until the tool has ended.
  const char* argv[12];
  int count = 0;
  argv[count++] = kZipTool;
  argv[count++] = "-q";
  if (files.count > 0 || recursive) argv[count++] = "-r";
  if (freshen) argv[count++] = "-f";
  if (!storeLinksAsFiles) argv[count++] = "-y";
  if (noExcludeList) {
    // Without patterns to match, names are never taken as wildcards.
    argv[count++] = "-nw";
  } else {
    if (!WriteExcludeList(excludeFile)) return false;
    excludeOption = "-x@" + excludeFile;
    argv[count++] = excludeOption.c_str();
  }
  argv[count++] = archive.c_str();
  argv[count++] = "--";
  argv[count++] = name.c_str();
  argv[count] = nullptr;

  int code = -1;
  const int result =
      RunToolAndWait(nullptr, argv, workingFolder.empty() ? nullptr : workingFolder.c_str(),
                     nullptr, kZipToolTimeoutMs, &code);
  if (!excludeFile.empty()) unlink(excludeFile.c_str());
  if (result != 0 || code != 0) return false;
  // A failed run keeps its item, so it can be repeated as it stands.
  Reset();
  return true;
}

bool ZipFiles(const char* archivePath, const char* item, const char* workingFolder,
              bool noExcludeList) {
  LZipArchive archive(archivePath, workingFolder, false);
  archive.noExcludeList = noExcludeList;
  archive.AddFile(item);
  return archive.Run();
}

int ZipFolder(LProgressHandler* progress, const char* folder, const char* archivePath) {
  // CreateEmptyZip truncates an older archive, whose entries zip would otherwise keep. Packing "."
  // from inside the folder makes the entry names relative to it.
  if (CreateEmptyZip(archivePath) && ZipFiles(archivePath, ".", folder, true)) return 0;
  if (archivePath) unlink(archivePath);
  // The zip run gets no handler, so a cancellation does not stop it and only chooses the code that
  // a failure returns.
  return progress && progress->IsCancelled() ? 1 : 2;
}

// ---- 7-Zip

int Run7Zip(LProgressHandler* progress, const char* const* arguments, const char* outputFile) {
  std::string tool;
  if (!IsComponentAvailable("7za3x64", tool)) return progress && progress->IsCancelled() ? 1 : 2;
  std::vector<const char*> argv;
  argv.push_back(tool.c_str());
  const char* first = arguments && arguments[0] ? arguments[0] : "";
  // With no arguments at all, first is empty and "-p" is still passed.
  if (std::strcmp(first, "a") != 0 && std::strcmp(first, "d") != 0) argv.push_back("-p");
  for (const char* const* at = arguments; at && *at; ++at) argv.push_back(*at);
  argv.push_back(nullptr);
  int code = -1;
  const int result =
      RunToolAndWait(progress, argv.data(), nullptr, outputFile, k7ZipTimeoutMs, &code);
  if (result != 0) return result;
  // Even 7-Zip's status 1, a warning, becomes 2, so that it is not mistaken for a cancelled run.
  return code == 0 ? 0 : 2;
}

int Extract7Zip(LProgressHandler* progress, const char* archivePath,
                const char* destinationFolder) {
  if (!archivePath || !archivePath[0] || !destinationFolder || !destinationFolder[0] ||
      !EnsureFolder(destinationFolder))
    return 2;
  LUnpackStage stage(destinationFolder);
  if (!stage.IsReady()) return 2;
  // 7-Zip expects the folder joined to "-o" in one argument.
  const std::string outputOption = "-o" + stage.tree;
  const char* arguments[] = {"x", "-aoa", "-y", outputOption.c_str(), "--", archivePath, nullptr};
  const int result = Run7Zip(progress, arguments, nullptr);
  if (result != 0) return result;
  return stage.Seal() && stage.MergeInto(destinationFolder) ? 0 : 2;
}

// ---- Other programs

namespace {

bool CheckProgram(LProgressHandler* progress, const char* const* argv) {
  if (!argv || !argv[0] || !argv[0][0]) return false;
  // The name is tested as a path as it stands, without a search through PATH.
  if (FileExists(argv[0])) return true;
  if (progress) progress->ShowMessageFormatted("%s doesn't exist", argv[0]);
  return false;
}

}  // namespace

int RunProgramAndWait(LProgressHandler* progress, const char* const* argv) {
  if (!CheckProgram(progress, argv)) return 2;
  int code = -1;
  const int result = RunToolAndWait(progress, argv, nullptr, nullptr, kRunProgramTimeoutMs, &code);
  if (result != 0) return result;
  return code == 0 ? 0 : 2;
}

int RunProgramNoWait(LProgressHandler* progress, const char* const* argv) {
  if (!CheckProgram(progress, argv)) return 2;
  return RunShellCommandWithTimeout(progress, argv, 0, nullptr);
}

// ---- Steps on a worker thread

LProcessWaitThread::LProcessWaitThread(LProgressHandler* callerHandler, LWorkerStep workerStep,
                                       void* stepContext)
    : LThread("process wait"), caller(callerHandler), step(workerStep), context(stepContext) {}

LProcessWaitThread::~LProcessWaitThread() {
  // The thread has to end first: Run works on this object through the relay, so the notification
  // part and the members must outlive it.
  StopAndWait();
  DestroyNotify();
}

void LProcessWaitThread::Run() {
  // Cancellation queries go to this thread's stop state; reports travel to the caller.
  LProgressRelay relay(this, this);
  // The result is stored before done is set, so a waiter woken by done reads the final value. A
  // null step counts as failed.
  result.store(step ? step(&relay, context) : 2);
  done.Set();
}

void LProcessWaitThread::OnQueuedNotify(uint32_t code, const void* bytes, uint64_t lengthOrValue) {
  if (stopSignal.IsSet() || !caller) return;
  switch (code) {
    case 0:
      if (bytes && lengthOrValue) caller->ShowMessage(static_cast<const char*>(bytes));
      break;
    case 1:
      // The size must match exactly, and the bytes are copied out because they need not be aligned
      // for the struct. The text is then terminated by force.
      if (bytes && lengthOrValue == sizeof(LProgressRelayStatus)) {
        LProgressRelayStatus status;
        std::memcpy(&status, bytes, sizeof status);
        status.text[sizeof status.text - 1] = 0;
        caller->SetStatusText(status.text, status.line);
      }
      break;
    case 2:
      if (bytes && lengthOrValue == sizeof(double)) {
        double fraction;
        std::memcpy(&fraction, bytes, sizeof fraction);
        caller->SetProgress(fraction);
      }
      break;
    case 3:
      caller->BeginIndeterminateProgress();
      break;
    case 4:
      caller->EndIndeterminateProgress();
      break;
    default:
      break;
  }
}

int RunDecodeOnWorker(LProgressHandler* progress, LWorkerStep step, void* context) {
  LDefaultProgressHandler idle;
  if (!progress) progress = &idle;
  auto* worker = new (std::nothrow) LProcessWaitThread(progress, step, context);
  if (!worker) return 2;
  worker->Start(GetThreadPriority(pthread_self()));
  // Not running does not by itself prove a failed start, since a short step may already be over;
  // done tells the two apart.
  if (!worker->IsRunning() && !worker->done.IsSet()) {
    delete worker;
    return 2;
  }
  const int waited = progress->WaitForSignalInfinite(worker->done);
  int result = 2;
  if (waited == 0) {
    result = worker->result.load();
    // Reports the step made last are still queued: on the main thread they arrive before the
    // notification part goes, instead of being dropped with it.
    if (LRunLoop::IsMainThread()) LRunLoop::RunPending();
  } else {
    // The step may still be using context, which belongs to the caller, so even a cancelled call
    // stays here until the worker has ended. Whatever the step returns by then is ignored.
    worker->RequestStop();
    progress->SetStatusText("Waiting for the process to stop", 0);
    while (worker->IsRunning()) {
      // Asking keeps a watching interface responsive while the step winds down.
      progress->IsCancelled();
      SleepMs(10);
    }
    result = waited == 1 ? 1 : 2;
  }
  delete worker;
  return result;
}
