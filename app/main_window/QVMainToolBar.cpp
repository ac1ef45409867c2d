/*
 * Builds the main window's toolbar from the feature flags, opens the buttons' popup menus and
 * keeps the Compress button's caption in step with the selection. SetCompressOffered() has to come
 * before Create(), which hides the button according to it. Create() also reads the adjustment
 * flags that ShowMenu() later uses to build its items.
 */
#include "app/main_window/QVMainToolBar.h"

#include <memory>

#include "app/shell/MainWindowCommands.h"
#include "gui/framework/LMenu.h"
#include "gui/framework/LWindow.h"
#include "base/settings/QVFeatures.h"
#include "services/help/QVShareIconStrip.h"

void QVMainToolBar::Create(LWindow& window, const std::vector<int32_t>& hidden) {
  MainToolBarChoices choices;
  choices.removeDropDown = IsFeatureOn(Features::kRemoveDropDown);
  choices.printDropDown = IsFeatureOn(Features::kPrintDropDown);
  choices.email = IsFeatureOn(Features::kEmailSettings);
  choices.vectorize = IsFeatureOn(Features::kVectorizeButton);
  choices.effectsTab = IsFeatureOn(Features::kEffectsTab);
  BuildMainToolBar(choices, &tables);
  LTabbedToolBar::Create();
  Init(&window, tables.tabs, kMainAccelerators, kMainAcceleratorCount, kMainToolBar);
  SetShareStrip(std::make_unique<QVShareIconStrip>());
  for (int32_t id : hidden) SetItemHidden(id, true);
  if (!IsFeatureOn(Features::kRemoveBackgroundButton)) SetItemHidden(kCmdRemoveBackground, true);
  if (!IsFeatureOn(Features::kMoreEffectsMenu)) SetItemHidden(kCmdMoreEffectsMenu, true);
  if (!IsFeatureOn(Features::kHomeEffectsMenu)) SetItemHidden(kCmdHomeEffectsMenu, true);
  if (!compressOffered) SetItemHidden(kCmdCompress, true);
  // The split buttons' arrows open their menus.
  SetDropDownCommand(kCmdRemoveDropDown, kCmdRemoveMenu);
  SetDropDownCommand(kCmdPrintDropDown, kCmdPrintMenu);
  // Read once, so a flag that changes later does not alter the menus until the toolbar is created
  // again.
  adjustmentFlags = ReadAdjustmentFlags();
}

void QVMainToolBar::ShowMenu(LWindow& window, int command, int rows, int selected) {
  // The menu hangs below the button that opened it (the split buttons' own command).
  const int button = command == kCmdRemoveMenu ? kCmdRemoveDropDown : command == kCmdPrintMenu ? kCmdPrintDropDown : command;
  int x = 0, y = 0, w = 0, h = 0;
  // Without a rectangle for the button there is no place to hang the menu, so none opens.
  if (!GetItemRect(button, &x, &y, &w, &h)) return;
  const std::vector<QVPopupItem> items = ToolbarPopupItems(command, rows, selected, adjustmentFlags);
  if (items.empty()) return;
  LMenu menu;
  menu.Create(&window, "");
  for (const QVPopupItem& item : items) {
    menu.AddItem(item.command, item.title);
    menu.EnableItem(item.command, item.enabled);
  }
  const int chosen = menu.Popup(&window, window.LWindow::view, false, x, y + h);
  // A result of zero or less means no choice. A chosen command is posted to the window, not
  // carried out here.
  if (chosen > 0) window.PostCommand(chosen);
}

void QVMainToolBar::FollowCompressedKind(bool pdf) {
  // A button that is not offered was hidden by Create() and keeps its caption and icon.
  if (!compressOffered) return;
  SetItemText(kCmdCompress, pdf ? "Compress PDFs" : "Compress");
  SetItemIcon(kCmdCompress, pdf ? 467 : 459);
}
