#include "graphics/paint/LBrushPattern.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/desktop/LGuiBrush.h"

namespace {

constexpr double kSamePosition = 1.1920929e-07;

void StopColor(const LGuiGradientStops& s, uint64_t i, double rgba[4]) {
  rgba[0] = s.colors[i].RedComponent();
  rgba[1] = s.colors[i].GreenComponent();
  rgba[2] = s.colors[i].BlueComponent();
  rgba[3] = s.colors[i].AlphaComponent();
}

void SegmentColor(const LGuiGradientStops& s, uint64_t i, double t, double rgba[4]) {
  double lo = s.positions[i], hi = s.positions[i + 1];
  StopColor(s, i, rgba);
  if (std::fabs(hi - lo) < kSamePosition) return;
  double upper[4];
  StopColor(s, i + 1, upper);
  double f = (t - lo) / (hi - lo);
  for (int k = 0; k < 4; ++k) rgba[k] += (upper[k] - rgba[k]) * f;
}

// With strict, the value just above t (the right-hand limit at a stop position).
void Evaluate(const LGuiGradientStops& s, double t, bool strict, double rgba[4]) {
  uint64_t n = s.stopCount;
  if (n == 1) {
    StopColor(s, 0, rgba);
    return;
  }
  for (uint64_t i = 0; i + 1 < n; ++i) {
    double upper = s.positions[i + 1];
    if (strict ? upper > t : upper >= t) {
      SegmentColor(s, i, t, rgba);
      return;
    }
  }
  StopColor(s, n - 1, rgba);
}

void Clamp(double rgba[4]) {
  for (int k = 0; k < 4; ++k) rgba[k] = std::clamp(rgba[k], 0.0, 1.0);
}

// Cairo interpolates linearly between its stops and pads beyond the ends, so stops at every
// breakpoint of the clamped function over [0, 1] reproduce it exactly: the ends, the stop
// positions, and where the extended first segment leaves the colour range.
void AddStops(cairo_pattern_t* pattern, const LGuiGradientStops& s) {
  std::vector<double> breaks = {0.0, 1.0};
  for (uint64_t i = 0; i < s.stopCount; ++i) {
    if (s.positions[i] > 0 && s.positions[i] < 1) breaks.push_back(s.positions[i]);
  }
  if (s.stopCount >= 2) {
    double lo[4], hi[4];
    double p0 = s.positions[0], p1 = s.positions[1];
    if (std::fabs(p1 - p0) >= kSamePosition) {
      StopColor(s, 0, lo);
      StopColor(s, 1, hi);
      for (int k = 0; k < 4; ++k) {
        double slope = (hi[k] - lo[k]) / (p1 - p0);
        if (slope == 0) continue;
        for (double edge : {0.0, 1.0}) {
          double t = p0 + (edge - lo[k]) / slope;
          if (t > 0 && t < std::min(p0, 1.0)) breaks.push_back(t);
        }
      }
    }
  }
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  for (double b : breaks) {
    double left[4], right[4];
    Evaluate(s, b, false, left);
    Clamp(left);
    cairo_pattern_add_color_stop_rgba(pattern, b, left[0], left[1], left[2], left[3]);
    if (b < 1) {
      Evaluate(s, b, true, right);
      Clamp(right);
      if (!std::equal(left, left + 4, right)) {
        cairo_pattern_add_color_stop_rgba(pattern, b, right[0], right[1], right[2], right[3]);
      }
    }
  }
}

cairo_matrix_t ToCairo(const LAffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  return m;
}

}  // namespace

cairo_pattern_t* CreateBrushPattern(const LGuiSolidBrush& brush, const LAffineTransform& ctm,
                                    const LAffineTransform& base) {
  cairo_pattern_t* pattern = nullptr;
  if (brush.kind == LGuiSolidBrush::kLinearGradient) {
    const auto& b = static_cast<const LGuiLinearGradientBrush&>(brush);
    if (b.stops.stopCount < 1 || b.stops.stopCount > LGuiGradientStops::kMaxStops) return nullptr;
    if (b.x1 == b.x2 && b.y1 == b.y2) return nullptr;  // no axis to shade along
    pattern = cairo_pattern_create_linear(b.x1, b.y1, b.x2, b.y2);
    AddStops(pattern, b.stops);
  } else if (brush.kind == LGuiSolidBrush::kRadialGradient) {
    const auto& b = static_cast<const LGuiRadialGradientBrush&>(brush);
    if (b.stops.stopCount < 1 || b.stops.stopCount > LGuiGradientStops::kMaxStops) return nullptr;
    // A circle of radius rx drawn in a space scaled by (1, ry / rx) is the ellipse; position 0
    // lies on its edge and 1 at its centre.
    double s = std::fabs(b.rx) < 1.1920928955078125e-07 ? 0.0 : double(b.ry) / b.rx;
    if (s == 0 || !std::isfinite(s)) return nullptr;
    double cy = b.cy / s;
    double r = std::fabs(double(b.rx));
    pattern = cairo_pattern_create_radial(b.cx, cy, r, b.cx, cy, 0);
    AddStops(pattern, b.stops);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, 1, 1 / s);
    cairo_pattern_set_matrix(pattern, &m);
  } else if (brush.kind == LGuiSolidBrush::kImagePattern) {
    const auto& b = static_cast<const LGuiImagePatternBrush&>(brush);
    if (b.tile.IsEmpty()) return nullptr;
    // The tile is placed in pattern space, which the pattern matrix maps to the base space.
    LAffineTransform toDevice = b.patternMatrix.Then(base), fromDevice;
    if (!toDevice.Invert(&fromDevice)) return nullptr;
    // A matrix cairo refuses would put the drawing context into an error state for good.
    LAffineTransform toPattern = ctm.Then(fromDevice);
    if (!toPattern.IsUsable()) return nullptr;
    pattern = cairo_pattern_create_for_surface(b.tile.GetSurface());
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_matrix_t m = ToCairo(toPattern);
    cairo_pattern_set_matrix(pattern, &m);
    return pattern;
  } else {
    return nullptr;
  }
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  return pattern;
}
