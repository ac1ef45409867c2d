// The tools family of the main window's commands: the viewer, Compress (PDF, SVG and the output's
// compression), Vectorize, Combine and the photo tools; the ASCII-art tool's window acts on its
// own command.
#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/MainWindowCommandTable.h"
#include "app/shell/MainWindowCommands.h"
#include "base/settings/LFeatureFlags.h"

namespace {

bool OneSelected(const QVControlStateInput& in) { return in.selected == 1; }
bool AnySelected(const QVControlStateInput& in) { return in.selected >= 1; }
bool HasSvgSelected(const QVControlStateInput& in) { return in.selectionHasSvg; }
// The items that exist only with their feature.
bool AsciiArtItem(const QVControlStateInput& in) { return in.asciiArt; }
bool VectorizationItem(const QVControlStateInput& in) { return in.vectorization; }
bool ConvertToVectorItem(const QVControlStateInput& in) { return in.convertToVector; }

void VectorizeButton(MainDialog& w, int command) {
  if (w.Files().SelectedCount() == 0) w.toolBar.ShowBubbleTip(command, "Please select file(s) to use Vectorize", nullptr);
  else w.VectorizeCommand();
}

const QVMainCommand kToolCommands[] = {
    {kCmdPreview, kCmdPreview, [](MainDialog& w, int) { w.OpenImageViewer(); }, OneSelected, kPlaceMenu, nullptr},
    {kCmdCompressPdf, kCmdCompressPdf, [](MainDialog& w, int) { w.CompressPdfFiles(); }, nullptr, 0, nullptr},
    {kCmdCompress, kCmdCompress, [](MainDialog& w, int) { w.CompressCommand(IsSVarCodeOn("TQXg"), false); },
     nullptr, 0, nullptr},
    {kCmdVectorizeButton, kCmdVectorizeButton, VectorizeButton, nullptr, 0, nullptr},
    {kCmdVectorize, kCmdVectorize, [](MainDialog& w, int) { w.VectorizeCommand(); }, AnySelected, kPlaceMenu,
     ConvertToVectorItem},
    {kCmdVectorization, kCmdVectorization, [](MainDialog& w, int) { w.VectorizeCommand(); }, AnySelected,
     kPlaceMenu, VectorizationItem},
    {kCmdCompressSvg, kCmdCompressSvg, [](MainDialog& w, int) { w.CompressSvgFiles(); }, HasSvgSelected,
     kPlaceMenu, nullptr},
    {kCmdCombine, kCmdCombine, [](MainDialog& w, int) { w.RunCombine(); }, nullptr, 0, nullptr},
    {kCmdAsciiArt, kCmdAsciiArt, nullptr, AnySelected, kPlaceMenu, AsciiArtItem},
    {kCmdPhotoEditor, kCmdPhotoEditor, nullptr, AnySelected, kPlaceToolbar, nullptr},
};

}  // namespace

const QVCommandFamily& ToolCommands() {
  static const QVCommandFamily family{"tools", kToolCommands};
  return family;
}
