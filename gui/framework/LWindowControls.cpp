// Controls of a window by identifier: look-up, placement in pixels, the standard button row,
// focus, enabling and showing, fonts and text measuring, painted-control creation.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/desktop/LGuiFont.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LAssociatedData.h"
#include "gui/framework/LInterfaceResources.h"
#include "gui/framework/LScrollView.h"
#include "gui/framework/LThemeMetrics.h"
#include "gui/framework/LWindow.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKSimpleControls.h"
#include "platform/appkit/AKTextDrawing.h"
#include "platform/appkit/AKTextEngine.h"
#include "platform/appkit/AKTextView.h"
#include "platform/appkit/AKWindow.h"

namespace {

int Round(float v) { return int(v + 0.5f); }

// The font is made on the first call and not freed, so the reference stays valid until the program
// ends, even while other statics are being destroyed.
const LGuiFont& LabelFont() {
  static const LGuiFont* font = new LGuiFont();  // the system font at the system size
  return *font;
}

LCocoaControlKind* AsBase(AKView* v) { return GetControlKind(v); }
const LCocoaControlKind* AsBase(const AKView* v) { return GetControlKind(v); }

}  // namespace

// ---- look-ups

AKView* FindControlViewByID(const AKView* contentView, int32_t id) {
  // The first match in subview order wins, so with duplicate identifiers the later view cannot be
  // reached from here.
  if (!contentView) return nullptr;
  for (const AKRef<AKView>& sub : contentView->GetSubviews()) {
    if (sub->GetTag() == int64_t(id)) return sub.Get();
    const LCocoaControlKind* base = AsBase(sub.Get());
    // The search goes one level deeper for these two kinds alone. A control nested in another sort
    // of container is not found by its identifier.
    if (base && (base->GetKind() == LCocoaControlKind::kInputUpDown ||
                 base->GetKind() == LCocoaControlKind::kRadioButtonGroup)) {
      for (const AKRef<AKView>& inner : sub->GetSubviews()) {
        if (inner->GetTag() == int64_t(id)) return inner.Get();
      }
    }
  }
  return nullptr;
}

AKView* LWindow::FindControl(int id) const { return FindControlViewByID(view, id); }

// For a scrolling control the identifier belongs to the scroll view, and this steps through to the
// document inside it. The result can be null although the control exists, when the scroll view has
// no document.
AKView* LWindow::GetControlView(int id) const {
  AKView* control = FindControl(id);
  if (auto* scroll = dynamic_cast<AKScrollView*>(control)) return scroll->GetDocumentView();
  return control;
}

namespace {
// A missing control and one of another kind both give null, so callers of the typed getters below
// cannot tell the two apart.
AKView* ControlOfKind(const LWindow* w, int id, LCocoaControlKind::Kind kind) {
  AKView* control = w->FindControl(id);
  const LCocoaControlKind* base = AsBase(control);
  return base && base->GetKind() == kind ? control : nullptr;
}
}  // namespace

AKView* LWindow::GetButtonControl(int id) const {
  return ControlOfKind(this, id, LCocoaControlKind::kButton);
}

AKView* LWindow::GetInputUpDownControl(int id) const {
  return ControlOfKind(this, id, LCocoaControlKind::kInputUpDown);
}

AKView* LWindow::GetTextStaticControl(int id) const {
  return ControlOfKind(this, id, LCocoaControlKind::kTextStatic);
}

// ---- placing and sizing

void LWindow::SetViewFrame(AKView* v, int x, int y, int w, int h) {
  if (!v) return;
  // Callers work in pixels from the top of the window, toolbar included, while frames are in
  // points below it. The toolbar height is in pixels too, so it must come off before the division.
  // At scale 2 with a toolbar of 40, the rectangle 20, 100, 200, 50 becomes 10, 30, 100, 25.
  double s = GetBackingScaleFactor();
  if (isTopLevel) y -= GetToolbarHeight();
  v->SetFrame(AKRect(x / s, y / s, w / s, h / s));
  v->SetNeedsDisplay(true);
}

