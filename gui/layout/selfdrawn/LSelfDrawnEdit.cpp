/*
 * Implements an editable text field with a placeholder, a variant that accepts only number text,
 * and an integer field that joins such an edit to two step arrows. The arrows and the Up and Down
 * keys reach the integer field as child commands, which change its value and write it into the
 * edit. A command from the edit goes the other way and reads the value back from the text. The
 * range is applied when stepping and when the value is asked for, so the text itself may lie
 * outside it. The integer field's children exist only after OnCreate.
 */
#include "gui/layout/selfdrawn/LSelfDrawnEdit.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/cocoa/LCocoaControls.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKTextDrawing.h"
#include "platform/appkit/AKTextField.h"

namespace {

// Compared with the whole 32-bit key value, so a value with any other bit set does not match.
constexpr uint32_t kKeyUp = 0x7E000000u, kKeyDown = 0x7D000000u;

char DecimalSeparator() {
  const lconv* l = localeconv();
  return l && l->decimal_point && l->decimal_point[0] ? l->decimal_point[0] : '.';
}

// Goes through the message instead of writing the bounds, so that the control's own reaction to a
// new size takes place.
void SetBounds(LSelfDrawnControl* c, float l, float t, float r, float b) {
  float bb[4] = {l, t, r, b};
  LSelfDrawnMessage m(SDM_SetBounds, reinterpret_cast<uint64_t>(bb), sizeof bb);
  c->HandleMessage(m);
}

}  // namespace

// Accepts an optional leading minus, digits and at most one separator of the current locale.
// Unfinished input such as "-" or "12" followed by the separator passes, since it occurs while
// typing; "1-2", blanks and exponents do not. An empty text is no number, so callers that allow it
// must test for it themselves.
bool IsSelfDrawnNumberText(const std::string& s) {
  if (s.empty()) return false;
  const char sep = DecimalSeparator();
  size_t i = s[0] == '-' ? 1 : 0;
  bool seenSeparator = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') continue;
    if (s[i] == sep && !seenSeparator) {
      seenSeparator = true;
      continue;
    }
    return false;
  }
  return true;
}

// ---- edit

LSelfDrawnEdit::LSelfDrawnEdit(LSelfDrawnContainer* parent, int id) : LSelfDrawnFocusTextField(parent, id, true) {
  placeholderColor = SelfDrawnThemeColor(130, 205);
  themed = true;
}

// Counts UTF-16 units, not bytes or characters: a code point above U+FFFF counts as two, so one
// letter and one emoji give 3. The text must be valid UTF-8.
uint64_t LSelfDrawnEdit::Utf16Length() const {
  uint64_t n = 0;
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) n += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
  return n;
}

int LSelfDrawnEdit::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_SelectAll: SelectAll(); return 1;
    case SDM_GetText: {
      if ((uint32_t(m.code) & 0xFE000000u) != 0x08000000u || !m.value) return 6;
      // The caller's buffer must hold 260 bytes. A longer text is cut before a whole character: if
      // a two-byte character starts at byte 258, byte 259 is its continuation, so n drops to 258
      // and the character is left out.
      size_t n = std::min<size_t>(text.size(), 259);
      while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
      char* out = reinterpret_cast<char*>(m.value);
      memcpy(out, text.data(), n);
      out[n] = 0;
      return 1;
    }
    case SDM_SetText: {
      if ((uint32_t(m.code) & 0xFE000000u) != kSDKindStringIn) {
        m.status = 3;
        return 6;
      }
      if (!m.value) return 6;
      const char* s = reinterpret_cast<const char*>(m.value);
      // An equal text is not set again, so whatever SetText resets stays as it is.
      if (text != s) SetText(s);
      return 1;
    }
    case SDM_SetCueText: {
      const std::string next = m.GetString();
      if (next == placeholder) return 1;
      placeholder = next;
      // The placeholder shows only while the text is empty, so otherwise there is nothing to
      // repaint.
      if (text.empty()) Invalidate();
      return 1;
    }
    case SDM_GetTextLength: m.SetIntResult(int32_t(std::min<uint64_t>(Utf16Length(), INT32_MAX))); return 1;
    case SDM_WantsFocus: m.SetBoolResult(true); return 1;
    case SDM_SetReadOnly: readOnly = m.GetBool(); return 1;
    case SDM_HasToolTip: m.SetBoolResult(tooltip[0] != 0); return 1;
    case SDM_GetToolTipText:
      if ((uint32_t(m.code) & 0xFE000000u) != 0x08000000u || !m.value) return 6;
      memcpy(reinterpret_cast<char*>(m.value), tooltip, strlen(tooltip) + 1);
      return 1;
    case SDM_SetToolTipText: {
      const char* s = m.GetString();
      size_t n = strnlen(s, 259);
      while (n > 0 && n == 259 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
      memcpy(tooltip, s, n);
      tooltip[n] = 0;
      return 1;
    }
    default: return LSelfDrawnFocusTextField::HandleMessage(m);
  }
}

