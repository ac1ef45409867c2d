/*
 * Runs a registered task by name and connects it to the parent process through tagged messages on
 * one stream and cancellation on the other. Reports go out through Send, and the three waits share
 * WaitInSlices, which alternates IsCancelled with short polls so that heartbeats continue during a
 * long wait. Any unread input counts as cancellation, so a task has to take the data it expects
 * with ReadData before it asks IsCancelled or waits.
 */
#include "base/threads/LWorkerChannel.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "base/system/LProcess.h"
#include "base/threads/LSignalObject.h"

namespace {

uint32_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

constexpr uint32_t kSliceMs = 300;

struct Registry {
  LWorkerTask* head = nullptr;
  ~Registry() {
    while (LWorkerTask* task = head) {
      head = task->next;
      delete task;
    }
  }
};

// Built on first use, so a task can be registered during static initialisation whatever the order
// of the files.
Registry& TaskRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

LWorkerChannel::LWorkerChannel(FILE* out, FILE* in) : out(out), in(in) {
  setvbuf(out, nullptr, _IONBF, 0);
  setvbuf(in, nullptr, _IONBF, 0);
}

void LWorkerChannel::Send(const void* bytes, size_t length) {
  // A parent that went away shows up as the end of our input, not here.
  if (length) (void)!fwrite(bytes, 1, length, out);
}

void LWorkerChannel::SendText(uint8_t tag, const char* text) {
  if (!text) text = "";
  size_t length = std::strlen(text);
  if (length > 65535) length = 65535;
  // The length goes low byte first: 300 is sent as 0x2C, 0x01.
  uint8_t header[3] = {tag, uint8_t(length & 0xFF), uint8_t(length >> 8)};
  Send(header, sizeof header);
  Send(text, length);
}

bool LWorkerChannel::IsCancelled() {
  uint32_t now = NowMs();
  if (lastHeartbeatMs == 0 || uint32_t(now - lastHeartbeatMs) >= 1000) {
    uint8_t tag = 0x13;
    Send(&tag, 1);
    // 0 stands for no heartbeat yet, so a clock reading of 0 is stored as 1.
    lastHeartbeatMs = now ? now : 1;
  }
  pollfd parent = {fileno(in), POLLIN, 0};
  // poll also reports a hang-up, which is not asked for in the events, so a closed parent end
  // counts like a written byte.
  return poll(&parent, 1, 0) > 0;
}

int LWorkerChannel::WaitSlice(const int* fds, uint64_t count, uint32_t ms) {
  pollfd polled[LSignalSet::kMaxMembers + 2];
  uint64_t n = 0;
  // Stops at kMaxMembers + 1 descriptors, which keeps the last slot free for the parent.
  for (uint64_t i = 0; i < count && n < LSignalSet::kMaxMembers + 1; ++i)
    polled[n++] = {fds[i], POLLIN, 0};
  polled[n++] = {fileno(in), POLLIN, 0};
  // A handled process signal must neither end the slice early nor count as an event.
  const uint32_t start = NowMs();
  int ready;
  for (;;) {
    const uint32_t spent = NowMs() - start;
    // An interrupted poll resumes with the time left: a 300 ms slice interrupted after 120 ms
    // waits 180 ms more.
    ready = poll(polled, nfds_t(n), spent >= ms ? 0 : int(ms - spent));
    if (ready >= 0 || errno != EINTR) break;
  }
  if (ready <= 0) return 2;
  // The parent is the last entry and is left out here, so a ready descriptor wins when both are
  // ready within a slice.
  for (uint64_t i = 0; i + 1 < n; ++i) {
    if (polled[i].revents) return 0;
  }
  return 1;
}

int LWorkerChannel::WaitInSlices(const int* fds, uint64_t count, uint32_t ms) {
  for (;;) {
    // Asked before each slice, so a cancellation already pending wins over a descriptor that is
    // ready.
    if (IsCancelled()) return 1;
    uint32_t slice = ms < kSliceMs ? ms : kSliceMs;
    uint32_t start = NowMs();
    int result = WaitSlice(fds, count, slice);
    if (result == 0) return 0;
    if (result == 1) continue;  // the parent: IsCancelled says so at the top
    // This was the last slice. A wait of 700 ms runs as 300, 300 and 100 ms and then times out
    // here.
    if (ms <= kSliceMs) return 2;
    if (ms == kWaitInfinite) continue;
    uint32_t spent = NowMs() - start;
    // Taking off no more than the slice keeps the unsigned ms from wrapping below zero when the
    // thread was scheduled late.
    ms -= spent < slice ? spent : slice;
  }
}

int LWorkerChannel::Sleep(uint32_t ms) { return WaitInSlices(nullptr, 0, ms) == 1 ? 1 : 0; }

int LWorkerChannel::WaitForSignal(const LSignalObject& signal, uint32_t ms) {
  int fd = signal.ReadFd();
  // Without a descriptor this becomes a plain timed wait that only the parent can end early.
  return WaitInSlices(&fd, fd >= 0 ? 1 : 0, ms);
}

int LWorkerChannel::WaitForMultiple(LSignalSet* set, uint32_t ms) {
  return WaitInSlices(set ? set->members : nullptr, set ? set->count : 0, ms);
}

void LWorkerChannel::ShowMessage(const char* text) { SendText(0x80, text); }

void LWorkerChannel::SetStatusText(const char* text, int line) {
  if (line >= 0 && line <= 2) SendText(uint8_t(0x81 + line), text);
}

void LWorkerChannel::SetProgress(double fraction) {
  uint32_t now = NowMs();
  // The signed difference keeps the comparison right when the 32-bit clock wraps. NaN is held back
  // like an unfinished fraction.
  if (!(fraction >= 1.0) && nextProgressMs != 0 && int32_t(now - nextProgressMs) < 0) return;
  uint8_t message[9];
  message[0] = 0x10;
  std::memcpy(message + 1, &fraction, 8);
  Send(message, sizeof message);
  nextProgressMs = (now + 250) ? now + 250 : 1;
}

void LWorkerChannel::BeginIndeterminateProgress() {
  uint8_t tag = 0x11;
  Send(&tag, 1);
}

void LWorkerChannel::EndIndeterminateProgress() {
  uint8_t tag = 0x12;
  Send(&tag, 1);
}

bool LWorkerChannel::ReadData(void* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    done += fread(static_cast<char*>(buffer) + done, 1, length - done, in);
    if (done == length) break;
    // An interrupted read is no end of input.
    if (!ferror(in) || errno != EINTR) return false;
    clearerr(in);
  }
  return true;
}

