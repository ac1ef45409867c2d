#include "platform/appkit/AKEndingSignals.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
// Which of them have our handler: the others keep what the program was started with.
bool gHandled[sizeof kEndingSignals / sizeof kEndingSignals[0]] = {};

volatile sig_atomic_t gPendingEndingSignal = 0;
// The handler writes each signal's number into the pipe, whose reading end the main loop
// watches: the only way out of a handler that is safe in it.
int gEndingSignalPipe[2] = {-1, -1};
guint gEndingSignalWatch = 0;
void (*gEndingSignalAnswer)(int) = nullptr;

void NoteEndingSignal(int signalNumber) {
  const int savedErrno = errno;
  gPendingEndingSignal = signalNumber;
  const unsigned char number = static_cast<unsigned char>(signalNumber);
  // A full pipe already holds answers enough to end the process.
  [[maybe_unused]] const ssize_t written = write(gEndingSignalPipe[1], &number, 1);
  errno = savedErrno;
}

gboolean AnswerEndingSignals(gint fd, GIOCondition, gpointer) {
  unsigned char numbers[16];
  ssize_t count = 0;
  while ((count = read(fd, numbers, sizeof numbers)) > 0) {
    for (ssize_t i = 0; i < count; ++i) {
      if (gEndingSignalAnswer) gEndingSignalAnswer(numbers[i]);
    }
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void AKHandleEndingSignals(void (*answer)(int signalNumber)) {
  AKStopHandlingEndingSignals();
  if (pipe2(gEndingSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gEndingSignalPipe[0] = gEndingSignalPipe[1] = -1;
    return;
  }
  gEndingSignalAnswer = answer;
  gEndingSignalWatch = g_unix_fd_add(gEndingSignalPipe[0], G_IO_IN, AnswerEndingSignals, nullptr);
  struct sigaction action {};
  action.sa_handler = NoteEndingSignal;
  sigemptyset(&action.sa_mask);
  // Other threads' calls carry on rather than fail with EINTR.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction inherited {};
    sigaction(kEndingSignals[i], nullptr, &inherited);
    if (kEndingSignals[i] == SIGHUP && inherited.sa_handler == SIG_IGN) continue;
    gHandled[i] = sigaction(kEndingSignals[i], &action, nullptr) == 0;
  }
}

void AKStopHandlingEndingSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (gHandled[i]) sigaction(kEndingSignals[i], &action, nullptr);
    gHandled[i] = false;
  }
  if (gEndingSignalWatch) g_source_remove(gEndingSignalWatch);
  gEndingSignalWatch = 0;
  for (int& fd : gEndingSignalPipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  gEndingSignalAnswer = nullptr;
  gPendingEndingSignal = 0;
}

int AKPendingEndingSignal() { return gPendingEndingSignal; }

std::string AKEndingSignalName(int signalNumber) {
  const char* abbreviation = sigabbrev_np(signalNumber);
  return abbreviation ? std::string("SIG") + abbreviation
                      : "signal " + std::to_string(signalNumber);
}
