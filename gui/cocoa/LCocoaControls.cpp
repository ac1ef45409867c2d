/*
 * Implements the window layer's controls on top of the AK widgets: buttons, sliders, text fields,
 * lists, trees and the like. User input reaches the AK base class, which runs an action or an
 * overridden method here; that method looks up a command number stored on the view under an
 * LCommandKeys address and sends it to the owning window, pWindow. A command handler may drop the
 * control, so methods that go on working after sending hold a reference to themselves. The
 * self-drawn controls paint their own dark look only when the view is dark and no theme painter is
 * set; otherwise the base class draws. Command numbers and tags must be set before input arrives,
 * as they decide what is sent.
 */
#include "gui/cocoa/LCocoaControls.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "base/system/LLaunch.h"
#include "graphics/LGuiCocoaImage.h"
#include "gui/framework/LEmbeddedWindow.h"
#include "gui/framework/LWindow.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKCursor.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKRTF.h"
#include "platform/appkit/AKTextDrawing.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKWindow.h"

// Only the addresses of these objects are used, as keys for values attached to a view. The values
// are all 0 and mean nothing, but each key must remain an object of its own, since separate
// objects are what makes the addresses differ.
const char LCommandKeys::kButtonUp = 0, LCommandKeys::kButtonDown = 0,
           LCommandKeys::kTextChanged = 0, LCommandKeys::kEditingEnded = 0,
           LCommandKeys::kSliderChanged = 0, LCommandKeys::kSliderReleased = 0,
           LCommandKeys::kScrollBarChanged = 0, LCommandKeys::kRightClick = 0,
           LCommandKeys::kPasteAttempted = 0, LCommandKeys::kMenuOpening = 0,
           LCommandKeys::kMenuClosed = 0, LCommandKeys::kDateChanged = 0, LCommandKeys::kSliderPressed = 0,
           LCommandKeys::kMaximumLength = 0, LCommandKeys::kSelectionChanged = 0,
           LCommandKeys::kDoubleClick = 0, LCommandKeys::kFocusGained = 0,
           LCommandKeys::kClick = 0;

std::string CutUtf8(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  // Step back over continuation bytes so that no character is split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// size counts the terminator, so at most size - 1 bytes of text are copied. The test for 0 must
// come first, because size - 1 would wrap round to a huge number. A size of 1 gives an empty
// string.
void CopyUtf8Bounded(const std::string& text, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  std::string cut = CutUtf8(text, size - 1);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
}

namespace {

// The dark theme's greys (0..255) as colours.
AKColor Grey(int v, int alpha = 255) { return AKColor::FromBytes(uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(alpha)); }

// Starts from whatever path the context holds, so callers must not leave an unfinished path
// behind. cairo_fill clears the path afterwards.
void Fill(cairo_t* cr, const AKRect& r, const AKColor& c) {
  AKSetSourceColor(cr, c);
  cairo_rectangle(cr, r.MinX(), r.MinY(), r.Width(), r.Height());
  cairo_fill(cr);
}

// The path runs half a point inside the edge, so that the line of width 1 lies wholly within the
// rectangle. For a 10 by 10 rectangle at 0 the path goes from 0.5 to 9.5 and the line covers 0 to
// 1 and 9 to 10.
void Stroke(cairo_t* cr, const AKRect& r, const AKColor& c) {
  AKSetSourceColor(cr, c);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, r.MinX() + 0.5, r.MinY() + 0.5, r.Width() - 1, r.Height() - 1);
  cairo_stroke(cr);
}

// A gradient from one grey at the top of the rectangle to another at its bottom (the caller
// destroys it).
cairo_pattern_t* VerticalGradient(const AKRect& r, int top, int bottom) {
  // The stops lie at the rectangle's own top and bottom in user coordinates, so the pattern fits
  // only this rectangle and is made anew for every face.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, r.MinY(), 0, r.MaxY());
  cairo_pattern_add_color_stop_rgb(g, 0, top / 255.0, top / 255.0, top / 255.0);
  cairo_pattern_add_color_stop_rgb(g, 1, bottom / 255.0, bottom / 255.0, bottom / 255.0);
  return g;
}

// What greys out a disabled self-drawn control.
void Veil(cairo_t* cr, const AKRect& r) { Fill(cr, r, Grey(75, 150)); }

void DrawLabel(cairo_t* cr, const std::string& text, const AKFont& font, const AKRect& r,
               int alignment, const AKColor& color) {
  // One line of text, centred vertically; what does not fit is cut at the end with an ellipsis.
  AKTextStyle style;
  style.font = font;
  style.color = color;
  style.alignment = alignment;
  style.verticalAlignment = kAKVerticalCenter;
  style.lineBreakMode = kAKLineBreakByTruncatingTail;
  AKDrawText(cr, text, style, r);
}

// Without a window the sizes fall back to a character 8 points wide and 17 high.
double CharWidthPoints(const LWindow* w) { return w ? w->charWidthPoints : 8.0; }
double CharHeightPoints(const LWindow* w) { return w ? w->charHeightPoints : 17.0; }

// Cuts towards zero: a scale of 1.25 and 6 give 7, not 8.
int ScaledInt(double s, int k) { return int(s * k); }

// While a field is being edited the first responder is a text view working for it, not the field.
// The field is therefore recognised as that view's delegate. The cast converts the field to its
// delegate base, so that both sides of the comparison have the same type.
bool IsEditingPart(const AKWindow* w, const AKTextField* field) {
  if (!w) return false;
  auto* tv = dynamic_cast<AKTextView*>(w->GetFirstResponder());
  return tv && tv->GetDelegate() == static_cast<const AKTextViewDelegate*>(field);
}

}  // namespace

// ---- buttons

LCocoaButtonImpl::LCocoaButtonImpl(const AKRect& frame, LWindow* window)
    : AKButton(frame), LCocoaControlKind(window) {
  SetTitle("");
  // The action leads to HandleClick, which leaves the sending to MouseDown when a down command is
  // set.
  SetAction([this](AKControl*) { HandleClick(); });
}

bool LCocoaButtonImpl::GetControlText(std::string* out) const {
  *out = GetTitle();
  return true;
}

bool LCocoaButtonImpl::BecomeDefaultButton() {
  // Return presses the button. The call also sets the push-button type and bezel, replacing any
  // look chosen before.
  SetKeyEquivalent("\r");
  SetTypePushButton();
  return true;
}

void LCocoaButtonImpl::AdjustPlacementRect(double s, const LWindow*, int* x, int* y, int* w, int* h) {
  // Radio buttons and shadowless square buttons keep the rectangle they were given. The others
  // grow round it: at scale 1 a push button becomes 12 wider and 3 higher and moves 6 left and 1
  // up, since 3 / 2 is 1 in integers.
  if (IsTypeRadioButton() || bezelStyle_ == kAKBezelStyleShadowlessSquare) return;
  const int f = (IsTypeCoolButton() || IsTypeCheckButton() || IsTypeCheckBox()) ? 4 : 12;
  const int t = IsTypeCoolButton() ? 4 : 3;
  *w += ScaledInt(s, f);
  *h += ScaledInt(s, t);
  *x -= ScaledInt(s, f / 2);
  *y -= ScaledInt(s, t / 2);
}

// The tag and the up command get the same number. SendCommandUp compares the two, so a button set
// up this way sends one command and not two.
void LCocoaButtonImpl::SetID(int id) {
  SetTag(id);
  SetViewCommandId(this, id, &LCommandKeys::kButtonUp);
}

void LCocoaButtonImpl::SetCommandUp(int command) {
  // Taking away the up command is refused while there is no down command, so that the button keeps
  // something to send.
  if (command == -1 && GetViewCommandId(this, &LCommandKeys::kButtonDown) < 0) return;
  if (command == -1) {
    SetAssociatedValue(&LCommandKeys::kButtonUp, 0);
    return;
  }
  SetViewCommandId(this, command, &LCommandKeys::kButtonUp);
}

void LCocoaButtonImpl::SetCommandDown(int command) {
  // Any negative number removes the down command. HandleClick and MouseDown then go back to
  // reporting a click through the action.
  if (command < 0) {
    SetAssociatedValue(&LCommandKeys::kButtonDown, 0);
    return;
  }
  SetViewCommandId(this, command, &LCommandKeys::kButtonDown);
}

void LCocoaButtonImpl::SendCommandDown() {
  if (!IsEnabled()) return;
  SendViewCommandWithKey(this, &LCommandKeys::kButtonDown, pWindow);
}

void LCocoaButtonImpl::SendCommandUp() {
  if (!IsEnabled()) return;
  // The handler of the first command may release the button, and the tag is still needed after it.
  AKRef<AKView> keep(this);
  // Both numbers are read before anything is sent, so a handler that changes them does not affect
  // this click.
  const int up = GetViewCommandId(this, &LCommandKeys::kButtonUp);
  const int down = GetViewCommandId(this, &LCommandKeys::kButtonDown);
  SendViewCommandWithKey(this, &LCommandKeys::kButtonUp, pWindow);
  const int64_t tag = GetTag();
  // A tag that is neither command number is sent as a second command: with tag 7, up command 9 and
  // no down command, the window is sent 9 and then 7.
  if (tag != up && tag != down) SendViewCommand(this, int(tag), 0, pWindow);
}

void LCocoaButtonImpl::SetButtonTypeInt(int type) {
  SetButtonType(type);
  // IsTypeHelpButton reads this copy, so the type has to be changed through this method to keep
  // the two in step.
  storedType_ = uint64_t(type);
}

void LCocoaButtonImpl::SetTypePushButton() {
  SetButtonTypeInt(kAKButtonTypeMomentaryLight);
  SetBezelStyle(kAKBezelStyleRounded);
}
void LCocoaButtonImpl::SetTypeCheckBox() { SetButtonTypeInt(kAKButtonTypeSwitch); }
void LCocoaButtonImpl::SetTypeCheckButton() {
  SetButtonTypeInt(kAKButtonTypePushOnPushOff);
  SetBezelStyle(kAKBezelStyleRegularSquare);
}
void LCocoaButtonImpl::SetTypeCoolButton() {
  SetButtonTypeInt(kAKButtonTypeMomentaryPushIn);
  SetBezelStyle(kAKBezelStyleRegularSquare);
}
void LCocoaButtonImpl::SetTypeRadioButton() { SetButtonTypeInt(kAKButtonTypeRadio); }
void LCocoaButtonImpl::SetTypeHelpButton() {
  SetButtonTypeInt(kAKButtonTypeMomentaryLight);
  SetBezelStyle(kAKBezelStyleHelpButton);
}
void LCocoaButtonImpl::SetTypeDisclosureTriangle() {
  SetButtonTypeInt(kAKButtonTypeOnOff);
  SetBezelStyle(kAKBezelStyleDisclosure);
}

bool LCocoaButtonImpl::IsTypeHelpButton() const {
  // All three must hold: a button with the help bezel but another tag does not count as a help
  // button.
  return storedType_ == 0 && bezelStyle_ == kAKBezelStyleHelpButton && GetTag() == kCommandHelp;
}

void LCocoaButtonImpl::UpdateCheckTypeTextColor() {
  // The title colour is the mark of a pressed toggle button; HandleClick refreshes it after each
  // click that it handles.
  SetTitleColor(GetState() == kAKOnState ? AKColor::Blue() : AKColor::ControlText());
}

void LCocoaButtonImpl::HandleClick() {
  // With a down command set, MouseDown sends the up command itself once tracking is over. Going on
  // here would send it a second time.
  if (GetViewCommandId(this, &LCommandKeys::kButtonDown) >= 0) return;
  AKRef<AKView> keep(this);
  SendCommandUp();
  if (IsTypeCheckButton()) UpdateCheckTypeTextColor();
}

// The edit control gives up the focus first, then the down command goes out, then the base class
// tracks the mouse. With a down command set, the up command follows whatever the place of the
// release, so the window gets a matching pair.
void LCocoaButtonImpl::MouseDown(AKEvent* e) {
  AKRef<AKView> keep(this);
  LoseEditControlFocusIn(GetWindow());
  SendCommandDown();
  AKButton::MouseDown(e);  // tracks until the release; the action runs when it ends inside
  if (GetViewCommandId(this, &LCommandKeys::kButtonDown) >= 0) SendCommandUp();
}

void LCocoaButtonImpl::RightMouseDown(AKEvent* e) {
  LoseEditControlFocusIn(GetWindow());
  AKButton::RightMouseDown(e);
}