void LSelfDrawnEdit::Paint(LPaintContext* pc) {
  LSelfDrawnTextField::Paint(pc);
  // The placeholder is placed where the first text line would start, which needs a line layout
  // even for an empty text.
  if (text.empty() && !placeholder.empty() && !lines.empty()) {
    pc->SetFont(EffectiveFont());
    const LGuiColorAlpha c = WithAlpha(placeholderColor, 255);
    const float point[2] = {bounds[0] + lines[0].left, bounds[1] + lines[0].top};
    pc->DrawTextAt(placeholder.c_str(), point, &c);
  }
}

// ---- number edit

bool LSelfDrawnNumberEdit::GetIntValue(int32_t* out) const {
  *out = 0;
  const size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.empty()) return false;
  // Only whole numbers are read. A text with a decimal separator returns false and leaves the
  // result at 0.
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  if (start == text.size()) return true;  // '-' alone
  errno = 0;
  // strtoll stops at the limits of long long on overflow, and the clamp narrows that to int32:
  // "99999999999" reads as 2147483647.
  const long long v = strtoll(text.c_str(), nullptr, 10);
  *out = int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
  return true;
}

int LSelfDrawnNumberEdit::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_SetText:
    case SDM_SetIntValue:
    case SDM_SetDoubleValue: {
      if (m.code == SDM_SetText) {
        const char* s = m.GetString();
        // A text that is not a number is dropped, but the message still counts as handled.
        if (IsSelfDrawnNumberText(s)) SetText(s);
      } else if (m.code == SDM_SetIntValue) {
        SetText(std::to_string(m.GetInt()));
      } else {
        if ((uint32_t(m.code) & 0xFE000000u) != 0x2A000000u || !m.value) return 6;
        double d;
        memcpy(&d, reinterpret_cast<const void*>(m.value), sizeof d);
        char buf[64];
        // Two decimals are kept, so 3.14159 becomes "3.14", and infinities and NaN become zero.
        // snprintf writes the locale's separator, the same one IsSelfDrawnNumberText checks for.
        snprintf(buf, sizeof buf, "%.2f", std::isfinite(d) ? d : 0.0);
        SetText(buf);
      }
      SetCaret(text.size(), false);
      Invalidate();
      return 1;
    }
    case SDM_GetIntValue: {
      int32_t v = 0;
      const bool ok = GetIntValue(&v);
      m.SetIntResult(v);
      // The result is written in both cases; 5 tells the caller that the 0 stands for a text that
      // is no whole number.
      return ok ? 1 : 5;
    }
    default: return LSelfDrawnEdit::HandleMessage(m);
  }
}

int LSelfDrawnNumberEdit::DispatchInputEvent(LSelfDrawnMessage& e) {
  if ((e.code == SDE_KeyDown || e.code == SDE_KeyRepeat) && enabled) {
    // Up and Down step a spin field as its arrows do.
    const uint32_t key = uint32_t(e.value);
    // Only inside a spin field; elsewhere the keys go on to the plain edit. The commands 1 and 2
    // are the ids of the field's up and down arrows.
    if ((key == kKeyUp || key == kKeyDown) && dynamic_cast<LSelfDrawnIntSpinField*>(parent)) {
      parent->OnChildCommand(key == kKeyUp ? 1 : 2, 0);
      return 1;
    }
  }
  if (e.code != SDE_Char) return LSelfDrawnEdit::DispatchInputEvent(e);
  const uint32_t c = uint32_t(e.value) & 0x1FFFFF;
  // Lets backspace (8) and the characters of a number through. Any other character is reported as
  // handled and has no effect.
  if (!(c == 8 || c == '-' || c == '.' || c == uint32_t(DecimalSeparator()) || (c >= '0' && c <= '9'))) return 1;
  // The character is tried first and judged by the whole text it produces: typing a minus inside
  // "12" makes "1-2", which is no number, so the saved text returns. An empty text is allowed, so
  // that the field can be cleared.
  const std::string saved = text;
  const int r = LSelfDrawnEdit::DispatchInputEvent(e);
  if (!text.empty() && !IsSelfDrawnNumberText(text)) {
    const uint64_t at = std::min<uint64_t>(caret, saved.size());
    SetText(saved);
    SetCaret(at > 0 ? at - 1 : 0, false);
  }
  return r;
}

