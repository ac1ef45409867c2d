// The main loop's stalls while a batch of 50 photographs (2400 x 1600 JPEGs, shrunk to half and
// written as JPEG) runs through the main window and its progress window on a real display,
// with busy-loop processes keeping the same cores loaded (as a machine at a load of 2.5 per
// core). A GLib timeout at the priority GTK paints at fires every 5 ms and records how late it
// came: every stall of paint, expose and input shows as lateness. Reported: the five longest
// stalls with when in the run they began, and the lateness at the 50th and 99th percentiles and
// the longest, in milliseconds (target: p99 within 50 ms on two cores).
//
//   xvfb-run -a bench_batch_stalls [--cores N] [--load L] [--files F] [--stacks 0|1]
// --cores pins this process and the load to the first N processors it may run on (default 2),
// --load is the number of busy-loop processes per core (default 2.5, rounded up in total),
// --files the number of photographs (default 50), --stacks 0 leaves out the main thread's
// stacks sampled during each of the longest stalls (bench/BenchStallStacks.h).
#include <glib.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVConversionCommands.h"
#include "base/settings/LSettings.h"
#include "bench/BenchImages.h"
#include "bench/BenchPrivateHome.h"
#include "bench/BenchStallStacks.h"
#include "codecs/LImageFileIO.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/gtk/AKGtkHost.h"

namespace {

struct Options {
  int cores = 2;
  double load = 2.5;
  int files = 50;
  bool stacks = true;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--cores") o.cores = std::max(1, std::atoi(argv[i + 1]));
    else if (name == "--load") o.load = std::max(0.0, std::atof(argv[i + 1]));
    else if (name == "--files") o.files = std::clamp(std::atoi(argv[i + 1]), 1, 1000);
    else if (name == "--stacks")
      o.stacks = std::atoi(argv[i + 1]) != 0;
  }
  return o;
}

// The first `cores` processors this process may run on; empty when they cannot be read.
bool FirstCores(int cores, cpu_set_t* set) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  CPU_ZERO(set);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, set);
      ++taken;
    }
  }
  return taken > 0;
}

// Busy-loop processes on the given processors until stopped.
class Load {
 public:
  Load(int count, const cpu_set_t& cores) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        sched_setaffinity(0, sizeof cores, &cores);
        volatile uint64_t n = 0;
        for (;;) n = n + 1;
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  ~Load() {
    for (pid_t pid : children_) kill(pid, SIGKILL);
    for (pid_t pid : children_) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> children_;
};

// Lateness of a 5 ms timeout at GTK's painting priority, in microseconds.
class StallRecorder {
 public:
  explicit StallRecorder(qvbench::StallStacks* stacks = nullptr) : stacks_(stacks) {
    last_ = g_get_monotonic_time();
    source_ = g_timeout_add_full(G_PRIORITY_HIGH_IDLE + 20, kIntervalMs, Tick, this, nullptr);
  }
  ~StallRecorder() { g_source_remove(source_); }
  static int64_t ThreadCpuMicroseconds() {  // of the calling thread
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
  }
  std::vector<int64_t> late;
  std::vector<int64_t> at;   // when each stall began
  std::vector<int64_t> cpu;  // the main thread's processor time in it: work, not waiting for a core

