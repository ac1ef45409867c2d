/*
 * Measures text where there is no view to paint in. The constructor makes a one-pixel cairo
 * surface and context, attaches them to the paint context it derives from and sets the font. The
 * measuring calls then cut or copy the text and hand it to the inherited MeasureText with
 * measureFormat and a box whose open sides are the largest float.
 */
#include "graphics/paint/LTextMeasureContext.h"

#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/strings/LUnicode.h"

namespace {

constexpr float kHuge = 3.4028235e38f;

}  // namespace

LTextMeasureContext::LTextMeasureContext(const LFontDescription& description,
                                         const LTextRenderFlags& flags) {
  // Wrapping is on for MeasureTextHeight; the other calls pass an unlimited width.
  measureFormat.wordWrap = 1;
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface_);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    // cairo_create returns an error object rather than null, and that object has to be destroyed
    // as well.
    cairo_destroy(cr);
    return;
  }
  AttachContext(cr);
  LPaintContext::SetFont(description);
  SetShouldAntialias(flags.antialias);
  font.Select();
}

LTextMeasureContext::LTextMeasureContext(const LFontDescription& description, bool antialias)
    : LTextMeasureContext(description, LTextRenderFlags{antialias, false}) {}

LTextMeasureContext::~LTextMeasureContext() {
  // ResetClip runs while the context is still attached. The member is then cleared before the
  // destroy, so the base destructor, which runs later, finds no dead context.
  cairo_t* cr = context;
  ResetClip();
  context = nullptr;
  if (cr) cairo_destroy(cr);
  if (surface_) cairo_surface_destroy(surface_);
}

void LTextMeasureContext::MeasureTextSize(float* width, float* height, const char* text,
                                          size_t characterCount) {
  if (!context) {
    if (width) *width = 0;
    if (height) *height = 0;
  }
  const LTextBox unlimited{0, 0, kHuge, kHuge};
  if (characterCount == 0) {
    // Any letter would do: only the height is kept, and the width is overwritten with 0.
    MeasureText(width, height, "A", &measureFormat, unlimited);
    if (width) *width = 0;
    return;
  }
  if (!text) text = "";
  std::string head(text, Utf8CharsToBytes(text, characterCount));
  MeasureText(width, height, head.c_str(), &measureFormat, unlimited);
}

float LTextMeasureContext::MeasureTextWidth(const char* text, size_t characterCount) {
  float width = 0;
  MeasureTextSize(&width, nullptr, text, characterCount);
  return width;
}

float LTextMeasureContext::MeasureTextWidthW(const uint16_t* text, size_t length) {
  if (length == 0 || !context || !text) return 0;
  // The caller's text need not end in 0 within length, so a terminated copy is measured.
  std::vector<uint16_t> copy(text, text + length);
  copy.push_back(0);
  float width = 0;
  MeasureTextW(&width, nullptr, copy.data(), &measureFormat, LTextBox{0, 0, kHuge, kHuge});
  return width;
}

int LTextMeasureContext::MeasureTextHeight(const char* text, int width) {
  if (!context) return 0;
  float height = 0;
  MeasureText(nullptr, &height, text, &measureFormat, LTextBox{0, 0, float(width), kHuge});
  return int(std::ceil(height));
}
