// The main window's control and command ids, named after what they do. The numbers are the ids
// the window's menus, toolbar, accelerators, timers and stored layouts have always used.
#pragma once

#include <cstdint>

// X(name, id): one control, command or timer; R(name, first, last): a run of commands, one per
// item (recent files, list columns), named name##First and name##Last. Every id is listed once
// and no id falls in a run: the window dispatches through rows that serve one id or one run,
// the first row that takes an id wins, and MainWindowCommandIndex.cpp checks the list as it
// builds. An id that must stay another's twin is an alias below the list.
// clang-format off
#define QV_MAIN_WINDOW_IDS(X, R) \
  /* ---- controls */                                                                      \
  X(kMainToolBar, 2000)                                                                    \
  X(kMainEncoderSettings, 2018) /* the output panel's "Compression Settings..." button */  \
  X(kMainBrowseFolder, 2068)                                                               \
  X(kMainConvertButton, 2069)                                                              \
  X(kMainFileList, 2070)                                                                   \
  X(kMainEmptyListArea, 2071)                                                              \
  X(kMainListSeparator, 2072)                                                              \
  X(kMainOpenOutputFolder, 2074)                                                           \
  X(kMainOutputSeparator, 2075)                                                            \
  X(kMainOutputCheckSeparator, 2076)                                                       \
  X(kMainSaveToSource, 2077)                                                               \
  X(kMainCopyStructure, 2078)                                                              \
  X(kMainOutputFolderBox, 2079)                                                            \
  X(kMainOutputFormatBox, 2080)                                                            \
  X(kMainPreviewPane, 2081)                                                                \
  X(kMainPreviewTabs, 2082)                                                                \
  X(kMainPreviewNext, 2084)                                                                \
  X(kMainPreviewPrevious, 2085)                                                            \
  X(kMainFolderLabel, 2135)                                                                \
  X(kMainFormatLabel, 2136)                                                                \
  /* ---- the file list and its files */                                                   \
  X(kCmdAddFolder, 2001)                                                                   \
  X(kCmdAddFiles, 2002)                                                                    \
  X(kCmdRemoveAll, 2012)                                                                   \
  X(kCmdRemoveSelected, 2013)                                                              \
  X(kCmdSelectAll, 2015)                                                                   \
  X(kCmdSelectNone, 2016)                                                                  \
  X(kCmdOpenSourceFolder, 2019)                                                            \
  X(kCmdListRightClick, 2020)                                                              \
  X(kCmdPreview, 2021)                                                                     \
  X(kCmdRecentFiles, 2046)                                                                 \
  R(kCmdRecent, 2047, 2056) /* one per recent file */                                      \
  R(kCmdSort, 2057, 2062) /* one per list column */                                        \
  X(kCmdListClick, 2064)                                                                   \
  X(kCmdSelectionChanged, 2065)                                                            \
  X(kCmdRemoveDropDown, 2264) /* the Remove button that has a menu */                      \
  X(kCmdRemoveMenu, 2265)                                                                  \
  /* ---- output and conversion */                                                         \
  X(kCmdConvert, 2004)                                                                     \
  X(kCmdBrowseOutput, 2017)                                                                \
  X(kCmdOpenOutputFolder, 2023)                                                            \
  X(kCmdRevealLastOutput, 2024)                                                            \
  X(kCmdRevealLastRun, 2025)                                                               \
  X(kCmdFormatChanged, 2253)                                                               \
  /* ---- tools, print and e-mail */                                                       \
  X(kCmdCombine, 2005)                                                                     \
  X(kCmdPrint, 2006)                                                                       \
  X(kCmdPrintMany, 2007)                                                                   \
  X(kCmdEmail, 2008)                                                                       \
  X(kCmdSettings, 2009)                                                                    \
  X(kCmdPhotoEditor, 2042)                                                                 \
  X(kCmdRemoveBackground, 2044)                                                            \
  X(kCmdAsciiArt, 2045)                                                                    \
  X(kCmdCompress, 2109)                                                                    \
  X(kCmdCompressSvg, 2257)                                                                 \
  X(kCmdCompressPdf, 2258)                                                                 \
  X(kCmdVectorizeButton, 2259)                                                             \
  X(kCmdVectorize, 2260)                                                                   \
  X(kCmdVectorization, 2261)                                                               \
  X(kCmdPrintDropDown, 2266) /* the Print button that has a menu */                        \
  X(kCmdPrintMenu, 2267)                                                                   \
  X(kCmdMenuOpening, 2268)                                                                 \
  X(kCmdSaveAsciiText, 2270) /* the ASCII-art tool's Save As menu */                       \
  X(kCmdSaveAsciiRtf, 2271)                                                                \
  /* ---- effects: each opens the effects window at its effect */                          \
  X(kCmdEffects, 2086)                                                                     \
  X(kCmdResize, 2087)                                                                      \
  X(kCmdFlip, 2088)                                                                        \
  X(kCmdRotate, 2089)                                                                      \
  X(kCmdWatermarkText, 2090)                                                               \
  X(kCmdWatermarkImage, 2091)                                                              \
  X(kCmdFilters, 2092)                                                                     \
  X(kCmdCrop, 2093)                                                                        \
  X(kCmdOilPaint, 2094)                                                                    \
  X(kCmdVignette, 2095)                                                                    \
  X(kCmdAutoFix, 2096)                                                                     \
  X(kCmdBrick, 2097)                                                                       \
  X(kCmdBorder, 2098)                                                                      \
  X(kCmdSharpen, 2099)                                                                     \
  X(kCmdTemperature, 2100)                                                                 \
  X(kCmdBrightness, 2101)                                                                  \
  X(kCmdContrast, 2102)                                                                    \
  X(kCmdExposure, 2103)                                                                    \
  X(kCmdSaturation, 2104)                                                                  \
  X(kCmdColorCurves, 2105)                                                                 \
  X(kCmdPixelate, 2106)                                                                    \
  X(kCmdUnblur, 2107)                                                                      \
  X(kCmdNoiseReduction, 2108)                                                              \
  /* The toolbar's menus of effects. */                                                    \
  X(kCmdWatermarkMenu, 2114)                                                               \
  X(kCmdFiltersMenu, 2115)                                                                 \
  X(kCmdMoreEffectsMenu, 2116)                                                             \
  X(kCmdHomeEffectsMenu, 2117)                                                             \
  /* The Filters submenu's presets, in order. */                                           \
  X(kCmdFilterBlackAndWhite, 2118)                                                         \
  X(kCmdFilterSepia, 2119)                                                                 \
  X(kCmdFilterNegative, 2120)                                                              \
  X(kCmdFilterAutoLevels, 2121)                                                            \
  X(kCmdFilterVintage, 2122)                                                               \
  X(kCmdFilterColorBoost, 2123)                                                            \
  X(kCmdFilterOldPhoto, 2124)                                                              \
  X(kCmdFilterSunglow, 2125)                                                               \
  X(kCmdFilterRedwood, 2126)                                                               \
  X(kCmdFilterElectric, 2127)                                                              \
  X(kCmdFilterAqua, 2128)                                                                  \
  X(kCmdFilterOrchidLight, 2129)                                                           \
  X(kCmdFilterAmber, 2130)                                                                 \
  X(kCmdFilterNocturnal, 2131)                                                             \
  /* ---- the toolbar's tabs and help */                                                   \
  X(kMainHomeTab, 2110)                                                                    \
  X(kMainEditTab, 2113) /* also the Effects tab */                                         \
  X(kMainHelpTab, 2132)                                                                    \
  X(kCmdForum, 2133)                                                                       \
  X(kCmdFaq, 2134)                                                                         \
  /* ---- timers and the preview */                                                        \
  X(kCmdTitleTimer, 2063)                                                                  \
  X(kCmdExitTimer, 2066)                                                                   \
  X(kCmdPreviewTabChanged, 2083)

enum MainCommand : int32_t {
#define QV_MAIN_ID(name, id) name = id,
#define QV_MAIN_RUN(name, first, last) name##First = first, name##Last = last,
  QV_MAIN_WINDOW_IDS(QV_MAIN_ID, QV_MAIN_RUN)
#undef QV_MAIN_RUN
#undef QV_MAIN_ID
  // The Effects button sends the Effects command.
  kMainEffectsButton = kCmdEffects,
  // The Filters submenu's presets, served by one row.
  kCmdFilterPresetFirst = kCmdFilterBlackAndWhite,
  kCmdFilterPresetLast = kCmdFilterNocturnal,
};
// clang-format on

// The refresh after a change of the selection runs on a timer of the same id as the change.
constexpr int32_t kMainRefreshTimer = kCmdSelectionChanged;
