// The main window's constant tables: its menu bar, keyboard accelerators, file-list columns,
// toolbar tabs and control tooltips, and the texts of the output formats it offers.
#pragma once

#include <cstdint>

#include "gui/framework/LControlFlags.h"
#include "gui/framework/LMenu.h"
#include "gui/framework/LWindowTypes.h"
#include "gui/windows/LTabbedToolBar.h"

// Control ids of the main window.
enum : int32_t {
  kMainToolBar = 2000,
  kMainFileList = 2070,
  kMainEmptyListArea = 2071,
  kMainListSeparator = 2072,
  kMainOpenOutputFolder = 2074,
  kMainOutputSeparator = 2075,
  kMainOutputCheckSeparator = 2076,
  kMainSaveToSource = 2077,
  kMainCopyStructure = 2078,
  kMainOutputFolderBox = 2079,
  kMainOutputFormatBox = 2080,
  kMainPreviewPane = 2081,
  kMainPreviewTabs = 2082,
  kMainPreviewNext = 2084,
  kMainPreviewPrevious = 2085,
  kMainEffectsButton = 2086,
  kMainBrowseFolder = 2068,
  kMainConvertButton = 2069,
  kMainEncoderSettings = 2018,
  kMainFolderLabel = 2135,
  kMainFormatLabel = 2136,
};

// Commands of the main window that more than one file names.
enum : int32_t {
  kCmdAddFolder = 2001,
  kCmdAddFiles = 2002,
  kCmdConvert = 2004,
  kCmdCombine = 2005,
  kCmdPrint = 2006,
  kCmdPrintMany = 2007,
  kCmdEmail = 2008,
  kCmdSettings = 2009,
  kCmdRemoveAll = 2012,
  kCmdRemoveSelected = 2013,
  kCmdSelectAll = 2015,
  kCmdSelectNone = 2016,
  kCmdBrowseOutput = 2017,
  kCmdOpenSourceFolder = 2019,
  kCmdListRightClick = 2020,
  kCmdPreview = 2021,
  kCmdOpenOutputFolder = 2023,
  kCmdRevealLastOutput = 2024,
  kCmdRevealLastRun = 2025,
  kCmdRecentFiles = 2046,
  kCmdRecentFirst = 2047,
  kCmdRecentLast = 2056,
  kCmdSortFirst = 2057,
  kCmdSortLast = 2062,
  kCmdTitleTimer = 2063,
  kCmdListClick = 2064,
  kCmdSelectionChanged = 2065,
  kCmdExitTimer = 2066,
  kCmdPreviewTabChanged = 2083,
  kCmdEffects = 2086,
  kCmdCompress = 2109,
  kCmdRemoveDropDown = 2264,
  kCmdRemoveMenu = 2265,
  kCmdPrintDropDown = 2266,
  kCmdPrintMenu = 2267,
  kCmdMenuOpening = 2268,
  kCmdFormatChanged = 2253,
  kCmdCompressSvg = 2257,
  kCmdVectorizeButton = 2259,
  kCmdVectorize = 2260,
  kCmdVectorization = 2261,
  kCmdAsciiArt = 2045,
};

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

extern const LToolTipEntry kMainControlTips[];
extern const int kMainControlTipCount;

// The descriptive text of a registry format in the output-format box ("PNG - Portable Network
// Graphics"); null for a format without one.
const char* OutputFormatDescription(int32_t formatId);
// The formats the output-format box lists first, in order.
extern const int32_t kPopularOutputFormats[12];
