/*
 * Edits a text string through records that keep what is needed to reverse each change: where an
 * insertion really went and what a removal took out. Insert and Remove clamp their positions to
 * the text and report the new caret position when a callback is set, and the undo functions run
 * the opposite edit from the saved data. The rest splits text into runs and gathers measured
 * pieces into a line.
 */
#include "gui/framework/LTextEditRecords.h"

#include <algorithm>
#include <cstring>

namespace {

void Copy(const char* name, char out[260]) {
  std::strncpy(out, name, 259);
  // strncpy writes no terminator when the name fills all 259 bytes.
  out[259] = 0;
}

size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // a stray continuation byte stands alone
}

}  // namespace

void SetCaretCallback(InsertRecord* record, LCaretCallback* callback) {
  if (record) record->caret = callback;
}

void SetCaretCallback(RemoveRecord* record, LCaretCallback* callback) {
  if (record) record->caret = callback;
}

void Insert(InsertRecord* r) {
  const uint64_t p = std::min<uint64_t>(r->position, r->document->size());
  r->document->insert(size_t(p), r->text);
  r->insertedAt = p;
  // The caret follows the text where it went in, never past the end of the text.
  if (r->caret) r->caret->SetCaretPosition(p + r->text.size());
}

const std::string& Remove(RemoveRecord* r) {
  const uint64_t n = r->document->size();
  const uint64_t s = std::min<uint64_t>(r->position, n);
  // The length is capped before the addition so that a huge value can't wrap around: with 5 bytes
  // of text, position 2 and the largest length, the end is min(2 + 5, 5) = 5.
  const uint64_t e = std::min<uint64_t>(s + std::min<uint64_t>(r->length, n), n);
  r->removed = r->document->substr(size_t(s), size_t(e - s));
  r->document->erase(size_t(s), size_t(e - s));
  if (r->caret) r->caret->SetCaretPosition(s);
  return *r->document;
}

void UndoInsert(InsertRecord* r) {
  // Removed from where it went in, which is the asked position unless that lay past the end.
  RemoveRecord undo(r->document, r->insertedAt, r->text.size());
  Remove(&undo);
  if (r->caret) r->caret->SetCaretPosition(r->insertedAt);
}

void UndoRemove(RemoveRecord* r) {
  // The saved text is cleared after it is restored, so a second undo does nothing.
  if (r->removed.empty()) return;
  InsertRecord redo(r->document, r->position, nullptr);
  redo.text = r->removed;
  Insert(&redo);
  const uint64_t end = std::min<uint64_t>(r->position, r->document->size()) + r->removed.size();
  r->removed.clear();
  // After the text that came back (the removal may have asked for more than there was).
  if (r->caret) r->caret->SetCaretPosition(std::min<uint64_t>(end, r->document->size()));
}

void LInsertTextAction::GetName(char out[260]) const { Copy("Insert text", out); }

bool LInsertTextAction::ContinueTyping(uint64_t position, const std::string& more) {
  InsertRecord* r = record_.get();
  // Typing joins the record only directly after its text: "ab" inserted at 3 continues only at 5.
  // The size test keeps the string insert from throwing if the document has become shorter.
  if (position != r->insertedAt + r->text.size() || position > r->document->size()) return false;
  r->document->insert(size_t(position), more);
  // Growing the record's text lets a single UndoInsert remove everything typed so far.
  r->text += more;
  if (r->caret) r->caret->SetCaretPosition(position + more.size());
  return true;
}
void LRemoveTextAction::GetName(char out[260]) const { Copy("Remove text", out); }

// Runs hold byte offsets and lengths that cover the text in order. "ab  c\r\nd" gives (0,2),
// (2,2), (4,1), (5,2) for the line break and (7,1).
void SplitTextRuns(const std::string& text, std::vector<LTextRun>* runs) {
  runs->clear();
  if (text.empty()) return;
  auto blank = [](unsigned char c) { return c < 0x21; };
  size_t start = 0, i = 0;
  bool inBlank = blank(static_cast<unsigned char>(text[0]));
  auto close = [&](size_t end) {
    // Empty ranges are dropped, so adjacent tabs or line breaks leave no empty run between them.
    if (end > start) runs->push_back(LTextRun{start, end - start, false, false, 0, 0});
  };
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Capped so that a character cut off at the end of the text can't carry the index past it.
    const size_t n = std::min(Utf8Length(c), text.size() - i);
    if (c == '\t' || c == '\n' || c == '\r') {
      close(i);
      size_t len = (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      runs->push_back(LTextRun{i, len, c != '\t', c == '\t', 0, 0});
      i += len;
      start = i;
      // The blank state restarts from the character after the break, or the next run could be
      // split at once.
      if (i < text.size()) inBlank = blank(static_cast<unsigned char>(text[i]));
      continue;
    }
    if (blank(c) != inBlank) {
      close(i);
      start = i;
      inBlank = blank(c);
    }
    i += n;
  }
  close(text.size());
}

void AppendPieceToLine(Line* line, const LinePiece* piece) {
  if (!line || !piece) return;
  // The line's present bounds take part in the union even before its first piece, so their
  // starting values matter.
  line->left = std::min(line->left, piece->left);
  line->top = std::min(line->top, piece->top);
  line->right = std::max(line->right, piece->right);
  line->bottom = std::max(line->bottom, piece->bottom);
  line->totalLength += piece->length;
  line->pieces.push_back(*piece);
}
