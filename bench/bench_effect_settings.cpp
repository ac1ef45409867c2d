// The settings records on the paths that run per file or per preview: copying effect settings
// (curves included), snapshotting the conversion settings with many per-file entries, the
// activity test over the whole effect list, the resize target, and loading and saving the
// effect settings from a store that holds them.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "base/settings/LSettings.h"
#include "options/ConversionOptions.h"
#include "options/EffectNames.h"

namespace {

// Each benchmark here prepares its data before the timed loop, so the loop holds little beyond the
// call being measured. EditedEffects() is the shared fixture: defaults plus four edited curves, a
// watermark text and noise reduction. The benchmarks that touch the settings store create a
// ScratchConfig first, which points XDG_CONFIG_HOME at a temporary folder. Being declared first,
// it is also destroyed last, after the options objects that may use the store.
EffectsOptions EditedEffects() {
  EffectsOptions effects;
  effects.SetDefaults();
  effects.colorCurves.enabled = true;
  for (int channel = 0; channel < 4; ++channel) {
    effects.colorCurves.Channel(channel).InsertPoint(64 + channel, 80);
    effects.colorCurves.Channel(channel).InsertPoint(192, 170 + channel);
    effects.colorCurves.Channel(channel).ComputeTable();
  }
  effects.watermarkText = "Copyright";
  effects.noiseReduction.enabled = true;
  return effects;
}

// A private configuration folder for the store benchmarks, removed afterwards.
class ScratchConfig {
 public:
  ScratchConfig() {
    // mkdtemp replaces the six X characters in place, so folder_ has to be a writable array. The
    // 19-character path and its terminator fit in the 32 bytes.
    ok_ = mkdtemp(folder_) != nullptr;
    if (ok_) setenv("XDG_CONFIG_HOME", folder_, 1);
  }
  ~ScratchConfig() {
    if (!ok_) return;
    for (const char* file :
         {"/com.ostrelsoftware.quorvanta.plist", "/.com.ostrelsoftware.quorvanta.plist.lock"}) {
      // rmdir removes empty folders only, so the store's file and its lock go first. A file that
      // was never created just makes unlink fail, which is ignored.
      unlink((std::string(folder_) + file).c_str());
    }
    rmdir(folder_);
    unsetenv("XDG_CONFIG_HOME");
  }
  bool ok() const { return ok_; }

 private:
  char folder_[32] = "/tmp/qvbench.XXXXXX";
  bool ok_ = false;
};

void BM_EffectsOptionsCopy(benchmark::State& state) {
  const EffectsOptions source = EditedEffects();
  EffectsOptions target;
  for (auto _ : state) {
    // From the second pass on, the target already holds equal contents, so this mostly times
    // assignment over a filled object.
    target = source;
    benchmark::DoNotOptimize(&target);
  }
}
BENCHMARK(BM_EffectsOptionsCopy);

void BM_ConversionOptionsCopy(benchmark::State& state) {
  ScratchConfig config;
  // SkipWithError does not leave the function by itself; the return keeps the benchmark from going
  // on without its private folder.
  if (!config.ok()) return state.SkipWithError("no temporary folder");
  ConversionOptions options;
  const EffectsOptions effects = EditedEffects();
  for (int i = 0; i < state.range(0); ++i) {
    options.SetFileEffects(
        ("/home/user/Pictures/Holiday/IMG_" + std::to_string(i) + ".JPG").c_str(), effects);
  }
  for (auto _ : state) {
    // The copy lives inside the loop, so the measured time includes its destruction.
    ConversionOptions copy(options);
    benchmark::DoNotOptimize(&copy);
  }
  // Counts entries rather than copies: 10 iterations with 1000 entries report 10000 items, which
  // makes the two sizes comparable.
  state.SetItemsProcessed(int64_t(state.iterations() * state.range(0)));
}
BENCHMARK(BM_ConversionOptionsCopy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_HasAnyEffect(benchmark::State& state) {
  EffectsOptions effects;
  effects.SetDefaults();
  for (auto _ : state) benchmark::DoNotOptimize(effects.HasAnyEffect());
}
BENCHMARK(BM_HasAnyEffect);

void BM_IsEffectActiveByName(benchmark::State& state) {
  EffectsOptions effects = EditedEffects();
  for (auto _ : state) {
    benchmark::DoNotOptimize(effects.IsEffectActive("Noise Reduction"));
  }
}
BENCHMARK(BM_IsEffectActiveByName);

void BM_ResizeTarget(benchmark::State& state) {
  EffectsOptions effects;
  effects.resize.resize.scaleOptions = ResizeModeOriginalAspectRatio;
  effects.resize.resize.width = 1920;
  for (auto _ : state) {
    // Set again on each pass, so a size changed by the call cannot become the input of the next
    // one.
    int32_t w = 6000, h = 4000;
    effects.GetResizeTarget(w, h, 300);
    benchmark::DoNotOptimize(w + h);
  }
}
BENCHMARK(BM_ResizeTarget);

void BM_EffectsOptionsLoad(benchmark::State& state) {
  ScratchConfig config;
  if (!config.ok()) return state.SkipWithError("no temporary folder");
  // Fills the empty store before timing starts, so that Load finds saved values.
  EditedEffects().Save();
  EffectsOptions loaded;
  for (auto _ : state) {
    loaded.Load();
    benchmark::DoNotOptimize(&loaded);
  }
}
BENCHMARK(BM_EffectsOptionsLoad)->Unit(benchmark::kMillisecond);

// Saving settings that the store already holds: every key compared, none written.
void BM_EffectsOptionsSaveUnchanged(benchmark::State& state) {
  ScratchConfig config;
  if (!config.ok()) return state.SkipWithError("no temporary folder");
  const EffectsOptions effects = EditedEffects();
  // This first save does the writing, outside the timed loop.
  effects.Save();
  for (auto _ : state) effects.Save();
}
BENCHMARK(BM_EffectsOptionsSaveUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
