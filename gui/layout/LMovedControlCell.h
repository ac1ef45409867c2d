// A cell of a layout table that moves a control the window already made to where the table puts
// it (the window's pixels): a window that lays out again as it resizes declares its rows anew at
// each size and lets the table place them.
#pragma once

#include "gui/framework/LWindow.h"
#include "gui/layout/LControlTable.h"

inline LControlTable::Make MovedControlCell(LWindow* w, int id) {
  return [w, id](int x, int y, int width, int height) { w->MoveControl(id, x, y, width, height); };
}