void LWindow::MoveControl(int id, int x, int y, int w, int h) {
  AKView* control = FindControl(id);
  if (!control) return;
  // A scroll view that has a framework object attached is placed by that object, which gets the
  // untouched pixel rectangle. Nothing further down applies to it.
  if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(control); scroll && scroll->pScrollView) {
    scroll->pScrollView->Move(x, y, w, h);
    return;
  }
  double s = GetBackingScaleFactor();
  // An editable combo box's extra room holds its field's line of text, whoever draws the box,
  // unless it stands at least as tall as the theme's text field.
  const bool dark = IsViewDarkThemed(control);
  const bool roomyCombo = dynamic_cast<LCocoaComboBoxImpl*>(control) && h < ThemePartHeight(this, AKThemePart::kEntry, 0);
  if (TakesBezelMargins(dark) || (!dark && roomyCombo)) {
    // The rectangle is changed in place while still in pixels, so this has to come before
    // SetViewFrame converts it to points.
    if (LCocoaControlKind* base = AsBase(control)) base->AdjustPlacementRect(s, this, &x, &y, &w, &h);
  }
  SetViewFrame(control, x, y, w, h);
  // A text view keeps its creation size unless told: it takes the new width and at least the
  // visible height, so that a click anywhere in the box reaches it.
  if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(control)) {
    // This must follow SetViewFrame, because the content size is read from the scroll view's new
    // frame. The width is set before SizeToFit, since the width decides where lines wrap and so
    // how tall the text becomes. A horizontally resizable text view keeps its own width.
    if (auto* text = dynamic_cast<AKTextView*>(scroll->GetDocumentView())) {
      if (!text->IsHorizontallyResizable()) text->SetFrameSize({scroll->GetContentSize().width, text->GetFrame().Height()});
      text->SizeToFit();
    }
  }
}

// Only the origin changes. Unlike MoveControl, this applies no bezel adjustment and does not hand
// over to an attached scroll view object.
void LWindow::MoveControlTo(int id, int x, int y) {
  AKView* control = FindControl(id);
  if (!control) return;
  double s = GetBackingScaleFactor();
  if (isTopLevel) y -= GetToolbarHeight();
  control->SetFrameOrigin({x / s, y / s});
  control->SetNeedsDisplay(true);
}

void LWindow::SetControlHeight(int id, int h) {
  AKView* control = FindControl(id);
  if (!control) return;
  // The width is taken from the bounds and is already in points; just the new height needs
  // converting from pixels.
  control->SetFrameSize({control->GetBounds().Width(), h / GetBackingScaleFactor()});
  control->SetNeedsDisplay(true);
}

void LWindow::GetControlRect(int id, int* x, int* y, int* w, int* h) const {
  AKView* control = FindControl(id);
  // When the control or the content view is missing, the outputs are left as they were, so callers
  // should set them beforehand. Each output pointer may be null.
  if (!control || !view) return;
  double s = GetBackingScaleFactor();
  // The top left corner is at y 0 in a flipped view but at the full height in an unflipped one.
  // Converting that corner gives the top edge in either case.
  AKPoint corner{0, control->IsFlipped() ? 0 : control->GetBounds().Height()};
  AKPoint p = view->ConvertPointFromView(corner, control);
  if (x) *x = int(p.x * s + 0.5);
  // For a top-level window this adds back what SetViewFrame took off, so a position read here can
  // be passed to MoveControl again.
  if (y) *y = int(p.y * s + 0.5) + GetToolbarHeight();
  if (w) *w = int(control->GetBounds().Width() * s);
  if (h) *h = int(control->GetBounds().Height() * s);
}

void LWindow::GetControlSize(int id, LRectangle* out) const {
  if (!out) return;
  // Left and top stay zero, so right and bottom are simply the width and height in pixels. A
  // missing control gives an empty rectangle, where GetControlRect would leave its outputs alone.
  out->left = out->top = 0;
  AKView* control = FindControl(id);
  if (!control) {
    out->right = out->bottom = 0;
    return;
  }
  double s = GetBackingScaleFactor();
  out->right = int(control->GetBounds().Width() * s);
  out->bottom = int(control->GetBounds().Height() * s);
}

// ---- the standard button row

int LWindow::GetButtonWidth(int id) const {
  const LCocoaControlKind* base = AsBase(FindControl(id));
  if (!base || base->GetKind() != LCocoaControlKind::kButton) return 0;
  double s = GetBackingScaleFactor();
  // The width is cut to whole points before scaling. An intrinsic width of 61.7 points becomes
  // 65.7, then 65, which is 130 pixels at scale 2.
  return int(s * std::trunc(base->GetControlIntrinsicSize().width + 4));
}

