/*
 * Draws and runs the basic self-drawn controls: push button, plain and framed label, separator
 * line and check box, each painted with cairo and the paint context at its bounds in the parent's
 * coordinates. Typed messages change or read a control's stored state, with unknown codes passed
 * down to the base class; input events turn a press and release, or a key, into Notify. Painting
 * reads that state later: the button and check box try the desktop theme's painter first and fall
 * back to flat fills and frames. The factories put a control into its container, and OnCreate must
 * run before its font has a pixel size.
 */
#include "gui/layout/selfdrawn/LSelfDrawnButton.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiThemeColor.h"
#include "graphics/paint/LPaintContext.h"
#include "graphics/paint/LTextMeasureContext.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LWindow.h"
#include "platform/appkit/AKColor.h"
#include "platform/appkit/AKTheme.h"

// The theme is asked at the moment of the call. A control that stores the result, as the
// constructors below do, keeps that shade after a theme switch until someone sets the colour
// again.
LGuiColor SelfDrawnThemeColor(uint8_t light, uint8_t dark) {
  const uint8_t v = IsDarkThemeEnabled() ? dark : light;
  return MakeGuiColor(v, v, v);
}

LGuiColor SelfDrawnThemeColor(const LGuiColor& light, const LGuiColor& dark) {
  return IsDarkThemeEnabled() ? dark : light;
}

// The size comes from the first source that gives one: a record of kind 2 with a positive size,
// else one height unit of the control, else one system font size. A record of size 0 on a control
// whose ScaleY(1) is 14 gives a 14 pixel font; without a host window ScaleY answers 0 and the
// system size is used.
LFontDescription SelfDrawnFont(const LSelfDrawnFontRecord& record, const LSelfDrawnControl* control) {
  LFontDescription d;
  d.SetFaceName(record.faceName);
  d.styleFlags = uint32_t(record.style);
  if (record.kind == 2 && record.size > 0) {
    d.size = record.size;
    d.sizeUnit = LFontDescription::kUnitPixelHeight;
  } else if (int h = control ? control->ScaleY(1.0f) : 0; h > 0) {
    d.size = float(h);
    d.sizeUnit = LFontDescription::kUnitPixelHeight;
  } else {
    d.size = 1.0f;
    d.sizeUnit = LFontDescription::kUnitSystemMultiple;
  }
  return d;
}

LTextBox SelfDrawnTextBox(float l, float t, float r, float b) {
  LTextBox box;
  box.left = l;
  box.top = t;
  box.right = r;
  box.bottom = b;
  return box;
}

// The colour's own alpha is dropped, so the fill is opaque. The parameters are edges, while
// FillRect takes a width and a height.
void FillSelfDrawnRect(LPaintContext* pc, const LGuiColor& c, float l, float t, float r, float b) {
  LGuiSolidBrush brush(WithAlpha(c, 255));
  pc->FillRect(&brush, l, t, r - l, b - t);
}

// Returns 6 when the message carries no record of the exact size, else 1. A record whose kind is
// not 2 also gives 1 but leaves the font as it was, so only applied tells whether the font
// changed.
int ApplySelfDrawnFontMessage(LSelfDrawnMessage& m, LSelfDrawnFontRecord* font, bool* applied) {
  *applied = false;
  const void* p = m.GetStruct(sizeof *font, true);
  if (!p) return 6;
  LSelfDrawnFontRecord r;
  memcpy(&r, p, sizeof r);
  if (r.kind != 2) return 1;
  // Ends the name even when the sender filled the whole array, because SelfDrawnFont reads it as a
  // C string.
  r.faceName[sizeof r.faceName - 1] = 0;
  *font = r;
  *applied = true;
  return 1;
}

// The stroke is centred 1.5 points outside the rectangle and is 3 points wide, so it starts at the
// rectangle's edge and reaches 3 points out. At scale 2 the path lies 3 pixels outside and the
// line covers pixels 0 to 6 beyond the edge. The focus messages repaint exactly this margin, so
// the two must change together.
void DrawSelfDrawnFocusRing(LPaintContext* pc, const float r[4], float scale) {
  cairo_t* cr = pc->DrawableContext();
  if (!cr) return;
  const AKColor c = AKColor::KeyboardFocusIndicator();
  const double s = scale > 0 ? scale : 1.0;
  cairo_save(cr);
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, 0.6);
  cairo_set_line_width(cr, 3 * s);
  cairo_rectangle(cr, r[0] - 1.5 * s, r[1] - 1.5 * s, r[2] - r[0] + 3 * s, r[3] - r[1] + 3 * s);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// The same four values that the text-control constructor gives its format.
LDrawTextFormat SelfDrawnLineFormat() {
  LDrawTextFormat f;
  f.horizontalAlignment = 0;
  f.verticalAlignment = 1;
  f.wordWrap = 0;
  f.trimming = 3;
  return f;
}

