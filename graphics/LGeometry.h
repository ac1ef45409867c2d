// Rectangles and boxes shared by painting code.
#pragma once

#include <cmath>
#include <cstdint>

// Integer rectangle {left, top, right, bottom}.
struct LRectangle {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Box {left, top, right, bottom}.
template <class T>
struct LBoundingBox2T {
  T left = 0;
  T top = 0;
  T right = 0;
  T bottom = 0;

  T Width() const { return right - left; }
  T Height() const { return bottom - top; }
};

// Truncation towards zero that stays defined for any input: NaN gives 0 and values beyond the
// int range give its ends.
inline int32_t TruncateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
