// The notification bar of self-drawn windows: a title with up to two buttons that send commands,
// along the bottom edge of the window's area.
#pragma once

#include <string>

#include "gui/layout/LSelfDrawnMessage.h"

struct LNotificationBarContent {
  const char* title;
  const char* firstButtonText;
  int firstButtonCommand;
  const char* secondButtonText;  // empty when there is none
  int secondButtonCommand;       // -1 when there is none
  int extra;
  int style;  // 0, 1 or 2: one of three colour schemes; a success report uses 1
};

class LNotificationBarControl : public LSelfDrawnControl {
 public:
  explicit LNotificationBarControl(int id) : LSelfDrawnControl(id) {}
  int HandleMessage(LSelfDrawnMessage& message) override;

  std::string title, firstButtonText, secondButtonText;
  int firstButtonCommand = -1;
  int secondButtonCommand = -1;
  int extra = -1;
  int style = 0;
  bool shown = false;
};

// Fills the bar with that id and shows it.
void ShowNotificationBar(LSelfDrawnContainer* container, int barId, const char* title,
                         const char* firstButtonText, int firstButtonCommand,
                         const char* secondButtonText, int secondButtonCommand, int extra,
                         int style);
// Reserves the shown bar's room at the bottom of area (left, top, right, bottom) and moves the
// area's bottom up by its height; nothing when the bar is hidden or missing.
void LayoutNotificationBar(LSelfDrawnContainer* container, int barId, float area[4]);