// Draws a one pixel opaque frame just inside the bounds. Bounds 10, 20, 110, 50 give a width of 99
// and a height of 29, so the path runs from 10.5 to 109.5 across and the right edge falls on pixel
// column 109, the last one inside.
void StrokeSelfDrawnFrame(LPaintContext* pc, const float b[4], const LGuiColor& color) {
  cairo_t* cr = pc->DrawableContext();
  if (!cr) return;
  double x0 = std::trunc(b[0]), y0 = std::trunc(b[1]);
  double w = std::trunc(b[2] - b[0] - 1), h = std::trunc(b[3] - b[1] - 1);
  // Reversed bounds give a negative size: the origin moves back by it and the absolute size is
  // drawn, so the frame covers the same span.
  if (w < 0) x0 += w;
  if (h < 0) y0 += h;
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgba(cr, (color.red >> 8) / 255.0, (color.green >> 8) / 255.0, (color.blue >> 8) / 255.0, 1.0);
  cairo_set_line_width(cr, 1.0);
  // A line of width 1 centred on a half coordinate fills one pixel row or column; on a whole
  // coordinate it would straddle two.
  cairo_rectangle(cr, x0 + 0.5, y0 + 0.5, std::fabs(w), std::fabs(h));
  cairo_stroke(cr);
  cairo_restore(cr);
}

LGuiColor SelfDrawnFrameColor(const LGuiColor& own) {
  if (!AKGetThemePainter()) return own;
  const AKColor c = AKGetThemeColors().border;
  auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return MakeGuiColor(byte(c.red), byte(c.green), byte(c.blue));
}

namespace {

LTextBox Box(float l, float t, float r, float b) { return SelfDrawnTextBox(l, t, r, b); }

// Antialiasing is off during the fill so that fractional bounds give hard edges. It is left on
// afterwards, whatever it was before the call.
void FillBounds(LPaintContext* pc, const float b[4], const LGuiColor& c) {
  pc->SetShouldAntialias(false);
  FillSelfDrawnRect(pc, c, b[0], b[1], b[2], b[3]);
  pc->SetShouldAntialias(true);
}

// Touching edges count as meeting, so a rectangle that only borders the paint area is still drawn.
bool Meets(LPaintContext* pc, const float r[4]) {
  const LRectangle a = pc->GetPaintRect();
  return !(r[2] < float(a.left) || r[0] > float(a.right) || r[3] < float(a.top) || r[1] > float(a.bottom));
}

// Copies at most 259 bytes plus the terminator; null gives an empty text. Returns the number of
// bytes copied.
int CopyText(char (&dst)[260], const char* src) {
  const size_t n = src ? strnlen(src, 259) : 0;
  // Never end inside a UTF-8 sequence.
  size_t cut = n;
  // Only a text that goes on past byte 259 is cut back. With a three-byte character at bytes 257
  // to 259, cut steps from 259 to 258 to 257, finds the lead byte there and stops, so the whole
  // character is left out.
  if (src && n == 259 && src[259]) {
    while (cut > 0 && (static_cast<unsigned char>(src[cut]) & 0xC0) == 0x80) --cut;
  }
  if (cut) memcpy(dst, src, cut);
  dst[cut] = 0;
  return int(cut);
}

}  // namespace

// ---- text-control base

LSelfDrawnTextControl::LSelfDrawnTextControl(LSelfDrawnContainer* parent, int id) : LSelfDrawnControl(parent, id) {
  // These are defaults for the theme in force at construction; derived constructors run afterwards
  // and overwrite some of them.
  backColor = SelfDrawnThemeColor(255, 48);
  borderColor = SelfDrawnThemeColor(173, 32);
  disabledBackColor = SelfDrawnThemeColor(200, 64);
  disabledBorderColor = SelfDrawnThemeColor(MakeGuiColor(212, 208, 200), MakeGuiColor(48, 48, 48));
  altTextColor = SelfDrawnThemeColor(16, 235);
  textColor = SelfDrawnThemeColor(0, 255);
  secondaryColor = SelfDrawnThemeColor(128, 135);
  disabledTextColor = SelfDrawnThemeColor(128, 160);
  format.horizontalAlignment = 0;
  format.verticalAlignment = 1;
  format.wordWrap = 0;
  format.trimming = 3;
  font.size = 1.0f;
  font.scale = 1.0f;
}

// Runs after the control has its parent, which ScaleY needs to reach the root. Kind 2 makes
// SelfDrawnFont read the size as a pixel height; if ScaleY answers 0, the size fails its positive
// test and the fallbacks there apply.
void LSelfDrawnTextControl::OnCreate() {
  nominalHeight = Height();
  font.size = float(ScaleY(1.0f));
  font.kind = 2;
}

// Three things must agree: this control has the focus, its class shows focus at all, and the
// container has its focus ring switched on.
bool LSelfDrawnTextControl::DrawsFocus() const { return hasFocus && showsFocus && parent && parent->focusRing; }

