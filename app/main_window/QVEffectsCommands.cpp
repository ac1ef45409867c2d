/*
 * Ties the effects commands to their enabling rules and opens the toolbar's effect menus. The
 * table's rows cover ranges of commands, and the menu commands appear twice: one row says when
 * their buttons are enabled, the last one names the handler. ShowEffectsMenu is the only handler
 * here, and it receives the command so that one function can serve all the menus.
 */
#include "app/main_window/QVEffectsCommands.h"

#include "app/main_window/MainWindowCommandTable.h"
#include "app/main_window/QVFileList.h"
#include "app/main_window/QVMainToolBar.h"
#include "app/main_window/QVMainWindowParts.h"
#include "app/shell/LMainWindow.h"
#include "app/shell/MainWindowCommands.h"

namespace {

// The watermark and filter menus need files; the adjustment menus follow their button's state.
void ShowEffectsMenu(QVMainParts& parts, int command) {
  const bool offered = command == kCmdWatermarkMenu || command == kCmdFiltersMenu
                           ? !parts.files.Rows().empty()
                           : parts.toolBar.IsItemEnabled(command);
  // With nothing to work on, the click is answered by a tip at the button instead of a menu.
  if (!offered)
    parts.toolBar.ShowBubbleTip(command, "Add file(s) to add effect", nullptr);
  else
    parts.toolBar.ShowMenu(parts.window.Window(), command, int(parts.files.Rows().size()),
                           int(parts.files.SelectedCount()));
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

// The family is built on the first call and lives until the program ends, so the reference stays
// valid.
const QVCommandFamily& QVEffectsCommands::Family() {
  static const QVCommandFamily family{"effects", kEffectsCommands};
  return family;
}
