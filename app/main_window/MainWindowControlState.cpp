#include "app/main_window/MainWindowControlState.h"

#include "app/main_window/MainWindowCommands.h"

namespace {

bool Find(const std::vector<QVCommandState>& list, int32_t id) {
  // The last rule that names an id decides it.
  bool enabled = false;
  for (const QVCommandState& s : list) {
    if (s.id == id) enabled = s.enabled;
  }
  return enabled;
}

}  // namespace

bool QVControlStates::MenuEnabled(int32_t id) const { return Find(menu, id); }
bool QVControlStates::ToolbarEnabled(int32_t id) const { return Find(toolbar, id); }
bool QVControlStates::ControlEnabled(int32_t id) const { return Find(controls, id); }

QVControlStates ComputeControlStates(const QVControlStateInput& in) {
  QVControlStates out;
  const int R = in.rows, S = in.selected;
  out.convertEnabled = !in.conversionRunning && R >= 1;
  if (in.emptyAreaFlag) {
    out.listShown = R >= 1;
    out.emptyAreaShown = R == 0;
  }
  out.removeTitle = S == 1 ? "Re&move file" : "Re&move selected files";
  auto menu = [&](int32_t id, bool on) { out.menu.push_back({id, on}); };
  auto tool = [&](int32_t id, bool on) { out.toolbar.push_back({id, on}); };
  auto control = [&](int32_t id, bool on) { out.controls.push_back({id, on}); };
  menu(kCmdPreview, S == 1);
  menu(kCmdOpenSourceFolder, S == 1);
  menu(kCmdRemoveAll, R >= 1);
  menu(kCmdSelectAll, S < R);
  menu(kCmdRemoveSelected, S >= 1);
  out.compressShown = in.compressButton;
  out.compressPdf = in.compressButton && S >= 1 && in.selectionAllPdf;
  const bool openOutput = (S == 1 && in.outputToSource) || (!in.outputToSource && !in.outputFolderEmpty);
  menu(kCmdOpenOutputFolder, openOutput);
  control(kMainOpenOutputFolder, openOutput);
  menu(kCmdCompressSvg, in.selectionHasSvg);
  if (in.asciiArt) menu(kCmdAsciiArt, S >= 1);
  tool(kCmdPhotoEditor, S >= 1);
  for (int32_t id :
       {kCmdCrop,          kCmdFlip,     kCmdRotate,      kCmdWatermarkMenu, kCmdMoreEffectsMenu,
        kCmdFiltersMenu,   kCmdAutoFix,  kCmdBorder,      kCmdBrick,         kCmdBrightness,
        kCmdColorCurves,   kCmdContrast, kCmdExposure,    kCmdOilPaint,      kCmdPixelate,
        kCmdSaturation,    kCmdSharpen,  kCmdTemperature, kCmdUnblur,        kCmdVignette,
        kCmdNoiseReduction}) {
    tool(id, R >= 1);
  }
  if (in.vectorization) menu(kCmdVectorization, S >= 1);
  if (in.convertToVector) menu(kCmdVectorize, S >= 1);
  control(kMainEffectsButton, R > 0);
  for (int32_t id = kCmdResize; id <= kCmdNoiseReduction; ++id) menu(id, R > 0);
  menu(kCmdConvert, out.convertEnabled);
  control(kMainConvertButton, out.convertEnabled);
  menu(kCmdPrint, R == 1 || S == 1);
  menu(kCmdPrintMany, S > 1 || (S == 0 && R > 1));
  if (in.multiFilePreview && !in.refreshDeferred) {
    control(kMainPreviewNext, S >= 2 && in.previewIndex < S - 1);
    control(kMainPreviewPrevious, S >= 1 && in.previewIndex > 0);
    out.previewNavShown = S > 1;
  }
  return out;
}
