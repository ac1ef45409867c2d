// Controls declared as rows of a layout table: each is made once, in the order declared, where
// the rows above it and the frames round it put it; a taller control grows its row, moves the
// rows below and grows its frame.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "gui/layout/LControlTable.h"

namespace {

struct Made {
  std::string name;
  std::array<int, 4> rect;
  bool operator==(const Made&) const = default;
};

class ControlTableLog {
 public:
  LControlTable::Make Maker(const char* name) {
    return [this, name](int x, int y, int w, int h) { made.push_back({name, {x, y, w, h}}); };
  }
  std::vector<Made> made;
};

// A framed column over a row of three: the frame's insets, a field taller than its label, a
// second frame under the first.
std::vector<Made> Declare(int fieldHeight, ControlTableLog& log, int* width = nullptr, int* height = nullptr) {
  LControlTable table;
  table.Frame(12, 26, 14, 9, log.Maker("group"));
  table.Row().Control(100, 21, log.Maker("radio")).Space(5);
  table.Row().Gap(44).Control(60, 21, log.Maker("label")).Gap(6).Control(80, fieldHeight, log.Maker("field"));
  table.Gap(6).Control(40, 21, log.Maker("top"), LControlTable::Align::kTop);
  table.Space(11).Row().Control(100, 21, log.Maker("note"));
  table.EndFrame().Space(8);
  table.Frame(2, 3, 4, 5, log.Maker("second"));
  table.Row().Strut(30).Control(10, 10, log.Maker("small"));
  table.EndFrame();
  table.Place(18, 14);
  if (width) *width = table.Width();
  if (height) *height = table.Height();
  return log.made;
}

TEST(ControlTable, RowsFramesAndTheOrderOfMaking) {
  ControlTableLog log;
  int width = 0, height = 0;
  const std::vector<Made> made = Declare(21, log, &width, &height);
  // The row of three is 44 + 60 + 6 + 80 + 6 + 40 = 236 wide: the widest, so the frame is
  // 12 + 236 + 14 across; its rows stand 21 + 5 + 21 + 11 + 21 high inside 26 and 9.
  const std::vector<Made> expected = {
      {"group", {18, 14, 262, 114}},  {"radio", {30, 40, 100, 21}}, {"label", {74, 66, 60, 21}},
      {"field", {140, 66, 80, 21}},   {"top", {226, 66, 40, 21}},   {"note", {30, 98, 100, 21}},
      {"second", {18, 136, 16, 38}},  {"small", {20, 149, 10, 10}},
  };
  EXPECT_EQ(made, expected);
  EXPECT_EQ(width, 262);
  EXPECT_EQ(height, 114 + 8 + 38);
}

TEST(ControlTable, ATallerControlGrowsItsRowMovesTheRowsBelowAndGrowsItsFrame) {
  ControlTableLog shortLog, tallLog;
  const std::vector<Made> model = Declare(21, shortLog), grown = Declare(34, tallLog);
  ASSERT_EQ(model.size(), grown.size());
  auto find = [](const std::vector<Made>& all, const std::string& name) {
    for (const Made& m : all)
      if (m.name == name) return m.rect;
    return std::array<int, 4>{};
  };
  // Centred cells stand in the middle of the grown row, a top-aligned one at its top.
  EXPECT_EQ(find(grown, "field"), (std::array<int, 4>{140, 66, 80, 34}));
  EXPECT_EQ(find(grown, "label"), (std::array<int, 4>{74, 66 + 6, 60, 21}));
  EXPECT_EQ(find(grown, "top"), (std::array<int, 4>{226, 66, 40, 21}));
  for (const char* below : {"note", "second", "small"}) {
    std::array<int, 4> moved = find(model, below);
    moved[1] += 13;
    EXPECT_EQ(find(grown, below), moved) << below;
  }
  std::array<int, 4> group = find(model, "group");
  group[3] += 13;
  EXPECT_EQ(find(grown, "group"), group);
  EXPECT_EQ(find(grown, "radio"), find(model, "radio"));
}

// A stack is a column standing as one cell of its row: its rows one under another beside the
// row's other cells, the row as tall as the taller of them, and the row going on after it.
TEST(ControlTable, AStackStandsBesideTheCellsOfItsRow) {
  ControlTableLog log;
  LControlTable table;
  table.Row().Control(30, 10, log.Maker("label")).Stack();
  table.Row().Control(50, 20, log.Maker("first")).Space(4);
  table.Row().Control(40, 20, log.Maker("second"));
  table.EndStack().Gap(6).Control(10, 10, log.Maker("after"), LControlTable::Align::kTop);
  table.Space(3).Row().Control(20, 5, log.Maker("under"));
  table.Place(0, 0);
  // The stack is 50 wide and 20 + 4 + 20 tall; the label is centred on that height.
  const std::vector<Made> expected = {
      {"label", {0, 17, 30, 10}}, {"first", {30, 0, 50, 20}}, {"second", {30, 24, 40, 20}},
      {"after", {86, 0, 10, 10}}, {"under", {0, 47, 20, 5}},
  };
  EXPECT_EQ(log.made, expected);
  EXPECT_EQ(table.Width(), 96);
  EXPECT_EQ(table.Height(), 52);
}

}  // namespace