void LSelfDrawnTextControl::PaintFocus(LPaintContext* pc) {
  if (DrawsFocus()) DrawSelfDrawnFocusRing(pc, bounds, BackingScale());
}

// ScaleSize gives 0 without a host window; 1 is used then, so that line widths and margins do not
// shrink to nothing.
float LSelfDrawnTextControl::BackingScale() const {
  const float s = ScaleSize(1.0);
  return s > 0 ? s : 1.0f;
}

// The comparison is made on the shortened copy, so a text that differs only beyond the 259 byte
// limit causes no repaint.
void LSelfDrawnTextControl::SetText(const char* utf8) {
  char next[260];
  CopyText(next, utf8);
  if (strcmp(next, text) == 0) return;
  memcpy(text, next, sizeof text);
  Invalidate();
}

// Returns 1 for a handled message and 6 for one with an unusable parameter. Text, enabling and
// focus changes repaint; the colour, alignment, trimming and font cases only store the value,
// which shows at the next paint.
int LSelfDrawnTextControl::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_KillFocus:
    case SDM_SetFocus:
      hasFocus = m.code == SDM_SetFocus;
      // DrawsFocus cannot be used here: on losing the focus hasFocus is already false, yet the old
      // ring must still be erased.
      if (showsFocus && parent && parent->focusRing) {
        // The ring lies outside the bounds.
        const float g = 3 * BackingScale();
        const float r[4] = {bounds[0] - g, bounds[1] - g, bounds[2] + g, bounds[3] + g};
        InvalidateRect(r);
      }
      return 1;
    case SDM_GetText:
      if ((uint32_t(m.code) & 0xFE000000u) != 0x08000000u || !m.value) return 6;
      // Writes up to 260 bytes including the terminator, so the sender's buffer needs that much
      // room.
      memcpy(reinterpret_cast<char*>(m.value), text, strlen(text) + 1);
      return 1;
    case SDM_SetText: SetText(m.GetString()); return 1;
    case SDM_SetHorzAlign: format.horizontalAlignment = m.GetInt(); return 1;
    case SDM_SetVertAlign: format.verticalAlignment = m.GetInt(); return 1;
    // The sense is turned around: a nonzero parameter asks for a single line and therefore
    // switches wrapping off.
    case SDM_SetSingleLineFormat: format.wordWrap = m.GetInt() ? 0 : 1; return 1;
    case SDM_SetTrimming: format.trimming = m.GetInt(); return 1;
    case SDM_GetFont: {
      void* p = m.GetStruct(sizeof font, false);
      if (!p) return 6;
      memcpy(p, &font, sizeof font);
      return 1;
    }
    case SDM_SetFont: {
      bool applied = false;
      return ApplySelfDrawnFontMessage(m, &font, &applied);
    }
    case SDM_SetAltTextColor: altTextColor = m.GetColor(); return 1;
    case SDM_SetTextColor: textColor = m.GetColor(); return 1;
    case SDM_CanFocus: m.SetBoolResult(enabled && visible); return 1;
    case 0x18000105:
    case 0x18000106:
    case 0x18000107: m.SetBoolResult(false); return 1;
    case SDM_IsEnabled: m.SetBoolResult(enabled); return 1;
    case SDM_AcceptsInput: m.SetBoolResult(true); return 1;
    case SDM_ShowsFocus: m.SetBoolResult(showsFocus); return 1;
    case SDM_Enable: {
      const bool on = m.GetBool();
      if (on != enabled) {
        enabled = on;
        Invalidate();
      }
      return 1;
    }
    case SDM_SetFontScale:
      if ((uint32_t(m.code) & 0xFE000000u) != 0x1E000000u || !m.value) return 6;
      // The value replaces nominalHeight, which OnCreate first set to the control's height;
      // font.scale is not touched.
      memcpy(&nominalHeight, reinterpret_cast<const void*>(m.value), sizeof nominalHeight);
      return 1;
    default: return LSelfDrawnControl::HandleMessage(m);
  }
}

// A release counts as a click only when the press began on this control and the mouse has not left
// since. For the sequence down, up, double click, up, the first release and the double click each
// notify, and the last release finds no press and does nothing.
int LSelfDrawnTextControl::PressReleaseInput(LSelfDrawnMessage& e) {
  switch (e.code) {
    case SDE_LButtonDown: pressed = true; return 1;
    case SDE_LButtonUp:
      if (pressed) {
        // Cleared before the calls out, so that an event arriving while they run does not find the
        // press still pending.
        pressed = false;
        SetFocus(handle, true);
        Notify();
      }
      return 1;
    case SDE_MouseLeave: pressed = false; return 1;
    case SDE_LButtonDblClk: Notify(); return 1;
    default: return 0;
  }
}

// ---- push button

