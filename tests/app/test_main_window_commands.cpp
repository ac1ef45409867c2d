// The main window's command table: every command reaches its own handler, and no command's
// enabled state is decided twice in one place.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "app/main_window/MainWindowCommandTable.h"
#include "app/main_window/MainWindowCommands.h"

TEST(MainWindowCommandTable, EachCommandReachesItsOwnRow) {
  for (const QVMainCommand& row : MainCommandTable()) {
    if (!row.handle) continue;
    for (int32_t id = row.first; id <= row.last; ++id) {
      SCOPED_TRACE(testing::Message() << "command " << id);
      EXPECT_EQ(FindMainCommandHandler(id), &row);
    }
  }
  // Commands that the families act on have no handler here.
  EXPECT_EQ(FindMainCommandHandler(kCmdCrop), nullptr);
  EXPECT_EQ(FindMainCommandHandler(kCmdSettings), nullptr);
}

TEST(MainWindowCommandTable, OneRulePerCommandAndPlace) {
  std::map<std::pair<int32_t, int>, int> rules;
  for (const QVMainCommand& row : MainCommandTable()) {
    if (!row.enabled) continue;
    EXPECT_NE(row.places, 0) << "command " << row.first << " has a rule shown nowhere";
    for (int32_t id = row.first; id <= row.last; ++id) {
      for (int place : {kPlaceMenu, kPlaceToolbar, kPlaceControl}) {
        if (row.places & place) {
          EXPECT_EQ(++rules[std::make_pair(id, place)], 1) << "command " << id << " place " << place;
        }
      }
    }
  }
}
