// The Image Effects dialog on the headless host: a slider change until the updated preview is
// shown, for a 24-megapixel photograph with five effects in a window fitted to a 1600 x 1000
// screen (so the preview runs at the screen's size); a full repaint of the dialog while that
// preview is being computed (the window must stay responsive); and opening the dialog with ten
// panels until its panels are all there.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>

#include "app/effects_dialog/EffectsDialogTables.h"
#include "app/effects_dialog/EffectsDlg.h"
#include "bench/BenchEffectsDialogFlags.h"
#include "codecs/LImageCodec.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "platform/appkit/AKWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

// Drives a real EffectsDlg on the headless host and waits for its work by turning the run loop on
// the calling thread. Scene owns the dialog together with the options it edits, and Open() fixes
// the screen, theme and flags before building it. Pump() runs the loop until a condition holds or
// the time is up, and the benchmarks use it to detect a ready window or a finished preview. Two
// benchmarks report their own wall time per iteration; the repaint one pauses the library's timer
// around its setup.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Filled on the first call and kept until the process ends, so later scenes reuse it. At four
// bytes per pixel it holds 96 million bytes of pixels.
const LImageBuffer& Photo() {
  static LImageBuffer photo;
  if (!photo.IsValid()) {
    photo.Create(6000, 4000, 0);
    uint8_t* p = photo.GetWritablePixels();
    for (int y = 0; y < 4000; ++y) {
      uint8_t* row = p + photo.GetStride() * uint64_t(y);
      for (int x = 0; x < 6000; ++x) {
        // The casts wrap modulo 256, giving repeating ramps: x = 40 yields 280, stored as 24.
        row[4 * x] = uint8_t(x * 7);
        row[4 * x + 1] = uint8_t(y * 3);
        row[4 * x + 2] = uint8_t((x ^ y) & 0xFF);
        row[4 * x + 3] = 255;
      }
    }
  }
  return photo;
}

// The condition is tested first, so one that already holds returns true without a turn of the
// loop. The deadline is checked between turns and does not interrupt one in progress. On timeout
// the result is false, which callers turn into a skipped benchmark.
bool Pump(const std::function<bool()>& done, int ms = 60000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    LRunLoop::RunOnce(1);
  }
  return true;
}

// The dialog is given pointers to options, output, files and current. They are declared before dlg
// and therefore outlive it, since members are destroyed in reverse order; keep that order when
// adding members.
struct Scene {
  EffectsOptions options;
  QVImageCodec output = QVImageCodec::OfFormat(kImageCodecPNG);
  std::vector<std::string> files;
  int current = 0;
  std::unique_ptr<EffectsDlg> dlg;

  bool Open(bool withSource) {
    AKHeadlessHost::GetDefault()->SetSingleScreen(1600, 1000, 1.0);
    SetDarkThemeEnabled(true);
    qvbench::PinEffectsDialogFlags();
    if (withSource) {
      options.sourceFolder = "/bench";
      options.sourceFileName = "photo.png";
    }
    dlg = std::make_unique<EffectsDlg>(&options, &output, &files, nullptr, &current, false);
    // Supplies the picture from memory, so neither disk nor decoder time enters the figures. The
    // dialog gets a copy of its own and the shared photo stays unchanged.
    dlg->loadImage = [](const std::string&, LImageBuffer& out) {
      out.Create(Photo().GetWidth(), Photo().GetHeight(), 0);
      out.CopyFrom(Photo());
      return 0;
    };
    // Swallows messages, as nobody is there to answer them.
    dlg->showMessage = [](const char*, const char*) {};
    if (!dlg->CreateSizableWindow(1300, 800, nullptr)) return false;
    dlg->InitAndShow(2, true);
    return Pump([&] { return dlg->windowReadyDone; });
  }
  ~Scene() {
    if (dlg) {
      // The preview thread is stopped before the dialog is torn down, so it cannot work on a
      // dialog that is going away. This also covers an Open() that failed after creating the
      // dialog.
      dlg->StopPreviewThread();
      dlg->Destroy();
    }
  }
};

void FiveEffects(EffectsOptions& o) {
  // Comes first, because it would otherwise overwrite the values set below.
  o.SetDefaults();
  o.sepia.enabled = true;
  o.brightness.enabled = true;
  o.brightness.value = 0.2;
  o.vignetteEnabled = true;
  o.vignetteSize = 25;
  o.vignetteStrength = 100;
  o.saturation.enabled = true;
  o.saturation.value = 0.3;
  o.textEnabled = true;
  o.watermarkText = "Quorvanta";
}

