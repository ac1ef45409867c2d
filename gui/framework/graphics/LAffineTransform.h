// A 2-D affine transform in the row-vector convention: x' = a x + c y + tx, y' = b x + d y + ty.
#pragma once

struct LAffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static LAffineTransform Translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
  static LAffineTransform Scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // From the six used elements of a 4x4 float matrix (0, 1, 4, 5, 12, 13).
  static LAffineTransform FromMatrix16(const float m[16]) {
    return {m[0], m[1], m[4], m[5], m[12], m[13]};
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
  // False (and this left as is) when the transform cannot be inverted.
  bool Invert(LAffineTransform* out) const {
    double det = Determinant();
    if (det == 0 || !(det == det)) return false;
    out->a = d / det;
    out->b = -b / det;
    out->c = -c / det;
    out->d = a / det;
    out->tx = (c * ty - d * tx) / det;
    out->ty = (b * tx - a * ty) / det;
    return true;
  }
  bool operator==(const LAffineTransform& o) const {
    return a == o.a && b == o.b && c == o.c && d == o.d && tx == o.tx && ty == o.ty;
  }
};
