/*
 * Converts between packed 0xRRGGBB values and 16-bit channels, and runs the swatch that shows such
 * a colour. A press captures the mouse, a release inside the enabled swatch opens the chooser, and
 * a colour taken there is stored before the owner is told, so the owner can read it from the
 * swatch.
 */
#include "app/settings/QVColourSwatch.h"

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LInterfaceResources.h"
#include "gui/framework/LWindow.h"

LGuiColor ColourFromField(int32_t value) {
  LGuiColor c;
  // 0x123456 becomes red 0x1200, green 0x3400 and blue 0x5600.
  c.red = uint16_t((value >> 8) & 0xFF00);
  c.green = uint16_t(value & 0xFF00);
  c.blue = uint16_t((value << 8) & 0xFF00);
  return c;
}

int32_t FieldFromColour(const LGuiColor& c) {
  return int32_t((c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8));
}

void QVEffectPanelPreview::Paint(LPaintContext* context) {
  const LGuiColor fill = IsEnabled() ? colour : MakeGuiColor(75, 75, 75);
  const LGuiSolidBrush brush(fill);
  context->FillRect(&brush, 0, 0, float(width), float(height));
  const LGuiColor frame = MakeGuiColor(211, 211, 211);
  context->StrokeRectWithColor(&frame, 0.5f, 0.5f, float(width - 1), float(height - 1), 1.0f);
  context->StrokeRectWithColor(&frame, 1.5f, 1.5f, float(width - 3), float(height - 3), 1.0f);
}

void QVEffectPanelPreview::OnLButtonDown(int, int) {
  if (view) SetCapture();
}

void QVEffectPanelPreview::OnLButtonUp(int x, int y) {
  if (view && HasCapture()) ReleaseCapture();
  // With the mouse captured, a release outside can arrive here too; the bounds test drops it.
  if (x >= 0 && y >= 0 && x < width && y < height && IsEnabled()) Choose();
}

void QVEffectPanelPreview::Choose() {
  LGuiColor picked = colour;
  const bool taken = chooser ? chooser(&picked, view.Get()) : ChooseColor(&picked, view.Get());
  if (!taken) return;
  colour = picked;
  Invalidate();
  if (owner) owner->OnColourChanged(this);
}
