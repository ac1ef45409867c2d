// Matrices of the drawing model: 4x4 float arrays applied to row vectors, of which a 2-D affine
// transform (a, b, c, d, e, f) uses elements 0, 1, 4, 5 (linear part) and 12, 13 (translation),
// the layout LGuiPath::Transform, LPaintContext::ConcatTransform and
// LAffineTransform::FromMatrix16 read.
#pragma once

#include <cstring>

#include "graphics/LAffineTransform.h"

inline void SetDrawingMatrixIdentity(float m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// The identity with the affine elements of t.
inline void SetDrawingMatrix(float m[16], const LAffineTransform& t) {
  SetDrawingMatrixIdentity(m);
  t.ToMatrix16(m);
}

// m = t x m: the new transform t acts first, in the space m maps from (a child's transform
// inside its parent's, an item's transform before its page's).
inline void ConcatDrawingMatrix(float m[16], const float t[16]) {
  float r[16];
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += t[row * 4 + k] * m[k * 4 + col];
      r[row * 4 + col] = sum;
    }
  }
  memcpy(m, r, sizeof(r));
}
