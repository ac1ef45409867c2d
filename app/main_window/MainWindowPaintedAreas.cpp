/*
 * Draws the invitation to add files, the framed preview placeholder, a chevron image and the
 * Convert button's face, and turns clicks on the invitation into window commands. The invitation's
 * mouse handlers change hover and pressed and ask for a repaint; OnPaint then lays out the
 * rectangles anew and draws from that state, so hit tests use the rectangles of the latest paint.
 * Until Attach has set owner, its handlers and its painting do nothing. The chevron and the button
 * face keep no state between calls and work from their arguments and, for the button, the current
 * desktop theme.
 */
#include "app/main_window/MainWindowPaintedAreas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/preview/PreviewPane.h"
#include "app/shell/MainWindowCommands.h"
#include "graphics/LFontDescription.h"
#include "graphics/LGuiColor.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiThemeColor.h"
#include "gui/framework/LWindow.h"
#include "platform/appkit/AKTheme.h"

namespace {

constexpr int kCommandAddFiles = kCmdAddFiles, kCommandListMenu = kCmdListRightClick;

// The right and bottom edges count as inside, so a rectangle from 0 to 100 also takes a pointer at
// 100.
bool Inside(const int r[4], int x, int y) { return r[0] <= x && x <= r[2] && r[1] <= y && y <= r[3]; }

void MoveRect(int r[4], int left, int top) {
  // The size is taken before the corners are overwritten; read afterwards, it would mix old and
  // new edges.
  const int w = r[2] - r[0], h = r[3] - r[1];
  r[0] = left;
  r[1] = top;
  r[2] = left + w;
  r[3] = top + h;
}

// The context draws in device pixels and does not scale fonts: the factor takes the scale.
LFontDescription SystemFont(float factor, double scale) {
  LFontDescription f;
  // A scale of zero or less counts as 1, so the text never vanishes. Factor 3.1 at scale 2 gives
  // 6.2 times the system size.
  f.size = factor * float(scale > 0 ? scale : 1.0);
  f.sizeUnit = LFontDescription::kUnitSystemMultiple;
  return f;
}

void FillColor(LPaintContext* pc, uint8_t r, uint8_t g, uint8_t b, int x, int y, int w, int h) {
  LGuiSolidBrush brush(MakeGuiColorAlpha(r, g, b));
  pc->FillRect(&brush, float(x), float(y), float(w), float(h));
}

// Measures with the font the context holds at the time, so the caller sets the font first. Text
// larger than the rectangle gets a negative offset and sticks out equally on both sides.
void DrawCentered(LPaintContext* pc, const char* text, const int r[4], const LGuiColorAlpha& color) {
  float w = 0, h = 0;
  pc->MeasureText(&w, &h, text, nullptr, LTextBox());
  const float at[2] = {float(r[0]) + (float(r[2] - r[0]) - w) / 2, float(r[1]) + (float(r[3] - r[1]) - h) / 2};
  pc->DrawTextAt(text, at, &color);
}

}  // namespace

QVAddDragFilePaintControl::QVAddDragFilePaintControl() { cornerImage.LoadResourceId(347); }

void QVAddDragFilePaintControl::Attach(LWindow* window, int controlId) {
  // Setting owner is what switches the handlers and OnPaint on, since each of them returns early
  // while it is null.
  owner = window;
  icon.LoadResource("469");
  LPaintControl::Attach(window, controlId);
}

void QVAddDragFilePaintControl::LayoutRects(int w, int h, double scale) {
  // The rectangles keep their sizes in points; only their places follow the control's size.
  const int s = int(scale + 0.5) > 0 ? int(scale + 0.5) : 1;
  const int cx = w / 2, cy = h / 2;
  // Sizes are set first because MoveRect keeps whatever size it finds. In a 1000 x 600 control at
  // scale 1 the click area becomes 250,250 to 350,350 and the texts 350,250 to 750,310 and 350,310
  // to 750,350: together a centred block of 500 x 100. The scale is rounded to a whole number, so
  // 1.5 lays out as 2.
  clickRect[2] = clickRect[0] + 100 * s;
  clickRect[3] = clickRect[1] + 100 * s;
  textRect1[2] = textRect1[0] + 400 * s;
  textRect1[3] = textRect1[1] + 60 * s;
  textRect2[2] = textRect2[0] + 400 * s;
  textRect2[3] = textRect2[1] + 40 * s;
  MoveRect(clickRect, cx - 250 * s, cy - 50 * s);
  MoveRect(textRect1, cx - 150 * s, cy - 50 * s);
  MoveRect(textRect2, cx - 150 * s, cy + 10 * s);
}

