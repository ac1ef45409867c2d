// Text fields: labels and one-line inputs. A field shows its value itself and edits it in the
// window's field editor, a text view laid over the field while it is being edited. A formatter
// decides which texts may be typed and how values are shown. Secure fields show bullets.
#pragma once

#include <optional>
#include <string>

#include "platform/appkit/AKControl.h"
#include "platform/appkit/AKTextStorage.h"
#include "platform/appkit/AKTextView.h"

// Turns values into texts and back, and judges texts being typed.
class AKFormatter : public AKObject {
 public:
  virtual std::string StringForObjectValue(const std::string& value) { return value; }
  virtual std::string EditingStringForObjectValue(const std::string& value) {
    return StringForObjectValue(value);
  }
  // The value of a finished text; false with an error text when the text cannot stand.
  virtual bool GetObjectValue(const std::string& text, std::string* value, std::string*) {
    if (value) *value = text;
    return true;
  }
  // Whether a text being typed may stand; a replacement may be proposed in newString.
  virtual bool IsPartialStringValid(const std::string&, std::string* /*newString*/,
                                    std::string* /*error*/) {
    return true;
  }
  // The form that also sees the selections before and after the edit.
  virtual bool IsPartialStringValidWithSelection(const std::string& partial, AKRange /*proposed*/,
                                                 const std::string& /*original*/,
                                                 AKRange /*originalSelection*/, std::string* error) {
    return IsPartialStringValid(partial, nullptr, error);
  }
};

// Numbers: the plain integer style or the decimal style with at most so many fraction digits,
// written with "." whatever the locale.
class AKNumberFormatter : public AKFormatter {
 public:
  enum Style { kNoStyle = 0, kDecimalStyle = 1 };

  int GetMaximumFractionDigits() const { return maxFraction_; }
  void SetMaximumFractionDigits(int n) { maxFraction_ = n < 0 ? 0 : n; }

  std::string StringFromNumber(double value) const;
  bool NumberFromString(const std::string& text, double* value) const;

  std::string StringForObjectValue(const std::string& value) override;
  bool GetObjectValue(const std::string& text, std::string* value, std::string* error) override;

 private:
  int style_ = kNoStyle;
  int maxFraction_ = 0;
  int minFraction_ = 0;
  bool allowsFloats_ = true;
  bool grouping_ = false;
};

class AKTextField : public AKControl, public AKTextViewDelegate {
 public:
  explicit AKTextField(const AKRect& frame);
  ~AKTextField() override;

  // ---- value
  std::string GetStringValue() const override;
  void SetStringValue(const std::string& value) override;
  double GetDoubleValue() const override;
  void SetDoubleValue(double value) override;
  uint64_t GetTextLength() const { return GetStringValue().size(); }

  // ---- look and behaviour
  bool IsEditable() const { return editable_; }
  virtual void SetEditable(bool on);
  void SetSelectable(bool on);
  bool IsBezeled() const { return bezeled_; }
  void SetBezeled(bool on);
  void SetBordered(bool on);
  void SetDrawsBackground(bool on);
  const AKColor& GetTextColor() const { return textColor_; }
  virtual void SetTextColor(const AKColor& color);
  const AKColor& GetBackgroundColor() const { return backgroundColor_; }
  void SetBackgroundColor(const AKColor& color);
  const std::string& GetPlaceholder() const { return placeholder_; }
  void SetPlaceholder(const std::string& text);
  bool UsesSingleLineMode() const { return singleLine_; }
  void SetUsesSingleLineMode(bool on);
  void SetScrollable(bool on) { scrollable_ = on; }
  bool Wraps() const { return wraps_; }
  void SetTruncatesLastVisibleLine(bool on) { truncatesLastLine_ = on; }
  AKFormatter* GetFormatter() const { return formatter_.Get(); }
  void SetFormatter(AKFormatter* formatter);
  // Attributes of the whole text (foreground, underline, paragraph style); they override the
  // text colour where set.
  const AKTextAttributes& GetTextAttributes() const { return attributes_; }
  void SetTextAttributes(const AKTextAttributes& attributes);
  void SetFont(const AKFont& font) override;
  void SetAlignment(int alignment) override;

  // ---- editing
  bool IsEditing() const { return editor_.Get() != nullptr; }
  AKTextView* GetCurrentEditor() const { return editor_.Get(); }
  // Starts editing (the field editor takes the focus) and selects the whole text.
  void SelectText();
  // Takes the editor's text as the value now, without ending the editing.
  void ValidateEditing();
  // Ends editing without taking the editor's text.
  void AbortEditing();

