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
    case kCmdWatermarkMenu:
      items = {{kCmdWatermarkImage, "Watermark Image", true},
               {kCmdWatermarkText, "Watermark Text", true}};
      break;
    case kCmdFiltersMenu:
      for (int i = 0; i < kFiltersMenuCount; ++i) items.push_back({kFiltersMenu[i].command, kFiltersMenu[i].title, true});
      break;
    case kCmdMoreEffectsMenu:
    case kCmdHomeEffectsMenu: {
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