LSelfDrawnButton::LSelfDrawnButton(LSelfDrawnContainer* parent, int id, int alignment)
    : LSelfDrawnTextControl(parent, id), alignment(alignment) {
  hoverFillColor = SelfDrawnThemeColor(MakeGuiColor(225, 239, 251), MakeGuiColor(125, 125, 125));
  pressedFillColor = SelfDrawnThemeColor(MakeGuiColor(201, 229, 252), MakeGuiColor(64, 64, 64));
  format.horizontalAlignment = alignment;
  format.wordWrap = 0;
  showsFocus = true;
  // Replaces the value set by the base constructor, as does the disabled colour below.
  backColor = SelfDrawnThemeColor(255, 100);
  disabledBackColor = SelfDrawnThemeColor(225, 64);
}

int LSelfDrawnButton::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_SetBackColor:
    case SDM_SetFillColor: backColor = m.GetColor(); return 1;
    case SDM_SetHoverFillColor: hoverFillColor = m.GetColor(); return 1;
    case SDM_SetPressedFillColor: pressedFillColor = m.GetColor(); return 1;
    case SDM_IsButton: m.SetBoolResult(true); return 1;
    case SDM_IsLatched: m.SetBoolResult(latched); return 1;
    // A latched button keeps the pressed look wherever the mouse is. Clicks do not change the
    // flag; only this message does so here.
    case SDM_SetLatched:
      latched = m.GetBool();
      Invalidate();
      return 1;
    // The width is that of the caption alone, without the padding that painting adds for some
    // alignments.
    case SDM_GetTextWidth: {
      if ((uint32_t(m.code) & 0xFE000000u) != 0x0C000000u || !m.value) return 6;
      LTextMeasureContext measure(Font(), true);
      const int32_t w = int32_t(measure.MeasureTextWidth(text, strlen(text)));
      memcpy(reinterpret_cast<void*>(m.value), &w, sizeof w);
      return 1;
    }
    default: return LSelfDrawnTextControl::HandleMessage(m);
  }
}

int LSelfDrawnButton::DispatchInputEvent(LSelfDrawnMessage& e) {
  // Done first, ahead of the test for a disabled button, so a button disabled during a press still
  // gives the mouse back. It also means that the click's handler runs with the capture already
  // released.
  if (e.code == SDE_LButtonUp && HasMouseCapture(handle)) ReleaseMouseCapture();
  if (e.code == SDE_KeyDown) {
    // Return, and Space as on a native button, press the focused button.
    const uint32_t key = uint32_t(e.value);
    if (key == 0x24000000u || key == 0x4C000000u || key == ' ') {
      // A disabled button still reports the key as handled, so the key does nothing.
      if (enabled) Notify();
      return 1;
    }
    return 0;
  }
  if (e.code == SDE_MouseMove && pressed) {
    int x = 0, y = 0;
    e.GetPoint(&x, &y);
    // A held press survives a drift of one width unit around the button. With a width of 80 and a
    // slack of 7, x from -7 to 87 keeps it and -8 or 88 cancels it. Coming back does not restore
    // it, so the later release sends no command.
    const float slack = float(ScaleX(1.0f)), w = Width(), h = Height();
    if (x < -slack || y < -slack || x > w + slack || y > h + slack) {
      pressed = false;
      Invalidate();
    }
    return 1;
  }
  // A disabled button takes no clicks.
  if (!enabled && (e.code == SDE_LButtonDown || e.code == SDE_LButtonUp || e.code == SDE_LButtonDblClk)) return 1;
  // The handler behind Notify may delete this button. The code below still uses it, which relies
  // on the container deferring deletions while an event is being delivered.
  const int r = PressReleaseInput(e);
  // The capture keeps moves and the release coming while the pointer is outside, which the slack
  // test above depends on.
  if (e.code == SDE_LButtonDown || e.code == SDE_LButtonDblClk) SetMouseCapture(handle);
  switch (e.code) {
    case SDE_LButtonDown:
    case SDE_LButtonUp:
    case SDE_LButtonDblClk:
    case SDE_MouseEnter:
    case SDE_MouseLeave: Invalidate(); return 1;
    default: return r;
  }
}

// Disabled wins over everything, then pressed or latched, then hover. A held button with the
// pointer off it shows the normal fill, which tells the user that it is not under the mouse.
// PaintThemed picks its state in the same order.
const LGuiColor& LSelfDrawnButton::FillColor() const {
  return !enabled ? disabledBackColor : (pressed && hover) || latched ? pressedFillColor : hover ? hoverFillColor : backColor;
}

