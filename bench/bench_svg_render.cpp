// SVG documents to PNG files in memory, ours beside librsvg in the same run and the same way:
// both in-process through their C/C++ interfaces on the same bytes, one thread each (our band
// pool is limited to the calling thread), each encoding its result with cairo's PNG writer.
// Ours: read and build the drawing page, render it into a cairo surface, PNG. librsvg: load the
// handle, render into a cairo image surface, PNG. The ratios (ours / librsvg) are printed at the
// end.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "bench/BenchTimes.h"
#include "codecs/LMemoryOutput.h"
#include "graphics/LCairoPixels.h"
#include "image/model/LImageBuffer.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingPicture.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/svg/LSVGReader.h"

namespace {

// The name becomes the middle of the benchmark names, as in svg_icon_png/ours. PrintRatios builds
// the same strings again to find the times, so the two places must change together.
struct Document {
  const char* name;
  std::string svg;
};

// Documents shaped like what converters meet: an icon, a map of many paths, a chart with text,
// gradients and clips, a page of patterned and dashed shapes.
const std::vector<Document>& Documents() {
  // Built on the first call and handed out unchanged afterwards. The registered benchmarks keep
  // references to the elements, so nothing may be added or removed once this has returned.
  static std::vector<Document> documents;
  if (!documents.empty()) return documents;
  // The fixed seed keeps the random shapes from changing between runs. The low 8 bits of each
  // state are dropped because the low bits of a generator modulo a power of two repeat after short
  // periods. Results lie in 0 to range - 1, and range must be above zero.
  uint32_t seed = 12345;
  auto next = [&](int range) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(range));
  };
  // Holds one formatted element at a time. snprintf cuts off whatever does not fit, which would
  // leave broken XML, so longer elements need a larger buffer. The longest path data here, twelve
  // points of up to 15 characters, takes about 180.
  char buffer[512];
  // An icon: a few paths with curves and arcs, scaled up.
  documents.push_back(
      {"icon",
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 24 24">
<path d="M12 2C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 2zm0 18c-4.41 0-8-3.59-8-8s3.59-8 8-8 8 3.59 8 8-3.59 8-8 8z" fill="#1a73e8"/>
<path d="M10 16.5l6-4.5-6-4.5v9z" fill="#34a853"/><circle cx="12" cy="12" r="1.5" fill="none" stroke="#ea4335" stroke-width=".5"/>
</svg>)svg"});
  // A map: 3000 closed polygons of 12 points with strokes.
  std::string map = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="1200">)";
  for (int i = 0; i < 3000; ++i) {
    const int cx = next(1600), cy = next(1200), r = 5 + next(30);
    std::string d = "M";
    for (int k = 0; k < 12; ++k) {
      // Twelve steps of 30 degrees make one full turn. The x and y offsets each get their own
      // factor from 0.70 to 1.29, which makes the outline ragged: with r = 20 and k = 0 the corner
      // lies 14.0 to 25.8 to the right of the centre.
      const double a = k * 3.14159265 / 6;
      snprintf(buffer, sizeof buffer, "%s%.1f %.1f", k ? " L" : "",
               cx + r * std::cos(a) * (0.7 + next(60) / 100.0),
               cy + r * std::sin(a) * (0.7 + next(60) / 100.0));
      d += buffer;
    }
    // The padding to six digits matters: 0x1a2 must come out as #0001a2, since #1a2 would be read
    // as the short form of another colour.
    snprintf(buffer, sizeof buffer,
             "<path d=\"%sZ\" fill=\"#%06x\" stroke=\"#333\" stroke-width=\"0.5\"/>", d.c_str(),
             next(0xFFFFFF));
    map += buffer;
  }
  map += "</svg>";
  documents.push_back({"map", map});
  // A chart: gradient bars, clipped grid, 200 labels.
  std::string chart =
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1200" height="800" font-family="sans-serif">
<defs><linearGradient id="bar" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#4285f4"/><stop offset="1" stop-color="#0b3d91"/></linearGradient>
<clipPath id="plot"><rect x="60" y="40" width="1100" height="700"/></clipPath></defs>
<g clip-path="url(#plot)">)svg";
  for (int i = 0; i < 100; ++i) {
    // The last bar starts at 62 + 99 * 11 = 1151 and ends at 1159, just inside the clip's right
    // edge at 1160; the last grid line is at 40 + 99 * 7 = 733, above its lower edge at 740. Top
    // and height are drawn separately, so a bar can reach below 740, where the clip cuts it.
    snprintf(buffer, sizeof buffer,
             "<rect x=\"%d\" y=\"%d\" width=\"8\" height=\"%d\" fill=\"url(#bar)\"/>"
             "<line x1=\"60\" y1=\"%d\" x2=\"1160\" y2=\"%d\" stroke=\"#ddd\"/>",
             62 + i * 11, 740 - (100 + next(600)), 100 + next(600), 40 + i * 7, 40 + i * 7);
    chart += buffer;
  }
  // Ends the clipped group, so the labels that follow are drawn over the whole 1200 x 800 area.
  chart += "</g>";
  for (int i = 0; i < 200; ++i) {
    snprintf(buffer, sizeof buffer,
             "<text x=\"%d\" y=\"%d\" font-size=\"%d\" text-anchor=\"middle\">Label %d</text>",
             next(1200), next(800), 10 + next(10), i);
    chart += buffer;
  }
  chart += "</svg>";
  documents.push_back({"chart", chart});
  // Shapes with patterns, dashes and transforms.
  std::string shapes = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000">
