// The main window's control and command ids, named after what they do. The numbers are the ids
// the window's menus, toolbar, accelerators, timers and stored layouts have always used.
#pragma once

#include <cstdint>

enum MainCommand : int32_t {
  // ---- controls
  kMainToolBar = 2000,
  kMainEncoderSettings = 2018,  // the output panel's "Compression Settings..." button
  kMainBrowseFolder = 2068,
  kMainConvertButton = 2069,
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
  kMainFolderLabel = 2135,
  kMainFormatLabel = 2136,

  // ---- the file list and its files
  kCmdAddFolder = 2001,
  kCmdAddFiles = 2002,
  kCmdRemoveAll = 2012,
  kCmdRemoveSelected = 2013,
  kCmdSelectAll = 2015,
  kCmdSelectNone = 2016,
  kCmdOpenSourceFolder = 2019,
  kCmdListRightClick = 2020,
  kCmdPreview = 2021,
  kCmdRecentFiles = 2046,
  kCmdRecentFirst = 2047,  // one per recent file, to kCmdRecentLast
  kCmdRecentLast = 2056,
  kCmdSortFirst = 2057,  // one per list column, to kCmdSortLast
  kCmdSortLast = 2062,
  kCmdListClick = 2064,
  kCmdSelectionChanged = 2065,
  kCmdRemoveDropDown = 2264,  // the Remove button that has a menu
  kCmdRemoveMenu = 2265,

  // ---- output and conversion
  kCmdConvert = 2004,
  kCmdBrowseOutput = 2017,
  kCmdOpenOutputFolder = 2023,
  kCmdRevealLastOutput = 2024,
  kCmdRevealLastRun = 2025,
  kCmdFormatChanged = 2253,

  // ---- tools, print and e-mail
  kCmdCombine = 2005,
  kCmdPrint = 2006,
  kCmdPrintMany = 2007,
  kCmdEmail = 2008,
  kCmdSettings = 2009,
  kCmdPhotoEditor = 2042,
  kCmdRemoveBackground = 2044,
  kCmdAsciiArt = 2045,
  kCmdCompress = 2109,
  kCmdCompressSvg = 2257,
  kCmdCompressPdf = 2258,
  kCmdVectorizeButton = 2259,
  kCmdVectorize = 2260,
  kCmdVectorization = 2261,
  kCmdPrintDropDown = 2266,  // the Print button that has a menu
  kCmdPrintMenu = 2267,
  kCmdMenuOpening = 2268,
  kCmdSaveAsciiText = 2270,  // the ASCII-art tool's Save As menu
  kCmdSaveAsciiRtf = 2271,

  // ---- effects: each opens the effects window at its effect
  kCmdEffects = 2086,
  kCmdResize = 2087,
  kCmdFlip = 2088,
  kCmdRotate = 2089,
  kCmdWatermarkText = 2090,
  kCmdWatermarkImage = 2091,
  kCmdFilters = 2092,
  kCmdCrop = 2093,
  kCmdOilPaint = 2094,
  kCmdVignette = 2095,
  kCmdAutoFix = 2096,
  kCmdBrick = 2097,
  kCmdBorder = 2098,
  kCmdSharpen = 2099,
  kCmdTemperature = 2100,
  kCmdBrightness = 2101,
  kCmdContrast = 2102,
  kCmdExposure = 2103,
  kCmdSaturation = 2104,
  kCmdColorCurves = 2105,
  kCmdPixelate = 2106,
  kCmdUnblur = 2107,
  kCmdNoiseReduction = 2108,
  // The toolbar's menus of effects.
  kCmdWatermarkMenu = 2114,
  kCmdFiltersMenu = 2115,
  kCmdMoreEffectsMenu = 2116,
  kCmdHomeEffectsMenu = 2117,
  // The Filters submenu's presets, in order.
  kCmdFilterBlackAndWhite = 2118,
  kCmdFilterSepia = 2119,
  kCmdFilterNegative = 2120,
  kCmdFilterAutoLevels = 2121,
  kCmdFilterVintage = 2122,
  kCmdFilterColorBoost = 2123,
  kCmdFilterOldPhoto = 2124,
  kCmdFilterSunglow = 2125,
  kCmdFilterRedwood = 2126,
  kCmdFilterElectric = 2127,
  kCmdFilterAqua = 2128,
  kCmdFilterOrchidLight = 2129,
  kCmdFilterAmber = 2130,
  kCmdFilterNocturnal = 2131,
  kCmdFilterPresetFirst = kCmdFilterBlackAndWhite,
  kCmdFilterPresetLast = kCmdFilterNocturnal,

  // ---- the toolbar's tabs and help
  kMainHomeTab = 2110,
  kMainEditTab = 2113,  // also the Effects tab
  kMainHelpTab = 2132,
  kCmdForum = 2133,
  kCmdFaq = 2134,

  // ---- timers and the preview
  kCmdTitleTimer = 2063,
  kCmdExitTimer = 2066,
  kCmdPreviewTabChanged = 2083,
};

// The refresh after a change of the selection runs on a timer of the same id as the change.
constexpr int32_t kMainRefreshTimer = kCmdSelectionChanged;