// Returns false with nothing drawn and both outputs untouched when there is no theme painter or no
// cairo context, so callers can fall back to their own drawing. Otherwise textColor and label,
// where given, receive the theme's values, the label rectangle in pixels.
bool DrawSelfDrawnThemePart(LPaintContext* pc, AKThemePart part, const float bounds[4], unsigned state, double scale,
                            LGuiColor* textColor, float label[4]) {
  AKThemePainter* painter = AKGetThemePainter();
  cairo_t* cr = painter ? pc->DrawableContext() : nullptr;
  if (!cr) return false;
  // The theme draws in points: the pixels' bounds scaled down, the context scaled up.
  const double s = scale > 0 ? scale : 1.0;
  // At scale 2, pixel bounds 20, 40, 220, 100 become the point rectangle at 10, 20 with size 100
  // by 30; the scaled context then maps it back onto the same pixels.
  const AKRect rect(bounds[0] / s, bounds[1] / s, (bounds[2] - bounds[0]) / s, (bounds[3] - bounds[1]) / s);
  cairo_save(cr);
  cairo_scale(cr, s, s);
  painter->DrawPart(cr, part, rect, state);
  cairo_restore(cr);
  if (textColor) *textColor = GuiColorFromTheme(painter->GetTextColor(part, state));
  if (label) {
    const AKRect r = painter->GetLabelRect(part, rect);
    label[0] = float(r.MinX() * s), label[1] = float(r.MinY() * s);
    label[2] = float(r.MaxX() * s), label[3] = float(r.MaxY() * s);
  }
  return true;
}

// False means that nothing was painted and Paint must draw the flat look. On success the caption
// takes the theme's text colour, and the control's own text, fill and border colours play no part.
bool LSelfDrawnButton::PaintThemed(LPaintContext* pc) {
  if (!themed) return false;
  const AKThemePart part = mainAction ? AKThemePart::kSuggestedButton : AKThemePart::kButton;
  const unsigned state = !enabled                        ? kAKThemeDisabled
                         : (pressed && hover) || latched ? kAKThemePressed
                         : hover                         ? kAKThemeHover
                                                         : 0u;
  LGuiColor color;
  if (!DrawSelfDrawnThemePart(pc, part, bounds, state, BackingScale(), &color, nullptr)) return false;
  LGuiSolidBrush brush(WithAlpha(color, 255));
  pc->SetFont(Font());
  LDrawTextFormat f = format;
  // Changed on a copy, so the caption stays on one line even when a message has switched wrapping
  // on in format.
  f.wordWrap = 0;
  const float pad = float(ScaleX(1.0f));
  pc->DrawTextInBox(text,
                    Box(bounds[0] + (alignment == 0 ? pad : 0), bounds[1], bounds[2] - (alignment == 2 ? pad : 0), bounds[3]),
                    &f, &brush);
  return true;
}

// The frame is stroked last so that neither the fill nor the caption covers it. Padding goes only
// to the side the caption is aligned to, 0 for left and 2 for right.
void LSelfDrawnButton::Paint(LPaintContext* pc) {
  if (PaintThemed(pc)) return;
  FillBounds(pc, bounds, FillColor());
  pc->SetFont(Font());
  const float pad = float(ScaleX(1.0f));
  LGuiSolidBrush brush(WithAlpha(enabled ? textColor : disabledTextColor, 255));
  LDrawTextFormat f = format;
  f.wordWrap = 0;
  pc->DrawTextInBox(text,
                    Box(bounds[0] + (alignment == 0 ? pad : 0), bounds[1], bounds[2] - (alignment == 2 ? pad : 0), bounds[3]),
                    &f, &brush);
  StrokeSelfDrawnFrame(pc, bounds, enabled ? borderColor : disabledBorderColor);
}

// ---- label

LSelfDrawnLabel::LSelfDrawnLabel(LSelfDrawnContainer* parent, int id) : LSelfDrawnTextControl(parent, id) {
  // Overrides the base values; wrapping stays off until SDM_SetSingleLineFormat arrives with 0.
  format.verticalAlignment = 0;
  format.trimming = 0;
}

int LSelfDrawnLabel::MeasureTextHeight(int width) const {
  LTextMeasureContext measure(Font(), true);
  return measure.MeasureTextHeight(text, width);
}

int LSelfDrawnLabel::MeasureTextWidth() const {
  LTextMeasureContext measure(Font(), true);
  return int(measure.MeasureTextWidth(text, strlen(text)));
}

int LSelfDrawnLabel::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_GetTextWidth: m.SetIntResult(MeasureTextWidth()); return 1;
    case SDM_SetTextColor: {
      const LGuiColor c = m.GetColor();
      // Setting the same colour again costs no repaint. The base class stores this colour without
      // repainting at all.
      if (memcmp(&c, &textColor, sizeof c) != 0) {
        textColor = c;
        Invalidate();
      }
      return 1;
    }
    // The base answers yes here; a label takes neither input nor focus.
    case SDM_AcceptsInput: m.SetBoolResult(false); return 1;
    case SDM_CanFocus: m.SetBoolResult(false); return 1;
    default: return LSelfDrawnTextControl::HandleMessage(m);
  }
}

// No background is filled, so what the parent painted underneath shows through.
void LSelfDrawnLabel::Paint(LPaintContext* pc) {
  pc->SetFont(Font());
  LGuiSolidBrush brush(WithAlpha(enabled ? textColor : disabledTextColor, 255));
  pc->DrawTextInBox(text, Box(bounds[0], bounds[1], bounds[2], bounds[3]), &format, &brush);
}

