/*
 * Edits, selects and draws the text of one view, either as a full text area or as the single-line
 * editor of a field. Keys become selector names that DoCommand carries out, or text for
 * InsertText. User edits ask ShouldChangeTextInRange, go through ReplaceInternal, which changes
 * the storage and records undo, and finish in DidChangeText, which resizes, reveals the caret and
 * tells the delegate. Selection moves pass through MoveTo and SetSelectedRange. The storage, the
 * layout built on it, the selection and its anchor are shared by all these paths, and DrawRect
 * paints from them.
 */
#include "platform/appkit/AKTextView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/LRunLoop.h"
#include "platform/appkit/AKControl.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKPasteboard.h"
#include "platform/appkit/AKRTF.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKWindow.h"

// One run of typing: the range it inserted so far and what it replaced; later keys of the run
// extend the range instead of adding undo steps.
struct AKTextView::TypingRun {
  // Counted in the storage's present text, so it is right only while no other edit happens before
  // it. One-off edits and the steps that reverse an undo use the same record, but do not grow it.
  AKRange inserted;
  // Holds characters and attribute runs, so undo brings back the formatting as well.
  AKTextStorage replaced;
};

namespace {

// Makes text fit for a single line: each break becomes one space, and the CR of a CR LF pair is
// dropped so that the pair gives one space, not two. "a\r\nb" becomes "a b", and a lone CR still
// becomes a space.
std::u16string WithoutLineBreaks(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(AKIsLineBreak(c) ? char16_t(' ') : c);
  }
  return out;
}

// Tells keys that carry no text from typed characters; the input is the key's UTF-8. An empty
// string counts as control, so InterpretKeyEvent hands such a key on instead of inserting nothing.
// The three-byte test works on the encoded form: U+F700 is EF 9C 80 and U+F8FF is EF A3 BF, so the
// second byte alone decides.
bool IsControlCharacter(const std::string& chars) {
  if (chars.empty()) return true;
  unsigned char c = static_cast<unsigned char>(chars[0]);
  if (chars.size() == 1 && (c < 0x20 || c == 0x7F)) return true;
  // The platform's function-key characters (U+F700...U+F8FF) are no text.
  if (chars.size() == 3 && c == 0xEF && static_cast<unsigned char>(chars[1]) >= 0x9C &&
      static_cast<unsigned char>(chars[1]) <= 0xA3) {
    return true;
  }
  return false;
}

}  // namespace

// typing_ starts as the shared empty record and not as null, because SetFont dereferences it
// unchecked; SetTypingAttributes keeps the same rule.
AKTextView::AKTextView(const AKRect& frame) : AKView(frame), typing_(AKEmptyAttributes()) {
  layout_ = std::make_unique<AKTextLayout>(&storage_);
  layout_->SetDefaultFont(font_);
  layout_->SetDefaultColor(textColor_);
  UpdateContainer();
}

AKTextView::~AKTextView() {
  // The timer's callback holds a bare pointer to this view, so the timer goes first.
  delete blink_;
  // The layout was built on a pointer to storage_, so it is dropped while the storage still
  // exists.
  layout_.reset();
}

// ---- text

void AKTextView::SetString16(const std::u16string& text) {
  // Replaces the whole text from code: the delegate is not asked or told, and no undo step is
  // registered. The selection is set directly, which leaves the caret at the end of the new text.
  std::u16string t = fieldEditor_ ? WithoutLineBreaks(text) : text;
  EndTypingRun();
  storage_.SetString(t, AttributesForInsertion());
  selection_ = {storage_.GetLength(), 0};
  anchor_ = selection_.location;
  SizeToFit();
  RevealCaret();
  SetNeedsDisplay(true);
}

void AKTextView::SetString(const std::string& text) { SetString16(AKUtf16FromUtf8(text)); }

// Change made by code: no delegate question, no undo step. Null attributes leave the choice to the
// storage, which takes those of the replaced or preceding character. ReplaceInternal also moves
// the caret behind the new text, wherever it stood before.
void AKTextView::ReplaceCharacters(AKRange range, const std::u16string& text) {
  ReplaceInternal(range, text, nullptr, false, false);
  SizeToFit();
  SetNeedsDisplay(true);
}

AKTextAttributesRef AKTextView::AttributesForInsertion() const {
  if (!richText_) {
    // Plain text carries the view's own attributes everywhere.
    return storage_.GetLength() ? storage_.AttributesAt(0) : typing_;
  }
  return typing_;
}

void AKTextView::SetFont(const AKFont& font) {
  font_ = font;
  layout_->SetDefaultFont(font);
  // Plain text has one font, so the stored runs are rewritten, keeping their other attributes.
  // Rich text keeps its runs, and there the font changes only the layout's default and what is
  // typed next.
  if (!richText_ && storage_.GetLength()) {
    storage_.ModifyAttributes({0, storage_.GetLength()}, [&](const AKTextAttributes& a) {
      AKTextAttributes c = a;
      c.font = font;
      return c;
    });
  }
  AKTextAttributes t = *typing_;
  t.font = font;
  typing_ = AKMakeAttributes(t);
  SizeToFit();
  SetNeedsDisplay(true);
}

