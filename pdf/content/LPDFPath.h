// A path under construction by the PDF page interpreter and the font outline loaders: its
// segments (move, line, curve, close), the current point and the start of the current subpath.
#pragma once

#include <cstdint>

#include "base/strings/LVector.h"

struct LPDFPoint {
  double x = 0;
  double y = 0;
};

struct LPDFPathSegment {
  enum Kind : int32_t { Move = 0, Line = 1, Curve = 2, Close = 3 };

  // A move or a line ends at points[0]; a curve has its two control points, then its end. A
  // close keeps the subpath's start in points[0], where the current point returns.
  const LPDFPoint& End() const { return kind == Curve ? points[2] : points[0]; }

  int32_t kind = Move;
  LPDFPoint points[3];
};

class LPDFPath {
 public:
  LPDFPath() = default;
  LPDFPath(double x, double y) {
    start = current = subpathStart = {x, y};
  }
  LPDFPath(const LPDFPath&) = delete;
  LPDFPath& operator=(const LPDFPath&) = delete;

  // Appends the segment and makes its end the current point; false when memory is refused
  // (the path is then unchanged).
  bool AppendSegment(const LPDFPathSegment& segment) {
    if (!segments.Add(segment)) return false;
    current = segment.End();
    return true;
  }
  bool IsEmpty() const { return segments.size == 0; }
  // A full copy; false when memory ran out (this path is then left empty).
  bool CopyFrom(const LPDFPath& other) {
    start = other.start;
    current = other.current;
    subpathStart = other.subpathStart;
    closed = other.closed;
    segments.Clear();
    if (!segments.SetCapacity(other.segments.size)) return false;
    for (const LPDFPathSegment& s : other.segments) segments.Add(s);
    return true;
  }
  // Multiplies every coordinate (glyph outlines built at a larger size).
  void Scale(double factor) {
    for (LPDFPathSegment& s : segments)
      for (LPDFPoint& p : s.points) {
        p.x *= factor;
        p.y *= factor;
      }
  }

  // Where the path began: paths made by "m" keep their first point here without a move segment.
  LPDFPoint start;
  LPDFPoint current;
  LPDFPoint subpathStart;
  LVector<LPDFPathSegment> segments;
  bool closed = false;
};
