/*
 * Paints the theme's header part and then the title over it, after checking for a theme painter
 * and a drawable context, so that on false the caller can still draw a header of its own.
 */
#include "gui/windows/LThemedHeader.h"

#include <algorithm>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiThemeColor.h"
#include "graphics/paint/LDrawTextFormat.h"
#include "graphics/paint/LPaintContext.h"
#include "platform/appkit/AKTheme.h"

bool DrawThemedColumnHeader(LPaintContext* pc, const LRectangle& box, double scale, const char* title,
                            const LFontDescription* font, bool centred) {
  AKThemePainter* painter = AKGetThemePainter();
  cairo_t* cr = pc ? pc->DrawableContext() : nullptr;
  if (!painter || !cr) return false;
  DrawThemePartInPixels(painter, cr, AKThemePart::kHeader, box, scale, 0);
  if (font) {
    LFontDescription themed = *font;
    // The flags are replaced, not added to, so the given font's own styles do not survive; a
    // weight of 600 or more counts as bold.
    themed.styleFlags = painter->GetFontWeight(AKThemePart::kHeader) >= 600 ? uint32_t(LFontDescription::kBold) : 0u;
    pc->SetFont(themed);
  }
  const LGuiSolidBrush text(GuiColorFromTheme(painter->GetTextColor(AKThemePart::kHeader, 0)));
  LDrawTextFormat format;
  format.verticalAlignment = LDrawTextFormat::kAlignMiddle;
  format.trimming = LDrawTextFormat::kTrimEllipsis;
  if (centred) format.horizontalAlignment = LDrawTextFormat::kAlignCentre;
  const float inset = float(8 * (scale > 0 ? scale : 1.0));
  const float left = float(box.left) + inset;
  // In a box narrower than both insets the right edge stops at the left one.
  pc->DrawTextInBox(title, LTextBox{left, float(box.top), std::max(left, float(box.right) - inset), float(box.bottom)},
                    &format, &text);
  return true;
}
