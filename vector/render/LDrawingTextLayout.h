// Text of the drawing model laid out with the calling thread's text engine: the reader measures
// runs with it and the renderers draw them, so both see the same widths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/LFontDescription.h"

typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;

// What a text item sets beyond its font: space added between characters (drawing units), an
// overline, and the weight of its face (100 to 1000; 0 takes the font's bold bit).
struct LDrawingTextExtras {
  float letterSpacing = 0;
  bool overline = false;
  int weight = 0;
  // Underlines, overlines and lines through drawn in this colour (8-bit channels) rather than
  // the text's paint: the paint of the element that asked for them, not of a run inside it.
  bool hasDecorationColour = false;
  uint8_t decorationColour[3] = {};
};

class LDrawingTextLayout {
 public:
  // The family may be a CSS list ("Arial, 'DejaVu Sans', sans-serif"); the size is in drawing
  // units, one unit drawn as one point of the engine. A weight of 0 takes the extras' weight, and
  // without one the bold bit (700).
  explicit LDrawingTextLayout(const LFontDescription& font, int weight = 0,
                              const LDrawingTextExtras& extras = {});
  ~LDrawingTextLayout();
  LDrawingTextLayout(const LDrawingTextLayout&) = delete;
  LDrawingTextLayout& operator=(const LDrawingTextLayout&) = delete;

  // False when the size cannot be drawn (not positive, not finite).
  bool IsUsable() const { return layout_ != nullptr; }
  void SetText(const char* text, size_t length);
  // The logical advance and the line height of the text set.
  void Measure(double* width, double* height) const;
  // Distance from the top of the line to the baseline.
  double Baseline() const;
  // Ascent and descent of the font.
  void GetFontExtents(double* ascent, double* descent) const;
  PangoLayout* Get() const { return layout_; }

 private:
  PangoLayout* layout_ = nullptr;
  PangoFontDescription* description_ = nullptr;
};