// Unlike SetFont this leaves the stored runs alone; the colour is a default that DrawRect hands to
// the layout again before drawing.
void AKTextView::SetTextColor(const AKColor& color) {
  textColor_ = color;
  layout_->SetDefaultColor(color);
  SetNeedsDisplay(true);
}

void AKTextView::SetBackgroundColor(const AKColor& color) {
  background_ = color;
  SetNeedsDisplay(true);
}

void AKTextView::SetDrawsBackground(bool on) {
  drawsBackground_ = on;
  SetNeedsDisplay(true);
}

void AKTextView::SetAlignment(int alignment) {
  alignment_ = alignment;
  layout_->SetDefaultAlignment(alignment);
  SetNeedsDisplay(true);
}

void AKTextView::SetTypingAttributes(AKTextAttributesRef attributes) {
  typing_ = attributes ? attributes : AKEmptyAttributes();
}

void AKTextView::SetSelectedTextColors(const AKColor& background,
                                       const std::optional<AKColor>& foreground) {
  selectionBackground_ = background;
  selectionForeground_ = foreground;
  SetNeedsDisplay(true);
}

void AKTextView::SetEditable(bool on) {
  editable_ = on;
  // An editable view must be selectable, since editing works on the selection. Turning editing off
  // leaves selectable_ as it is, so the text can still be selected and copied.
  if (on) selectable_ = true;
  SetNeedsDisplay(true);
}

void AKTextView::SetFieldEditor(bool on) {
  fieldEditor_ = on;
  UpdateContainer();
}

void AKTextView::SetWrapsLines(bool on) {
  wraps_ = on;
  UpdateContainer();
}

void AKTextView::SetSecure(bool on) {
  secure_ = on;
  layout_->SetSecure(on);
  SetNeedsDisplay(true);
}

void AKTextView::SetTextContainerInset(const AKSize& inset) {
  inset_ = inset;
  UpdateContainer();
}

void AKTextView::SetLineFragmentPadding(double padding) {
  padding_ = padding;
  UpdateContainer();
}

AKPoint AKTextView::GetTextContainerOrigin() const { return {inset_.width, inset_.height}; }

void AKTextView::UpdateContainer() {
  // The container follows the view's width or has a fixed one; the padding then comes off both
  // ends of the line. With bounds 200 wide, an inset of 5 and a padding of 5, the container is 190
  // and the lines are 180.
  double containerWidth = widthTracks_ ? GetBounds().Width() - 2 * inset_.width : containerSize_.width;
  double lineWidth = containerWidth - 2 * padding_;
  // A field editor stays on one line whatever wraps_ says. A container of 1e6 or more counts as
  // unbounded, and then, as when no room is left for a line, the layout gets width 0 without
  // wrapping.
  bool wraps = wraps_ && !fieldEditor_ && containerWidth < 1e6 && lineWidth > 0;
  layout_->SetContainerWidth(lineWidth > 0 && containerWidth < 1e6 ? lineWidth : 0, wraps);
  SetNeedsDisplay(true);
}

void AKTextView::FrameDidChange(const AKRect&) { UpdateContainer(); }

void AKTextView::SizeToFit() {
  if (!verticallyResizable_ && !horizontallyResizable_) return;
  AKSize used = layout_->GetUsedSize();
  AKSize size = GetFrame().size;
  if (verticallyResizable_) {
    double h = used.height + 2 * inset_.height;
    // Inside a scroll view the text view fills at least the clip view, so a click below a short
    // text still lands in it. The minimum and maximum size are applied after that and win.
    if (auto* clip = dynamic_cast<AKClipView*>(GetSuperview())) h = std::max(h, clip->GetBounds().Height());
    size.height = std::clamp(h, minSize_.height, maxSize_.height);
  }
  if (horizontallyResizable_) {
    // The extra 1 leaves room for the caret, one unit wide, behind the end of the longest line.
    double w = used.width + 2 * (inset_.width + padding_) + 1;
    if (auto* clip = dynamic_cast<AKClipView*>(GetSuperview())) w = std::max(w, clip->GetBounds().Width());
    size.width = std::clamp(w, minSize_.width, maxSize_.width);
  }
  // The scroll view is laid out again only when the size really changed.
  if (size != GetFrame().size) {
    SetFrameSize(size);
    if (AKScrollView* scroll = GetEnclosingScrollView()) scroll->Tile();
  }
}

// ---- selection