int LWindow::GetCancelButtonWidth() const {
  // The floor is 96 points, or 144 pixels at scale 1.5. It also holds when there is no Cancel
  // button, since GetButtonWidth then gives 0.
  return std::max(GetButtonWidth(kCommandCancel), int(96 * GetBackingScaleFactor()));
}

// The fallback is in pixels and is also a lower bound: a theme can make the part taller than it
// but not shorter. With a fallback of 42, a theme minimum of 34 points at scale 2 gives 68, and
// one of 18 points gives 42.
int ThemePartHeight(const LWindow* window, AKThemePart part, int fallback) {
  AKThemePainter* painter = AKGetThemePainter();
  if (!painter || !window) return fallback;
  const double h = painter->GetMinimumSize(part).height * window->GetBackingScaleFactor();
  return std::max(fallback, int(std::lround(h)));
}

int LWindow::GetStandardButtonHeight() const {
  return ThemePartHeight(this, AKThemePart::kButton, Round(1.23f * charHeightPixels));
}

int LWindow::GetStandardButtonGrowth() const {
  // How many pixels the theme adds to the plain height of 1.23 characters. It cannot be negative,
  // because that same height is the lower bound in GetStandardButtonHeight.
  return GetStandardButtonHeight() - Round(1.23f * charHeightPixels);
}

int ThemePopUpHeight(const LWindow* window, int fallback) {
  return std::max(ThemePartHeight(window, AKThemePart::kPopUp, fallback), ThemePartHeight(window, AKThemePart::kButton, fallback));
}

int ThemePartHeightInPoints(const LWindow* window, AKThemePart part, int fallbackPoints) {
  const double s = window ? window->GetBackingScaleFactor() : 1.0;
  // The fallback goes to pixels for the comparison and the result comes back to points, rounded
  // both ways. A fallback of 21 at scale 1.5 becomes 32 pixels, and 32 / 1.5 rounds to 21 again.
  return int(std::lround(ThemePartHeight(window, part, int(std::lround(fallbackPoints * s))) / s));
}

int ThemePopUpHeightInPoints(const LWindow* window, int fallbackPoints) {
  return std::max(ThemePartHeightInPoints(window, AKThemePart::kPopUp, fallbackPoints),
                  ThemePartHeightInPoints(window, AKThemePart::kButton, fallbackPoints));
}

int ThemeComboBoxHeightInPoints(const LWindow* window, int fallbackPoints) {
  return std::max(ThemePartHeightInPoints(window, AKThemePart::kComboEntry, fallbackPoints),
                  ThemePartHeightInPoints(window, AKThemePart::kComboButton, fallbackPoints));
}

int ThemeComboBoxHeight(const LWindow* window, int fallback) {
  return std::max(ThemePartHeight(window, AKThemePart::kComboEntry, fallback),
                  ThemePartHeight(window, AKThemePart::kComboButton, fallback));
}

double LabelTopBeside(const LWindow* window, double controlTop, double controlHeight, bool inPixels) {
  const double s = window ? window->GetBackingScaleFactor() : 1.0;
  // The centring offset is worked out in points, so a height in pixels is divided by the scale
  // first and the offset multiplied by it afterwards. At scale 2, a control at 100 that is 60 high
  // is measured as 30 points; an offset of 7 points then puts the label at 114.
  const double unit = inPixels ? s : 1.0;
  return controlTop + AKCentredLineOffset(controlHeight / unit, AKFont::LabelFont(), s) * unit;
}

int SliderHeightForKnob(const LWindow* window, int fallback) {
  const double s = window ? window->GetBackingScaleFactor() : 1.0;
  // Rounded up, so that a fractional knob size does not leave the slider a pixel too short.
  return std::max(fallback, int(std::ceil(AKSlider::KnobSize() * s)));
}

int LWindow::GetStandardButtonHeightInPoints() const {
  return ThemePartHeightInPoints(this, AKThemePart::kButton, 21);
}

int LWindow::GetCheckBoxWidth(int id) const {
  std::string text;
  const LCocoaControlKind* base = AsBase(FindControl(id));
  if (base) base->GetControlText(&text);
  // An estimate from the label font, with three character widths of room for the mark. It is the
  // whole answer when the control is not an AKButton.
  const int width = MeasureTextWidth(text.c_str()) + Round(3 * charWidthPixels);
  // The box's own font and mark decide: given less, its title ends in "...".
  const auto* box = dynamic_cast<const AKButton*>(GetControlView(id));
  if (!box) return width;
  return std::max(width, int(std::ceil(box->GetIntrinsicContentSize().width * GetBackingScaleFactor())));
}

