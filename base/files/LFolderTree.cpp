/*
 * Walks folder trees through open descriptors, reaching entries by name relative to their open
 * folder instead of building paths. The recursive helpers take ownership of the descriptors they
 * are given and accept the -1 of a failed open as a folder without entries to visit. Each level
 * keeps its folder open while it descends, which is why depth is passed down and checked. Deletion
 * empties a folder first and then removes it with a call that succeeds only on an empty folder, so
 * that call's result tells whether everything below went.
 */
#include "base/files/LFolderTree.h"

#include <dirent.h>
#include <stdlib.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "base/strings/LFormat.h"
#include "base/threads/LProgressHandler.h"

namespace {

// Deeper trees are left alone rather than risk running out of descriptors or stack.
constexpr int kMaxDepth = 256;

// O_NOFOLLOW is not included because CopyFolderRecursive accepts links as its two roots; the other
// opens add it.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// An open folder whose entries are read by name; owns its descriptor.
class FolderStream {
 public:
  // fdopendir takes over the descriptor only when it succeeds, so a failure has to close it here.
  explicit FolderStream(int fd) : dir_(fd >= 0 ? fdopendir(fd) : nullptr) {
    if (fd >= 0 && !dir_) close(fd);
  }
  ~FolderStream() {
    if (dir_) closedir(dir_);
  }
  FolderStream(const FolderStream&) = delete;
  FolderStream& operator=(const FolderStream&) = delete;

  bool IsOpen() const { return dir_ != nullptr; }
  // Still owned by the stream: valid only while IsOpen, and not to be closed by the caller.
  int Descriptor() const { return dirfd(dir_); }
  // The next entry other than "." and "..", or null at the end.
  const char* Next() {
    // The name lies in the stream's own buffer and may be overwritten by the next call. A read
    // error ends the loop just as the last entry does.
    while (dir_) {
      struct dirent* entry = readdir(dir_);
      if (!entry) return nullptr;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      return name;
    }
    return nullptr;
  }
  void Rewind() {
    if (dir_) rewinddir(dir_);
  }

 private:
  DIR* dir_;
};

// A link to a folder gives false, so callers treat it as a plain entry.
bool IsRealFolder(int parent, const char* name, struct stat* info) {
  return fstatat(parent, name, info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info->st_mode);
}

// O_NOFOLLOW makes the open fail if the entry has become a link since it was tested.
int OpenSubfolder(int parent, const char* name) {
  return openat(parent, name, kFolderFlags | O_NOFOLLOW);
}

// A file of 0464 becomes 0664 with the owner's bits, then 0644; a folder of 0577 becomes 0755. The
// mask 07777 drops the file type that st_mode also carries.
unsigned WritableMode(unsigned mode, bool folder) {
  mode |= folder ? S_IRWXU : (S_IRUSR | S_IWUSR);
  return mode & 07777 & ~(S_IWGRP | S_IWOTH);
}

void MakeEntriesWritable(int folderFd, int depth) {
  FolderStream stream(folderFd);
  if (!stream.IsOpen() || depth > kMaxDepth) return;
  int fd = stream.Descriptor();
  while (const char* name = stream.Next()) {
    struct stat info;
    // Links are skipped because fchmodat with flags 0 would change the file they point to.
    if (fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info.st_mode)) continue;
    bool folder = S_ISDIR(info.st_mode);
    // Must come before the descent: a folder its owner cannot read could not be opened.
    fchmodat(fd, name, WritableMode(info.st_mode, folder), 0);
    if (folder) MakeEntriesWritable(OpenSubfolder(fd, name), depth + 1);
  }
}

// Closes both descriptors on every way out. destinationInfo identifies the root of the copy and
// goes down unchanged, so it is recognised at whatever depth it turns up.
void CopyEntries(int sourceFd, int destinationFd, const struct stat& destinationInfo, int depth) {
  FolderStream source(sourceFd);
  if (!source.IsOpen() || depth > kMaxDepth) {
    close(destinationFd);
    return;
  }
  int from = source.Descriptor();
  while (const char* name = source.Next()) {
    struct stat info;
    if (!IsRealFolder(from, name, &info)) {
      CopyFileAt(from, name, destinationFd, name);
      continue;
    }
    // The destination itself, met inside the source: copying it would never end.
    if (info.st_dev == destinationInfo.st_dev && info.st_ino == destinationInfo.st_ino) continue;
    // The result is not tested: an existing folder is merged into, and any real failure shows in
    // the openat below. The owner's bits are added so that entries can be created inside; a 0555
    // folder is made as 0755.
    mkdirat(destinationFd, name, (info.st_mode & 0777) | S_IRWXU);
    int target = openat(destinationFd, name, kFolderFlags | O_NOFOLLOW);
    int child = OpenSubfolder(from, name);
    if (target < 0 || child < 0) {
      if (target >= 0) close(target);
      if (child >= 0) close(child);
      continue;
    }
    CopyEntries(child, target, destinationInfo, depth + 1);
  }
  close(destinationFd);
}

