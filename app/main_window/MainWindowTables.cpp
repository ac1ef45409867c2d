/*
 * Holds the main window's fixed tables for menus, shortcuts, columns, toolbar, help tips and
 * tooltips, and assembles the toolbar from them. Most tables are plain data that other code walks
 * by an exported count or up to an empty closing row. Two parts depend on the running program: the
 * width of the Status column follows a feature flag, and BuildMainToolBar filters the Home rows
 * and adds the Effects tab by the caller's choices. Menus, shortcuts and toolbar rows are tied
 * together by command numbers, so one command may appear in several tables.
 */
#include "app/main_window/MainWindowTables.h"

#include <cstring>

#include "base/settings/QVFeatures.h"

namespace {

// The maker's companion programs ("Launch", "Suite" and the hand-over items of "Tools") are not
// part of this build: their rows are left out.
#define QV_FILE_MENU_HEAD                                                                    \
  {-1, "F&ile", 0}, {kCmdAddFiles, "&Add file(s)...", 0}, {kCmdAddFolder, "Add &folder...", 0}, \
      {0, nullptr, 0}, {kCmdSelectAll, "&Select all files", 0},                                \
      {kCmdRemoveSelected, "Re&move selected files", 0},                                       \
      {kCmdRemoveAll, "&Remove all files", 0}, {0, nullptr, 0},                                \
      {kCmdPreview, "Previe&w selected image...", 0},                                           \
      {kCmdOpenSourceFolder, "Open fol&der of the selected image", 0},                          \
      {kCmdOpenOutputFolder, "&Open output folder", 0}, {kCmdConvert, "Con&vert", 0},          \
      {kCmdCombine, "&Combine...", 0}, {0, nullptr, 0}, {kCmdPrint, "&Print", 0},                \
      {kCmdPrintMany, "Print Ma&ny Images on a Page", 0}

// Stops after Temperature so that a table can slip its Unblur row in before the tail. The macros
// end without a comma; the table that uses them supplies it.
#define QV_EFFECTS_MENU_HEAD                                                                 \
  {-1, "Effe&cts", 0}, {kCmdAutoFix, "&Auto Color and Contrast...", 0},                        \
      {kCmdBrick, "Bric&k...", 0}, {kCmdBrightness, "Bri&ghtness...", 0},                      \
      {kCmdBorder, "&Border...", 0}, {kCmdColorCurves, "&Color Curves...", 0},                 \
      {kCmdContrast, "Co&ntrast...", 0}, {kCmdCrop, "Cr&op...", 0},                            \
      {kCmdExposure, "&Exposure...", 0}, {kCmdFilters, "&Filters...", 0},                      \
      {kCmdFlip, "F&lip...", 0}, {kCmdOilPaint, "Oil &Paint...", 0},                           \
      {kCmdNoiseReduction, "Noise Re&duction...", 0}, {kCmdPixelate, "Pi&xelate...", 0},       \
      {kCmdResize, "&Resize...", 0}, {kCmdRotate, "Ro&tate...", 0},                            \
      {kCmdSaturation, "&Saturation...", 0}, {kCmdSharpen, "S&harpen...", 0},                  \
      {kCmdTemperature, "Te&mperature...", 0}

// Goes beyond the Effects menu: after closing it with a -1 row without a title, it adds the whole
// Tools menu and closes that as well. A -1 row with a title opens a menu, and a 0 row without one
// divides items inside it.
#define QV_EFFECTS_MENU_TAIL                                                                 \
  {kCmdVectorization, "Vectori&zation...", 0}, {kCmdVignette, "&Vignette...", 0},              \
      {kCmdWatermarkImage, "Watermark &Image...", 0},                                         \
      {kCmdWatermarkText, "&Watermark Text...", 0}, {-1, nullptr, 0}, {-1, "&Tools", 0},       \
      {kCmdVectorize, "Convert to &Vector...", 0},                                            \
      {kCmdCompressSvg, "&Compress selected SVG file...", 0},                                 \
      {kCmdAsciiArt, "Convert image to &ASCII art...", 0}, {-1, nullptr, 0}

}  // namespace