namespace {

// The standard row: separator, help, OK and Cancel. The extra form has a separator a character
// high and no lower bound on the help button's place. Answers where the row ends on the left
// and the row's top.
int LayoutButtonRow(LWindow& w, int left, int top, int right, int height, bool extraForm,
                    int* rowTopOut) {
  const float cw = w.charWidthPixels, ch = w.charHeightPixels;
  const double s = w.GetBackingScaleFactor();
  const int buttonHeight = w.GetStandardButtonHeight();
  // The row is measured up from the bottom of the area. With top 0, height 400, buttons 34 high
  // and characters 17 high, it starts at 400 - 34 - 16 = 350, and the separator one character
  // above that, at 333.
  const int rowTop = top + height - buttonHeight - Round(0.94f * ch);
  const int margin = Round(2 * cw);
  if (w.FindControl(kControlIdButtonSeparator)) {
    w.MoveControl(kControlIdButtonSeparator, margin, rowTop - Round(ch), right - 2 * margin,
                  extraForm ? Round(ch) : int(2 * s + 0.5));
  }
  if (w.FindControl(kCommandHelp)) {
    // The help button is square. A negative left shifts it in the extra form alone: with left -20
    // and a margin of 16 it stands at -4 there, but at 16 in the standard form.
    int x = extraForm ? left + margin : std::max(left + margin, margin);
    w.MoveControl(kCommandHelp, x, rowTop, buttonHeight, buttonHeight);
  }
  // The edge is the right limit for the next button and moves left as buttons are placed. With
  // right 500, margin 16, characters 8 wide and both buttons 96 wide, OK stands at 388 and the
  // edge becomes 378; Cancel then stands at 282 and the edge ends at 272. Without OK, Cancel takes
  // its place at 388.
  int edge = right;
  const int minimum = int(96 * s);
  if (w.FindControl(kCommandOK)) {
    int width = std::max(w.GetButtonWidth(kCommandOK), minimum);
    int x = edge - margin - width;
    w.MoveControl(kCommandOK, x, rowTop, width, buttonHeight);
    edge = x - Round(1.25f * cw);
  } else {
    edge -= margin;
  }
  if (w.FindControl(kCommandCancel)) {
    int width = std::max(w.GetButtonWidth(kCommandCancel), minimum);
    w.MoveControl(kCommandCancel, edge - width, rowTop, width, buttonHeight);
    edge -= width + Round(1.25f * cw);
  }
  *rowTopOut = rowTop;
  return edge;
}

}  // namespace

void LWindow::LayoutStandardButtons(int left, int top, int right, int height) {
  int rowTop;
  LayoutButtonRow(*this, left, top, right, height, false, &rowTop);
}

void LWindow::LayoutStandardButtonsWithExtra(int extraId, int left, int top, int right,
                                             int height) {
  int rowTop;
  int edge = LayoutButtonRow(*this, left, top, right, height, true, &rowTop);
  const LCocoaControlKind* extra = AsBase(FindControl(extraId));
  // A check box has the button kind as well, so it is told apart by IsCheckBox and gets the width
  // with room for its mark. If the identifier names no button, the rest of the row has still been
  // laid out.
  if (extra && extra->GetKind() == LCocoaControlKind::kButton) {
    int width = extra->IsCheckBox() ? GetCheckBoxWidth(extraId) : GetButtonWidth(extraId);
    MoveControl(extraId, edge - width, rowTop, width, GetStandardButtonHeight());
  }
}

// ---- focus

void LWindow::FocusControl(int id) {
  AKView* control = FindControl(id);
  if (!control) return;
  // A list is the document of the scroll view its identifier names: the keys go to the list.
  if (auto* scroll = dynamic_cast<AKScrollView*>(control); scroll && scroll->GetDocumentView())
    control = scroll->GetDocumentView();
  // A button that accepts the role of default button takes that instead of the keyboard focus, and
  // the first responder stays as it was.
  if (LCocoaControlKind* base = AsBase(control); base && base->BecomeDefaultButton()) return;
  if (nsWindow) nsWindow->MakeFirstResponder(control);
}

bool LWindow::MakeFirstResponder(AKView* v) {
  return nsWindow && nsWindow->MakeFirstResponder(v);
}

