// One paint of a drawing shape (its stroke or its fill): nothing, a solid colour, a linear or
// radial gradient, or an image pattern.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/LGuiColor.h"
#include "graphics/desktop/LGuiBrush.h"
#include "image/model/LImageBuffer.h"

class LDrawingPage;

struct LDrawingPaint {
  enum : int {
    kNone = 0,
    kSolid = 1,
    kLinearGradient = 2,
    kRadialGradient = 3,
    kImagePattern = 4,
  };
  static constexpr uint64_t kMaxStops = LGuiGradientStops::kMaxStops;

  LDrawingPaint();
  // Full copies, spread hint and extend flags included.
  LDrawingPaint(const LDrawingPaint& other);
  LDrawingPaint& operator=(const LDrawingPaint& other);

  // The copy producers use to store a separately built paint into a shape: kind, colour, at
  // most 20 stops, gradient transform, geometry and, for an image pattern, a deep copy of the
  // tile (emptied when it cannot be copied) and its cell. The spread hint and the extend flags
  // stay. False only when a tile was due and could not be copied.
  bool CopyFrom(const LDrawingPaint& source);
  // The point a radial gradient starts from: its focus, or its centre.
  void RadialStart(float* x, float* y) const;

  int kind = kNone;
  LGuiColorAlpha colour;  // black, alpha 255
  // Linear: x1, y1, x2, y2. Radial: centre x, centre y, radius, radius.
  float geometry[4] = {};
  // Radial: where the gradient starts when that is not the centre (kept on the circle).
  bool hasFocus = false;
  float focus[2] = {};
  // Radial: the radius of the circle about the start where the first stop's colour begins.
  float focalRadius = 0;
  // Stop positions 0...1 and colours; stopCount never above 20 after a copy.
  LGuiGradientStops stops;
  // What a PDF shading asks for the owning shape's spreadMethod (0 pad, 1 reflect, 2 repeat).
  uint8_t spreadHint = 1;
  float gradientTransform[16];  // gradient or pattern space to item space; identity
  LImageBuffer patternImage;    // the tile of an image pattern
  // What the tile was drawn from, its pixels as the page's units (null for an image pattern of
  // pixels only): a renderer whose device scale differs draws it again at that scale, so that
  // cell edges stay sharp and tiles meet without seams. Shared by the copies; never changed.
  std::shared_ptr<const LDrawingPage> patternCell;
  // The tile's size in pattern units (the space the pattern transform maps to item space), by
  // which the tile was sized in pixels.
  float patternCellSize[2] = {};
  // What the cell's drawing is multiplied by when drawn again: the opacity folded into the tile's
  // pixels after they were drawn (the fill or stroke opacity of the shape it paints).
  float patternCellAlpha = 1;
  bool extendStart = false;     // a PDF shading extends before its start
  bool extendEnd = false;       // ... and beyond its end
};
