// Where a font binding delivers a glyph's outline: moves, lines and cubic curves (quadratic
// pieces already raised to cubic) in the font's units / 64. The binding needs no path type of its
// own; the PDF reader's paths take the outline through an adapter of theirs.
#pragma once

class LGlyphOutlineSink {
 public:
  struct Point {
    double x = 0;
    double y = 0;
  };

  virtual ~LGlyphOutlineSink() = default;
  // A move starts a subpath. Each call answers false when it could not take the piece (memory
  // refused), which ends the outline.
  virtual bool MoveTo(Point to) = 0;
  virtual bool LineTo(Point to) = 0;
  virtual bool CurveTo(Point control1, Point control2, Point to) = 0;
};