// ---- framed label and separator line

LSelfDrawnFramedLabel::LSelfDrawnFramedLabel(LSelfDrawnContainer* parent, int id) : LSelfDrawnLabel(parent, id) {
  // Fixed black on white in both themes, unlike the other controls, and hidden until something
  // makes it visible.
  backColor = MakeGuiColor(255, 255, 255);
  textColor = MakeGuiColor(0, 0, 0);
  visible = false;
}

// Keeps the left and top passed in and computes right and bottom. With ScaleX(1) = 7 and
// ScaleY(0.25) = 4 the extra is 16 by 10, so a text of 100.3 by 14 at 10, 20 gives right 127 and
// bottom 44. The extra is the padding on both sides plus 2 pixels for the shadow and must match
// the text box in Paint, or the text no longer fits.
void LSelfDrawnFramedLabel::PreferredBounds(float r[4]) const {
  float area[4] = {0, 0, 0, 0};
  if (parent) memcpy(area, parent->bounds, sizeof area);
  const float hp = float(2 * ScaleX(1.0f) + 2), vp = float(2 * ScaleY(0.25f) + 2);
  LTextMeasureContext measure(Font(), true);
  float w = 0, h = 0;
  // A parent smaller than the padding gives a width of 0 rather than a negative one.
  const float room = std::max(0.0f, area[2] - area[0] - hp);
  LDrawTextFormat f = format;
  measure.MeasureText(&w, &h, text, &f, Box(0, 0, room, std::max(0.0f, area[3] - area[1] - vp)));
  r[2] = r[0] + std::ceil(w) + hp;
  r[3] = r[1] + std::ceil(h) + vp;
}

int LSelfDrawnFramedLabel::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case kGetPreferredBounds: {
      void* p = m.GetStruct(16, false);
      if (!p) return 6;
      float r[4];
      // The sender must fill in left and top beforehand, since the same structure serves as input
      // and result.
      memcpy(r, p, sizeof r);
      PreferredBounds(r);
      memcpy(p, r, sizeof r);
      return 1;
    }
    case SDM_SetText:
      CopyText(text, m.GetString());
      Invalidate();
      return 1;
    default: return LSelfDrawnLabel::HandleMessage(m);
  }
}

// Painted from back to front: shadow, box, frame, text. For bounds from 0 to 100 the shadow covers
// columns 2 to 99, the fill 0 to 97 and the frame's right edge column 98, so one column of shadow
// stays visible at 99; the bottom works the same way.
void LSelfDrawnFramedLabel::Paint(LPaintContext* pc) {
  const float l = bounds[0], t = bounds[1], r = bounds[2], b = bounds[3];
  pc->SetShouldAntialias(false);
  LGuiSolidBrush shadow(MakeGuiColorAlpha(0, 0, 0, 0x5C));
  pc->FillRect(&shadow, l + 2, t + 2, r - l - 2, b - t - 2);
  // Origin and size are truncated separately, as StrokeSelfDrawnFrame does, so that fill and frame
  // stay aligned at fractional bounds.
  FillSelfDrawnRect(pc, backColor, std::trunc(l), std::trunc(t), std::trunc(l) + std::trunc(r - 2 - l), std::trunc(t) + std::trunc(b - 2 - t));
  pc->SetShouldAntialias(true);
  const float frame[4] = {l, t, r - 1, b - 1};
  StrokeSelfDrawnFrame(pc, frame, MakeGuiColor(0, 0, 0));
  pc->SetFont(Font());
  LGuiSolidBrush brush(WithAlpha(textColor, 255));
  const float dx = float(ScaleX(1.0f)), dy = float(ScaleY(0.25f));
  pc->DrawTextInBox(text, Box(l + dx, t + dy, r - 2 - dx, b - 2 - dy), &format, &brush);
}

LSelfDrawnSeparatorLine::LSelfDrawnSeparatorLine(LSelfDrawnContainer* parent, int id) : LSelfDrawnControl(parent, id) {
  backColor = SelfDrawnThemeColor(255, 75);
  lineColor = MakeGuiColor(128, 128, 128);
}

int LSelfDrawnSeparatorLine::HandleMessage(LSelfDrawnMessage& m) {
  // Only this message recolours the line; a background colour goes to the base class and is not
  // used by Paint.
  if (m.code == SDM_SetFillColor) {
    lineColor = m.GetColor();
    return 1;
  }
  return LSelfDrawnControl::HandleMessage(m);
}

void LSelfDrawnSeparatorLine::Paint(LPaintContext* pc) {
  // The line is one pixel high at every scale. Top 10 and bottom 21 have their middle at 15.5, so
  // it fills the row from 15 to 16.
  const float y = std::trunc((bounds[1] + bounds[3]) * 0.5f);
  pc->SetShouldAntialias(false);
  FillSelfDrawnRect(pc, lineColor, std::trunc(bounds[0] + leftInset), y, std::trunc(bounds[2] - rightInset), y + 1);
  pc->SetShouldAntialias(true);
}