// ---- spin field

void LSelfDrawnSpinArrow::Paint(LPaintContext* pc) {
  const auto* field = dynamic_cast<const LSelfDrawnIntSpinField*>(parent);
  // An arrow inside a spin field also goes dead when the field cannot step its way; one without
  // such a parent depends on enabled alone.
  const bool live = enabled && (!field || field->CanStep(direction == 0 ? 1 : -1));
  if (themed) {
    // The theme's − or + button of a spin button, lit under the pointer or held.
    unsigned state = direction == 0 ? kAKThemeUp : 0u;
    // Disabled wins over the other states, and a held button looks pressed only while the pointer
    // is over it.
    state |= !live ? kAKThemeDisabled : pressed && hover ? kAKThemePressed | kAKThemeHover : hover ? kAKThemeHover : 0u;
    if (DrawSelfDrawnThemePart(pc, AKThemePart::kSpinButton, bounds, state, BackingScale(), nullptr, nullptr)) return;
  }
  LSelfDrawnButton::Paint(pc);
  const float cx = (bounds[0] + bounds[2]) * 0.5f, cy = (bounds[1] + bounds[3]) * 0.5f;
  // The triangle is as high as half its base. In a square from 0 to 20, s is 5, and the up arrow
  // has its tip at (10, 7) and its base at y 12 from x 5 to 15.
  const float s = (bounds[2] - bounds[0]) * 0.25f;
  LGuiSolidBrush brush(WithAlpha(live ? altTextColor : secondaryColor, 255));
  if (direction == 0) {
    const float y = cy - 0.5f * s;
    pc->FillTriangle(&brush, int(cx), int(y), int(cx + s), int(y + s), int(cx - s), int(y + s));
  } else {
    const float y = cy + 0.5f * s;
    pc->FillTriangle(&brush, int(cx), int(y), int(cx + s), int(y - s), int(cx - s), int(y - s));
  }
}

int LSelfDrawnSpinArrow::HandleMessage(LSelfDrawnMessage& m) {
  if (m.code == SDM_SetArrowDirection) {
    direction = m.GetInt();
    return 1;
  }
  return LSelfDrawnButton::HandleMessage(m);
}

LSelfDrawnIntSpinField::LSelfDrawnIntSpinField(LSelfDrawnContainer* parent, int id) : LSelfDrawnContainer(parent, id) {
  backColor = SelfDrawnThemeColor(255, 48);
  borderColor = SelfDrawnThemeColor(173, 32);
}

// The ids 1, 2 and 3 are what OnChildCommand tells the children apart by. The edit is created
// last, and OnLayout does nothing until it exists, so a layout asked for earlier does not touch
// missing children.
void LSelfDrawnIntSpinField::OnCreate() {
  up = CreateSelfDrawnChild<LSelfDrawnSpinArrow>(this, nullptr, 1);
  down = CreateSelfDrawnChild<LSelfDrawnSpinArrow>(this, nullptr, 2);
  down->direction = 1;
  edit = CreateSelfDrawnNumberEdit(this, 3, nullptr);
  // The arrows lie inside the field's frame: no frames of their own.
  up->borderColor = down->borderColor = up->backColor;
  OnLayout();
}

