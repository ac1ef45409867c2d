// The main loop's stalls while the window does real work, with busy-loop processes keeping the
// same cores loaded (as a machine at a load of 2.5 per core). A GLib timeout at the priority GTK
// paints at fires every 5 ms and records how late it came: every stall of paint, expose and
// input shows as lateness. Reported: the five longest stalls with when in the run they began, and
// the lateness at the 50th and 99th percentiles and the longest, in milliseconds (target: p99
// within 50 ms on two cores). The work, by --mode:
//   batch     50 photographs (2400 x 1600 JPEGs) through the main window and its progress window,
//             shrunk to half and written as JPEG (the default);
//   effects   the Image Effects dialog showing a 6000 x 4000 photograph while the Sepia slider
//             is dragged: four moves 40 ms apart, then the updated preview awaited, 12 times;
//   pdf       12 PDFs selected in the main window in turn, each shown once its first page (vector
//             art with transparency) has rendered in the preview;
//   superres  8 photographs of 480 x 320 through the main window and its progress window,
//             doubled in size by super-resolution;
//   addfolder a folder of 20,000 small JPEGs (in 20 subfolders) added to the main window's list as
//             its "Add Folder" command adds it, until every row is listed and shown.
//
//   xvfb-run -a bench_batch_stalls [--mode M] [--cores N] [--load L] [--files F] [--stacks 0|1|2]
// --cores pins this process and the load to the first N processors it may run on (default 2),
// --load is the number of busy-loop processes per core (default 2.5, rounded up in total),
// --files the number of photographs, PDFs or slider drags (defaults above), --stacks 0 leaves out
// the main thread's stacks sampled during each of the longest stalls (bench/BenchStallStacks.h),
// --stacks 2 shows the libraries' frames in them too.
// The program's start (its window made, first painted and the loop quiet for half a second) is
// measured and reported apart, after the work: a window at a program's start is no work in
// progress.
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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/LProgramWiring.h"
#include "app/effects_dialog/EffectsDlg.h"
#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVConversionCommands.h"
#include "app/main_window/QVFileCommands.h"
#include "app/preview/PreviewPane.h"
#include "base/files/LPath.h"
#include "base/settings/LSettings.h"
#include "bench/BenchEffectsDialogFlags.h"
#include "bench/BenchImages.h"
#include "bench/BenchMainWindowFlags.h"
#include "bench/BenchPdfDocument.h"
#include "bench/BenchPrivateHome.h"
#include "bench/BenchStallStacks.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/gtk/AKGtkHost.h"

namespace {

enum class Mode { kBatch, kEffects, kPdf, kSuperResolution, kAddFolder };

struct Options {
  Mode mode = Mode::kBatch;
  int cores = 2;
  double load = 2.5;
  int files = 0;  // 0: the mode's own number
  int stacks = 1;  // 0 none, 1 the program's frames, 2 every frame
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--cores") o->cores = std::max(1, std::atoi(value.c_str()));
    else if (name == "--load") o->load = std::max(0.0, std::atof(value.c_str()));
    else if (name == "--files") o->files = std::clamp(std::atoi(value.c_str()), 1, 100000);
    else if (name == "--stacks") o->stacks = std::clamp(std::atoi(value.c_str()), 0, 2);
    else if (name == "--mode") {
      if (value == "batch") o->mode = Mode::kBatch;
      else if (value == "effects") o->mode = Mode::kEffects;
      else if (value == "pdf") o->mode = Mode::kPdf;
      else if (value == "superres") o->mode = Mode::kSuperResolution;
      else if (value == "addfolder") o->mode = Mode::kAddFolder;
      else return false;
    }
  }
  if (o->files == 0) {
    o->files = o->mode == Mode::kBatch              ? 50
               : o->mode == Mode::kSuperResolution ? 8
               : o->mode == Mode::kAddFolder       ? 20000
                                                   : 12;
  }
  return true;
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
  // Ends the last gap as a tick would: a stall still going on when the work ends counts too.
  void Flush() { Tick(this); }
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

// Runs the loop until done holds; false when the time ran out first.
bool Pump(const std::function<bool()>& done, int64_t ms = 120000) {
  const int64_t end = g_get_monotonic_time() + ms * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    LRunLoop::RunOnce(5);
  }
  return true;
}

// Runs the loop for ms.
void PumpFor(int64_t ms) {
  const int64_t end = g_get_monotonic_time() + ms * 1000;
  Pump([&] { return g_get_monotonic_time() >= end; });
}

