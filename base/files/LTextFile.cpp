#include "base/files/LTextFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/files/LFileSystem.h"
#include "base/strings/LString.h"
#include "base/threads/LMemory.h"

namespace {

constexpr uint32_t kReadLockTimeoutMs = 5000;
constexpr uint32_t kWriteLockTimeoutMs = 500;
constexpr uint64_t kLargestFile = 3000000000ULL;

// UTF-16 units after a byte-order mark; an odd last byte is dropped.
bool AssignUtf16(LStringLongTemplate<char>& out, const char* bytes, uint64_t size, bool bigEndian) {
  uint64_t units = (size - 2) / 2;
  LWideStringLong wide;
  if (!wide.Reserve(units + 1)) return false;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes) + 2;
  for (uint64_t i = 0; i < units; ++i) {
    unsigned first = in[2 * i], second = in[2 * i + 1];
    wide.data[i] = static_cast<uint16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
  }
  wide.data[units] = 0;
  wide.length = units;
  return out.AssignWide(wide.data);
}

// A link is replaced at its target, as writing through it would.
std::string ResolveTarget(const char* path) {
  struct stat info;
  if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = realpath(path, nullptr)) {
      std::string target = resolved;
      free(resolved);
      return target;
    }
  }
  return path;
}

// Writes the new contents beside the target and renames them over it.
bool ReplaceContents(const std::string& target, int oldFd, const struct stat& info,
                     const char* bytes, uint64_t length) {
  std::string temporary;
  // Named with the process and held locked while written: one a killed process left behind is
  // told from one being written, and removed at the next start.
  const int fd = CreateFileBeside(target.c_str(), OwnTextReplacementPrefix().c_str(),
                                  kPrivateFileMode, &temporary);
  if (fd < 0) return false;
  flock(fd, LOCK_EX | LOCK_NB);
  bool ok = WriteFully(fd, bytes, length) == length && fsync(fd) == 0;
  // The new file keeps what the old one carried: mode, owner, attributes.
  CopyUserAttributes(oldFd, fd);
  SetTextEncodingUtf8AttributeOnDescriptor(fd);
  fchmod(fd, info.st_mode & 07777);
  if (info.st_uid != geteuid() || info.st_gid != getegid()) {
    // Only a privileged writer can give the file back to its owner; the text goes all the same.
    [[maybe_unused]] int owned = fchown(fd, info.st_uid, info.st_gid);
  }
  ok = close(fd) == 0 && ok;
  return FinishFileBeside(temporary, target.c_str(), ok);
}

}  // namespace

bool ReadFileToString(const char* path, LStringLongTemplate<char>& out) {
  int fd = OpenFileForReading(path, kReadLockTimeoutMs);
  if (fd < 0) return false;
  struct stat info;
  uint64_t size = fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  LStringLongTemplate<char> bytes;
  bool ok = size <= kLargestFile && IsCheckedAllocationAllowed(size + 1) && bytes.Reserve(size + 1);
  if (ok) {
    // A file that shrank meanwhile gives what it holds now.
    uint64_t got = ReadFully(fd, bytes.data, size);
    bytes.data[got] = 0;
    bytes.length = got;
  }
  close(fd);
  if (ok) out = static_cast<LStringLongTemplate<char>&&>(bytes);
  return ok;
}

bool ReadTextFile(const char* path, LStringLongTemplate<char>& out) {
  LStringLongTemplate<char> bytes;
  if (!ReadFileToString(path, bytes)) return false;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.CStr());
  uint64_t size = bytes.Length();
  if (size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    LStringLongTemplate<char> text;
    if (!AssignUtf16(text, bytes.CStr(), size, b[0] == 0xFE)) return false;
    out = static_cast<LStringLongTemplate<char>&&>(text);
    return true;
  }
  if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    memmove(bytes.data, bytes.data + 3, size - 3 + 1);
    bytes.length = size - 3;
  }
  out = static_cast<LStringLongTemplate<char>&&>(bytes);
  return true;
}

bool WriteTextFileLocked(const char* path, const char* bytes, uint64_t length) {
  if (!path || !path[0] || (!bytes && length)) return false;
  std::string target = ResolveTarget(path);
  // The lock is taken on the file itself, so writers and readers of the old contents meet it.
  bool created = false;
  int lockFd = open(target.c_str(), O_RDWR | O_CLOEXEC);
  if (lockFd < 0 && errno == ENOENT) {
    lockFd = open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    created = lockFd >= 0;
  }
  if (lockFd < 0) return false;
  struct stat info;
  bool ok = FlockWithTimeout(lockFd, LOCK_EX | LOCK_NB, kWriteLockTimeoutMs) == 0 &&
            fstat(lockFd, &info) == 0 && ReplaceContents(target, lockFd, info, bytes, length);
  if (!ok && created) unlink(target.c_str());
  close(lockFd);
  return ok;
}

bool WriteTextFileLocked(const char* path, const LStringLongTemplate<char>& text) {
  return WriteTextFileLocked(path, text.CStr(), text.Length());
}
