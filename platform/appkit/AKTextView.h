// The text view: edits the attributed text of a storage laid out by AKTextLayout, with a caret and
// a selection, the platform's editing commands ("insertNewline:", "moveLeft:", "deleteBackward:"
// ...) that keys are turned into, mouse selection by character, word and paragraph, the clipboard,
// and undo. As a field editor it edits one text field's single line for the field and ends editing
// on Return, Tab and Escape. Typing reaches it as key events whose characters are the text (a key
// of the layout, or the text an input method composed).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/AKColor.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKTextLayout.h"
#include "platform/appkit/AKTextStorage.h"
#include "platform/appkit/AKUndoManager.h"
#include "platform/appkit/AKView.h"

class AKTextView;
class LRunLoopTimer;

// How editing ended (the platform's text movement codes).
enum AKTextMovement : int {
  kAKTextMovementOther = 0,
  kAKTextMovementReturn = 0x10,
  kAKTextMovementTab = 0x11,
  kAKTextMovementBacktab = 0x12,
  kAKTextMovementCancel = 0x17,
};

class AKTextViewDelegate {
 public:
  virtual ~AKTextViewDelegate() = default;
  // Whether the text in the range may be replaced by the string (the proposed edit).
  virtual bool TextViewShouldChangeText(AKTextView*, AKRange, const std::u16string&) { return true; }
  virtual void TextViewDidChangeText(AKTextView*) {}
  // A proposed selection may be replaced by another.
  virtual AKRange TextViewWillChangeSelection(AKTextView*, AKRange /*old*/, AKRange proposed) {
    return proposed;
  }
  virtual void TextViewDidChangeSelection(AKTextView*) {}
  // True when the delegate performed the command itself.
  virtual bool TextViewDoCommand(AKTextView*, const std::string& /*selector*/) { return false; }
  virtual void TextViewDidBeginEditing(AKTextView*) {}
  virtual bool TextViewShouldEndEditing(AKTextView*) { return true; }
  virtual void TextViewDidEndEditing(AKTextView*, int /*movement*/) {}
};

class AKTextView : public AKView {
 public:
  explicit AKTextView(const AKRect& frame);
  ~AKTextView() override;

  // ---- text
  AKTextStorage& GetTextStorage() { return storage_; }
  const AKTextStorage& GetTextStorage() const { return storage_; }
  AKTextLayout& GetLayout() { return *layout_; }
  std::string GetString() const { return storage_.GetUtf8(); }
  const std::u16string& GetString16() const { return storage_.GetString(); }
  // Replaces the whole text (no undo; the selection goes to the end).
  void SetString(const std::string& text);
  void SetString16(const std::u16string& text);
  // Replaces a range as the program (no delegate question, no undo); the typing attributes
  // apply to the new text unless the range keeps its own.
  void ReplaceCharacters(AKRange range, const std::u16string& text);

  // ---- attributes of new text and of the whole view
  const AKFont& GetFont() const { return font_; }
  void SetFont(const AKFont& font);
  const AKColor& GetTextColor() const { return textColor_; }
  void SetTextColor(const AKColor& color);
  const AKColor& GetBackgroundColor() const { return background_; }
  void SetBackgroundColor(const AKColor& color);
  void SetDrawsBackground(bool on);
  void SetInsertionPointColor(const AKColor& color) { insertionColor_ = color; }
  int GetAlignment() const { return alignment_; }
  void SetAlignment(int alignment);
  AKTextAttributesRef GetTypingAttributes() const { return typing_; }
  void SetTypingAttributes(AKTextAttributesRef attributes);
  // Colours of selected text: a background and, when set, a foreground.
  void SetSelectedTextColors(const AKColor& background, const std::optional<AKColor>& foreground);

  // ---- behaviour
  bool IsEditable() const { return editable_; }
  void SetEditable(bool on);
  void SetSelectable(bool on) { selectable_ = on; }
  bool IsRichText() const { return richText_; }
  void SetRichText(bool on) { richText_ = on; }
  bool IsFieldEditor() const { return fieldEditor_; }
  void SetFieldEditor(bool on);
  // Lines break at the container's width (the view's width less the insets) when on.
  void SetWrapsLines(bool on);
  // Bullets instead of characters; the clipboard is refused.
  void SetSecure(bool on);
  bool IsSecure() const { return secure_; }
  void SetAllowsUndo(bool on) { allowsUndo_ = on; }
  void SetAutomaticLinkDetection(bool on) { linkDetection_ = on; }
  // The frame grows and shrinks with the text in these directions (inside a scroll view).
  void SetVerticallyResizable(bool on) { verticallyResizable_ = on; }
  void SetHorizontallyResizable(bool on) { horizontallyResizable_ = on; }
  bool IsHorizontallyResizable() const { return horizontallyResizable_; }
  void SetMaxSize(const AKSize& size) { maxSize_ = size; }
  void SetMinSize(const AKSize& size) { minSize_ = size; }
  // The space between the view's edges and the text, and the padding at line ends.
  AKSize GetTextContainerInset() const { return inset_; }
  void SetTextContainerInset(const AKSize& inset);
  void SetLineFragmentPadding(double padding);
  // The point of the text container's origin in the view.
  AKPoint GetTextContainerOrigin() const;
  AKTextViewDelegate* GetDelegate() const { return delegate_; }
  void SetDelegate(AKTextViewDelegate* delegate) { delegate_ = delegate; }
  virtual AKUndoManager* GetUndoManager() { return &ownUndo_; }

