#include "app/main_window/MainWindowTables.h"

#include <cstring>

#include "base/settings/LFeatureFlags.h"

namespace {

// The maker's companion programs ("Launch", "Suite" and the hand-over items of "Tools") are not
// part of this build: their rows are left out.
#define QV_FILE_MENU_HEAD                                                                       \
  {-1, "File", 0}, {2002, "&Add file(s)...", 0}, {2001, "Add &folder...", 0}, {0, nullptr, 0},     \
      {2015, "&Select all files", 0}, {2013, "Re&move selected files", 0},                      \
      {2012, "&Remove all files", 0}, {0, nullptr, 0}, {2021, "Preview selected image...", 0},  \
      {2019, "Open folder of the selected image", 0}, {2023, "&Open output folder", 0},         \
      {2004, "Con&vert", 0}, {2005, "Combine...", 0}, {0, nullptr, 0}, {2006, "Print", 0},      \
      {2007, "Print Many Images on a Page", 0}

#define QV_EFFECTS_MENU_HEAD                                                                    \
  {-1, "Effects", 0}, {2096, "Auto Color and Contrast...", 0}, {2097, "Brick...", 0},           \
      {2101, "Brightness...", 0}, {2098, "Border...", 0}, {2105, "Color Curves...", 0},         \
      {2102, "Contrast...", 0}, {2093, "Crop...", 0}, {2103, "Exposure...", 0},                 \
      {2092, "Filters...", 0}, {2088, "Flip...", 0}, {2094, "Oil Paint...", 0},                 \
      {2108, "Noise Reduction...", 0}, {2106, "Pixelate...", 0}, {2087, "Resize...", 0},        \
      {2089, "Rotate...", 0}, {2104, "Saturation...", 0}, {2099, "Sharpen...", 0},              \
      {2100, "Temperature...", 0}

#define QV_EFFECTS_MENU_TAIL                                                                    \
  {2261, "Vectorization...", 0}, {2095, "Vignette...", 0}, {2091, "Watermark Image...", 0},     \
      {2090, "Watermark Text...", 0}, {-1, nullptr, 0}, {-1, "Tools", 0},                      \
      {2260, "Convert to Vector...", 0}, {2257, "Compress selected SVG file...", 0},            \
      {2045, "Convert image to ASCII art...", 0}, {-1, nullptr, 0}

}  // namespace

const MenuTemplateEntry kMainMenuWithRecent[] = {
    QV_FILE_MENU_HEAD, {2046, "Recent Files", 0}, {-1, nullptr, 0},
    QV_EFFECTS_MENU_HEAD, {2107, "Unblur...", 0}, QV_EFFECTS_MENU_TAIL,
};
const int kMainMenuWithRecentCount = int(std::size(kMainMenuWithRecent));

const MenuTemplateEntry kMainMenuWithoutRecent[] = {
    QV_FILE_MENU_HEAD, {-1, nullptr, 0}, QV_EFFECTS_MENU_HEAD, QV_EFFECTS_MENU_TAIL,
};
const int kMainMenuWithoutRecentCount = int(std::size(kMainMenuWithoutRecent));

const MenuTemplateEntry kFiltersMenu[] = {
    {2118, "Black and White...", 0}, {2119, "Sepia...", 0},        {2120, "Negative...", 0},
    {2121, "Auto Levels...", 0},     {2122, "Vintage...", 0},      {2123, "Color Boost...", 0},
    {2124, "Old Photo...", 0},       {2125, "Sunglow...", 0},      {2126, "Redwood...", 0},
    {2127, "Electric...", 0},        {2128, "Aqua...", 0},         {2129, "Orchid Light...", 0},
    {2130, "Amber...", 0},           {2131, "Nocturnal...", 0},
};
const int kFiltersMenuCount = int(std::size(kFiltersMenu));

namespace {

constexpr uint32_t kKeyOptionA = 0x80041, kKeyOptionF = 0x80046, kKeyCommandA = 0x10041,
                   kKeyCommandBackspace = 0x33010000, kKeyOptionE = 0x80045,
                   kKeyCommandE = 0x10045, kKeyCommandR = 0x10052, kKeyOptionV = 0x80056,
                   kKeyF3 = 0x63000000, kKeyCommandComma = 0x1002C, kKeyCommandP = 0x10050,
                   kKeyCommandW = 0x10057;
constexpr int32_t kCommandClose = 0x636C6F73;  // 'clos'

LKey Key(uint32_t code) {
  LKey key;
  key.code = code;
  return key;
}

}  // namespace