void LWorkerChannel::WriteData(int kind, const void* bytes, size_t length) {
  uint8_t tag = kind == 1 ? 0x02 : kind == 0 ? 0x01 : 0x00;
  Send(&tag, 1);
  if (kind != 1 && bytes) Send(bytes, length);
}

void RegisterWorkerTask(LWorkerTask* task) {
  if (!task) return;
  Registry& registry = TaskRegistry();
  // Linked at the head, so of two tasks with the same name the one registered later is found.
  task->next = registry.head;
  registry.head = task;
}

int RunWorkerTask(const char* name) {
  if (GetProcessHooks().setCrashReportThreadLabel)
    GetProcessHooks().setCrashReportThreadLabel(name);
  // With the default actions back, a crash ends the process by its signal instead of entering a
  // handler set earlier.
  for (int signal : {SIGQUIT, SIGILL, SIGFPE, SIGSEGV, SIGBUS}) ::signal(signal, SIG_DFL);
  // Writing to a parent that went away must not end the task before it sees the cancellation.
  ::signal(SIGPIPE, SIG_IGN);
  LWorkerTask* task = TaskRegistry().head;
  while (task && (!name || std::strcmp(task->name, name) != 0)) task = task->next;
  if (!task) return 2;
  LWorkerChannel channel(stdout, stdin);
  return task->Run(channel);
}