struct Scene {
  std::string root, in, out;
  MainDialog* window = nullptr;
  std::unique_ptr<EffectsDlg> effects;
  EffectsOptions effectsOptions;
  QVImageCodec effectsOutput = QVImageCodec::OfFormat(kImageCodecPNG);
  std::vector<std::string> effectsFiles, paths;
  int effectsCurrent = 0;
  // The program's start, measured apart: the windows opened and first painted.
  std::function<bool()> open;
  // What is measured: the work through the window; false when it did not run.
  std::function<bool()> run;
  // After the run: a line saying what did not end as it should, or empty.
  std::function<std::string()> check;
};

bool SavePhotos(Scene& s, int files, int width, int height) {
  for (int i = 0; i < files; ++i) {
    const LImageBuffer photo = qvbench::MakeAnimationFrame(i, width, height);
    char name[32];
    std::snprintf(name, sizeof name, "/photo%03d.jpg", i);
    if (!SaveImageFile(&photo, (s.in + name).c_str())) return false;
    s.paths.push_back(s.in + name);
  }
  return true;
}

bool OpenMainWindow(Scene& s) {
  // The feature flags pinned, so that every run builds the same window and runs the same batch.
  qvbench::PinMainWindowFlags();
  s.window = new MainDialog();
  s.window->CreateMainWindow();
  if (!s.window->IsValid()) return false;
  s.window->ShowWindow(true);
  LRunLoop::RunPending();
  return true;
}

// A batch through the main window and its progress window, with the command line's effects.
bool MakeBatchScene(Scene& s, const Options& o, const std::vector<std::string>& effects) {
  const bool large = o.mode == Mode::kBatch;
  if (!SavePhotos(s, o.files, large ? 2400 : 480, large ? 1600 : 320)) return false;
  s.open = [&s, effects] {
    if (!OpenMainWindow(s)) return false;
    std::vector<std::string> line = {"quorvanta", "-Add", s.in, "-OutputFormat", "JPG",
                                     "-OutputFolder", s.out, "-Overwrite", "1",
                                     "-ProhibitLargerOutput", "0"};
    line.insert(line.end(), effects.begin(), effects.end());
    s.window->OnCommandLine(line);
    return true;
  };
  s.run = [&s] { return QVConversionCommands::Run(s.window->Parts()); };
  s.check = [&s] {
    int converted = 0;
    std::string other;
    for (const QVFileRow& row : s.window->Files().Rows()) {
      if (row.status == "Converted") ++converted;
      else other = row.status;
    }
    std::string said = std::to_string(converted) + " of " + std::to_string(s.paths.size()) + " converted";
    if (!other.empty()) said += "; a row not converted says: " + other;
    return converted == int(s.paths.size()) ? std::string() : said;
  };
  return true;
}

// A large folder added through the window's own command: the files are one small JPEG's bytes
// under many names, in subfolders of a thousand.
bool MakeAddFolderScene(Scene& s, const Options& o) {
  const LImageBuffer photo = qvbench::MakeAnimationFrame(0, 32, 24);
  const std::string first = s.root + "/first.jpg";
  if (!SaveImageFile(&photo, first.c_str())) return false;
  gchar* bytes = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(first.c_str(), &bytes, &length, nullptr)) return false;
  bool written = true;
  for (int i = 0; i < o.files && written; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/set%03d", i / 1000);
    const std::string folder = s.in + name;
    if (i % 1000 == 0) mkdir(folder.c_str(), 0700);
    std::snprintf(name, sizeof name, "/photo%05d.jpg", i);
    s.paths.push_back(folder + name);
    written = g_file_set_contents(s.paths.back().c_str(), bytes, gssize(length), nullptr);
  }
  g_free(bytes);
  if (!written) return false;
  s.open = [&s] { return OpenMainWindow(s); };
  s.run = [&s] {
    QVFileCommands::AddFiles(s.window->Parts(), {s.in});
    const size_t want = s.paths.size();
    // The rows reach the view in steps of the window's refresh.
    if (!Pump([&] { return s.window->Files().Rows().size() == want && s.window->Files().ViewComplete(); },
              600000))
      return false;
    PumpFor(200);  // the rows painted
    return true;
  };
  s.check = [&s] {
    const size_t listed = s.window->Files().Rows().size();
    return listed == s.paths.size() ? std::string()
                                    : std::to_string(listed) + " of " + std::to_string(s.paths.size()) + " listed";
  };
  return true;
}

