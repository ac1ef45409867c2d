/*
 * Tells an abnormal end from a normal one by two things that vanish differently: the kernel drops
 * the flock whenever the process ends, while the file goes only when code removes it. Creating the
 * file exclusively claims the run; when it exists already, a shared lock probes for a living
 * holder, and the time record inside decides whether the user is asked. The start-up check and the
 * batch guard share one process-wide record, which an exit handler releases.
 */
#include "services/crash/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/files/LFileSystem.h"
#include "base/files/LStandardFolders.h"
#include "gui/windows/LMessageBox.h"
#include "services/crash/CrashReports.h"

namespace {

constexpr char kHeading[] = "Abnormal Termination Detected";
constexpr char kFirstQuestion[] =
    "Did Quorvanta hang or crash when last run?\r\n\r\nClick 'It Crashed' if Quorvanta failed. Click "
    "'Something Else' if it was because of something else (a hard logoff for example) or if you did "
    "not notice anything wrong or don't remember.";

QVRunLockFile gProcessLock;

// Gives the same moment twice, as seconds and as wrapped milliseconds. With 4294968 seconds and no
// microseconds the product 4294968000 wraps to 704.
void Stamp(int64_t* seconds, uint64_t* millis) {
  timeval now{};
  gettimeofday(&now, nullptr);
  *seconds = now.tv_sec;
  // Kept in 32 bits as older versions wrote it; the start-up check relies on the wrap.
  *millis = uint32_t(uint32_t(now.tv_sec) * 1000u + uint32_t(now.tv_usec / 1000));
}

void ReleaseAtExit() { ReleaseRunLockFile(&gProcessLock); }

}  // namespace

std::string GetRunLockPath() {
  const char* user = getenv("LOGNAME");
  if (!user || !*user) user = getenv("USER");
  return GetCachesFolder() + "/_quorvanta_rl_" + (user ? user : "");
}

namespace {

// Creates the file and holds it: kGuarded, or kOtherInstance when it could be made but not
// locked; false when the file exists already.
bool CreateRunLockFile(QVRunLockFile* lock, int64_t seconds, uint64_t millis, PreviousRun* result) {
  if (lock->path.empty()) lock->path = GetRunLockPath();
  if (lock->fd >= 0) close(lock->fd);
  lock->fd = -1;
  // O_EXCL makes creation itself the test, so of several starts at once only one gets past this
  // line.
  const int fd = open(lock->path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Another start can open the new file and probe it before this lock is taken; the attempt then
  // fails instead of waiting.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Seconds in bytes 0 to 7 and milliseconds in 8 to 15, in the machine's byte order;
    // TakeRunLock reads the same layout.
    unsigned char record[16];
    memcpy(record, &seconds, 8);
    memcpy(record + 8, &millis, 8);
    WriteFully(fd, record, sizeof record);
    lock->fd = fd;
    *result = PreviousRun::kGuarded;
    return true;
  }
  close(fd);
  *result = PreviousRun::kOtherInstance;
  return true;
}

void ReleaseAtExitOnce() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  atexit(ReleaseAtExit);
}

}  // namespace

PreviousRun TakeRunLock(QVRunLockFile* lock) {
  int64_t seconds = 0;
  uint64_t millis = 0;
  Stamp(&seconds, &millis);
  PreviousRun created;
  if (CreateRunLockFile(lock, seconds, millis, &created)) return created;
  int fd = open(lock->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PreviousRun::kOtherInstance;
  // A shared lock is refused while a running copy holds the exclusive one. Getting it means that
  // the holder is gone.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    close(fd);
    return PreviousRun::kOtherInstance;
  }
  unsigned char record[16] = {};
  const bool whole = ReadFully(fd, record, sizeof record) == sizeof record;
  close(fd);
  unlink(lock->path.c_str());
  if (!whole) return PreviousRun::kEndedAbnormally;
  int64_t seconds0 = 0;
  uint64_t millis0 = 0;
  memcpy(&seconds0, record, 8);
  memcpy(&millis0, record + 8, 8);
  // Both clocks should have advanced alike, within two seconds. With 20 seconds between the runs
  // and m0 at 4294957296, the milliseconds wrap to 10000, far below the lower bound of 4294975296,
  // so the result is kClockWrapped.
  const int64_t d = (seconds - seconds0) * 1000;
  const int64_t m = int64_t(millis), m0 = int64_t(millis0);
  if (m <= d + m0 - 2000 || m >= d + m0 + 2000) return PreviousRun::kClockWrapped;
  return PreviousRun::kEndedAbnormally;
}

void ReleaseRunLockFile(QVRunLockFile* lock) {
  if (lock->fd < 0) return;
  // The name goes while the lock is still held. Closing first would let another start find the
  // file unlocked and take this run for a crashed one.
  unlink(lock->path.c_str());
  close(lock->fd);
  lock->fd = -1;
}

bool GuardRunBeforeBatch() {
  ReleaseAtExitOnce();
  if (gProcessLock.fd >= 0) return true;
  int64_t seconds = 0;
  uint64_t millis = 0;
  Stamp(&seconds, &millis);
  PreviousRun created;
  // A file that was created but could not be locked does not count as held, hence the second
  // condition.
  return CreateRunLockFile(&gProcessLock, seconds, millis, &created) &&
         created == PreviousRun::kGuarded;
}

void CheckPreviousRunAtStartup(AKView* parent, LRunLockQuestion ask) {
  ReleaseAtExitOnce();
  // Already held since a command-line batch began: that start found nothing left behind.
  if (gProcessLock.fd >= 0) return;
  if (TakeRunLock(&gProcessLock) != PreviousRun::kEndedAbnormally) return;
  auto question = [&](const char* text, const char* yes, const char* no) {
    if (ask) return ask(kHeading, text, yes, no);
    return AskYesNoWithLabels(nullptr, text, kHeading, yes, no);
  };
  if (!question(kFirstQuestion, "It Crashed", "Something Else")) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  if (question(kCrashedQuestion, "Report Bug", "No")) SendCrashReport(true, parent);
}

void ReleaseRunLock() { ReleaseRunLockFile(&gProcessLock); }
