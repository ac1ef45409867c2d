#include "base/system/LProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <locale.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "base/files/LPath.h"
#include "base/strings/LString.h"
#include "base/system/LSystemInfo.h"
#include "base/threads/LSignalObject.h"

namespace {

// The program argument list; filled on the main thread at start-up, before other threads exist.
std::vector<char*>& ProgramArguments() {
  static std::vector<char*>* arguments = new std::vector<char*>{nullptr};
  return *arguments;
}

std::atomic<bool> scheduledLaunch{false};

}  // namespace

LProcessHooks& GetProcessHooks() {
  static LProcessHooks hooks;
  return hooks;
}

bool PrepareProcess(int argc, char** argv) {
  if (GetProcessHooks().registerCrashReportThread)
    GetProcessHooks().registerCrashReportThread("MAIN");
  // The user's umask stands: files are created 0644 and folders 0755 under it, so that a user
  // who keeps everything private (077) gets private outputs; private data asks for less itself.
  // A helper program that dies while we write to its input must not take the program with it:
  // the write fails with EPIPE instead. Children start with the default again (SpawnProcess).
  signal(SIGPIPE, SIG_IGN);
  FilterLaunchArguments(argc, argv);
  InitLocale(LC_ALL);
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 2048) {
    limit.rlim_cur = limit.rlim_max < 2048 ? limit.rlim_max : 2048;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  return true;
}

void FilterLaunchArguments(int argc, char** argv) {
  std::vector<char*>& arguments = ProgramArguments();
  arguments.clear();
  for (int i = 0; i < argc && argv; ++i) {
    if (i == 1 && argv[i] && std::strncmp(argv[i], "-psn", 4) == 0) continue;
    arguments.push_back(argv[i]);
  }
  arguments.push_back(nullptr);
}

void RemoveArgument(int index) {
  std::vector<char*>& arguments = ProgramArguments();
  if (index < 0 || size_t(index) + 1 >= arguments.size()) return;
  arguments.erase(arguments.begin() + index);
}

char** GetProgramArguments(int* count) {
  std::vector<char*>& arguments = ProgramArguments();
  if (count) *count = int(arguments.size() - 1);
  return arguments.data();
}

const char* InitLocale(int category) {
  static char name[260];
  static std::once_flag once;
  std::call_once(once, [category] {
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C");
    const char* current = setlocale(category, nullptr);
    CopyStringBounded(name, sizeof name, current ? current : "");
  });
  return name;
}

bool IsRunningAsRoot() { return getuid() == 0; }

bool IsAdminUser() {
  if (IsRunningAsRoot()) return true;
  long most = sysconf(_SC_NGROUPS_MAX);
  if (most <= 0 || most > 65536) most = 65536;
  std::vector<gid_t> groups(size_t(most) + 1);
  int count = getgroups(int(most), groups.data());
  if (count < 0) return false;
  groups[size_t(count++)] = getgid();
  std::vector<char> buffer(16384);
  for (int i = 0; i < count; ++i) {
    group entry;
    group* found = nullptr;
    if (getgrgid_r(groups[size_t(i)], &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
      continue;
    for (const char* admin : {"sudo", "admin", "wheel"}) {
      if (std::strcmp(found->gr_name, admin) == 0) return true;
    }
  }
  return false;
}

LSignalObject& GetProcessQuitSignal() {
  static LSignalObject* quit = new LSignalObject;  // lives as long as the process
  return *quit;
}

void SetScheduledLaunch() { scheduledLaunch = true; }
bool IsScheduledLaunch() { return scheduledLaunch; }

void* GetModalWindowContentView() {
  auto query = GetProcessHooks().getModalWindowContentView;
  return query ? query() : nullptr;
}

bool IsModalContentView(void* view) { return GetModalWindowContentView() == view; }

void ActivateApplication() {
  if (GetProcessHooks().activateApplication) GetProcessHooks().activateApplication();
}

void ReadReferrer(char* out) {
  out[0] = 0;
  const std::string folder = GetBundleResourcesPath();
  if (folder.empty()) return;
  int fd = open(JoinPath(folder, "resources/ref.txt").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
    char text[260];
    ssize_t n;
    do {
      n = read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      text[n] = 0;
      text[std::strcspn(text, "\r\n")] = 0;
      CopyStringBounded(out, 260, text);
    }
  }
  close(fd);
}