void QVAddDragFilePaintControl::OnMouseMove(int x, int y) {
  if (!owner) return;
  const bool inside = Inside(clickRect, x, y);
  // Moves that don't cross the edge of the click area end here, which keeps a moving pointer from
  // repainting the control each time.
  if (inside == hover) return;
  hover = inside;
  Invalidate();
}

void QVAddDragFilePaintControl::OnMouseLeave() {
  if (!owner || !hover) return;
  hover = false;
  Invalidate();
}

// A press outside the click area clears pressed, so dragging into the area and releasing there
// sends nothing.
void QVAddDragFilePaintControl::OnLButtonDown(int x, int y) {
  if (!owner) return;
  pressed = Inside(clickRect, x, y);
  Invalidate();
}

// Ignores the release position and relies on the hover state of the last move. Since leaving the
// area does not clear pressed, a user can slide out and back in and still complete the click.
void QVAddDragFilePaintControl::OnLButtonUp(int, int) {
  if (!owner) return;
  // Must be worked out before pressed and hover are reset below.
  const bool send = hover && pressed;
  pressed = false;
  if (send) hover = false;
  Invalidate();
  // Sent last, so whatever the command does finds the control already back in its resting state.
  // The next move over the area turns hover on again.
  if (send) owner->SendCommand(kCommandAddFiles);
}

void QVAddDragFilePaintControl::OnRButtonUp(int, int) {
  if (owner) owner->SendCommand(kCommandListMenu);
}

// Measures at each factor and stops at the first that fits. The factor reached by the last step is
// returned unmeasured and can lie below 1: a start of 1.05 that does not fit returns 0.95. The
// context is left with the last measured font, so callers set theirs again before drawing.
float QVAddDragFilePaintControl::ShrinkFontToFit(LPaintContext* pc, const char* text, float factor,
                                                 int width, double scale) {
  while (factor > 1.0f) {
    pc->SetFont(SystemFont(factor, scale));
    float w = 0, h = 0;
    pc->MeasureText(&w, &h, text, nullptr, LTextBox());
    if (std::ceil(w) <= float(width)) break;
    factor -= 0.1f;
  }
  return factor;
}

