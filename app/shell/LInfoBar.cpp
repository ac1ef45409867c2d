/*
 * Shows a message with up to three buttons and a close mark in a strip at the foot of its owner's
 * window. ShowMessage stores the texts and commands and asks the owner for a new layout, during
 * which Place takes the strip's height out of the room left. OnPaint first runs UpdateLayout,
 * which stores the rectangles that drawing, the mouse, the focus ring and the assistive tools
 * share, so these follow the last paint. Mouse and keyboard both end in Press, which hides the bar
 * and then sends the command. Drawing goes through the desktop theme when there is a painter, else
 * through fixed colours.
 */
#include "app/shell/LInfoBar.h"

#include <algorithm>
#include <cmath>

#include "base/strings/LUnicode.h"
#include "graphics/LGuiColor.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiThemeColor.h"
#include "graphics/paint/LDrawTextFormat.h"
#include "graphics/paint/LPaintContext.h"
#include "graphics/paint/LTextMeasureContext.h"
#include "gui/framework/LWindow.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKView.h"

namespace {

// Rounds to the nearest whole number for values from zero up: 40.375 gives 40 and 20.91 gives 21.
// The cast cuts toward zero, so -1.6 gives -1.
int R(double v) { return int(v + 0.5); }

// A null text becomes an empty one; 260 bytes leave room for 259 and the NUL.
std::string Cut259(const char* text) {
  char out[260];
  Utf8CopyTruncated(out, text ? text : "", sizeof out);
  return out;
}

struct ColourSet {
  LGuiColorAlpha background, text, accent;
};

// Used only when the theme cannot draw the bar: green for type 1, red for type 2, yellow with dark
// text for the rest.
ColourSet ColoursOf(int type) {
  switch (type) {
    case 1: return {MakeGuiColorAlpha(73, 162, 69), MakeGuiColorAlpha(255, 255, 255), MakeGuiColorAlpha(255, 255, 255, 185)};
    case 2: return {MakeGuiColorAlpha(230, 69, 69), MakeGuiColorAlpha(255, 255, 255), MakeGuiColorAlpha(255, 255, 255, 185)};
    default: return {MakeGuiColorAlpha(255, 245, 131), MakeGuiColorAlpha(0, 0, 0), MakeGuiColorAlpha(155, 138, 50)};
  }
}

// The desktop theme's message bar of the type's kind: a failure (type 2) is an error, a result or
// an offer plain information. The theme has no success bar.
AKThemePart ThemeBarPart(int type) { return type == 2 ? AKThemePart::kErrorInfoBar : AKThemePart::kInfoBar; }
AKThemePart ThemeButtonPart(int type) {
  return type == 2 ? AKThemePart::kErrorInfoBarButton : AKThemePart::kInfoBarButton;
}
AKThemePart ThemeClosePart(int type) {
  return type == 2 ? AKThemePart::kErrorInfoBarCloseButton : AKThemePart::kInfoBarCloseButton;
}

// A part looks pressed only while the pointer is still on it. With 5 pressed and the pointer moved
// to 7, 5 looks normal and 7 hovered. -1 stands for no part, as 0 can be the close mark's command.
unsigned ThemeState(int command, int hover, int pressed) {
  if (pressed != -1 && pressed == command && hover == pressed) return kAKThemePressed;
  if (hover != -1 && hover == command) return kAKThemeHover;
  return 0;
}


// The right and bottom edges are outside, so an empty rectangle contains no point.
bool Inside(const LRectangle& r, int x, int y) {
  return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

LFontDescription BarFont(double scale) {
  LFontDescription f;
  f.size = float(13 * scale);
  return f;
}

int TextWidth(const std::string& text, double scale) {
  if (text.empty()) return 0;
  LTextMeasureContext measure(BarFont(scale), true);
  // Rounded up so that the space given to a text is not a fraction of a pixel too narrow.
  return int(std::ceil(measure.MeasureTextWidth(text.c_str(), text.size())));
}

// The height of the text wrapped at the width, and of one line of it.
int TextHeight(const std::string& text, int width, double scale) {
  LTextMeasureContext measure(BarFont(scale), true);
  // An empty text is measured as one letter, which gives Place the height of a single line. The
  // width is kept at 1 or more because a narrow bar can leave no message space.
  return measure.MeasureTextHeight(text.empty() ? "X" : text.c_str(), std::max(width, 1));
}

// The message wraps onto the lines it needs where it is longer than the bar's width.
LDrawTextFormat MessageFormat(bool wrapped) {
  LDrawTextFormat format;
  format.verticalAlignment = LDrawTextFormat::kAlignMiddle;
  format.trimming = LDrawTextFormat::kTrimEllipsis;
  format.wordWrap = wrapped ? 1 : 0;
  return format;
}

}  // namespace

int InfoBarHeight(float charHeight) { return int(charHeight * 2.375 + 0.5); }

// Lays the bar out from the right: the close mark, then the room the buttons need, then the
// message, with message and buttons centred together in what is left. For a width of 1000, cw 8,
// ch 17, a 200 pixel message, one 50 pixel label and no close width, the mark starts at 971, the
// message at 312 and the button spans 538 to 658, leaving 312 pixels on the left and 313 on the
// right.
LInfoBarLayout LayoutInfoBar(int width, int height, float cw, float ch, int messageWidth,
                             const int buttonTextWidths[3], int closeWidth) {
  (void)height;
  LInfoBarLayout l;
  const int g = R(2.375 * ch);
  const int margin = R(2 * cw);
  const int centre = (g - 1) / 2 + 1;
  const int closeRight = width - margin;
  // Without a width from the theme the mark is a third of the one-line bar height wide, 13 pixels
  // for a height of 40.
  l.close = {closeRight - (closeWidth > 0 ? closeWidth : g / 3), centre - g / 6, closeRight, centre + g / 6};
  int widths[3] = {0, 0, 0};
  int total = 0, count = 0;
  for (int i = 0; i < 3; ++i) {
    // A width of 0 means no button. Its slot stays empty, so the indexes still match the caller's
    // buttons.
    if (buttonTextWidths[i] <= 0) continue;
    widths[i] = std::max(R(15 * cw), buttonTextWidths[i] + 2 * margin);
    total += widths[i] + R(1.25 * cw);
    ++count;
  }
  if (count) total += margin;
  // Can go below zero in a narrow window; the callers get it as it is and only the shown width is
  // held at 0.
  l.messageSpace = l.close.left - total - margin;
  const int shown = std::min(messageWidth, std::max(l.messageSpace, 0));
  // A message that fills its space starts at half the margin, since messageSpace leaves out one
  // whole margin.
  l.messageX = (l.close.left - total - shown) / 2;
  int x = l.messageX + shown + (count ? margin : 0);
  const int bh = R(1.23 * ch), half = bh / 2;
  for (int i = 0; i < 3; ++i) {
    if (!widths[i]) continue;
    x += R(1.25 * cw);
    l.buttons[i] = {x, centre - half, x + widths[i], centre + half};
    x += widths[i];
  }
  return l;
}

void LInfoBar::Create(LWindow* ownerWindow) {
  owner = ownerWindow;
  LPaintControlFlags flags;
  ownerWindow->CreatePaintControlWithFlags(kInfoBarControlId, flags);
  Attach(ownerWindow, kInfoBarControlId);
  // Starts hidden and disabled; ShowMessage turns both on and Hide turns both off.
  ownerWindow->ShowControl(kInfoBarControlId, false);
  ownerWindow->EnableControl(kInfoBarControlId, false);
}

void LInfoBar::ShowMessage(const char* text, const char* button1, int command1, const char* button2,
                           int command2, const char* button3, int command3, int close, int barType) {
  type = barType;
  // The new message may have fewer buttons, so an old position could lie past the last stop.
  keyStop = 0;
  // The message is kept whole: a long one (every file a combine left out, with why) is cut
  // only where it is drawn, and its tip and its accessible name give all of it.
  message = text ? text : "";
  const char* texts[3] = {button1, button2, button3};
  const int commands[3] = {command1, command2, command3};
  for (int i = 0; i < 3; ++i) {
    // Resets the slot first, so a button of the previous message does not survive where the new
    // one has none.
    buttons[i] = LInfoBarButton();
    if (texts[i] && *texts[i]) {
      buttons[i].text = Cut259(texts[i]);
      buttons[i].command = commands[i];
    }
  }
  // -1 is what HitTest returns for no part, and a release on it is not taken as a click. As 0 the
  // mark can be clicked, and Press then hides the bar without sending a command.
  closeCommand = close == -1 ? 0 : close;
  if (AKView* bar = GetTargetView()) bar->SetToolTip(message);
  Invalidate();
  if (!shown) {
    shown = true;
    if (owner) {
      owner->EnableControl(kInfoBarControlId, true);
      owner->ShowControl(kInfoBarControlId, true);
    }
  }
  // A message of another length may need another height.
  if (relayoutOwner) relayoutOwner(owner);
}

void LInfoBar::Hide() {
  if (!shown) return;
  // Cleared before the owner lays itself out again, because Place takes no room for a bar that is
  // not shown.
  shown = false;
  if (owner) {
    owner->EnableControl(kInfoBarControlId, false);
    owner->ShowControl(kInfoBarControlId, false);
  }
  if (relayoutOwner) relayoutOwner(owner);
}

// Takes the room left to the owner's contents and gives it back with height reduced by the bar. A
// hidden bar leaves it unchanged.
void LInfoBar::Place(int* x, int* y, int* width, int* height) {
  (void)y;
  if (!shown || !owner) return;
  // A message longer than the bar's width (every file a combine left out, and why) wraps, the
  // bar growing by the lines it adds, up to a third of the room; its tip holds the rest.
  const int oneLine = InfoBarHeight(owner->charHeightPixels);
  const double s = backingScale > 0 ? backingScale : 1.0;
  // Worked out for the width now offered; the stored messageSpace_ still belongs to the last
  // paint.
  const int space = LayoutAt(*width).messageSpace;
  const int added = TextHeight(message, space, s) - TextHeight("", space, s);
  // The one-line height wins over the limit of a third. With a line of 40 and 32 added, a room of
  // 600 gives 72, a room of 150 gives 50 and a room of 90 still gives 40.
  const int barHeight = std::max(oneLine, std::min(oneLine + added, *height / 3));
  // The bar takes the foot of whatever room its owner has left at each size: no table of its own.
  owner->MoveControl(kInfoBarControlId, *x, *height - barHeight, *width, barHeight);
  *height -= barHeight;
}

// Computes the layout for a given width without touching the stored rectangles, so Place can try a
// width before the control has it. With no owner it falls back to fixed character sizes.
LInfoBarLayout LInfoBar::LayoutAt(int barWidth) const {
  const float cw = owner ? owner->charWidthPixels : 8.0f;
  const float ch = owner ? owner->charHeightPixels : 17.0f;
  int textWidths[3];
  for (int i = 0; i < 3; ++i) textWidths[i] = TextWidth(buttons[i].text, backingScale);
  AKThemePainter* painter = AKGetThemePainter();
  const double s = backingScale > 0 ? backingScale : 1.0;
  const AKSize closeSize = painter ? painter->GetMinimumSize(ThemeClosePart(type)) : AKSize{};
  return LayoutInfoBar(barWidth, height, cw, ch, TextWidth(message, backingScale), textWidths,
                       R(closeSize.width * s));
}

// Refreshes the rectangles and the wrapping for the current size, scale and text.
void LInfoBar::UpdateLayout() {
  AKThemePainter* painter = AKGetThemePainter();
  const double s = backingScale > 0 ? backingScale : 1.0;
  const AKSize closeSize = painter ? painter->GetMinimumSize(ThemeClosePart(type)) : AKSize{};
  LInfoBarLayout l = LayoutAt(width);
  wrapped_ = TextWidth(message, backingScale) > l.messageSpace;
  closeRect = l.close;
  for (int i = 0; i < 3; ++i) buttons[i].rect = l.buttons[i];
  // The theme's buttons keep their own height, as far as the bar leaves room round them.
  if (painter) {
    // Keeps three scaled pixels free above and below: a bar of 40 at scale 1 leaves 34.
    const int room = height - 2 * R(3 * s);
    // Makes a rectangle taller about its middle, the odd pixel going to the bottom: 7 more pixels
    // move the top up by 3 and the bottom down by 4. One already tall enough is left alone.
    auto grow = [room](LRectangle* r, int wanted) {
      const int more = std::min(wanted, room) - (r->bottom - r->top);
      if (more <= 0) return;
      r->top -= more / 2;
      r->bottom += more - more / 2;
    };
    const int wanted = R(painter->GetMinimumSize(ThemeButtonPart(type)).height * s);
    for (LInfoBarButton& b : buttons) {
      if (!b.text.empty()) grow(&b.rect, wanted);
    }
    grow(&closeRect, R(closeSize.height * s));
  }
  messageX_ = l.messageX;
  messageSpace_ = l.messageSpace;
}

// Gives the command under the point, or -1 for none; 0 is a real hit on a close mark that only
// hides the bar.
int LInfoBar::HitTest(int x, int y) const {
  for (const LInfoBarButton& b : buttons) {
    if (!b.text.empty() && Inside(b.rect, x, y)) return b.command;
  }
  if (Inside(closeRect, x, y)) return closeCommand;
  return -1;
}

void LInfoBar::OnMouseLeave() { hover = -1; }

void LInfoBar::OnMouseMove(int x, int y) {
  const int hit = HitTest(x, y);
  // Repaints only when the part under the pointer changes, not on every movement.
  if (hit != hover) {
    hover = hit;
    Invalidate();
  }
}

void LInfoBar::OnLButtonDown(int x, int y) {
  // Sets hover too, because the pressed look needs both to name the same part.
  hover = pressed = HitTest(x, y);
  Invalidate();
}

void LInfoBar::OnLButtonUp(int x, int y) {
  const int hit = HitTest(x, y);
  // The click counts only if the release is on the part that was pressed, so dragging off it
  // cancels. The test for -1 stops a press and release on bare background from counting.
  const bool same = pressed != -1 && hit == pressed;
  // Cleared before Press, since the command may show the bar again and ShowMessage does not reset
  // these two.
  pressed = -1;
  hover = -1;
  if (!same) {
    Invalidate();
    return;
  }
  Press(hit);
}

void LInfoBar::Press(int command) {
  Hide();
  // The command goes after the bar is hidden, so that it may show the bar again.
  if (command >= 1 && owner) owner->SendCommand(command);
}

// ---- keyboard

std::vector<int> LInfoBar::KeyStops() const {
  // The shown buttons in order, then the close mark, so the list has at least one entry. keyStop
  // is a position in it, not a command.
  std::vector<int> stops;
  for (const LInfoBarButton& b : buttons) {
    if (!b.text.empty()) stops.push_back(b.command);
  }
  stops.push_back(closeCommand);
  return stops;
}

bool LInfoBar::MoveKeyStop(int direction) {
  const int next = keyStop + direction;
  // At either end the stop stays where it was and false is returned: with two buttons the stops
  // are 0 to 2, and a step of 1 from 2 fails.
  if (next < 0 || next >= int(KeyStops().size())) return false;
  keyStop = next;
  Invalidate();
  return true;
}

void LInfoBar::EnterKeyStops(int direction) {
  // Going backwards enters at the close mark, otherwise at the first stop.
  keyStop = direction < 0 ? int(KeyStops().size()) - 1 : 0;
  Invalidate();
}

bool LInfoBar::GetFocusRect(LRectangle* r) const {
  // Counts the shown buttons in the same order as KeyStops; a position past them means the close
  // mark.
  int stop = 0;
  for (const LInfoBarButton& b : buttons) {
    if (b.text.empty()) continue;
    if (stop++ == keyStop) {
      *r = b.rect;
      return true;
    }
  }
  *r = CloseRing();
  return true;
}

LRectangle LInfoBar::CloseRing() const {
  // The close mark's ring stands a little off its diagonals; the theme's close button has its own.
  const int m = AKGetThemePainter() ? 0 : std::max(2, int(2 * backingScale));
  return {closeRect.left - m, closeRect.top - m, closeRect.right + m, closeRect.bottom + m};
}

bool LInfoBar::OnKeyDown(LKey key) {
  // A key with a modifier held is left unhandled.
  if (key.code & kLKeyModifierMask) return false;
  const uint32_t vk = key.code >> 24;
  // Space is recognised by its character in the low 16 bits, Return and Enter by the key code in
  // the top byte.
  if ((key.code & 0xFFFF) != ' ' && vk != kAKKeyReturn && vk != kAKKeyKeypadEnter) return false;
  const std::vector<int> stops = KeyStops();
  Press(stops[size_t(std::clamp(keyStop, 0, int(stops.size()) - 1))]);
  return true;
}

// ---- assistive tools

bool LInfoBar::DescribeAccessibleControl(AKAccessibleInfo* info) const {
  info->role = AKAccessibleRole::kInfoBar;
  info->name = message;
  return true;
}

// A hidden bar reports no parts.
int LInfoBar::GetAccessiblePartCount() const { return shown ? int(KeyStops().size()) : 0; }

// Parts are numbered as in KeyStops. The loop runs through all the buttons, so index ends as the
// number shown, which is the close mark's part: with two buttons, part 2 is the mark and part 3 is
// refused.
bool LInfoBar::DescribeAccessiblePart(int part, AKAccessibleInfo* info, LRectangle* pixels) const {
  if (!shown || part < 0) return false;
  const LInfoBarButton* button = nullptr;
  int index = 0;
  for (const LInfoBarButton& b : buttons) {
    if (!b.text.empty() && index++ == part) button = &b;
  }
  if (!button && part != index) return false;
  info->role = AKAccessibleRole::kPushButton;
  info->name = button ? button->text : "Close";
  info->states = IsEnabled() ? uint32_t(kAKAccessibleEnabled) : 0u;
  *pixels = button ? button->rect : CloseRing();
  return true;
}

bool LInfoBar::PaintThemed(LPaintContext* pc) {
  AKThemePainter* painter = AKGetThemePainter();
  cairo_t* cr = pc->DrawableContext();
  // Returns before anything is drawn, so that OnPaint can draw the plain bar instead.
  if (!painter || !cr) return false;
  const double s = backingScale > 0 ? backingScale : 1.0;
  const AKThemePart bar = ThemeBarPart(type), button = ThemeButtonPart(type);
  DrawThemePartInPixels(painter, cr, bar, LRectangle{0, 0, width, height}, s, 0);
  // The line that parts the bar from the list above it.
  const LGuiSolidBrush edge(GuiColorFromTheme(AKGetThemeColors().border.WithAlpha(1)));
  pc->FillRect(&edge, 0, 0, float(width), float(std::max(1, R(s))));
  pc->SetFont(BarFont(s));

  const LDrawTextFormat oneLine = MessageFormat(false), messageFormat = MessageFormat(wrapped_);
  const LGuiColorAlpha text = GuiColorFromTheme(painter->GetTextColor(bar, 0));
  DrawThemePartInPixels(painter, cr, ThemeClosePart(type), closeRect, s, ThemeState(closeCommand, hover, pressed));
  LGuiSolidBrush textBrush(text);
  // Keeps the box from turning inside out when the message space is negative.
  const float right = float(std::max(messageX_ + messageSpace_, messageX_));
  pc->DrawTextInBox(message.c_str(), LTextBox{float(messageX_), 1, right, float(height)},
                    &messageFormat, &textBrush);

  LDrawTextFormat centred = oneLine;
  centred.horizontalAlignment = LDrawTextFormat::kAlignCentre;
  for (const LInfoBarButton& b : buttons) {
    if (b.text.empty()) continue;
    const unsigned state = ThemeState(b.command, hover, pressed);
    DrawThemePartInPixels(painter, cr, button, b.rect, s, state);
    // The label's colour follows the button's state, as the theme may pair another text colour
    // with a hovered or pressed face.
    LGuiSolidBrush label(GuiColorFromTheme(painter->GetTextColor(button, state)));
    const LRectangle& r = b.rect;
    pc->DrawTextInBox(b.text.c_str(), LTextBox{float(r.left), float(r.top), float(r.right), float(r.bottom)}, &centred, &label);
  }
  return true;
}

void LInfoBar::OnPaint(LPaintContext* pc) {
  // Must come first: both ways of drawing use its rectangles, and so do later clicks.
  UpdateLayout();
  if (PaintThemed(pc)) return;
  const double s = backingScale;
  const ColourSet colours = ColoursOf(type);
  LGuiSolidBrush background(colours.background);
  pc->FillRect(&background, 0, 0, float(width), float(height));
  LGuiColor edge = MakeGuiColor(145, 145, 145);
  // Centred on half a pixel, the line covers exactly the top row instead of blurring over two.
  pc->DrawLineWithColor(&edge, 0, 0.5f, float(width), 0.5f, 1.0f);
  pc->SetFont(BarFont(s));

  // The close mark: both diagonals in the accent colour.
  LGuiColor accent = colours.accent;
  // The mark moves by one pixel while it is held down with the pointer on it, like the buttons
  // below.
  const int shift = (pressed != -1 && pressed == closeCommand && hover == pressed) ? 1 : 0;
  const LRectangle& c = closeRect;
  pc->DrawLineWithColor(&accent, float(c.left + shift), float(c.top + shift), float(c.right + shift), float(c.bottom + shift), float(s));
  pc->DrawLineWithColor(&accent, float(c.left + shift), float(c.bottom + shift), float(c.right + shift), float(c.top + shift), float(s));

  const LDrawTextFormat oneLine = MessageFormat(false), messageFormat = MessageFormat(wrapped_);
  LGuiSolidBrush textBrush(colours.text);
  const float right = float(std::max(messageX_ + messageSpace_, messageX_));
  pc->DrawTextInBox(message.c_str(), LTextBox{float(messageX_), 1, right, float(height)},
                    &messageFormat, &textBrush);

  LGuiSolidBrush face(MakeGuiColorAlpha(245, 245, 245));
  LGuiColor border = MakeGuiColor(155, 138, 50);
  LGuiSolidBrush buttonText(MakeGuiColorAlpha(0, 0, 0));
  LDrawTextFormat centred = oneLine;
  centred.horizontalAlignment = LDrawTextFormat::kAlignCentre;
  for (const LInfoBarButton& b : buttons) {
    if (b.text.empty()) continue;
    const int d = (pressed != -1 && pressed == b.command && hover == pressed) ? 1 : 0;
    const LRectangle r = {b.rect.left + d, b.rect.top + d, b.rect.right + d, b.rect.bottom + d};
    pc->FillRect(&face, float(r.left + 1), float(r.top + 1), float(r.right - r.left - 2), float(r.bottom - r.top - 2));
    // The outline runs through the centres of the edge pixels: a button from 538 to 658 is stroked
    // from 538.5 to 657.5, round a face drawn one pixel further in.
    pc->StrokeRectWithColor(&border, r.left + 0.5f, r.top + 0.5f, float(r.right - r.left - 1), float(r.bottom - r.top - 1), float(s));
    pc->DrawTextInBox(b.text.c_str(), LTextBox{float(r.left), float(r.top), float(r.right), float(r.bottom)}, &centred, &buttonText);
  }
}