// ---- check box

LSelfDrawnCheckBox::LSelfDrawnCheckBox(LSelfDrawnContainer* parent, int id) : LSelfDrawnTextControl(parent, id) {
  hoverFill = SelfDrawnThemeColor(MakeGuiColor(240, 245, 255), MakeGuiColor(64, 64, 64));
  altTextColor = SelfDrawnThemeColor(16, 255);
  secondaryColor = SelfDrawnThemeColor(160, 125);
  showsFocus = true;
}

// Places the box and the label, centring the lower of the two against the other. With a box side
// of 18 the label starts 27 pixels in; a text 14 high moves the label down by 2, and one 40 high
// moves the box down by 11, to the middle of the whole text rather than its first line.
void LSelfDrawnCheckBox::Layout() {
  // At least 1, since an empty box means "not laid out yet" to Paint, PaintFocus and SDM_SetCheck.
  const float t = float(std::max(1, ScaleY(1.125f)));
  box[0] = bounds[0], box[1] = bounds[1], box[2] = bounds[0] + t, box[3] = bounds[1] + t;
  labelBox[0] = bounds[0] + float(int(t * 1.5f)), labelBox[1] = bounds[1], labelBox[2] = bounds[2], labelBox[3] = bounds[3];
  if (!text[0]) return;
  LTextMeasureContext measure(Font(), true);
  const int d = measure.MeasureTextHeight(text, int(bounds[2] - bounds[0]));
  const int ti = int(t);
  if (d < ti) {
    const float down = float((ti - d) / 2);
    labelBox[1] += down;
  } else {
    const float down = float((d - ti) / 2);
    box[1] += down;
    box[3] += down;
  }
}

// Does not notify; the input handlers do that themselves after the change.
void LSelfDrawnCheckBox::Toggle() {
  checked = !checked;
  Invalidate();
}

int LSelfDrawnCheckBox::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_SetText:
    case SDM_SetBounds:
      // Empty rectangles make the next Paint run Layout again with the new text or bounds.
      memset(box, 0, sizeof box);
      memset(labelBox, 0, sizeof labelBox);
      return LSelfDrawnTextControl::HandleMessage(m);
    case SDM_SetHoverFillColor: hoverFill = m.GetColor(); return 1;
    case SDM_GetCheck: m.SetBoolResult(checked); return 1;
    case SDM_SetCheck: {
      const bool on = m.GetBool();
      if (on == checked) return 1;
      checked = on;
      // Once laid out, only the box needs repainting; before that its place is unknown and the
      // whole control is repainted. The sender is not notified of a change it made itself.
      if (box[2] > box[0]) {
        InvalidateRect(box);
      } else {
        Invalidate();
      }
      return 1;
    }
    case SDM_HasToolTip: m.SetBoolResult(tooltip[0] != 0); return 1;
    case SDM_GetToolTipText:
      if ((uint32_t(m.code) & 0xFE000000u) != 0x08000000u || !m.value) return 6;
      memcpy(reinterpret_cast<char*>(m.value), tooltip, strlen(tooltip) + 1);
      return 1;
    case SDM_SetToolTipText: CopyText(tooltip, m.GetString()); return 1;
    default: return LSelfDrawnTextControl::HandleMessage(m);
  }
}

int LSelfDrawnCheckBox::DispatchInputEvent(LSelfDrawnMessage& e) {
  switch (e.code) {
    case SDE_MouseEnter:
    case SDE_MouseLeave:
      if (e.code == SDE_MouseLeave) pressed = false;
      Invalidate();
      return 1;
    case SDE_LButtonDown:
      pressed = true;
      SetMouseCapture(handle);
      return 1;
    case SDE_LButtonUp:
      if (HasMouseCapture(handle)) ReleaseMouseCapture();
      // A release without a press here, for instance after the mouse left, changes nothing, though
      // any capture has already been given back.
      if (!pressed) return 1;
      pressed = false;
      SetFocus(handle, true);
      // Toggled before Notify, so a handler that asks with SDM_GetCheck gets the new state.
      if (enabled) Toggle();
      Notify();
      return 1;
    case SDE_KeyDown:
      // Only Space is taken; Return stays unhandled, unlike on the push button.
      if (uint32_t(e.value) != ' ') return 0;
      if (enabled) {
        Toggle();
        Notify();
      }
      return 1;
    default: return PressReleaseInput(e);
  }
}

