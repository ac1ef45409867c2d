// Start-up of the program as a user sees it: from exec to the first frame of its main window
// under the X server (the first damage of a top-level window, seen by an X client of our own,
// so that any program is measured the same way), beside a small GTK 3 program started alike; and
// the round trip of a second launch that hands its command line to the running one.
//
//   bench_startup <quorvanta> [<gtk3 program> [args...]]
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

// Windows come and go while they are watched (a program's helper windows): errors about windows
// already gone are expected.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Milliseconds from exec to the first drawing into a new top-level window; -1 on failure. The
// program is left running for the caller.
double TimeToFirstFrame(Display* display, int damageEvent, const std::vector<std::string>& args,
                        pid_t* pid) {
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, True);
  const auto start = Clock::now();
  *pid = qvbench::SpawnQuiet(args);
  if (*pid < 0) return -1;
  const int fd = ConnectionNumber(display);
  while (Clock::now() - start < std::chrono::seconds(30)) {
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == CreateNotify) {
        // Every new top-level window reports its drawing from now on.
        XDamageCreate(display, e.xcreatewindow.window, XDamageReportNonEmpty);
      } else if (e.type == damageEvent + XDamageNotify) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        XSelectInput(display, DefaultRootWindow(display), NoEventMask);
        return ms;
      }
    }
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 50);
  }
  return -1;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Fresh settings, caches and runtime folders for the runs of one program.
void UsePrivateFolders() {
  char pattern[] = "/tmp/bench_startup.XXXXXX";
  const char* root = mkdtemp(pattern);
  if (!root) return;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    std::string folder = std::string(root) + "/" + name;
    mkdir(folder.c_str(), 0700);
    setenv(name, folder.c_str(), 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <quorvanta> [<gtk3 program> [args...]]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreXError);
  int damageEvent = 0, damageError = 0;
  if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
    std::fprintf(stderr, "the X server has no DAMAGE extension\n");
    return 2;
  }
  int major = 1, minor = 1;
  XDamageQueryVersion(display, &major, &minor);
  UsePrivateFolders();
  constexpr int kRuns = 10;
  std::vector<std::vector<std::string>> programs = {{argv[1]}};
  if (argc > 2) programs.push_back(std::vector<std::string>(argv + 2, argv + argc));
  std::printf("%-40s %12s\n", "exec to first frame (median of 10)", "ms");
  for (const auto& program : programs) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
      pid_t pid = -1;
      const double ms = TimeToFirstFrame(display, damageEvent, program, &pid);
      Stop(pid);
      if (ms >= 0) times.push_back(ms);
    }
    std::printf("%-40s %12.1f\n", program[0].substr(program[0].rfind('/') + 1).c_str(), Median(times));
  }

  // The hand-over: a second launch with a file while the first runs, exec to its exit.
  pid_t running = -1;
  TimeToFirstFrame(display, damageEvent, {argv[1]}, &running);
  std::vector<double> rounds;
  for (int i = 0; i < kRuns; ++i) {
    const double s = qvbench::TimeProcess({argv[1], "/tmp/bench-startup-a.png"});
    if (s >= 0) rounds.push_back(s * 1000);
  }
  Stop(running);
  std::printf("%-40s %12.1f\n", "second launch hand-over (median of 10)", Median(rounds));
  // The same program's exec and exit without any work: what loading it costs by itself.
  std::vector<double> bare;
  for (int i = 0; i < kRuns; ++i) {
    const double s = qvbench::TimeProcess({argv[1], "--version"});
    if (s >= 0) bare.push_back(s * 1000);
  }
  std::printf("%-40s %12.1f\n", "exec to exit of --version (median of 10)", Median(bare));
  XCloseDisplay(display);
  return 0;
}