void AKTextView::SetSelectedRange(AKRange range) {
  size_t n = storage_.GetLength();
  // The location is cut first, so that n - location cannot wrap below zero. In a text of 10, {8,
  // 5} becomes {8, 2} and {20, 3} becomes {10, 0}.
  range.location = std::min(range.location, n);
  range.length = std::min(range.length, n - range.location);
  AKRange old = selection_;
  if (delegate_) range = delegate_->TextViewWillChangeSelection(this, old, range);
  // Cut again, because the delegate may answer with a range that reaches outside the text.
  range.location = std::min(range.location, n);
  range.length = std::min(range.length, n - range.location);
  // An unchanged range ends here, with the anchor, the typing run and the caret's blink untouched
  // and no report to the delegate.
  if (range == selection_) return;
  selection_ = range;
  // The anchor falls to the start of the range; callers that need it elsewhere, such as MoveTo and
  // the drag in MouseDown, set it after this call.
  anchor_ = range.location;
  goalX_ = -1;
  // Moving the selection closes the typing run, so what is typed at the new place gets its own
  // undo step.
  EndTypingRun();
  ResetCaretBlink();
  SetNeedsDisplay(true);
  if (delegate_) delegate_->TextViewDidChangeSelection(this);
}

void AKTextView::SelectAll() {
  SetSelectedRange({0, storage_.GetLength()});
  // Set here as well, since SetSelectedRange returns early when everything was already selected,
  // perhaps with the anchor at the end.
  anchor_ = 0;
}

AKRect AKTextView::GetCaretRect() {
  AKRect r = layout_->CaretRect(selection_.location);
  AKPoint o = GetTextContainerOrigin();
  // Goes from layout to view coordinates: inset and padding are added and the field editor's own
  // scroll offset is taken off. IndexAtPoint does the reverse.
  return r.Offset(o.x + padding_ - scrollX_, o.y);
}

// Brings the end of the range into view. In a scroll view the enclosing views do the scrolling; a
// field editor without one shifts its text by scrollX_ instead, and any other view does nothing.
void AKTextView::ScrollRangeToVisible(AKRange range) {
  AKRect caret = layout_->CaretRect(range.End());
  AKPoint o = GetTextContainerOrigin();
  caret = caret.Offset(o.x + padding_, o.y);
  if (GetEnclosingScrollView()) {
    ScrollRectToVisible(caret.Inset(-2, 0));
    return;
  }
  if (!fieldEditor_) return;
  double visible = GetBounds().Width() - 2 * (padding_ + inset_.width);
  if (visible <= 0) return;
  double x = caret.MinX() - o.x - padding_;
  // Puts the caret just inside the right edge: with 100 visible, x 150 and scrollX_ 0, the offset
  // becomes 51 and the caret shows at 99.
  if (x - scrollX_ > visible) scrollX_ = x - visible + 1;
  // Going left, the caret is set a third of the way in, so some text before it shows too. With 90
  // visible, x 60 and scrollX_ 80, the offset becomes 30.
  if (x < scrollX_) scrollX_ = std::max(0.0, x - visible / 3);
  double used = layout_->GetUsedSize().width;
  // Text that fits is shown from its start, which also clears an offset left from longer text.
  if (used <= visible) scrollX_ = 0;
  SetNeedsDisplay(true);
}

void AKTextView::RevealCaret() { ScrollRangeToVisible({selection_.End(), 0}); }

size_t AKTextView::IndexAtPoint(const AKPoint& p) {
  AKPoint o = GetTextContainerOrigin();
  return layout_->IndexAtPoint({p.x - o.x - padding_ + scrollX_, p.y - o.y});
}

AKRect AKTextView::CharacterRect(size_t index) {
  if (index >= storage_.GetLength()) return {};
  std::vector<AKRect> boxes;
  // A character may take several code units, so its range runs to NextCharacter; the boxes the
  // layout returns for it are joined into one.
  layout_->SelectionRects(AKRange{index, layout_->NextCharacter(index) - index}, &boxes);
  if (boxes.empty()) return {};
  AKRect box = boxes[0];
  for (const AKRect& b : boxes) box = box.Union(b);
  AKPoint o = GetTextContainerOrigin();
  return box.Offset(o.x + padding_ - scrollX_, o.y);
}

void AKTextView::MoveTo(size_t index, bool extend) {
  index = std::min(index, storage_.GetLength());
  AKRange range;
  if (extend) {
    size_t a = anchor_;
    // The anchor stays and the index is the moving end: with the anchor at 5, index 2 gives {2, 3}
    // and index 8 gives {5, 3}.
    range = index < a ? AKRange{index, a - index} : AKRange{a, index - a};
  } else {
    range = {index, 0};
  }
  size_t keepAnchor = extend ? anchor_ : index;
  double keepGoal = goalX_;
  SetSelectedRange(range);
  // SetSelectedRange has put the anchor at the start of the range, which is wrong after extending
  // backwards, so it is put back.
  anchor_ = keepAnchor;
  goalX_ = keepGoal;
  RevealCaret();
}

// ---- editing

bool AKTextView::ShouldChangeTextInRange(AKRange range, const std::u16string& replacement) {
  if (!editable_) return false;
  if (!editingBegun_) {
    editingBegun_ = true;
    if (delegate_) delegate_->TextViewDidBeginEditing(this);
  }
  return !delegate_ || delegate_->TextViewShouldChangeText(this, range, replacement);
}

void AKTextView::DidChangeText() {
  // The size comes first, so that RevealCaret scrolls within the frame the new text needs. The
  // delegate is told last, when the view is up to date.
  SizeToFit();
  RevealCaret();
  ResetCaretBlink();
  SetNeedsDisplay(true);
  if (delegate_) delegate_->TextViewDidChangeText(this);
}

