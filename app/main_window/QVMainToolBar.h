// The main window's tabbed toolbar as one part: its tabs and buttons from the window's tables,
// the buttons of features that are off hidden, the split buttons' menus, the share strip, and
// the Compress button's caption. The window lays it out and shows its tips.
#pragma once

#include <cstdint>
#include <vector>

#include "app/main_window/MainWindowPopupMenus.h"
#include "app/main_window/MainWindowTables.h"
#include "gui/windows/LTabbedToolBar.h"

class LWindow;

class QVMainToolBar final : public LTabbedToolBar {
 public:
  // Whether the Compress button is offered (read with the window's first flags).
  void SetCompressOffered(bool on) { compressOffered = on; }
  bool CompressOffered() const { return compressOffered; }
  // The toolbar in the window; hidden are the single-effect commands whose features are off.
  void Create(LWindow& window, const std::vector<int32_t>& hidden);
  // Compress names PDFs (with their picture) while only PDFs are selected.
  void FollowCompressedKind(bool pdf);
  // The menu of a button (watermarks, filters, adjustments, Remove, Print) below it, for a list
  // of rows of which selected are selected; the chosen item is posted to the window.
  void ShowMenu(LWindow& window, int command, int rows, int selected);

 private:
  MainToolBarTables tables;
  bool compressOffered = false;
  QVAdjustmentFlags adjustmentFlags;  // read once, after the toolbar's own flags
};
