// Stroke style passed with a line width to the styled stroke operations.
#pragma once

#include <cstdint>

struct LGuiLineStyle {
  enum : int { kSolid = 0, kDash = 1, kDot = 2, kDashDot = 3, kDashDotDot = 4, kCustom = 5 };

  int lineCap = 0;   // 1 square, 2 round, else butt
  int endCap = 0;    // carried for callers; drawing reads lineCap only
  int dashCap = 0;   // 1: round caps while dashed
  int lineJoin = 0;  // 1 bevel, 2 round, else miter
  int dashStyle = kSolid;
  const float* dashes = nullptr;  // custom pattern, lengths in line widths
  uint64_t dashCount = 0;
  float miterLimit = 10;
  float dashPhase = 0;
};
