// The 4 x 4 matrices of row vectors the content readers keep a PDF matrix [a b c d e f] in:
// elements 0, 1, 4, 5, 12, 13, the others always those of the identity. Inline: every glyph
// takes a few of them.
#pragma once

inline void SetPDFMatrixIdentity(double m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = 0;
  m[0] = m[5] = m[10] = m[15] = 1;
}
inline void SetPDFMatrix(double m[16], const double abcdef[6]) {
  SetPDFMatrixIdentity(m);
  m[0] = abcdef[0];
  m[1] = abcdef[1];
  m[4] = abcdef[2];
  m[5] = abcdef[3];
  m[12] = abcdef[4];
  m[13] = abcdef[5];
}
// out = a x b (a applied first); out may be a or b. Only the six PDF entries take part: the
// products with the identity's zeros and ones add nothing, and each sum starts from 0 as a full
// row-by-column product does, so the results are the same to the bit.
inline void MultiplyPDFMatrix(double out[16], const double a[16], const double b[16]) {
  const double r0 = 0.0 + a[0] * b[0] + a[1] * b[4], r1 = 0.0 + a[0] * b[1] + a[1] * b[5];
  const double r4 = 0.0 + a[4] * b[0] + a[5] * b[4], r5 = 0.0 + a[4] * b[1] + a[5] * b[5];
  const double r12 = 0.0 + a[12] * b[0] + a[13] * b[4] + b[12];
  const double r13 = 0.0 + a[12] * b[1] + a[13] * b[5] + b[13];
  SetPDFMatrixIdentity(out);
  out[0] = r0, out[1] = r1, out[4] = r4, out[5] = r5, out[12] = r12, out[13] = r13;
}