const LAcceleratorEntry kMainAccelerators[] = {
    {kKeyOptionA, 2002},  {kKeyOptionF, 2001},          {kKeyCommandA, 2015},
    {kKeyCommandBackspace, 2013}, {kKeyOptionE, 2012},  {kKeyCommandE, 2086},
    {kKeyCommandR, 2087}, {kKeyOptionV, 2021},          {kKeyF3, 2004},
    {kKeyCommandComma, 2009}, {kKeyCommandP, 2006},     {kKeyCommandW, kCommandClose},
};
const int kMainAcceleratorCount = int(std::size(kMainAccelerators));

// The menus carry every key but the two that text fields own (select all, delete a word): a
// menu's key would take them from a field of any window; the window's own key handler serves
// them while its list has the keys.
const MenuAcceleratorEntry kMainMenuKeys[] = {
    {Key(kKeyOptionA), 2002},      {Key(kKeyOptionF), 2001},     {Key(kKeyOptionE), 2012},
    {Key(kKeyCommandE), 2086},     {Key(kKeyCommandR), 2087},    {Key(kKeyOptionV), 2021},
    {Key(kKeyF3), 2004},           {Key(kKeyCommandComma), 2009}, {Key(kKeyCommandP), 2006},
    {Key(kKeyCommandW), kCommandClose},
};
const int kMainMenuKeyCount = int(std::size(kMainMenuKeys));

const LVColDynamicGlobal* MainFileListColumns() {
  // The flag is read once: the width of "Status" holds until the next start.
  static const LVColDynamicGlobal columns[] = {
      {"Image", 16, 0, false},
      {"Format", 10, 0, false},
      {"Size", 12, 0, false},
      {"Folder", 29, 0, false},
      {"Effects", 8, 2, false},
      {"Status", IsSVarOn("QUORVANTAShowoutfilesize2on", "QUORVANTAShowoutfilesize2off") ? 20 : 16, 0,
       false},
      {nullptr, 0, 0, false},
  };
  return columns;
}

namespace {

using Item = LToolBar::ToolBarItem;
constexpr uint8_t kButton = 0, kSplit = 3, kSeparator = 6, kDropDown = 16;

const Item kHomeItems[] = {
    {kButton, 2002, 405, nullptr, "Add File(s)", "Add one or more files to the list"},
    {kButton, 2001, 470, nullptr, "Add Folder", "Add a folder of files to the list"},
    {kSeparator, 0, 0, nullptr, nullptr, nullptr},
    {kButton, 2015, 407, nullptr, "Select All", "Select all files in the list"},
    {kButton, 2013, 408, nullptr, "Remove", "Remove selected file(s) from the list"},
    {kSplit, 2264, 408, nullptr, "Remove", "Remove files from the list"},
    {kSeparator, 0, 0, nullptr, nullptr, nullptr},
    {kButton, 2087, 409, nullptr, "Resize", "Resize image(s)"},
    {kButton, 2109, 459, nullptr, "Compress", "Compress image files"},
    {kButton, 2259, 460, nullptr, "Vectorize", "Convert raster images to scalable vector graphics."},
    {kButton, 2005, 410, nullptr, "Combine", "Merge selected images to a single DOCX, PDF, TIFF and HEIC file"},
    {kButton, 2006, 463, nullptr, "Print", "Print selected image"},
    {kSplit, 2266, 463, nullptr, "Print", "Print selected image"},
    {kDropDown, 2117, 446, nullptr, "Effects", nullptr},
    {kButton, 2008, 462, nullptr, "Email", "Email selected image"},
    {kSeparator, 0, 0, nullptr, nullptr, nullptr},
    {kButton, 2009, 471, nullptr, "Settings", "Program preferences"},
    {kSeparator, 0, 0, nullptr, nullptr, nullptr},
};

const Item kEditItems[] = {
    {kButton, 2087, 409, nullptr, "Resize", "Resize image(s)"},
    {kButton, 2093, 389, nullptr, "Crop", "Crop image(s)"},
    {kButton, 2088, 388, nullptr, "Flip", "Flip image(s)"},
    {kButton, 2089, 390, nullptr, "Rotate", "Rotate image(s)"},
    {kDropDown, 2114, 394, nullptr, "Watermark", "Apply Watermark on image(s)"},
    {kDropDown, 2115, 395, nullptr, "Filters", "Apply Filter Effects on image(s)"},
    {kDropDown, 2116, 446, nullptr, "More Effects", nullptr},
    {kSeparator, 0, 0, nullptr, nullptr, nullptr},
};

const Item kEffectsItems[] = {
    {kButton, 2096, 439, nullptr, "Auto Fix", "Add automatic contrast and color correction tool"},
    {kButton, 2098, 440, nullptr, "Border", "Add border tool"},
    {kButton, 2097, 441, nullptr, "Brick", "Add brick effect"},
    {kButton, 2101, 442, nullptr, "Brightness", "Brighten or darken colors"},
    {kButton, 2105, 444, nullptr, "Color Curves", "Adjust color with curves"},
    {kButton, 2102, 445, nullptr, "Contrast", "Adjust the range of brightness extremities"},
    {kButton, 2103, 447, nullptr, "Exposure", "Simulate over-exposing a photograph"},
    {kButton, 2094, 448, nullptr, "Oil Paint", "Add oil paint effect"},
    {kButton, 2108, 461, nullptr, "Noise Reduction", "Reduction noise present in low light photos"},
    {kButton, 2106, 453, nullptr, "Pixelate", "Pixelate the image"},
    {kButton, 2104, 449, nullptr, "Saturation", "Make colors more or less intense"},
    {kButton, 2099, 450, nullptr, "Sharpen", "Make edges sharper"},
    {kButton, 2100, 451, nullptr, "Temperature", "Make colors warmer and cooler"},
    {kButton, 2107, 434, nullptr, "Unblur", "Sharpen lightly blurred images"},
    {kButton, 2095, 452, nullptr, "Vignette", "Add an elliptical border with soft edges"},
    {kSeparator, 0, 0, nullptr, nullptr, nullptr},
};

const Item kHelpItems[] = {
    {kButton, 0x61686C70, 387, nullptr, "Help", "Help Contents (Shift+Ctrl+?)"},
    {kButton, 2133, 396, nullptr, "Forum", "Community Forum"},
    {kButton, 2134, 397, nullptr, "FAQ", "FAQ page"},
    {kSeparator, 0, 0, nullptr, nullptr, nullptr},
};

}  // namespace

