// A glyph outline from the font binding appended to a PDF path: a move starts a subpath (its
// start point, the closed flag cleared), every piece becomes a segment whose end is the current
// point.
#pragma once

#include "codecs/LGlyphOutlineSink.h"
#include "pdf/content/LPDFPath.h"

class LPDFGlyphPathSink final : public LGlyphOutlineSink {
 public:
  explicit LPDFGlyphPathSink(LPDFPath* target) : path(target) {}

  bool MoveTo(Point to) override {
    LPDFPathSegment segment;
    segment.kind = LPDFPathSegment::Move;
    segment.points[0] = {to.x, to.y};
    path->subpathStart = segment.points[0];
    path->closed = false;
    return path->AppendSegment(segment);
  }
  bool LineTo(Point to) override {
    LPDFPathSegment segment;
    segment.kind = LPDFPathSegment::Line;
    segment.points[0] = {to.x, to.y};
    return path->AppendSegment(segment);
  }
  bool CurveTo(Point control1, Point control2, Point to) override {
    LPDFPathSegment segment;
    segment.kind = LPDFPathSegment::Curve;
    segment.points[0] = {control1.x, control1.y};
    segment.points[1] = {control2.x, control2.y};
    segment.points[2] = {to.x, to.y};
    return path->AppendSegment(segment);
  }

 private:
  LPDFPath* path;
};