void FocusView(AKView* view) {
  AKWindow* w = view ? view->GetWindow() : nullptr;
  // A view that is not in a window cannot take the focus, so the call does nothing until the view
  // has been added to one.
  if (!w) return;
  w->MakeKeyWindow();
  w->MakeFirstResponder(view);
}

AKView* GetKeyWindowFocusedView() {
  AKWindow* key = AKApplication::GetShared()->GetKeyWindow();
  // Null means either that no window is key or that the key window's first responder is not a
  // view.
  return key ? dynamic_cast<AKView*>(key->GetFirstResponder()) : nullptr;
}

bool LWindow::HasFocus(AKView* v) const {
  if (!v || !nsWindow) return false;
  bool candidate = AsBase(v) || v->CanBecomeKeyView();
  // The view itself must be the first responder. A focused view inside it does not count.
  return candidate && nsWindow->GetFirstResponder() == v;
}

// ---- enabling and showing

void SetViewEnabled(AKView* view, bool enabled) {
  if (!view || !view->RespondsToEnabled()) return;
  // A control redraws itself when its state changes; one set to the state it has is left alone,
  // so that a window refreshing its controls many times a second (during a batch) redraws
  // nothing. Other views only keep a flag and are always redrawn.
  const bool unchanged = dynamic_cast<AKControl*>(view) && view->IsEnabled() == enabled;
  view->SetEnabled(enabled);
  if (!unchanged) view->SetNeedsDisplay(true);
}

void LWindow::EnableControl(int id, bool enable) {
  AKView* control = FindControl(id);
  if (!control) return;
  // While the window is disabled, a request to enable one of its controls is dropped here and not
  // remembered, so the caller must ask again later. Requests to disable go through regardless.
  if (enable) {
    bool windowDisabled;
    // A window hosted in a scroll view takes its enabled state from the scroll target. Otherwise
    // the flag is on the native window, which may be of either the window or the panel class.
    if (IsScrollHosted()) {
      AKView* target = ScrollTarget();
      windowDisabled = target && target->RespondsToEnabled() && !target->IsEnabled();
    } else {
      auto* win = dynamic_cast<LCocoaWindowImpl*>(nsWindow.Get());
      auto* panel = dynamic_cast<LCocoaPanelImpl*>(nsWindow.Get());
      windowDisabled = (win && !win->enabled) || (panel && !panel->enabled);
    }
    if (windowDisabled) return;
  }
  SetViewEnabled(control, enable);
}

void ShowView(AKView* view, bool show) {
  if (!view) return;
  // Nothing on the screen changes: a busy window refreshing its controls' states many times a
  // second would otherwise redraw all of itself each time and hold up its main loop.
  if (view->IsHidden() == !show) return;
  view->SetHidden(!show);
  view->SetNeedsDisplay(true);
  if (AKWindow* w = view->GetWindow()) RedisplayViewTree(w->GetContentView());
}

void LWindow::ShowControl(int id, bool show) { ShowView(FindControl(id), show); }

void LWindow::ShowControlRange(int first, int last, bool show) {
  // Both ends of the range are included. Identifiers without a control give null, which ShowView
  // ignores, so gaps in the numbering do no harm.
  for (int id = first; id <= last; ++id) ShowView(FindControl(id), show);
}

// ---- character metrics and fonts

int CharWidthsToPixels(const AKView* view, float n) {
  LWindow* w = view && view->GetWindow() ? GetLWindowForView(view->GetWindow()->GetContentView())
                                         : nullptr;
  // A view outside a window, or in one with no LWindow, is measured with characters 8 pixels wide,
  // so 2.5 widths give 20. CharHeightsToPixels uses 17 in the same way.
  return int(n * (w ? w->charWidthPixels : 8.0f) + 0.5f);
}

int CharHeightsToPixels(const AKView* view, float n) {
  LWindow* w = view && view->GetWindow() ? GetLWindowForView(view->GetWindow()->GetContentView())
                                         : nullptr;
  return int(n * (w ? w->charHeightPixels : 17.0f) + 0.5f);
}

int GetSystemFontHeight() { return int(FontHeightPerPoint() * kSystemFontSize + 0.5f); }

void GetViewFont(const AKView* view, LGuiFont* out) {
  if (!out) return;
  const LCocoaControlKind* base = AsBase(view);
  // The caller gets a copy, so changing it does not affect the control. A control without a font
  // of its own reports the label font.
  const LGuiFont* font = base ? base->GetControlFont() : nullptr;
  *out = font ? *font : LabelFont();
}

