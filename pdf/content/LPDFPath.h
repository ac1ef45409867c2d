// A path under construction by the PDF page interpreter and the font outline loaders: its
// segments (move, line, curve), the current point and the start of the current subpath.
#pragma once

#include <cstdint>

#include "base/strings/LVector.h"

struct LPDFPoint {
  double x = 0;
  double y = 0;
};

struct LPDFPathSegment {
  enum Kind : int32_t { Move = 0, Line = 1, Curve = 2 };

  // A move or a line ends at points[0]; a curve has its two control points, then its end.
  const LPDFPoint& End() const { return kind == Curve ? points[2] : points[0]; }

  int32_t kind = Move;
  LPDFPoint points[3];
};

class LPDFPath {
 public:
  // Appends the segment and makes its end the current point; false when memory is refused
  // (the path is then unchanged).
  bool AppendSegment(const LPDFPathSegment& segment) {
    if (!segments.Add(segment)) return false;
    current = segment.End();
    return true;
  }
  bool IsEmpty() const { return segments.size == 0; }

  LPDFPoint current;
  LPDFPoint subpathStart;
  LVector<LPDFPathSegment> segments;
  bool closed = false;
};