void BuildMainToolBar(const MainToolBarChoices& choices, MainToolBarTables* out) {
  int n = 0;
  for (const Item& item : kHomeItems) {
    if (item.command == 2013 && choices.removeDropDown) continue;
    if (item.command == 2264 && !choices.removeDropDown) continue;
    if (item.command == 2006 && choices.printDropDown) continue;
    if (item.command == 2266 && !choices.printDropDown) continue;
    if (item.command == 2008 && !choices.email) continue;
    if (item.command == 2259 && !choices.vectorize) continue;
    out->home[n++] = item;
  }
  int t = 0;
  out->tabs[t++] = {2110, "Home", out->home, n};
  out->tabs[t++] = {2113, "Edit", kEditItems, int(std::size(kEditItems))};
  if (choices.effectsTab) out->tabs[t++] = {2113, "Effects", kEffectsItems, int(std::size(kEffectsItems))};
  out->tabs[t++] = {2132, "Help", kHelpItems, int(std::size(kHelpItems))};
  out->tabs[t] = {0, nullptr, nullptr, 0};
}

const LToolTipEntry kMainControlTips[] = {
    {2068, "Browse for output folder"},
    {2069, "Convert images to the specified format (F3)"},
    {2080, "Set output format"},
    {2018, "Adjust encoder parameters"},
    {2070, "List of images to convert"},
    {2074, "Open the folder specified in the output folder box"},
    {2079, "Enter output folder name"},
    {2086, "Resize, flip, rotate, or add a watermark to images"},
};
const int kMainControlTipCount = int(std::size(kMainControlTips));

const char* OutputFormatDescription(int32_t formatId) {
  static const struct {
    int32_t id;
    const char* text;
  } kTexts[] = {
      {0, "BMP - Windows Bitmap"}, {2, "GIF - Compuserve GIF"}, {3, "HEIF - High Efficiency Image File"},
      {4, "ICNS - Apple Icon"}, {5, "ICO - Windows Icon"}, {6, "IFF - Maya Image File Format"},
      {7, "JPG - JPG/JPEG Format"}, {8, "JPEG - JPG/JPEG Format"}, {10, "JPEG 2000 - JPEG 2000 Format"},
      {12, "PCX - Personal Computer eXchange"}, {13, "PDF - Portable Document Format"},
      {15, "PGF - Progressive Graphics File"}, {16, "APNG - Animated Portable Network Graphics"},
      {17, "PNG - Portable Network Graphics"}, {18, "PNM - Portable Image"}, {19, "PBM - Portable BitMap"},
      {20, "PGM - Portable GrayMap"}, {21, "PPM - Portable PixelMap"}, {22, "PSD - Adobe Photoshop"},
      {24, "RAS - Sun Raster"}, {41, "SVG - Scalable Vector Graphics"}, {42, "TGA - Truvision Targa"},
      {43, "TIFF - Tagged Image File Format"}, {44, "WBMP - Wireless Bitmap"},
      {45, "WEBP - WebP Image File Format"}, {49, "DIB - Microsoft Bitmap"},
      {50, "EPS - Encapsulated PostScript"}, {53, "AVIF - AV1 Image File Format"},
  };
  for (const auto& t : kTexts) {
    if (t.id == formatId) return t.text;
  }
  return nullptr;
}

const int32_t kPopularOutputFormats[12] = {8, 7, 17, 13, 43, 45, 10, 2, 0, 5, 3, 41};
