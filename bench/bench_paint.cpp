// Drawing hot paths: text layout, path fills, stroke outlines and the image paint context's
// round trip between straight and premultiplied pixels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiPath.h"
#include "graphics/paint/LImageBufferPaintContext.h"
#include "graphics/paint/LTextMeasureContext.h"
#include "image/model/PixelFormats.h"

namespace {

const char* kParagraph =
    "Batch conversion draws text watermarks onto every image it writes, so measuring and laying "
    "out a paragraph like this one happens once per file and per worker thread, wrapped at word "
    "boundaries and trimmed with an ellipsis when it does not fit its box.";

void BM_TextLayout(benchmark::State& state) {
  LFontDescription font;
  font.SetFaceName("DejaVu Sans");
  font.size = 12;
  font.sizeUnit = LFontDescription::kUnitPoints;
  LTextMeasureContext context(font, true);
  LDrawTextFormat format;
  format.wordWrap = 1;
  format.trimming = int(state.range(0));
  for (auto _ : state) {
    float w = 0, h = 0;
    context.MeasureText(&w, &h, kParagraph, &format, LTextBox{0, 0, 300, 60});
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_TextLayout)->Arg(0)->Arg(3);

LGuiPath Star(int points, float cx, float cy, float r) {
  LGuiPath path;
  std::vector<float> xy;
  for (int i = 0; i < points; ++i) {
    double a = i * 2 * M_PI * (points / 2 - 1) / points;
    xy.push_back(float(cx + r * std::cos(a)));
    xy.push_back(float(cy + r * std::sin(a)));
  }
  path.AddLines(xy.data(), points);
  path.CloseFigure();
  path.AddEllipse(cx, cy, r / 3, r / 4);
  return path;
}

void BM_PathFill(benchmark::State& state) {
  LImageBuffer image;
  image.Create(1024, 1024, PixelFormatBGRA32);
  uint32_t white = 0xFFFFFFFF;
  image.Fill(&white);
  LImageBufferPaintContext surface(&image);
  LGuiPath star = Star(101, 512, 512, 480);
  LGuiLinearGradientBrush gradient;
  gradient.x2 = 1024;
  LGuiColorAlpha colours[3] = {MakeGuiColorAlpha(255, 0, 0), MakeGuiColorAlpha(0, 255, 0),
                               MakeGuiColorAlpha(0, 0, 255, 128)};
  const float positions[3] = {0.1f, 0.5f, 0.8f};
  gradient.SetStops(colours, positions, 3);
  LGuiSolidBrush solid(MakeGuiColor(20, 40, 60));
  const LGuiSolidBrush* brush = state.range(0) ? &gradient : &solid;
  for (auto _ : state) surface->FillPath(brush, star);
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_PathFill)->Arg(0)->Arg(1);

void BM_StrokeOutline(benchmark::State& state) {
  LGuiPath path = Star(51, 400, 400, 380);
  path.AddArc(0, 0, 800, 600, 10, 300);
  for (auto _ : state) benchmark::DoNotOptimize(path.CreateStrokedOutline(nullptr, 6));
}
BENCHMARK(BM_StrokeOutline);

void BM_ImageContextRoundTrip(benchmark::State& state) {
  int side = int(state.range(0));
  LImageBuffer image;
  image.Create(side, side, PixelFormatBGRA32);
  uint32_t halfRed = 0x80FF0000;
  image.Fill(&halfRed);
  LGuiSolidBrush blue(MakeGuiColorAlpha(0, 0, 255, 200));
  for (auto _ : state) {
    LImageBufferPaintContext surface(&image);
    surface->FillRect(&blue, 0, 0, side / 2.0f, side / 2.0f);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(side) * side * 4);
}
BENCHMARK(BM_ImageContextRoundTrip)->Arg(512)->Arg(2048);

}  // namespace
BENCHMARK_MAIN();
