/*
 * Supplies the light and dark values of the theme colours. Apart from K1 to K3, which write one
 * fixed colour, each function builds both values and lets Pick choose between them. The theme is
 * asked about on every such call and nothing is kept, so a colour fetched earlier stays as it was
 * after a theme change and has to be fetched again.
 */
#include "gui/framework/LThemeColors.h"

#include "gui/cocoa/LCocoaViews.h"

namespace {

// Writes through out without a check, so a null pointer is not allowed, and hands the same pointer
// back so that a call can stand inside a larger expression.
LGuiColor* Pick(LGuiColor* out, const LGuiColor& light, const LGuiColor& dark) {
  *out = IsDarkThemeEnabled() ? dark : light;
  return out;
}

}  // namespace

// With the light theme 255 on each channel is chosen, with the dark one 48.
LGuiColor* ThemeColorA1(LGuiColor* out) {
  return Pick(out, MakeGuiColor(255, 255, 255), MakeGuiColor(48, 48, 48));
}

LGuiColor* ThemeColorA2(LGuiColor* out) {
  return Pick(out, MakeGuiColor(200, 200, 200), MakeGuiColor(64, 64, 64));
}

LGuiColor* ThemeColorA3(LGuiColor* out) {
  return Pick(out, MakeGuiColor(173, 173, 173), MakeGuiColor(32, 32, 32));
}

// The light value leans slightly to red and green (212, 208, 200); the dark one is a neutral grey.
LGuiColor* ThemeColorA4(LGuiColor* out) {
  return Pick(out, MakeGuiColor(212, 208, 200), MakeGuiColor(48, 48, 48));
}

// A pair that swaps ends: near black (16) on light, near white (235) on dark.
LGuiColor* ThemeColorA5(LGuiColor* out) {
  return Pick(out, MakeGuiColor(16, 16, 16), MakeGuiColor(235, 235, 235));
}

LGuiColor* ThemeColorA6(LGuiColor* out) {
  return Pick(out, MakeGuiColor(128, 128, 128), MakeGuiColor(135, 135, 135));
}

LGuiColor* ThemeColorA7(LGuiColor* out) {
  return Pick(out, MakeGuiColor(0, 0, 0), MakeGuiColor(255, 255, 255));
}

LGuiColor* ThemeColorA8(LGuiColor* out) {
  return Pick(out, MakeGuiColor(128, 128, 128), MakeGuiColor(160, 160, 160));
}

LGuiColor* ThemeColorB1(LGuiColor* out) {
  return Pick(out, MakeGuiColor(255, 255, 255), MakeGuiColor(100, 100, 100));
}

// The light value is a pale blue, but the dark one has equal channels, so the tint is lost in the
// dark theme.
LGuiColor* ThemeColorB2(LGuiColor* out) {
  return Pick(out, MakeGuiColor(225, 239, 251), MakeGuiColor(125, 125, 125));
}

LGuiColor* ThemeColorB3(LGuiColor* out) {
  return Pick(out, MakeGuiColor(201, 229, 252), MakeGuiColor(64, 64, 64));
}

LGuiColor* ThemeColorB4(LGuiColor* out) {
  return Pick(out, MakeGuiColor(225, 225, 225), MakeGuiColor(64, 64, 64));
}

// Skips Pick, so the theme is not consulted. K2 is brighter than this on each channel and K3
// darker: red is 67 here, 86 there and 52 there.
LGuiColor* ThemeColorK1(LGuiColor* out) {
  *out = MakeGuiColor(67, 112, 203);
  return out;
}

LGuiColor* ThemeColorK2(LGuiColor* out) {
  *out = MakeGuiColor(86, 138, 238);
  return out;
}

LGuiColor* ThemeColorK3(LGuiColor* out) {
  *out = MakeGuiColor(52, 99, 194);
  return out;
}

// Shares its light value with K1 but drops to a dark grey, so a change to one of the two literals
// needs a look at the other.
LGuiColor* ThemeColorK4(LGuiColor* out) {
  return Pick(out, MakeGuiColor(67, 112, 203), MakeGuiColor(32, 32, 32));
}

LGuiColor* ThemeColorD1(LGuiColor* out) {
  return Pick(out, MakeGuiColor(240, 245, 255), MakeGuiColor(64, 64, 64));
}

LGuiColor* ThemeColorD2(LGuiColor* out) {
  return Pick(out, MakeGuiColor(16, 16, 16), MakeGuiColor(255, 255, 255));
}

LGuiColor* ThemeColorD3(LGuiColor* out) {
  return Pick(out, MakeGuiColor(160, 160, 160), MakeGuiColor(125, 125, 125));
}

LGuiColor* ThemeColorE1(LGuiColor* out) {
  return Pick(out, MakeGuiColor(130, 130, 130), MakeGuiColor(205, 205, 205));
}

LGuiColor* ThemeColorF1(LGuiColor* out) {
  return Pick(out, MakeGuiColor(200, 200, 200), MakeGuiColor(100, 100, 100));
}

// Differs from F1 in the dark value alone: 75 instead of 100.
LGuiColor* ThemeColorF2(LGuiColor* out) {
  return Pick(out, MakeGuiColor(200, 200, 200), MakeGuiColor(75, 75, 75));
}

LGuiColor* ThemeColorG2(LGuiColor* out) {
  return Pick(out, MakeGuiColor(225, 225, 225), MakeGuiColor(64, 64, 64));
}

LGuiColor* ThemeColorH1(LGuiColor* out) {
  return Pick(out, MakeGuiColor(150, 150, 150), MakeGuiColor(92, 92, 92));
}

LGuiColor* ThemeColorH2(LGuiColor* out) {
  return Pick(out, MakeGuiColor(120, 120, 120), MakeGuiColor(75, 75, 75));
}

LGuiColor* ThemeColorH3(LGuiColor* out) {
  return Pick(out, MakeGuiColor(80, 80, 80), MakeGuiColor(200, 200, 200));
}

LGuiColor* ThemeColorH4(LGuiColor* out) {
  return Pick(out, MakeGuiColor(48, 48, 48), MakeGuiColor(235, 235, 235));
}

LGuiColor* ThemeColorH5(LGuiColor* out) {
  return Pick(out, MakeGuiColor(164, 164, 164), MakeGuiColor(92, 92, 92));
}

LGuiColor* ThemeColorI1(LGuiColor* out) {
  return Pick(out, MakeGuiColor(170, 170, 170), MakeGuiColor(100, 100, 100));
}

LGuiColor* ThemeColorI2(LGuiColor* out) {
  return Pick(out, MakeGuiColor(150, 150, 150), MakeGuiColor(125, 125, 125));
}

LGuiColor* ThemeColorI3(LGuiColor* out) {
  return Pick(out, MakeGuiColor(120, 120, 120), MakeGuiColor(100, 100, 100));
}

LGuiColor* ThemeColorJ1(LGuiColor* out) {
  return Pick(out, MakeGuiColor(255, 255, 255), MakeGuiColor(75, 75, 75));
}