void LCocoaButtonImpl::DrawRect(AKGraphicsContext& context, const AKRect& dirty) {
  if (customDraw_) {
    // The drawer receives no context, so the one in use is made current for the call and the
    // former one is put back. A drawer that returns false leaves the button to be painted as
    // usual.
    AKGraphicsContext* previous = AKGraphicsContext::GetCurrent();
    AKGraphicsContext::SetCurrent(&context);
    const bool drawn = customDraw_->DrawButton(int(GetTag()), GetBounds());
    AKGraphicsContext::SetCurrent(previous);
    if (drawn) return;
  }
  // The code below is only for a dark view without a theme painter; in any other case the base
  // class paints.
  if (!IsViewDarkThemed(this) || AKGetThemePainter()) {
    AKButton::DrawRect(context, dirty);
    return;
  }
  cairo_t* cr = context.GetCairo();
  const AKRect r = GetBounds();
  const double cw = CharWidthPoints(pWindow);
  const AKColor text = IsEnabled() ? AKColor::White() : Grey(160);
  if (IsTypeCheckBox()) {
    // The box is 1.75 character widths, so 14 points for a width of 8. In a button 20 high, off is
    // 3, and the same distance is kept at the left.
    const double s = std::round(1.75 * cw);
    const double off = (r.Height() - s) / 2;
    AKRect box(r.MinX() + off, r.MinY() + off, s, s);
    const bool checked = GetState() == kAKOnState;
    // Disabled comes first, so neither the mouse nor the checked state changes the grey of a
    // disabled box.
    const int fill = !IsEnabled() ? 48 : checked ? 32 : IsMouseInside() ? 64 : 48;
    Fill(cr, box, Grey(fill));
    Stroke(cr, box, AKColor::Black());
    if (GetState() != kAKOffState) {
      // The mark is 1.25 character widths: with a width of 8, g is (14 - 10) / 2 = 2, which leaves
      // a mark of 10 points inside the box of 14.
      const double g = (s - std::round(1.25 * cw)) / 2;
      AKRect mark = box.Inset(g, g);
      AKSetSourceColor(cr, AKColor::White());
      cairo_set_line_width(cr, std::max(1.5, s / 8));
      // A mixed state shows as a level bar; the on state is a tick drawn from the left middle down
      // to the bottom and up to the right corner.
      if (GetState() == kAKMixedState) {
        cairo_move_to(cr, mark.MinX(), mark.MidY());
        cairo_line_to(cr, mark.MaxX(), mark.MidY());
      } else {
        cairo_move_to(cr, mark.MinX(), mark.MidY());
        cairo_line_to(cr, mark.MinX() + mark.Width() * 0.4, mark.MaxY());
        cairo_line_to(cr, mark.MaxX(), mark.MinY());
      }
      cairo_stroke(cr);
    }
    // box.MaxY() + off is the lower edge of the button, so the label has the full height and its
    // text is centred level with the box. The width is set next and held at 0 or more for a narrow
    // button.
    AKRect label(box.MaxX() + std::round(0.75 * cw), r.MinY(), 0, box.MaxY() + off - r.MinY());
    label.size.width = std::max(0.0, r.MaxX() - label.MinX());
    DrawLabel(cr, GetTitle(), GetFont(), label, kAKTextAlignmentLeft, text);
  } else if (IsTypeRadioButton()) {
    const double c = std::round(1.5 * cw);
    // The left margin is reckoned from a row of 1.23 character heights, not from the real height.
    // With characters of 8 by 17 the row is 21, the circle 12 and the margin 4.5.
    const double x0 = (std::round(1.23 * CharHeightPoints(pWindow)) - c) / 2;
    AKRect circle(x0, (r.Height() - c) / 2, c, c);
    const bool on = GetState() == kAKOnState;
    const int fill = IsEnabled() && on ? 32 : IsEnabled() && IsMouseInside() ? 64 : 48;
    cairo_new_path(cr);
    cairo_arc(cr, circle.MidX(), circle.MidY(), c / 2 - 0.5, 0, 2 * M_PI);
    AKSetSourceColor(cr, Grey(fill));
    cairo_fill_preserve(cr);
    AKSetSourceColor(cr, AKColor::Black());
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (on) {
      // cairo_stroke has emptied the path, so this arc starts a new one and is not joined to the
      // circle.
      cairo_arc(cr, circle.MidX(), circle.MidY(), c / 5, 0, 2 * M_PI);
      AKSetSourceColor(cr, AKColor::White());
      cairo_fill(cr);
    }
    AKRect label(circle.MaxX() + 5, r.MinY(), std::max(0.0, r.MaxX() - circle.MaxX() - 5), r.Height());
    DrawLabel(cr, GetTitle(), GetFont(), label, kAKTextAlignmentLeft, text);
  } else {
    // Push, flat, toggle and help faces: a vertical gradient body.
    const bool pressed = IsHighlighted() || IsDown() || (IsTypeCheckButton() && GetState() == kAKOnState);
    // Pressed wins over hovered: 64 to 48 when pressed, 100 to 75 under the mouse, 92 to 64 at
    // rest. A toggle button that is on counts as pressed.
    const int top = pressed ? 64 : IsMouseInside() ? 100 : 92;
    const int bottom = pressed ? 48 : IsMouseInside() ? 75 : 64;
    cairo_pattern_t* g = VerticalGradient(r, top, bottom);
    // The context takes its own reference to the pattern, so the destroy below gives up only the
    // one held here.
    cairo_set_source(cr, g);
    AKAddRoundedRect(cr, r.Inset(0.5, 0.5), 3);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    AKSetSourceColor(cr, AKColor::Black());
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    DrawLabel(cr, IsTypeHelpButton() ? "?" : GetTitle(), GetFont(), r.Inset(4, 0),
              GetAlignment() == kAKTextAlignmentLeft ? kAKTextAlignmentLeft : kAKTextAlignmentCenter,
              text);
    // A picture-only face keeps its picture, centred and never enlarged.
    AKImage* image = GetImage();
    if (image && !image->IsEmpty() && GetTitle().empty()) {
      const AKRect content = r.Inset(4, 2);
      const AKSize is = image->GetSize();
      // A factor of at most 1. A picture of 40 by 20 in a space of 20 by 20 gets 0.5 and is drawn
      // 20 by 10. The lower bound of 1 on the sizes keeps a zero side from dividing by zero.
      const double k = std::min({1.0, content.Width() / std::max(1.0, is.width), content.Height() / std::max(1.0, is.height)});
      const double w = is.width * k, h = is.height * k;
      image->DrawInRect(cr, AKRect(std::round(content.MidX() - w / 2), std::round(content.MidY() - h / 2), w, h),
                        IsEnabled() ? 1.0 : 0.45);
    }
  }
  // Drawn last so that it dulls the whole face, on top of the grey already chosen for the text.
  if (!IsEnabled()) Veil(cr, r);
}

// ---- radio group, group box, separator, image, progress bar

void LCocoaRadioButtonGroupImpl::SetEnabled(bool on) {
  // A second call with the same value must change nothing: disabling twice would list every child
  // as already off, and enabling would then bring none of them back.
  if (on == enabled_) return;
  enabled_ = on;
  if (!on) {
    // Children that are off already are remembered. With A on and B off, disabling turns A off and
    // lists B; enabling later turns on A alone. A child added in between is not on the list and is
    // enabled.
    disabledChildren_.clear();
    for (const AKRef<AKView>& sub : GetSubviews()) {
      if (!sub->RespondsToEnabled()) continue;
      if (sub->IsEnabled()) sub->SetEnabled(false);
      else disabledChildren_.push_back(sub);
    }
  } else {
    for (const AKRef<AKView>& sub : GetSubviews()) {
      if (!sub->RespondsToEnabled()) continue;
      bool wasOff = std::any_of(disabledChildren_.begin(), disabledChildren_.end(),
                                [&](const AKRef<AKView>& v) { return v.Get() == sub.Get(); });
      if (!wasOff) sub->SetEnabled(true);
    }
  }
  SetNeedsDisplay(true);
}

AKView* LCocoaRadioButtonGroupImpl::HitTest(const AKPoint& p) {
  AKView* hit = LCocoaViewBase::HitTest(p);
  // A click on the group's empty ground is not taken by the group, so views behind it can receive
  // it; the children still get theirs.
  return hit == this ? nullptr : hit;
}

LCocoaGroupImpl::LCocoaGroupImpl(const AKRect& frame, const char* title)
    : AKBox(frame), LCocoaControlKind(nullptr) {
  SetText(title);
  SetBoxType(4);
  SetBorderType(1);
  SetBorderColor(AKColor::ControlShadow());
}

void LCocoaGroupImpl::SetText(const char* title) {
  // A null title counts as empty. The title position follows the text, so a group without a title
  // reserves no place for one.
  std::string t = title ? title : "";
  SetTitle(t);
  SetTitlePosition(t.empty() ? 0 : 2);
}

// The width is scaled and cut before it is halved for the shift: at scale 1.25 the box grows by 7
// and moves 3 to the left.
void LCocoaGroupImpl::AdjustPlacementRect(double s, const LWindow*, int* x, int*, int* w, int*) {
  *w += ScaledInt(s, 6);
  *x -= ScaledInt(s, 6) / 2;
}

void LCocoaGroupImpl::DrawRect(AKGraphicsContext& context, const AKRect& dirty) {
  if (!IsViewDarkThemed(this) || AKGetThemePainter()) {
    AKBox::DrawRect(context, dirty);
    return;
  }
  cairo_t* cr = context.GetCairo();
  AKRect r = GetBounds();
  // With a title the frame starts 8 points lower, so that its upper line runs behind the text.
  double top = GetTitle().empty() ? 0 : 8;
  Stroke(cr, AKRect(r.MinX(), r.MinY() + top, r.Width(), r.Height() - top), Grey(100));
  Stroke(cr, AKRect(r.MinX() + 1, r.MinY() + top + 1, r.Width() - 2, r.Height() - top - 2), Grey(48));
  if (!GetTitle().empty()) {
    AKSize size = AKMeasureText(GetTitle(), GetTitleFont().WithBold(true));
    AKRect label(10, 0, size.width + 8, size.height);
    // Covers the stretch of frame behind the title; it must come after the two frame lines and
    // before the text.
    Fill(cr, label, Grey(75));
    DrawLabel(cr, GetTitle(), GetTitleFont().WithBold(true), label.Inset(4, 0), kAKTextAlignmentLeft,
              AKColor::White());
  }
}

LCocoaSeparatorImpl::LCocoaSeparatorImpl(const AKRect& frame)
    : AKBox(frame), LCocoaControlKind(nullptr) {
  SetBoxType(2);
  SetTitlePosition(0);
}

void LCocoaSeparatorImpl::DrawRect(AKGraphicsContext& context, const AKRect& dirty) {
  if (!IsViewDarkThemed(this) || AKGetThemePainter()) {
    AKBox::DrawRect(context, dirty);
    return;
  }
  cairo_t* cr = context.GetCairo();
  AKRect r = GetBounds();
  // The shape gives the direction, and equal sides count as horizontal. A dark and a light line
  // side by side, meeting at the middle, give the engraved look.
  if (r.Width() >= r.Height()) {
    Fill(cr, AKRect(r.MinX(), r.MidY() - 1, r.Width(), 1), Grey(48));
    Fill(cr, AKRect(r.MinX(), r.MidY(), r.Width(), 1), Grey(100));
  } else {
    Fill(cr, AKRect(r.MidX() - 1, r.MinY(), 1, r.Height()), Grey(48));
    Fill(cr, AKRect(r.MidX(), r.MinY(), 1, r.Height()), Grey(100));
  }
}

LCocoaImageControlImpl::LCocoaImageControlImpl(const AKRect& frame)
    : AKImageView(frame), LCocoaControlKind(nullptr) {
  SetImageFrameStyle(0);
  SetImageAlignment(0);
  SetImageScaling(kAKImageScaleProportionallyUpOrDown);
}

void LCocoaImageControlImpl::SetImageWithResourceImage(AKImage* image) {
  SetImage(image);
  // Only a frame with a side of 0 takes the picture's size. A frame already laid out keeps its
  // size and the picture is scaled into it.
  if (image && (GetFrame().Width() == 0 || GetFrame().Height() == 0)) SetFrameSize(image->GetSize());
  SetNeedsDisplay(true);
}

LCocoaProgressBarImpl::LCocoaProgressBarImpl(const AKRect& frame)
    : AKProgressIndicator(frame), LCocoaControlKind(nullptr) {
  SetMinValue(0);
  SetMaxValue(100);
}

void LCocoaProgressBarImpl::EnableIndeterminate(bool on) {
  SetIndeterminate(on);
  if (on) StartAnimation();
  else StopAnimation();
}

// ---- slider

namespace {

// One hook of each kind for the whole program, null until set. A hook that returns true has dealt
// with the change, and the normal command is then not sent.
LZoomSliderHook zoomSliderHook = nullptr;
LZoomSliderHook zoomMenuHook = nullptr;

}  // namespace

void SetStatusBarZoomSliderHook(LZoomSliderHook hook) { zoomSliderHook = hook; }
void SetStatusBarZoomMenuHook(LZoomSliderHook hook) { zoomMenuHook = hook; }

