/*
 * Supplies each thread with a pango context and a scratch cairo context made on demand, and
 * measures text either by a real layout or by plain arithmetic. The nominal functions touch no
 * pango object, and the ByEngine ones go through the thread's context. A process-wide flag, which
 * counts only on the main thread, tells callers which kind to use.
 */
#include "platform/appkit/AKTextEngine.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/LRunLoop.h"
#include "platform/appkit/AKFont.h"

namespace {

struct ThreadTextEngine {
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
  cairo_surface_t* scratchSurface = nullptr;
  cairo_t* scratch = nullptr;
  std::vector<PangoFontset*> kept;

  // Users go before what they use: fontsets first, the font map last. Members never created are
  // still null and are skipped.
  ~ThreadTextEngine() {
    for (PangoFontset* fontset : kept) g_object_unref(fontset);
    if (scratch) cairo_destroy(scratch);
    if (scratchSurface) cairo_surface_destroy(scratchSurface);
    if (context) g_object_unref(context);
    if (fontMap) g_object_unref(fontMap);
  }

  PangoContext* Context() {
    if (context) return context;
    fontMap = pango_cairo_font_map_new();
    context = pango_font_map_create_context(fontMap);
    pango_cairo_context_set_resolution(context, 72.0);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    // Without metric hinting or rounded positions, advances scale evenly with the font size, so a
    // layout keeps its proportions at any zoom.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    // The context keeps its own copy of the options.
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    return context;
  }

  cairo_t* Scratch() {
    if (!scratch) {
      scratchSurface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
      scratch = cairo_create(scratchSurface);
    }
    return scratch;
  }
};

ThreadTextEngine& Engine() {
  // Built at a thread's first call and destroyed when that thread ends, so it needs no lock.
  thread_local ThreadTextEngine engine;
  return engine;
}

// Relaxed access is enough, as no other data is published through the flag.
std::atomic<bool> gNominalWindowText{false};

constexpr double kNominalAdvance = 0.6, kNominalLine = 17.0 / 13.0, kNominalAscent = 1.0;

// A font without a size measures at the system font's.
double NominalEm(double points) { return points > 0 ? points : kAKSystemFontSize; }

}  // namespace

void SetNominalWindowText(bool on) { gNominalWindowText.store(on, std::memory_order_relaxed); }

void EndNominalWindowText() {
  // Calls from other threads change nothing, as their text is measured for real anyway.
  if (LRunLoop::IsMainThread()) gNominalWindowText.store(false, std::memory_order_relaxed);
}

bool WindowTextIsNominal() {
  return gNominalWindowText.load(std::memory_order_relaxed) && LRunLoop::IsMainThread();
}

void NominalTextSize(double points, const char* text, double wrapWidth, double* width,
                     double* height) {
  const double em = NominalEm(points), advance = kNominalAdvance * em;
  // Widths of 1e30 and more count as unlimited, like 0.
  const bool wraps = wrapWidth > 0 && wrapWidth < 1e30;
  double widest = 0, lines = 0;
  for (const char* p = text ? text : "";;) {
    double characters = 0;
    // UTF-8 continuation bytes are skipped, so a character of several bytes counts once.
    for (; *p && *p != '\n'; ++p) characters += (static_cast<uint8_t>(*p) & 0xC0) != 0x80;
    const double lineWidth = characters * advance;
    // Rows come from the width alone, not from word boundaries: 20 characters at 13 points are 156
    // wide, which at a wrap width of 100 gives 2 rows, 100 wide and 34 high.
    const double rows = wraps && lineWidth > wrapWidth ? std::ceil(lineWidth / wrapWidth) : 1;
    widest = std::max(widest, wraps ? std::min(lineWidth, wrapWidth) : lineWidth);
    lines += rows;
    // Stops at the terminator but steps over a line break, so "a" followed by a break counts as
    // two lines, and empty or null text as one.
    if (!*p++) break;
  }
  if (width) *width = widest;
  if (height) *height = lines * em * kNominalLine;
}

void NominalFontMetrics(double points, double* ascent, double* descent) {
  const double em = NominalEm(points);
  if (ascent) *ascent = kNominalAscent * em;
  if (descent) *descent = (kNominalLine - kNominalAscent) * em;
}

int NominalWrappedLines(double points, const char* text, double width) {
  const double em = NominalEm(points);
  double height = 0;
  NominalTextSize(em, text, std::max(1.0, width), nullptr, &height);
  // Dividing by the line height recovers the row count; rounding absorbs floating-point error that
  // truncation could turn into one line too few.
  return int(std::lround(height / (em * kNominalLine)));
}

void MeasureTextLineByEngine(const PangoFontDescription* font, const char* text, double* width,
                             double* height) {
  PangoLayout* layout = CreateThreadLayout();
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text ? text : "", -1);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  if (width) *width = double(logical.width) / PANGO_SCALE;
  if (height) *height = double(logical.height) / PANGO_SCALE;
}

int CountWrappedLinesByEngine(const PangoFontDescription* font, const char* text, double width) {
  PangoLayout* layout = CreateThreadLayout();
  pango_layout_set_font_description(layout, font);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  // The floor of 1 keeps a zero or negative width from reaching pango, where a negative one means
  // unlimited.
  pango_layout_set_width(layout, int(std::max(1.0, width) * PANGO_SCALE));
  pango_layout_set_text(layout, text, -1);
  const int lines = pango_layout_get_line_count(layout);
  g_object_unref(layout);
  return lines;
}

void MeasureFontMetricsByEngine(const PangoFontDescription* font, double* ascent, double* descent) {
  // A null language makes pango use the context's own.
  PangoFontMetrics* metrics = pango_context_get_metrics(GetThreadPangoContext(), font, nullptr);
  if (ascent) *ascent = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE);
  if (descent) *descent = pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE);
  pango_font_metrics_unref(metrics);
}

PangoContext* GetThreadPangoContext() { return Engine().Context(); }

void KeepThreadFontset(PangoFontset* fontset) {
  if (fontset) Engine().kept.push_back(fontset);
}

PangoLayout* CreateThreadLayout() { return pango_layout_new(GetThreadPangoContext()); }

cairo_t* GetThreadScratchContext() {
  cairo_t* cr = Engine().Scratch();
  // The context is shared by all users on the thread, so the last one's path and transform are
  // cleared; other state, such as a clip, carries over. The engine owns it, and callers must not
  // destroy it.
  cairo_new_path(cr);
  cairo_identity_matrix(cr);
  return cr;
}
