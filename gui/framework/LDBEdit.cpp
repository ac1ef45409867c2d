/*
 * Keeps a copy of the text and draws the whole field anew on each Paint.
 */
#include "gui/framework/LDBEdit.h"

#include "graphics/LGuiColor.h"
#include "graphics/desktop/LGuiBrush.h"

void LDBEdit::SetText(const char* text) {
  // A std::string can't be assigned from a null pointer, so null becomes empty.
  text_ = text ? text : "";
  Invalidate();
}

void LDBEdit::Paint(LPaintContext* context) {
  if (!context || width <= 0 || height <= 0) return;
  // The dark theme's field greys: body 48, frame 32, white text.
  const LGuiSolidBrush field(LGuiColor{0x3000, 0x3000, 0x3000});
  context->FillRect(&field, 0, 0, float(width), float(height));
  // Channels carry the 8-bit level in their high byte: 32 is 0x2000.
  const LGuiColor frame{0x2000, 0x2000, 0x2000};
  context->StrokeRectWithColor(&frame, 0, 0, float(width), float(height), 1.0f);
  LGuiColorAlpha white;
  white.red = white.green = white.blue = 0xFF00;
  context->SetFillColor(white);
  context->DrawTextCentered(text_.c_str(), 4, 0, width - 8, height);
}
