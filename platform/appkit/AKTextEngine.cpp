#include "platform/appkit/AKTextEngine.h"

#include <pango/pangocairo.h>

#include <vector>

namespace {

struct ThreadTextEngine {
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
  cairo_surface_t* scratchSurface = nullptr;
  cairo_t* scratch = nullptr;
  std::vector<PangoFontset*> kept;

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
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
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
  thread_local ThreadTextEngine engine;
  return engine;
}

}  // namespace

PangoContext* GetThreadPangoContext() { return Engine().Context(); }

void KeepThreadFontset(PangoFontset* fontset) {
  if (fontset) Engine().kept.push_back(fontset);
}

PangoLayout* CreateThreadLayout() { return pango_layout_new(GetThreadPangoContext()); }

cairo_t* GetThreadScratchContext() {
  cairo_t* cr = Engine().Scratch();
  cairo_new_path(cr);
  cairo_identity_matrix(cr);
  return cr;
}
