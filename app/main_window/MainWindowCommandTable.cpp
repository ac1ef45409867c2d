#include "app/main_window/MainWindowCommandTable.h"

#include <iterator>
#include <optional>
#include <vector>

#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVOutputCommands.h"
#include "app/shell/MainWindowCommands.h"
#include "app/tools/QVCompressTools.h"
#include "conversion/options/ConversionOptions.h"

namespace {

// The toolbar's Remove buttons: a tip when there is nothing (selected) to remove.
void RemoveSelected(MainDialog& w, int command) {
  if (w.EffectsDialogOpen()) return;
  if (w.Files().Rows().empty()) {
    w.ToolBar().ShowBubbleTip(command == kCmdRemoveDropDown ? kCmdRemoveDropDown : kCmdRemoveSelected,
                            "No file(s) to remove", nullptr);
  } else if (w.Files().SelectedCount() == 0) {
    w.ToolBar().ShowBubbleTip(command, "Please select file(s) to remove", nullptr);
  } else {
    w.RemoveSelectedFiles(true);
  }
}

void SelectAllFiles(MainDialog& w, int) {
  if (w.Files().Rows().empty()) {
    w.ToolBar().ShowBubbleTip(kCmdSelectAll, "Add file(s) to select", nullptr);
  } else if (w.Files().SelectedCount() == w.Files().Rows().size()) {
    w.ToolBar().ShowBubbleTip(kCmdSelectAll, "All file(s) are already selected", nullptr);
  } else {
    w.FocusControl(kMainFileList);
    w.Files().SelectAll(true);
    w.ArmRefresh();
  }
}

// A click in the list ends a refresh held back while the pointer was over it.
void ListClicked(MainDialog& w, int command) {
  QVFileList& files = w.Files();
  if (files.RefreshDeferred()) w.ArmRefresh();
  files.SetRefreshDeferred(false);
  files.SetPointerOver(false);
  if (command == kCmdListRightClick) w.ShowFileListMenu();
}

void SelectionChanged(MainDialog& w, int) {
  QVFileList& files = w.Files();
  files.TakeSelection();
  if (files.PointerOver() && !files.RefreshDeferred() && files.SelectedCount() > 0) {
    files.SetRefreshDeferred(true);
    return;
  }
  files.SetRefreshDeferred(false);
  // The user's change of the selection ends the bar; the window's own (rows leaving the list
  // after their originals went to the Trash) must not end the bar that tells of it.
  if (w.infoBar.shown && !w.Files().Syncing()) w.infoBar.Hide();
  w.ArmRefresh();
}

// HTML5 is one page of every selected image rather than a batch.
void Convert(MainDialog& w, int) {
  if (w.Options().outputFormat.outputIndex != OutputIndexHTML5 || w.Conversion().Running())
    return w.StartConversion();
  w.ConvertToHtml5(w.Options().outputToSourceFolder ? kSameAsSourceText : w.Options().outputFolder);
}

void PreviewTabChanged(MainDialog& w, int) { w.Preview().FollowTabs(); }

// The watermark and filter menus need files; the adjustment menus follow their button's state.
void EffectsMenu(MainDialog& w, int command) {
  const bool offered = command == kCmdWatermarkMenu || command == kCmdFiltersMenu
                           ? !w.Files().Rows().empty()
                           : w.ToolBar().IsItemEnabled(command);
  if (!offered)
    w.ToolBar().ShowBubbleTip(command, "Add file(s) to add effect", nullptr);
  else
    w.ShowToolbarMenu(command);
}

// ---- when commands are enabled
bool Always(const QVControlStateInput&) { return true; }
bool HasRows(const QVControlStateInput& in) { return in.rows >= 1; }
bool OneSelected(const QVControlStateInput& in) { return in.selected == 1; }
bool AnySelected(const QVControlStateInput& in) { return in.selected >= 1; }
bool NotAllSelected(const QVControlStateInput& in) { return in.selected < in.rows; }
bool CanConvert(const QVControlStateInput& in) { return !in.conversionRunning && in.rows >= 1; }
bool NotConverting(const QVControlStateInput& in) { return !in.conversionRunning; }
bool CanPreviewNext(const QVControlStateInput& in) {
  return in.selected >= 2 && in.previewIndex < in.selected - 1;
}
bool CanPreviewPrevious(const QVControlStateInput& in) { return in.selected >= 1 && in.previewIndex > 0; }
bool PreviewSteps(const QVControlStateInput& in) { return in.multiFilePreview && !in.refreshDeferred; }

constexpr uint8_t kMenu = kPlaceMenu, kToolbar = kPlaceToolbar, kControl = kPlaceControl;
constexpr uint8_t kMenuAndToolbar = kPlaceMenu | kPlaceToolbar;

const QVMainCommand kMainCommands[] = {
    {kCommandWindowReady, kCommandWindowReady, [](MainDialog& w, int) { w.OnWindowReady(); }, nullptr, 0, nullptr},
    // ---- the file list and its files
    {kCmdAddFolder, kCmdAddFolder, [](MainDialog& w, int) { w.OnAddFolderCommand(); }, nullptr, 0, nullptr},
    {kCmdAddFiles, kCmdAddFiles, [](MainDialog& w, int) { w.OnAddFilesCommand(); }, nullptr, 0, nullptr},
    {kCmdOpenSourceFolder, kCmdOpenSourceFolder, [](MainDialog& w, int) { w.OpenSourceFolder(); }, OneSelected,
     kMenu, nullptr},
    {kCmdRemoveAll, kCmdRemoveAll,
     [](MainDialog& w, int) {
       if (!w.EffectsDialogOpen() && !w.Files().Rows().empty()) w.RemoveAllFiles();
     },
     HasRows, kMenu, nullptr},
    {kCmdSelectAll, kCmdSelectAll, SelectAllFiles, NotAllSelected, kMenu, nullptr},
    {kCmdRemoveSelected, kCmdRemoveSelected, RemoveSelected, AnySelected, kMenu, nullptr},
    {kCmdRemoveDropDown, kCmdRemoveDropDown, RemoveSelected, nullptr, 0, nullptr},
    {kCmdSelectNone, kCmdSelectNone, [](MainDialog& w, int) { w.Files().SelectAll(false); }, nullptr, 0, nullptr},
    {kCmdListRightClick, kCmdListRightClick, ListClicked, nullptr, 0, nullptr},
    {kCmdListClick, kCmdListClick, ListClicked, nullptr, 0, nullptr},
    {kCmdSelectionChanged, kCmdSelectionChanged, SelectionChanged, nullptr, 0, nullptr},
    {kCmdRemoveMenu, kCmdRemoveMenu,
     [](MainDialog& w, int command) {
       if (!w.EffectsDialogOpen()) w.ShowToolbarMenu(command);
     },
     nullptr, 0, nullptr},
    {kCmdRecentFirst, kCmdRecentLast,
     [](MainDialog& w, int command) { w.OpenRecentFile(command - kCmdRecentFirst); }, nullptr, 0, nullptr},
    {kCmdSortFirst, kCmdSortLast, [](MainDialog& w, int command) { w.Files().Sort(command - kCmdSortFirst); },
     nullptr, 0, nullptr},
    {kCmdMenuOpening, kCmdMenuOpening, [](MainDialog&, int) {}, nullptr, 0, nullptr},
    // ---- output and conversion
    {kCmdConvert, kCmdConvert, Convert, CanConvert, kMenu, nullptr},
    {kMainConvertButton, kMainConvertButton, Convert, CanConvert, kControl, nullptr},
    // ---- settings (their windows open from the settings family)
    {kCmdSettings, kCmdSettings, nullptr, Always, kMenuAndToolbar, nullptr},
    {kMainEncoderSettings, kMainEncoderSettings, nullptr, NotConverting, kControl, nullptr},
    // ---- effects (the effects family acts on them): they need files
    {kMainEffectsButton, kMainEffectsButton, nullptr, HasRows, kControl, nullptr},
    {kCmdResize, kCmdResize, nullptr, HasRows, kMenu, nullptr},
    {kCmdFlip, kCmdRotate, nullptr, HasRows, kMenuAndToolbar, nullptr},
    {kCmdWatermarkText, kCmdFilters, nullptr, HasRows, kMenu, nullptr},
    {kCmdCrop, kCmdNoiseReduction, nullptr, HasRows, kMenuAndToolbar, nullptr},
    {kCmdWatermarkMenu, kCmdMoreEffectsMenu, nullptr, HasRows, kToolbar, nullptr},
    {kCmdWatermarkMenu, kCmdHomeEffectsMenu, EffectsMenu, nullptr, 0, nullptr},
    // ---- the preview
    {kCmdPreviewTabChanged, kCmdPreviewTabChanged, PreviewTabChanged, nullptr, 0, nullptr},
    {kMainPreviewNext, kMainPreviewNext, [](MainDialog& w, int) { w.PreviewNext(); }, CanPreviewNext, kControl,
     PreviewSteps},
    {kMainPreviewPrevious, kMainPreviewPrevious, [](MainDialog& w, int) { w.PreviewPrevious(); },
     CanPreviewPrevious, kControl, PreviewSteps},
};

}  // namespace

std::span<const QVMainCommand> MainCommandTable() {
  static const std::vector<QVMainCommand> all = [] {
    std::vector<QVMainCommand> rows(std::begin(kMainCommands), std::end(kMainCommands));
    for (const QVCommandFamily* family :
         {&QVOutputCommands::Family(), &ToolCommands(), &PrintEmailCommands(), &WebPageCommands()})
      rows.insert(rows.end(), family->commands.begin(), family->commands.end());
    return rows;
  }();
  return all;
}

const QVMainCommand* FindMainCommandHandler(int command) {
  for (const QVMainCommand& row : MainCommandTable()) {
    if (row.handle && command >= row.first && command <= row.last) return &row;
  }
  return nullptr;
}