// The common path of all edits made through the view, apart from SetString16 and the undo steps.
// It neither asks nor tells the delegate; callers wrap it in ShouldChangeTextInRange and
// DidChangeText.
void AKTextView::ReplaceInternal(AKRange range, const std::u16string& text,
                                 AKTextAttributesRef attributes, bool undoable, bool typing) {
  size_t n = storage_.GetLength();
  range.location = std::min(range.location, n);
  range.length = std::min(range.length, n - range.location);
  AKUndoManager* undo = undoable && allowsUndo_ ? GetUndoManager() : nullptr;
  if (undo && !undo->IsUndoRegistrationEnabled()) undo = nullptr;
  // A key joins the run only if it replaces nothing and lands right behind it. Typing "a" at 3
  // makes the run {3, 1}; "b" at 4 meets its end and makes it {3, 2}, so one undo removes both.
  const bool extend = undo && typing && typingRun_ && range.length == 0 &&
                      typingRun_->inserted.End() == range.location;
  if (undo && !extend) {
    auto run = std::make_shared<TypingRun>();
    // Taken before the storage changes below, as the old text is gone afterwards.
    storage_.CopyTo(range, &run->replaced);
    run->inserted = {range.location, 0};
    // Undo puts back what the run replaced, and registers the way back.
    struct Step {
      static void Register(AKTextView* view, std::shared_ptr<TypingRun> r) {
        AKUndoManager* u = view->GetUndoManager();
        u->RegisterUndo([view, r] {
          auto back = std::make_shared<TypingRun>();
          // The text about to be removed is saved first, which makes the reverse step an exact
          // mirror. If "cat" was typed over "dog" at 4, back holds "cat" and the range {4, 3}
          // where "dog" stands again.
          view->storage_.CopyTo(r->inserted, &back->replaced);
          view->storage_.ReplaceWithAttributed(r->inserted, r->replaced);
          back->inserted = {r->inserted.location, r->replaced.GetLength()};
          // A key typed after this must not extend a run whose text has just been taken out.
          view->EndTypingRun();
          Register(view, back);
          view->selection_ = back->inserted;
          view->anchor_ = back->inserted.location;
          view->DidChangeText();
        });
      }
    };
    Step::Register(this, run);
    if (typing) typingRun_ = run;
    else typingRun_.reset();
    // Set after registering, yet the undo step sees it: the step shares this record, which is also
    // how later keys lengthen what it removes.
    run->inserted.length = text.size();
  } else if (extend) {
    typingRun_->inserted.length += text.size();
  } else if (!typing) {
    typingRun_.reset();
  }
  storage_.ReplaceCharacters(range, text, attributes);
  selection_ = {range.location + text.size(), 0};
  anchor_ = selection_.location;
  goalX_ = -1;
}

bool AKTextView::InsertText(const std::u16string& input) {
  // Filtered before the delegate is asked, so it judges the text that will really be inserted.
  std::u16string text = fieldEditor_ ? WithoutLineBreaks(input) : input;
  if (!ShouldChangeTextInRange(selection_, text)) return false;
  if (selection_.length > 0) EndTypingRun();
  ReplaceInternal(selection_, text, AttributesForInsertion(), true, true);
  DidChangeText();
  return true;
}

// Maps the key to a selector for DoCommand, or inserts its characters. What neither takes goes to
// AKView::KeyDown. Option is tested before Command, so it wins when both are held.
void AKTextView::InterpretKeyEvent(AKEvent* e) {
  const uint64_t m = e->modifierFlags;
  const bool shift = m & kAKEventModifierShift;
  const bool option = m & kAKEventModifierOption;
  // Control counts as Command here, for moving and deleting as well as for keeping the characters
  // from being inserted.
  const bool command = m & (kAKEventModifierCommand | kAKEventModifierControl);
  auto sel = [&](const char* base) {
    std::string s = base;
    // Swaps the final colon for the longer ending: "moveLeft:" becomes
    // "moveLeftAndModifySelection:".
    if (shift) s = s.substr(0, s.size() - 1) + "AndModifySelection:";
    return s;
  };
  std::string selector;
  switch (e->keyCode) {
    case kAKKeyReturn:
    case kAKKeyKeypadEnter: selector = "insertNewline:"; break;
    case kAKKeyTab: selector = shift ? "insertBacktab:" : "insertTab:"; break;
    case kAKKeyDelete:
      selector = option ? "deleteWordBackward:" : command ? "deleteToBeginningOfLine:" : "deleteBackward:";
      break;
    case kAKKeyForwardDelete: selector = option ? "deleteWordForward:" : "deleteForward:"; break;
    case kAKKeyLeftArrow:
      selector = sel(option ? "moveWordLeft:" : command ? "moveToBeginningOfLine:" : "moveLeft:");
      break;
    case kAKKeyRightArrow:
      selector = sel(option ? "moveWordRight:" : command ? "moveToEndOfLine:" : "moveRight:");
      break;
    case kAKKeyUpArrow: selector = sel(command ? "moveToBeginningOfDocument:" : "moveUp:"); break;
    case kAKKeyDownArrow: selector = sel(command ? "moveToEndOfDocument:" : "moveDown:"); break;
    case kAKKeyHome: selector = sel(command ? "moveToBeginningOfDocument:" : "moveToBeginningOfLine:"); break;
    case kAKKeyEnd: selector = sel(command ? "moveToEndOfDocument:" : "moveToEndOfLine:"); break;
    case kAKKeyPageUp: selector = sel("pageUp:"); break;
    case kAKKeyPageDown: selector = sel("pageDown:"); break;
    case kAKKeyEscape: selector = "cancelOperation:"; break;
    default: break;
  }
  if (!selector.empty()) {
    if (!DoCommand(selector)) AKView::KeyDown(e);
    return;
  }
  if (!command && !IsControlCharacter(e->characters)) {
    if (!editable_) {
      AKView::KeyDown(e);
      return;
    }
    InsertText(AKUtf16FromUtf8(e->characters));
    return;
  }
  AKView::KeyDown(e);
}

