// A 2-D affine transform in the row-vector convention: x' = a x + c y + tx, y' = b x + d y + ty.
#pragma once

#include <cmath>

struct LAffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static LAffineTransform Translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
  static LAffineTransform Scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // From the six used elements of a 4x4 float matrix (0, 1, 4, 5, 12, 13).
  static LAffineTransform FromMatrix16(const float m[16]) {
    return {m[0], m[1], m[4], m[5], m[12], m[13]};
  }
  // Writes the six elements back into those places; the other ten stay as they are.
  void ToMatrix16(float m[16]) const {
    m[0] = float(a);
    m[1] = float(b);
    m[4] = float(c);
    m[5] = float(d);
    m[12] = float(tx);
    m[13] = float(ty);
  }

  double Determinant() const { return a * d - b * c; }
  bool IsIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
  void Apply(double& x, double& y) const {
    double nx = a * x + c * y + tx;
    y = b * x + d * y + ty;
    x = nx;
  }
  // The transform that applies this one first, then `then`.
  LAffineTransform Then(const LAffineTransform& t) const {
    return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
            c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
  }
  // False (and out left as is) when the transform has no finite inverse.
  bool Invert(LAffineTransform* out) const {
    double det = Determinant();
    if (det == 0 || !std::isfinite(det)) return false;
    LAffineTransform inverse = {
        d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    if (!inverse.IsFinite()) return false;
    *out = inverse;
    return true;
  }
  // Whether the drawing back end accepts the transform: finite, with a finite determinant that
  // is not 0 and a finite inverse. Any other transform puts a cairo context into an error state
  // for good.
  bool IsUsable() const {
    LAffineTransform inverse;
    if (!IsFinite() || !Invert(&inverse)) return false;
    return std::isfinite(inverse.Determinant()) && inverse.Determinant() != 0;
  }
  bool IsFinite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
           std::isfinite(tx) && std::isfinite(ty);
  }
  bool operator==(const LAffineTransform& o) const {
    return a == o.a && b == o.b && c == o.c && d == o.d && tx == o.tx && ty == o.ty;
  }
};
