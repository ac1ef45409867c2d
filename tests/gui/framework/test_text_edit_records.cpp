// Edit records of the self-drawn text field: insert and remove with undo and redo, the caret they
// move, the splitting of text into runs, and lines growing with their pieces.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/framework/LTextEditRecords.h"

namespace {

struct Caret : LCaretCallback {
  void SetCaretPosition(uint64_t p) override { positions.push_back(p); }
  std::vector<uint64_t> positions;
};

TEST(TextEditRecords, InsertAndRemoveUndoAndRedo) {
  std::string doc = "abc";
  Caret caret;
  auto insert = std::make_unique<InsertRecord>(&doc, 10, "XY");
  SetCaretCallback(insert.get(), &caret);
  Insert(insert.get());
  EXPECT_EQ(doc, "abcXY");
  EXPECT_EQ(caret.positions.back(), 5u);  // at the end of the text, not past it
  LInsertTextAction inserted(&insert);
  EXPECT_EQ(insert, nullptr);
  inserted.Undo();
  EXPECT_EQ(doc, "abc");
  inserted.Redo();
  EXPECT_EQ(doc, "abcXY");

  doc = "abcd";
  caret.positions.clear();
  auto remove = std::make_unique<RemoveRecord>(&doc, 2, 5);
  SetCaretCallback(remove.get(), &caret);
  Remove(remove.get());
  EXPECT_EQ(doc, "ab");
  EXPECT_EQ(remove->removed, "cd");
  EXPECT_EQ(caret.positions.back(), 2u);
  LRemoveTextAction removed(&remove);
  removed.Undo();
  EXPECT_EQ(doc, "abcd");
  EXPECT_EQ(caret.positions.back(), 4u);  // after the text that came back
  removed.Undo();                         // nothing stored: nothing happens
  EXPECT_EQ(doc, "abcd");
  removed.Redo();
  EXPECT_EQ(doc, "ab");
  char name[260];
  removed.GetName(name);
  EXPECT_STREQ(name, "Remove text");
  inserted.GetName(name);
  EXPECT_STREQ(name, "Insert text");
}

TEST(TextEditRecords, RunsAndLines) {
  std::vector<LTextRun> runs;
  SplitTextRuns("ab  cd\r\nx\ty", &runs);
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const LTextRun& r : runs) spans.push_back({r.start, r.length});
  EXPECT_EQ(spans, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 1}, {9, 1}, {10, 1}}));
  EXPECT_TRUE(runs[3].lineBreak);
  EXPECT_TRUE(runs[5].tab);
  SplitTextRuns("   ", &runs);
  ASSERT_EQ(runs.size(), 1u);
  SplitTextRuns("\xC3\xA9t\xC3\xA9 x", &runs);  // characters stay whole
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].length, 5u);
  SplitTextRuns("", &runs);
  EXPECT_TRUE(runs.empty());

  Line line(10, 20, nullptr);
  LinePiece a{0, 3, 10, 20, 40, 35};
  LinePiece b{3, 2, 40, 18, 60, 34};
  AppendPieceToLine(&line, &a);
  AppendPieceToLine(&line, &b);
  AppendPieceToLine(&line, nullptr);
  EXPECT_EQ(line.totalLength, 5u);
  EXPECT_EQ(line.top, 18);
  EXPECT_EQ(line.right, 60);
  EXPECT_EQ(line.bottom, 35);
}

}  // namespace