 private:
  static constexpr int kIntervalMs = 5;
  static gboolean Tick(gpointer data) {
    auto* self = static_cast<StallRecorder*>(data);
    const int64_t now = g_get_monotonic_time();
    self->late.push_back(std::max<int64_t>(0, now - self->last_ - kIntervalMs * 1000));
    self->at.push_back(self->last_);
    const int64_t used = ThreadCpuMicroseconds();
    self->cpu.push_back(used - self->lastCpu_);
    self->lastCpu_ = used;
    self->last_ = now;
    if (self->stacks_) self->stacks_->Beat(int64_t(self->late.size()) - 1);
    return G_SOURCE_CONTINUE;
  }
  qvbench::StallStacks* stacks_;
  guint source_ = 0;
  int64_t last_ = 0;
  int64_t lastCpu_ = ThreadCpuMicroseconds();
};

double Percentile(std::vector<int64_t> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t i = std::min(values.size() - 1, size_t(std::ceil(p * double(values.size()))) - (p > 0 ? 1 : 0));
  return double(values[i]) / 1000.0;
}

constexpr const char* kPinnedFlags =
    "QUORVANTARecentfilesonRfleFHoeHtppQUORVANTAOutputfolderpdloffQUORVANTAOutputformattopoff"
    "EwdjIc2rZTUjJ9scSJkeF3ocGUwfCC9kHZDhR4hjDiphHo1bNxmhI03bQrmhTHdaQUORVANTAOilpaintfilteron"
    "QUORVANTARemovedropdownoffPb4xDFWkINdkIwldQUORVANTARemovebgtboffOqwkNFyeQUORVANTAShowoutfilesize2off"
    "QUORVANTANewoutdirlabeloffXparQUORVANTASetoutfolderoffUTfgPz6fOVJrOEljBISfDfsvUyza"
    "QUORVANTAAppliedefxnameon";

struct Scene {
  std::string root, in, out;
  MainDialog* window = nullptr;
};

bool MakeScene(Scene& s, int files) {
  s.root = MakeBenchHome("bench_batch_stalls");
  s.in = s.root + "/photos";
  s.out = s.root + "/out";
  mkdir(s.in.c_str(), 0700);
  mkdir(s.out.c_str(), 0700);
  if (!RegisterBuiltinCodecs()) return false;
  SetSettingString("Settings", "WelcomeDismissed", "1");
  // The feature flags pinned, so that every run builds the same window and runs the same batch.
  SetSettingString("Software", "SVar", kPinnedFlags);
  for (int i = 0; i < files; ++i) {
    const LImageBuffer photo = qvbench::MakeAnimationFrame(i, 2400, 1600);
    char name[32];
    std::snprintf(name, sizeof name, "/photo%03d.jpg", i);
    if (!SaveImageFile(&photo, (s.in + name).c_str())) return false;
  }
  s.window = new MainDialog();
  s.window->CreateMainWindow();
  if (!s.window->IsValid()) return false;
  s.window->ShowWindow(true);
  LRunLoop::RunPending();
  return true;
}

void RemoveScene(Scene& s) {
  if (s.window) {
    s.window->Shutdown();
    LRunLoop::RunPending();
    delete s.window;
  }
  for (const std::string& folder : {s.in, s.out}) {
    if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir)) unlink((folder + "/" + name).c_str());
      g_dir_close(dir);
    }
    rmdir(folder.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  cpu_set_t cores;
  if (!FirstCores(options.cores, &cores) || sched_setaffinity(0, sizeof cores, &cores) != 0) {
    std::fprintf(stderr, "the processors could not be chosen\n");
    return 1;
  }
  if (!AKInstallGtkHost()) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  Scene scene;
  if (!MakeScene(scene, options.files)) {
    std::fprintf(stderr, "the scene could not be made\n");
    RemoveScene(scene);
    return 1;
  }
  scene.window->OnCommandLine({"quorvanta", "-Add", scene.in, "-OutputFormat", "JPG", "-Width", "1200",
                               "-OutputFolder", scene.out, "-Overwrite", "1"});
  const int busy = int(std::ceil(options.load * CPU_COUNT(&cores)));
  std::vector<int64_t> late, at, cpu;
  double seconds = 0, mainCpuMs = 0;
  int64_t start = 0;
  bool ran = false;
  auto stacks = options.stacks ? std::make_unique<qvbench::StallStacks>() : nullptr;
  {
    Load load(busy, cores);
    StallRecorder recorder(stacks.get());
    start = g_get_monotonic_time();
    const int64_t cpuStart = StallRecorder::ThreadCpuMicroseconds();
    ran = QVConversionCommands::Run(*scene.window);
    seconds = double(g_get_monotonic_time() - start) / 1e6;
    mainCpuMs = double(StallRecorder::ThreadCpuMicroseconds() - cpuStart) / 1000.0;
    if (stacks) stacks->Stop();
    late = recorder.late;
    at = recorder.at;
    cpu = recorder.cpu;
  }
  // The longest stalls and when in the run they began, to find what held the loop; named once
  // the busy loops are gone, since naming a frame runs a tool beside them.
  std::vector<size_t> order(late.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return late[a] > late[b]; });
  for (size_t k = 0; k < order.size() && k < 5; ++k) {
    std::printf("stall of %.1f ms from %.3f s, %.1f ms of it on the processor\n",
                double(late[order[k]]) / 1000.0, double(at[order[k]] - start) / 1e6,
                double(cpu[order[k]]) / 1000.0);
    if (stacks) stacks->Print(int64_t(order[k]));
  }
  if (!ran) std::fprintf(stderr, "the batch did not run\n");
  int converted = 0;
  std::string other;
  for (const QVFileRow& row : scene.window->Files().Rows()) {
    if (row.status == "Converted") ++converted;
    else other = row.status;
  }
  if (!other.empty()) std::printf("a row not converted says: %s\n", other.c_str());
  std::printf("%d of %d photographs in %.1f s on %d core(s) beside %d busy loop(s)\n", converted,
              options.files, seconds, CPU_COUNT(&cores), busy);
  // The main thread's own work, which the load only stretches: the figure to compare across runs.
  std::printf("main thread on the processor for %.0f ms during the batch\n", mainCpuMs);
  std::printf("main-loop lateness over %zu ticks: p50 %.1f ms, p99 %.1f ms, longest %.1f ms (target p99 <= 50 ms)\n",
              late.size(), Percentile(late, 0.5), Percentile(late, 0.99), Percentile(late, 1.0));
  RemoveScene(scene);
  return 0;
}
