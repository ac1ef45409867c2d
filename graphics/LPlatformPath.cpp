/*
 * Keeps a path as two streams that run in step: one verb per element and a flat list of doubles,
 * from which a reader takes two for a move or line, six for a curve and none for a close.
 * Rectangles, other paths and cairo paths are all added through the four basic calls, so the rule
 * that a figure needs a move first holds for them too. The box and cairo output methods replay the
 * streams without changing them.
 */
#include "graphics/LPlatformPath.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

void LPlatformPath::MoveTo(double x, double y) {
  verbs_.push_back(kMoveTo);
  points_.insert(points_.end(), {x, y});
  // Stays set after a close, so a line that follows one is kept; readers start it at the figure's
  // first point.
  hasCurrent_ = true;
  startX_ = x;
  startY_ = y;
}

void LPlatformPath::LineTo(double x, double y) {
  // Returns before either stream grows, since a verb without its points would shift the
  // coordinates of everything after it.
  if (!hasCurrent_) return;
  verbs_.push_back(kLineTo);
  points_.insert(points_.end(), {x, y});
}

void LPlatformPath::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!hasCurrent_) return;
  verbs_.push_back(kCurveTo);
  points_.insert(points_.end(), {x1, y1, x2, y2, x3, y3});
}

void LPlatformPath::Close() {
  if (!hasCurrent_) return;
  verbs_.push_back(kClose);
}

void LPlatformPath::AddRect(double x, double y, double w, double h) {
  MoveTo(x, y);
  LineTo(x + w, y);
  LineTo(x + w, y + h);
  LineTo(x, y + h);
  Close();
}

void LPlatformPath::AddPath(const LPlatformPath& other, const LAffineTransform& transform) {
  const double* p = other.points_.data();
  double q[6];
  // Copies the next n points to q, maps them there and moves p past them, so a verb with points
  // must call it exactly once.
  auto map = [&](int n) {
    for (int i = 0; i < n; ++i) {
      q[2 * i] = p[2 * i];
      q[2 * i + 1] = p[2 * i + 1];
      transform.Apply(q[2 * i], q[2 * i + 1]);
    }
    p += 2 * n;
  };
  for (uint8_t verb : other.verbs_) {
    switch (verb) {
      case kMoveTo:
        map(1);
        MoveTo(q[0], q[1]);
        break;
      case kLineTo:
        map(1);
        LineTo(q[0], q[1]);
        break;
      case kCurveTo:
        map(3);
        CurveTo(q[0], q[1], q[2], q[3], q[4], q[5]);
        break;
      default:
        Close();
        break;
    }
  }
}

namespace {

// The first point sets all four sides; starting from zeros would pull the origin into a box around
// (5, 5) and (7, 9).
struct BoxBuilder {
  LBoundingBox2T<double> box;
  bool any = false;
  void Add(double x, double y) {
    if (!any) {
      box = {x, y, x, y};
      any = true;
      return;
    }
    box.left = std::min(box.left, x);
    box.top = std::min(box.top, y);
    box.right = std::max(box.right, x);
    box.bottom = std::max(box.bottom, y);
  }
};

// Parameters in (0, 1) where one coordinate of a cubic has an extreme.
int CubicExtremes(double p0, double p1, double p2, double p3, double t[2]) {
  // Derivative / 3: a t^2 + b t + c.
  double a = -p0 + 3 * p1 - 3 * p2 + p3;
  double b = 2 * (p0 - 2 * p1 + p2);
  double c = p1 - p0;
  int n = 0;
  auto keep = [&](double v) {
    if (v > 0 && v < 1) t[n++] = v;
  };
  // Without a square term the derivative is linear, and the formula below would divide by zero.
  // For 0, 1, 1, 0 this gives a = 0, b = -2, c = 1, so the extreme is at t = 0.5, where CubicAt
  // returns 0.75.
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) keep(-c / b);
    return n;
  }
  double disc = b * b - 4 * a * c;
  // No real root means the coordinate runs one way only, so the curve's end points already bound
  // it.
  if (disc < 0) return 0;
  double s = std::sqrt(disc);
  keep((-b + s) / (2 * a));
  keep((-b - s) / (2 * a));
  return n;
}