void BM_SliderChangeToPreview(benchmark::State& state) {
  Scene scene;
  FiveEffects(scene.options);
  if (!scene.Open(true)) return state.SkipWithError("no dialog");
  EffectsDlg& dlg = *scene.dlg;
  QVEffectSettingsPanel* sepia = dlg.FindPanel("Sepia");
  // Waits until the preview started by opening has ended, so the first iteration does not measure
  // it.
  if (!sepia || !Pump([&] { return !dlg.PreviewRunning(); })) return state.SkipWithError("no first preview");
  int position = 10;
  double cpuSeconds = 0;
  for (auto _ : state) {
    // Noted before the change. The wait below needs both a higher count and no running preview: an
    // idle preview alone could be the state before the new run has begun.
    const int shown = dlg.resultsShown;
    const double cpuStart = ProcessCpuSeconds();
    const auto start = Clock::now();
    sepia->SetTrackBarPos(1097, position);
    sepia->SendCommand(1097);
    if (!Pump([&] { return dlg.resultsShown > shown && !dlg.PreviewRunning(); })) return state.SkipWithError("no preview");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    cpuSeconds += ProcessCpuSeconds() - cpuStart;
    // Alternating between 10 and 90 makes each pass a real change of the slider.
    position = position == 10 ? 90 : 10;
  }
  // The machine may be shared: the CPU time of all the process's threads per change, and the
  // load it ran under.
  state.counters["cpu_ms_per_change"] = 1000 * cpuSeconds / double(std::max<int64_t>(1, state.iterations()));
  double load[1] = {0};
  // getloadavg returns how many averages it obtained; without one the counter is left out.
  if (getloadavg(load, 1) == 1) state.counters["load_1min"] = load[0];
  state.SetLabel(std::to_string(dlg.preview.reducedPreview.GetWidth()) + "x" +
                 std::to_string(dlg.preview.reducedPreview.GetHeight()) + " preview of 6000x4000");
}
BENCHMARK(BM_SliderChangeToPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PaintWhileComputing(benchmark::State& state) {
  Scene scene;
  FiveEffects(scene.options);
  if (!scene.Open(true)) return state.SkipWithError("no dialog");
  EffectsDlg& dlg = *scene.dlg;
  QVEffectSettingsPanel* sepia = dlg.FindPanel("Sepia");
  if (!sepia || !Pump([&] { return !dlg.PreviewRunning(); })) return state.SkipWithError("no first preview");
  AKWindow* native = dlg.nsWindow.Get();
  int position = 10;
  int during = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Lets the run from the previous pass finish, then starts a new one, all with the timer
    // paused, so that just the repaint is timed.
    Pump([&] { return !dlg.PreviewRunning(); });
    sepia->SetTrackBarPos(1097, position);
    sepia->SendCommand(1097);
    position = position == 10 ? 90 : 10;
    state.ResumeTiming();
    // Marks the whole view as out of date; otherwise DisplayIfNeeded could find nothing to draw.
    dlg.view->SetNeedsDisplay(true);
    native->DisplayIfNeeded();
    // Looked up after the paint, so it counts paints that ended while a preview was still running.
    // A result near 30 means that the repaints really competed with the computation.
    during += dlg.PreviewRunning() ? 1 : 0;
  }
  state.counters["paints_during_run"] = during;
}
BENCHMARK(BM_PaintWhileComputing)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_OpenWithTenPanels(benchmark::State& state) {
  for (auto _ : state) {
    // A new dialog per pass. It is destroyed at the end of the pass, after the time has been
    // taken, so closing is not counted.
    Scene scene;
    EffectsOptions& o = scene.options;
    o.SetDefaults();
    for (int index : {DlgSepia, DlgAmber, DlgBrightness, DlgBorder, DlgCartoon, DlgSharpen, DlgVintage,
                      DlgOldPhoto, DlgUnblur, DlgWatermarkText}) {
      SetDialogEffectEnabled(o, index);
    }
    o.watermarkText = "Text";
    o.brightness.value = 0.2;
    const auto start = Clock::now();
    if (!scene.Open(false)) return state.SkipWithError("no dialog");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // Checks that the ten effects enabled above produced ten panels, as a time for fewer would not
    // be comparable.
    if (scene.dlg->PanelCount() != 10) return state.SkipWithError("not ten panels");
  }
}
BENCHMARK(BM_OpenWithTenPanels)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
