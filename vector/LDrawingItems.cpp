/*
 * Builds the contents of drawing items from copies of what the caller passes in: points, path
 * commands, text spans and encoded image bytes. Each append allocates a node without throwing,
 * fills it and only then links it at the tail of the item's list, which owns it from there. Failed
 * allocations come back as false, and nodes linked earlier stay in place.
 */
#include "vector/LDrawingItems.h"

#include <cstring>
#include <new>

LDrawingPointShape::LDrawingPointShape(int shapeKind, const LDrawingPointList* source)
    : LDrawingShape(shapeKind) {
  if (source) points.Assign(*source);
}

bool LDrawingPointShape::AppendPoint(float x, float y) {
  auto* point = new (std::nothrow) LDrawingPoint;
  if (!point) return false;
  point->x = x;
  point->y = y;
  points.Append(point);
  return true;
}

bool PointListToArray(const LDrawingPointList& list, LArray<float>* out, uint64_t* count) {
  const uint64_t n = list.Count();
  // Returns before count is touched, so a caller must have initialised it for the empty case.
  if (n == 0) return true;
  *count = 0;
  // Two floats per point, while count is in points: three points give six floats and a count of 3.
  float* pairs = out->Allocate(2 * n);
  if (!pairs) return false;
  for (const LDrawingPoint* p = list.First(); p; p = p->next) {
    *pairs++ = p->x;
    *pairs++ = p->y;
  }
  *count = n;
  return true;
}

bool LDrawingPath::AppendCommand(int type, const float* coordinates, uint64_t count) {
  // The upper bound is 14 + 1 = 15, the last index into kLetters.
  if (type < 0 || type > LDrawingPathCommand::kClose + LDrawingPathCommand::kRelative) return false;
  auto* command = new (std::nothrow) LDrawingPathCommand;
  if (!command) return false;
  command->type = type;
  if (coordinates && count) {
    float* copy = command->coordinates.Allocate(count);
    if (!copy) {
      // Not linked yet, so no list would delete it.
      delete command;
      return false;
    }
    memcpy(copy, coordinates, count * sizeof(float));
    command->coordinateCount = count;
  }
  commands.Append(command);
  return true;
}

bool LDrawingPath::AppendGuiPath(const LGuiPath& path) {
  for (size_t i = 0; i < path.GetSegmentCount(); ++i) {
    const LGuiPathSegment& segment = path.GetSegment(i);
    const float* p = segment.GetPoints();
    const uint64_t n = segment.GetPointCount();
    bool ok = true;
    switch (segment.type) {
      case LGuiPathSegment::kStart:
        if (n >= 1) ok = AppendCommand(LDrawingPathCommand::kMoveTo, p, 2);
        break;
      case LGuiPathSegment::kLine:
      case LGuiPathSegment::kPolyline:
        for (uint64_t k = 0; k < n && ok; ++k)
          ok = AppendCommand(LDrawingPathCommand::kLineTo, p + 2 * k, 2);
        break;
      case LGuiPathSegment::kBezier:
      case LGuiPathSegment::kPolyBezier:
        // Each cubic takes three points, two controls and an end, or six floats. With n = 7 the
        // loop runs for k = 0 and 3, and the seventh point is dropped.
        for (uint64_t k = 0; k + 3 <= n && ok; k += 3)
          ok = AppendCommand(LDrawingPathCommand::kCubicTo, p + 2 * k, 6);
        break;
      case LGuiPathSegment::kClose:
        ok = AppendCommand(LDrawingPathCommand::kClose, nullptr, 0);
        break;
      default:
        break;
    }
    if (!ok) return false;
  }
  return true;
}

bool LDrawingText::AppendSpan(const char* spanText, float x, float y, float rotate) {
  auto* span = new (std::nothrow) LDrawingTextSpan;
  if (!span) return false;
  CopyDrawingText(span->text, spanText);
  span->x = x;
  span->y = y;
  span->rotate = rotate;
  // The span keeps scaleX at 1; a caller can change it afterwards through spans.Last().
  spans.Append(span);
  return true;
}

bool LDrawingImage::SetData(const void* bytes, uint64_t size) {
  data.Free();
  if (!bytes || size == 0) return true;
  uint8_t* copy = data.bytes.Allocate(size);
  if (!copy) return false;
  memcpy(copy, bytes, size);
  // Set only once the bytes are copied, so a failed allocation never leaves the new size without
  // data.
  data.size = size;
  return true;
}