// The file head leaves its menu open, so the Recent Files row can follow before the -1 row closes
// it.
const MenuTemplateEntry kMainMenuWithRecent[] = {
    QV_FILE_MENU_HEAD,    {kCmdRecentFiles, "Recen&t Files", 0}, {-1, nullptr, 0},
    QV_EFFECTS_MENU_HEAD, {kCmdUnblur, "&Unblur...", 0},         QV_EFFECTS_MENU_TAIL,
};
// The header declares the array without a size, so other files cannot work out its length and need
// this count. It follows the table by itself when rows change.
const int kMainMenuWithRecentCount = int(std::size(kMainMenuWithRecent));

// Differs from the table above by two rows: it has neither Recent Files nor Unblur.
const MenuTemplateEntry kMainMenuWithoutRecent[] = {
    QV_FILE_MENU_HEAD, {-1, nullptr, 0}, QV_EFFECTS_MENU_HEAD, QV_EFFECTS_MENU_TAIL,
};
const int kMainMenuWithoutRecentCount = int(std::size(kMainMenuWithoutRecent));

// ToolbarPopupItems copies command and title from here, so the order of these rows is also the
// order in the toolbar's Filters popup.
const MenuTemplateEntry kFiltersMenu[] = {
    {kCmdFilterBlackAndWhite, "&Black and White...", 0},
    {kCmdFilterSepia, "&Sepia...", 0},
    {kCmdFilterNegative, "Ne&gative...", 0},
    {kCmdFilterAutoLevels, "Auto &Levels...", 0},
    {kCmdFilterVintage, "&Vintage...", 0},
    {kCmdFilterColorBoost, "&Color Boost...", 0},
    {kCmdFilterOldPhoto, "Old &Photo...", 0},
    {kCmdFilterSunglow, "S&unglow...", 0},
    {kCmdFilterRedwood, "&Redwood...", 0},
    {kCmdFilterElectric, "&Electric...", 0},
    {kCmdFilterAqua, "A&qua...", 0},
    {kCmdFilterOrchidLight, "&Orchid Light...", 0},
    {kCmdFilterAmber, "&Amber...", 0},
    {kCmdFilterNocturnal, "&Nocturnal...", 0},
};
const int kFiltersMenuCount = int(std::size(kFiltersMenu));

namespace {

// Each code joins a modifier bit and a key with OR. Both shortcut tables below use these names, so
// changing a value here changes the key in both, whereas a new shortcut has to be added to each
// table.
constexpr uint32_t kKeyOptionA = kLKeyOption | 'A', kKeyOptionF = kLKeyOption | 'F',
                   kKeyCommandA = kLKeyCommand | 'A',
                   kKeyCommandBackspace = kLKeyBackspace | kLKeyCommand,
                   kKeyOptionE = kLKeyOption | 'E', kKeyCommandE = kLKeyCommand | 'E',
                   kKeyCommandR = kLKeyCommand | 'R', kKeyOptionV = kLKeyOption | 'V',
                   kKeyF3 = kLKeyF3, kKeyCommandComma = kLKeyCommand | ',',
                   kKeyCommandP = kLKeyCommand | 'P', kKeyCommandW = kLKeyCommand | 'W';
constexpr int32_t kCommandClose = 0x636C6F73;  // 'clos'

// Wraps a bare code for kMainMenuKeys, whose rows hold an LKey where kMainAccelerators takes the
// number itself. It is not constexpr, so that table may be filled during start-up, and static
// initialisers in other files should not read it.
LKey Key(uint32_t code) {
  LKey key;
  key.code = code;
  return key;
}

}  // namespace