// Has two layouts: with a theme painter, text, minus and plus side by side; without one, the
// arrows stacked at the right. It must run again when the size, the range or the themed flag
// changes.
void LSelfDrawnIntSpinField::OnLayout() {
  if (!edit) return;
  const float h = Height(), w = Width();
  AKThemePainter* painter = themed ? AKGetThemePainter() : nullptr;
  up->themed = down->themed = painter != nullptr;
  edit->drawsBox = !painter;
  if (painter) {
    // The theme's spin button: the text, then − and + in one box, laid out as the framework's
    // stepper is (in points): the buttons at the theme's width where the range's longest number
    // fits beside them.
    const float s = up->BackingScale();
    const AKRect wide(0, 0, 1000, h / s);
    // Measured as the framework measures its fields' numbers: in the system font, in points.
    const AKFont font = AKFont::SystemFont();
    // Both ends are measured because the minimum can be the longer text, as with -100 and 99.
    const double widest = std::max(AKMeasureText(std::to_string(minimum), font).width,
                                   AKMeasureText(std::to_string(maximum), font).width);
    // The label's share of a 1000 point wide entry shows what border and padding take. With a
    // label of 984 that is 16, so a number 30.2 wide needs 31 + 16 = 47.
    const double leastText = std::ceil(widest) + wide.Width() - painter->GetLabelRect(AKThemePart::kEntry, wide).Width();
    const double theme = std::ceil(painter->GetMinimumSize(AKThemePart::kSpinButton).width);
    // The width is worked out in points and rounded after scaling back, so the buttons start on
    // whole pixels. With w 120 and a button of 24, the edit takes 0 to 72, minus 72 to 96 and plus
    // 96 to 120.
    const float button = float(std::round(ThemeSpinButtonWidth(w / s, leastText, theme) * s));
    SetBounds(edit, 0, 0, w - 2 * button, h);
    SetBounds(down, w - 2 * button, 0, w - button, h);
    SetBounds(up, w - button, 0, w, h);
    // The text inside the theme's entry border and padding, as the framework's text fields keep it.
    const float textWidth = (w - 2 * button) / s;
    edit->textMargin = std::round(float(AKThemeEntryTextInset(AKRect(0, 0, textWidth, h / s))) * s);
    return;
  }
  // Replaces the margin that an earlier themed layout may have left.
  edit->textMargin = -1;
  // For a field 100 by 20 the arrows are 14 wide: the edit takes 0 to 86, and the arrows share the
  // rest, split at y 10.
  const float a = std::round(0.7f * h);
  const float e = w - a;
  SetBounds(edit, 0, 0, e, h);
  SetBounds(up, e, 0, w, std::round(0.5f * h));
  SetBounds(down, e, std::round(0.5f * h), w, h);
}

void LSelfDrawnIntSpinField::Paint(LPaintContext* pc) {
  const unsigned state = !enabled ? kAKThemeDisabled : edit && edit->focused ? kAKThemeFocused : 0u;
  const bool boxed = up && up->themed &&
                     DrawSelfDrawnThemePart(pc, AKThemePart::kSpinBox, bounds, state, up->BackingScale(), nullptr, nullptr);
  // The theme's box has to lie under the children, while the plain frame and its dividing lines
  // are drawn over them afterwards.
  LSelfDrawnContainer::Paint(pc);
  if (boxed) return;
  const LGuiColor frame = enabled ? borderColor : SelfDrawnThemeColor(MakeGuiColor(212, 208, 200), MakeGuiColor(48, 48, 48));
  StrokeSelfDrawnFrame(pc, bounds, frame);
  if (!up) return;
  // The arrow's bounds are relative to the field, so the field's origin is added. The half pixel
  // centres a line of width 1 on one pixel column or row, which keeps it sharp.
  const float ux = std::trunc(up->bounds[0] + bounds[0]), uy = std::trunc(up->bounds[3] + bounds[1]);
  pc->DrawLineWithColor(&frame, ux + 0.5f, bounds[1], ux + 0.5f, bounds[3] - 1, 1.0f);
  pc->DrawLineWithColor(&frame, ux, uy + 0.5f, bounds[2] - 1, uy + 0.5f, 1.0f);
}

void LSelfDrawnIntSpinField::PaintFocus(LPaintContext* pc) {
  // One ring round the whole field while its edit has the keyboard.
  if (edit && edit->focused && parent && parent->focusRing) {
    DrawSelfDrawnFocusRing(pc, bounds, std::max(1.0f, ScaleSize(1.0)));
  }
}

void LSelfDrawnIntSpinField::Step(int direction) {
  // In 64 bits: a step from a value near a limit would overflow int32.
  const int64_t next = int64_t(value) + int64_t(direction) * int64_t(step);
  // Going up is limited by the maximum and going down by the minimum: from 95 with step 10 and
  // maximum 100 the value becomes 100.
  SetValue(int32_t(direction > 0 ? std::min<int64_t>(next, maximum) : std::max<int64_t>(next, minimum)));
  LSelfDrawnMessage set(SDM_SetIntValue, uint64_t(uint32_t(value)), 0);
  edit->HandleMessage(set);
}

