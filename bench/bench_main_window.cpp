// The main window with a big list, on the headless host: adding a folder of 10,000 files until
// the filled list is drawn, and the control-state update after a command with every one of
// 10,000 rows selected (targets: 2 s and 5 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVFileCommands.h"
#include "base/settings/LSettings.h"
#include "bench/BenchPrivateHome.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "platform/appkit/AKWindow.h"

namespace {

// Times a real main window whose list holds thousands of files. Both benchmarks use the same
// scene, made on first use with its private home, codecs, picture folder and headless screen in
// place before the window is created. The list's contents carry over from one benchmark to the
// next, so each brings the list into the state it needs before its timed part.
constexpr int kFiles = 10000;

struct Scene {
  Scene() {
    root = MakeBenchHome("bench_main_window");
    if (!RegisterBuiltinCodecs()) std::abort();
    SetSettingString("Settings", "WelcomeDismissed", "1");
    folder = root + "/pictures";
    mkdir(folder.c_str(), 0700);
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      // Zero padding makes name order equal number order, from p00000 to p09999. The longest name
      // takes 12 bytes with its terminator, well within the 32.
      std::snprintf(name, sizeof name, "/p%05d.png", i);
      // Opening and closing leaves an empty file, so the list gets real directory entries but no
      // picture data.
      FILE* f = std::fopen((folder + name).c_str(), "wb");
      if (f) std::fclose(f);
    }
    AKHeadlessHost::GetDefault()->SetSingleScreen(1800, 1100, 1.0);
    window = std::make_unique<MainDialog>();
    window->CreateMainWindow();
    window->ShowWindow(true);
    // Handles the work queued by opening the window, so that it doesn't fall into the first
    // measurement.
    LRunLoop::RunPending();
  }
  ~Scene() {
    window->Shutdown();
    LRunLoop::RunPending();
    window.reset();
    // The files are the scene's own: remove them without a shell.
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/p%05d.png", i);
      unlink((folder + name).c_str());
    }
  }
  // Drawing comes last, so the measured time runs until the filled list is on the window and not
  // just until the rows exist.
  void Fill() {
    QVFileCommands::AddFiles(window->Parts(), {folder});
    window->Files().ShowChanges();
    window->Files().RefreshNow();
    window->nsWindow->Display();
  }

  std::string root, folder;
  std::unique_ptr<MainDialog> window;
};

Scene& TheScene() {
  static Scene* scene = new Scene();
  return *scene;
}

void BM_AddFolderOf10000Files(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    state.PauseTiming();
    // Emptying the list and showing it empty is left out of the time; without it later iterations
    // would add a folder that is already listed.
    s.window->Files().Clear();
    s.window->Files().RequestRefresh();
    s.window->Files().ShowChanges();
    state.ResumeTiming();
    s.Fill();
  }
  state.SetLabel(std::to_string(s.window->Files().Rows().size()) + " rows");
}
// The count is fixed at three, so the library doesn't repeat this slow step until its minimum time
// is reached.
BENCHMARK(BM_AddFolderOf10000Files)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UpdateControlsWith10000Selected(benchmark::State& state) {
  Scene& s = TheScene();
  // After the benchmark above the rows are already there; when this one runs alone through a
  // filter, it fills the list itself.
  if (s.window->Files().Rows().size() != size_t(kFiles)) s.Fill();
  s.window->Files().SelectAll(true);
  s.window->Files().ShowChanges();
  for (auto _ : state) s.window->UpdateControls();
  state.SetLabel(std::to_string(s.window->Files().SelectedCount()) + " selected");
}
BENCHMARK(BM_UpdateControlsWith10000Selected)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