  // ---- geometry of the text (the cell's rectangles)
  // The box of the character at a UTF-16 index in the view, as drawn or as the editor shows it.
  AKRect CharacterRect(size_t index);
  virtual AKRect DrawingRectForBounds(const AKRect& bounds) const;
  virtual AKRect TitleRectForBounds(const AKRect& bounds) const;
  AKSize GetIntrinsicContentSize() const override;

  // ---- AKView
  bool AcceptsFirstResponder() const override { return (editable_ || selectable_) && enabled_; }
  bool BecomeFirstResponder() override;
  void MouseDown(AKEvent* e) override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
  void SetEnabled(bool on) override;
  void FrameDidChange(const AKRect& old) override;

  // ---- text view delegate (the field editor's)
  bool TextViewShouldChangeText(AKTextView*, AKRange range, const std::u16string& text) override;
  void TextViewDidChangeText(AKTextView*) override;
  bool TextViewDoCommand(AKTextView*, const std::string& selector) override;
  void TextViewDidBeginEditing(AKTextView*) override;
  bool TextViewShouldEndEditing(AKTextView*) override;
  void TextViewDidEndEditing(AKTextView*, int movement) override;
  AKRange TextViewWillChangeSelection(AKTextView*, AKRange old, AKRange proposed) override;

 protected:
  // Hooks for subclasses (the control's delegate methods of the platform).
  virtual void TextDidBeginEditing() {}
  virtual void TextDidChange() {}
  virtual bool TextShouldEndEditing() { return true; }
  virtual void TextDidEndEditing(int /*movement*/) {}
  // The field editor came or went (the field took or lost the keys): a box drawn round the field
  // by another view shows that.
  virtual void EditorDidChange() {}
  // The field editor asks before it performs a command; true when the field did it.
  virtual bool DoCommandBySelector(const std::string&) { return false; }
  // A text being typed was refused by the formatter.
  virtual void DidFailToValidatePartialString(const std::string& /*partial*/,
                                              const std::string& /*error*/) {}
  // Draws the text (not while editing) and the placeholder.
  virtual void DrawInterior(AKGraphicsContext& context, const AKRect& frame);
  virtual void DrawBezel(AKGraphicsContext& context);
  // A standard text colour as the desktop theme shows it where this field sits.
  AKColor ThemedTextColor(const AKColor& color) const;
  AKTextStyle TextStyle() const;
  // The string shown: bullets for secure fields.
  virtual std::string DisplayString() const;
  void StartEditing(bool selectAll);
  void EndEditing(bool takeText);
  void SetupEditor(AKTextView* editor);

  AKRef<AKTextView> editor_;
  AKRef<AKFormatter> formatter_;
  AKTextAttributes attributes_;
  AKTextLayoutCache layout_;
  AKColor textColor_ = AKColor::ControlText();
  AKColor backgroundColor_ = AKColor::TextBackground();
  std::string placeholder_;
  bool editable_ = true;
  bool selectable_ = true;
  bool bezeled_ = false;
  bool bordered_ = false;
  bool drawsBackground_ = false;
  bool singleLine_ = false;
  bool scrollable_ = false;
  bool wraps_ = true;
  bool truncatesLastLine_ = false;
  bool sendsActionOnEndEditing_ = false;
  bool secure_ = false;
  bool ending_ = false;
};

class AKSecureTextField : public AKTextField {
 public:
  explicit AKSecureTextField(const AKRect& frame);

 protected:
  std::string DisplayString() const override;
};

class AKThemePainter;

// The rectangle inside a bordered field's 2-point border, where its text is drawn.
AKRect AKBorderedDrawingRect(const AKRect& bounds);

// How far a bordered field's text stands in from its drawing rectangle under the theme: the
// theme entry's border and padding, as the theme's own entries keep them, each side at most a
// sixth of a narrow field's drawing width (never under 2 points). bounds is the whole field;
// drawing its drawing rectangle, narrower where a button takes the field's end.
struct AKTextInsets {
  double left = 2, right = 2;
};
AKTextInsets AKThemedTextInsets(AKThemePainter& painter, const AKRect& bounds, const AKRect& drawing);

// The text's inset from the left edge of a box of those bounds (points) that the desktop's theme
// draws as its entry: the entry's border and padding, each side at most a sixth of a narrow
// box's drawing width (AKThemedTextInsets); 4 points where no theme draws.
double AKThemeEntryTextInset(const AKRect& bounds);