// Has two rows more than kMainMenuKeys: Command+A and Command+Backspace, which must stay out of
// the menus.
const LAcceleratorEntry kMainAccelerators[] = {
    {kKeyOptionA, kCmdAddFiles},   {kKeyOptionF, kCmdAddFolder},
    {kKeyCommandA, kCmdSelectAll}, {kKeyCommandBackspace, kCmdRemoveSelected},
    {kKeyOptionE, kCmdRemoveAll},  {kKeyCommandE, kCmdEffects},
    {kKeyCommandR, kCmdResize},    {kKeyOptionV, kCmdPreview},
    {kKeyF3, kCmdConvert},         {kKeyCommandComma, kCmdSettings},
    {kKeyCommandP, kCmdPrint},     {kKeyCommandW, kCommandClose},
};
const int kMainAcceleratorCount = int(std::size(kMainAccelerators));

// The menus carry every key but the two that text fields own (select all, delete a word): a
// menu's key would take them from a field of any window; the window's own key handler serves
// them while its list has the keys. Alt with F and E stay the window's keys for adding a folder
// and removing every file, so the File and Effects menus open by their second mnemonics (Alt+I,
// Alt+C) and no bar mnemonic takes a key the window has.
const MenuAcceleratorEntry kMainMenuKeys[] = {
    {Key(kKeyOptionA), kCmdAddFiles},  {Key(kKeyOptionF), kCmdAddFolder},
    {Key(kKeyOptionE), kCmdRemoveAll}, {Key(kKeyCommandE), kCmdEffects},
    {Key(kKeyCommandR), kCmdResize},   {Key(kKeyOptionV), kCmdPreview},
    {Key(kKeyF3), kCmdConvert},        {Key(kKeyCommandComma), kCmdSettings},
    {Key(kKeyCommandP), kCmdPrint},    {Key(kKeyCommandW), kCommandClose},
};
const int kMainMenuKeyCount = int(std::size(kMainMenuKeys));

// The rows must keep the order of kColumnImage to kColumnStatus in the header, since those numbers
// are positions in this list. The row with a null title ends it. The array is filled on the first
// call, so the feature flags have to be ready by then.
const LVColDynamicGlobal* MainFileListColumns() {
  // The flag is read once: the width of "Status" holds until the next start.
  static const LVColDynamicGlobal columns[] = {
      {"Image", 16, 0, false},
      {"Format", 10, 0, false},
      {"Size", 12, 0, false},
      {"Folder", 29, 0, false},
      {"Effects", 8, 2, false},
      {"Status", IsFeatureOn(Features::kShowOutputFileSize) ? 20 : 16, 0, false},
      {nullptr, 0, 0, false},
  };
  // The array is static, so the pointer stays valid after the return and the caller must not free
  // it.
  return columns;
}

