// Points, sizes and rectangles of the view model, in points (doubles) as the platform's
// interface counts them. Screen rectangles have their origin at the bottom left of the primary
// screen with y growing upwards; flipped views count y downwards inside themselves.
#pragma once

#include <algorithm>
#include <cmath>

struct AKPoint {
  double x = 0, y = 0;
  bool operator==(const AKPoint& o) const { return x == o.x && y == o.y; }
  bool operator!=(const AKPoint& o) const { return !(*this == o); }
};

struct AKSize {
  double width = 0, height = 0;
  bool operator==(const AKSize& o) const { return width == o.width && height == o.height; }
  bool operator!=(const AKSize& o) const { return !(*this == o); }
};

struct AKRect {
  AKPoint origin;
  AKSize size;

  AKRect() = default;
  AKRect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

  double MinX() const { return origin.x; }
  double MinY() const { return origin.y; }
  double MaxX() const { return origin.x + size.width; }
  double MaxY() const { return origin.y + size.height; }
  double MidX() const { return origin.x + size.width * 0.5; }
  double MidY() const { return origin.y + size.height * 0.5; }
  double Width() const { return size.width; }
  double Height() const { return size.height; }

  // A rectangle without area (or with a negative or undefined extent) covers nothing.
  bool IsEmpty() const { return !(size.width > 0 && size.height > 0); }
  bool operator==(const AKRect& o) const { return origin == o.origin && size == o.size; }
  bool operator!=(const AKRect& o) const { return !(*this == o); }

  // Half-open on the far edges, as hit tests count them.
  bool ContainsPoint(const AKPoint& p) const {
    return p.x >= MinX() && p.x < MaxX() && p.y >= MinY() && p.y < MaxY();
  }
  bool ContainsRect(const AKRect& r) const {
    return !IsEmpty() && !r.IsEmpty() && r.MinX() >= MinX() && r.MinY() >= MinY() &&
           r.MaxX() <= MaxX() && r.MaxY() <= MaxY();
  }
  bool Intersects(const AKRect& r) const { return !Intersection(r).IsEmpty(); }
  AKRect Intersection(const AKRect& r) const {
    double x0 = std::max(MinX(), r.MinX()), y0 = std::max(MinY(), r.MinY());
    double x1 = std::min(MaxX(), r.MaxX()), y1 = std::min(MaxY(), r.MaxY());
    if (IsEmpty() || r.IsEmpty() || x1 <= x0 || y1 <= y0) return AKRect();
    return AKRect(x0, y0, x1 - x0, y1 - y0);
  }
  // The union of two rectangles; an empty one adds nothing.
  AKRect Union(const AKRect& r) const {
    if (IsEmpty()) return r;
    if (r.IsEmpty()) return *this;
    double x0 = std::min(MinX(), r.MinX()), y0 = std::min(MinY(), r.MinY());
    double x1 = std::max(MaxX(), r.MaxX()), y1 = std::max(MaxY(), r.MaxY());
    return AKRect(x0, y0, x1 - x0, y1 - y0);
  }
  AKRect Offset(double dx, double dy) const {
    return AKRect(origin.x + dx, origin.y + dy, size.width, size.height);
  }
  AKRect Inset(double dx, double dy) const {
    return AKRect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
  }
  AKRect Scaled(double s) const {
    return AKRect(origin.x * s, origin.y * s, size.width * s, size.height * s);
  }
};

// Options of backing alignment: per edge inward, outward or nearest, and the flipped flag.
enum : unsigned long long {
  kAKAlignMinXInward = 1ull << 0,
  kAKAlignMinYInward = 1ull << 1,
  kAKAlignMaxXInward = 1ull << 2,
  kAKAlignMaxYInward = 1ull << 3,
  kAKAlignWidthInward = 1ull << 4,
  kAKAlignHeightInward = 1ull << 5,
  kAKAlignMinXOutward = 1ull << 8,
  kAKAlignMinYOutward = 1ull << 9,
  kAKAlignMaxXOutward = 1ull << 10,
  kAKAlignMaxYOutward = 1ull << 11,
  kAKAlignMinXNearest = 1ull << 16,
  kAKAlignMinYNearest = 1ull << 17,
  kAKAlignMaxXNearest = 1ull << 18,
  kAKAlignMaxYNearest = 1ull << 19,
  kAKAlignRectFlipped = 1ull << 63,
  kAKAlignAllEdgesInward = 0xFull,
  kAKAlignAllEdgesOutward = 0xF00ull,
  kAKAlignAllEdgesNearest = 0xF0000ull,
};

// Aligns the rectangle's edges to whole multiples of 1 / scale, each edge as the options say
// (edges without an option round to nearest). The flipped flag only decides which vertical edge
// counts as the minimum: the result is the same rectangle either way for symmetric options.
inline AKRect AKBackingAlignedRect(const AKRect& r, double scale, unsigned long long options) {
  if (!(scale > 0)) scale = 1;
  auto align = [scale](double v, bool inwardUp, bool outwardDown, bool in, bool out) {
    double p = v * scale;
    if (in) return (inwardUp ? std::ceil(p - 1e-9) : std::floor(p + 1e-9)) / scale;
    if (out) return (outwardDown ? std::floor(p + 1e-9) : std::ceil(p - 1e-9)) / scale;
    return std::floor(p + 0.5) / scale;
  };
  double x0 = align(r.MinX(), true, true, options & kAKAlignMinXInward,
                    options & kAKAlignMinXOutward);
  double x1 = align(r.MaxX(), false, false, options & kAKAlignMaxXInward,
                    options & kAKAlignMaxXOutward);
  double y0 = align(r.MinY(), true, true, options & kAKAlignMinYInward,
                    options & kAKAlignMinYOutward);
  double y1 = align(r.MaxY(), false, false, options & kAKAlignMaxYInward,
                    options & kAKAlignMaxYOutward);
  return AKRect(x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0));
}
