// The edits of the self-drawn text field: insert and remove records that can be carried out,
// reversed and carried out again, the undo actions that wrap them, the splitter of a text into
// runs (words, blanks, tabs, line breaks) and the pieces and lines the field lays its runs into.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Told where the caret goes after an edit (byte position).
class LCaretCallback {
 public:
  virtual ~LCaretCallback() = default;
  virtual void SetCaretPosition(uint64_t position) = 0;
};

struct InsertRecord {
  InsertRecord(std::string* document, uint64_t position, const char* text)
      : document(document), position(position), text(text ? text : "") {}
  std::string* document;
  uint64_t position;
  std::string text;
  LCaretCallback* caret = nullptr;
  uint64_t insertedAt = 0;  // where the text went in (the position, kept inside the text)
};

struct RemoveRecord {
  RemoveRecord(std::string* document, uint64_t position, uint64_t length)
      : document(document), position(position), length(length) {}
  std::string* document;
  uint64_t position;
  uint64_t length;
  std::string removed;
  LCaretCallback* caret = nullptr;
};

void SetCaretCallback(InsertRecord* record, LCaretCallback* callback);
void SetCaretCallback(RemoveRecord* record, LCaretCallback* callback);
void Insert(InsertRecord* record);
const std::string& Remove(RemoveRecord* record);
void UndoInsert(InsertRecord* record);
void UndoRemove(RemoveRecord* record);

class LTextUndoAction {
 public:
  virtual ~LTextUndoAction() = default;
  virtual void Undo() = 0;
  virtual void Redo() = 0;
  virtual void GetName(char out[260]) const = 0;
};

class LInsertTextAction : public LTextUndoAction {
 public:
  // Takes the record (the caller's pointer becomes null).
  explicit LInsertTextAction(std::unique_ptr<InsertRecord>* record) : record_(std::move(*record)) {}
  void Undo() override { UndoInsert(record_.get()); }
  void Redo() override { Insert(record_.get()); }
  void GetName(char out[260]) const override;
  // Inserts text typed on right after this insert into the same record, so that one undo takes
  // the whole typed run; false (nothing done) when the position does not continue it.
  bool ContinueTyping(uint64_t position, const std::string& more);

 private:
  std::unique_ptr<InsertRecord> record_;
};

class LRemoveTextAction : public LTextUndoAction {
 public:
  explicit LRemoveTextAction(std::unique_ptr<RemoveRecord>* record) : record_(std::move(*record)) {}
  void Undo() override { UndoRemove(record_.get()); }
  void Redo() override { Remove(record_.get()); }
  void GetName(char out[260]) const override;

 private:
  std::unique_ptr<RemoveRecord> record_;
};

struct LTextRun {
  uint64_t start = 0;
  uint64_t length = 0;
  bool lineBreak = false;
  bool tab = false;
  float width = 0, height = 0;
};

// Splits UTF-8 text into runs: words, blanks (bytes below '!'), and each tab and line break on its
// own (CR LF is one run).
void SplitTextRuns(const std::string& text, std::vector<LTextRun>* runs);

struct LinePiece {
  uint64_t start = 0;
  uint64_t length = 0;
  float left = 0, top = 0, right = 0, bottom = 0;
};

struct Line {
  Line(float x, float y, void* owner) : left(x), top(y), right(x), bottom(y), owner(owner) {}
  std::vector<LinePiece> pieces;
  float left, top, right, bottom;
  void* owner;
  uint64_t totalLength = 0;
};

void AppendPieceToLine(Line* line, const LinePiece* piece);
