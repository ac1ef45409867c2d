// Sizes that the desktop's theme gives controls, in a window's pixels.
#pragma once

#include "platform/appkit/AKTheme.h"

class LWindow;

// The height of a one-line control drawn as that part of the theme (a push button or pop-up as a
// button, a stepper's field as a text field): the theme's smallest one at the window's scale, or
// fallback where that is taller or no theme draws the controls.
int ThemePartHeight(const LWindow* window, AKThemePart part, int fallback);
// The same in the window's points, for windows laid out in points: at least fallbackPoints.
int ThemePartHeightInPoints(const LWindow* window, AKThemePart part, int fallbackPoints);

// A pop-up's height: the theme's pop-up, at least as tall as its push button (a pop-up is a button
// of the theme's), or fallback where that is taller.
int ThemePopUpHeight(const LWindow* window, int fallback);
// The same in the window's points, for windows laid out in points: at least fallbackPoints.
int ThemePopUpHeightInPoints(const LWindow* window, int fallbackPoints);

// An editable combo box's height in the window's points: the theme's text part and arrow button,
// at least fallbackPoints.
int ThemeComboBoxHeightInPoints(const LWindow* window, int fallbackPoints);
// The same in the window's pixels, at least fallback.
int ThemeComboBoxHeight(const LWindow* window, int fallback);

// The top of a one-line label beside a control controlHeight tall at controlTop, in the window's
// points (pixels where inPixels), on whole device pixels: the label's text stands level with the
// one line the control centres in its box, as a GTK box centres a label on its entry or combo box.
double LabelTopBeside(const LWindow* window, double controlTop, double controlHeight, bool inPixels = false);

// A slider's height in the window's pixels: fallback, at least its knob's side.
int SliderHeightForKnob(const LWindow* window, int fallback);