<defs><pattern id="dots" width="16" height="16" patternUnits="userSpaceOnUse"><circle cx="8" cy="8" r="4" fill="#c33"/></pattern>
<radialGradient id="glow"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#fa0" stop-opacity="0"/></radialGradient></defs>)svg";
  for (int i = 0; i < 400; ++i) {
    // Every fourth rectangle takes the pattern fill, 100 of the 400. The circle has no centre of
    // its own and so sits on the rectangle's corner, the origin of the rotated group; its gradient
    // fades to transparent, which forces blending with what lies below.
    snprintf(
        buffer, sizeof buffer,
        "<g transform=\"translate(%d %d) rotate(%d)\"><rect width=\"%d\" height=\"%d\" rx=\"4\" "
        "fill=\"%s\" stroke=\"#000\" stroke-dasharray=\"6 3\"/><circle r=\"%d\" "
        "fill=\"url(#glow)\"/></g>",
        next(1000), next(1000), next(360), 20 + next(60), 20 + next(60),
        i % 4 == 0 ? "url(#dots)" : "#5c8", 5 + next(20));
    shapes += buffer;
  }
  shapes += "</svg>";
  documents.push_back({"shapes", shapes});
  return documents;
}

// Cairo hands over the PNG in pieces, so each call appends to the string behind closure. Returning
// success tells cairo to go on.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The page, surface and byte string are made and released inside the loop, so their allocation and
// release count in the time, as they do in Librsvg.
void Ours(benchmark::State& state, const Document& document, bool png) {
  LParallelBands::SetThreadLimit(1);
  LDefaultProgressHandler progress;
  for (auto _ : state) {
    LDrawingPage page;
    if (DecodeSvgToPage(&progress, reinterpret_cast<const uint8_t*>(document.svg.data()),
                        document.svg.size(), std::string(), &page) != 0) {
      state.SkipWithError("decode failed");
      return;
    }
    cairo_surface_t* surface = nullptr;
    RenderDrawingPageToSurface(&progress, &page, nullptr, &surface);
    std::string bytes;
    // Without png the string stays empty, and the time covers reading and drawing only.
    if (png) cairo_surface_write_to_png_stream(surface, AppendBytes, &bytes);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_surface_destroy(surface);
    benchmark::DoNotOptimize(bytes.data());
  }
  LParallelBands::SetThreadLimit(0);
}

void Librsvg(benchmark::State& state, const Document& document, bool png) {
  for (auto _ : state) {
    GError* error = nullptr;
    // Parsing anew in each pass matches Ours, which decodes the document each time.
    RsvgHandle* handle = rsvg_handle_new_from_data(
        reinterpret_cast<const guint8*>(document.svg.data()), document.svg.size(), &error);
    if (!handle) {
      state.SkipWithError("librsvg failed");
      return;
    }
    // CSS counts 96 pixels to the inch, so lengths in physical units would come out in CSS pixels.
    rsvg_handle_set_dpi(handle, 96);
    gdouble w = 0, h = 0;
    rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h);
    // Rounding up keeps a partly covered last column or row when a size is fractional; the map
    // gives 1600 x 1200 exactly.
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(w)), int(std::ceil(h)));
    cairo_t* cr = cairo_create(surface);
    // A viewport of the document's own size leaves it unscaled, apart from its viewBox: the icon's
    // 24 units become 512 pixels.
    RsvgRectangle viewport = {0, 0, w, h};
    rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    std::string bytes;
    if (png) cairo_surface_write_to_png_stream(surface, AppendBytes, &bytes);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    benchmark::DoNotOptimize(bytes.data());
  }
}

// Below 1 ours is faster. A document counts only when both times are above zero, so a filtered run
// gives the mean of the pairs it has, or no mean line at all.
void PrintRatios(const TimeKeepingReporter& times) {
  for (const char* kind : {"png", "pixels"}) {
    printf("\nours / librsvg (in-process, one thread each, %s):\n",
           strcmp(kind, "png") == 0 ? "PNG file in memory" : "pixels only, no PNG");
    double product = 1;
    int n = 0;
    for (const Document& d : Documents()) {
      const std::string base = std::string("svg_") + d.name + "_" + kind;
      const double ours = times.Find(base + "/ours");
      const double theirs = times.Find(base + "/librsvg");
      if (ours > 0 && theirs > 0) {
        printf("  %-8s %.2fx\n", d.name, ours / theirs);
        product *= ours / theirs;
        ++n;
      }
    }
    // The geometric mean suits ratios: 0.50 and 2.00 cancel to 1.00, where the arithmetic mean
    // would say 1.25.
    if (n) printf("  geometric mean %.2fx\n", std::pow(product, 1.0 / n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const Document& d : Documents()) {
    for (bool png : {true, false}) {
      const std::string base = std::string("svg_") + d.name + (png ? "_png" : "_pixels");
      // The lambda refers to the element inside the static vector, which outlives the loop, while
      // png is a loop variable and is copied. Process CPU time includes helper threads, and real
      // time is what decides the iteration count.
      benchmark::RegisterBenchmark((base + "/ours").c_str(),
                                   [&d, png](benchmark::State& s) { Ours(s, d, png); })
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->UseRealTime();
      benchmark::RegisterBenchmark((base + "/librsvg").c_str(),
                                   [&d, png](benchmark::State& s) { Librsvg(s, d, png); })
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->UseRealTime();
    }
  }
  return RunBenchmarksAndPrintRatios(argc, argv, PrintRatios);
}
