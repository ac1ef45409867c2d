#include "base/threads/LSignalObject.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

int64_t MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

int PollReadable(struct pollfd* fds, uint64_t count, uint32_t ms) {
  for (uint64_t i = 0; i < count; ++i) fds[i].events = POLLIN;
  const bool infinite = ms == kWaitInfinite;
  const int64_t deadline = infinite ? 0 : MonotonicNanoseconds() + int64_t(ms) * 1000000;
  for (;;) {
    timespec remaining = {0, 0};
    if (!infinite) {
      int64_t left = deadline - MonotonicNanoseconds();
      if (left > 0) {
        remaining.tv_sec = left / 1000000000;
        remaining.tv_nsec = left % 1000000000;
      }
    }
    int ready = ppoll(fds, nfds_t(count), infinite ? nullptr : &remaining, nullptr);
    if (ready > 0) {
      for (uint64_t i = 0; i < count; ++i) {
        if (fds[i].revents & POLLNVAL) return -1;
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer orders a pipe's reads, not a poll, after the writes to it: an empty
        // read tells it that what follows this wait comes after the write that ended it.
        char none;
        if (fds[i].fd >= 0 && (fds[i].revents & POLLIN)) (void)!read(fds[i].fd, &none, 0);
#endif
      }
      return ready;
    }
    if (ready == 0) return 0;
    // An interrupted wait is not an event: go on for the time that is left.
    if (errno != EINTR) return -1;
  }
}

LSignalObject::LSignalObject() {
  filedes[0] = filedes[1] = -1;
  if (pipe2(filedes, O_NONBLOCK | O_CLOEXEC) != 0) filedes[0] = filedes[1] = -1;
}

LSignalObject::~LSignalObject() {
  if (filedes[0] >= 0) close(filedes[0]);
  if (filedes[1] >= 0) close(filedes[1]);
}

void LSignalObject::Set() {
  // The object may be deleted by a waiter as soon as the byte is written: touch no member after.
  const int fd = filedes[1];
  if (fd < 0) return;
  const char one = 1;
  while (write(fd, &one, 1) < 0 && errno == EINTR) {
  }
}

void LSignalObject::Reset() {
  if (filedes[0] < 0) return;
  char bytes[64];
  for (;;) {
    ssize_t got = read(filedes[0], bytes, sizeof(bytes));
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    break;  // empty (EAGAIN) or failed
  }
}

bool LSignalObject::IsSet() const {
  if (filedes[0] < 0) return false;
  pollfd fd = {filedes[0], POLLIN, 0};
  return PollReadable(&fd, 1, 0) > 0;
}

void LSignalSet::Add(const LSignalObject& signal) {
  if (count >= kMaxMembers || signal.ReadFd() < 0) return;
  members[count++] = signal.ReadFd();
}

void LSignalSet::AddAll(const LSignalSet& other) {
  for (uint64_t i = 0; i < other.count && count < kMaxMembers; ++i) {
    if (other.members[i] >= 0) members[count++] = other.members[i];
  }
}

int LSignalSet::Wait(uint32_t ms) const {
  if (count == 0) return -1;
  pollfd fds[kMaxMembers];
  for (uint64_t i = 0; i < count; ++i) fds[i].fd = members[i];
  return PollReadable(fds, count, ms);
}
