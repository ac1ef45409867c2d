// The static text element of the self-drawn toolkit and the editable text field built on it: UTF-8
// text changed only through undoable insert and remove records, laid out into runs, pieces and
// lines, with a blinking caret, a selection, the clipboard, and one- or multi-line input.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "graphics/LFontDescription.h"
#include "gui/framework/LTextEditRecords.h"
#include "gui/layout/LSelfDrawnMessage.h"
#include "gui/layout/selfdrawn/LSelfDrawnButton.h"

class LTextMeasureContext;

// Edits made close together in time, undone and redone as one step: undo newest first, redo
// oldest first.
class LTextUndoGroup : public LTextUndoAction {
 public:
  void Add(std::unique_ptr<LTextUndoAction> action) { actions.push_back(std::move(action)); }
  void Undo() override {
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) (*it)->Undo();
  }
  void Redo() override {
    for (auto& a : actions) a->Redo();
  }
  void GetName(char out[260]) const override { out[0] = 0; }
  std::vector<std::unique_ptr<LTextUndoAction>> actions;
};


class LSelfDrawnStaticText : public LSelfDrawnContainer {
 public:
  LSelfDrawnStaticText(LSelfDrawnContainer* parent, int id);

  int HandleMessage(LSelfDrawnMessage& message) override;
  // Points at the backing scale to pixels (at least the points themselves without a host).
  float SizeMetric(float points) const;
  // The font the element draws with: the applied record, else one character height of the host.
  LFontDescription EffectiveFont() const;
  // The smallest useful size: one line of text and its margins.
  virtual void GetMinimumSize(float* width, float* height);
  virtual float HeightForWidth(float width);

  LSelfDrawnFontRecord font{};
  LGuiColor textColor, altTextColor, altBackColor, altBorderColor;
  bool active = true;  // false: drawn with the alternate (inactive) colours
  bool enabled = true;
  bool drawsBox = true;  // false: no fill or frame of its own (a box drawn round it shows)
  // Pixels between the box's edges and the text, as the box drawn round it pads it; below 0 the
  // field's own margin.
  float textMargin = -1;
  float TextMargin() const { return textMargin >= 0 ? textMargin : SizeMetric(3.0f); }
  int scrollPos[2] = {0, 0};  // content offset in pixels (x, y)
};

// A position in the text of a field; byte offsets, always on character boundaries.
class LSelfDrawnTextField : public LSelfDrawnStaticText {
 public:
  LSelfDrawnTextField(LSelfDrawnContainer* parent, int id, bool singleLine);
  ~LSelfDrawnTextField() override;