void LWindow::CreateFontForView(LGuiFont* font, const char* face, int bold, int italic,
                                int underline, float sizeFactor, int strikeOut) const {
  ::CreateFontForView(font, view, face, bold, italic, underline, sizeFactor, strikeOut);
}

// ---- text measuring (pixels)

int LWindow::MeasureTextWidth(const char* text) const {
  double width = 0;
  MeasureTextLine(LabelFont(), text, &width, nullptr);
  // Text is measured in points and rounded up after scaling, so the last character is not cut:
  // 50.3 points at scale 2 need 101 pixels.
  return int(std::ceil(GetBackingScaleFactor() * width));
}

int LWindow::MeasureTextHeight(const char* text, int widthPixels) const {
  return MeasureWrappedTextHeight(this, &LabelFont(), text, widthPixels);
}

void LWindow::GetControlText(int id, char* buffer) const {
  if (!buffer) return;
  // Emptied first, so a control that yields no text leaves an empty string. The buffer must hold
  // 260 bytes, the bound used on both paths below.
  buffer[0] = 0;
  std::string text;
  const LCocoaControlKind* base = AsBase(FindControl(id));
  // Text fields and static texts are left to GetControlTextBounded, and so is an identifier with
  // no control. The other kinds are answered here.
  if (base && base->GetKind() != LCocoaControlKind::kTextField &&
      base->GetKind() != LCocoaControlKind::kTextStatic) {
    if (base->GetControlText(&text)) CopyUtf8Bounded(text, buffer, 260);
    return;
  }
  GetControlTextBounded(id, buffer, 260);
}

int LWindow::MeasureTextWidthInControlFont(int id, const char* text) const {
  const LGuiFont* font = &LabelFont();
  // An identifier below 1 means no control, and the label font is used. From 1 up, a missing
  // control or one without a font gives 0, which callers should not take for an empty text.
  if (id >= 1) {
    AKView* control = GetControlView(id);
    const LCocoaControlKind* base = AsBase(control);
    if (!base || !base->HasControlFont()) return 0;
    // A control can support fonts yet have none set; the label font chosen above then stands.
    if (base->GetControlFont()) font = base->GetControlFont();
  }
  double width = 0;
  MeasureTextLine(*font, text, &width, nullptr);
  return int(std::ceil(GetBackingScaleFactor() * width));
}

int LWindow::GetControlTextWidth(int id) const {
  // Without a control the text stays empty, and the measuring call then answers 0 for any
  // identifier from 1 up.
  std::string text;
  const LCocoaControlKind* base = AsBase(FindControl(id));
  if (base) base->GetControlText(&text);
  return MeasureTextWidthInControlFont(id, text.c_str());
}

void LWindow::GetControlFontMetrics(int id, int* ascender, int* descender) const {
  int a = 0, d = 0;
  const LCocoaControlKind* base = AsBase(FindControl(id));
  if (base && base->HasControlFont()) {
    const LGuiFont& font = base->GetControlFont() ? *base->GetControlFont() : LabelFont();
    double ascent = 0, descent = 0;
    MeasureFontMetrics(font, &ascent, &descent);
    double s = GetBackingScaleFactor();
    // The absolute values make the result independent of whether the descent is given as negative.
    // Each part is rounded up separately: a descent of -3.2 at scale 2 gives 7. Both stay 0 for a
    // control without a font.
    a = int(std::ceil(s * std::fabs(ascent)));
    d = int(std::ceil(s * std::fabs(descent)));
  }
  if (ascender) *ascender = a;
  if (descender) *descender = d;
}

int MeasureWrappedTextHeight(const LWindow* window, const LGuiFont* font, const char* text,
                             int widthPixels) {
  if (!text || !*text) return 0;
  // Measured in the font the text is drawn in, or a larger desktop font clips its last lines.
  const AKFont drawn = ViewFontOf(font ? *font : LabelFont());
  double s = window ? window->GetBackingScaleFactor() : 1.0;
  // The wrapping width must be in points like the font, so the pixel width is divided by the scale
  // first.
  const int n = CountWrappedLines(drawn, text, widthPixels / s);
  if (n <= 0) return 0;
  // The size is rounded to Pango's own unit, 1/1024 of a point.
  const double points = std::lround(drawn.GetDrawnPointSize() * PANGO_SCALE) / double(PANGO_SCALE);
  // Each line takes the font size, with a gap of a third of it, cut to whole points, between lines
  // and also above the first and below the last. Two lines at 13 points make 2 * 13 + 3 * 4 = 38
  // points, or 76 pixels at scale 2.
  return int(std::ceil(s * (n * points + (n + 1) * std::floor(points / 3))));
}

