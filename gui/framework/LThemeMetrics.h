// Sizes that the desktop's theme gives controls, in a window's pixels.
#pragma once

#include "platform/appkit/AKTheme.h"

class LWindow;

// The height of a one-line control drawn as that part of the theme (a push button or pop-up as a
// button, a stepper's field as a text field): the theme's smallest one at the window's scale, or
// fallback where that is taller or no theme draws the controls.
int ThemePartHeight(const LWindow* window, AKThemePart part, int fallback);
