// The vector path shared by the drawing model, the vector readers and writers, the renderers and
// the framework's painting: a list of segments forming figures, a fill rule, a matrix that
// positions text segments, and a cached platform path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/LFontDescription.h"
#include "graphics/LGeometry.h"
#include "graphics/LPlatformPath.h"

struct LGuiLineStyle;

class LGuiPathSegment {
 public:
  enum : int {
    kStart = 0,        // start of a figure: 1 point
    kLine = 1,         // line to: 1 point
    kBezier = 3,       // cubic: control, control, end
    kPolyline = 17,    // a line to each point
    kPolyBezier = 19,  // consecutive cubic triples
    kText = 20,        // text anchored at its point
    kClose = 128,      // close the figure: no points
  };

  explicit LGuiPathSegment(int segmentType) : type(segmentType) {}
  virtual ~LGuiPathSegment() = default;

  // Replaces the points: types 0, 1 and 20 keep the first, 3 and 19 a multiple of three, 17 all,
  // every other type none. True when the count fitted the type.
  bool SetPoints(const float* points, uint64_t count);
  const float* GetPoints() const { return points_.empty() ? nullptr : points_.data(); }
  uint64_t GetPointCount() const { return points_.size() / 2; }

  // Glyph outlines and underline/strike-out bars of a text segment, in path coordinates before
  // the path's matrix; both null for an empty text. Built once and cached.
  void GetTextOutlines(std::unique_ptr<LPlatformPath>* glyphs,
                       std::unique_ptr<LPlatformPath>* decorations) const;

  const int type;
  // Text segments only.
  std::string text;
  LFontDescription font;
  int alignment = 0;  // 0 left, 1 centre, 2 right

 private:
  friend class LGuiPath;
  void BuildTextOutlines() const;

  std::vector<float> points_;  // x, y pairs
  mutable std::unique_ptr<LPlatformPath> glyphOutlines_;
  mutable std::unique_ptr<LPlatformPath> decorationOutlines_;
};

class LGuiPath {
 public:
  LGuiPath();
  LGuiPath(const LGuiPath& other);
  LGuiPath& operator=(const LGuiPath& other);
  virtual ~LGuiPath();

  // Building. Points are x, y float pairs.
  void MoveTo(const float p[2]);
  void MoveTo(float x, float y);
  void LineTo(const float p[2]);
  void LineTo(float x, float y);
  void AddLine(float x1, float y1, float x2, float y2);
  void AddLineBetween(const float p1[2], const float p2[2]);
  void AddLines(const float* points, uint64_t count);
  void AddBezier(const float c1[2], const float c2[2], const float end[2]);
  void StartAndBezierTo(const float start[2], const float c1[2], const float c2[2],
                        const float end[2]);
  void AddQuadraticFrom(const float start[2], const float c[2], const float end[2]);
  void AddQuadratic(const float c[2], const float end[2]);
  void AddEllipse(float cx, float cy, float rx, float ry);
  void AddCircle(float cx, float cy, float r) { AddEllipse(cx, cy, r, r); }
  // Elliptic arcs in the box (x, y, width, height), angles in degrees; they return the angle
  // swept by the pieces added. AddArcSegments lacks the guard for a zero radius.
  double AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle) {
    return AddArcRotated(x, y, width, height, startAngle, sweepAngle, 0);
  }
  double AddArcRotated(float x, float y, float width, float height, float startAngle,
                       float sweepAngle, float rotation);
  double AddArcSegments(float x, float y, float width, float height, float startAngle,
                        float sweepAngle, float rotation);
  void CloseFigure();
  void EndFigure(bool close);
  void AddText(const char* text, const LFontDescription& font, int alignment, const float p[2]);
  // Appends the source's figures; with connect, a leading start segment of the source is
  // skipped when this path has segments, so the source continues the current figure.
  void Append(const LGuiPath& source, bool connect);
  void AppendPath(const LGuiPath& source, int flags) { Append(source, (flags & 1) != 0); }
  void CopyFrom(const LGuiPath& other);
  // Removes every segment; the fill rule and the matrix stay.
  void Clear();

  // Transforming: points map as (M0 x + M4 y + M12, M1 x + M5 y + M13).
  void Transform(const float m[16]);
  void Translate(float dx, float dy);
  void Scale(float sx, float sy);

  // {left, top, right, bottom}: every stored point, control points included (with text: as
  // GetBoundsWithText); all zeros for a path without points.
  LBoundingBox2T<float> GetBounds() const;
  // The tight box of the drawn curves united with the boxes of the text outlines.
  LBoundingBox2T<float> GetBoundsWithText() const;
  // A copy of the cached platform path (text segments add nothing).
  std::unique_ptr<LPlatformPath> GetCGPath() const;
  // The platform path with the glyph and decoration outlines of the text segments, placed by
  // the matrix: what a clip to this path covers.
  std::unique_ptr<LPlatformPath> GetCGPathWithText() const;
  // Appends the platform path's figures.
  void AppendPlatformPath(const LPlatformPath& source);
  // The outline of the stroke with the style's cap, join and miter limit (no style: butt caps,
  // miter joins, miter limit 0, so every corner is bevelled).
  std::unique_ptr<LPlatformPath> CreateStrokedOutline(const LGuiLineStyle* style,
                                                      float width) const;
  // Kept for callers that ask for a polyline; it gives none and leaves the outputs as they are.
  void Flatten(float** /*points*/, uint64_t* /*count*/) const {}
  void InvalidateCache() { cachedPath_.reset(); }

  bool IsEmpty() const { return segments_.empty(); }
  bool HasTextSegments() const;
  size_t GetSegmentCount() const { return segments_.size(); }
  const LGuiPathSegment& GetSegment(size_t i) const { return *segments_[i]; }

  bool winding = false;  // true: nonzero winding; false: even-odd
  bool figureOpen = false;
  float matrix[16];  // positions text segments; identity when created

 private:
  LGuiPathSegment* AppendSegment(int type, const float* points, uint64_t count);
  // Maps the stored points (text anchors only when asked) as Transform does.
  void MapPoints(const float m[16], bool textAnchors);
  double AddArcPieces(float x, float y, float width, float height, float startAngle,
                      float sweepAngle, float rotation, bool guardZeroRadius);
  void BuildCGPath() const;

  std::vector<std::unique_ptr<LGuiPathSegment>> segments_;
  mutable std::unique_ptr<LPlatformPath> cachedPath_;
};
