#include "vector/LDrawingItem.h"

#include <cstring>

#include "base/strings/LUnicode.h"
#include "vector/LDrawingMatrix.h"

void CopyDrawingText(char (&field)[260], const char* text) {
  // Through a scratch copy, so that a text taken from the field itself stays intact.
  char copy[sizeof(field)];
  const uint64_t n = Utf8CopyTruncated(copy, text ? text : "", sizeof(copy));
  memcpy(field, copy, n + 1);
}

LDrawingItem::LDrawingItem(int itemKind, const char* itemId) : kind(itemKind) {
  SetDrawingMatrixIdentity(transform);
  SetId(itemId);
}

LDrawingItem::~LDrawingItem() = default;

LDrawingShape::LDrawingShape(int shapeKind) : LDrawingItem(shapeKind, nullptr) {
  stroke.kind = LDrawingPaint::kSolid;
}

LDrawingShape::~LDrawingShape() = default;

bool LDrawingShape::SetDashes(const float* values, uint64_t count) {
  dashes.Free();
  dashCount = 0;
  // Without values there is nothing to copy, and a count over an unfilled array would hand
  // the renderers undefined lengths.
  if (!values || count == 0) return true;
  float* copy = dashes.Allocate(count);
  if (!copy) return false;
  memcpy(copy, values, count * sizeof(float));
  dashCount = count;
  return true;
}

bool LDrawingShape::SetFillFromPaint(const LDrawingPaint& paint) {
  bool copied = fill.CopyFrom(paint);
  spreadMethod = paint.spreadHint;
  return copied;
}
