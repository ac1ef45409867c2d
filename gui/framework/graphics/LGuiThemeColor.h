// Colours of the view model (the desktop theme's) as interface colours.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gui/framework/graphics/LGuiColor.h"
#include "platform/appkit/AKColor.h"
#include "platform/appkit/AKTheme.h"

inline LGuiColorAlpha GuiColorFromTheme(const AKColor& c) {
  auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return MakeGuiColorAlpha(byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha));
}

// One of the desktop theme's colours (opaque), or the fallback where no theme draws.
inline LGuiColorAlpha ThemeColorOr(AKColor AKThemeColors::*which, const LGuiColorAlpha& fallback) {
  return AKGetThemePainter() ? GuiColorFromTheme((AKGetThemeColors().*which).WithAlpha(1)) : fallback;
}