double CubicAt(double p0, double p1, double p2, double p3, double t) {
  double u = 1 - t;
  return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

}  // namespace

bool LPlatformPath::GetBoundingBox(LBoundingBox2T<double>* box) const {
  BoxBuilder b;
  for (size_t i = 0; i + 1 < points_.size(); i += 2) b.Add(points_[i], points_[i + 1]);
  if (b.any && box) *box = b.box;
  return b.any;
}

bool LPlatformPath::GetTightBoundingBox(LBoundingBox2T<double>* box) const {
  BoxBuilder b;
  const double* p = points_.data();
  double cx = 0, cy = 0, sx = 0, sy = 0;
  for (uint8_t verb : verbs_) {
    if (verb == kMoveTo || verb == kLineTo) {
      b.Add(p[0], p[1]);
      cx = p[0];
      cy = p[1];
      if (verb == kMoveTo) sx = cx, sy = cy;
      p += 2;
    } else if (verb == kClose) {
      // What follows a close starts where the figure started.
      cx = sx;
      cy = sy;
    } else if (verb == kCurveTo) {
      b.Add(p[4], p[5]);
      double t[2];
      int n = CubicExtremes(cx, p[0], p[2], p[4], t);
      for (int i = 0; i < n; ++i) {
        // The start point is not stored with the curve, so cx and cy must hold where the previous
        // element ended.
        b.Add(CubicAt(cx, p[0], p[2], p[4], t[i]), CubicAt(cy, p[1], p[3], p[5], t[i]));
      }
      n = CubicExtremes(cy, p[1], p[3], p[5], t);
      for (int i = 0; i < n; ++i) {
        b.Add(CubicAt(cx, p[0], p[2], p[4], t[i]), CubicAt(cy, p[1], p[3], p[5], t[i]));
      }
      cx = p[4];
      cy = p[5];
      p += 6;
    }
  }
  if (b.any && box) *box = b.box;
  return b.any;
}

void LPlatformPath::AppendTo(cairo_t* cr) const {
  const double* p = points_.data();
  auto finite = [&](int n) {
    for (int i = 0; i < 2 * n; ++i) {
      if (!std::isfinite(p[i])) return false;
    }
    return true;
  };
  // After a dropped move, its lines must not attach to an earlier figure.
  bool figureOk = false;
  for (uint8_t verb : verbs_) {
    switch (verb) {
      case kMoveTo:
        figureOk = finite(1);
        if (figureOk) cairo_move_to(cr, p[0], p[1]);
        p += 2;
        break;
      case kLineTo:
        // Points are tested at p before it advances, and p advances even for an element left out,
        // to stay in step with the verbs.
        if (figureOk && finite(1)) cairo_line_to(cr, p[0], p[1]);
        p += 2;
        break;
      case kCurveTo:
        if (figureOk && finite(3)) cairo_curve_to(cr, p[0], p[1], p[2], p[3], p[4], p[5]);
        p += 6;
        break;
      default:
        if (figureOk) cairo_close_path(cr);
        break;
    }
  }
}

void LPlatformPath::AddCairoPath(cairo_t* cr) {
  cairo_path_t* path = cairo_copy_path(cr);
  if (path->status == CAIRO_STATUS_SUCCESS) {
    // The length counts the header as well, 2 for a move and 4 for a curve, so the points start at
    // d[1].
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
      const cairo_path_data_t* d = &path->data[i];
      switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
          MoveTo(d[1].point.x, d[1].point.y);
          break;
        case CAIRO_PATH_LINE_TO:
          LineTo(d[1].point.x, d[1].point.y);
          break;
        case CAIRO_PATH_CURVE_TO:
          CurveTo(d[1].point.x, d[1].point.y, d[2].point.x, d[2].point.y, d[3].point.x,
                  d[3].point.y);
          break;
        case CAIRO_PATH_CLOSE_PATH:
          Close();
          break;
      }
    }
  }
  cairo_path_destroy(path);
}
