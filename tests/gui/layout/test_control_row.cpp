// A row of controls placed from both ends: places, the room between, and the same row at scale 2.
#include <gtest/gtest.h>

#include <vector>

#include "gui/layout/LControlRow.h"

namespace {

// A folder row: a label at the left, Convert, a check box and two buttons from the right, and
// the box between them. The places, then the box's width.
std::vector<int> FolderRow(int scale, int width) {
  const int m = 10 * scale;
  LControlRow row(5 * scale, 5 * scale + width * scale);
  std::vector<int> places;
  places.push_back(row.FromRight(120 * scale, m));
  places.push_back(row.FromRight(200 * scale, 2 * m));
  places.push_back(row.FromRight(130 * scale, 2 * m));
  places.push_back(row.FromRight(100 * scale, m));
  places.push_back(row.FromLeft(90 * scale, m));
  places.push_back(row.Left() + m);
  places.push_back(row.Room(m));
  return places;
}

}  // namespace

TEST(ControlRow, PlacesFromBothEndsAndTheBoxTakesTheRoomBetween) {
  // 5 + 1000 = 1005: Convert at 1005 - 10 - 120; then 20 before it, and so on; the label after a
  // gap at 15, the box a gap after the label (115) up to a gap before the first button.
  EXPECT_EQ(FolderRow(1, 1000), (std::vector<int>{875, 655, 505, 395, 15, 115, 270}));
}

TEST(ControlRow, ScaleTwoDoublesEveryPlaceAndWidth) {
  for (int width : {400, 700, 1000, 1600}) {
    std::vector<int> doubled;
    for (int v : FolderRow(1, width)) doubled.push_back(2 * v);
    EXPECT_EQ(FolderRow(2, width), doubled) << "width " << width;
  }
}

TEST(ControlRow, RoomIsNeverNegativeWhenTheControlsMeet) {
  struct Case {
    int width, room;
  } cases[] = {{300, 0}, {700, 0}, {730, 0}, {731, 1}, {800, 70}};
  // The fixed controls and their gaps take 730 of the width at scale 1.
  for (const Case& c : cases) EXPECT_EQ(FolderRow(1, c.width).back(), c.room) << "width " << c.width;
}