void QVAddDragFilePaintControl::OnPaint(LPaintContext* pc) {
  if (!owner) return;
  // The rectangles must be current before anything below is drawn, as the control may have a new
  // size or scale.
  LayoutRects(width, height, backingScale);
  // The dark invitation reads as a hole in a light window: the light theme gets the
  // same layout in the list's own light greys. The desktop's theme says which, while it runs.
  const bool dark = AKGetThemePainter() ? AKGetThemeColors().dark : this->dark;
  const uint8_t base = dark ? 48 : 250, hot = dark ? 64 : 236, down = dark ? 32 : 222;
  const uint8_t line = dark ? 128 : 180, text = dark ? 160 : 110;
  FillColor(pc, base, base, base, 0, 0, width, height);
  const int cw = clickRect[2] - clickRect[0], chh = clickRect[3] - clickRect[1];
  if (hover || pressed) {
    // The pressed look needs the pointer inside as well; a button held down after sliding out
    // shows the hover fill instead.
    const uint8_t fill = pressed && hover ? down : hot;
    FillColor(pc, fill, fill, fill, clickRect[0], clickRect[1], cw, chh);
    const LGuiColor outline = pressed && hover ? MakeGuiColor(0, 0, 0) : MakeGuiColor(line, line, line);
    // A stroke one pixel wide is centred on its path, so the half-pixel inset makes it cover whole
    // pixels: for a width of 100 the path runs from 0.5 to 99.5 and fills columns 0 to 99.
    pc->StrokeRectWithColor(&outline, float(clickRect[0]) + 0.5f, float(clickRect[1]) + 0.5f, float(cw - 1),
                            float(chh - 1), 1.0f);
  }
  if (!icon.IsEmpty()) {
    icon.DrawStretched(pc->context, clickRect[0], clickRect[1], -1, -1);
  } else {
    // Without the picture a plus in a circle marks the click area.
    const LGuiColor c = MakeGuiColor(text, text, text);
    const float mx = float(clickRect[0] + cw / 2), my = float(clickRect[1] + chh / 2), r = float(cw) * 0.3f;
    pc->DrawLineWithColor(&c, mx - r * 0.55f, my, mx + r * 0.55f, my, float(backingScale * 3));
    pc->DrawLineWithColor(&c, mx, my - r * 0.55f, mx, my + r * 0.55f, float(backingScale * 3));
  }
  // Fitting needs a context to measure with, so it waits for the first paint. The text rectangles
  // are 400 points wide whatever the window's size, so a resize needs no new fit.
  if (!fitted) {
    fontFactor1 = ShrinkFontToFit(pc, "Click here to add files", fontFactor1, textRect1[2] - textRect1[0], backingScale);
    fontFactor2 = ShrinkFontToFit(pc, "or drag and drop your files here", fontFactor2, textRect2[2] - textRect2[0],
                                  backingScale);
    fitted = true;
  }
  const LGuiColorAlpha color = MakeGuiColorAlpha(text, text, text);
  pc->SetFont(SystemFont(fontFactor1, backingScale));
  DrawCentered(pc, "Click here to add files", textRect1, color);
  pc->SetFont(SystemFont(fontFactor2, backingScale));
  DrawCentered(pc, "or drag and drop your files here", textRect2, color);
  int iw = 0, ih = 0;
  if (cornerImage.GetSize(&iw, &ih)) {
    // Drawn at half its pixel size, flush with the bottom right corner: a 200 x 100 picture takes
    // 100 x 50 pixels.
    cornerImage.DrawStretched(pc->context, width - iw / 2, height - ih / 2, iw / 2, ih / 2);
  }
}

void QVPanePlaceholder::OnPaint(LPaintContext* pc) {
  const bool dark = AKGetThemePainter() ? AKGetThemeColors().dark : this->dark;
  const uint8_t fill = dark ? 45 : 255, border = dark ? 27 : 205;
  FillColor(pc, fill, fill, fill, 0, 0, width, height);
  const LGuiColor line = MakeGuiColor(border, border, border);
  pc->StrokeRectWithColor(&line, 0.5f, 0.5f, float(width - 1), float(height - 1), 1.0f);
  // The preview's caption heads its place already.
  PaintPreviewCaption(pc, *this);
}

// Returns a new surface that the caller must release with cairo_surface_destroy, or null for a
// side under 4. Pixels off the stroke stay transparent.
cairo_surface_t* DrawChevronImage(int side, bool right, bool dark) {
  if (side < 4) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(surface);
  const double grey = dark ? 0.93 : 0.18;
  cairo_set_source_rgb(cr, grey, grey, grey);
  // The line is a ninth of the side but at least 1.5 pixels: 2 for a side of 18, 1.5 for a side of
  // 9.
  cairo_set_line_width(cr, std::max(1.5, side / 9.0));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  const double x0 = side * (right ? 0.38 : 0.62), x1 = side * (right ? 0.62 : 0.38);
  cairo_move_to(cr, x0, side * 0.25);
  cairo_line_to(cr, x1, side * 0.5);
  cairo_line_to(cr, x0, side * 0.75);
  cairo_stroke(cr);
  cairo_destroy(cr);
  return surface;
}

namespace {

// Under the desktop's theme the button is the theme's suggested action; its picture and label take
// the colour the theme gives that button's text. False without a theme.
bool DrawThemedConvertFace(cairo_t* cr, const ConvertButtonFace& face, LGuiColorAlpha* text) {
  AKThemePainter* painter = AKGetThemePainter();
  // On this path text is left untouched, so the caller's preset label colour stays in force.
  if (!painter || !cr) return false;
  unsigned state = face.enabled ? 0 : kAKThemeDisabled;
  // A disabled button never gets the hover state, even with the pointer over it.
  if (face.enabled && face.hovered) state |= kAKThemeHover;
  DrawThemePartInPixels(painter, cr, AKThemePart::kSuggestedButton, LRectangle{0, 0, face.width, face.height},
                        face.scale, state);
  *text = GuiColorFromTheme(painter->GetTextColor(AKThemePart::kSuggestedButton, state));
  return true;
}

}  // namespace