namespace {

using Item = LToolBar::ToolBarItem;
// The kinds of toolbar row used below. The command of each kDropDown row has its own case in
// ToolbarPopupItems; a new drop-down needs one too, or its menu comes back empty.
constexpr uint8_t kButton = 0, kSplit = 3, kSeparator = 6, kDropDown = 16;

// Lists every variant side by side, including both forms of Remove and of Print, and is never
// shown as it stands. BuildMainToolBar picks the rows that apply. Because rows are skipped in
// place, the order here is the order on screen.
const Item kHomeItems[] = {
    {kButton, kCmdAddFiles, 405, nullptr, "Add File(s)", "Add one or more files to the list"},
    {kButton, kCmdAddFolder, 470, nullptr, "Add Folder", "Add a folder of files to the list"},
    {kSeparator, 0, 0, nullptr, nullptr, nullptr},
    {kButton, kCmdSelectAll, 407, nullptr, "Select All", "Select all files in the list"},
    {kButton, kCmdRemoveSelected, 408, nullptr, "Remove", "Remove selected file(s) from the list"},
    {kSplit, kCmdRemoveDropDown, 408, nullptr, "Remove", "Remove files from the list"},
    {kSeparator, 0, 0, nullptr, nullptr, nullptr},
    {kButton, kCmdResize, 409, nullptr, "Resize", "Resize image(s)"},
    {kButton, kCmdCompress, 459, nullptr, "Compress", "Compress image files"},
    {kButton, kCmdVectorizeButton, 460, nullptr, "Vectorize",
     "Convert raster images to scalable vector graphics."},
    {kButton, kCmdCombine, 410, nullptr, "Combine",
     "Merge selected images to a single DOCX, PDF, TIFF and HEIC file"},
    {kButton, kCmdPrint, 463, nullptr, "Print", "Print selected image"},
    {kSplit, kCmdPrintDropDown, 463, nullptr, "Print", "Print selected image"},
    {kDropDown, kCmdHomeEffectsMenu, 446, nullptr, "Effects", nullptr},
    {kButton, kCmdEmail, 462, nullptr, "Email", "Email selected image"},
    {kSeparator, 0, 0, nullptr, nullptr, nullptr},
    {kButton, kCmdSettings, 471, nullptr, "Settings", "Program preferences"},
    {kSeparator, 0, 0, nullptr, nullptr, nullptr},
};

// Handed to the toolbar unfiltered, unlike the Home rows. Resize sits on both tabs with the same
// command, so both buttons do the same.
const Item kEditItems[] = {
    {kButton, kCmdResize, 409, nullptr, "Resize", "Resize image(s)"},
    {kButton, kCmdCrop, 389, nullptr, "Crop", "Crop image(s)"},
    {kButton, kCmdFlip, 388, nullptr, "Flip", "Flip image(s)"},
    {kButton, kCmdRotate, 390, nullptr, "Rotate", "Rotate image(s)"},
    {kDropDown, kCmdWatermarkMenu, 394, nullptr, "Watermark", "Apply Watermark on image(s)"},
    {kDropDown, kCmdFiltersMenu, 395, nullptr, "Filters", "Apply Filter Effects on image(s)"},
    {kDropDown, kCmdMoreEffectsMenu, 446, nullptr, "More Effects", nullptr},
    {kSeparator, 0, 0, nullptr, nullptr, nullptr},
};

// Carries the same fifteen commands as the adjustments popup but tests no feature flags: the tab
// is shown with all its buttons or not at all.
const Item kEffectsItems[] = {
    {kButton, kCmdAutoFix, 439, nullptr, "Auto Fix",
     "Add automatic contrast and color correction tool"},
    {kButton, kCmdBorder, 440, nullptr, "Border", "Add border tool"},
    {kButton, kCmdBrick, 441, nullptr, "Brick", "Add brick effect"},
    {kButton, kCmdBrightness, 442, nullptr, "Brightness", "Brighten or darken colors"},
    {kButton, kCmdColorCurves, 444, nullptr, "Color Curves", "Adjust color with curves"},
    {kButton, kCmdContrast, 445, nullptr, "Contrast", "Adjust the range of brightness extremities"},
    {kButton, kCmdExposure, 447, nullptr, "Exposure", "Simulate over-exposing a photograph"},
    {kButton, kCmdOilPaint, 448, nullptr, "Oil Paint", "Add oil paint effect"},
    {kButton, kCmdNoiseReduction, 461, nullptr, "Noise Reduction",
     "Reduction noise present in low light photos"},
    {kButton, kCmdPixelate, 453, nullptr, "Pixelate", "Pixelate the image"},
    {kButton, kCmdSaturation, 449, nullptr, "Saturation", "Make colors more or less intense"},
    {kButton, kCmdSharpen, 450, nullptr, "Sharpen", "Make edges sharper"},
    {kButton, kCmdTemperature, 451, nullptr, "Temperature", "Make colors warmer and cooler"},
    {kButton, kCmdUnblur, 434, nullptr, "Unblur", "Sharpen lightly blurred images"},
    {kButton, kCmdVignette, 452, nullptr, "Vignette", "Add an elliptical border with soft edges"},
    {kSeparator, 0, 0, nullptr, nullptr, nullptr},
};

// Shown in full whatever the choices are. The shortcut in the Help tip is plain text and does not
// follow the accelerator tables.
const Item kHelpItems[] = {
    {kButton, 0x61686C70, 387, nullptr, "Help", "Help Contents (Shift+Ctrl+?)"},
    {kButton, kCmdForum, 396, nullptr, "Forum", "Community Forum"},
    {kButton, kCmdFaq, 397, nullptr, "FAQ", "FAQ page"},
    {kSeparator, 0, 0, nullptr, nullptr, nullptr},
};

}  // namespace

