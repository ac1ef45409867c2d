// The main window's Convert button: a button the window paints itself (its picture over its
// caption), made, placed, labelled and painted here. It reads "Convert" whatever the selection:
// a file already in the output format is converted as any other.
#pragma once

#include <string>

#include "graphics/LGuiCocoaImage.h"

class LPaintContext;
class LCoolButtonContainer;
class LWindow;
struct QVLayoutRect;

class QVConvertButton {
 public:
  QVConvertButton(LWindow& window, LCoolButtonContainer& buttons) : window(window), buttons(buttons) {}
  QVConvertButton(const QVConvertButton&) = delete;
  QVConvertButton& operator=(const QVConvertButton&) = delete;

  // The one-row layout's button draws a larger picture and caption.
  void Create(bool large);
  void Place(const QVLayoutRect& r);
  const std::string& Label() const { return label; }
  void Paint(LPaintContext* context);

 private:
  LWindow& window;
  LCoolButtonContainer& buttons;  // the window's flat buttons, which it draws
  bool large = false;
  std::string label = "Convert";
  LGuiCocoaImage icon;      // interface image 415, loaded on first paint
  bool iconLoaded = false;  // tried once: a missing picture is not looked for at every paint
};