// ---- painted controls

AKView* LWindow::CreatePaintControl(int id) {
  if (!view) return nullptr;
  auto control = AKMake<LCocoaPaintControlImpl>(AKRect(), id, this);
  // The parent's list of subviews holds a reference, which keeps the control alive after the local
  // one goes. The returned pointer is borrowed and is good as long as the view stays there. The
  // control has an empty frame until it is placed.
  view->AddSubview(control.Get());
  return control.Get();
}

AKView* LWindow::CreatePaintControlWithFlags(int id, const LPaintControlFlags& flags) {
  return CreatePaintControlAt(id, 0, 0, 0, 0, flags);
}

AKView* LWindow::CreatePaintControlAt(int id, int x, int y, int w, int h,
                                      const LPaintControlFlags& flags) {
  if (!view) return nullptr;
  // The numbers are used as view coordinates as they stand, with no division by the scale and no
  // toolbar offset, unlike in MoveControl.
  AKRect rect(x, y, w, h);
  if (flags.horizontalScroller || flags.verticalScroller) {
    auto scroll = AKMake<LCustomCocoaScrollView>(rect, id);
    scroll->SetHasHorizontalScroller(flags.horizontalScroller);
    scroll->SetHasVerticalScroller(flags.verticalScroller);
    if (IsDarkThemeEnabled() && darkTheme) scroll->EnableDarkTheme(true);
    // Read after the scrollers are set, because they can take room from the content area that the
    // inner control has to fill.
    AKSize size = scroll->GetContentSize();
    // The identifier goes to the scroll view and the inner control gets -1. FindControl therefore
    // finds the scroll view, and GetControlView leads on to the painted control.
    auto control = AKMake<LCocoaPaintControlImpl>(AKRect(0, 0, size.width, size.height), -1, this);
    control->ignoresMouseEvents = flags.ignoresMouseEvents;
    scroll->SetSubView(control.Get());
    // Scrolled content is repainted and not shifted as a block of old pixels, which suits a
    // control that draws relative to its visible area.
    scroll->GetContentView()->SetCopiesOnScroll(false);
    view->AddSubview(scroll.Get());
    // The caller receives the outer scroll view here, but the painted control itself when there
    // are no scrollers.
    return scroll.Get();
  }
  auto control = AKMake<LCocoaPaintControlImpl>(rect, id, this);
  control->ignoresMouseEvents = flags.ignoresMouseEvents;
  view->AddSubview(control.Get());
  return control.Get();
}

// ---- the window's dark theme

void LWindow::EnableDarkTheme() {
  // Before the window is created, a repeated call has nothing to add. After creation it runs
  // again, so that controls added since the last call are themed too.
  if (darkTheme && !created) return;
  darkTheme = true;
  // The window's flag stays set even when the dark theme is off for the program, so the wish is
  // kept while nothing is recoloured.
  if (!IsDarkThemeEnabled()) return;
  if (isTopLevel && nsWindow) {
    nsWindow->SetBackgroundColor(75 / 255.0, 75 / 255.0, 75 / 255.0);
  } else if (LWindow* top = GetTopLevelWindow(); top && top != this && !top->darkTheme) {
    // A child window does not go dark inside a light top-level window. The flag set above is taken
    // back, so a later call, once the top-level window is dark, can succeed.
    darkTheme = false;
    return;
  }
  if (view) view->hasDarkBackground = true;
  // The bit is added to the existing mask, which keeps the window's other style flags.
  if (nsWindow) nsWindow->SetStyleMask(nsWindow->GetStyleMask() | kAKWindowStyleTexturedBackground);
  std::vector<AKView*> stack;
  if (view) stack.push_back(view);
  // Visits the content view and all its descendants, a parent before its children, using a list in
  // place of recursion. Custom scroll views need their own call besides the general one.
  while (!stack.empty()) {
    AKView* v = stack.back();
    stack.pop_back();
    EnableViewDarkTheme(v, true);
    if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(v)) scroll->EnableDarkTheme(true);
    for (const AKRef<AKView>& sub : v->GetSubviews()) stack.push_back(sub.Get());
  }
}