// Copies the fitting Home rows into out and lists the tabs there. The first tab points into
// out->home itself, so out must outlive the toolbar and must not be moved: a copy of the struct
// would still point at the original's rows. The other tabs point at constant tables.
void BuildMainToolBar(const MainToolBarChoices& choices, MainToolBarTables* out) {
  int n = 0;
  for (const Item& item : kHomeItems) {
    // Remove and Print each come as a plain and a split row, and the paired tests let exactly one
    // of the two through.
    if (item.command == kCmdRemoveSelected && choices.removeDropDown) continue;
    if (item.command == kCmdRemoveDropDown && !choices.removeDropDown) continue;
    if (item.command == kCmdPrint && choices.printDropDown) continue;
    if (item.command == kCmdPrintDropDown && !choices.printDropDown) continue;
    if (item.command == kCmdEmail && !choices.email) continue;
    if (item.command == kCmdVectorizeButton && !choices.vectorize) continue;
    // Of the 18 rows one Remove and one Print always drop out, so n ends between 14, without email
    // and vectorize, and 16. That fits the 24 places of home; nothing here checks the limit, so
    // keep it in mind when adding rows.
    out->home[n++] = item;
  }
  int t = 0;
  out->tabs[t++] = {kMainHomeTab, "Home", out->home, n};
  out->tabs[t++] = {kMainEditTab, "Edit", kEditItems, int(std::size(kEditItems))};
  // Leaving the tab out closes the gap, because t advances just for tabs that are written: Help
  // lands at index 3 with Effects and at 2 without.
  if (choices.effectsTab)
    out->tabs[t++] = {kMainEditTab, "Effects", kEffectsItems, int(std::size(kEffectsItems))};
  out->tabs[t++] = {kMainHelpTab, "Help", kHelpItems, int(std::size(kHelpItems))};
  // The empty row marks the end of the tabs. With Effects it takes index 4, the last place in
  // tabs, so a further tab needs a larger array in the header.
  out->tabs[t] = {0, nullptr, nullptr, 0};
}

// The length 7 is repeated in the header's declaration, so adding or removing a tip means changing
// both. The \r\n breaks a longer tip into two lines.
const LHelpEntry kMainWindowHelpEntries[7] = {
    {"Click here to add image file(s) for conversion", kCmdAddFiles, 0.02f, 0.15f, 20},
    {"Click here to view more editing tools", kMainEditTab, 0.17f, 0.08f, 20},
    {"Click here to change\r\ncompression settings", kMainEncoderSettings, 0.46f, 0.965f, 30},
    {"View selected image", kMainPreviewPane, 0.84f, 0.37f, 30},
    {"Select the output format here", kMainOutputFormatBox, 0.15f, 0.965f, 30},
    {"Edit your images and\r\nadd effects before converting", kMainEffectsButton, 0.65f, 0.965f, 30},
    {"Click here to convert the selected image", kMainConvertButton, 0.95f, 0.95f, 20},
};

// The F3 in the Convert tip is typed by hand; if kKeyF3 gives way to another key for kCmdConvert,
// this text has to be changed with it.
const LToolTipEntry kMainControlTips[] = {
    {kMainBrowseFolder, "Browse for output folder"},
    {kMainConvertButton, "Convert images to the specified format (F3)"},
    {kMainOutputFormatBox, "Set output format"},
    {kMainEncoderSettings, "Adjust encoder parameters"},
    {kMainFileList, "List of images to convert"},
    {kMainOpenOutputFolder, "Open the folder specified in the output folder box"},
    {kMainOutputFolderBox, "Enter output folder name"},
    {kMainEffectsButton, "Resize, flip, rotate, or add a watermark to images"},
};
const int kMainControlTipCount = int(std::size(kMainControlTips));