// Removes everything inside an open folder; true when nothing is left.
bool DeleteEntries(int folderFd, bool giveAccess, int depth) {
  // Removing an entry takes write and search permission on the folder that holds it, so this comes
  // before the loop.
  if (giveAccess && folderFd >= 0) {
    struct stat info;
    if (fstat(folderFd, &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU)
      fchmod(folderFd, (info.st_mode & 07777) | S_IRWXU);
  }
  FolderStream stream(folderFd);
  if (!stream.IsOpen() || depth > kMaxDepth) return false;
  int fd = stream.Descriptor();
  bool empty = true;
  while (const char* name = stream.Next()) {
    struct stat info;
    bool removed;
    if (IsRealFolder(fd, name, &info)) {
      // The result can be ignored, since the unlinkat that follows fails if anything is left
      // inside.
      DeleteEntries(OpenSubfolder(fd, name), giveAccess, depth + 1);
      removed = unlinkat(fd, name, AT_REMOVEDIR) == 0;
    } else {
      removed = unlinkat(fd, name, 0) == 0;
    }
    // One failure does not stop the loop; the remaining entries are still removed.
    empty = empty && removed;
  }
  return empty;
}

bool DeleteTree(const char* path, bool giveAccess) {
  if (!path || !path[0]) return false;
  int fd = open(path, kFolderFlags | O_NOFOLLOW);
  if (fd < 0) return false;
  DeleteEntries(fd, giveAccess, 0);
  return rmdir(path) == 0;
}

int DeleteOldEntries(LProgressHandler* progress, int folderFd, uint64_t maxAgeSeconds, int depth);

// Returns 1 when cancelled and 2 when the folder could not be removed, usually because newer files
// remain in it.
int DeleteOldEntriesAndFolder(LProgressHandler* progress, int parent, const char* name,
                              uint64_t maxAgeSeconds, int depth) {
  int result = DeleteOldEntries(progress, OpenSubfolder(parent, name), maxAgeSeconds, depth);
  if (result != 0) return result;
  return unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : 2;
}

int DeleteOldEntries(LProgressHandler* progress, int folderFd, uint64_t maxAgeSeconds, int depth) {
  FolderStream stream(folderFd);
  // Runs on entry to each folder, so cancelling also takes effect between levels.
  progress->SetStatusText("Please wait...", 0);
  if (progress->IsCancelled()) return 1;
  if (!stream.IsOpen() || depth > kMaxDepth) return 0;
  uint64_t count = 0;
  while (stream.Next()) ++count;
  // Also keeps the division for share below from dividing by zero.
  if (count == 0) return 0;
  // An age beyond any clock ("never") must not wrap into a cut-off in the future.
  const uint64_t age = maxAgeSeconds > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : maxAgeSeconds;
  // Compared to the nanosecond: a file written just now may carry a time a little ahead of the
  // second the coarse clock (time()) still reports.
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t cutoff = static_cast<int64_t>(now.tv_sec) - static_cast<int64_t>(age);
  const auto isOld = [&](const struct stat& info) {
    // 0 means every file, also one whose time runs ahead of this clock (another machine's).
    if (maxAgeSeconds == 0) return true;
    const int64_t seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    // With the clock at 1000.5 s and an age of 100, the cut-off is 900: a file of 900.3 s is old,
    // one of 900.7 s is not.
    return seconds < cutoff || (seconds == cutoff && info.st_mtim.tv_nsec <= now.tv_nsec);
  };
  // Each entry counts the same, whatever its size: of four entries each gets 0.25, and a subfolder
  // reports its own progress within its quarter.
  double share = 1.0 / static_cast<double>(count);
  double done = 0.0;
  stream.Rewind();
  int fd = stream.Descriptor();
  while (const char* name = stream.Next()) {
    if (progress->IsCancelled()) return 1;
    struct stat info;
    bool known = fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (known && S_ISDIR(info.st_mode)) {
      LProgressRange range(progress, done, share);
      // Only a cancellation ends the loop; a 2 means the subfolder stays, which is normal here.
      if (DeleteOldEntriesAndFolder(&range, fd, name, maxAgeSeconds, depth + 1) == 1) return 1;
    } else if (!known || isOld(info)) {
      unlinkat(fd, name, 0);
    }
    done += share;
    progress->SetProgress(done);
  }
  return 0;
}

int DeleteOldFilesAt(LProgressHandler* progress, const char* folder, uint64_t maxAgeSeconds) {
  if (!FolderExists(folder)) return 2;
  // Stands in for a null handler, so the recursion can call progress without testing it.
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  return DeleteOldEntries(progress, open(folder, kFolderFlags | O_NOFOLLOW), maxAgeSeconds, 0);
}

}  // namespace

