#include "app/main_window/MainWindowPopupMenus.h"

#include "app/main_window/MainWindowTables.h"
#include "base/settings/LFeatureFlags.h"

QVAdjustmentFlags ReadAdjustmentFlags() {
  QVAdjustmentFlags f;
  f.autoFix = IsSVarCodeOn("F3oc");
  f.border = IsSVarCodeOn("CC9k");
  f.brick = IsSVarCodeOn("GUwf");
  f.colorCurves = IsSVarCodeOn("Nxmh");
  f.contrast = IsSVarCodeOn("Diph");
  f.exposure = IsSVarCodeOn("Ho1b");
  f.oilPaint = IsSVarOn("QUORVANTAOilpaintfilteron", "QUORVANTAOilpaintfilteroff");
  f.noiseReduction = IsSVarCodeOn("THda");
  f.pixelate = IsSVarCodeOn("I03b");
  f.sharpen = IsSVarCodeOn("HZDh");
  f.temperature = IsSVarCodeOn("R4hj");
  f.unblur = IsSVarCodeOn("Qrmh");
  return f;
}

std::vector<QVPopupItem> ToolbarPopupItems(int32_t command, int rows, int selected,
                                           const QVAdjustmentFlags& f) {
  std::vector<QVPopupItem> items;
  switch (command) {
    case 2114:
      items = {{2091, "Watermark Image", true}, {2090, "Watermark Text", true}};
      break;
    case 2115:
      for (int i = 0; i < kFiltersMenuCount; ++i) items.push_back({kFiltersMenu[i].command, kFiltersMenu[i].title, true});
      break;
    case 2116:
    case 2117: {
      const struct {
        bool shown;
        int32_t command;
        const char* title;
      } adjustments[] = {
          {f.autoFix, 2096, "Auto Fix..."},        {f.border, 2098, "Border..."},
          {f.brick, 2097, "Brick..."},             {true, 2101, "Brightness..."},
          {f.colorCurves, 2105, "Color Curves..."}, {f.contrast, 2102, "Contrast..."},
          {f.exposure, 2103, "Exposure..."},       {f.oilPaint, 2094, "Oil Paint..."},
          {f.noiseReduction, 2108, "Noise Reduction..."}, {f.pixelate, 2106, "Pixelate..."},
          {true, 2104, "Saturation..."},           {f.sharpen, 2099, "Sharpen..."},
          {f.temperature, 2100, "Temperature..."}, {f.unblur, 2107, "Unblur..."},
          {true, 2095, "Vignette..."},
      };
      for (const auto& a : adjustments) {
        if (a.shown) items.push_back({a.command, a.title, true});
      }
      break;
    }
    case kCmdRemoveMenu:
      items = {{kCmdRemoveSelected, "Remove (Delete)", true}, {kCmdRemoveAll, "Remove All (Alt+E)", true}};
      break;
    case kCmdPrintMenu:
      items = {{kCmdPrint, "Print (\u2318P)", rows == 1 || selected == 1},
               {kCmdPrintMany, "Print Many Images on a Page", selected > 1 || (selected == 0 && rows > 1)}};
      break;
    default:
      break;
  }
  return items;
}
