/*
 * Implements text fields that draw their own value until edited, then hand the text to a text view
 * borrowed from the window. StartEditing configures that view, makes this field its delegate and
 * adds it as a subview; EndEditing undoes these steps and, if asked, stores the text through
 * ValidateEditing. While editor_ is set, the editor's text counts as the value and DrawInterior
 * leaves the text to it. A formatter converts values to shown text and judges typed changes. One
 * set of rectangles, from TitleRectForBounds, places both the drawn text and the editor, so the
 * text stays put when editing starts.
 */
#include "platform/appkit/AKTextField.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKOutlineView.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKWindow.h"

// ---- number formatter

std::string AKNumberFormatter::StringFromNumber(double value) const {
  // Infinities and NaN would print as words, which NumberFromString could not read back.
  if (!std::isfinite(value)) return "0";
  char buffer[64];
  if (style_ == kNoStyle) {
    snprintf(buffer, sizeof buffer, "%.0f", value);
  } else {
    snprintf(buffer, sizeof buffer, "%.*f", maxFraction_, value);
    // Trailing zeros beyond the minimum number of fraction digits go.
    std::string s = buffer;
    size_t dot = s.find('.');
    if (dot != std::string::npos) {
      // With no minimum digits and a maximum of 3, 2.5 prints as "2.500" and shrinks to "2.5"; 2
      // prints as "2.000", shrinks to "2." and then loses its point as well.
      size_t keep = dot + 1 + size_t(minFraction_);
      while (s.size() > keep && s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    // A small negative number can round to nothing: -0.001 with two fraction digits gives "-0.00",
    // cut to "-0", and is shown without the sign.
    if (s == "-0") s = "0";
    return s;
  }
  std::string s = buffer;
  if (s == "-0") s = "0";
  return s;
}

// Reads the whole text or fails; *value is written only on success, and a null value merely tests
// the text. " -12.5 " loses its blanks, 12 is built digit by digit, 5 * 0.1 is added and the sign
// comes last, giving -12.5.
bool AKNumberFormatter::NumberFromString(const std::string& text, double* value) const {
  std::string t = text;
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (t.empty()) return false;
  if (grouping_) t.erase(std::remove(t.begin(), t.end(), ','), t.end());
  // The "C" reading: "." is the decimal separator whatever the locale.
  size_t i = 0;
  bool negative = false;
  // Commas alone leave t empty here; t[0] is then the string's terminating null, so no sign is
  // taken and the digit check below fails. The index moves on only when there is a sign.
  if (t[i] == '-' || t[i] == '+') negative = t[i++] == '-';
  double v = 0;
  bool digits = false;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
    v = v * 10 + (t[i++] - '0');
    digits = true;
  }
  if (i < t.size() && t[i] == '.' && (allowsFloats_ || style_ == kDecimalStyle)) {
    ++i;
    double scale = 0.1;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
      v += (t[i++] - '0') * scale;
      scale /= 10;
      digits = true;
    }
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not. Anything
  // left over, as in "1e5", refuses the text.
  if (!digits || i != t.size()) return false;
  if (value) *value = negative ? -v : v;
  return true;
}

// Text that is no number comes back unchanged, so a value can still be shown. A number is written
// afresh: "007" becomes "7".
std::string AKNumberFormatter::StringForObjectValue(const std::string& value) {
  double v;
  if (!NumberFromString(value, &v)) return value;
  return StringFromNumber(v);
}

bool AKNumberFormatter::GetObjectValue(const std::string& text, std::string* value,
                                       std::string*) {
  if (value) *value = text;
  return true;
}

// ---- text field

AKTextField::AKTextField(const AKRect& frame) : AKControl(frame) {
  alignment_ = kAKTextAlignmentNatural;
  lineBreakMode_ = kAKLineBreakByWordWrapping;
}

AKTextField::~AKTextField() {
  // The editor came from the window and may be held elsewhere too, so it must not keep a delegate
  // pointer to a destroyed field.
  if (editor_) {
    editor_->SetDelegate(nullptr);
    editor_.Reset();
  }
}

// During editing this is the raw typed text, not yet accepted by the formatter; stringValue_ still
// holds the last accepted value.
std::string AKTextField::GetStringValue() const {
  if (editor_) return editor_->GetString();
  return stringValue_;
}

// The formatted text itself is stored, so later reads return what is shown and not the value
// passed in. An edit in progress has its text replaced.
void AKTextField::SetStringValue(const std::string& value) {
  std::string shown = formatter_ ? formatter_->StringForObjectValue(value) : value;
  stringValue_ = shown;
  if (editor_) editor_->SetString(shown);
  SetNeedsDisplay(true);
}

// A number formatter must be able to read the whole text. Otherwise strtod takes the leading
// number, so "12 kg" gives 12 and "abc" gives 0.
double AKTextField::GetDoubleValue() const {
  std::string text = GetStringValue();
  double v = 0;
  if (auto* number = dynamic_cast<AKNumberFormatter*>(formatter_.Get())) {
    if (number->NumberFromString(text, &v)) return v;
  }
  return std::strtod(text.c_str(), nullptr);
}

void AKTextField::SetDoubleValue(double value) {
  if (auto* number = dynamic_cast<AKNumberFormatter*>(formatter_.Get())) {
    // The text is stored directly, since SetStringValue would have the formatter parse and format
    // it a second time.
    std::string text = number->StringFromNumber(value);
    stringValue_ = text;
    if (editor_) editor_->SetString(text);
    SetNeedsDisplay(true);
    return;
  }
  char buffer[64];
  // Without a number formatter only six significant digits are kept: 1234567 becomes
  // "1.23457e+06".
  snprintf(buffer, sizeof buffer, "%g", value);
  SetStringValue(buffer);
}

void AKTextField::SetEditable(bool on) {
  editable_ = on;
  // An editable field is also selectable; SetSelectable keeps the same rule from its side by
  // clearing editable_. Turning editing off leaves the text selectable.
  if (on) selectable_ = true;
  if (editor_) editor_->SetEditable(on);
  SetNeedsDisplay(true);
}

void AKTextField::SetSelectable(bool on) {
  selectable_ = on;
  if (!on) editable_ = false;
}

void AKTextField::SetBezeled(bool on) {
  bezeled_ = on;
  SetNeedsDisplay(true);
}

void AKTextField::SetBordered(bool on) {
  bordered_ = on;
  SetNeedsDisplay(true);
}

void AKTextField::SetDrawsBackground(bool on) {
  drawsBackground_ = on;
  SetNeedsDisplay(true);
}

void AKTextField::SetTextColor(const AKColor& color) {
  textColor_ = color;
  if (editor_) editor_->SetTextColor(color);
  SetNeedsDisplay(true);
}

void AKTextField::SetBackgroundColor(const AKColor& color) {
  backgroundColor_ = color;
  SetNeedsDisplay(true);
}

void AKTextField::SetPlaceholder(const std::string& text) {
  placeholder_ = text;
  SetNeedsDisplay(true);
}

void AKTextField::SetUsesSingleLineMode(bool on) {
  singleLine_ = on;
  SetNeedsDisplay(true);
}

void AKTextField::SetFormatter(AKFormatter* formatter) {
  formatter_ = formatter;
  SetNeedsDisplay(true);
}

void AKTextField::SetTextAttributes(const AKTextAttributes& attributes) {
  attributes_ = attributes;
  if (attributes.font) font_ = *attributes.font;
  // The cached layout was made under the old attributes and must not be drawn again.
  layout_.Clear();
  SetNeedsDisplay(true);
}

void AKTextField::SetFont(const AKFont& font) {
  AKControl::SetFont(font);
  // TextStyle and SetupEditor prefer the font in attributes_ to font_, so a font set there earlier
  // would otherwise hide the new one.
  attributes_.font = font;
  if (editor_) editor_->SetFont(font);
}

void AKTextField::SetAlignment(int alignment) {
  AKControl::SetAlignment(alignment);
  if (editor_) editor_->SetAlignment(alignment);
}

void AKTextField::SetEnabled(bool on) {
  AKControl::SetEnabled(on);
  // The typed text is kept if the formatter accepts it. This path calls neither TextDidEndEditing
  // nor SendAction.
  if (!on && editor_) EndEditing(true);
}

AKRect AKBorderedDrawingRect(const AKRect& bounds) { return bounds.Inset(2, 2); }

AKTextInsets AKThemedTextInsets(AKThemePainter& painter, const AKRect& bounds, const AKRect& drawing) {
  const AKRect label = painter.GetLabelRect(AKThemePart::kEntry, bounds);
  // The lower bound of 2 also keeps the clamp limits in order: a drawing width of 60 allows insets
  // from 2 to 10, while a width of 9 gives 1.5 and so fixes both at 2.
  const double room = std::max(2.0, drawing.Width() / 6);
  return {std::clamp(label.MinX() - drawing.MinX(), 2.0, room), std::clamp(drawing.MaxX() - label.MaxX(), 2.0, room)};
}

AKRect AKTextField::DrawingRectForBounds(const AKRect& bounds) const {
  if (bezeled_ || bordered_) return AKBorderedDrawingRect(bounds);
  return bounds;
}

double AKThemeEntryTextInset(const AKRect& bounds) {
  AKThemePainter* painter = AKGetThemePainter();
  if (!painter) return 4;
  const AKRect drawing = AKBorderedDrawingRect(bounds);
  // Adds the border to the inset inside it: 2 points of border and a left inset of 6 put the text
  // 8 points from the edge.
  return drawing.MinX() - bounds.MinX() + AKThemedTextInsets(*painter, bounds, drawing).left;
}

// Without a theme, a bordered field 100 points wide draws within 2 to 98 and puts its text within
// 4 to 96. A field narrower than its insets gets width 0, not a negative one.
AKRect AKTextField::TitleRectForBounds(const AKRect& bounds) const {
  AKRect r = DrawingRectForBounds(bounds);
  AKTextInsets insets;
  if (AKThemePainter* painter = (bezeled_ || bordered_) ? AKGetThemePainter() : nullptr) {
    // Under the desktop's theme the text keeps the entry's border and padding from its edges, as
    // the theme's own entries do. The end of a field with a button there (a combo box) is the
    // button's.
    insets = AKThemedTextInsets(*painter, bounds, r);
    // The standard drawing rectangle ends exactly 2 points inside the bounds, so this holds only
    // where an override of DrawingRectForBounds has cut the right end off further.
    if (r.MaxX() < bounds.MaxX() - 2) insets.right = 2;
  }
  return AKRect(r.MinX() + insets.left, r.MinY(), std::max(0.0, r.Width() - insets.left - insets.right), r.Height());
}

AKSize AKTextField::GetIntrinsicContentSize() const {
  AKSize text = AKMeasureText(DisplayString(), font_);
  double h = std::max(text.height, font_.GetLineHeight());
  // For a bordered field, 8 is the 2-point border plus the default 2-point inset on both sides; a
  // plain field has only the insets. Empty text still gets the height of one line.
  double extra = (bezeled_ || bordered_) ? 8 : 4;
  return {text.width + extra, h + ((bezeled_ || bordered_) ? 4 : 0)};
}

std::string AKTextField::DisplayString() const { return GetStringValue(); }

// An index at or past the end of the drawn text gives an empty rectangle. While editing, the
// editor's box is converted into this view's coordinates.
AKRect AKTextField::CharacterRect(size_t index) {
  if (AKTextView* editor = editor_.Get()) {
    const AKRect box = editor->CharacterRect(index);
    return box.IsEmpty() ? box : editor->ConvertRectToView(box, this);
  }
  const std::string shown = DisplayString();
  const std::u16string units = AKUtf16FromUtf8(shown);
  if (index >= units.size()) return {};
  // The layout cache works in UTF-8 bytes: in "éa" the index 1 becomes byte 2.
  const size_t byte = AKUtf8FromUtf16(units.substr(0, index)).size();
  return layout_.CharacterRect(shown, TextStyle(), TitleRectForBounds(GetBounds()), byte);
}

AKColor AKTextField::ThemedTextColor(const AKColor& color) const {
  // In a selected row of a list the theme's selected text; in any other row, as in a box of its
  // own, the view's text (a list's text is not its labels': black, not dark grey, in a light theme).
  for (const AKView* v = GetSuperview(); v; v = v->GetSuperview()) {
    // The nearest enclosing row decides. A colour that is not a standard one is not replaced by
    // the selected-text colour, even in a selected row.
    if (auto* row = dynamic_cast<const AKTableRowView*>(v)) {
      if (row->IsSelected() && AKIsStandardTextColor(color))
        return AKGetThemeColors().selectedText.WithAlpha(color.alpha);
      return AKThemeTextColor(color, true);
    }
  }
  return AKThemeTextColor(color, bezeled_ || bordered_ || editable_);
}

AKTextStyle AKTextField::TextStyle() const {
  AKTextStyle style;
  style.font = attributes_.font ? *attributes_.font : font_;
  style.color = attributes_.foreground ? *attributes_.foreground : textColor_;
  AKThemePainter* painter = AKGetThemePainter();
  // Must be asked before the theme replaces the colour, because the disabled case below depends on
  // the colour the field was given.
  const bool standard = AKIsStandardTextColor(style.color);
  if (painter) style.color = ThemedTextColor(style.color);
  if (!enabled_) {
    // A disabled field's text in the colour the theme gives its insensitive entry.
    if (painter && standard && (bezeled_ || bordered_))
      style.color = painter->GetTextColor(AKThemePart::kEntry, kAKThemeDisabled);
    else
      style.color = style.color.WithAlpha(style.color.alpha * 0.5);
  }
  int alignment = alignment_;
  if (attributes_.paragraph && attributes_.paragraph->alignment != kAKTextAlignmentNatural) {
    alignment = attributes_.paragraph->alignment;
  }
  style.alignment = alignment == kAKTextAlignmentNatural ? kAKTextAlignmentLeft : alignment;
  style.lineBreakMode = lineBreakMode_;
  // Wrapping needs agreement from every setting; single-line mode, scrolling or a truncating break
  // mode each switch it off.
  style.wraps = !singleLine_ && !scrollable_ && wraps_ &&
                (lineBreakMode_ == kAKLineBreakByWordWrapping ||
                 lineBreakMode_ == kAKLineBreakByCharWrapping);
  style.underline = attributes_.underline != 0;
  style.strikethrough = attributes_.strikethrough != 0;
  return style;
}

void AKTextField::DrawBezel(AKGraphicsContext& context) {
  // A bezeled field is filled even when it draws no background of its own, then with the standard
  // text background. A field that is only bordered passes no fill below.
  AKColor fill = drawsBackground_ ? backgroundColor_ : AKColor::TextBackground();
  if (AKGetThemePainter()) fill = AKThemeBackgroundColor(fill, bezeled_ || editable_);
  // Focused while typed in, as the theme's entry is only in the active window.
  const bool focused = editor_ && !AKIsThemeBackdrop();
  AKDrawFieldBox(context.GetCairo(), GetBounds(), drawsBackground_ || bezeled_ ? &fill : nullptr,
                 bezeled_ || bordered_, DrawsDark(), IsEnabled(), focused);
}

void AKTextField::DrawInterior(AKGraphicsContext& context, const AKRect& frame) {
  cairo_t* cr = context.GetCairo();
  AKRect title = TitleRectForBounds(frame);
  AKTextStyle style = TextStyle();
  std::string shown = DisplayString();
  if (shown.empty()) {
    // An empty field being edited shows no placeholder, as the editor lies over that spot.
    if (!placeholder_.empty() && !editor_) {
      AKTextStyle p = style;
      p.color = AKColor::LightGray();
      p.wraps = false;
      AKDrawText(cr, placeholder_, p, title);
    }
    return;
  }
  // The editor subview draws the text now; drawing it here too would show it twice.
  if (editor_) return;
  layout_.Draw(cr, shown, style, title);
}

void AKTextField::DrawRect(AKGraphicsContext& context, const AKRect&) {
  if (GetVisibleRect().IsEmpty()) return;
  DrawBezel(context);
  DrawInterior(context, GetBounds());
}

void AKTextField::FrameDidChange(const AKRect&) {
  if (editor_) editor_->SetFrame(TitleRectForBounds(GetBounds()));
}

// ---- editing

void AKTextField::SetupEditor(AKTextView* editor) {
  // The window's editor may carry settings from earlier use, so everything this field relies on is
  // set again. Font, padding and text must be in place before the used height is read below.
  editor->SetFieldEditor(true);
  editor->SetRichText(false);
  editor->SetDrawsBackground(false);
  editor->SetVerticallyResizable(false);
  editor->SetHorizontallyResizable(false);
  editor->SetLineFragmentPadding(0);
  editor->SetTextContainerInset({0, 0});
  editor->SetFont(attributes_.font ? *attributes_.font : font_);
  editor->SetTextColor(textColor_);
  editor->SetAlignment(alignment_ == kAKTextAlignmentNatural ? kAKTextAlignmentLeft : alignment_);
  editor->SetEditable(editable_);
  editor->SetSelectable(true);
  editor->SetSecure(secure_);
  std::string value = stringValue_;
  // A formatter may offer a different text for typing than for display.
  if (formatter_) value = formatter_->EditingStringForObjectValue(value);
  editor->SetString(value);
  AKRect title = TitleRectForBounds(GetBounds());
  // Vertically the editor's line sits where the drawn text does.
  double line = editor->GetLayout().GetUsedSize().height;
  if (title.Height() > line && singleLine_) {
    title = AKRect(title.MinX(), title.MinY() + std::floor((title.Height() - line) / 2), title.Width(), line);
  }
  editor->SetFrame(title);
}

void AKTextField::StartEditing(bool selectAll) {
  AKWindow* w = GetWindow();
  // Without a window there is no editor to borrow. If editing is already under way, the call can
  // only select the text.
  if (!w || editor_) {
    if (editor_ && selectAll) editor_->SelectAll();
    return;
  }
  AKTextView* editor = w->GetFieldEditor(true, this);
  if (!editor) return;
  // Set before the focus moves, so that a nested call to StartEditing during MakeFirstResponder
  // finds the editing already begun.
  editor_ = editor;
  // No delegate is attached during setup, so filling in the text is not reported as typing.
  editor->SetDelegate(nullptr);
  SetupEditor(editor);
  editor->SetDelegate(this);
  AddSubview(editor);
  if (selectAll) editor->SelectAll();
  else editor->SetSelectedRange({editor->GetString16().size(), 0});
  w->MakeFirstResponder(editor);
  SetNeedsDisplay(true);
  EditorDidChange();
}

// Focus passes straight on to the editor; the field itself does not stay first responder.
bool AKTextField::BecomeFirstResponder() {
  if (!editable_ && !selectable_) return false;
  StartEditing(true);
  return true;
}

void AKTextField::SelectText() {
  AKWindow* w = GetWindow();
  if (!w) return;
  if (editor_) {
    editor_->SelectAll();
    return;
  }
  // Leads through BecomeFirstResponder to StartEditing, which selects the whole text.
  w->MakeFirstResponder(this);
}

void AKTextField::ValidateEditing() {
  if (!editor_) return;
  std::string text = editor_->GetString();
  std::string value = text;
  if (formatter_) {
    std::string error;
    // A refused text leaves stringValue_ at the last accepted value.
    if (!formatter_->GetObjectValue(text, &value, &error)) return;
  }
  stringValue_ = value;
}

// ending_ blocks re-entry: giving up the focus can call back into the delegate methods, which
// check the same flag. The local references keep the editor and the field alive until the last
// step.
void AKTextField::EndEditing(bool takeText) {
  if (!editor_ || ending_) return;
  ending_ = true;
  AKRef<AKTextView> editor = editor_;
  AKRef<AKView> keep(this);
  if (takeText) ValidateEditing();
  editor->SetDelegate(nullptr);
  // The focus goes to the window before the editor is removed, so the window is not left with a
  // first responder outside its views.
  if (AKWindow* w = GetWindow(); w && w->GetFirstResponder() == editor.Get()) w->MakeFirstResponder(w);
  editor->RemoveFromSuperview();
  // Cleared before EditorDidChange, so that the hook sees IsEditing() as false.
  editor_.Reset();
  ending_ = false;
  SetNeedsDisplay(true);
  EditorDidChange();
}

void AKTextField::AbortEditing() { EndEditing(false); }

void AKTextField::MouseDown(AKEvent* e) {
  if (editor_) {
    editor_->MouseDown(e);
    return;
  }
  if (!enabled_ || (!editable_ && !selectable_)) {
    AKControl::MouseDown(e);
    return;
  }
  if (AKWindow* w = GetWindow()) {
    // Taking the focus starts editing with the whole text selected; the same click then goes to
    // the new editor, so it also acts on the text.
    if (w->MakeFirstResponder(this) && editor_) editor_->MouseDown(e);
  }
}

bool AKTextField::TextViewShouldChangeText(AKTextView* editor, AKRange range,
                                           const std::u16string& text) {
  if (!formatter_) return true;
  std::u16string proposed16 = editor->GetString16();
  // The location is limited first, so the subtraction in the next line cannot wrap below zero.
  range.location = std::min(range.location, proposed16.size());
  range.length = std::min(range.length, proposed16.size() - range.location);
  std::string original = AKUtf8FromUtf16(proposed16);
  AKRange originalSelection = editor->GetSelectedRange();
  proposed16.replace(range.location, range.length, text);
  std::string proposed = AKUtf8FromUtf16(proposed16);
  std::string error;
  // The caret is expected after the inserted text. Replacing {1, 1} in "12" with "3" proposes "13"
  // with the caret at 2, counted in UTF-16 units although the strings passed are UTF-8.
  AKRange proposedSelection{range.location + text.size(), 0};
  if (formatter_->IsPartialStringValidWithSelection(proposed, proposedSelection, original,
                                                    originalSelection, &error)) {
    return true;
  }
  DidFailToValidatePartialString(proposed, error);
  return false;
}

void AKTextField::TextViewDidChangeText(AKTextView*) { TextDidChange(); }

bool AKTextField::TextViewDoCommand(AKTextView*, const std::string& selector) {
  return DoCommandBySelector(selector);
}

void AKTextField::TextViewDidBeginEditing(AKTextView*) { TextDidBeginEditing(); }

bool AKTextField::TextViewShouldEndEditing(AKTextView*) {
  // EndEditing has already decided; neither the hook nor the formatter may veto it halfway.
  if (ending_) return true;
  if (!TextShouldEndEditing()) return false;
  if (formatter_ && editor_) {
    std::string value, error;
    if (!formatter_->GetObjectValue(editor_->GetString(), &value, &error)) return false;
  }
  return true;
}

void AKTextField::TextViewDidEndEditing(AKTextView*, int movement) {
  // EndEditing finishes its own work, so a callback it causes must not run the sequence a second
  // time.
  if (ending_ || !editor_) return;
  // Hooks and actions may release the field or take it out of its window, so both are held for the
  // steps that follow.
  AKRef<AKView> keep(this);
  AKRef<AKWindow> window(GetWindow());
  if (movement == kAKTextMovementReturn) {
    // Return keeps the field focused: the value is taken, the action sent, the text selected.
    ValidateEditing();
    TextDidEndEditing(movement);
    SendAction();
    // The action may have ended the editing, so the editor is checked again.
    if (editor_) editor_->SelectAll();
    return;
  }
  // The value is stored before the hook and the action run, so both read the new one. The focus
  // moves last, to the neighbour in the window taken at the start.
  EndEditing(true);
  TextDidEndEditing(movement);
  if (sendsActionOnEndEditing_) SendAction();
  if (!window) return;
  if (movement == kAKTextMovementTab) window->SelectKeyViewFollowingView(this);
  if (movement == kAKTextMovementBacktab) window->SelectKeyViewPrecedingView(this);
}

AKRange AKTextField::TextViewWillChangeSelection(AKTextView*, AKRange, AKRange proposed) {
  return proposed;
}

// ---- secure field

AKSecureTextField::AKSecureTextField(const AKRect& frame) : AKTextField(frame) { secure_ = true; }

std::string AKSecureTextField::DisplayString() const {
  std::u16string text = AKUtf16FromUtf8(GetStringValue());
  std::string out;
  // One bullet for each UTF-16 unit keeps CharacterRect's indices valid; a character stored as a
  // surrogate pair shows two.
  for (size_t i = 0; i < text.size(); ++i) out += "\xE2\x80\xA2";
  return out;
}
