/*
 * Lays out and paints a flat bordered button and turns mouse and key input into window commands.
 * The mouse handlers set the hover and pressed flags and invalidate; Paint reads the flags to pick
 * the face, border and underline. GetIdealSize and Paint both rest on MetricsOf and Measure, so a
 * size change made in one of those reaches the two together, but their sums of gaps must be kept
 * in step by hand.
 */
#include "gui/windows/LCommandLinkButton.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiFont.h"
#include "graphics/paint/LTextMeasureContext.h"
#include "gui/framework/LWindow.h"

namespace {

// About the largest finite float, used as a box bottom so that the height does not limit wrapped
// text while it is measured.
constexpr float kUnlimited = 3.4028235e38f;

// In pixels: m is the face's inset and the border's corner radius, d the bullet's diameter, E the
// horizontal gap on either side of the bullet, V the vertical gap around the texts.
struct Metrics {
  int m, d, E, V;
};

// Adding 0.5 before the cut to int rounds to the nearest pixel: a character width of 8 gives E =
// int(10.5) = 10.
Metrics MetricsOf(const LCommandLinkButton& b) {
  const LWindow* w = b.window;
  return {b.CharWidthsToPixels(0.25f), b.CharWidthsToPixels(1.2f),
          int(1.25f * w->charWidthPixels + 0.5f), int(0.59f * w->charHeightPixels + 0.5f)};
}

// Painting is in backing pixels, so the font grows with the scale: at scale 2 the title is 2.5 and
// the note 1.7 times kSystemFontSize.
LFontDescription FontOf(const LCommandLinkButton& b, bool forTitle) {
  LFontDescription font;
  font.size = kSystemFontSize * (forTitle ? 1.25f : 0.85f) * float(b.window->GetBackingScaleFactor());
  return font;
}

// Title width and height, the note's width on one line, the width it is wrapped to, and its height
// at that width.
struct TextSizes {
  float tw, th, nw, wrapW, nh;
};

// Each text is measured twice, first unwrapped for its width, then wrapped at a width for its
// height. Widths and heights are rounded up so that the boxes are not a fraction too small.
TextSizes Measure(const LCommandLinkButton& b) {
  TextSizes s{};
  LDrawTextFormat single;
  LDrawTextFormat wrap;
  wrap.wordWrap = 1;
  float w = 0, h = 0;
  LTextMeasureContext titleText(FontOf(b, true), true);
  titleText.MeasureText(&w, &h, b.title, &single, LTextBox{0, 0, 0, 0});
  s.tw = std::ceil(w);
  titleText.MeasureText(&w, &h, b.title, &wrap, LTextBox{0, 0, s.tw, kUnlimited});
  s.th = std::ceil(h);
  LTextMeasureContext noteText(FontOf(b, false), true);
  noteText.MeasureText(&w, &h, b.note, &single, LTextBox{0, 0, 0, 0});
  s.nw = std::ceil(w);
  // The note gets 1.5 characters of slack up to the limit of 62. If those come to 12 and 496
  // pixels, a note 300 wide gets 312 and one 900 wide wraps at 496.
  s.wrapW = std::min(float(b.CharWidthsToPixels(1.5f)) + s.nw, float(b.CharWidthsToPixels(62)));
  noteText.MeasureText(&w, &h, b.note, &wrap, LTextBox{0, 0, s.wrapW, kUnlimited});
  s.nh = std::ceil(h);
  return s;
}

void StrokeRoundedBorder(cairo_t* cr, float W, float H, float r, const LGuiColor& colour) {
  const double R = W - 1.5, B = H - 1.5;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, 0.5 + r, 0.5 + r, r, M_PI, 1.5 * M_PI);
  cairo_arc(cr, R - r, 0.5 + r, r, 1.5 * M_PI, 2 * M_PI);
  cairo_arc(cr, R - r, B - r, r, 0, 0.5 * M_PI);
  cairo_arc(cr, 0.5 + r, B - r, r, 0.5 * M_PI, M_PI);
  cairo_close_path(cr);
  // The shift takes the high byte of each channel, which is then scaled to cairo's range of 0 to
  // 1.
  cairo_set_source_rgb(cr, (colour.red >> 8) / 255.0, (colour.green >> 8) / 255.0,
                       (colour.blue >> 8) / 255.0);
  cairo_set_line_width(cr, 1);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace

// The target must hold 260 bytes; a null text gives an empty string.
void CopyTextCut259(char* out, const char* text) {
  size_t n = text ? strnlen(text, 260) : 0;
  if (n > 259) {
    // Steps back while the first dropped byte is a UTF-8 continuation byte. With 258 ASCII bytes
    // before a three-byte character, byte 259 is a continuation and byte 258 a lead, so 258 bytes
    // are kept.
    n = 259;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  if (n) memcpy(out, text, n);
  out[n] = 0;
}

void LCommandLinkButton::OnMouseEnter() {
  hover = true;
  Invalidate();
}

void LCommandLinkButton::OnMouseLeave() {
  // Dropping pressed here means that a release after leaving the button posts nothing.
  if (hover || pressed) hover = pressed = false;
  Invalidate();
}

void LCommandLinkButton::OnLButtonDown(int, int) {
  pressed = true;
  Invalidate();
}

void LCommandLinkButton::OnLButtonUp(int, int) {
  if (pressed && window && view) window->PostCommand(view->GetTag());
  pressed = false;
  Invalidate();
}

bool LCommandLinkButton::OnKeyDown(LKey key) {
  if (key.code != LKeyVirtual(36) && key.code != LKeyVirtual(76) && key.code != LKeyVirtual(49)) {
    return false;
  }
  // The command goes out on key down without touching pressed, so the button's look does not
  // change.
  if (window && view) window->PostCommand(view->GetTag());
  return true;
}

// Both pointers must be valid. The height adds up as Paint stacks it: m and V, the title, V, the
// note, V and m. With m = 2, V = 9 and texts of 20 and 30 that is 81.
void LCommandLinkButton::GetIdealSize(int* outWidth, int* outHeight) const {
  *outWidth = *outHeight = 0;
  if (!window) return;
  const Metrics k = MetricsOf(*this);
  const TextSizes s = Measure(*this);
  *outWidth = int(std::max(s.wrapW, s.tw)) + 2 * (k.d + k.m + k.E);
  *outHeight = int(s.th + s.nh) + 2 * k.m + 3 * k.V;
}

void LCommandLinkButton::Paint(LPaintContext* pc) {
  cairo_t* cr = pc ? pc->DrawableContext() : nullptr;
  if (!window || !cr) return;
  const bool dark = window->UsesDarkTheme();
  const Metrics k = MetricsOf(*this);
  const float W = float(width), H = float(height);
  if (hover) {
    if (dark) {
      LGuiColorAlpha from = pressed ? MakeGuiColorAlpha(64, 64, 64) : MakeGuiColorAlpha(100, 100, 100);
      LGuiColorAlpha to = pressed ? MakeGuiColorAlpha(92, 92, 92) : MakeGuiColorAlpha(75, 75, 75);
      pc->FillGradientRect(&from, &to, 1, 0, k.m, width, height - 3 * k.m);
    } else {
      LGuiSolidBrush face(pressed ? MakeGuiColorAlpha(200, 200, 200) : MakeGuiColorAlpha(225, 225, 225));
      pc->FillRect(&face, float(k.m), float(k.m), W - 2 * k.m, H - 2 * k.m);
    }
  }
  // The desktop's frame, light-grey and text colours in each theme.
  const LGuiColor frame = dark ? MakeGuiColor(150, 150, 150) : MakeGuiColor(120, 120, 120);
  const LGuiColor lightGray = dark ? MakeGuiColor(105, 105, 105) : MakeGuiColor(200, 200, 200);
  const LGuiColorAlpha text = dark ? MakeGuiColorAlpha(255, 255, 255) : MakeGuiColorAlpha(0, 0, 0);
  // Drawn after the face so that the border stays on top of it.
  StrokeRoundedBorder(cr, W, H, float(k.m), hover || pressed ? frame : lightGray);

  const TextSizes s = Measure(*this);
  const float X0 = float(k.m + k.E), Y0 = float(k.m + k.V);
  LGuiSolidBrush bullet(dark ? MakeGuiColorAlpha(200, 200, 200) : MakeGuiColorAlpha(64, 64, 64));
  pc->FillEllipse(&bullet, X0, Y0 + (s.th - float(k.d)) / 2, float(k.d), float(k.d));
  const float tx = X0 + float(k.E + k.d);
  pc->SetFont(FontOf(*this, true));
  LDrawTextFormat single;
  LGuiSolidBrush textBrush(text);
  pc->DrawTextInBox(title, LTextBox{tx, Y0, tx + s.tw + 1, Y0 + s.th}, &single, &textBrush);
  const float Y1 = Y0 + s.th;
  if (hover || pressed) {
    // The half pixel puts the underline on one whole row: Y1 = 31 gives y = 31.5, which covers row
    // 31 only.
    pc->DrawLineWithColor(&text, tx, std::floor(Y1) + 0.5f, tx + s.tw, std::floor(Y1) + 0.5f, 1);
  }
  pc->SetFont(FontOf(*this, false));
  LDrawTextFormat wrap;
  wrap.wordWrap = 1;
  const float nx = tx + float(CharWidthsToPixels(1.5f)), ny = Y1 + float(k.V);
  pc->DrawTextInBox(note, LTextBox{nx, ny, nx + s.wrapW, ny + s.nh}, &wrap, &textBrush);
}

LCommandLinkButton* CreateCommandLinkButton(LWindow* window, int controlId, const char* title,
                                            const char* note) {
  if (!window || !window->CreatePaintControl(controlId)) return nullptr;
  // Checked before the button is allocated, so the failing path has nothing to free. From the next
  // step on the window owns the button and callers must not delete it.
  if (!window->FindControl(controlId)) return nullptr;
  auto* button = new LCommandLinkButton;
  window->AddDeleteWithWindow(new LWindowDeleteChildSafeListItem<LCommandLinkButton>(button));
  CopyTextCut259(button->title, title);
  CopyTextCut259(button->note, note);
  button->Attach(window, controlId);
  return button;
}

void GetCommandLinkButtonIdealSize(LWindow* window, int controlId, int* width, int* height) {
  *width = *height = 0;
  AKView* v = window ? window->FindControl(controlId) : nullptr;
  // The cast turns away other kinds of painted control, which leaves the size at zero.
  if (auto* button = dynamic_cast<LCommandLinkButton*>(LPaintControl::GetPaintControlForView(v))) {
    button->GetIdealSize(width, height);
  }
}
