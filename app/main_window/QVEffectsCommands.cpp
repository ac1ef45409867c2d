#include "app/main_window/QVEffectsCommands.h"

#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/MainWindowCommandTable.h"
#include "app/shell/MainWindowCommands.h"

namespace {

// The watermark and filter menus need files; the adjustment menus follow their button's state.
void ShowEffectsMenu(MainDialog& w, int command) {
  const bool offered = command == kCmdWatermarkMenu || command == kCmdFiltersMenu
                           ? !w.Files().Rows().empty()
                           : w.ToolBar().IsItemEnabled(command);
  if (!offered)
    w.ToolBar().ShowBubbleTip(command, "Add file(s) to add effect", nullptr);
  else
    w.ToolBar().ShowMenu(w, command, int(w.Files().Rows().size()), int(w.Files().SelectedCount()));
}

constexpr uint8_t kMenuAndToolbar = kPlaceMenu | kPlaceToolbar;

// The dialog's commands need files; the effects part opens the dialog on them (their handlers
// here are null).
const QVMainCommand kEffectsCommands[] = {
    {kMainEffectsButton, kMainEffectsButton, nullptr, QVEnabled::HasRows, kPlaceControl, nullptr},
    {kCmdResize, kCmdResize, nullptr, QVEnabled::HasRows, kPlaceMenu, nullptr},
    {kCmdFlip, kCmdRotate, nullptr, QVEnabled::HasRows, kMenuAndToolbar, nullptr},
    {kCmdWatermarkText, kCmdFilters, nullptr, QVEnabled::HasRows, kPlaceMenu, nullptr},
    {kCmdCrop, kCmdNoiseReduction, nullptr, QVEnabled::HasRows, kMenuAndToolbar, nullptr},
    {kCmdWatermarkMenu, kCmdMoreEffectsMenu, nullptr, QVEnabled::HasRows, kPlaceToolbar, nullptr},
    {kCmdWatermarkMenu, kCmdHomeEffectsMenu, ShowEffectsMenu, nullptr, 0, nullptr},
};

}  // namespace

const QVCommandFamily& QVEffectsCommands::Family() {
  static const QVCommandFamily family{"effects", kEffectsCommands};
  return family;
}
