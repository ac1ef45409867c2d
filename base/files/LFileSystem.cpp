/*
 * File system helpers built around two patterns. New content is written under a random name in the
 * destination's folder and renamed into place, so a reader sees the old file or the finished one;
 * RemoveStaleTemporaryFiles clears what ended processes left behind. Transfers repeat until
 * complete, and writes that meet a full disk set a per-thread mark that TakeDiskFullMark collects.
 * Opening takes a shared or exclusive flock that lasts as long as the descriptor.
 */
#include "base/files/LFileSystem.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr char kCharsetAttribute[] = "user.charset";
constexpr char kCharsetUtf8[] = "utf-8";

// Repeats a read or write until size bytes moved, the end, or an error other than EINTR.
template <typename Step>
uint64_t TransferFully(uint64_t size, Step step) {
  uint64_t done = 0;
  while (done < size) {
    ssize_t moved = step(done);
    if (moved < 0 && errno == EINTR) continue;
    // Zero is the end of the file for a read; either way the caller learns of the shortfall from a
    // count below size.
    if (moved <= 0) break;
    done += static_cast<uint64_t>(moved);
  }
  return done;
}

// Set by a write of this thread that met a full disk or quota.
thread_local bool tDiskFull = false;

// A write step that remembers a full disk.
ssize_t NoteDiskFull(ssize_t written) {
  if (written < 0 && (errno == ENOSPC || errno == EDQUOT)) tDiskFull = true;
  return written;
}

void SleepMilliseconds(uint64_t ms) {
  // 1500 ms becomes 1 s and 500000000 ns; after a signal the sleep resumes with the time left.
  timespec wanted{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  timespec left{};
  while (nanosleep(&wanted, &left) != 0 && errno == EINTR) wanted = left;
}

// The folder part of a path relative to an open folder, with its separator ("" when none).
std::string FolderPrefix(const char* name) {
  // "a/b/c.txt" gives "a/b/", which keeps a temporary file in the folder of its target.
  const char* slash = strrchr(name, '/');
  return slash ? std::string(name, static_cast<size_t>(slash - name + 1)) : std::string();
}

// Fills out with count random letters and digits.
void RandomName(char* out, int count) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[16];
  // Early in a system's start the random pool may not be ready, and this call does not wait for
  // it. Time and process number then seed a simple generator, which suffices because the creators
  // try again when a name is taken.
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32);
    for (unsigned char& b : bytes) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(seed >> 56);
    }
  }
  // The terminator is left out of the alphabet's size, so a NUL can't be picked.
  for (int i = 0; i < count; ++i) out[i] = kAlphabet[bytes[i % 16] % (sizeof kAlphabet - 1)];
}

bool CopyData(int in, int out) {
  for (;;) {
    // Null offsets make the kernel use and advance both descriptors' own positions. The loop below
    // can therefore take over at the point where this one stopped.
    ssize_t copied = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (copied == 0) return true;
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    return false;
  }
  // The kernel could not copy between these two files: copy through memory.
  constexpr uint64_t kChunk = 1 << 20;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunk]);
  if (!buffer) return false;
  for (;;) {
    ssize_t got = read(in, buffer.get(), kChunk);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (WriteFully(out, buffer.get(), static_cast<uint64_t>(got)) != static_cast<uint64_t>(got))
      return false;
  }
}

}  // namespace

void CopyUserAttributes(int in, int out) {
  // The first call asks only for the size. A list that outgrows the buffer before the second call
  // makes that call fail, and no attributes are copied.
  ssize_t listSize = flistxattr(in, nullptr, 0);
  if (listSize <= 0) return;
  std::string names(static_cast<size_t>(listSize), '\0');
  listSize = flistxattr(in, names.data(), names.size());
  if (listSize <= 0) return;
  std::string value;
  // The names lie end to end, each with its NUL: for "user.a" and "user.bc" the steps are 7 and 8
  // bytes.
  for (size_t at = 0; at < static_cast<size_t>(listSize); at += strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    if (strncmp(name, "user.", 5) != 0) continue;
    ssize_t valueSize = fgetxattr(in, name, nullptr, 0);
    if (valueSize < 0) continue;
    value.resize(static_cast<size_t>(valueSize));
    valueSize = fgetxattr(in, name, value.data(), value.size());
    if (valueSize >= 0) fsetxattr(out, name, value.data(), static_cast<size_t>(valueSize), 0);
  }
}