void LSelfDrawnCheckBox::Paint(LPaintContext* pc) {
  if (!(box[2] > box[0]) || !(labelBox[2] > labelBox[0])) Layout();
  pc->SetFont(Font());
  // Under the desktop's theme, its check button's mark in each state (the window's backdrop
  // added by the painter).
  const unsigned state = (checked ? kAKThemeChecked : 0u) |
                         (!enabled ? kAKThemeDisabled : pressed && hover ? kAKThemePressed : hover ? kAKThemeHover : 0u);
  if (Meets(pc, box) && !DrawSelfDrawnThemePart(pc, AKThemePart::kCheck, box, state, BackingScale(), nullptr, nullptr)) {
    FillBounds(pc, box, !enabled ? disabledBackColor : hover ? hoverFill : backColor);
    StrokeSelfDrawnFrame(pc, box, enabled ? borderColor : disabledBorderColor);
    if (checked) {
      // The mark is two strokes placed by fractions of the box side. For a box from 10, 10 to 30,
      // 30 they run from 14, 20 to 18, 25 and on to 25, 15.
      const float L = box[0], T = box[1], s = box[3] - box[1];
      const LGuiColor& c = enabled ? altTextColor : secondaryColor;
      const float width = 2.0f * BackingScale();
      pc->DrawLineWithColor(&c, L + 0.2f * s, T + 0.5f * s, L + 0.4f * s, T + 0.75f * s, width);
      pc->DrawLineWithColor(&c, L + 0.4f * s, T + 0.75f * s, L + 0.75f * s, T + 0.25f * s, width);
    }
  }
  if (Meets(pc, labelBox) && text[0]) {
    LGuiSolidBrush brush(WithAlpha(enabled ? textColor : disabledTextColor, 255));
    // A format of its own, so the label wraps from the top whatever the alignment and wrapping
    // messages have stored.
    LDrawTextFormat f;
    f.horizontalAlignment = 0;
    f.verticalAlignment = 0;
    f.wordWrap = 1;
    f.trimming = 0;
    pc->DrawTextInBox(text, Box(labelBox[0], labelBox[1], labelBox[2], labelBox[3]), &f, &brush);
  }
}

void LSelfDrawnCheckBox::PaintFocus(LPaintContext* pc) {
  // The box is known only after Paint has run Layout, so the ring depends on being drawn after the
  // control itself.
  if (!DrawsFocus() || box[2] <= box[0]) return;
  // Under the desktop's theme, its check button's outline round mark and label together.
  AKThemePainter* painter = AKGetThemePainter();
  if (cairo_t* cr = painter ? pc->DrawableContext() : nullptr) {
    const double s = BackingScale() > 0 ? BackingScale() : 1.0;
    cairo_save(cr);
    cairo_scale(cr, s, s);
    painter->DrawFocus(cr, AKThemePart::kCheck,
                       AKRect(bounds[0] / s, bounds[1] / s, (bounds[2] - bounds[0]) / s, (bounds[3] - bounds[1]) / s));
    cairo_restore(cr);
    return;
  }
  // Without a theme the ring goes around the box alone, not the label.
  DrawSelfDrawnFocusRing(pc, box, BackingScale());
}

// ---- factories

LSelfDrawnButton* CreateSelfDrawnButton(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  // Alignment 1 gets no padding on either side when painted.
  LSelfDrawnButton* b = CreateSelfDrawnChild<LSelfDrawnButton>(parent, bounds, id, 1);
  if (b) b->themed = true;
  return b;
}

// The button carries the OK command's id, so its Notify reaches the parent under that id.
LSelfDrawnButton* CreateSelfDrawnDefaultButton(LSelfDrawnContainer* parent, const char* caption, const float bounds[4]) {
  LSelfDrawnButton* b = CreateSelfDrawnChild<LSelfDrawnButton>(parent, bounds, int(kCommandOK), 1);
  if (!b) return nullptr;
  CopyText(b->text, caption);
  b->themed = b->mainAction = true;
  // These colours show only when the theme draws nothing; otherwise mainAction selects the theme's
  // suggested button.
  b->backColor = MakeGuiColor(67, 112, 203);
  b->hoverFillColor = MakeGuiColor(86, 138, 238);
  b->pressedFillColor = MakeGuiColor(52, 99, 194);
  b->borderColor = SelfDrawnThemeColor(MakeGuiColor(67, 112, 203), MakeGuiColor(32, 32, 32));
  b->textColor = MakeGuiColor(255, 255, 255);
  return b;
}

LSelfDrawnLabel* CreateSelfDrawnLabel(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  return CreateSelfDrawnChild<LSelfDrawnLabel>(parent, bounds, id);
}

// The result starts hidden; kGetPreferredBounds can size it to its text before it is shown.
LSelfDrawnFramedLabel* CreateSelfDrawnFramedLabel(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  return CreateSelfDrawnChild<LSelfDrawnFramedLabel>(parent, bounds, id);
}

// The height of the bounds only decides where the line lies, not how thick it is.
LSelfDrawnSeparatorLine* CreateSelfDrawnSeparatorLine(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  return CreateSelfDrawnChild<LSelfDrawnSeparatorLine>(parent, bounds, id);
}

// The bounds cover box and label together; the box side comes from ScaleY, not from the height
// given here.
LSelfDrawnCheckBox* CreateSelfDrawnCheckBox(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  return CreateSelfDrawnChild<LSelfDrawnCheckBox>(parent, bounds, id);
}
