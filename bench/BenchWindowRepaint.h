// Full repaints of a window timed through the headless host's display pass: the window is shown
// and drawn once (fonts loaded, backing surface made) before timing.
#pragma once

#include <benchmark/benchmark.h>

#include "gui/framework/LWindow.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "platform/appkit/AKWindow.h"

inline void TimeFullRepaints(benchmark::State& state, LWindow& window) {
  window.ShowWindow(true);
  AKWindow* native = window.nsWindow.Get();
  native->Display();
  for (auto _ : state) {
    window.view->SetNeedsDisplay(true);
    native->DisplayIfNeeded();
  }
  benchmark::DoNotOptimize(AKHeadlessHost::GetDefault()->GetDisplayCount(native));
}
