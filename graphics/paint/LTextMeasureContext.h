// A paint context over a 1 x 1 offscreen surface for measuring text without a view.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/paint/LPaintContext.h"

struct LTextRenderFlags {
  bool antialias = true;
  bool secondFlag = false;  // handed to the font's select step, which needs nothing here
};

class LTextMeasureContext : public LPaintContext {
 public:
  LTextMeasureContext(const LFontDescription& description, const LTextRenderFlags& flags);
  LTextMeasureContext(const LFontDescription& description, bool antialias);
  ~LTextMeasureContext() override;

  void SetFont(const LFontDescription& description) { LPaintContext::SetFont(description); }

  // Size of the first characterCount UTF-8 characters on unlimited lines; a count of 0 gives
  // width 0 and the height of one line.
  void MeasureTextSize(float* width, float* height, const char* text, size_t characterCount);
  float MeasureTextWidth(const char* text, size_t characterCount);
  float MeasureTextWidthW(const uint16_t* text, size_t length);
  // Height of the text wrapped at width, rounded up.
  int MeasureTextHeight(const char* text, int width);

  LDrawTextFormat measureFormat;

 private:
  cairo_surface_t* surface_ = nullptr;
};
