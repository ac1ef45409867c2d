// The outlines of drawing items, walked into any sink that takes moves, lines, cubic curves and
// closes: the cairo renderer, the path builder and the EPS writer share them. A sink provides
//   MoveTo(x, y), LineTo(x, y), CurveTo(x1, y1, x2, y2, x, y), Close()
// and may leave out elements whose coordinates are not finite.
#pragma once

#include <cmath>
#include <cstdint>

#include "graphics/desktop/LGuiPath.h"
#include "vector/LDrawingItems.h"
#include "vector/render/LDrawingOps.h"

namespace drawing_geometry {

constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23
constexpr double kKappa = 0.5522848;

inline bool AllFinite(const double* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

// An SVG arc from (x0, y0) as cubic pieces (or a line), handed to the sink without a move.
template <class Sink>
void ArcToCurves(Sink& sink, double x0, double y0, float rx, float ry, float rotation, bool large,
                 bool sweep, double x, double y) {
  LGuiPath arc;
  const float s[2] = {float(x0), float(y0)}, e[2] = {float(x), float(y)};
  AddSvgArcToPath(&arc, s, rx, ry, rotation, large, sweep, e);
  for (size_t i = 0; i < arc.GetSegmentCount(); ++i) {
    const LGuiPathSegment& segment = arc.GetSegment(i);
    const float* p = segment.GetPoints();
    if (!p) continue;
    if (segment.type == LGuiPathSegment::kBezier) {
      sink.CurveTo(p[0], p[1], p[2], p[3], p[4], p[5]);
    } else if (segment.type == LGuiPathSegment::kLine) {
      sink.LineTo(p[0], p[1]);
    } else if (segment.type == LGuiPathSegment::kPolyline) {
      for (uint64_t k = 0; k < segment.GetPointCount(); ++k) sink.LineTo(p[2 * k], p[2 * k + 1]);
    }
  }
}

// A path item's commands, absolute and relative. A figure begins only when something is drawn
// after a move; after a close the next drawing begins at the figure's start.
template <class Sink>
void WalkPathCommands(const LDrawingPath& item, Sink& sink) {
  double cx = 0, cy = 0, startX = 0, startY = 0;
  double lastControlX = 0, lastControlY = 0;  // for the smooth forms
  int lastBase = -1;
  bool pending = false;
  auto begin = [&]() {
    if (pending) {
      sink.MoveTo(startX, startY);
      pending = false;
    }
  };
  for (const LDrawingPathCommand* command = item.commands.First(); command;
       command = command->next) {
    const float* c = command->coordinates.Get();
    const uint64_t n = command->coordinateCount;
    const int base = command->type & ~1;
    const double ox = (command->type & 1) ? cx : 0, oy = (command->type & 1) ? cy : 0;
    auto point = [&](uint64_t i, double* x, double* y) {
      *x = c[i] + ox;
      *y = c[i + 1] + oy;
    };
    int thisBase = base;
    switch (base) {
      case LDrawingPathCommand::kMoveTo:
        if (n < 2) break;
        point(0, &cx, &cy);
        startX = cx, startY = cy;
        pending = true;
        break;
      case LDrawingPathCommand::kLineTo:
        if (n < 2) break;
        begin();
        point(0, &cx, &cy);
        sink.LineTo(cx, cy);
        break;
      case LDrawingPathCommand::kCubicTo:
      case LDrawingPathCommand::kSmoothCubicTo: {
        const bool smooth = base == LDrawingPathCommand::kSmoothCubicTo;
        if (n < (smooth ? 4u : 6u)) break;
        begin();
        double x1, y1, x2, y2, x, y;
        if (smooth) {
          const bool mirror = lastBase == LDrawingPathCommand::kCubicTo ||
                              lastBase == LDrawingPathCommand::kSmoothCubicTo;
          x1 = mirror ? 2 * cx - lastControlX : cx;
          y1 = mirror ? 2 * cy - lastControlY : cy;
          point(0, &x2, &y2);
          point(2, &x, &y);
        } else {
          point(0, &x1, &y1);
          point(2, &x2, &y2);
          point(4, &x, &y);
        }
        sink.CurveTo(x1, y1, x2, y2, x, y);
        lastControlX = x2, lastControlY = y2;
        cx = x, cy = y;
        break;
      }
      case LDrawingPathCommand::kQuadraticTo:
      case LDrawingPathCommand::kSmoothQuadraticTo: {
        const bool smooth = base == LDrawingPathCommand::kSmoothQuadraticTo;
        if (n < (smooth ? 2u : 4u)) break;
        begin();
        double qx, qy, x, y;
        if (smooth) {
          const bool mirror = lastBase == LDrawingPathCommand::kQuadraticTo ||
                              lastBase == LDrawingPathCommand::kSmoothQuadraticTo;
          qx = mirror ? 2 * cx - lastControlX : cx;
          qy = mirror ? 2 * cy - lastControlY : cy;
          point(0, &x, &y);
        } else {
          point(0, &qx, &qy);
          point(2, &x, &y);
        }
        sink.CurveTo(cx + 2.0 / 3 * (qx - cx), cy + 2.0 / 3 * (qy - cy), x + 2.0 / 3 * (qx - x),
                     y + 2.0 / 3 * (qy - y), x, y);
        lastControlX = qx, lastControlY = qy;
        cx = x, cy = y;
        break;
      }
      case LDrawingPathCommand::kArcTo: {
        if (n < 7) break;
        double x, y;
        point(5, &x, &y);
        // An arc that ends where it starts is left out.
        if (x == cx && y == cy) break;
        begin();
        const bool large = std::fabs(c[3] - 1.0f) <= kEpsilon;
        const bool sweep = std::fabs(c[4] - 1.0f) <= kEpsilon;
        // A sink that tells an arc's pieces from whole segments (markers stand at the arc's
        // ends only) hears where they begin and end.
        if constexpr (requires { sink.BeginPieces(); }) sink.BeginPieces();
        ArcToCurves(sink, cx, cy, c[0], c[1], c[2], large, sweep, x, y);
        if constexpr (requires { sink.EndPieces(); }) sink.EndPieces();
        cx = x, cy = y;
        break;
      }
      case LDrawingPathCommand::kClose:
        if (!pending) sink.Close();
        cx = startX, cy = startY;
        pending = true;
        break;
      default:
        thisBase = -1;
        break;
    }
    lastBase = thisBase;
  }
}

// From the rightmost point, turning towards +y as SVG's outline of a circle does, so dashes
// start where other renderers start them.
template <class Sink>
void Ellipse(Sink& sink, double cx, double cy, double rx, double ry) {
  const double kx = kKappa * rx, ky = kKappa * ry;
  sink.MoveTo(cx + rx, cy);
  sink.CurveTo(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
  sink.CurveTo(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
  sink.CurveTo(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
  sink.CurveTo(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
  sink.Close();
}

// A rectangle whose corners are quarter ellipses of radii rx and ry (each at most half the side).
template <class Sink>
void RoundRect(Sink& sink, double x, double y, double w, double h, double rx, double ry) {
  rx = std::fmin(std::fabs(rx), w / 2);
  ry = std::fmin(std::fabs(ry), h / 2);
  if (std::fabs(rx) <= kEpsilon || std::fabs(ry) <= kEpsilon) {
    sink.MoveTo(x, y);
    sink.LineTo(x + w, y);
    sink.LineTo(x + w, y + h);
    sink.LineTo(x, y + h);
    sink.Close();
    return;
  }
  const double kx = kKappa * rx, ky = kKappa * ry;
  sink.MoveTo(x + rx, y);
  sink.LineTo(x + w - rx, y);
  sink.CurveTo(x + w - rx + kx, y, x + w, y + ry - ky, x + w, y + ry);
  sink.LineTo(x + w, y + h - ry);
  sink.CurveTo(x + w, y + h - ry + ky, x + w - rx + kx, y + h, x + w - rx, y + h);
  sink.LineTo(x + rx, y + h);
  sink.CurveTo(x + rx - kx, y + h, x, y + h - ry + ky, x, y + h - ry);
  sink.LineTo(x, y + ry);
  sink.CurveTo(x, y + ry - ky, x + rx - kx, y, x + rx, y);
  sink.Close();
}

// The outline of a shape item (kinds 0 to 6); false when it has nothing to draw: a circle,
// ellipse or rectangle without area, a point list of fewer than two points, values that are not
// finite.
template <class Sink>
bool ItemOutline(const LDrawingItem& item, Sink& sink) {
  switch (item.kind) {
    case LDrawingItem::kCircle: {
      const auto& c = static_cast<const LDrawingCircle&>(item);
      const double v[3] = {c.cx.value, c.cy.value, c.r.value};
      if (!AllFinite(v, 3) || !(v[2] > 0)) return false;
      Ellipse(sink, v[0], v[1], v[2], v[2]);
      return true;
    }
    case LDrawingItem::kEllipse: {
      const auto& e = static_cast<const LDrawingEllipse&>(item);
      const double v[4] = {e.cx.value, e.cy.value, e.rx.value, e.ry.value};
      if (!AllFinite(v, 4) || !(v[2] > 0) || !(v[3] > 0)) return false;
      Ellipse(sink, v[0], v[1], v[2], v[3]);
      return true;
    }
    case LDrawingItem::kLine: {
      const auto& l = static_cast<const LDrawingLine&>(item);
      const double v[4] = {l.x1.value, l.y1.value, l.x2.value, l.y2.value};
      if (!AllFinite(v, 4)) return false;
      sink.MoveTo(v[0], v[1]);
      sink.LineTo(v[2], v[3]);
      return true;
    }
    case LDrawingItem::kPolygon:
    case LDrawingItem::kPolyline: {
      const auto& shape = static_cast<const LDrawingPointShape&>(item);
      if (shape.points.Count() < 2) return false;
      bool first = true;
      for (const LDrawingPoint* p = shape.points.First(); p; p = p->next) {
        if (!std::isfinite(p->x) || !std::isfinite(p->y)) continue;
        if (first) {
          sink.MoveTo(p->x, p->y);
          first = false;
        } else {
          sink.LineTo(p->x, p->y);
        }
      }
      if (item.kind == LDrawingItem::kPolygon && !first) sink.Close();
      return !first;
    }
    case LDrawingItem::kRectangle: {
      const auto& r = static_cast<const LDrawingRectangle&>(item);
      const double v[6] = {r.x.value,      r.y.value,  r.width.value,
                           r.height.value, r.rx.value, r.ry.value};
      if (!AllFinite(v, 6) || !(v[2] > 0) || !(v[3] > 0)) return false;
      RoundRect(sink, v[0], v[1], v[2], v[3], v[4], v[5]);
      return true;
    }
    case LDrawingItem::kPath:
      WalkPathCommands(static_cast<const LDrawingPath&>(item), sink);
      return true;
    default:
      return false;
  }
}

}  // namespace drawing_geometry
