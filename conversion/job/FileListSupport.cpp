#include "conversion/job/FileListSupport.h"

#include <sys/statvfs.h>

#include <atomic>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"

namespace {

uint64_t QueryStatvfs(const char* folder) {
  struct statvfs info;
  if (statvfs(folder, &info) != 0) return 0;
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
  unsigned __int128 needed = (unsigned __int128)required * 15;
  return (unsigned __int128)free > needed;
}
