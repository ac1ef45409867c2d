// The theme colours of the controls the program draws itself: each function fills the colour with
// its light value, or with its dark value while the dark theme is on (it is on in this program);
// the accent colours K1 to K3 are the same in both. Channels hold the 8-bit value in their high
// byte.
#pragma once

#include "graphics/LGuiColor.h"

LGuiColor* ThemeColorA1(LGuiColor* out);
LGuiColor* ThemeColorA2(LGuiColor* out);
LGuiColor* ThemeColorA3(LGuiColor* out);
LGuiColor* ThemeColorA4(LGuiColor* out);
LGuiColor* ThemeColorA5(LGuiColor* out);
LGuiColor* ThemeColorA6(LGuiColor* out);
LGuiColor* ThemeColorA7(LGuiColor* out);
LGuiColor* ThemeColorA8(LGuiColor* out);
LGuiColor* ThemeColorB1(LGuiColor* out);
LGuiColor* ThemeColorB2(LGuiColor* out);
LGuiColor* ThemeColorB3(LGuiColor* out);
LGuiColor* ThemeColorB4(LGuiColor* out);
LGuiColor* ThemeColorK1(LGuiColor* out);
LGuiColor* ThemeColorK2(LGuiColor* out);
LGuiColor* ThemeColorK3(LGuiColor* out);
LGuiColor* ThemeColorK4(LGuiColor* out);
LGuiColor* ThemeColorD1(LGuiColor* out);
LGuiColor* ThemeColorD2(LGuiColor* out);
LGuiColor* ThemeColorD3(LGuiColor* out);
LGuiColor* ThemeColorE1(LGuiColor* out);
LGuiColor* ThemeColorF1(LGuiColor* out);
LGuiColor* ThemeColorF2(LGuiColor* out);
LGuiColor* ThemeColorG2(LGuiColor* out);
LGuiColor* ThemeColorH1(LGuiColor* out);
LGuiColor* ThemeColorH2(LGuiColor* out);
LGuiColor* ThemeColorH3(LGuiColor* out);
LGuiColor* ThemeColorH4(LGuiColor* out);
LGuiColor* ThemeColorH5(LGuiColor* out);
LGuiColor* ThemeColorI1(LGuiColor* out);
LGuiColor* ThemeColorI2(LGuiColor* out);
LGuiColor* ThemeColorI3(LGuiColor* out);
LGuiColor* ThemeColorJ1(LGuiColor* out);
