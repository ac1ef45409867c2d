/*
 * Keeps one window control as the Convert button and draws its face whenever the window asks for
 * it. Create must run before Place and Paint, since both reach the control by the id registered
 * there. Paint reads size, enabled state and hover anew on each call, so only the picture is kept
 * between paints.
 */
#include "app/main_window/QVConvertButton.h"

#include "app/main_window/MainWindowLayout.h"
#include "app/main_window/MainWindowPaintedAreas.h"
#include "app/shell/MainWindowCommands.h"
#include "graphics/LFontDescription.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LEmbeddedWindow.h"
#include "gui/framework/LWindow.h"

void QVConvertButton::Create(bool largeFace) {
  large = largeFace;
  window.CreateCoolTextButton(kMainConvertButton, "Convert");
  buttons.EnableCustomDraw(kMainConvertButton);
}

void QVConvertButton::Place(const QVLayoutRect& r) { PlaceControl(window, kMainConvertButton, r); }

void QVConvertButton::Paint(LPaintContext* context) {
  LFontDescription font;
  // Painting is in device pixels: the size takes the backing scale.
  font.size = float((large ? 1.3 : 1.1) * window.GetBackingScaleFactor());
  // At a backing scale of 2 the size is 2.6 for the large face and 2.2 for the small one.
  font.sizeUnit = LFontDescription::kUnitSystemMultiple;
  context->SetFont(font);
  if (!iconLoaded) {
    iconLoaded = true;
    icon.LoadResourceId(415);
  }
  ConvertButtonFace face;
  window.GetControlRect(kMainConvertButton, nullptr, nullptr, &face.width, &face.height);
  face.charHeight = window.charHeightPixels;
  face.enabled = IsViewEnabled(window.GetControlView(kMainConvertButton));
  face.hovered = buttons.IsMouseInside(kMainConvertButton);
  face.scale = window.GetBackingScaleFactor();
  face.largeIcon = large;
  face.label = label.c_str();
  face.icon = &icon;
  DrawConvertButtonFace(context, face);
}