// Returns whether the command was used up; on false InterpretKeyEvent passes the key on. The
// delegate comes first and can take over any command.
bool AKTextView::DoCommand(const std::string& s) {
  // The delegate calls below may drop the view, so a reference is held until the method returns.
  AKRef<AKView> keep(this);
  if (delegate_ && delegate_->TextViewDoCommand(this, s)) return true;
  const size_t n = storage_.GetLength();
  const bool extend = s.find("AndModifySelection") != std::string::npos;
  // The moving end of the selection: the one away from the anchor.
  size_t head = selection_.location == anchor_ ? selection_.End() : selection_.location;
  // A selection is deleted in place of the range asked for. The result is true even when there is
  // nothing to delete or the delegate refuses, so the key is not passed on. The typing run ends
  // first, which gives the deletion its own undo step.
  auto deleteRange = [&](AKRange r) {
    if (selection_.length > 0) r = selection_;
    if (r.length == 0) return true;
    if (!ShouldChangeTextInRange(r, u"")) return true;
    EndTypingRun();
    ReplaceInternal(r, u"", nullptr, true, false);
    DidChangeText();
    return true;
  };
  auto lineMove = [&](bool down, double lines) {
    AKRect caret = layout_->CaretRect(head);
    // The x of the first vertical move is kept, so a series of moves through short lines comes
    // back to the same column.
    if (goalX_ < 0) goalX_ = caret.MinX();
    // Aims one unit beyond the caret's line. With a caret from 20 to 35, one line down probes y
    // 36, three lines down 66, and one line up 19.
    double y = down ? caret.MaxY() + (lines - 1) * caret.Height() + 1
                    : caret.MinY() - (lines - 1) * caret.Height() - 1;
    size_t idx;
    // Above the first line the caret goes to the start of the text, and below the last one to its
    // end.
    if (y < 0) idx = 0;
    else if (y >= layout_->GetUsedSize().height) idx = n;
    else idx = layout_->IndexAtPoint({goalX_, y});
    double goal = goalX_;
    MoveTo(idx, extend);
    goalX_ = goal;
  };
  if (s == "insertNewline:") {
    if (fieldEditor_) {
      // Return in a field ends the editing instead of inserting a break, if the delegate agrees.
      // The key is used up either way.
      if (delegate_ && delegate_->TextViewShouldEndEditing(this)) {
        delegate_->TextViewDidEndEditing(this, kAKTextMovementReturn);
      }
      return true;
    }
    // An insertion the delegate refuses still counts as handled; only a read-only view lets the
    // key go on.
    return editable_ ? InsertText(u"\n") || true : false;
  }
  if (s == "insertTab:" || s == "insertBacktab:") {
    if (fieldEditor_) {
      if (delegate_ && delegate_->TextViewShouldEndEditing(this)) {
        delegate_->TextViewDidEndEditing(this, s == "insertTab:" ? kAKTextMovementTab
                                                                 : kAKTextMovementBacktab);
      }
      return true;
    }
    if (s == "insertBacktab:") return false;
    return editable_ ? InsertText(u"\t") || true : false;
  }
  if (s == "cancelOperation:") return false;
  if (s == "deleteBackward:") {
    if (!editable_) return false;
    // The step back is a whole character, which may be more than one code unit.
    return deleteRange({layout_->PreviousCharacter(head), head - layout_->PreviousCharacter(head)});
  }
  if (s == "deleteForward:") {
    if (!editable_) return false;
    size_t next = layout_->NextCharacter(head);
    return deleteRange({head, next - head});
  }
  if (s == "deleteWordBackward:") {
    if (!editable_) return false;
    size_t start = layout_->PreviousWordStart(head);
    return deleteRange({start, head - start});
  }
  if (s == "deleteWordForward:") {
    if (!editable_) return false;
    size_t end = layout_->NextWordEnd(head);
    return deleteRange({head, end - head});
  }
  if (s == "deleteToBeginningOfLine:") {
    if (!editable_) return false;
    AKRange line = layout_->LineRangeAtIndex(head);
    return deleteRange({line.location, head - line.location});
  }
  if (s == "deleteToEndOfLine:") {
    if (!editable_) return false;
    AKRange line = layout_->LineRangeAtIndex(head);
    return deleteRange({head, line.End() - head});
  }
  if (s == "moveLeft:" || s == "moveLeftAndModifySelection:" || s == "moveBackward:") {
    // Without extending, an arrow key first collapses the selection to its edge on that side and
    // moves no further.
    if (!extend && selection_.length > 0) MoveTo(selection_.location, false);
    else MoveTo(layout_->PreviousCharacter(head), extend);
    return true;
  }
  if (s == "moveRight:" || s == "moveRightAndModifySelection:" || s == "moveForward:") {
    if (!extend && selection_.length > 0) MoveTo(selection_.End(), false);
    else MoveTo(layout_->NextCharacter(head), extend);
    return true;
  }
  if (s == "moveWordLeft:" || s == "moveWordLeftAndModifySelection:") {
    MoveTo(layout_->PreviousWordStart(head), extend);
    return true;
  }
  if (s == "moveWordRight:" || s == "moveWordRightAndModifySelection:") {
    MoveTo(layout_->NextWordEnd(head), extend);
    return true;
  }
  if (s == "moveUp:" || s == "moveUpAndModifySelection:") {
    // One line has nothing above or below, so up goes to the start and the matching down to the
    // end.
    if (fieldEditor_) MoveTo(0, extend);
    else lineMove(false, 1);
    return true;
  }
  if (s == "moveDown:" || s == "moveDownAndModifySelection:") {
    if (fieldEditor_) MoveTo(n, extend);
    else lineMove(true, 1);
    return true;
  }
  if (s == "pageUp:" || s == "pageUpAndModifySelection:" || s == "pageDown:" ||
      s == "pageDownAndModifySelection:") {
    double page = GetVisibleRect().Height();
    // A page is one line less than fits, so a line of the old page stays in view: height 300 with
    // lines of 16 gives 18 - 1 = 17. The inner limit keeps the divisor from being zero, the outer
    // one moves at least one line.
    double lines = std::max(1.0, std::floor(page / std::max(1.0, layout_->GetDefaultLineHeight())) - 1);
    lineMove(s.rfind("pageDown", 0) == 0, lines);
    return true;
  }
  if (s == "moveToBeginningOfLine:" || s == "moveToBeginningOfLineAndModifySelection:") {
    MoveTo(layout_->LineRangeAtIndex(head).location, extend);
    return true;
  }
  if (s == "moveToEndOfLine:" || s == "moveToEndOfLineAndModifySelection:") {
    MoveTo(layout_->LineRangeAtIndex(head).End(), extend);
    return true;
  }
  if (s == "moveToBeginningOfDocument:" || s == "moveToBeginningOfDocumentAndModifySelection:") {
    MoveTo(0, extend);
    return true;
  }
  if (s == "moveToEndOfDocument:" || s == "moveToEndOfDocumentAndModifySelection:") {
    MoveTo(n, extend);
    return true;
  }
  if (s == "selectAll:") {
    SelectAll();
    return true;
  }
  if (s == "cut:") {
    Cut();
    return true;
  }
  if (s == "copy:") {
    Copy();
    return true;
  }
  if (s == "paste:") {
    Paste();
    return true;
  }
  if (s == "undo:") {
    Undo();
    return true;
  }
  if (s == "redo:") {
    Redo();
    return true;
  }
  return false;
}

