// Controls declared as rows of a layout table: each is made once, in the order declared, where
// the rows above it and the frames round it put it; a taller control grows its row, moves the
// rows below and grows its frame.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "gui/layout/LControlTable.h"

namespace {

struct Made {
  std::string name;
  std::array<int, 4> rect;
  bool operator==(const Made&) const = default;
};

void PrintTo(const Made& m, std::ostream* out) {
  *out << m.name << " {" << m.rect[0] << ", " << m.rect[1] << ", " << m.rect[2] << ", "
       << m.rect[3] << "}";
}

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

// Placed in a box, a table gives the room beyond its size to what stretches: the tabs beside a
// fixed caption take the rest of the width, the list and the picture the rest of the height (the
// rows under them keep their sizes, at the foot), and a spring keeps Close at the right edge.
TEST(ControlTable, StretchingCellsShareTheRoomOfTheBox) {
  ControlTableLog log;
  const auto kTop = LControlTable::Align::kTop;
  LControlTable table;
  table.Row().Control(30, 10, log.Maker("caption")).Control(0, 10, log.Maker("tabs")).Stretch(1);
  table.Row().Stack();
  table.Row().Control(30, 0, log.Maker("list")).Stretch(0, 1);
  table.Space(4).Row().Control(20, 8, log.Maker("check"));
  table.EndStack().Stack();
  table.Row().Control(0, 0, log.Maker("picture")).Stretch(1, 1);
  table.Row().Gap(2).Control(8, 8, log.Maker("next"));
  table.EndStack();
  table.Row().Control(12, 6, log.Maker("fit")).Spring().Control(16, 9, log.Maker("close"), kTop).Gap(3);
  table.Place(5, 7, 200, 100);
  // The rows need 10 + 12 + 9 of the 100: the middle one takes the other 69.
  const std::vector<Made> expected = {
      {"caption", {5, 7, 30, 10}}, {"tabs", {35, 7, 170, 10}},  {"list", {5, 17, 30, 69}},
      {"check", {5, 90, 20, 8}},   {"picture", {35, 17, 170, 73}}, {"next", {37, 90, 8, 8}},
      {"fit", {5, 99, 12, 6}},     {"close", {186, 98, 16, 9}},
  };
  EXPECT_EQ(log.made, expected);
  EXPECT_EQ(table.Width(), 40);  // the stacks side by side
  EXPECT_EQ(table.Height(), 31);
}

// In a column that stretches, every frame spans it, the ones whose rows hold nothing that
// stretches too; without a box the column is as wide as its widest row.
TEST(ControlTable, FramesSpanAStretchingColumn) {
  auto declare = [](ControlTableLog& log, int width) {
    LControlTable table;
    table.Frame(2, 5, 3, 4, log.Maker("group"));
    table.Row().Control(40, 10, log.Maker("label")).Control(0, 10, log.Maker("field")).Stretch(1);
    table.Row().Control(20, 10, log.Maker("check"));
    table.EndFrame().Space(6);
    table.Frame(1, 1, 1, 1, log.Maker("second"));
    table.Row().Control(10, 10, log.Maker("small"));
    table.EndFrame();
    table.Place(0, 0, width, 0);
  };
  ControlTableLog wide, own;
  declare(wide, 100);
  declare(own, 0);
  const std::vector<Made> spanning = {
      {"group", {0, 0, 100, 29}},  {"label", {2, 5, 40, 10}},   {"field", {42, 5, 55, 10}},
      {"check", {2, 15, 20, 10}},  {"second", {0, 35, 100, 12}}, {"small", {1, 36, 10, 10}},
  };
  EXPECT_EQ(wide.made, spanning);
  const std::vector<Made> own_size = {
      {"group", {0, 0, 45, 29}},  {"label", {2, 5, 40, 10}},  {"field", {42, 5, 0, 10}},
      {"check", {2, 15, 20, 10}}, {"second", {0, 35, 45, 12}}, {"small", {1, 36, 10, 10}},
  };
  EXPECT_EQ(own.made, own_size);
}

// A box narrower than the table takes width from the cells that give way, the rightmost first and
// each down to its least, a stack as much as its rows can give; below every least, the table keeps
// its least width. A shifted control stands that far off its cell.
TEST(ControlTable, CellsGiveWayFromTheRightInANarrowBox) {
  auto declare = [](ControlTableLog& log, LControlTable& table) {
    table.Row().Stack();
    table.Row().Control(30, 10, log.Maker("label")).Gap(5);
    table.Control(100, 10, log.Maker("field")).GiveWay(40);
    table.Row().Control(90, 10, log.Maker("wide")).GiveWay(50);
    table.EndStack().Gap(5).Control(50, 10, log.Maker("button")).GiveWay(20).Shift(0, -2, 0, 4);
  };
  struct Case {
    int width;
    std::vector<Made> made;
  };
  const Case cases[] = {
      {0,
       {{"label", {0, 0, 30, 10}}, {"field", {35, 0, 100, 10}}, {"wide", {0, 10, 90, 10}}, {"button", {140, 3, 50, 14}}}},
      {160,
       {{"label", {0, 0, 30, 10}}, {"field", {35, 0, 100, 10}}, {"wide", {0, 10, 90, 10}}, {"button", {140, 3, 20, 14}}}},
      {120,
       {{"label", {0, 0, 30, 10}}, {"field", {35, 0, 60, 10}}, {"wide", {0, 10, 90, 10}}, {"button", {100, 3, 20, 14}}}},
      {90,
       {{"label", {0, 0, 30, 10}}, {"field", {35, 0, 40, 10}}, {"wide", {0, 10, 75, 10}}, {"button", {80, 3, 20, 14}}}},
  };
  for (const Case& c : cases) {
    ControlTableLog log;
    LControlTable table;
    declare(log, table);
    table.Place(0, 0, c.width);
    EXPECT_EQ(log.made, c.made) << "box " << c.width;
  }
  ControlTableLog log;
  LControlTable table;
  declare(log, table);
  EXPECT_TRUE(table.Fits(190));
  EXPECT_TRUE(table.Fits(100));
  EXPECT_FALSE(table.Fits(99));
}

// A control over another is centred on the other's place as the box stretches it, shift and all,
// and made right after it.
TEST(ControlTable, AControlOverAnotherIsCentredOnItsPlace) {
  ControlTableLog log;
  LControlTable table;
  table.Row().Control(0, 0, log.Maker("picture")).Stretch(1, 1).Shift(1, 0, 0, -1);
  table.Over(40, 9, log.Maker("note"));
  table.Row().Control(20, 8, log.Maker("fit"));
  table.Place(10, 5, 101, 60);
  const std::vector<Made> expected = {
      {"picture", {11, 5, 101, 51}}, {"note", {41, 26, 40, 9}}, {"fit", {10, 57, 20, 8}}};
  EXPECT_EQ(log.made, expected);
}

}  // namespace
