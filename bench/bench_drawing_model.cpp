// Building and releasing drawing pages as the PDF and SVG producers do: many small path items,
// one span per glyph, long polygons flattened for the renderers.
#include <benchmark/benchmark.h>

#include "vector/LDrawingItems.h"
#include "vector/LDrawingPage.h"

namespace {

// Measures the drawing model with a workload size taken from the benchmark argument. The page and
// text benchmarks create their container inside the timed loop, so its release at the end of each
// pass is timed too. The polygon benchmark builds its points beforehand and times only their
// conversion to an array of floats.
void BM_BuildPathPage(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    LDrawingPage page;
    for (int i = 0; i < count; ++i) {
      auto* path = new LDrawingPath;
      const float x = float(i % 500), y = float(i / 500);
      const float move[2] = {x, y}, line[2] = {x + 1, y};
      const float cubic[6] = {x + 1, y + 1, x, y + 1, x, y + 0.5f};
      path->AppendCommand(LDrawingPathCommand::kMoveTo, move, 2);
      path->AppendCommand(LDrawingPathCommand::kLineTo, line, 2);
      path->AppendCommand(LDrawingPathCommand::kCubicTo, cubic, 6);
      path->AppendCommand(LDrawingPathCommand::kClose, nullptr, 0);
      path->fill.kind = LDrawingPaint::kSolid;
      page.AppendItem(path);
    }
    benchmark::DoNotOptimize(page.items.Last());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BuildPathPage)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_BuildGlyphSpans(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    LDrawingText text;
    text.SetFontFamily("Helvetica");
    // Lays the glyphs out in rows of 80, 6 units apart and 12 between rows: glyph 165 lands at x
    // 30, y 24.
    for (int i = 0; i < count; ++i) text.AppendSpan("g", float(i % 80) * 6, float(i / 80) * 12);
    benchmark::DoNotOptimize(text.spans.Last());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BuildGlyphSpans)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PolygonToArray(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  LDrawingPolygon polygon;
  // The y value cycles through 0 to 7, giving a sawtooth instead of a straight line.
  for (int i = 0; i < count; ++i) polygon.AppendPoint(float(i), float(i & 7));
  // Declared outside the loop, so every pass writes to the same array and count.
  LArray<float> pairs;
  uint64_t n = 0;
  for (auto _ : state) {
    PointListToArray(polygon.points, &pairs, &n);
    benchmark::DoNotOptimize(pairs.Get());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PolygonToArray)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
