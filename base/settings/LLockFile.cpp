#include "base/settings/LLockFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "base/files/LFileSystem.h"

namespace {

// Waiters queue at a gate, one byte locked in the same file, before they take the lock itself:
// a holder that changes the file again and again lets the lock go for microseconds at a time,
// which a waiter polling in rounds misses every time, but its next round stops at the gate a
// waiter holds. Readers share the gate, a writer holds it alone; far past the change counter.
constexpr off_t kGateOffset = 4096;

uint64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec / 1000000);
}

// Sets (or with F_UNLCK lets go) the gate; false only while another holds it. A file system
// without such locks lets every waiter through, as before there was a gate.
bool PassGate(int fd, short type) {
  struct flock gate = {};
  gate.l_type = type;
  gate.l_whence = SEEK_SET;
  gate.l_start = kGateOffset;
  gate.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &gate) == 0 || (errno != EAGAIN && errno != EACCES);
}

}  // namespace

LLockFile::LLockFile(const char* path, bool exclusive, uint32_t waitMs) {
  fd_ = exclusive ? open(path, O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFileMode)
                  : open(path, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  // A peer holds the lock for milliseconds: short rounds retry soon, the total stays bounded.
  const uint64_t start = NowMs();
  const short gateType = exclusive ? F_WRLCK : F_RDLCK;
  bool gated = PassGate(fd_, gateType);
  for (uint32_t pause = 1; !gated && NowMs() - start < waitMs;
       pause = pause < 16 ? 2 * pause : pause) {
    usleep(pause * 1000);
    gated = PassGate(fd_, gateType);
  }
  if (!gated) return;
  const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (!(locked_ = FlockWithTimeout(fd_, operation, 64) == 0)) {
    if (NowMs() - start >= waitMs) break;
  }
  PassGate(fd_, F_UNLCK);
}

LLockFile::~LLockFile() {
  if (fd_ >= 0) close(fd_);  // closing lets the lock go
}