// The label is measured first and the picture gets the height that remains. The context must
// already hold the label's font.
void DrawConvertButtonFace(LPaintContext* pc, const ConvertButtonFace& face) {
  const int W = face.width, H = face.height;
  cairo_t* cr = pc->DrawableContext();
  LGuiColorAlpha labelColor = face.enabled ? MakeGuiColorAlpha(255, 255, 255) : MakeGuiColorAlpha(160, 160, 160);
  const bool themed = DrawThemedConvertFace(cr, face, &labelColor);
  if (!themed) {
    LGuiColorAlpha from = MakeGuiColorAlpha(78, 124, 214), to = MakeGuiColorAlpha(56, 100, 192);
    // Disabled is tested before hovered, so a disabled button stays grey under the pointer.
    if (!face.enabled) from = MakeGuiColorAlpha(76, 76, 76), to = MakeGuiColorAlpha(54, 54, 54);
    else if (face.hovered) from = MakeGuiColorAlpha(86, 138, 238), to = MakeGuiColorAlpha(64, 110, 210);
    pc->FillGradientRect(&from, &to, 1, 0, 0, W, H);
    const LGuiColor border = MakeGuiColor(32, 32, 32);
    pc->StrokeRectWithColor(&border, 0.5f, 0.5f, float(W - 1), float(H - 1), 1.0f);
  }

  float lw = 0, lh = 0;
  if (face.label && *face.label) pc->MeasureText(&lw, &lh, face.label, nullptr, LTextBox());
  const int labelW = int(std::ceil(lw)), labelH = int(std::ceil(lh));
  // J is the spacing unit for the whole face; the default charHeight of 17 gives 10.
  const int J = int(std::lround(0.59 * face.charHeight));
  int iconW = 0, iconH = 0, side = 0;
  if (cr && face.icon && face.icon->GetSize(&iconW, &iconH)) {
    // Take H 90, labelH 17, J 10 and a 48 pixel picture: side starts at 48, grows to 76 with
    // largeIcon, and the limit below cuts it to 46. The picture then spans 12 to 58 and the label
    // starts at 63.
    side = std::min(H - labelH - 2 * J, iconH);
    if (face.largeIcon) side = 8 * side / 5;
    // The theme's pictures fill their square: they stop half a J above the label. A low button
    // leaves too little room for one: its label stands alone, in the middle.
    side = std::min(side, H - labelH - J - J / 2 - 5 * J / 4);
    // With H 45 the same label leaves a side of 1, less than the required 12, so the picture is
    // dropped and the label moves to the middle.
    if (side < 3 * labelH / 4) side = 0;
    if (side > 0 && themed) {
      // The symbolic picture in the label's colour.
      cairo_save(cr);
      // The mask uses just the picture's alpha, painted in the label's colour. The scale maps the
      // full picture onto the square, and save and restore keep the transform and colour from
      // reaching the label.
      cairo_translate(cr, (W - side) / 2, 5 * J / 4);
      cairo_scale(cr, double(side) / iconW, double(side) / iconH);
      cairo_set_source_rgba(cr, labelColor.RedComponent(), labelColor.GreenComponent(),
                            labelColor.BlueComponent(), labelColor.AlphaComponent());
      cairo_mask_surface(cr, face.icon->GetSurface(), 0, 0);
      cairo_restore(cr);
    } else if (side > 0) {
      // A local copy, because the disabled case replaces the surface and face.icon must stay as it
      // is.
      LGuiCocoaImage drawn = *face.icon;
      if (!face.enabled) {
        // The white picture greyed to the disabled label's grey.
        cairo_surface_t* grey = MakeGreyscaleImage(face.icon->GetSurface(), 1.0, 0.21, 0.21, 0.21);
        drawn.SetSurface(grey);
        // Drops this function's own reference; the draw below counts on SetSurface having kept
        // one.
        cairo_surface_destroy(grey);
      }
      drawn.DrawStretched(cr, (W - side) / 2, 5 * J / 4, side, side);
    }
  }
  if (labelW > 0) {
    const float at[2] = {float((W - labelW) / 2), float(side > 0 ? H - labelH - J : (H - labelH) / 2)};
    pc->DrawTextAt(face.label, at, &labelColor);
  }
}
