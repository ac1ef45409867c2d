/*
 * Copies paints at two depths: CopyFrom transfers what a producer built, and assignment adds the
 * spread hint and extend flags on top. The copy constructor starts from the defaults and then
 * assigns.
 */
#include "vector/LDrawingPaint.h"

#include <algorithm>
#include <cstring>

#include "vector/LDrawingMatrix.h"

LDrawingPaint::LDrawingPaint() { SetDrawingMatrixIdentity(gradientTransform); }

LDrawingPaint::LDrawingPaint(const LDrawingPaint& other) : LDrawingPaint() { *this = other; }

LDrawingPaint& LDrawingPaint::operator=(const LDrawingPaint& other) {
  if (&other == this) return *this;
  CopyFrom(other);
  spreadHint = other.spreadHint;
  extendStart = other.extendStart;
  extendEnd = other.extendEnd;
  return *this;
}

bool LDrawingPaint::CopyFrom(const LDrawingPaint& source) {
  if (&source == this) return true;
  kind = source.kind;
  colour = source.colour;
  // A producer may have counted past the arrays; never read beyond them.
  const uint64_t n = std::min<uint64_t>(source.stops.stopCount, kMaxStops);
  // Both arrays are cut to the same n, which also becomes the stored count: 25 counted stops copy
  // as 20.
  std::copy_n(source.stops.positions, n, stops.positions);
  std::copy_n(source.stops.colors, n, stops.colors);
  stops.stopCount = n;
  memcpy(gradientTransform, source.gradientTransform, sizeof(gradientTransform));
  memcpy(geometry, source.geometry, sizeof(geometry));
  hasFocus = source.hasFocus;
  memcpy(focus, source.focus, sizeof(focus));
  focalRadius = source.focalRadius;
  // For other kinds the target keeps its old tile and cell, so kind decides whether they mean
  // anything.
  if (kind != kImagePattern) return true;
  patternCell = source.patternCell;
  memcpy(patternCellSize, source.patternCellSize, sizeof(patternCellSize));
  patternCellAlpha = source.patternCellAlpha;
  if (patternImage.CopyFrom(source.patternImage)) return true;
  patternImage.Clear();
  // A source without a valid tile had nothing to copy, so that still counts as success.
  return !source.patternImage.IsValid();
}

void LDrawingPaint::RadialStart(float* x, float* y) const {
  *x = hasFocus ? focus[0] : geometry[0];
  *y = hasFocus ? focus[1] : geometry[1];
}
