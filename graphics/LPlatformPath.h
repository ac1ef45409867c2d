// The platform path: the drawing back end's form of a vector path (moves, lines, cubic curves and
// closes in doubles), built from an LGuiPath and handed to cairo. A line or curve without a
// current point is dropped, as the platform does.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/LAffineTransform.h"
#include "graphics/LCairoTypes.h"
#include "graphics/LGeometry.h"

class LPlatformPath {
 public:
  enum Verb : uint8_t { kMoveTo = 0, kLineTo = 1, kCurveTo = 2, kClose = 3 };

  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void Close();
  void AddRect(double x, double y, double w, double h);
  // The other path's elements, each point mapped through the transform.
  void AddPath(const LPlatformPath& other, const LAffineTransform& transform = {});

  bool IsEmpty() const { return verbs_.empty(); }
  std::unique_ptr<LPlatformPath> Copy() const { return std::make_unique<LPlatformPath>(*this); }
  const std::vector<uint8_t>& Verbs() const { return verbs_; }
  // x, y pairs: one per move or line, three per curve, none per close.
  const std::vector<double>& Points() const { return points_; }

  // Box of every point, control points included; false for an empty path.
  bool GetBoundingBox(LBoundingBox2T<double>* box) const;
  // Box of the drawn geometry: curve extremes instead of control points; false when empty.
  bool GetTightBoundingBox(LBoundingBox2T<double>* box) const;

  // Appends the elements to the context's current path. Elements with coordinates that are not
  // finite are left out, so bad geometry cannot put the context into an error state.
  void AppendTo(cairo_t* cr) const;
  // Appends the context's current path (moves, lines, curves, closes).
  void AddCairoPath(cairo_t* cr);

 private:
  std::vector<uint8_t> verbs_;
  std::vector<double> points_;
  bool hasCurrent_ = false;
  double startX_ = 0, startY_ = 0;
};

// Stroke outline of a path as a closed shape to fill with the nonzero rule: the union of one
// piece per segment, join and cap. Curves are flattened within a small tolerance.
struct LStrokeOutlineParams {
  enum : int { kButtCap = 0, kSquareCap = 1, kRoundCap = 2 };
  enum : int { kMiterJoin = 0, kBevelJoin = 1, kRoundJoin = 2 };
  double width = 1;
  int cap = kButtCap;
  int join = kMiterJoin;
  double miterLimit = 10;
};

std::unique_ptr<LPlatformPath> CreateStrokeOutline(const LPlatformPath& path,
                                                   const LStrokeOutlineParams& params);