LCocoaTrackBarImpl::LCocoaTrackBarImpl(const AKRect& frame, LWindow* window)
    : AKSlider(frame), LCocoaControlKind(window) {
  SetMinValue(0);
  SetMaxValue(100);
  // Continuous, so that the action runs during a drag and the window hears of the values in
  // between.
  SetContinuous(true);
  SetNumberOfTickMarks(10);
  SetAction([this](AKControl*) { TrackBarChanged(); });
}

LCocoaTrackBarImpl::~LCocoaTrackBarImpl() {
  // The tip belongs to this slider and must not be left on the screen when the slider goes in the
  // middle of a drag.
  if (valueTooltip_) valueTooltip_->Hide();
}

void LCocoaTrackBarImpl::TrackBarChanged() {
  // Remembers whether the value changed while the mouse was tracking. StopTracking reports a
  // release only then, so a press without a change sends none.
  dragged_ = IsTracking();
  if (!pWindow) return;
  if (showToolTip_) UpdateValueTooltip();
  // The hook is asked only for the zoom slider in a window that has a view. When it returns true,
  // kSliderChanged is not sent.
  if (GetTag() == kControlIdZoomSlider && zoomSliderHook && pWindow->view &&
      zoomSliderHook(pWindow->view, this))
    return;
  SendViewCommandWithKey(this, &LCommandKeys::kSliderChanged, pWindow);
}

void LCocoaTrackBarImpl::UpdateValueTooltip() {
  AKWindow* window = GetWindow();
  // The tip is for dragging alone: a value changed in another way shows none.
  if (!IsTracking() || !window) return;
  if (!valueTooltip_) valueTooltip_ = AKMake<LCocoaTooltipImpl>("", 1);
  // The tip is hidden while its window, text and place change, and shown again when all three are
  // right.
  valueTooltip_->Hide();
  valueTooltip_->SetParentWindow(window);
  char text[32];
  snprintf(text, sizeof text, "%ld", long(GetIntValue()));
  valueTooltip_->SetText(text);
  knobBounds_ = KnobRect();
  // The middle of the knob's lower edge on the screen (y upwards).
  const AKRect screen = window->ConvertRectToScreen(ConvertRectToView(knobBounds_, nullptr));
  valueTooltip_->MoveToScreenPoint({screen.MinX() + screen.Width() / 2, screen.MinY()});
  valueTooltip_->Show();
}

void LCocoaTrackBarImpl::StopTracking() {
  if (valueTooltip_) valueTooltip_->Hide();
  // The release command goes out while dragged_ is still set; the flag is cleared afterwards for
  // the next press.
  if (dragged_) SendViewCommandWithKey(this, &LCommandKeys::kSliderReleased, pWindow);
  dragged_ = false;
}

void LCocoaTrackBarImpl::MouseDown(AKEvent* e) {
  // A disabled slider takes no focus from others and sends nothing. Otherwise the pressed command
  // precedes the tracking, so the window can prepare before the first change arrives.
  if (!IsEnabled()) return;
  LoseEditControlFocusIn(GetWindow());
  AKRef<AKView> keep(this);
  SendViewCommandWithKey(this, &LCommandKeys::kSliderPressed, pWindow);
  AKSlider::MouseDown(e);
}

void LCocoaTrackBarImpl::RightMouseDown(AKEvent* e) {
  LoseEditControlFocusIn(GetWindow());
  AKSlider::RightMouseDown(e);
}

void LCocoaTrackBarImpl::DrawKnob(AKGraphicsContext& context, const AKRect& knob) {
  // Keeps the place where the base class draws the knob; the dark painting and the value tip
  // record it as well.
  knobBounds_ = knob;
  AKSlider::DrawKnob(context, knob);
}