void AKTextView::Copy() {
  // Secure text must not reach the pasteboard; Cut has the same test.
  if (selection_.length == 0 || secure_) return;
  AKPasteboard& pb = AKPasteboard::GetGeneral();
  pb.ClearContents();
  std::string text = storage_.GetUtf8(selection_);
  pb.SetData(kAKPasteboardTypeUTF8PlainText, text.data(), text.size());
  // Both forms are offered, so that plain text targets can paste as well.
  if (richText_) {
    std::string rtf = AKWriteRTF(storage_, selection_);
    pb.SetData(kAKPasteboardTypeRTF, rtf.data(), rtf.size());
  }
}

void AKTextView::Cut() {
  if (selection_.length == 0 || secure_ || !editable_) return;
  // Copy reads the selection, so it has to run before the removal.
  Copy();
  if (!ShouldChangeTextInRange(selection_, u"")) return;
  EndTypingRun();
  ReplaceInternal(selection_, u"", nullptr, true, false);
  DidChangeText();
}

void AKTextView::Paste() {
  if (!editable_) return;
  ReadSelectionFromPasteboard();
}

bool AKTextView::ReadSelectionFromPasteboard() {
  AKPasteboard& pb = AKPasteboard::GetGeneral();
  std::string data;
  EndTypingRun();
  // Formatted text is preferred. If there is none, or it cannot be read, the plain text below is
  // used.
  if (richText_ && !fieldEditor_ && pb.GetData(kAKPasteboardTypeRTF, &data)) {
    AKTextStorage rich;
    if (AKReadRTF(data, &rich)) {
      if (!ShouldChangeTextInRange(selection_, rich.GetString())) return false;
      // Kept because ReplaceInternal moves selection_ behind the inserted text.
      AKRange at = selection_;
      ReplaceInternal(at, rich.GetString(), AttributesForInsertion(), true, false);
      // The characters go in first under one record, then the pasted runs are laid over them: runs
      // of 3 and 2 pasted at 10 cover {10, 3} and {13, 2}. Grouping them lets the layout hear of
      // all the runs in one report.
      storage_.BeginEditing();
      size_t pos = at.location;
      for (const AKTextStorage::Run& r : rich.GetRuns()) {
        storage_.SetAttributes({pos, r.length}, r.attributes);
        pos += r.length;
      }
      storage_.EndEditing();
      DidChangeText();
      return true;
    }
  }
  if (!pb.GetData(kAKPasteboardTypeUTF8PlainText, &data)) return false;
  std::u16string text = AKUtf16FromUtf8(data);
  if (fieldEditor_) text = WithoutLineBreaks(text);
  if (!ShouldChangeTextInRange(selection_, text)) return false;
  ReplaceInternal(selection_, text, AttributesForInsertion(), true, false);
  DidChangeText();
  return true;
}

