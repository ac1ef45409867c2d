// The preview pane and the image viewer on the headless host, one process: selecting a 24 MP
// photographic JPEG until its preview is painted (reduced-scale decode), opening a 50-page PDF
// until its first page is shown, and selecting 100 files in turn as the arrow keys would, with
// the longest main-thread frame (selection plus repaint) reported, and the main thread's time for
// the pane's first paint after its size changed, showing a picture larger than the pane (its
// scaled copy then made off the main thread and awaited outside the timing).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/preview/PreviewPane.h"
#include "app/preview/QVImageViewer.h"
#include "bench/BenchProcess.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LControlFlags.h"
#include "gui/framework/LDialog.h"
#include "options/ConversionOptions.h"
#include "pdf/pages/LPdfImagePages.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "platform/appkit/AKWindow.h"
#include "tests/app/PdfFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

class Host final : public QVPreviewHost {
 public:
  ConversionOptions& GetPreviewConversionOptions() override { return options; }
  std::string GetPreviewFilePath() override { return {}; }
  void ShowPreviewMessage(const char*) override {}
  ConversionOptions options;
};

struct Fixtures {
  Fixtures() {
    if (!RegisterBuiltinCodecs()) std::abort();
    RegisterPdfImagePages();
    AKHeadlessHost::GetDefault()->SetSingleScreen(1600, 1000, 1.0);
    const std::string convert = qvtest::FindTool("convert");
    photo = dir.file("photo.jpg");
    qvtest::RunTool({convert, "-size", "6000x4000", "plasma:fractal", "-blur", "0x1", "-quality", "90", photo});
    const std::string page = dir.file("page.jpg");
    qvtest::RunTool({convert, "-size", "1275x1650", "plasma:fractal", "-quality", "85", page});
    pdf = dir.file("fifty.pdf");
    qvtest::WriteFile(pdf, qvtest::ScanPdfPages(qvtest::ReadFile(page), 1275, 1650, 50));
    large = dir.file("large.png");
    qvtest::RunTool({convert, "-size", "3000x2000", "plasma:fractal", "-blur", "0x1", large});
    for (int i = 0; i < 100; ++i) {
      files.push_back(dir.file("s" + std::to_string(i) + ".jpg"));
      qvtest::RunTool({"/bin/cp", page, files.back()});
    }
  }
  qvtest::TempDir dir;
  std::string photo, pdf, large;
  std::vector<std::string> files;
};

Fixtures& Files() {
  static Fixtures fixtures;
  return fixtures;
}

// A window of the main window's proportions holding the pane.
struct PaneWindow {
  PaneWindow() {
    window.CreateDialogWindow(1200, 800, nullptr);
    window.CreatePaintControlAt(2081, 800, 0, 400, 800, LPaintControlFlags());
    pane.Attach(&window, 2081);
    window.ShowWindow(true);
    window.ready = true;
    window.nsWindow.Get()->Display();
  }
  ~PaneWindow() { window.Destroy(); }
  // Runs the loop until the pane has shown the file, then paints it.
  void ShowAndPaint(const std::string& path) {
    pane.ShowFile(path, "1 MB");
    while (pane.status == PreviewPane::kLoading) LRunLoop::RunOnce(1);
    window.view->SetNeedsDisplay(true);
    window.nsWindow.Get()->DisplayIfNeeded();
  }
  // The whole window drawn as the host draws it.
  void Render() { cairo_surface_destroy(AKHeadlessHost::GetDefault()->RenderWindow(window.nsWindow.Get())); }
  LDialog window;
  Host host;
  PreviewPane pane{&host};
};

void BM_PreviewLargeJpeg(benchmark::State& state) {
  Fixtures& f = Files();
  PaneWindow w;
  for (auto _ : state) {
    w.pane.Clear(false);
    w.ShowAndPaint(f.photo);
    if (w.pane.status != PreviewPane::kShown) state.SkipWithError("not shown");
  }
  state.SetLabel("6000x4000 JPEG, decoded at " + std::to_string(w.pane.before.GetWidth()) + "x" +
                 std::to_string(w.pane.before.GetHeight()));
}
BENCHMARK(BM_PreviewLargeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ViewerPdfFirstPage(benchmark::State& state) {
  Fixtures& f = Files();
  for (auto _ : state) {
    QVImageViewer viewer(f.pdf, -1, "");
    LRunLoop::Post([&] {
      while (viewer.state == QVImageViewer::kLoadingState) LRunLoop::RunOnce(1);
      viewer.nsWindow.Get()->DisplayIfNeeded();
      if (viewer.state != QVImageViewer::kLoadedState) state.SkipWithError("not shown");
      viewer.EndDialog(kCommandCancel);
    });
    viewer.Show(nullptr);
  }
  state.SetLabel("50-page PDF, page 1 of 1275x1650 px scan");
}
BENCHMARK(BM_ViewerPdfFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ArrowKeysThroughHundredFiles(benchmark::State& state) {
  Fixtures& f = Files();
  PaneWindow w;
  double worst = 0;
  for (auto _ : state) {
    for (const std::string& path : f.files) {
      // One frame: the selection change and the repaint that follows, on the main thread.
      const auto start = Clock::now();
      w.pane.ShowFile(path, "1 MB");
      w.window.view->SetNeedsDisplay(true);
      w.window.nsWindow.Get()->DisplayIfNeeded();
      worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      LRunLoop::RunOnce(0);
    }
    while (w.pane.LiveThreadCount()) LRunLoop::RunOnce(1);
  }
  state.counters["worst_frame_ms"] = worst;
}
void BM_FirstPaintAfterAResize(benchmark::State& state) {
  Fixtures& f = Files();
  PaneWindow w;
  w.ShowAndPaint(f.large);
  if (w.pane.status != PreviewPane::kShown || w.pane.before.GetWidth() != 3000)
    state.SkipWithError("not shown whole");
  int round = 0;
  for (auto _ : state) {
    // Sizes that alternate, so that every paint finds the pane at a new size.
    const int width = 400 - 40 * (round++ & 1);
    w.window.MoveControl(2081, 800, 0, width, 800);
    w.pane.UpdateSizeFromView();
    w.Render();
    state.PauseTiming();
    while (w.pane.FittedCopyPending()) LRunLoop::RunOnce(1);
    w.Render();
    state.ResumeTiming();
  }
  const LRectangle r = w.pane.PictureRect();
  if (r.right - r.left < 300) state.SkipWithError("the picture was not painted");
  state.SetLabel("3000x2000 picture, pane 400 or 360 x 800; main thread's processor time");
}
BENCHMARK(BM_FirstPaintAfterAResize)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK(BM_ArrowKeysThroughHundredFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