  // ---- selection
  AKRange GetSelectedRange() const { return selection_; }
  // Selects the range (cut to the text) through the delegate's selection question.
  void SetSelectedRange(AKRange range);
  void SelectAll();
  // The caret's rectangle in the view.
  AKRect GetCaretRect();
  void ScrollRangeToVisible(AKRange range);

  // ---- editing as the user (delegate questions, undo, notifications)
  // Inserts at the selection; false when refused.
  bool InsertText(const std::u16string& text);
  bool InsertText(const std::string& text) { return InsertText(AKUtf16FromUtf8(text)); }
  // Replaces a range as typing would (asks the delegate, registers undo); false when refused.
  bool ShouldChangeTextInRange(AKRange range, const std::u16string& replacement);
  void DidChangeText();
  // Performs an editing command by the platform's selector name; false when unknown.
  virtual bool DoCommand(const std::string& selector);
  // Interprets a key event as text or commands.
  void InterpretKeyEvent(AKEvent* e);
  virtual void Cut();
  virtual void Copy();
  virtual void Paste();
  virtual bool ReadSelectionFromPasteboard();
  void Undo();
  void Redo();

  // ---- geometry queries for callers
  size_t IndexAtPoint(const AKPoint& pointInView);
  // The box of the character at a UTF-16 index in the view (empty past the text).
  AKRect CharacterRect(size_t index);
  void SizeToFit();

  // ---- AKView
  bool IsFlipped() const override { return true; }
  bool IsOpaque() const override { return drawsBackground_ && background_.alpha >= 1; }
  bool AcceptsFirstResponder() const override { return selectable_ || editable_; }
  bool BecomeFirstResponder() override;
  bool ResignFirstResponder() override;
  // Under the desktop's theme a text view shows its focus by the caret alone, as the theme's own
  // text views do: no ring (empty).
  AKRect GetFocusRingRect() const override;
  void KeyDown(AKEvent* e) override;
  bool PerformKeyEquivalent(AKEvent* e) override;
  void MouseDown(AKEvent* e) override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
  void FrameDidChange(const AKRect& old) override;
  bool RespondsToEnabled() const override { return false; }
  bool IsFirstResponder() const;

 protected:
  // The attributes new text at the selection takes.
  AKTextAttributesRef AttributesForInsertion() const;
  void ReplaceInternal(AKRange range, const std::u16string& text, AKTextAttributesRef attributes,
                       bool undoable, bool typing);
  void MoveTo(size_t index, bool extend);
  void ResetCaretBlink();
  void UpdateContainer();
  void RevealCaret();
  void EndTypingRun() { typingRun_.reset(); }
  virtual void DrawInsertionPoint(cairo_t* cr, const AKRect& caret);

  AKTextStorage storage_;
  std::unique_ptr<AKTextLayout> layout_;
  AKUndoManager ownUndo_;
  AKTextViewDelegate* delegate_ = nullptr;
  AKTextAttributesRef typing_;
  AKFont font_;
  AKColor textColor_ = AKColor::Text();
  AKColor background_ = AKColor::TextBackground();
  AKColor insertionColor_ = AKColor::Black();
  AKColor selectionBackground_ = AKColor::SelectedTextBackground();
  std::optional<AKColor> selectionForeground_;
  AKRange selection_;
  size_t anchor_ = 0;
  double goalX_ = -1;
  AKSize inset_;
  AKSize containerSize_{1e7, 1e7};
  AKSize maxSize_{1e7, 1e7};
  AKSize minSize_;
  double padding_ = 5;
  double scrollX_ = 0;
  LRunLoopTimer* blink_ = nullptr;
  struct TypingRun;
  std::shared_ptr<TypingRun> typingRun_;
  int alignment_ = 4;
  bool editable_ = true;
  bool selectable_ = true;
  bool richText_ = true;
  bool fieldEditor_ = false;
  bool wraps_ = true;
  bool secure_ = false;
  bool allowsUndo_ = true;
  bool linkDetection_ = false;
  bool verticallyResizable_ = true;
  bool horizontallyResizable_ = false;
  bool widthTracks_ = true;
  bool drawsBackground_ = true;
  bool caretOn_ = false;
  bool editingBegun_ = false;

 private:
  static void Blink(void* self);
};
