// Stroke outlines as a union of simple pieces: a quadrilateral per segment, a wedge or disc per
// join, a rectangle or disc per cap. Every piece runs the same way round, so filling the result
// with the nonzero rule covers exactly what a stroke covers.
#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/LPlatformPath.h"

namespace {

struct Pt {
  double x, y;
};
Pt operator+(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
Pt operator-(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
Pt operator*(Pt a, double s) { return {a.x * s, a.y * s}; }
double Dot(Pt a, Pt b) { return a.x * b.x + a.y * b.y; }
double Cross(Pt a, Pt b) { return a.x * b.y - a.y * b.x; }
Pt Perp(Pt d) { return {-d.y, d.x}; }

struct Polyline {
  std::vector<Pt> points;
  bool closed = false;
  bool drawn = false;  // had a segment, so a zero-length figure still gets caps
};

constexpr double kTolerance = 0.01;

void FlattenCurve(Pt p0, Pt p1, Pt p2, Pt p3, std::vector<Pt>& out) {
  Pt d1 = p0 - p1 * 2 + p2;
  Pt d2 = p1 - p2 * 2 + p3;
  double dd = std::max(std::hypot(d1.x, d1.y), std::hypot(d2.x, d2.y));
  double pieces = std::ceil(std::sqrt(0.75 * dd / kTolerance));
  int n = pieces >= 1 && pieces <= 1000 ? int(pieces) : (pieces > 1000 ? 1000 : 1);
  for (int i = 1; i <= n; ++i) {
    double t = double(i) / n, u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    out.push_back(
        {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
}

std::vector<Polyline> Flatten(const LPlatformPath& path) {
  std::vector<Polyline> lines;
  const double* p = path.Points().data();
  Pt start{0, 0};
  for (uint8_t verb : path.Verbs()) {
    if (verb == LPlatformPath::kMoveTo) {
      start = {p[0], p[1]};
      lines.push_back({});
      lines.back().points.push_back(start);
      p += 2;
    } else if (verb == LPlatformPath::kLineTo) {
      lines.back().points.push_back({p[0], p[1]});
      lines.back().drawn = true;
      p += 2;
    } else if (verb == LPlatformPath::kCurveTo) {
      FlattenCurve(lines.back().points.back(), {p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]},
                   lines.back().points);
      lines.back().drawn = true;
      p += 6;
    } else {
      Polyline& line = lines.back();
      line.closed = true;
      line.drawn = true;
      // A figure that goes on after its close starts again at the start point.
      lines.push_back({});
      lines.back().points.push_back(start);
    }
  }
  for (Polyline& line : lines) {
    std::vector<Pt> unique;
    for (Pt q : line.points) {
      if (unique.empty() || std::hypot(q.x - unique.back().x, q.y - unique.back().y) > 1e-9) {
        unique.push_back(q);
      }
    }
    if (line.closed && unique.size() > 1 &&
        std::hypot(unique.front().x - unique.back().x, unique.front().y - unique.back().y) <=
            1e-9) {
      unique.pop_back();
    }
    line.points = std::move(unique);
  }
  return lines;
}

class Outline {
 public:
  explicit Outline(const LStrokeOutlineParams& p) : params_(p), half_(p.width / 2) {}

  void Polygon(std::vector<Pt> pts) {
    double area = 0;
    for (size_t i = 0; i < pts.size(); ++i) area += Cross(pts[i], pts[(i + 1) % pts.size()]);
    if (std::fabs(area) < 1e-18) return;
    if (area < 0) std::reverse(pts.begin(), pts.end());
    out_->MoveTo(pts[0].x, pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i) out_->LineTo(pts[i].x, pts[i].y);
    out_->Close();
  }

  // Four cubic quarter arcs with the parameter increasing, which gives a positive area like the
  // polygons above.
  void Disc(Pt c) {
    const double k = 0.5522847498 * half_;
    double r = half_;
    out_->MoveTo(c.x + r, c.y);
    out_->CurveTo(c.x + r, c.y + k, c.x + k, c.y + r, c.x, c.y + r);
    out_->CurveTo(c.x - k, c.y + r, c.x - r, c.y + k, c.x - r, c.y);
    out_->CurveTo(c.x - r, c.y - k, c.x - k, c.y - r, c.x, c.y - r);
    out_->CurveTo(c.x + k, c.y - r, c.x + r, c.y - k, c.x + r, c.y);
    out_->Close();
  }

  void Segment(Pt a, Pt b, Pt d) {
    Pt n = Perp(d) * half_;
    Polygon({a + n, b + n, b - n, a - n});
  }

  // Cap at point p of a figure leaving p in direction d (outward is -d).
  void Cap(Pt p, Pt d) {
    if (params_.cap == LStrokeOutlineParams::kRoundCap) {
      Disc(p);
    } else if (params_.cap == LStrokeOutlineParams::kSquareCap) {
      Pt n = Perp(d) * half_;
      Pt e = d * -half_;
      Polygon({p + n, p + n + e, p - n + e, p - n});
    }
  }

  void Join(Pt v, Pt d1, Pt d2) {
    double cross = Cross(d1, d2), dot = Dot(d1, d2);
    if (std::fabs(cross) < 1e-12 && dot > 0) return;
    if (params_.join == LStrokeOutlineParams::kRoundJoin) {
      Disc(v);
      return;
    }
    double side = cross > 0 ? -1 : 1;  // outer side of the turn
    Pt n1 = Perp(d1) * (side * half_), n2 = Perp(d2) * (side * half_);
    if (params_.join == LStrokeOutlineParams::kMiterJoin && dot > -1 + 1e-12) {
      double ratio = std::sqrt(2 / (1 + dot));
      if (ratio <= params_.miterLimit) {
        Pt tip = v + (n1 + n2) * (1 / (1 + dot));
        Polygon({v, v + n1, tip, v + n2});
        return;
      }
    }
    Polygon({v, v + n1, v + n2});
  }

  void Stroke(const Polyline& line) {
    const std::vector<Pt>& pts = line.points;
    if (!line.drawn || pts.empty()) return;
    if (pts.size() == 1) {
      // A figure of zero length: round caps make a dot, square caps a square along x.
      if (params_.cap != LStrokeOutlineParams::kButtCap) {
        Cap(pts[0], {1, 0});
        if (params_.cap == LStrokeOutlineParams::kSquareCap) Cap(pts[0], {-1, 0});
      }
      return;
    }
    size_t n = pts.size();
    size_t segments = line.closed ? n : n - 1;
    std::vector<Pt> dirs(segments);
    for (size_t i = 0; i < segments; ++i) {
      Pt a = pts[i], b = pts[(i + 1) % n];
      double len = std::hypot(b.x - a.x, b.y - a.y);
      dirs[i] = (b - a) * (1 / len);
      Segment(a, b, dirs[i]);
    }
    for (size_t i = 1; i < segments; ++i) Join(pts[i], dirs[i - 1], dirs[i]);
    if (line.closed) {
      Join(pts[0], dirs[segments - 1], dirs[0]);
    } else {
      Cap(pts[0], dirs[0]);
      Cap(pts[n - 1], dirs[segments - 1] * -1);
    }
  }

  std::unique_ptr<LPlatformPath> Take() { return std::move(out_); }

 private:
  LStrokeOutlineParams params_;
  double half_;
  std::unique_ptr<LPlatformPath> out_ = std::make_unique<LPlatformPath>();
};

}  // namespace

std::unique_ptr<LPlatformPath> CreateStrokeOutline(const LPlatformPath& path,
                                                   const LStrokeOutlineParams& params) {
  Outline outline(params);
  if (!(params.width > 0) || !std::isfinite(params.width)) return outline.Take();
  for (const Polyline& line : Flatten(path)) outline.Stroke(line);
  return outline.Take();
}