void LCocoaTrackBarImpl::DrawTickMarks(AKGraphicsContext& context) {
  cairo_t* cr = context.GetCairo();
  const AKRect bar = BarRect();
  const bool horizontal = bar.Width() > bar.Height();
  // The thinnest line the device draws: one device pixel.
  double px = 1, py = 1;
  // At a backing scale of 2, one device pixel becomes 0.5 points. A mirrored axis would make the
  // result negative, hence the fabs where it is used as a width.
  cairo_device_to_user_distance(cr, &px, &py);
  cairo_save(cr);
  // Without antialiasing such a thin line stays one crisp pixel instead of spreading over two.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // Under the theme, where the slider puts them (after the knob), a point wide in the theme's
  // marks' colour: its text colour, partly transparent.
  const bool themed = AKGetThemePainter() != nullptr;
  cairo_set_line_width(cr, themed ? 1.0 : std::fabs(px));
  AKSetSourceColor(cr, themed ? AKGetThemeColors().windowText.WithAlpha(0.55) : Grey(64));
  for (int i = 0; i < GetNumberOfTickMarks(); ++i) {
    const AKRect t = TickMarkRect(i);
    if (horizontal) {
      // The base class supplies the position along the bar. Across it, the dark look puts the
      // marks 6 points beyond the bar, while the theme keeps the base class's own place.
      const double x = t.MinX() + t.Width() / 2, y = themed ? t.MinY() : bar.MaxY() + 6;
      cairo_move_to(cr, x, y);
      cairo_line_to(cr, x, y + t.Height());
    } else {
      const double y = t.MinY() + t.Height() / 2, x = themed ? t.MinX() : bar.MaxX() + 6;
      cairo_move_to(cr, x, y);
      cairo_line_to(cr, x + t.Width(), y);
    }
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

void LCocoaTrackBarImpl::DrawRect(AKGraphicsContext& context, const AKRect& dirty) {
  if (GetVisibleRect().IsEmpty()) return;
  if (!IsViewDarkThemed(this) || AKGetThemePainter()) {
    AKSlider::DrawRect(context, dirty);
    return;
  }
  cairo_t* cr = context.GetCairo();
  // The marks go first, so that the bar and the knob cover them where they meet.
  DrawTickMarks(context);
  AKRect bar = BarRect();
  Fill(cr, bar, Grey(64));
  Stroke(cr, bar, AKColor::Black());
  AKRect knob = KnobRect();
  knobBounds_ = knob;
  cairo_new_path(cr);
  cairo_arc(cr, knob.MidX(), knob.MidY(), std::min(knob.Width(), knob.Height()) / 2 - 0.5, 0, 2 * M_PI);
  AKSetSourceColor(cr, Grey(IsEnabled() ? 200 : 120));
  cairo_fill_preserve(cr);
  AKSetSourceColor(cr, AKColor::Black());
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// ---- volume slider

namespace {

constexpr double kVolumeIcon = 23;

}  // namespace

LCocoaVolumeSliderImpl::LCocoaVolumeSliderImpl(const AKRect& frame)
    : AKView(frame), LCocoaControlKind(nullptr) {}

// Builds the three parts and must run before levels are set or read: until then the setters do
// nothing and the getters return 0. The tag and the enabled state may be given earlier, as both
// are applied here.
void LCocoaVolumeSliderImpl::InitializeControl(LWindow* window, int iconVolMin, int iconVolMax) {
  pWindow = window;
  auto iconView = [](int id) {
    LGuiCocoaImage icon;
    AKRef<AKImage> image;
    // An icon that cannot be loaded gives an image view without a picture and of size 0, so the
    // control still works.
    if (icon.LoadResourceId(id) && icon.GetSurface()) image = AKMake<AKImage>(icon.GetSurface());
    auto view = AKMake<AKImageView>(AKRect(0, 0, image ? image->GetSize().width : 0,
                                           image ? image->GetSize().height : 0));
    view->SetImage(image.Get());
    return view;
  };
  viewVolMin_ = iconView(iconVolMin);
  viewVolMax_ = iconView(iconVolMax);
  // This frame is provisional; LayoutParts at the end gives the slider its place.
  slider_ = AKMake<LCocoaTrackBarImpl>(AKRect(0, -300, 500, kVolumeIcon), window);
  SetViewCommandId(slider_.Get(), int(GetTag()), &LCommandKeys::kSliderChanged);
  slider_->SetNumberOfTickMarks(0);
  slider_->SetMinValue(0);
  slider_->SetMaxValue(100);
  slider_->SetContinuous(true);
  slider_->SetShowToolTip(true);
  // enabled_ may have been changed before the parts existed, so it is carried over to them now.
  slider_->SetEnabled(enabled_);
  viewVolMin_->SetEnabled(enabled_);
  viewVolMax_->SetEnabled(enabled_);
  AddSubview(viewVolMin_.Get());
  viewVolMin_->SetFrame(AKRect(0, 0, kVolumeIcon, kVolumeIcon));
  AddSubview(slider_.Get());
  AddSubview(viewVolMax_.Get());
  LayoutParts();
}

void LCocoaVolumeSliderImpl::LayoutParts() {
  // The frame can change before InitializeControl has made the parts.
  if (!slider_) return;
  // The slider gets what two icons of 23 and a gap of 5 leave. For a width of 200 that is 149: the
  // slider runs from 28 to 177, and the right icon from 177 to 200.
  const double w = std::trunc(GetFrame().Width() - 2 * kVolumeIcon - 5);
  slider_->SetFrame(AKRect(viewVolMin_->GetFrame().Width() + 5, 0, w, kVolumeIcon));
  viewVolMax_->SetFrame(AKRect(w + 28, 0, kVolumeIcon, kVolumeIcon));
}

void LCocoaVolumeSliderImpl::FrameDidChange(const AKRect&) { LayoutParts(); }

void LCocoaVolumeSliderImpl::SetTag(int64_t tag) {
  AKView::SetTag(tag);
  // The slider reports with the volume slider's identifier, whenever that was given.
  if (slider_) SetViewCommandId(slider_.Get(), int(tag), &LCommandKeys::kSliderChanged);
}

void LCocoaVolumeSliderImpl::SetLevel(int level) {
  if (slider_) slider_->SetDoubleValue(level);
}

int LCocoaVolumeSliderImpl::GetLevel() const { return slider_ ? slider_->GetIntValue() : 0; }

void LCocoaVolumeSliderImpl::SetMinLevel(int level) {
  if (slider_) slider_->SetMinValue(level);
}

int LCocoaVolumeSliderImpl::GetMinLevel() const { return slider_ ? int(slider_->GetMinValue()) : 0; }

void LCocoaVolumeSliderImpl::SetMaxLevel(int level) {
  if (slider_) slider_->SetMaxValue(level);
}

int LCocoaVolumeSliderImpl::GetMaxLevel() const { return slider_ ? int(slider_->GetMaxValue()) : 0; }

void LCocoaVolumeSliderImpl::SetEnabled(bool on) {
  // Kept for parts that are not made yet; InitializeControl reads it.
  enabled_ = on;
  if (slider_) slider_->SetEnabled(on);
  if (viewVolMin_) viewVolMin_->SetEnabled(on);
  if (viewVolMax_) viewVolMax_->SetEnabled(on);
}

int64_t LCocoaVolumeSliderImpl::MinimumWidthPoints() const {
  // Counts the two icons alone; the slider and the gap add nothing to the minimum.
  double w = 0;
  if (viewVolMin_) w += viewVolMin_->GetFrame().Width();
  if (viewVolMax_) w += viewVolMax_->GetFrame().Width();
  return int64_t(w);
}

void LCocoaVolumeSliderImpl::MouseDown(AKEvent* e) {
  LoseEditControlFocusIn(GetWindow());
  AKView::MouseDown(e);
}

void LCocoaVolumeSliderImpl::RightMouseDown(AKEvent* e) {
  LoseEditControlFocusIn(GetWindow());
  AKView::RightMouseDown(e);
}

// ---- scroll bar

LCocoaScrollBarImpl::LCocoaScrollBarImpl(const AKRect& frame, LWindow* window)
    : AKScroller(frame, frame.Height() > frame.Width()), LCocoaControlKind(window) {}

void LCocoaScrollBarImpl::SetID(int id) {
  SetTag(id);
  // The action is installed together with the tag. It uses the command stored under
  // kScrollBarChanged, which is separate from the tag.
  SetAction([this](AKScroller*) { SendViewCommandWithKey(this, &LCommandKeys::kScrollBarChanged, pWindow); });
}

void LCocoaScrollBarImpl::FrameDidChange(const AKRect&) {
  // Placed by the window after creation: the shape it gets decides its direction.
  const AKRect& f = GetFrame();
  // A square frame does not tell a direction, so the present one is kept.
  if (f.Width() != f.Height()) SetVertical(f.Height() > f.Width());
}

void LCocoaScrollBarImpl::DrawRect(AKGraphicsContext& context, const AKRect& dirty) {
  if (GetVisibleRect().IsEmpty()) return;
  if (!IsViewDarkThemed(this) || AKGetThemePainter()) {
    AKScroller::DrawRect(context, dirty);
    return;
  }
  if (!pWindow) return;
  cairo_t* cr = context.GetCairo();
  const AKRect b = GetBounds();
  Fill(cr, b, Grey(64));
  Stroke(cr, b, Grey(32));
  // With nothing to scroll, or when disabled, the empty track is all there is to draw.
  if (!IsEnabled() || GetKnobProportion() >= 1.0) return;
  AKRect k = RectForPart(kAKScrollerKnob);
  const double t = 2;  // a quarter of the 8-point character width
  // The knob's own shape decides where the wider margin goes: 2 points on each long side and 1 at
  // each end.
  const bool vertical = k.Height() > k.Width();
  k = vertical ? k.Inset(t, 1) : k.Inset(1, t);
  // The insets can use up a very small knob, and a rounded rectangle needs a positive size.
  if (k.Width() <= 0 || k.Height() <= 0) return;
  cairo_new_path(cr);
  AKAddRoundedRect(cr, k, t);
  AKSetSourceColor(cr, Grey(100));
  cairo_fill_preserve(cr);
  AKSetSourceColor(cr, Grey(48));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// ---- number filter

bool LNumberValueFormatter::IsPartialStringValid(const std::string& partial, std::string*,
                                                 std::string* error) {
  // Empty input is accepted so that the user can clear the field before typing a new number.
  if (partial.empty()) {
    partial_.clear();
    return true;
  }
  // The limit counts bytes, and 0 means none. No message is set here, so the text field refuses
  // the keystroke without showing a tip.
  if (limit_ != 0 && partial.size() > limit_) return false;
  // A lone "-" passes as the start of a negative number. A lone "+" does not: i is 1 and nothing
  // follows, so digits starts as false. "-5" passes and "1a" is refused with the message.
  if (integer_ && partial != "-") {
    size_t i = partial[0] == '-' || partial[0] == '+' ? 1 : 0;
    bool digits = i < partial.size();
    for (; i < partial.size(); ++i) digits = digits && partial[i] >= '0' && partial[i] <= '9';
    if (!digits) {
      if (error) *error = "You can only type a number here.";
      return false;
    }
  }
  // Holds the last accepted input; the up-down clears it before it writes a value of its own.
  partial_ = partial;
  return true;
}

std::string LNumberValueFormatter::StringFromNumber(double v) const {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", GetMaximumFractionDigits(), v);
  std::string s = buffer;
  // The C locale's point whatever the user's locale (snprintf follows LC_NUMERIC).
  std::replace(s.begin(), s.end(), ',', '.');
  // A small negative number rounded to no decimals prints as "-0": -0.4 gives that, and is shown
  // as "0".
  if (s == "-0") s = "0";
  return s;
}

// ---- text fields

LCocoaTextFieldImpl::LCocoaTextFieldImpl(const AKRect& frame, LWindow* window, Role role)
    : AKTextField(frame), LCocoaControlKind(window), role_(role) {
  // A static field is a bare label. An input gets a formatter, which is also where the maximum
  // length is kept.
  if (role == kStatic) {
    SetEditable(false);
    SetSelectable(false);
    SetBezeled(false);
    SetBordered(false);
    SetDrawsBackground(false);
    SetTruncatesLastVisibleLine(true);
  } else {
    // An input shows its box, as the desktop's entries do, focused or not.
    SetBezeled(true);
    SetDrawsBackground(true);
    SetUsesSingleLineMode(true);
    SetScrollable(true);
    SetFormatter(AKMake<LCocoaTextFieldFormatter>().Get());
  }
}

// The field editor shows bullets too while the password is typed.
void LCocoaTextFieldImpl::SetPassword(bool on) {
  password_ = on;
  secure_ = on;
}

void LCocoaTextFieldImpl::DrawBezel(AKGraphicsContext& context) {
  // A surrounding control that draws one box for all its parts clears drawsOwnBox, as the up-down
  // does under a theme.
  if (drawsOwnBox) AKTextField::DrawBezel(context);
}

AKRect LCocoaTextFieldImpl::TitleRectForBounds(const AKRect& bounds) const {
  // One line centred in the field, as the desktop's entries show it.
  return role_ == kInput ? AKCentredLine(AKTextField::TitleRectForBounds(bounds), GetFont(), GetBackingScaleFactor()) :
                           AKTextField::TitleRectForBounds(bounds);
}

std::string LCocoaTextFieldImpl::DisplayString() const {
  if (!password_) return AKTextField::DisplayString();
  size_t n = 0;
  for (unsigned char c : GetStringValue()) n += (c & 0xC0) != 0x80;
  std::string dots;
  for (size_t i = 0; i < n; ++i) dots += "\u2022";
  return dots;
}

void LCocoaTextFieldImpl::SetText(const char* text) {
  std::string t = text ? text : "";
  if (role_ == kInput) {
    // One line: line breaks become spaces, as typed text cannot hold them.
    std::replace(t.begin(), t.end(), '\n', ' ');
    // Each break becomes a space of its own, so "\r\n" turns into two spaces.
    std::replace(t.begin(), t.end(), '\r', ' ');
  }
  SetStringValue(t);
  // Setting an input's text from code is reported just as typing is. A static field reports
  // nothing.
  if (role_ == kInput) TextDidChange();
}

// Replaces the formatter, and with it any length limit stored there, so the maximum length has to
// be set after this call.
void LCocoaTextFieldImpl::SetNumberOnly() { SetFormatter(AKMake<LNumberValueFormatter>(true).Get()); }

void LCocoaTextFieldImpl::SetReadOnly() {
  SetEditable(false);
  SetSelectable(true);
}

void LCocoaTextFieldImpl::SetMaximumTextLength(size_t bytes) {
  // The limit lives in the formatter, so a field with neither of these two kinds ignores the call.
  if (auto* f = dynamic_cast<LCocoaTextFieldFormatter*>(GetFormatter())) f->SetLimit(bytes);
  if (auto* f = dynamic_cast<LNumberValueFormatter*>(GetFormatter())) f->SetLimit(bytes);
}

void LCocoaTextFieldImpl::TextDidChange() {
  AKRef<AKView> keep(this);
  // A tip shown for another control goes away when the user types here; this field's own tip
  // stays.
  if (pWindow && pWindow->bubbleTip.controlView != this) pWindow->HideBubbleTip();
  // The owner's callback runs before the command, so that the up-down has its stepper in line with
  // the text by the time the window hears of the change.
  if (onChanged) onChanged();
  if (GetViewCommandId(this, &LCommandKeys::kTextChanged) >= 0) {
    SendViewCommandWithKey(this, &LCommandKeys::kTextChanged, pWindow);
  }
}

void LCocoaTextFieldImpl::TextDidEndEditing(int) {
  AKRef<AKView> keep(this);
  // The callback comes first here too: the up-down corrects the value before the window is told
  // that editing has ended.
  if (onEndEditing) onEndEditing();
  if (GetViewCommandId(this, &LCommandKeys::kEditingEnded) >= 0) {
    SendViewCommandWithKey(this, &LCommandKeys::kEditingEnded, pWindow);
  }
}

void LCocoaTextFieldImpl::DidFailToValidatePartialString(const std::string&, const std::string& error) {
  // An empty message means a silent refusal, as when the length limit is reached.
  if (!pWindow || error.empty()) return;
  // Shown after the refused keystroke has been dealt with.
  AKRef<AKView> keep(this);
  LWindow* window = pWindow;
  const int id = int(GetTag());
  // keep holds the field until the posted work has run, while window is a plain pointer. The tip
  // is shown only if the field still sits in a window by then.
  LRunLoop::Post([keep, window, id, error] {
    if (keep->GetWindow()) window->ShowBubbleTip(&window->bubbleTip, id, error.c_str());
  });
}

void LCocoaTextFieldImpl::RightMouseDown(AKEvent* e) {
  // The base class gets the click only when the command was not taken, so its menu does not open
  // on top of the window's.
  if (!SendViewCommandWithKey(this, &LCommandKeys::kRightClick, pWindow)) AKTextField::RightMouseDown(e);
}

// ---- hyperlink

namespace {
AKColor LinkColor(const LWindow* w, bool enabled) {
  // Dark needs all three: a window, the dark theme enabled and the window's own flag. Enabled and
  // disabled links each have a colour for dark and for light.
  const bool dark = w && IsDarkThemeEnabled() && w->darkTheme;
  if (enabled) return dark ? AKColor::FromBytes(141, 178, 229) : AKColor::FromBytes(0, 0, 238);
  return dark ? AKColor::FromBytes(160, 160, 160) : AKColor::DisabledControlText();
}
}  // namespace

LCocoaHyperLinkImpl::LCocoaHyperLinkImpl(const AKRect& frame, LWindow* window)
    : LCocoaTextFieldImpl(frame, window, kStatic), color_(LinkColor(window, true)) {
  UpdateText();
  UpdateTrackingAreas();
}

void LCocoaHyperLinkImpl::SetLinkText(const char* text) {
  SetText(text);
  // The link's look is put on again after the new text has been set.
  UpdateText();
}

void LCocoaHyperLinkImpl::SetColor(const AKColor& color) {
  color_ = color;
  UpdateText();
}

void LCocoaHyperLinkImpl::UpdateText() {
  AKTextAttributes a = GetTextAttributes();
  a.foreground = color_;
  if (underline_) a.underline = 1;
  SetTextAttributes(a);
  // The colour is set both in the attributes and as the field's text colour, so that the two
  // agree.
  SetTextColor(color_);
  SetNeedsDisplay(true);
}

void LCocoaHyperLinkImpl::SetEnabled(bool on) {
  if (on == linkEnabled_) return;
  // The field itself stays enabled: only the link's reaction and colour change.
  linkEnabled_ = on;
  // This puts the standard link colour in place of one given through SetColor.
  SetColor(LinkColor(pWindow, on));
  UpdateTrackingAreas();
}

void LCocoaHyperLinkImpl::UpdateTrackingAreas() {
  // A null cursor takes the hand away again while the link is off.
  SetCursorOverBounds(linkEnabled_ ? AKCursor::PointingHand() : nullptr);
}

void LCocoaHyperLinkImpl::MouseDown(AKEvent*) {
  LoseEditControlFocusIn(GetWindow());
  if (!linkEnabled_) return;
  // An address goes straight to the system and the window hears nothing; only a link without one
  // sends its tag as a command.
  if (!url_.empty()) {
    OpenUrl(url_.c_str());
    return;
  }
  AKRef<AKView> keep(this);
  SendViewCommand(this, int(GetTag()), 0, pWindow);
}

// ---- date and time picker

LCocoaDateTimeImpl::LCocoaDateTimeImpl(const AKRect& frame, LWindow* window)
    : AKDatePicker(frame), LCocoaControlKind(window) {
  SetBezeled(true);
  SetDrawsBackground(true);
  SetAction([this](AKControl*) { HandleDatePickerChanged(); });
  if (window && IsDarkThemeEnabled() && window->darkTheme) SetAppearanceName(kAKAppearanceNameDarkAqua);
}

void LCocoaDateTimeImpl::SetDateTime(AKDate date) {
  // The flag is up while the date is set from code, so an action that runs meanwhile sends no
  // command. Only the user's changes are reported.
  bDisableChangedCmd = true;
  SetDateValue(date);
  bDisableChangedCmd = false;
}

// The action follows every change the user makes (the model checks the proposed value first, with
// nothing to report there): one change, one command.
void LCocoaDateTimeImpl::HandleDatePickerChanged() {
  if (!bDisableChangedCmd) SendViewCommandWithKey(this, &LCommandKeys::kDateChanged, pWindow);
}

void LCocoaDateTimeImpl::MouseDown(AKEvent* e) {
  if (!IsEnabled()) return;
  LoseEditControlFocusIn(GetWindow());
  // The picker takes the keys before the base class handles the click. If it has them already,
  // nothing is done, so that the focus is not set afresh.
  if (AKWindow* w = GetWindow(); w && w->GetFirstResponder() != this) w->MakeFirstResponder(this);
  AKDatePicker::MouseDown(e);
}

void LCocoaDateTimeImpl::RightMouseDown(AKEvent* e) {
  if (!IsEnabled()) return;
  LoseEditControlFocusIn(GetWindow());
  AKDatePicker::RightMouseDown(e);
}

void LCocoaDateTimeImpl::KeyDown(AKEvent* e) {
  // A disabled picker swallows the key and does not pass it on.
  if (IsEnabled()) AKDatePicker::KeyDown(e);
}

void LCocoaDateTimeImpl::KeyUp(AKEvent* e) {
  if (IsEnabled()) AKDatePicker::KeyUp(e);
}

// ---- stepper

LCocoaStepperImpl::LCocoaStepperImpl(const AKRect& frame)
    : AKStepper(frame), LCocoaControlKind(nullptr) {
  UpdateTrackingAreas();
}

LCocoaStepperImpl::~LCocoaStepperImpl() {
  // The area names this view as its owner, so it is removed before the view is gone.
  if (area_) RemoveTrackingArea(area_.Get());
}

// Dark itself, or a part of a dark up-down.
bool LCocoaStepperImpl::Dark() const {
  return IsViewDarkThemed(this) || IsViewDarkThemed(GetSuperview());
}

void LCocoaStepperImpl::UpdateTrackingAreas() {
  // The old area goes first; otherwise both would report and each move would arrive twice. The
  // empty rectangle is enough because the area follows the visible part of the view.
  if (area_) RemoveTrackingArea(area_.Get());
  area_ = AKMake<AKTrackingArea>(AKRect(),
                                 kAKTrackingMouseEnteredAndExited | kAKTrackingMouseMoved |
                                     kAKTrackingActiveInKeyWindow | kAKTrackingInVisibleRect,
                                 this);
  AddTrackingArea(area_.Get());
}

void LCocoaStepperImpl::TrackHover(AKEvent* e) {
  // 1 is the upper half, -1 the lower and 0 neither. A null event stands for the mouse having
  // left.
  const int half = e ? HalfAt(ConvertPointFromView(e->locationInWindow, nullptr)) : 0;
  if (half == hovered_) return;
  hovered_ = half;
  // The halves show a hover look only in the dark or themed drawing, so the plain stepper is not
  // repainted.
  if (Dark() || AKGetThemePainter()) SetNeedsDisplay(true);
}

void LCocoaStepperImpl::MouseEntered(AKEvent* e) {
  TrackHover(e);
  AKStepper::MouseEntered(e);
}

void LCocoaStepperImpl::MouseExited(AKEvent* e) {
  TrackHover(nullptr);
  AKStepper::MouseExited(e);
}

void LCocoaStepperImpl::MouseMoved(AKEvent* e) {
  TrackHover(e);
  AKStepper::MouseMoved(e);
}

void LCocoaStepperImpl::MouseDown(AKEvent* e) {
  // A press ends the hover look: the pressed half shows until the release.
  hovered_ = 0;
  AKStepper::MouseDown(e);
  // The base class returns after the release; this repaint takes away the pressed look.
  if (Dark() || AKGetThemePainter()) SetNeedsDisplay(true);
}

void LCocoaStepperImpl::DrawRect(AKGraphicsContext& context, const AKRect& dirty) {
  if (GetVisibleRect().IsEmpty()) return;
  if (!Dark() || AKGetThemePainter()) {
    AKStepper::DrawRect(context, dirty);
    return;
  }
  DrawDark(context.GetCairo());
}

void LCocoaStepperImpl::DrawDark(cairo_t* cr) {
  // A stepper has no window of its own kind, as its constructor passes null. The character width
  // comes from the control it sits in, if that has one.
  const LCocoaControlKind* owner = GetControlKind(GetSuperview());
  const double cw = CharWidthPoints(owner ? owner->pWindow : pWindow);
  const AKRect r = GetBounds();
  // With a character width of 8 the body is 11 by 21, centred. In bounds of 13 by 27 the margins
  // are 1 and 3. Narrower bounds keep a side margin of 1, and lower ones have none above and
  // below.
  const double bw = std::round(1.375 * cw), bh = std::round(2.625 * cw);
  const double gx = bw < r.Width() ? (r.Width() - bw) / 2 : 1;
  const double gy = bh < r.Height() ? (r.Height() - bh) / 2 : 0;
  const AKRect body(r.MinX() + gx, r.MinY() + gy, r.Width() - 2 * gx, r.Height() - 2 * gy);
  if (body.Width() <= 0 || body.Height() <= 0) return;
  // Both halves end at this one line, so there is neither a gap nor an overlap between them.
  const double m = body.MinY() + body.Height() / 2;
  const AKRect upper(body.MinX(), body.MinY(), body.Width(), m - body.MinY());
  const AKRect lower(body.MinX(), m, body.Width(), body.MaxY() - m);
  const double radius = std::round(0.25 * cw);
  cairo_save(cr);
  cairo_new_path(cr);
  AKAddRoundedRect(cr, body, radius);
  AKSetSourceColor(cr, Grey(64));
  cairo_fill(cr);
  cairo_set_line_width(cr, 1);
  // A light edge one point right and below the black outline.
  AKAddRoundedRect(cr, AKRect(body.MinX() + 0.5, body.MinY() + 0.5, body.Width(), body.Height()), radius);
  AKSetSourceColor(cr, Grey(75));
  cairo_stroke(cr);
  AKAddRoundedRect(cr, body.Inset(0.5, 0.5), radius);
  AKSetSourceColor(cr, AKColor::Black());
  cairo_stroke(cr);
  if (IsEnabled()) {
    // The gradients are plain rectangles; the clip keeps their corners inside the rounded body.
    // The inner save and restore end the clip before the arrows are drawn.
    cairo_save(cr);
    AKAddRoundedRect(cr, body, radius);
    cairo_clip(cr);
    const int pressed = GetPressedHalf();
    for (int half : {1, -1}) {
      const AKRect h = half > 0 ? upper : lower;
      // Hovered: 125 to 75; pressed: 64 to 92; else 92 to 64.
      const int top = hovered_ == half ? 125 : pressed == half ? 64 : 92;
      const int bottom = hovered_ == half ? 75 : pressed == half ? 92 : 64;
      cairo_pattern_t* g = VerticalGradient(h, top, bottom);
      cairo_set_source(cr, g);
      cairo_rectangle(cr, h.MinX(), h.MinY(), h.Width(), h.Height());
      cairo_fill(cr);
      cairo_pattern_destroy(g);
    }
    cairo_restore(cr);
  }
  // The arrows: triangles of 0.75 character widths, up in the upper half, down in the lower.
  const double p = std::round(0.75 * cw);
  AKSetSourceColor(cr, AKColor::White());
  for (int half : {1, -1}) {
    const AKRect h = half > 0 ? upper : lower;
    // Centres the arrow in its half. For a character width of 8, p is 6 and the triangle is 6 wide
    // and 3 high.
    const double x = h.MinX() + (h.Width() - p) / 2, y = h.MinY() + (h.Height() - p / 2) / 2;
    if (half > 0) {
      cairo_move_to(cr, x, y + p / 2);
      cairo_line_to(cr, x + p, y + p / 2);
      cairo_line_to(cr, x + p / 2, y);
    } else {
      cairo_move_to(cr, x, y);
      cairo_line_to(cr, x + p, y);
      cairo_line_to(cr, x + p / 2, y + p / 2);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  if (!IsEnabled()) {
    // The veil follows the rounded body, so the ground around it keeps its colour.
    AKAddRoundedRect(cr, body, radius);
    AKSetSourceColor(cr, Grey(75, 150));
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// ---- up-down

namespace {
// A spin button's button given the least room: its 16-point icon with 4 points each side.
constexpr double kLeastSpinButtonWidth = 24;
}  // namespace

// Gives the width of one of the two buttons, between min(themeButton, 24) and themeButton. With a
// theme width of 36 and 40 points of text, a field of 200 gives 36, one of 100 gives floor(60 / 2)
// = 30, and one of 60 gives 24 because 10 would be too little.
double ThemeSpinButtonWidth(double fieldWidth, double leastText, double themeButton) {
  const double fitting = std::floor((fieldWidth - leastText) / 2);
  return std::max(std::min(themeButton, kLeastSpinButtonWidth), std::min(themeButton, fitting));
}

LCocoaInputUpDownImpl::LCocoaInputUpDownImpl(const AKRect& frame, LWindow* window)
    : LCocoaViewBase(frame, window) {
  // The frames passed to the parts are provisional; the call to FrameDidChange at the end lays
  // them out.
  text_ = AKMake<LCocoaTextFieldImpl>(frame, window, LCocoaTextFieldImpl::kInput);
  stepper_ = AKMake<LCocoaStepperImpl>(frame);
  stepper_->SetValueWraps(false);
  stepper_->SetMinValue(0);
  stepper_->SetMaxValue(100);
  formatter_ = AKMake<LNumberValueFormatter>(true);
  text_->SetFormatter(formatter_.Get());
  text_->SetStringValue("0");
  // Typed text moves the stepper along, so that the next click steps from the number on display.
  text_->onChanged = [this] { stepper_->SetDoubleValue(text_->GetDoubleValue()); };
  text_->onEndEditing = [this] { EndEditing(); };
  // The spin box's frame shows whether the text has the keys.
  text_->onEditorChange = [this] {
    if (!text_->drawsOwnBox) SetNeedsDisplay(true);
  };
  stepper_->SetAction([this](AKControl*) { StepperAction(); });
  AddSubview(text_.Get());
  AddSubview(stepper_.Get());
  FrameDidChange(AKRect());
}

// The argument is not read: the layout comes from the bounds. That is why the setters below can
// call this whenever the range or the number format changes the room the text needs.
void LCocoaInputUpDownImpl::FrameDidChange(const AKRect&) {
  AKRect b = GetBounds();
  if (AKThemePainter* painter = AKGetThemePainter()) {
    // The theme's spin button: the buttons at their least width after the text, in one box
    // that this view draws, the text keeping at least their width.
    // Where the text would not fit beside buttons of the theme's width, they give up their
    // padding down to a square round the icon, as the theme's image buttons are.
    const double button = std::ceil(painter->GetMinimumSize(AKThemePart::kSpinButton).width);
    // Two buttons side by side, hence twice the width.
    const double sw = 2 * ThemeSpinButtonWidth(b.Width(), LeastTextWidth(), button);
    stepper_->SetHorizontal(true);
    // From now on DrawRect paints one box round both parts, and the text must not add its own.
    text_->drawsOwnBox = false;
    text_->SetFrame(AKRect(0, 0, b.Width() - sw, b.Height()));
    stepper_->SetFrame(AKRect(b.Width() - sw, 0, sw, b.Height()));
    SetNeedsDisplay(true);
    return;
  }
  stepper_->SetFrame(AKRect(0, 0, 13, b.Height()));
  // The stepper finds its own size first, and the text gets the rest less a gap of 3. If the
  // stepper stays 13 wide in a view of 100, the text is 84 wide and the stepper starts at 87.
  stepper_->SizeToFit();
  double sw = stepper_->GetFrame().Width();
  text_->SetFrame(AKRect(0, 0, std::max(0.0, b.Width() - sw - 3), b.Height()));
  stepper_->SetFrameOrigin({text_->GetFrame().Width() + 3, (b.Height() - stepper_->GetFrame().Height()) / 2});
  SetNeedsDisplay(true);
}

double LCocoaInputUpDownImpl::GetNaturalWidth() const {
  AKThemePainter* painter = AKGetThemePainter();
  // Without a theme there is no preferred size, so the present width is returned.
  if (!painter) return GetFrame().Width();
  return LeastTextWidth() + 2 * std::ceil(painter->GetMinimumSize(AKThemePart::kSpinButton).width);
}

double LCocoaInputUpDownImpl::GetLeastWidth() const {
  AKThemePainter* painter = AKGetThemePainter();
  if (!painter) return GetFrame().Width();
  const double button = std::ceil(painter->GetMinimumSize(AKThemePart::kSpinButton).width);
  // Matches the lower bound of ThemeSpinButtonWidth, so a view of this width still has room for
  // the text.
  return LeastTextWidth() + 2 * std::min(button, kLeastSpinButtonWidth);
}

double LCocoaInputUpDownImpl::LeastTextWidth() const {
  double widest = 0;
  // The limits stand for the range: the wider of their two texts, in the present number format and
  // font, sets the room needed.
  for (double v : {GetMin(), GetMax()})
    widest =
        std::max(widest, AKMeasureText(formatter_->StringFromNumber(v), text_->GetFont()).width);
  // A trial rectangle shows the field's side padding: whatever the title rectangle lacks of the
  // 1000 is added to the text. 1000 is only a width that is ample.
  const AKRect b(0, 0, 1000, GetBounds().Height());
  return std::ceil(widest) + b.Width() - text_->TitleRectForBounds(b).Width();
}

void LCocoaInputUpDownImpl::SetMin(double v) {
  stepper_->SetMinValue(v);
  // The least text width depends on the limits, so a new limit may move the border between the
  // text and the buttons.
  FrameDidChange(GetFrame());
}

void LCocoaInputUpDownImpl::SetMax(double v) {
  stepper_->SetMaxValue(v);
  FrameDidChange(GetFrame());
}

void LCocoaInputUpDownImpl::DrawRect(AKGraphicsContext& context, const AKRect& dirty) {
  AKThemePainter* painter = AKGetThemePainter();
  if (!painter || text_->drawsOwnBox) {
    LCocoaViewBase::DrawRect(context, dirty);
    return;
  }
  // The frame's state follows the text part, since the box is drawn for both parts together.
  unsigned state = text_->IsEnabled() ? 0 : kAKThemeDisabled;
  if (TextPartIsEditing()) state |= kAKThemeFocused;
  painter->DrawPart(context.GetCairo(), AKThemePart::kSpinBox, GetBounds(), state);
}

void LCocoaInputUpDownImpl::SetID(int id) {
  SetTag(id);
  // The text's tag is id + 1 but its change command is id. With an id of 100, typing and stepper
  // clicks send 100, while SetValue sends the tag, 101.
  text_->SetTag(id + 1);
  SetViewCommandId(text_.Get(), id, &LCommandKeys::kTextChanged);
}

void LCocoaInputUpDownImpl::SetDecimalPlaces(int n) {
  // The formatter is changed before the text is rewritten through it: going to 0 decimals turns
  // 2.6 into "3".
  formatter_->SetIntegerStyle(n == 0);
  formatter_->SetMaximumFractionDigits(n);
  text_->SetStringValue(formatter_->StringFromNumber(text_->GetDoubleValue()));
  FrameDidChange(GetFrame());
}

void LCocoaInputUpDownImpl::SetReadOnly(bool on) {
  // The text stays enabled, so it keeps its normal look; only typing and stepping are turned off.
  text_->SetEditable(!on);
  stepper_->SetEnabled(!on);
}

void LCocoaInputUpDownImpl::SetEnabled(bool on) {
  text_->SetEnabled(on);
  stepper_->SetEnabled(on);
}

double LCocoaInputUpDownImpl::GetValue() const { return text_->GetDoubleValue(); }

void LCocoaInputUpDownImpl::SetValue(double v) {
  // The command below can lead to the control's release, and the stepper is still to be set after
  // it.
  AKRef<AKView> keep(this);
  formatter_->ClearPartialString();
  text_->SetStringValue(formatter_->StringFromNumber(v));
  // During editing the editor holds its own copy of the text, which would otherwise overwrite the
  // new value when editing ends.
  if (AKTextView* editor = text_->GetCurrentEditor()) editor->SetString(text_->GetStringValue());
  SendViewCommand(text_.Get(), int(text_->GetTag()), 0, pWindow);
  stepper_->SetDoubleValue(v);
}

bool LCocoaInputUpDownImpl::TextPartIsEditing() const { return IsEditingPart(GetWindow(), text_.Get()); }

void LCocoaInputUpDownImpl::StepperAction() {
  AKRef<AKView> keep(this);
  // A click on the stepper moves the focus into the text, so the arrow keys work from then on and
  // leaving the field runs EndEditing.
  if (!TextPartIsEditing() && GetWindow()) GetWindow()->MakeFirstResponder(text_.Get());
  double v = stepper_->GetDoubleValue();
  formatter_->ClearPartialString();
  text_->SetStringValue(formatter_->StringFromNumber(v));
  if (AKTextView* editor = text_->GetCurrentEditor()) editor->SetString(text_->GetStringValue());
  // Sent under the change key, so it carries the same number as typed input.
  SendViewCommandWithKey(text_.Get(), &LCommandKeys::kTextChanged, pWindow);
}

bool LCocoaInputUpDownImpl::PerformKeyEquivalent(AKEvent* e) {
  // Arrow keys arrive with the function and keypad flags set, so those two are ignored. Any other
  // modifier leaves the key to the base class.
  if (!e || !TextPartIsEditing() || (e->modifierFlags & kAKEventModifierDeviceIndependentMask & ~kAKEventModifierFunction & ~kAKEventModifierNumericPad)) {
    return LCocoaViewBase::PerformKeyEquivalent(e);
  }
  if (e->keyCode == 0x7D || e->keyCode == 0x7E) {
    // Key code 0x7E adds a step and 0x7D takes one away. Returning true marks the key as used, so
    // the text cursor does not move as well.
    double step = e->keyCode == 0x7E ? GetStep() : -GetStep();
    SetValue(GetValue() + step);
    return true;
  }
  return LCocoaViewBase::PerformKeyEquivalent(e);
}

// Settles the typed number when the field is left. With limits 0 and 100, an input of 150 shows
// the tip and stays as typed, with no value set. A number in range is written back in the
// formatter's form.
void LCocoaInputUpDownImpl::EndEditing() {
  AKRef<AKView> keep(this);
  formatter_->ClearPartialString();
  const double v = text_->GetDoubleValue();
  const double lo = GetMin(), hi = GetMax();
  if (v < lo || v > hi) {
    const float fv = float(v);
    const float eps = 1.1920929e-7f;
    // Compared as floats, so a number that misses a limit through rounding alone counts as the
    // limit and is not refused.
    if (std::fabs(fv - float(lo)) > eps && std::fabs(fv - float(hi)) > eps) {
      if (pWindow) {
        const int d = formatter_->GetMaximumFractionDigits();
        char text[160];
        std::snprintf(text, sizeof text, "Please input a number between %0.*f and %0.*f", d, lo, d, hi);
        pWindow->ShowBubbleTip(&pWindow->bubbleTip, int(text_->GetTag()), text);
      }
      return;
    }
  }
  // Gives hi from hi upwards, v strictly between the limits and lo for everything else. A NaN
  // fails all the comparisons and so ends up as lo.
  const double c = (lo < v && v >= hi) ? hi : (lo < v && v < hi) ? v : lo;
  SetValue(c);
  // The text holds only the formatter's decimals, so it may read back differently: 0.25 shown with
  // one decimal is no longer 0.25. The window is then told once more.
  if (text_->GetDoubleValue() != c) SendViewCommandWithKey(text_.Get(), &LCommandKeys::kTextChanged, pWindow);
}

// ---- rich edit view

LCocoaEditViewImpl::LCocoaEditViewImpl(const AKRect& frame, LWindow* window, const LEditFlags& flags)
    : AKTextView(frame), LCocoaControlKind(window) {
  // The view is its own delegate, so the checks on typed text further down belong to the same
  // object.
  SetDelegate(this);
  SetDrawsBackground(true);
  upper_ = flags.upperCase;
  lower_ = flags.lowerCase;
  digits_ = flags.digitsOnly;
  singleLine_ = flags.singleLine;
  // The length counts UTF-16 units. The check refuses a result that reaches the maximum, so a
  // single line holds at most 32766 units.
  maxLength_ = singleLine_ ? 0x7FFF : 0xFFFFFFFFu;
  SetRichText(flags.richText);
  SetAutomaticLinkDetection(flags.richText && flags.linkDetection);
  SetEditable(!flags.readOnly);
  SetAllowsUndo(true);
  if (singleLine_) SetWrapsLines(false);
  if (flags.alignment == 0) SetAlignment(kAKTextAlignmentLeft);
  else if (flags.alignment == 1) SetAlignment(kAKTextAlignmentCenter);
  else if (flags.alignment == 2) SetAlignment(kAKTextAlignmentRight);
}

void LCocoaEditViewImpl::SetText(const char* text) {
  std::string t = text ? text : "";
  if (singleLine_) std::replace(t.begin(), t.end(), '\n', ' ');
  SetString(t);
  // Text set from code goes through the same handler as typing, which decides whether the window
  // is told.
  TextViewDidChangeText(this);
}

void LCocoaEditViewImpl::GetText(char* buffer, size_t size) const {
  CopyUtf8Bounded(GetString(), buffer, size);
}

bool LCocoaEditViewImpl::SetRTFText(const std::string& rtf) {
  AKTextStorage parsed;
  // Parsed into a separate storage first, so that text that cannot be read leaves the present
  // content untouched.
  if (!AKReadRTF(rtf, &parsed)) return false;
  GetTextStorage().ReplaceWithAttributed({0, GetTextStorage().GetLength()}, parsed);
  TextViewDidChangeText(this);
  return true;
}

std::string LCocoaEditViewImpl::GetRTFText() const {
  return AKWriteRTF(GetTextStorage(), {0, GetTextStorage().GetLength()});
}

bool LCocoaEditViewImpl::RangeInside(AKRange range) const {
  // An empty range is not inside; Format and Query deal with that case before they ask.
  return range.length > 0 && range.location + range.length <= GetTextStorage().GetLength();
}

namespace {
// A shared copy, because the undo action that holds it must stay copyable and may run much later.
std::shared_ptr<AKTextStorage> Snapshot(const AKTextStorage& text, AKRange range) {
  auto copy = std::make_shared<AKTextStorage>();
  text.CopyTo(range, copy.get());
  return copy;
}
}  // namespace

void LCocoaEditViewImpl::RestoreRuns(AKRange range, std::shared_ptr<AKTextStorage> runs) {
  // The text may have become shorter since the range was recorded; the formatting is then left
  // alone.
  if (range.End() > GetTextStorage().GetLength()) return;
  auto now = Snapshot(GetTextStorage(), range);
  // The view owns its undo manager: the actions die with it and must not hold it.
  GetUndoManager()->RegisterUndo([this, range, now] { RestoreRuns(range, now); });
  GetTextStorage().BeginEditing();
  size_t at = range.location;
  // The runs follow one another without gaps, so adding up their lengths gives each one's
  // position.
  for (const AKTextStorage::Run& run : runs->GetRuns()) {
    GetTextStorage().SetAttributes({at, run.length}, run.attributes);
    at += run.length;
  }
  GetTextStorage().EndEditing();
  SetNeedsDisplay(true);
}

void LCocoaEditViewImpl::ChangeRange(AKRange range,
                                     const std::function<AKTextAttributes(const AKTextAttributes&)>& f) {
  // The old runs are kept as they were, so that undo gives back mixed formatting exactly.
  auto old = Snapshot(GetTextStorage(), range);
  // Registered before the change. Running it calls RestoreRuns, which records the present runs in
  // turn, so that undo can itself be undone.
  GetUndoManager()->RegisterUndo([this, range, old] { RestoreRuns(range, old); });
  GetTextStorage().BeginEditing();
  GetTextStorage().ModifyAttributes(range, f);
  GetTextStorage().EndEditing();
  SetNeedsDisplay(true);
}

bool LCocoaEditViewImpl::AllRuns(AKRange range, const std::function<bool(const AKTextAttributes&)>& test) const {
  size_t at = range.location;
  while (at < range.End()) {
    AKRange run;
    AKTextAttributesRef a = GetTextStorage().AttributesAt(at, &run);
    if (!test(a ? *a : AKTextAttributes())) return false;
    // Moves on by at least one unit, so that an empty run cannot hold the loop at the same place.
    at = std::max(at + 1, run.End());
  }
  return true;
}

void LCocoaEditViewImpl::Format(AKRange range, const std::function<void(AKTextAttributes*)>& change) {
  const AKFont base = GetFont();
  auto apply = [base, change](const AKTextAttributes& a) {
    AKTextAttributes b = a;
    // A run without a font gets the view's font first, because the bold and italic changes use
    // a->font without a test.
    if (!b.font) b.font = base;
    change(&b);
    return b;
  };
  if (range.length == 0) {
    // An empty range formats what is typed next.
    SetTypingAttributes(AKMakeAttributes(apply(GetTypingAttributes() ? *GetTypingAttributes() : AKTextAttributes())));
    return;
  }
  // A range that reaches beyond the text changes nothing.
  if (RangeInside(range)) ChangeRange(range, apply);
}

// The counterpart of Format: true only if the whole range passes the test. Runs without a font are
// tested with the view's font. An empty range asks about the typing attributes and gives false
// when they have no font.
bool LCocoaEditViewImpl::Query(AKRange range, const std::function<bool(const AKTextAttributes&)>& test) const {
  const AKFont base = const_cast<LCocoaEditViewImpl*>(this)->GetFont();
  auto resolved = [&](const AKTextAttributes& a) {
    if (a.font) return test(a);
    AKTextAttributes b = a;
    b.font = base;
    return test(b);
  };
  if (range.length == 0) {
    AKTextAttributesRef t = GetTypingAttributes();
    return t && t->font && test(*t);
  }
  return RangeInside(range) && AllRuns(range, resolved);
}

void LCocoaEditViewImpl::SetBold(bool on, AKRange range) {
  Format(range, [on](AKTextAttributes* a) { a->font = a->font->WithBold(on); });
}

bool LCocoaEditViewImpl::GetBold(AKRange range) const {
  return Query(range, [](const AKTextAttributes& a) { return a.font->IsBold(); });
}

void LCocoaEditViewImpl::SetItalic(bool on, AKRange range) {
  Format(range, [on](AKTextAttributes* a) { a->font = a->font->WithItalic(on); });
}

bool LCocoaEditViewImpl::GetItalic(AKRange range) const {
  return Query(range, [](const AKTextAttributes& a) { return a.font->IsItalic(); });
}

void LCocoaEditViewImpl::SetUnderline(bool on, AKRange range) {
  Format(range, [on](AKTextAttributes* a) { a->underline = on ? 1 : 0; });
}

bool LCocoaEditViewImpl::GetUnderline(AKRange range) const {
  // Handled here and not in Query, which wants a font for an empty range; underlining does not
  // depend on one.
  if (range.length == 0) {
    AKTextAttributesRef t = GetTypingAttributes();
    return t && t->underline > 0;
  }
  return Query(range, [](const AKTextAttributes& a) { return a.underline != 0; });
}

void LCocoaEditViewImpl::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  // Only the colour changes here; typing is refused in TextViewShouldChangeText.
  if (pWindow && IsDarkThemeEnabled() && pWindow->darkTheme) {
    SetTextColor(on ? AKColor::White() : Grey(160));
  } else {
    SetTextColor(on ? AKColor::Text() : AKColor::DisabledControlText());
  }
  SetNeedsDisplay(true);
}

void LCocoaEditViewImpl::RightMouseDown(AKEvent* e) {
  if (!enabled_) return;
  if (!SendViewCommandWithKey(this, &LCommandKeys::kRightClick, pWindow)) AKTextView::RightMouseDown(e);
}

bool LCocoaEditViewImpl::BecomeFirstResponder() {
  // Sent before the base class decides, so the window hears of it even if the focus is then
  // refused.
  SendViewCommandWithKey(this, &LCommandKeys::kFocusGained, pWindow);
  return AKTextView::BecomeFirstResponder();
}

bool LCocoaEditViewImpl::ResignFirstResponder() {
  SendViewCommandWithKey(this, &LCommandKeys::kEditingEnded, pWindow);
  return AKTextView::ResignFirstResponder();
}

bool LCocoaEditViewImpl::TextViewShouldChangeText(AKTextView*, AKRange range, const std::u16string& text) {
  if (!enabled_) return false;
  // The length after the change: what is there, less the replaced part, plus the new text.
  // Replacing 5 units by 5 therefore passes even in a text that is nearly full.
  const uint64_t after = uint64_t(GetTextStorage().GetLength()) - range.length + text.size();
  if (after >= maxLength_) {
    SendViewCommandWithKey(this, &LCommandKeys::kMaximumLength, pWindow);
    return false;
  }
  if (!upper_ && !lower_ && !digits_) return true;
  std::u16string converted;
  for (char16_t c : text) {
    // Only the first flag that is set counts, in the order upper, lower, digits. The case flags
    // change ASCII letters alone, and the digit filter drops the rest: "a1b2" becomes "12".
    if (upper_) converted += (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    else if (lower_) converted += (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    else if (c >= u'0' && c <= u'9') converted += c;
  }
  if (converted == text) return true;
  // The converted text goes in directly and the change as asked is refused.
  GetTextStorage().ReplaceCharacters(range, converted, GetTypingAttributes());
  SetSelectedRange({range.location + converted.size(), 0});
  DidChangeText();
  return false;
}

void LCocoaEditViewImpl::TextViewDidChangeText(AKTextView*) {
  // A handler that sets the text again ends up here while its command is still running; the flag
  // stops the endless round.
  if (handlingChange_) return;
  AKWindow* w = GetWindow();
  const bool focused = w && w->GetFirstResponder() == this;
  // A change to plain text without the focus comes from code and is not reported; rich text
  // reports every change.
  if (!focused && !IsRichText()) return;
  Notify();
}

void LCocoaEditViewImpl::Notify() {
  AKRef<AKView> keep(this);
  textChanged_ = true;
  handlingChange_ = true;
  // Without a change command of its own, the view reports with the tag of the scroll view around
  // it, if there is one.
  if (GetViewCommandId(this, &LCommandKeys::kTextChanged) < 0) {
    AKScrollView* scroll = GetEnclosingScrollView();
    if (scroll) SendViewCommand(this, int(scroll->GetTag()), 0, pWindow);
  } else {
    SendViewCommandWithKey(this, &LCommandKeys::kTextChanged, pWindow);
  }
  handlingChange_ = false;
}

bool LCocoaEditViewImpl::TextViewDoCommand(AKTextView*, const std::string& selector) {
  // Only a single line swallows commands: returning true for a line break or tab means it is done,
  // and nothing is inserted.
  if (!singleLine_) return false;
  static const char* const kSwallowed[] = {"insertNewline:", "insertLineBreak:", "insertTab:",
                                           "insertContainerBreak:", "insertNewlineIgnoringFieldEditor:",
                                           "insertTabIgnoringFieldEditor:"};
  for (const char* s : kSwallowed) {
    if (selector == s) return true;
  }
  return false;
}

// ---- pull-down list

LCocoaPullDownListImpl::LCocoaPullDownListImpl(const AKRect& frame, LWindow* window)
    : AKPopUpButton(frame, false), LCocoaControlKind(window) {}

void LCocoaPullDownListImpl::AdjustPlacementRect(double s, const LWindow*, int* x, int*, int* w, int* h) {
  *w += ScaledInt(s, 6);
  *h += ScaledInt(s, 3);
  *x -= ScaledInt(s, 3);
}

int LCocoaPullDownListImpl::AddItem(const char* text) {
  std::string t = text ? text : "";
  AKRef<AKMenuItem> item = t == "-" ? AKMenuItem::Separator() : AKMake<AKMenuItem>(t);
  // The count before the insertion is the new item's index, as the tags must equal the positions.
  item->SetTag(GetNumberOfItems());
  GetMenu()->AddItem(item.Get());
  // The first item becomes the selection, unless it is a separator; then nothing is selected yet.
  if (GetNumberOfItems() == 1 && !item->IsSeparator()) SelectItem(item.Get());
  SetNeedsDisplay(true);
  return GetNumberOfItems() - 1;
}

void LCocoaPullDownListImpl::InsertItem(int index, const char* text) {
  std::string t = text ? text : "";
  // An index outside the list is moved to the nearest end, so the item is inserted in any case.
  index = std::clamp(index, 0, GetNumberOfItems());
  AKRef<AKMenuItem> item = t == "-" ? AKMenuItem::Separator() : AKMake<AKMenuItem>(t);
  GetMenu()->InsertItem(item.Get(), index);
  // All items after the new one have moved by a place, so their tags must be written again.
  Renumber();
  SetNeedsDisplay(true);
}

void LCocoaPullDownListImpl::DeleteItem(int index) {
  if (index < 0 || index >= GetNumberOfItems()) return;
  RemoveItemAtIndex(index);
  Renumber();
  SetNeedsDisplay(true);
}

void LCocoaPullDownListImpl::Renumber() {
  // Tags are the positions: the program reads the chosen item's tag as its index.
  for (int i = 0; i < GetNumberOfItems(); ++i) GetItemAtIndex(i)->SetTag(i);
}

void LCocoaPullDownListImpl::SetCurSel(int index) {
  // Any index outside the list clears the selection, so -1 can be used for that.
  if (index < 0 || index >= GetNumberOfItems()) {
    SelectItem(nullptr);
    return;
  }
  SelectItemAtIndex(index);
}

void LCocoaPullDownListImpl::WillPopUpMenu() {
  // Decided just before the menu opens, so a theme changed since the last time is taken into
  // account.
  const bool dark = IsViewDarkThemed(this) || EffectiveAppearanceIsDark();
  GetMenu()->SetAppearanceName(dark ? kAKAppearanceNameDarkAqua : kAKAppearanceNameAqua);
}

void LCocoaPullDownListImpl::Open() { PopUpMenu(); }

// The selection changes first, so that whoever is told reads the new item. A list cell takes the
// choice over entirely. Otherwise the item's own action runs, then the hook may claim the choice,
// and last of all the window gets a command.
void LCocoaPullDownListImpl::ItemChosen(AKMenuItem* item) {
  AKRef<AKView> keep(this);
  SelectItem(item);
  if (listCell) {
    listCell->HandlePDLItemSelection(this);
    return;
  }
  if (item && item->HasAction()) item->PerformAction();
  if (GetTag() == 803 && zoomMenuHook && pWindow && pWindow->view &&
      zoomMenuHook(pWindow->view, this))
    return;
  // A window that set a change command hears that one; any other hears the control's id.
  const int changed = GetViewCommandId(this, &LCommandKeys::kTextChanged);
  SendViewCommand(this, changed >= 0 ? changed : int(GetTag()), 0, pWindow);
}

// ---- combo box

LCocoaComboBoxImpl::LCocoaComboBoxImpl(const AKRect& frame, LWindow* window)
    : AKComboBox(frame), LCocoaControlKind(window) {}

void LCocoaComboBoxImpl::AdjustPlacementRect(double s, const LWindow*, int*, int*, int* w, int* h) {
  *w += ScaledInt(s, 3);
  *h += ScaledInt(s, 3);
}

AKRect LCocoaComboBoxImpl::TitleRectForBounds(const AKRect& bounds) const {
  // Keeps the text on one centred line, as in the input fields.
  return AKCentredLine(AKComboBox::TitleRectForBounds(bounds), GetFont(), GetBackingScaleFactor());
}

void LCocoaComboBoxImpl::AddToHistory(const std::string& text) {
  if (text.empty()) return;
  // Works on a copy, because SetItems empties the box before filling it. The text moves to the
  // front without doubling: a, b, c with c added becomes c, a, b. Beyond a limit above 0 the
  // oldest entries are dropped.
  std::vector<std::string> items = items_;
  items.erase(std::remove(items.begin(), items.end(), text), items.end());
  items.insert(items.begin(), text);
  if (limit_ > 0 && int(items.size()) > limit_) items.resize(size_t(limit_));
  SetItems(items);
}

void LCocoaComboBoxImpl::SetItems(const std::vector<std::string>& items) {
  RemoveAllItems();
  for (const std::string& s : items) AddItem(s);
  ReloadData();
}

void LCocoaComboBoxImpl::TextDidChange() {
  // The base class deals with the change first, so the window's handler finds the box up to date.
  AKComboBox::TextDidChange();
  SendViewCommandWithKey(this, &LCommandKeys::kTextChanged, pWindow);
}

// ---- list view

int CompareNatural(const std::string& a, const std::string& b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Walks both strings together: single characters are compared without case, runs of digits by
  // value. "file2" comes before "file10" because the run 2 is shorter than 10. A result of 0 need
  // not mean equal strings, as "A" and "a" show.
  size_t i = 0, j = 0;
  for (;;) {
    // When one string ends first, it sorts before the longer one that begins with it.
    if (i >= a.size()) return j >= b.size() ? 0 : -1;
    if (j >= b.size()) return 1;
    // Digits are compared as a number only when both sides have one at this place.
    if (!digit(a[i]) || !digit(b[j])) {
      // Without case, as signed bytes (the bytes of other scripts sort before ASCII).
      const auto ua = int8_t(std::toupper(static_cast<unsigned char>(a[i])));
      const auto ub = int8_t(std::toupper(static_cast<unsigned char>(b[j])));
      if (ua != ub) return ua > ub ? 1 : -1;
      ++i;
      ++j;
      continue;
    }
    size_t ei = i, ej = j;
    while (ei < a.size() && digit(a[ei])) ++ei;
    while (ej < b.size() && digit(b[ej])) ++ej;
    // The runs compare by value without parsing them, so that no run is too long for a number:
    // leading zeros aside, the longer run is greater, else the first differing digit decides.
    size_t si = i, sj = j;
    while (si + 1 < ei && a[si] == '0') ++si;
    while (sj + 1 < ej && b[sj] == '0') ++sj;
    if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
    // Both runs now have the same length, so comparing them as text gives the order of their
    // values.
    const int c = a.compare(si, ei - si, b, sj, ej - sj);
    if (c != 0) return c < 0 ? -1 : 1;
    // Equal values at the end of both strings: the one with more leading zeros is greater, so "a7"
    // comes before "a07". Further inside a string the zeros make no difference.
    if (ei >= a.size() && ej >= b.size()) {
      const size_t la = ei - i, lb = ej - j;
      return la == lb ? 0 : la > lb ? 1 : -1;
    }
    i = ei;
    j = ej;
  }
}

// ---- tab view

LCocoaTabViewImpl::LCocoaTabViewImpl(const AKRect& frame, LWindow* window)
    : AKTabView(frame), LCocoaControlKind(window) {
  // The view is its own delegate; a new selection comes back through TabViewDidSelect and goes to
  // the window.
  SetDelegate(this);
}

void LCocoaTabViewImpl::TabViewDidSelect(AKTabView*, AKTabViewItem*) {
  SendViewCommandWithKey(this, &LCommandKeys::kSelectionChanged, pWindow);
}

// Grows the rectangle unevenly: at scale 1 by 7 at each side, and of the 16 in height 6 lie before
// the old origin and 10 beyond the far edge.
void LCocoaTabViewImpl::AdjustPlacementRect(double s, const LWindow*, int* x, int* y, int* w, int* h) {
  *w += ScaledInt(s, 14);
  *x -= ScaledInt(s, 7);
  *h += ScaledInt(s, 16);
  *y -= ScaledInt(s, 6);
}

// ---- tree view

LCocoaTreeViewImpl::LCocoaTreeViewImpl(const AKRect& frame, LWindow* window, uint32_t flags)
    : AKOutlineView(frame), LCocoaControlKind(window), root_(AKMake<AKTreeNode>()),
      checkBoxes_((flags & kCheckBoxes) != 0) {
  // The tree supplies its own data: the base class asks the methods below, which read the nodes
  // under root_. The root itself is not shown as a row.
  SetDataSource(this);
  SetAllowsColumnSelection(false);
  SetAllowsColumnResizing(true);
  SetColumnAutoresizingStyle(5);
  SetFocusRingType(kAKFocusRingNone);
  SetAllowsMultipleSelection(false);
  auto column = AKMake<AKTableColumn>("TVCOLUMN");
  column->SetMinWidth(200);
  column->SetWidth(std::max(200.0, frame.Width()));
  column->SetEditable((flags & kEditable) != 0);
  AddTableColumn(column.Get());
  SetOutlineTableColumn(column.Get());
  column_ = column.Get();
}

// The base class is destroyed after this part, and must not ask a data source that no longer
// exists.
LCocoaTreeViewImpl::~LCocoaTreeViewImpl() { SetDataSource(nullptr); }

LCocoaTreeViewImpl::Row* LCocoaTreeViewImpl::RowOf(AKTreeNode* node) const {
  // Null also for a node whose object is not a Row, so callers can test one result for both cases.
  return node ? dynamic_cast<Row*>(node->GetRepresentedObject()) : nullptr;
}

void LCocoaTreeViewImpl::Reload(AKTreeNode* show) {
  // The row is shown only after the data has been reloaded, because its number comes from the new
  // layout.
  ReloadData();
  TileRowsIfShown();
  if (show) EnsureVisible(show);
}

AKTreeNode* LCocoaTreeViewImpl::AddItem(const char* text, AKTreeNode* parent, AKTreeNode* after,
                                        int image, int64_t data) {
  auto row = AKMake<Row>();
  row->text = text ? text : "";
  row->data = data;
  row->image = image;
  auto node = AKMake<AKTreeNode>(row.Get());
  AKTreeNode* p = NodeOf(parent);
  // With a sibling at index 2 the new node goes in at 3. Without a sibling, or with one from
  // another parent, at is negative and -1 is passed on.
  ptrdiff_t at = after ? p->IndexOfChild(after) : -1;
  p->InsertChild(node.Get(), at < 0 ? -1 : at + 1);
  const size_t depth = node->GetIndexPath().size();
  // Deeper nodes need room for their indent: 16 points a level, so 232 at depth 3. The minimum
  // only grows here.
  const double minimum = 200 + 16 * (double(depth) - 1);
  if (column_->GetMinWidth() < minimum) column_->SetMinWidth(minimum);
  Reload(node.Get());
  return node.Get();
}

AKTreeNode* LCocoaTreeViewImpl::AddItemFirst(const char* text, AKTreeNode* parent, int image, int64_t data) {
  auto row = AKMake<Row>();
  row->text = text ? text : "";
  row->data = data;
  row->image = image;
  auto node = AKMake<AKTreeNode>(row.Get());
  NodeOf(parent)->InsertChild(node.Get(), 0);
  Reload(node.Get());
  return node.Get();
}

void LCocoaTreeViewImpl::DeleteItem(AKTreeNode* node) {
  if (!node || !node->GetParent()) return;
  // Taking the node out of its parent may drop the last reference, and the pointer is still in use
  // during that call. A node without a parent, such as the root, is left alone.
  AKRef<AKTreeNode> keep(node);
  node->GetParent()->RemoveChild(node);
  Reload(nullptr);
}

void LCocoaTreeViewImpl::DeleteAllItems() {
  root_->RemoveAllChildren();
  Reload(nullptr);
}

void LCocoaTreeViewImpl::SetText(AKTreeNode* node, const char* text) {
  Row* row = RowOf(node);
  if (!row) return;
  row->text = text ? text : "";
  ReloadItem(node);
  TileRowsIfShown();
}

// The buffer must hold 260 bytes, as its size is not passed: up to 259 of text and the terminator.
// A node without a row gives an empty string, a null buffer gives null.
char* LCocoaTreeViewImpl::GetText(AKTreeNode* node, char* buffer) const {
  if (!buffer) return nullptr;
  buffer[0] = 0;
  if (Row* row = RowOf(node)) CopyUtf8Bounded(row->text, buffer, 260);
  return buffer;
}

void LCocoaTreeViewImpl::SetData(AKTreeNode* node, int64_t data) {
  if (Row* row = RowOf(node)) row->data = data;
}

int64_t LCocoaTreeViewImpl::GetData(AKTreeNode* node) const {
  Row* row = RowOf(node);
  // A node without a row gives 0, which looks the same as stored data of 0.
  return row ? row->data : 0;
}

AKTreeNode* LCocoaTreeViewImpl::FirstChild(AKTreeNode* node) const {
  // Null stands for the top level, so a walk through the tree starts with FirstChild(nullptr).
  AKTreeNode* p = node ? node : root_.Get();
  return p->GetChildren().empty() ? nullptr : p->GetChildren().front().Get();
}

AKTreeNode* LCocoaTreeViewImpl::NextSibling(AKTreeNode* node) const {
  if (!node || !node->GetParent()) return nullptr;
  const auto& kids = node->GetParent()->GetChildren();
  ptrdiff_t i = node->GetParent()->IndexOfChild(node);
  // Null after the last child, which ends a loop over the siblings.
  return i >= 0 && size_t(i) + 1 < kids.size() ? kids[size_t(i) + 1].Get() : nullptr;
}

AKTreeNode* LCocoaTreeViewImpl::PreviousSibling(AKTreeNode* node) const {
  if (!node || !node->GetParent()) return nullptr;
  ptrdiff_t i = node->GetParent()->IndexOfChild(node);
  return i > 0 ? node->GetParent()->GetChildren()[size_t(i) - 1].Get() : nullptr;
}

AKTreeNode* LCocoaTreeViewImpl::GetItem(int row) const {
  return row < 0 ? nullptr : dynamic_cast<AKTreeNode*>(ItemAtRow(row));
}

int LCocoaTreeViewImpl::GetItemIndex(AKTreeNode* node) const { return node ? RowForItem(node) : -1; }

AKTreeNode* LCocoaTreeViewImpl::GetSelectedItem() const {
  std::vector<int> rows = GetSelectedRows();
  // The topmost selected row, whatever order the rows are listed in.
  return rows.empty() ? nullptr : GetItem(*std::min_element(rows.begin(), rows.end()));
}

void LCocoaTreeViewImpl::ExpandAncestors(AKTreeNode* node) {
  std::vector<AKTreeNode*> chain;
  for (AKTreeNode* p = node ? node->GetParent() : nullptr; p && p != root_.Get(); p = p->GetParent()) {
    chain.push_back(p);
  }
  // Collected from the node upwards and expanded from the outermost inwards, so each parent is
  // open before its child is expanded.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) ExpandItem(*it);
}

void LCocoaTreeViewImpl::EnsureVisible(AKTreeNode* node) {
  // A node inside a closed branch has no row, so the ancestors are opened before the number is
  // asked for.
  ExpandAncestors(node);
  int row = GetItemIndex(node);
  if (row >= 0) ScrollRowToVisible(row);
}

void LCocoaTreeViewImpl::SelectItem(AKTreeNode* node) {
  if (!node) {
    DeselectAll();
    return;
  }
  // A node that carries no row is ignored and the selection stays; null is the way to clear it.
  if (!RowOf(node)) return;
  ExpandAncestors(node);
  int row = GetItemIndex(node);
  if (row >= 0) {
    SelectRows({row}, false);
    ScrollRowToVisible(row);
  }
}

void LCocoaTreeViewImpl::ChangeCheckState(int row, bool checked) {
  if (!checkBoxes_) return;
  AKView* cell = ViewAtColumnRow(0, row, true);
  // ViewForItem adds the text field before the check box, so the cast is what finds the box among
  // the cell's parts.
  for (const AKRef<AKView>& sub : cell ? cell->GetSubviews() : std::vector<AKRef<AKView>>()) {
    if (auto* box = dynamic_cast<AKButton*>(sub.Get())) {
      box->SetState(checked ? kAKOnState : kAKOffState);
      return;
    }
  }
}

bool LCocoaTreeViewImpl::IsRowChecked(int row) const {
  if (row < 0 || !checkBoxes_) return false;
  AKView* cell = const_cast<LCocoaTreeViewImpl*>(this)->ViewAtColumnRow(0, row, true);
  for (const AKRef<AKView>& sub : cell ? cell->GetSubviews() : std::vector<AKRef<AKView>>()) {
    if (auto* box = dynamic_cast<AKButton*>(sub.Get())) return box->GetState() == kAKOnState;
  }
  return false;
}

int LCocoaTreeViewImpl::NumberOfChildrenOfItem(AKOutlineView*, AKObject* item) {
  // A null item means the top level, here and in ChildOfItem.
  auto* node = item ? dynamic_cast<AKTreeNode*>(item) : root_.Get();
  return node ? int(node->GetChildren().size()) : 0;
}

AKObject* LCocoaTreeViewImpl::ChildOfItem(AKOutlineView*, int index, AKObject* item) {
  auto* node = item ? dynamic_cast<AKTreeNode*>(item) : root_.Get();
  if (!node || index < 0 || size_t(index) >= node->GetChildren().size()) return nullptr;
  return node->GetChildren()[size_t(index)].Get();
}

bool LCocoaTreeViewImpl::IsItemExpandable(AKOutlineView*, AKObject* item) {
  auto* node = dynamic_cast<AKTreeNode*>(item);
  return node && !node->GetChildren().empty();
}

namespace {

// A row's cell: its text, after the check box when the tree has them.
class TreeCell : public AKView {
 public:
  using AKView::AKView;
  bool IsFlipped() const override { return true; }
};

}  // namespace

AKRef<AKView> LCocoaTreeViewImpl::ViewForItem(AKOutlineView*, AKTableColumn*, AKObject* item) {
  Row* row = RowOf(dynamic_cast<AKTreeNode*>(item));
  auto cell = AKMake<TreeCell>(AKRect(0, 0, 200, GetRowHeight()));
  // With check boxes the text starts 20 points in, also in rows whose box is hidden, so the texts
  // stay in line.
  auto field = AKMake<AKTextField>(AKRect(checkBoxes_ ? 20 : 0, 0, 400, GetRowHeight()));
  field->SetEditable(false);
  field->SetBezeled(false);
  field->SetBordered(false);
  field->SetDrawsBackground(false);
  field->SetTextColor(IsViewDarkThemed(this) ? AKColor::White() : AKColor::ControlText());
  field->SetStringValue(row ? row->text : std::string());
  field->SetEnabled(IsEnabled());
  cell->AddSubview(field.Get());
  if (checkBoxes_ && row) {
    auto box = AKMake<AKButton>(AKRect(0, 0, 14, 16));
    box->SetButtonType(kAKButtonTypeSwitch);
    box->SetTitle("");
    box->SetState(row->checked ? kAKOnState : kAKOffState);
    box->SetHidden(!row->showCheckBox);
    // The action keeps a reference to the row, which may leave the tree while the cell still
    // exists. The button is held as a plain pointer: a counted reference inside its own action
    // would keep it alive for good.
    AKRef<AKObject> held(row);
    AKButton* raw = box.Get();
    box->SetAction([this, held, raw](AKControl*) {
      // The row is updated before the command goes out, so the handler reads the new state. A
      // later cell for this row starts from it too.
      static_cast<Row*>(held.Get())->checked = raw->GetState() == kAKOnState;
      if (checkCommand_ >= 0) SendViewCommand(this, checkCommand_, 0, pWindow);
    });
    cell->AddSubview(box.Get());
  }
  return cell;
}

void LCocoaTreeViewImpl::SelectionDidChange(AKOutlineView*) {
  SendViewCommandWithKey(this, &LCommandKeys::kSelectionChanged, pWindow);
}

void LCocoaTreeViewImpl::MouseDown(AKEvent* e) {
  LoseEditControlFocusIn(GetWindow());
  AKOutlineView::MouseDown(e);
}

void LCocoaTreeViewImpl::RightMouseDown(AKEvent* e) {
  LoseEditControlFocusIn(GetWindow());
  // The base class handles the click only when the window has not taken the command.
  if (!SendViewCommandWithKey(this, &LCommandKeys::kRightClick, pWindow)) AKOutlineView::RightMouseDown(e);
}