  void Paint(LPaintContext* context) override;
  void PaintFocus(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  int DispatchInputEvent(LSelfDrawnMessage& event) override;
  void OnCreate() override;
  void RequestLayout();
  void ComputeContentSize(float out[4]);
  void MeasureText(float* width, float* height);

  // Editing (each is one undoable edit; the selection is replaced).
  // typed: a character typed right after others joins their undo step.
  void InsertText(const std::string& utf8, bool typed = false);
  void RemoveRange(uint64_t start, uint64_t length);
  void SetText(const std::string& utf8);
  const std::string& GetText() const { return text; }
  void SetCaret(uint64_t position, bool extend);
  // Selects [start, end) with the caret at end.
  void Select(uint64_t start, uint64_t end);
  void SelectAll();
  // Replaces [start, end) as typing would: the field takes the focus, the change is one undoable
  // edit and the parent hears of it. False when the field is read-only or disabled, or refuses
  // the text that would result.
  bool ReplaceAsTyped(uint64_t start, uint64_t end, const std::string& utf8);
  // Whether the field takes a text as its whole content (the number edit takes numbers only).
  virtual bool AcceptsText(const std::string&) const { return true; }
  // The box of the character at a position in the element's coordinates, as the field shows it
  // (scrolled); false past the text.
  bool CharacterBox(uint64_t position, float out[4]);
  bool HasSelection() const { return selStart != selEnd; }
  uint64_t SelectionMin() const { return std::min(selStart, selEnd); }
  uint64_t SelectionMax() const { return std::max(selStart, selEnd); }
  void Copy();
  void Cut();
  void Paste();
  bool Undo();
  bool Redo();
  void StartCaret();
  void StopCaret();
  void OnTimer(int32_t timerId) override;
  bool IsCaretTimerArmed() const { return caretTimerArmed; }
  // The byte position nearest to a point in the element's coordinates.
  uint64_t HitTest(int x, int y);
  // x of a byte position in content coordinates, and the line that holds it.
  float PositionX(uint64_t position, size_t* lineIndex = nullptr);
  // Text as the field would hold it: line breaks of a single-line field become spaces, invalid
  // UTF-8 is replaced, and the whole is cut on a character boundary to fit the length limit.
  std::string CleanInput(const std::string& utf8, uint64_t room) const;
  // Lays the text out for the width (or without wrapping for a single-line field).
  void LayoutText(float width);
  // The width the text wraps in: the whole width unless something takes room beside the text.
  virtual float LayoutWidth() const { return Width(); }
  // After the caret scrolled the content.
  virtual void OnScrolled() {}

  bool singleLine;
  bool allowIBeam = false;
  bool focused = false;
  uint64_t maxLength = 16u << 20;  // bytes
  int32_t pageHeight = 0;
  std::vector<LTextRun> runs;
  std::vector<Line> lines;
  std::vector<uint64_t> lineStarts;  // first byte of each line
  float extent[4] = {0, 0, 0, 0};
  std::vector<float> highlight;  // left, top, right, bottom per selected line
  LGuiColor highlightColor;
  std::string text;
  uint64_t caret = 0, selStart = 0, selEnd = 0;
  bool caretVisible = false;
  float caretRect[4] = {0, 0, 0, 0};
  float desiredX = 0;  // the column that Up and Down keep
  std::vector<std::unique_ptr<LTextUndoAction>> undoActions;
  size_t undoPosition = 0;
  bool deferCaret = false;
  uint64_t deferredCaret = 0;
  bool typingRun = false;  // the last edit was typing that the next typed character continues
  bool readOnly = false;   // navigation, selection and copying only
  // With a window: edits within this many milliseconds of the previous one join its undo step
  // (0: typing runs join until the caret moves). The clock gives milliseconds; tests replace it.
  int32_t undoGroupWindowMs = 0;
  int64_t (*undoClock)() = nullptr;
  int64_t lastEditMs = 0;
  bool undoGroupOpen = false;
  bool pressed = false;
  bool caretTimerArmed = false;
  // Under the desktop's theme a one-line field's box is the theme's entry: its face, frame and
  // focus, its insensitive look when disabled (set by the edits).
  bool themed = false;

 protected:
  class CaretMover : public LCaretCallback {
   public:
    explicit CaretMover(LSelfDrawnTextField* field) : field(field) {}
    void SetCaretPosition(uint64_t position) override;
    LSelfDrawnTextField* field;
  };

  int OnKeyEvent(LSelfDrawnMessage& event) override;
  void PushAction(std::unique_ptr<LTextUndoAction> action);
  // Undoes the action before the undo position, or redoes the one at it.
  bool StepUndo(bool redo);
  void ClearUndo();
  void Relayout();
  // Draws the box as the theme's entry where there is one: whether it did, and the text colour.
  bool PaintThemedBox(LPaintContext* context, LGuiColor* text);
  bool HasThemedBox() const;
  // The text's distance from the box's sides: the given margin, else the theme's entry padding
  // for a themed box as the framework's fields keep it, else the field's own margin.
  float TextInset() const;
  void PlaceCaret();
  void UpdateHighlight();
  void InvalidateContentRect(const float r[4]);
  void EnsureCaretVisible();
  void ArmCaretTimer();
  float Advance(uint32_t codePoint);
  float MeasureBytes(uint64_t start, uint64_t end);
  float LineHeight();
  void UpdateFontMetrics();
  uint64_t TokenStart(uint64_t position, bool previousWhenAtStart);
  uint64_t TokenEnd(uint64_t position);

  CaretMover caretMover{this};
  // Advances of characters in the current font: a table for the first 256 code points, a map
  // for the rest, so that laying out long texts measures each character once.
  std::unique_ptr<LTextMeasureContext> measure_;
  LFontDescription measuredFont_{};
  float asciiAdvance_[256];
  std::vector<std::pair<uint32_t, float>> otherAdvances_;  // sorted by code point
  float lineHeight_ = 0;
  float layoutWidth_ = -1;
  float layoutHeight_ = -1;
};

// The field that handles font records itself (and lays out again after one).
class LSelfDrawnFontTextField : public LSelfDrawnTextField {
 public:
  using LSelfDrawnTextField::LSelfDrawnTextField;
  int HandleMessage(LSelfDrawnMessage& message) override;
};

// The field that also tracks whether it has the focus.
class LSelfDrawnFocusTextField : public LSelfDrawnTextField {
 public:
  using LSelfDrawnTextField::LSelfDrawnTextField;
  int HandleMessage(LSelfDrawnMessage& message) override;
  bool secondFlag = false;
};

LSelfDrawnTextField* CreateSelfDrawnTextField(LSelfDrawnContainer* parent, int id, const float bounds[4],
                                              bool singleLine);
