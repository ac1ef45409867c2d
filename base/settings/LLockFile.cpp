#include "base/settings/LLockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "base/files/LFileSystem.h"

namespace {

uint64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec / 1000000);
}

}  // namespace

LLockFile::LLockFile(const char* path, bool exclusive, uint32_t waitMs) {
  fd_ = exclusive ? open(path, O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFileMode)
                  : open(path, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  // A peer holds the lock for milliseconds: short rounds retry soon, the total stays bounded.
  const uint64_t start = NowMs();
  const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (!(locked_ = FlockWithTimeout(fd_, operation, 64) == 0)) {
    if (NowMs() - start >= waitMs) break;
  }
}

LLockFile::~LLockFile() {
  if (fd_ >= 0) close(fd_);  // closing lets the lock go
}
