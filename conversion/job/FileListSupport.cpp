/*
 * Measures free space and tests whether a folder takes new files. HasRoomForOutput goes through
 * GetFreeDiskSpace and so through a replaceable query, while ProbeFolderWrite ignores that query
 * and finds out by writing.
 */
#include "conversion/job/FileListSupport.h"

#include <errno.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "conversion/job/FileStatus.h"

namespace {

uint64_t QueryStatvfs(const char* folder) {
  struct statvfs info;
  if (statvfs(folder, &info) != 0) return 0;
  // Multiplied in 128 bits, since block size times block count could wrap in 64; a larger result
  // is capped at UINT64_MAX.
  unsigned __int128 bytes = (unsigned __int128)info.f_frsize * info.f_bavail;
  return bytes > UINT64_MAX ? UINT64_MAX : uint64_t(bytes);
}

std::atomic<QVFreeSpaceQuery> gQuery{nullptr};

}  // namespace

void SetFreeSpaceQuery(QVFreeSpaceQuery query) { gQuery.store(query); }

uint64_t GetFreeDiskSpace(const std::string& folder) {
  const char* target = FolderExists(folder.c_str()) ? folder.c_str() : "/";
  QVFreeSpaceQuery query = gQuery.load();
  return query ? query(target) : QueryStatvfs(target);
}

bool HasRoomForOutput(uint64_t required, const std::string& path) {
  std::string folder = FolderExists(path.c_str()) ? path : GetPathFolder(path);
  uint64_t free = GetFreeDiskSpace(folder);
  // An output of 100 MB needs more than 1500 MB free. The comparison is strict, so a failed query
  // (0 free) refuses even a required size of 0.
  unsigned __int128 needed = (unsigned __int128)required * 15;
  return (unsigned __int128)free > needed;
}

int32_t ProbeFolderWrite(const std::string& folder, size_t bytes) {
  auto reason = [](int error) -> int32_t {
    if (error == ENOSPC || error == EDQUOT) return kFileStatusNoDiskSpace;
    if (error == EACCES || error == EPERM || error == EROFS) return kFileStatusFolderNotWritable;
    return kFileStatusSaveFailed;
  };
  std::string probe = JoinPath(folder, ".quorvanta-probe-XXXXXX");
  // mkstemp fills in the X's inside probe itself, which gives unlink the real name later.
  const int fd = mkstemp(probe.data());
  if (fd < 0) return reason(errno);
  static const char kBlock[65536] = {};
  int32_t result = 0;
  // Whole blocks are written: 100000 bytes take two, 131072 in all, and 0 bytes only test creating
  // the file. A short write counts as a full disk.
  for (size_t done = 0; done < bytes && result == 0; done += sizeof kBlock) {
    const ssize_t written = write(fd, kBlock, sizeof kBlock);
    if (written < 0) result = reason(errno);
    else if (size_t(written) < sizeof kBlock) result = kFileStatusNoDiskSpace;
  }
  close(fd);
  unlink(probe.c_str());
  return result;
}