// Stores the value without checking the range. The arrows are repainted only when the change
// alters whether one of them can step.
void LSelfDrawnIntSpinField::SetValue(int32_t next) {
  const bool upLive = CanStep(1), downLive = CanStep(-1);
  value = next;
  if (upLive != CanStep(1) || downLive != CanStep(-1)) RefreshArrows();
}

void LSelfDrawnIntSpinField::RefreshArrows() {
  if (up) up->Invalidate();
  if (down) down->Invalidate();
}

void LSelfDrawnIntSpinField::OnChildCommand(int childId, int64_t argument) {
  if (enabled) {
    if (childId == 3) {
      int32_t v = 0;
      // The return value is not needed: an empty or unfinished text leaves v at 0, and that
      // becomes the value.
      edit->GetIntValue(&v);
      SetValue(v);
    } else if (childId == 1 || childId == 2) {
      Step(childId == 1 ? 1 : -1);
    }
  }
  // Sent after the value is updated, so an owner that asks for it in response gets the new one.
  NotifyWithArg(argument);
}

int LSelfDrawnIntSpinField::HandleMessage(LSelfDrawnMessage& m) {
  auto editInt = [&](int32_t* v) {
    LSelfDrawnMessage ask(SDM_GetIntValue, reinterpret_cast<uint64_t>(v), 0);
    *v = 0;
    edit->HandleMessage(ask);
  };
  switch (m.code) {
    case SDM_GetText: return edit->HandleMessage(m);
    case SDM_GetIntValue: {
      int32_t v;
      editInt(&v);
      // With a range of 1 to 10, a typed 50 is reported as 10 and an empty text, read as 0, as 1.
      // The text itself stays as typed, and SDM_GetRawIntValue returns it unlimited.
      m.SetIntResult(v <= minimum ? minimum : v > maximum ? maximum : v);
      return 1;
    }
    case SDM_GetRawIntValue: {
      int32_t v;
      editInt(&v);
      if (m.value) memcpy(reinterpret_cast<void*>(m.value), &v, sizeof v);
      return 1;
    }
    case SDM_GetMaxValue:
    case SDM_GetMinValue:
      if (m.value) {
        const int32_t v = m.code == SDM_GetMaxValue ? maximum : minimum;
        memcpy(reinterpret_cast<void*>(m.value), &v, sizeof v);
      }
      return 1;
    case SDM_SetIntValue: {
      SetValue(m.GetInt());
      LSelfDrawnMessage set(SDM_SetIntValue, uint64_t(uint32_t(value)), 0);
      edit->HandleMessage(set);
      return 1;
    }
    case SDM_SetMaxValue:
    case SDM_SetMinValue:
      (m.code == SDM_SetMaxValue ? maximum : minimum) = m.GetInt();
      OnLayout();  // the range's longest number decides the buttons' width
      RefreshArrows();
      return 1;
    case SDM_SetStep: step = m.GetInt(); return 1;
    case SDM_SetToolTipText: return edit->HandleMessage(m);
    case SDM_CanFocus: return edit->HandleMessage(m);
    case SDM_SetFocus: edit->SetFocus(edit->handle, true); return 1;
    case SDM_Enable:
      // The flag is stored here because the container's handling of this message only passes it on
      // to the children.
      enabled = m.GetBool();
      Invalidate();
      return LSelfDrawnContainer::HandleMessage(m);
    default: return LSelfDrawnContainer::HandleMessage(m);
  }
}

LSelfDrawnEdit* CreateSelfDrawnEdit(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  return CreateSelfDrawnChild<LSelfDrawnEdit>(parent, bounds, id);
}

LSelfDrawnNumberEdit* CreateSelfDrawnNumberEdit(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  return CreateSelfDrawnChild<LSelfDrawnNumberEdit>(parent, bounds, id);
}

LSelfDrawnIntSpinField* CreateSelfDrawnIntSpinField(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  LSelfDrawnIntSpinField* f = CreateSelfDrawnChild<LSelfDrawnIntSpinField>(parent, bounds, id);
  if (f) {
    f->themed = true;
    // The flag selects the layout, so the children have to be placed again after it is set.
    f->OnLayout();
  }
  return f;
}