// PDFs selected in turn, each once its first page shows in the preview.
bool MakePdfScene(Scene& s, const Options& o) {
  const std::string first = s.in + "/doc000.pdf";
  qvbench::MakeMixedPdfDocument(first, 1);
  for (int i = 0; i < o.files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/doc%03d.pdf", i);
    s.paths.push_back(s.in + name);
    if (i > 0) {
      gchar* bytes = nullptr;
      gsize length = 0;
      if (!g_file_get_contents(first.c_str(), &bytes, &length, nullptr)) return false;
      const bool written = g_file_set_contents(s.paths.back().c_str(), bytes, gssize(length), nullptr);
      g_free(bytes);
      if (!written) return false;
    }
  }
  s.open = [&s] {
    if (!OpenMainWindow(s)) return false;
    s.window->OnCommandLine({"quorvanta", "-Add", s.in});
    return s.window->Preview().Pane() != nullptr;
  };
  s.run = [&s] {
    PreviewPane* pane = s.window->Preview().Pane();
    for (const std::string& path : s.paths) {
      s.window->Files().SelectAll(false);
      if (!s.window->Files().SelectPath(path)) return false;
      s.window->Files().RefreshNow();
      if (!Pump([&] { return pane->EndedPath() == path; })) return false;
      if (pane->status != PreviewPane::kShown) return false;
      PumpFor(100);  // the shown page painted and looked at
    }
    return true;
  };
  s.check = [] { return std::string(); };
  return true;
}

// The effects dialog over a large photograph while its Sepia slider is dragged.
bool MakeEffectsScene(Scene& s, const Options& o) {
  if (!SavePhotos(s, 1, 6000, 4000)) return false;
  qvbench::PinEffectsDialogFlags();
  EffectsOptions& e = s.effectsOptions;
  e.SetDefaults();
  e.sepia.enabled = true;
  e.brightness.enabled = true;
  e.brightness.value = 0.2;
  e.sourceFolder = s.in;
  e.sourceFileName = GetPathFileName(s.paths[0]);
  s.open = [&s, &e] {
    s.effects = std::make_unique<EffectsDlg>(&e, &s.effectsOutput, &s.effectsFiles, nullptr,
                                             &s.effectsCurrent, false);
    s.effects->showMessage = [](const char*, const char*) {};
    if (!s.effects->CreateSizableWindow(1300, 800, nullptr)) return false;
    s.effects->InitAndShow(2, true);
    EffectsDlg& dlg = *s.effects;
    if (!Pump([&] { return dlg.windowReadyDone && !dlg.PreviewRunning(); })) return false;
    return dlg.FindPanel("Sepia") && dlg.preview.source.IsValid();
  };
  const int drags = o.files;
  s.run = [&s, drags] {
    EffectsDlg& dlg = *s.effects;
    QVEffectSettingsPanel* sepia = dlg.FindPanel("Sepia");
    if (!sepia) return false;
    int position = 10;
    for (int i = 0; i < drags; ++i) {
      const int shown = dlg.resultsShown;
      for (int move = 0; move < 4; ++move) {
        position = position >= 90 ? 10 : position + 10;
        sepia->SetTrackBarPos(1097, position);
        sepia->SendCommand(1097);
        PumpFor(40);
      }
      if (!Pump([&] { return dlg.resultsShown > shown && !dlg.PreviewRunning(); })) return false;
    }
    return true;
  };
  s.check = [&s, drags] {
    const int shown = s.effects->resultsShown;
    return shown >= drags ? std::string() : std::to_string(shown) + " previews shown";
  };
  return true;
}

bool MakeScene(Scene& s, const Options& o) {
  s.root = MakeBenchHome("bench_batch_stalls");
  s.in = s.root + "/photos";
  s.out = s.root + "/out";
  mkdir(s.in.c_str(), 0700);
  mkdir(s.out.c_str(), 0700);
  // Wired as the program is: the PDF pages reader among them.
  if (!WireProgramComponents()) return false;
  SetSettingString("Settings", "WelcomeDismissed", "1");
  switch (o.mode) {
    case Mode::kBatch: return MakeBatchScene(s, o, {"-Width", "1200"});
    case Mode::kSuperResolution: return MakeBatchScene(s, o, {"-Width", "960", "-Upscale", "2"});
    case Mode::kPdf: return MakePdfScene(s, o);
    case Mode::kEffects: return MakeEffectsScene(s, o);
    case Mode::kAddFolder: return MakeAddFolderScene(s, o);
  }
  return false;
}