void AKTextView::Undo() {
  // Closes the run, so that typing after the undo does not add to a step already used. Redo does
  // the same.
  EndTypingRun();
  AKUndoManager* u = GetUndoManager();
  if (u && editable_) u->Undo();
}

void AKTextView::Redo() {
  EndTypingRun();
  AKUndoManager* u = GetUndoManager();
  if (u && editable_) u->Redo();
}

// ---- responder

bool AKTextView::IsFirstResponder() const {
  return GetWindow() && GetWindow()->GetFirstResponder() == this;
}

bool AKTextView::BecomeFirstResponder() {
  editingBegun_ = false;
  caretOn_ = true;
  ResetCaretBlink();
  SetNeedsDisplay(true);
  return true;
}

AKRect AKTextView::GetFocusRingRect() const { return AKGetThemePainter() ? AKRect() : GetBounds(); }

bool AKTextView::ResignFirstResponder() {
  if (fieldEditor_ && delegate_) {
    // Only a field editor's delegate can keep the focus here; a refusal returns before any state
    // has changed.
    if (!delegate_->TextViewShouldEndEditing(this)) return false;
    // An ordinary text view reports the end only if an edit had begun, whereas a field editor
    // reports it even when nothing was typed.
    delegate_->TextViewDidEndEditing(this, kAKTextMovementOther);
  } else if (editingBegun_ && delegate_) {
    delegate_->TextViewDidEndEditing(this, kAKTextMovementOther);
  }
  editingBegun_ = false;
  EndTypingRun();
  if (blink_) blink_->Cancel();
  caretOn_ = false;
  SetNeedsDisplay(true);
  return true;
}

void AKTextView::KeyDown(AKEvent* e) { InterpretKeyEvent(e); }

bool AKTextView::PerformKeyEquivalent(AKEvent* e) {
  if (!IsFirstResponder()) return false;
  // Caps lock, keypad and function flags are removed because the sets are compared exactly; with
  // Option held as well, none of these shortcuts match.
  const uint64_t m = e->modifierFlags & kAKEventModifierDeviceIndependentMask &
                     ~uint64_t(kAKEventModifierCapsLock | kAKEventModifierNumericPad |
                               kAKEventModifierFunction);
  const std::string& c = e->charactersIgnoringModifiers;
  if (m == kAKEventModifierCommand) {
    if (c == "x") return DoCommand("cut:");
    if (c == "c") return DoCommand("copy:");
    if (c == "v") return DoCommand("paste:");
    if (c == "a") return DoCommand("selectAll:");
    if (c == "z") return DoCommand("undo:");
  }
  if (m == (kAKEventModifierCommand | kAKEventModifierShift) && (c == "Z" || c == "z")) {
    return DoCommand("redo:");
  }
  return false;
}