namespace {

// Copies the link itself, not what it points to. Because symlinkat cannot replace an existing
// name, the link is made under a temporary name and renamed over the destination.
bool CopyLinkAt(int sourceFolder, const char* sourceName, int destinationFolder,
                const char* destinationName) {
  char target[4096];
  // readlinkat adds no terminator, so one byte is kept back for it.
  ssize_t length = readlinkat(sourceFolder, sourceName, target, sizeof target - 1);
  if (length < 0) return false;
  target[length] = 0;
  std::string temporary = FolderPrefix(destinationName) + ".qvcopy-XXXXXX";
  for (int attempt = 0; attempt < 64; ++attempt) {
    RandomName(temporary.data() + temporary.size() - 6, 6);
    if (symlinkat(target, destinationFolder, temporary.c_str()) == 0) {
      if (renameat(destinationFolder, temporary.c_str(), destinationFolder, destinationName) == 0)
        return true;
      unlinkat(destinationFolder, temporary.c_str(), 0);
      return false;
    }
    // Only a name collision is worth another attempt; other errors would recur.
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

unsigned ModeUnderUmask(unsigned mode) {
  // Read where the kernel shows it: setting the umask to learn it would race other threads.
  unsigned mask = 022;
  if (FILE* status = fopen("/proc/self/status", "re")) {
    char line[128];
    while (fgets(line, sizeof line, status)) {
      if (sscanf(line, "Umask: %o", &mask) == 1) break;
    }
    fclose(status);
  }
  // Mode 0666 under a mask of 022 gives 0644.
  return mode & ~mask & 07777;
}

// access follows links, so a link whose target is gone counts as missing.
bool FileExists(const char* path) { return path && path[0] && access(path, F_OK) == 0; }

bool FolderExists(const char* path) {
  struct stat info;
  return path && path[0] && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateFolderRecursive(const char* path, unsigned mode) {
  if (!path || !path[0]) return false;
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Ancestors first; one that exists already is left as it is.
  for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
    // The second slash of "a//b" would only name the same ancestor again.
    if (folder[at - 1] == '/') continue;
    std::string ancestor = folder.substr(0, at);
    if (!FolderExists(ancestor.c_str())) mkdir(ancestor.c_str(), mode);
  }
  // True only when this call made the last folder: one that exists already gives false, whereas
  // MakeFolderWithParents reports success for it. Failures on ancestors show up here, since the
  // final mkdir then fails too.
  return mkdir(folder.c_str(), mode) == 0;
}

int MakeFolderWithParents(const char* path, std::string* failedAt, unsigned mode) {
  if (!path || !path[0]) {
    if (failedAt) failedAt->clear();
    return ENOENT;
  }
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Each ancestor in turn, then the folder: the first that is missing and cannot be made tells
  // the user which part of the path stands in the way.
  for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    if (at != std::string::npos && folder[at - 1] == '/') continue;
    // For "/a/b" the steps are "/a" and then, with at at npos, the whole path.
    const std::string step = folder.substr(0, at);
    if (!FolderExists(step.c_str()) && mkdir(step.c_str(), mode) != 0) {
      // Read before the check below, whose stat of the missing folder would leave ENOENT.
      const int made = errno;
      // Another process may have made the folder between the check and the mkdir, and that counts
      // as success.
      if (!FolderExists(step.c_str())) {
        if (failedAt) *failedAt = step;
        // EEXIST without a folder means that something else bears the name, which ENOTDIR tells
        // DescribeFolderFailure.
        return made == EEXIST ? ENOTDIR : made;
      }
    }
    if (at == std::string::npos) return 0;
  }
}

std::string DescribeFolderFailure(int error, const std::string& failedAt) {
  if (error == ENOTDIR && FileExists(failedAt.c_str()))
    return "\u201C" + failedAt + "\u201D is not a folder.";
  return "\u201C" + failedAt + "\u201D: " + std::strerror(error) + ".";
}

int CreateUniqueFileAt(int folder, const char* prefix, char* nameOut, uint64_t nameSize,
                       unsigned mode) {
  std::string name = std::string(prefix ? prefix : "") + "XXXXXX";
  // The caller's buffer must hold the prefix, six random characters and the NUL; it is written
  // only on success.
  if (name.size() + 1 > nameSize) return -1;
  for (int attempt = 0; attempt < 64; ++attempt) {
    RandomName(name.data() + name.size() - 6, 6);
    // O_EXCL makes the call fail on an existing name, links included, so the descriptor is always
    // that of a new file.
    int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
      memcpy(nameOut, name.c_str(), name.size() + 1);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int CreateFileBeside(const char* target, const char* tag, unsigned mode, std::string* temporary) {
  temporary->clear();
  if (!target || !target[0]) return -1;
  const std::string prefix = FolderPrefix(target) + (tag ? tag : "");
  // Seven more than the prefix: six random characters and the NUL, which the resize below drops
  // again. Target "docs/a.txt" with tag ".qvtext-" could give "docs/.qvtext-Ab3dE9".
  std::string name(prefix.size() + 7, '\0');
  const int fd = CreateUniqueFileAt(AT_FDCWD, prefix.c_str(), name.data(), name.size(), mode);
  if (fd < 0) return -1;
  name.resize(strlen(name.c_str()));
  *temporary = std::move(name);
  return fd;
}

namespace {

constexpr char kOwnTemporaryTag[] = ".qv-part-";
constexpr char kTextReplacementTag[] = ".qvtext-";
// A text replacement is written and renamed in well under a second: one named without its
// process this old was left by a process that ended while writing it.
constexpr time_t kUnnamedReplacementStaleSeconds = 3600;

// The process that made an own temporary file, from its name; 0 when the name is not ours.
pid_t OwnTemporaryFileProcess(const char* name) {
  size_t tag = 0;
  if (strncmp(name, kOwnTemporaryTag, sizeof kOwnTemporaryTag - 1) == 0)
    tag = sizeof kOwnTemporaryTag - 1;
  else if (strncmp(name, kTextReplacementTag, sizeof kTextReplacementTag - 1) == 0)
    tag = sizeof kTextReplacementTag - 1;
  else
    return 0;
  // strtol would also accept spaces, a sign or leading zeros, none of which a name of ours has at
  // this place.
  if (name[tag] < '1' || name[tag] > '9') return 0;
  char* end = nullptr;
  const long pid = strtol(name + tag, &end, 10);
  // ".qv-part-4711-x" gives 4711. The dash is required because six random characters can all be
  // digits: ".qvtext-123456" names no process.
  return end != name + tag && *end == '-' && pid > 0 && pid <= INT32_MAX ? pid_t(pid) : 0;
}

// A text replacement named as CreateFileBeside names one without the process: the tag and six
// letters or digits.
bool IsUnnamedTextReplacement(const char* name) {
  const size_t tag = sizeof kTextReplacementTag - 1;
  if (strncmp(name, kTextReplacementTag, tag) != 0 || strlen(name) != tag + 6) return false;
  for (const char* c = name + tag; *c; ++c)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
      return false;
  return true;
}

}  // namespace

std::string OwnTemporaryFilePrefix() { return kOwnTemporaryTag + std::to_string(getpid()) + "-"; }

std::string OwnTextReplacementPrefix() {
  return kTextReplacementTag + std::to_string(getpid()) + "-";
}

int RemoveStaleTemporaryFiles(const char* folder) {
  if (!folder || !folder[0]) return 0;
  const int folderFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return 0;
  // On success the stream owns folderFd and closedir closes it; only the failure path closes it by
  // hand.
  DIR* dir = fdopendir(folderFd);
  if (!dir) {
    close(folderFd);
    return 0;
  }
  int removed = 0;
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(dir)) {
    const pid_t pid = OwnTemporaryFileProcess(entry->d_name);
    const bool unnamed = pid == 0 && IsUnnamedTextReplacement(entry->d_name);
    // Not ours, our own, or of a process that still runs (EPERM: of another user): in use.
    if (!unnamed && (pid == 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH)) continue;
    // O_NONBLOCK keeps a pipe of that name from stalling the open, and O_NOFOLLOW refuses links.
    const int fd = openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // held describes the opened file, named whatever bears the name once the lock is taken. Their
    // inode and device must agree, or the unlink would hit a file put there in the meantime.
    struct stat held, named;
    // A writer elsewhere (another machine on a shared folder) holds its file locked.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        (!unnamed || now - held.st_mtime > kUnnamedReplacementStaleSeconds) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_ino == held.st_ino && named.st_dev == held.st_dev &&
        unlinkat(folderFd, entry->d_name, 0) == 0)
      ++removed;
    // Closing also gives up the lock, if it was taken.
    close(fd);
  }
  closedir(dir);
  return removed;
}

bool FinishFileBeside(const std::string& temporary, const char* target, bool written) {
  if (temporary.empty()) return false;
  if (written && rename(temporary.c_str(), target) == 0) return true;
  // Reached when writing failed as well as when the rename did, so the temporary file does not
  // stay behind in either case.
  unlink(temporary.c_str());
  return false;
}

bool CopyFileAt(int sourceFolder, const char* sourceName, int destinationFolder,
                const char* destinationName) {
  if (!sourceName || !sourceName[0] || !destinationName || !destinationName[0]) return false;
  struct stat info;
  if (fstatat(sourceFolder, sourceName, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(info.st_mode))
    return CopyLinkAt(sourceFolder, sourceName, destinationFolder, destinationName);
  if (!S_ISREG(info.st_mode)) return false;
  int in = openat(sourceFolder, sourceName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  std::string prefix = FolderPrefix(destinationName) + ".qvcopy-";
  std::string temporary(prefix.size() + 7, '\0');
  // The copy stays private while it is incomplete and gets the source's permissions only after its
  // data.
  int out = CreateUniqueFileAt(destinationFolder, prefix.c_str(), temporary.data(),
                               temporary.size(), kPrivateFileMode);
  bool ok = out >= 0 && CopyData(in, out);
  if (ok) {
    // The order matters: user attributes need write permission, which the mode of a read-only
    // source would take away, and the times come last because writing data would change them. A
    // failure in these steps does not fail the copy.
    CopyUserAttributes(in, out);
    fchmod(out, info.st_mode & 0777);
    const timespec times[2] = {info.st_atim, info.st_mtim};
    futimens(out, times);
  }
  close(in);
  if (out >= 0) {
    // close can report a delayed write error, so it is checked before the rename; it stands first
    // in the expression so that it runs even when ok is false already.
    ok = close(out) == 0 && ok;
    ok = ok &&
         renameat(destinationFolder, temporary.c_str(), destinationFolder, destinationName) == 0;
    if (!ok) unlinkat(destinationFolder, temporary.c_str(), 0);
  }
  return ok;
}

bool CopyFileReplacing(const char* source, const char* destination) {
  return CopyFileAt(AT_FDCWD, source, AT_FDCWD, destination);
}

int FlockWithTimeout(int descriptor, int operation, uint32_t timeoutMs) {
  if (descriptor < 0) return -1;
  // A blocking request would ignore the time-out.
  if (!(operation & LOCK_UN)) operation |= LOCK_NB;
  // The waits double from about a thirty-second of the time-out. For 1000 ms they are 32, 64, 128,
  // 256 and 512, together 992, and the next one, 1024, ends the loop. A time-out of 0 makes one
  // attempt and sleeps 1 ms.
  uint64_t interval = timeoutMs / 32 + 1;
  for (;;) {
    if (flock(descriptor, operation) == 0) return 0;
    if (errno != EWOULDBLOCK) return -1;
    SleepMilliseconds(interval);
    interval *= 2;
    if (interval >= timeoutMs) return -1;
  }
}

int OpenFileForReading(const char* path, uint32_t lockTimeoutMs) {
  if (!path || !path[0]) return -1;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (FlockWithTimeout(fd, LOCK_SH | LOCK_NB, lockTimeoutMs) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int OpenFileForWriting(const char* path, uint32_t lockTimeoutMs, unsigned mode) {
  if (!path || !path[0]) return -1;
  // O_TRUNC is left out on purpose of the lock: the file is emptied only once the exclusive lock
  // is held, so a reader holding the shared one keeps its content.
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  if (FlockWithTimeout(fd, LOCK_EX | LOCK_NB, lockTimeoutMs) != 0 || ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint64_t WriteFully(int descriptor, const void* data, uint64_t size) {
  return TransferFully(size, [&](uint64_t done) {
    return NoteDiskFull(write(descriptor, static_cast<const char*>(data) + done, size - done));
  });
}

uint64_t ReadFully(int descriptor, void* data, uint64_t size) {
  return TransferFully(size, [&](uint64_t done) {
    return read(descriptor, static_cast<char*>(data) + done, size - done);
  });
}

bool ReadFullyAt(int descriptor, uint64_t offset, void* data, uint64_t size) {
  // False also when the file ends before size bytes. pread takes its own offset and leaves the
  // descriptor's position alone.
  return TransferFully(size, [&](uint64_t done) {
           return pread(descriptor, static_cast<char*>(data) + done, size - done,
                        static_cast<off_t>(offset + done));
         }) == size;
}

bool WriteFullyAt(int descriptor, uint64_t offset, const void* data, uint64_t size) {
  return TransferFully(size, [&](uint64_t done) {
           return NoteDiskFull(pwrite(descriptor, static_cast<const char*>(data) + done,
                                      size - done, static_cast<off_t>(offset + done)));
         }) == size;
}

bool TakeDiskFullMark() {
  const bool full = tDiskFull;
  // Taking the mark clears it. It must be taken on the thread that wrote, and a mark left by an
  // earlier write there would be reported as well.
  tDiskFull = false;
  return full;
}

bool SetTextEncodingUtf8Attribute(const char* path) {
  // The value is stored without a terminator, and flags of 0 create the attribute or replace it. A
  // file system without user attributes gives false.
  return path && setxattr(path, kCharsetAttribute, kCharsetUtf8, strlen(kCharsetUtf8), 0) == 0;
}

bool SetTextEncodingUtf8AttributeOnDescriptor(int descriptor) {
  return fsetxattr(descriptor, kCharsetAttribute, kCharsetUtf8, strlen(kCharsetUtf8), 0) == 0;
}
