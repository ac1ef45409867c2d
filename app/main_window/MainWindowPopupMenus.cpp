/*
 * Builds the item lists for the toolbar's popup menus from a command, the list's row and selection
 * counts, and a set of adjustment flags. ReadAdjustmentFlags looks the flags up in the feature
 * settings, and its result is passed on to ToolbarPopupItems, which reads no settings itself.
 */
#include "app/main_window/MainWindowPopupMenus.h"

#include "app/main_window/MainWindowTables.h"
#include "base/settings/QVFeatures.h"

QVAdjustmentFlags ReadAdjustmentFlags() {
  QVAdjustmentFlags f;
  f.autoFix = IsFeatureOn(Features::kAutoFixEffect);
  f.border = IsFeatureOn(Features::kBorderEffect);
  f.brick = IsFeatureOn(Features::kBrickEffect);
  f.colorCurves = IsFeatureOn(Features::kColorCurvesEffect);
  f.contrast = IsFeatureOn(Features::kContrastEffect);
  f.exposure = IsFeatureOn(Features::kExposureEffect);
  f.oilPaint = IsFeatureOn(Features::kOilPaintEffect);
  f.noiseReduction = IsFeatureOn(Features::kNoiseReductionEffect);
  f.pixelate = IsFeatureOn(Features::kPixelateEffect);
  f.sharpen = IsFeatureOn(Features::kSharpenEffect);
  f.temperature = IsFeatureOn(Features::kTemperatureEffect);
  f.unblur = IsFeatureOn(Features::kUnblurEffect);
  return f;
}

// The counts matter just to the Print menu and the flags just to the adjustments; the other menus
// are the same whatever is passed.
std::vector<QVPopupItem> ToolbarPopupItems(int32_t command, int rows, int selected,
                                           const QVAdjustmentFlags& f) {
  std::vector<QVPopupItem> items;
  switch (command) {
    case kCmdWatermarkMenu:
      items = {{kCmdWatermarkImage, "Watermark Image", true},
               {kCmdWatermarkText, "Watermark Text", true}};
      break;
    case kCmdFiltersMenu:
      // Titles are taken over with their & mnemonic marks, in the table's order, so a row added to
      // kFiltersMenu appears here too.
      for (int i = 0; i < kFiltersMenuCount; ++i) items.push_back({kFiltersMenu[i].command, kFiltersMenu[i].title, true});
      break;
    case kCmdMoreEffectsMenu:
    case kCmdHomeEffectsMenu: {
      // Rows marked true have no feature flag and are always offered. The table's order is the
      // menu's order.
      const struct {
        bool shown;
        int32_t command;
        const char* title;
      } adjustments[] = {
          {f.autoFix, kCmdAutoFix, "Auto Fix..."},
          {f.border, kCmdBorder, "Border..."},
          {f.brick, kCmdBrick, "Brick..."},
          {true, kCmdBrightness, "Brightness..."},
          {f.colorCurves, kCmdColorCurves, "Color Curves..."},
          {f.contrast, kCmdContrast, "Contrast..."},
          {f.exposure, kCmdExposure, "Exposure..."},
          {f.oilPaint, kCmdOilPaint, "Oil Paint..."},
          {f.noiseReduction, kCmdNoiseReduction, "Noise Reduction..."},
          {f.pixelate, kCmdPixelate, "Pixelate..."},
          {true, kCmdSaturation, "Saturation..."},
          {f.sharpen, kCmdSharpen, "Sharpen..."},
          {f.temperature, kCmdTemperature, "Temperature..."},
          {f.unblur, kCmdUnblur, "Unblur..."},
          {true, kCmdVignette, "Vignette..."},
      };
      for (const auto& a : adjustments) {
        // An adjustment that is switched off is left out entirely, not shown disabled.
        if (a.shown) items.push_back({a.command, a.title, true});
      }
      break;
    }
    case kCmdRemoveMenu:
      items = {{kCmdRemoveSelected, "Remove (Delete)", true}, {kCmdRemoveAll, "Remove All (Alt+E)", true}};
      break;
    case kCmdPrintMenu:
      // A list of one file can be printed without selecting it. With 5 rows, a selection of 1
      // enables Print, while 0 or 3 enables Print Many instead; an empty list disables both.
      items = {{kCmdPrint, "Print (\u2318P)", rows == 1 || selected == 1},
               {kCmdPrintMany, "Print Many Images on a Page", selected > 1 || (selected == 0 && rows > 1)}};
      break;
    default:
      break;
  }
  return items;
}
