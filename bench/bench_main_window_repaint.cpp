// Full repaints of the main window with 50 photographs listed, drawn by the GTK host's theme
// painter into an image surface at the screen's scale (run it under GDK_SCALE=1 and 2): in its
// normal look, in its backdrop look, and alternating between them as when a batch's progress
// window takes the focus and gives it back (each change repaints the whole window). Compare the
// processor time: other work on the machine stretches the wall time.
//
//   GDK_SCALE=2 xvfb-run -a -s "-screen 0 3200x2400x24" bench_main_window_repaint
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <glib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/LProgramWiring.h"
#include "app/main_window/MainDialogPrivate.h"
#include "base/settings/LSettings.h"
#include "bench/BenchImages.h"
#include "bench/BenchMainWindowFlags.h"
#include "bench/BenchPrivateHome.h"
#include "codecs/LImageFileIO.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkHost.h"

namespace {

constexpr int kPhotos = 50;

struct Scene {
  bool Open() {
    if (!AKInstallGtkHost() || !WireProgramComponents()) return false;
    const std::string root = MakeBenchHome("bench_main_window_repaint");
    const std::string folder = root + "/photos";
    mkdir(folder.c_str(), 0700);
    for (int i = 0; i < kPhotos; ++i) {
      const LImageBuffer photo = qvbench::MakeAnimationFrame(i, 480, 320);
      char name[32];
      std::snprintf(name, sizeof name, "/photo%03d.jpg", i);
      if (!SaveImageFile(&photo, (folder + name).c_str())) return false;
    }
    SetSettingString("Settings", "WelcomeDismissed", "1");
    qvbench::PinMainWindowFlags();
    window = new MainDialog();
    window->CreateMainWindow();
    if (!window->IsValid()) return false;
    window->ShowWindow(true);
    window->OnCommandLine({"quorvanta", "-Add", folder});
    // Listed, the first row's preview shown, and the loop quiet.
    const int64_t end = g_get_monotonic_time() + 3000000;
    while (g_get_monotonic_time() < end) LRunLoop::RunOnce(10);
    return window->Files().Rows().size() == size_t(kPhotos);
  }
  MainDialog* window = nullptr;
};

Scene* TheScene() {
  static Scene* scene = [] {
    auto* s = new Scene();
    if (!s->Open()) {
      std::fprintf(stderr, "the main window could not be opened (run under xvfb-run)\n");
      std::exit(1);
    }
    return s;
  }();
  return scene;
}

// 0 normal look, 1 backdrop look, 2 the two in turn.
void BM_MainWindowFullRepaint(benchmark::State& state) {
  AKWindow* native = TheScene()->window->nsWindow.Get();
  const double scale = native->GetBackingScaleFactor();
  const int w = int(native->GetFrame().Width()), h = int(native->GetClientHeight());
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w * scale), int(h * scale));
  cairo_surface_set_device_scale(surface, scale, scale);
  cairo_t* cr = cairo_create(surface);
  bool backdrop = state.range(0) == 1;
  const auto repaint = [&] {
    native->HostDidChangeActive(!backdrop);
    native->DrawClientArea(cr, AKRect(0, 0, w, h));
    cairo_surface_flush(surface);
    if (state.range(0) == 2) backdrop = !backdrop;
  };
  // Not timed: what a first paint in each look reads once and keeps.
  repaint();
  repaint();
  for (auto _ : state) repaint();
  // QV_REPAINT_PNG=prefix keeps the last frame of each look (prefix.0.png, prefix.1.png), to
  // compare builds pixel for pixel.
  if (const char* prefix = getenv("QV_REPAINT_PNG"); prefix && state.range(0) < 2) {
    cairo_surface_write_to_png(surface, (std::string(prefix) + "." + std::to_string(state.range(0)) + ".png").c_str());
  }
  native->HostDidChangeActive(true);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + " at scale " +
                 std::to_string(int(scale)) + ", " +
                 std::to_string(TheScene()->window->Files().Rows().size()) + " rows");
}
BENCHMARK(BM_MainWindowFullRepaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