void AKTextView::MouseDown(AKEvent* e) {
  if (!selectable_) return;
  AKRef<AKView> keep(this);
  // Focus is taken before the selection is set, so that the caret's blink can start.
  if (AKWindow* w = GetWindow(); w && w->GetFirstResponder() != this) w->MakeFirstResponder(this);
  EndTypingRun();
  const int clicks = std::max(1, e->clickCount);
  const bool shift = e->modifierFlags & kAKEventModifierShift;
  size_t index = IndexAtPoint(ConvertPointFromView(e->locationInWindow, nullptr));
  // The click count sets the unit for both the click and the drag: a position, a word or a
  // paragraph.
  auto unitAt = [&](size_t i) -> AKRange {
    if (clicks == 2) return layout_->WordRangeAt(i);
    if (clicks >= 3) return storage_.ParagraphRange({i, 0});
    return {i, 0};
  };
  AKRange start = unitAt(index);
  if (shift && clicks == 1) {
    MoveTo(index, true);
  } else {
    SetSelectedRange(start);
    anchor_ = start.location;
  }
  // The unit first clicked stays selected whichever way the drag goes. After a double click on a
  // word at {4, 5} the bounds are 4 and 9; dragging to a word at {12, 3} selects {4, 11}, and
  // dragging back to one at {0, 3} selects {0, 9}.
  const size_t anchorLo = shift ? anchor_ : start.location;
  const size_t anchorHi = shift ? anchor_ : start.End();
  AKControl::TrackMouse(e, [&](AKEvent* ev) {
    if (ev->type != kAKEventLeftMouseDragged) return;
    size_t i = IndexAtPoint(ConvertPointFromView(ev->locationInWindow, nullptr));
    AKRange u = unitAt(i);
    size_t a = std::min(anchorLo, u.location), b = std::max(anchorHi, u.End());
    SetSelectedRange({a, b - a});
    // The anchor goes to the side away from the pointer, so a later extension with Shift moves the
    // end that was being dragged.
    anchor_ = u.location < anchorLo ? anchorHi : anchorLo;
    ScrollRangeToVisible({u.location < anchorLo ? a : b, 0});
  });
}

// ---- drawing

void AKTextView::ResetCaretBlink() {
  // Shows the caret at once and restarts the interval, so it stays visible while typing or moving.
  // The timer is made on first use, and only for the focused view.
  caretOn_ = true;
  if (!IsFirstResponder()) return;
  if (!blink_) blink_ = new LRunLoopTimer(Blink, this);
  blink_->Schedule(530, 530);
}

void AKTextView::Blink(void* self) {
  auto* v = static_cast<AKTextView*>(self);
  // The timer stops itself once the focus has gone elsewhere.
  if (!v->IsFirstResponder()) {
    v->blink_->Cancel();
    v->caretOn_ = false;
  } else {
    v->caretOn_ = !v->caretOn_;
  }
  // Only the caret's surroundings are redrawn. The margin is needed because the bar is drawn at
  // the rounded-down x, which can lie left of the caret's rectangle.
  v->SetNeedsDisplayInRect(v->GetCaretRect().Inset(-1, -1));
}

void AKTextView::DrawInsertionPoint(cairo_t* cr, const AKRect& caret) {
  AKSetSourceColor(cr, insertionColor_);
  // Rounding down puts the bar on whole units; a caret at 10.6 is drawn from 10 to 11.
  cairo_rectangle(cr, std::floor(caret.MinX()), caret.MinY(), 1, caret.Height());
  cairo_fill(cr);
}

// Paints back to front: ground, selection, text, caret. A later layer would be hidden if this
// order changed.
void AKTextView::DrawRect(AKGraphicsContext& context, const AKRect& dirty) {
  cairo_t* cr = context.GetCairo();
  if (drawsBackground_) {
    // A text view's standard ground is the theme's view background; a field editor lies on its
    // field's own.
    AKSetSourceColor(cr, fieldEditor_ ? background_ : AKThemeBackgroundColor(background_, true));
    cairo_rectangle(cr, dirty.MinX(), dirty.MinY(), dirty.Width(), dirty.Height());
    cairo_fill(cr);
  }
  AKPoint o = GetTextContainerOrigin();
  AKPoint origin{o.x + padding_ - scrollX_, o.y};
  cairo_save(cr);
  if (fieldEditor_) {
    AKRect b = GetBounds();
    // Text shifted by scrollX_ can reach beyond the field, so a field editor is clipped to its
    // bounds until the matching cairo_restore.
    cairo_rectangle(cr, b.MinX(), b.MinY(), b.Width(), b.Height());
    cairo_clip(cr);
  }
  if (selection_.length > 0 && selectable_) {
    std::vector<AKRect> rects;
    layout_->SelectionRects(selection_, &rects);
    // The light look's pale blue under the dark look's light text would hide it.
    const bool darkDefault = selectionBackground_ == AKColor::SelectedTextBackground() && EffectiveAppearanceIsDark();
    AKSetSourceColor(cr, darkDefault ? AKColor::DarkSelectedTextBackground() : selectionBackground_);
    for (const AKRect& r : rects) {
      cairo_rectangle(cr, origin.x + r.MinX(), origin.y + r.MinY(), r.Width(), r.Height());
    }
    cairo_fill(cr);
  }
  // The layout counts from its own origin, so the dirty area is moved into its coordinates.
  AKRect clip = dirty.Offset(-origin.x, -origin.y);
  // A standard black or white text is the theme's view text (the dark look's is not pure white);
  // a field editor writes in its field's colour.
  layout_->SetDefaultColor(fieldEditor_ ? textColor_ : AKThemeTextColor(textColor_, true));
  layout_->Draw(cr, origin, clip);
  // The caret shows only for an empty selection in a focused, editable view, during the visible
  // half of the blink.
  if (selection_.length == 0 && caretOn_ && editable_ && IsFirstResponder()) {
    DrawInsertionPoint(cr, GetCaretRect());
  }
  cairo_restore(cr);
}
