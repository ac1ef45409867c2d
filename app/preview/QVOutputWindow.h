// The grid of output formats beside the main window's format pull-down (control 2080): one icon
// per pull-down entry, captioned with its extension, split into "POPULAR" and "ALL" when the
// pull-down has those sections. Choosing an icon selects the matching pull-down entry and tells
// the main window (command 2253).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/framework/LEmbeddedWindow.h"
#include "gui/windows/LPaintTarget.h"
#include "options/OutputKinds.h"

constexpr int kOutputFormatPullDownId = 2080;
constexpr int kOutputFormatChangedCommand = 2253;

struct QVOutputIcon {
  std::string caption;
  int data = 0;    // the pull-down entry's value (QVOutput::EntryValue)
  int group = -1;  // 0 "POPULAR", 1 "ALL"; -1 without grouping
};

// The icons for the pull-down's entries in order (the section headings make none).
std::vector<QVOutputIcon> BuildOutputIcons(const std::vector<int64_t>& pullDownData, bool grouped);
// The caption of an output: the extension its files are written with; empty for none.
std::string OutputIconCaption(QVOutput output);
// What a reader hears for an icon: the format's name and its extension ("PNG - Portable Network
// Graphics (.png)").
std::string OutputIconAccessibleName(QVOutput output);
// The pull-down position an icon stands for, -1 when nothing changes (the icon is the current
// entry) or no entry matches.
int PullDownPositionForIcon(const std::vector<int64_t>& pullDownData, int selected, int iconData,
                            int iconGroup, bool grouped);
// The icon that shows the pull-down's current entry, -1 when none does.
int IconForPullDownPosition(const std::vector<QVOutputIcon>& icons,
                            const std::vector<int64_t>& pullDownData, int selected, bool grouped);

class QVOutputWindow : public LEmbeddedWindow {
 public:
  enum : int { kTitleId = 2200, kIconListId = 6000, kSelectionCommand = 5000 };

  QVOutputWindow(LWindow* mainWindow, bool grouped);
  void OnInitDialog() override;
  void OnDestroy() override;
  void OnCommand(int command, int extra) override;
  void OnSize(int x, int y, int width, int height) override;

  // Fills the grid from the pull-down again.
  void Fill();
  // Selects the icon of the pull-down's current entry (the format changed elsewhere).
  void SelectCurrentFormat();

  // The main window came on screen: a background left for then is painted.
  void OnMainWindowShown();

  LWindow* mainWindow;
  bool grouped;
  // Set before creation for a main window that may never show (a scripted run): the theme's
  // colour would read the theme for it, so the background waits for the window to come on screen.
  bool paintWhenShown = false;

 private:
  std::vector<int64_t> PullDownData() const;
  // The dark look's grey, or the theme's view background.
  void PaintBackground();
  std::vector<QVOutputIcon> icons;
  LBitmapHolder background;
  uint64_t themeObserver = 0;
  bool filling = false;
  bool backgroundPending = false;
};
