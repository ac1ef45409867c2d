// Window rendering: a full repaint of a 1280 x 800 pixel window of 128 painted controls (buttons,
// check boxes, sliders and progress bars with text) at scale 1 and 2 on one core, through the
// headless host's display pass; a full repaint of the program's main window at scale 1 and 2
// with its controls drawn by the desktop's GTK theme (when a display is there); and the time from process start to the first frame a real window
// shows under Xvfb (the program starts itself as a child that opens the window).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/main_window/MainDialogPrivate.h"
#include "base/settings/LSettings.h"
#include "bench/BenchPrivateHome.h"
#include "bench/BenchWindowRepaint.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/gui/framework/WindowScene.h"

namespace {

void BM_FullRepaint(benchmark::State& state) {
  const double scale = double(state.range(0));
  AKHeadlessHost::GetDefault()->SetSingleScreen(2560, 1600, scale);
  windowscene::SceneWindow scene;
  if (!scene.Build(int(1280 * scale), int(800 * scale), 8, 16)) {
    state.SkipWithError("no window");
    return;
  }
  TimeFullRepaints(state, scene);
  state.counters["controls"] = double(scene.controls.size());
  state.SetLabel(std::to_string(int(1280 * scale)) + "x" + std::to_string(int(800 * scale)) + " px");
  scene.Destroy();
}
BENCHMARK(BM_FullRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The main window as the program shows it: its controls drawn by the GTK theme (Adwaita unless
// GTK_THEME says otherwise) into the headless host's surface at the screen's scale.
void BM_MainWindowRepaint(benchmark::State& state) {
  const double scale = double(state.range(0));
  const bool themed = xdisplay::EnsureDisplay() && gtk_init_check(nullptr, nullptr) && AKInstallGtkTheme();
  AKHeadlessHost::GetDefault()->SetSingleScreen(2560, 1600, scale);
  static const std::string home = [] {
    const std::string root = MakeBenchHome("bench_window_render");
    if (!RegisterBuiltinCodecs()) std::abort();
    SetSettingString("Settings", "WelcomeDismissed", "1");
    // The feature flags pinned, so that every run times the same window: the file list with
    // its columns, the preview with its tabs and the format grid.
    SetSettingString("Software", "SVar",
                     "QUORVANTARecentfilesonDRBvRfleFHoqHtppQUORVANTAOutputfolderpdloff"
                     "QUORVANTAOutputformattoponEwdjIc2fZTUvJ9soSJkqF3ocGUwfCC9wHZDhR4hjDiptHo1nNxmt"
                     "I03nQrmhTHdmQUORVANTAOilpaintfilteronQUORVANTARemovedropdownonPb4xDFWwINdwIwld"
                     "QUORVANTARemovebgtbonOqwwNFyeQUORVANTAShowoutfilesize2offQUORVANTANewoutdirlabelon"
                     "QUORVANTASetoutfolderonUTfsPz6rOVJrOEljMBNqDfsjUyzm");
    return root;
  }();
  auto window = std::make_unique<MainDialog>();
  window->CreateMainWindow();
  LRunLoop::RunPending();
  if (!window->IsValid()) {
    state.SkipWithError("no main window");
    return;
  }
  TimeFullRepaints(state, *window);
  const AKRect frame = window->nsWindow->GetFrame();
  state.SetLabel(std::to_string(int(frame.Width() * scale)) + "x" +
                 std::to_string(int(frame.Height() * scale)) + " px" +
                 (themed ? ", GTK theme" : ", own look"));
  window->Shutdown();
  LRunLoop::RunPending();
}
BENCHMARK(BM_MainWindowRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The child: opens a real window and reports when its first frame was drawn.
int RunFirstFrameChild() {
  auto t0 = std::chrono::steady_clock::now();
  auto lap = [&](const char* what) {
    if (getenv("QV_TRACE")) fprintf(stderr, "%s %.1f ms\n", what, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  };
  if (!AKInstallGtkHost()) return 2;
  lap("gtk");
  windowscene::SceneWindow scene;
  if (!scene.Build(1280, 800, 8, 16)) return 2;
  lap("build");
  scene.ShowWindow(true);
  lap("show");
  if (!xdisplay::PumpUntil([] { return AKGtkHost::GetFirstFrameTime() != 0; }, 10000)) return 3;
  lap("frame");
  printf("first-frame\n");
  fflush(stdout);
  return 0;
}

std::string selfPath;

void BM_ProcessStartToFirstFrame(benchmark::State& state) {
  if (!xdisplay::EnsureDisplay()) {
    state.SkipWithError("no X display (Xvfb missing)");
    return;
  }
  // A connection of this process keeps a server started here alive between the children.
  static GdkDisplay* keepAlive = gdk_display_open(nullptr);
  if (!keepAlive) {
    state.SkipWithError("the X display could not be opened");
    return;
  }
  for (auto _ : state) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) break;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char arg0[] = "bench_window_render";
    char arg1[] = "--first-frame-child";
    char* argv[] = {arg0, arg1, nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, selfPath.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      state.SkipWithError("could not start the child");
      return;
    }
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    auto seen = std::chrono::steady_clock::now();
    close(out[0]);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (line != "first-frame") {
      state.SkipWithError("the child showed no frame");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(seen - start).count());
  }
}
BENCHMARK(BM_ProcessStartToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--first-frame-child") == 0) return RunFirstFrameChild();
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) selfPath.assign(self, size_t(n));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
