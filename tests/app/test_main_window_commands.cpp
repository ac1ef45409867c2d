// The main window's command table: every command reaches its own handler, and no command's
// enabled state is decided twice in one place.
#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window/MainWindowCommandIndex.h"
#include "app/main_window/QVConversionCommands.h"
#include "app/main_window/QVEffectsCommands.h"
#include "app/main_window/QVFileCommands.h"
#include "app/main_window/QVOutputCommands.h"
#include "app/main_window/QVPrintEmailCommands.h"
#include "app/main_window/QVSettingsCommands.h"
#include "app/main_window/QVToolCommands.h"
#include "app/main_window/QVWebPageCommands.h"
#include "app/shell/MainWindowCommands.h"
#include "services/help/QVShareIconStrip.h"
#include "services/help/ShareLinks.h"
#include "services/suite/QVSuiteLauncherPanel.h"

TEST(MainWindowCommandTable, EachCommandReachesItsOwnRow) {
  for (const QVMainCommand& row : MainCommandTable()) {
    if (!row.handle) continue;
    for (int32_t id = row.first; id <= row.last; ++id) {
      SCOPED_TRACE(testing::Message() << "command " << id);
      EXPECT_EQ(FindMainCommandHandler(id), &row);
    }
  }
  // Commands that a part acts on (the effects) have no handler here.
  EXPECT_EQ(FindMainCommandHandler(kCmdCrop), nullptr);
  EXPECT_EQ(FindMainCommandHandler(kMainEffectsButton), nullptr);
}

// Each row serves one listed id, one listed run or listed ids one after another, and no two rows
// with handlers share an id: the first would take the other's commands from it. (Two rows that
// decide an id's enabled state in one place are OneRulePerCommandAndPlace's.)
TEST(MainWindowCommandTable, RowsServeListedIdsAndNeverOverlap) {
  const std::span<const QVMainCommand> rows = MainCommandTable();
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << rows[i].first << ".." << rows[i].last);
    EXPECT_TRUE(IsMainWindowIdSpan(rows[i].first, rows[i].last));
    for (size_t j = i + 1; j < rows.size(); ++j) {
      const bool overlap = rows[i].first <= rows[j].last && rows[j].first <= rows[i].last;
      EXPECT_FALSE(overlap && rows[i].handle && rows[j].handle)
          << "and row " << rows[j].first << ".." << rows[j].last;
    }
  }
  // What the check refuses: an id of no list, a run cut short, a run reaching past its end.
  EXPECT_FALSE(IsMainWindowIdSpan(2011, 2011));
  EXPECT_FALSE(IsMainWindowIdSpan(kCmdRecentFirst, kCmdRecentLast - 1));
  EXPECT_FALSE(IsMainWindowIdSpan(kCmdSortFirst, kCmdSortLast + 1));
  EXPECT_TRUE(IsMainWindowIdSpan(kCmdFilterPresetFirst, kCmdFilterPresetLast));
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

// Each family owns its commands: no command is handled or ruled by two families, or by a family
// and the window's own rows, and dispatch reaches the family's handler for each of them.
TEST(MainWindowCommandFamilies, EachCommandHasOneOwner) {
  struct Owned {
    const QVCommandFamily* family;
    std::vector<int32_t> mustHandle;  // commands dispatch must reach in this family
  };
  const Owned families[] = {
      {&QVConversionCommands::Family(), {kCmdConvert, kMainConvertButton}},
      {&QVSettingsCommands::Family(), {kCmdSettings, kMainEncoderSettings}},
      {&QVEffectsCommands::Family(), {kCmdWatermarkMenu, kCmdHomeEffectsMenu}},
      {&QVFileCommands::Family(),
       {kCmdAddFolder, kCmdAddFiles, kCmdOpenSourceFolder, kCmdRemoveAll, kCmdSelectAll, kCmdRemoveSelected,
        kCmdRemoveDropDown, kCmdSelectNone, kCmdListRightClick, kCmdListClick, kCmdSelectionChanged, kCmdRemoveMenu,
        kCmdRecentFirst, kCmdRecentLast, kCmdSortFirst, kCmdSortLast}},
      {&QVOutputCommands::Family(),
       {kCmdOpenOutputFolder, kMainOpenOutputFolder, kCmdBrowseOutput, kMainBrowseFolder, kMainSaveToSource,
        kMainCopyStructure, kMainOutputFolderBox, kCmdFormatChanged}},
      {&QVToolCommands::Family(), {kCmdPreview, kCmdCompressPdf, kCmdCompress, kCmdCompressSvg, kCmdVectorize, kCmdCombine}},
      {&QVPrintEmailCommands::Family(), {kCmdPrint, kCmdPrintDropDown, kCmdPrintMany, kCmdPrintMenu, kCmdEmail}},
      {&QVWebPageCommands::Family(),
       {kHideShareIconsCommand, kShowShareIconsCommand, kShowShareIconsAgainCommand, kShareFacebookCommand,
        kShareTwitterCommand, kShareLinkedInCommand, kLikeOnFacebookCommand, kSuiteLauncherCommand}},
  };
  std::map<int32_t, std::string> handledBy, ruledBy;
  for (const QVMainCommand& row : MainCommandTable()) {
    std::string owner = "the window";
    for (const Owned& f : families) {
      for (const QVMainCommand& own : f.family->commands) {
        if (own.first == row.first && own.handle == row.handle && own.enabled == row.enabled) owner = f.family->name;
      }
    }
    for (int32_t id = row.first; id <= row.last; ++id) {
      if (row.handle) {
        EXPECT_TRUE(handledBy.emplace(id, owner).second) << id << " by " << owner << " and " << handledBy[id];
      }
      if (row.enabled) {
        EXPECT_TRUE(ruledBy.emplace(id, owner).second) << id << " by " << owner << " and " << ruledBy[id];
      }
    }
  }
  for (const Owned& f : families) {
    SCOPED_TRACE(f.family->name);
    EXPECT_FALSE(f.family->commands.empty());
    for (int32_t id : f.mustHandle) EXPECT_EQ(handledBy[id], f.family->name) << id;
  }
  // Convert is the conversion's: it converts a batch, or writes one HTML5 page of the selection.
  EXPECT_EQ(handledBy[kCmdConvert], "conversion");
}