void RemoveScene(Scene& s) {
  if (s.effects) {
    s.effects->StopPreviewThread();
    s.effects->Destroy();
    LRunLoop::RunPending();
    s.effects.reset();
  }
  if (s.window) {
    s.window->Shutdown();
    LRunLoop::RunPending();
    delete s.window;
  }
}

// The main loop's lateness while a stage of the run goes on, with the stacks of its longest
// stalls.
struct Stage {
  std::vector<int64_t> late, at, cpu;
  std::unique_ptr<qvbench::StallStacks> stacks;
  int64_t start = 0;
  double seconds = 0, mainCpuMs = 0;
  bool ran = false;

  void Measure(bool sampleStacks, const std::function<bool()>& work) {
    if (sampleStacks) stacks = std::make_unique<qvbench::StallStacks>();
    StallRecorder recorder(stacks.get());
    start = g_get_monotonic_time();
    const int64_t cpuStart = StallRecorder::ThreadCpuMicroseconds();
    ran = work();
    recorder.Flush();
    seconds = double(g_get_monotonic_time() - start) / 1e6;
    mainCpuMs = double(StallRecorder::ThreadCpuMicroseconds() - cpuStart) / 1000.0;
    if (stacks) stacks->Stop();
    late = recorder.late;
    at = recorder.at;
    cpu = recorder.cpu;
  }
  // The longest stalls and when in the stage they began, to find what held the loop; named
  // once the busy loops are gone, since naming a frame runs a tool beside them.
  void PrintStalls(int count, bool everyFrame) const {
    std::vector<size_t> order(late.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return late[a] > late[b]; });
    for (size_t k = 0; k < order.size() && k < size_t(count); ++k) {
      std::printf("stall of %.1f ms from %.3f s, %.1f ms of it on the processor\n",
                  double(late[order[k]]) / 1000.0, double(at[order[k]] - start) / 1e6,
                  double(cpu[order[k]]) / 1000.0);
      if (stacks) stacks->Print(int64_t(order[k]), everyFrame);
    }
  }
};

// Until the windows have drawn their first frame and the loop has gone quiet: what follows
// is the work alone.
bool Settle() {
  if (!Pump([] { return AKGtkHost::GetFirstFrameTime() != 0; }, 30000)) return false;
  PumpFor(500);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "--mode is batch, effects, pdf, superres or addfolder\n");
    return 1;
  }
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
  if (!MakeScene(scene, options)) {
    std::fprintf(stderr, "the scene could not be made\n");
    RemoveScene(scene);
    return 1;
  }
  const int busy = int(std::ceil(options.load * CPU_COUNT(&cores)));
  Stage start, work;
  {
    Load load(busy, cores);
    // The program's start apart: its first window made and painted is not work in progress.
    start.Measure(options.stacks > 0, [&] { return scene.open() && Settle(); });
    if (start.ran) work.Measure(options.stacks > 0, scene.run);
  }
  if (!start.ran) {
    std::fprintf(stderr, "the window could not be opened\n");
    RemoveScene(scene);
    return 1;
  }
  work.PrintStalls(5, options.stacks == 2);
  if (!work.ran) std::fprintf(stderr, "the work did not run to its end\n");
  const std::string wrong = scene.check();
  if (!wrong.empty()) std::printf("%s\n", wrong.c_str());
  std::printf("the work of %d item(s) took %.1f s on %d core(s) beside %d busy loop(s)\n",
              options.files, work.seconds, CPU_COUNT(&cores), busy);
  // The main thread's own work, which the load only stretches: the figure to compare across runs.
  std::printf("main thread on the processor for %.0f ms during the work\n", work.mainCpuMs);
  std::printf("main-loop lateness over %zu ticks: p50 %.1f ms, p99 %.1f ms, longest %.1f ms (target p99 <= 50 ms)\n",
              work.late.size(), Percentile(work.late, 0.5), Percentile(work.late, 0.99),
              Percentile(work.late, 1.0));
  std::printf("\nthe start (window opened, first painted, then 0.5 s idle), apart from the work:\n");
  start.PrintStalls(1, options.stacks == 2);
  std::printf("start: %.2f s, main thread on the processor for %.0f ms, longest stall %.1f ms\n",
              start.seconds, start.mainCpuMs, Percentile(start.late, 1.0));
  RemoveScene(scene);
  return work.ran && wrong.empty() ? 0 : 1;
}