void MakeTreeWritable(const char* path) {
  struct stat info;
  if (!path || lstat(path, &info) != 0 || S_ISLNK(info.st_mode)) return;
  bool folder = S_ISDIR(info.st_mode);
  chmod(path, WritableMode(info.st_mode, folder));
  if (folder) MakeEntriesWritable(open(path, kFolderFlags | O_NOFOLLOW), 0);
}

// An existing destination is merged into, not emptied first.
void CopyFolderRecursive(const char* source, const char* destination) {
  if (!FolderExists(source)) return;
  if (!FolderExists(destination) && !CreateFolderRecursive(destination, kFolderMode)) return;
  int from = open(source, kFolderFlags);
  int to = open(destination, kFolderFlags);
  struct stat destinationInfo;
  if (from < 0 || to < 0 || fstat(to, &destinationInfo) != 0) {
    if (from >= 0) close(from);
    if (to >= 0) close(to);
    return;
  }
  // Takes over both descriptors, so nothing is closed here.
  CopyEntries(from, to, destinationInfo, 0);
}

bool DeleteFolderRecursive(const char* path) { return DeleteTree(path, false); }

bool DeleteFolderRecursiveClearFlags(const char* path) { return DeleteTree(path, true); }

bool DeleteFilesInFolder(const char* path) {
  if (!path || !path[0]) return false;
  FolderStream stream(open(path, kFolderFlags | O_NOFOLLOW));
  if (!stream.IsOpen()) return false;
  int fd = stream.Descriptor();
  while (const char* name = stream.Next()) {
    struct stat info;
    if (!IsRealFolder(fd, name, &info)) unlinkat(fd, name, 0);
  }
  // Fails while subfolders remain, since the loop passes them over.
  return rmdir(path) == 0;
}

int DeleteOldFiles(LProgressHandler* progress, const char* folder, uint64_t maxAgeSeconds) {
  return DeleteOldFilesAt(progress, folder, maxAgeSeconds);
}

int DeleteOldFilesAndEmptyFolder(LProgressHandler* progress, const char* folder,
                                 uint64_t maxAgeSeconds) {
  int result = DeleteOldFilesAt(progress, folder, maxAgeSeconds);
  if (result != 0) return result;
  // Subfolders emptied on the way are already gone, so rmdir fails as long as a newer file remains
  // somewhere below.
  return rmdir(folder) == 0 ? 0 : 2;
}

uint64_t FormatFileSize(uint64_t bytes, char* text) {
  static const char* const kUnits[] = {"TB", "GB", "MB", "KB"};
  for (int i = 0; i < 4; ++i) {
    // The shifts are 40, 30, 20 and 10: 1536 bytes give 0 for the first three and 1 for the last,
    // hence "1 KB", while 1023 falls through to "1023 Bytes".
    unsigned long long count = bytes >> (40 - 10 * i);
    if (count != 0) return FormatShortString(text, "%llu %s", count, kUnits[i]);
  }
  return FormatShortString(text, "%llu Bytes", static_cast<unsigned long long>(bytes));
}

LPrivateTempFolder::LPrivateTempFolder() {
  std::string folder = JoinPath(GetCachesFolder(), "0XXXXXX");
  // mkdtemp replaces the X's inside the string's own buffer. On failure path stays empty, which is
  // what IsReady reports.
  if (!mkdtemp(folder.data())) return;
  chmod(folder.c_str(), kPrivateFolderMode);
  path = std::move(folder);
}

void LPrivateTempFolder::Remove() {
  if (!path.empty()) DeleteFolderRecursiveClearFlags(path.c_str());
  // Makes a second call, such as the destructor's, do nothing. The path is forgotten even when the
  // deletion failed.
  path.clear();
}
