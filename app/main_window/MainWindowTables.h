// The main window's constant tables: its menu bar, keyboard accelerators, file-list columns,
// toolbar tabs and control tooltips.
#pragma once

#include <cstdint>

#include "app/dialogs/LWelcomeOverlay.h"
#include "app/shell/MainWindowCommands.h"
#include "gui/framework/LControlFlags.h"
#include "gui/framework/LMenu.h"
#include "gui/framework/LWindowTypes.h"
#include "gui/windows/LTabbedToolBar.h"

// The menu bar with and without the recent-files item (75 and 72 rows).
extern const MenuTemplateEntry kMainMenuWithRecent[];
extern const int kMainMenuWithRecentCount;
extern const MenuTemplateEntry kMainMenuWithoutRecent[];
extern const int kMainMenuWithoutRecentCount;
// The items of the Filters submenu that takes the place of "Filters..." (2092).
extern const MenuTemplateEntry kFiltersMenu[];
extern const int kFiltersMenuCount;

// The keyboard accelerators, for the menus (key equivalents) and for the toolbar and tooltips.
extern const MenuAcceleratorEntry kMainMenuKeys[];
extern const int kMainMenuKeyCount;
extern const LAcceleratorEntry kMainAccelerators[];
extern const int kMainAcceleratorCount;

// The file list's six columns; "Status" is wider with the flag that shows output sizes.
const LVColDynamicGlobal* MainFileListColumns();
enum : int { kColumnImage, kColumnFormat, kColumnSize, kColumnFolder, kColumnEffects, kColumnStatus };

// The toolbar's tabs: Home (without the dropped variants), Edit, Effects (with "Iwld") and Help.
struct MainToolBarChoices {
  bool removeDropDown = false;  // the Remove button with a menu replaces the plain one
  bool printDropDown = false;
  bool email = false;
  bool vectorize = false;
  bool effectsTab = false;
};
// Fills the table into storage that the caller keeps while the toolbar lives.
struct MainToolBarTables {
  LToolBar::ToolBarItem home[24];
  LTabbedToolBarTabDef tabs[5];
};
void BuildMainToolBar(const MainToolBarChoices& choices, MainToolBarTables* out);

// The welcome overlay's tips, each at the control it names.
extern const LHelpEntry kMainWindowHelpEntries[7];

extern const LToolTipEntry kMainControlTips[];
extern const int kMainControlTipCount;
