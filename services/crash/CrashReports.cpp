#include "services/crash/CrashReports.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char** environ;

#include "base/files/LStandardFolders.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kAltStackBytes = 64 * 1024;

// Everything the handler needs is prepared beforehand: it may not allocate or take locks.
char gFolder[3072];
char gVersion[64];
// The program started with "-crashhandler" after a fault; empty for none.
char gProgram[4096];
// The running executable, named in the report.
char gExecutable[4096];
char gCrashHandlerOption[] = "-crashhandler";
void* gAltStack = nullptr;
struct sigaction gPrevious[4];
bool gInstalled = false;

void Put(int fd, const char* text) {
  const ssize_t ignored = write(fd, text, strlen(text));
  (void)ignored;
}

// Decimal (or hexadecimal) digits into out without the C library's formatting.
const char* Digits(char out[24], uint64_t value, unsigned base = 10, int width = 1) {
  char* p = out + 23;
  *p = 0;
  do {
    *--p = "0123456789abcdef"[value % base];
    value /= base;
    --width;
  } while (value || width > 0);
  return p;
}

// Seconds since 1970 to a UTC date and time, by arithmetic alone.
void CivilTime(int64_t t, int* y, unsigned* mo, unsigned* d, unsigned* h, unsigned* mi, unsigned* s) {
  int64_t days = t / 86400, rest = t % 86400;
  if (rest < 0) rest += 86400, --days;
  *h = unsigned(rest / 3600), *mi = unsigned(rest / 60 % 60), *s = unsigned(rest % 60);
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = unsigned(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *mo = mp < 10 ? mp + 3 : mp - 9;
  *y = int(int64_t(yoe) + era * 400 + (*mo <= 2));
}

// The report is written: a copy of the program, in a session of its own, asks the user about it.
// Argument vector, no shell; _Fork runs no fork handlers, so no lock of the crashed process is
// taken.
void StartCrashHandlerChild() {
  if (!gProgram[0]) return;
  const pid_t pid = _Fork();
  if (pid != 0) return;
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  setsid();
  char* argv[] = {gProgram, gCrashHandlerOption, nullptr};
  execve(gProgram, argv, environ);
  _exit(127);
}

// Creates the report that becomes "crash-<time>-<pid><suffix>.txt" in the report folder and writes
// the header every report begins with, up to the "Path:" line; -1 when it cannot be created. The
// report is written under a name no reader looks for, until FinishReport gives it its own: a
// process killed while writing (a user ending a hung program) leaves no half report to be read.
int CreateReport(int64_t now, const char* suffix, char path[3200], char partial[3200]) {
  char a[24], b[24];
  path[0] = 0;
  strcat(path, gFolder);
  strcat(path, "/crash-");
  strcat(path, Digits(a, uint64_t(now)));
  strcat(path, "-");
  strcat(path, Digits(b, uint64_t(getpid())));
  strcat(path, suffix);
  partial[0] = 0;
  strcat(partial, gFolder);
  strcat(partial, "/.partial");
  strcat(partial, path + strlen(gFolder) + strlen("/crash"));
  strcat(path, ".txt");
  const int fd = open(partial, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    int year;
    unsigned month, day, hour, minute, second;
    CivilTime(now, &year, &month, &day, &hour, &minute, &second);
    Put(fd, "Process: Quorvanta\nVersion: ");
    Put(fd, gVersion);
    Put(fd, "\nDate/Time: ");
    Put(fd, Digits(a, uint64_t(year), 10, 4));
    Put(fd, "-");
    Put(fd, Digits(a, month, 10, 2));
    Put(fd, "-");
    Put(fd, Digits(a, day, 10, 2));
    Put(fd, " ");
    Put(fd, Digits(a, hour, 10, 2));
    Put(fd, ":");
    Put(fd, Digits(a, minute, 10, 2));
    Put(fd, ":");
    Put(fd, Digits(a, second, 10, 2));
    Put(fd, " UTC\nPath: ");
    Put(fd, gExecutable);
  }
  return fd;
}

void FinishReport(int fd, const char* partial, const char* path) {
  close(fd);
  rename(partial, path);
}

void OnCrash(int signal, siginfo_t* info, void*) {
  char a[24];
  char path[3200], partial[3200];
  const int fd = CreateReport(int64_t(time(nullptr)), "", path, partial);
  if (fd >= 0) {
    Put(fd, "\nSignal: ");
    Put(fd, Digits(a, uint64_t(signal)));
    Put(fd, " (");
    Put(fd, sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
    Put(fd, ")\nAddress: 0x");
    Put(fd, Digits(a, uint64_t(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr)), 16));
    Put(fd, "\nBacktrace:\n");
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    FinishReport(fd, partial, path);
  }
  StartCrashHandlerChild();
  // The signal ends the process as it would have without us: the fault happens again on return.
  struct sigaction original{};
  original.sa_handler = SIG_DFL;
  sigaction(signal, &original, nullptr);
  if (info && info->si_code <= 0) raise(signal);  // sent, not raised by a fault
}

}  // namespace

const char* const kCrashedQuestion =
    "Oops! Quorvanta had an abnormal termination. Help us fix this problem by clicking 'Report Bug' "
    "below and entering a bug report for our developers.\r\n\r\nWe appreciate your help!";

std::string GetCrashReportFolder() { return GetAppDataSubfolder("crashes"); }

bool InstallCrashSignalHandler(const char* version) {
  if (gInstalled) return true;
  const std::string folder = GetCrashReportFolder();
  if (folder.size() >= sizeof gFolder) return false;
  memcpy(gFolder, folder.c_str(), folder.size() + 1);
  snprintf(gVersion, sizeof gVersion, "%s", version ? version : "");
  const ssize_t length = readlink("/proc/self/exe", gExecutable, sizeof gExecutable - 1);
  gExecutable[length > 0 ? length : 0] = 0;
  memcpy(gProgram, gExecutable, sizeof gProgram);
  // The first backtrace loads the unwinder; in the handler it must not allocate.
  void* warm[2];
  backtrace(warm, 2);
  gAltStack = malloc(kAltStackBytes);
  if (!gAltStack) return false;
  stack_t stack{};
  stack.ss_sp = gAltStack;
  stack.ss_size = kAltStackBytes;
  if (sigaltstack(&stack, nullptr) != 0) return false;
  struct sigaction action{};
  action.sa_sigaction = OnCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < 4; ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
  gInstalled = true;
  return true;
}

void UninstallCrashSignalHandler() {
  if (!gInstalled) return;
  for (size_t i = 0; i < 4; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  free(gAltStack);
  gAltStack = nullptr;
  gInstalled = false;
}

void SetCrashHandlerProgram(const char* path) {
  snprintf(gProgram, sizeof gProgram, "%s", path ? path : "");
}

const char* GetCrashReportVersion() { return gVersion; }

std::string WriteHangReport(int seconds) {
  if (!gFolder[0]) return "";
  char path[3200], partial[3200], a[24];
  const int fd = CreateReport(int64_t(time(nullptr)), "-hang", path, partial);
  if (fd < 0) return "";
  Put(fd, "\nHang: the main thread has not answered for ");
  Put(fd, Digits(a, uint64_t(seconds > 0 ? seconds : 0)));
  Put(fd, " seconds\n");
  FinishReport(fd, partial, path);
  return path;
}
