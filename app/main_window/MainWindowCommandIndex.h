// The main window's commands from every family in one table: the window dispatches its commands
// through it and takes the enabled state of its menu items, toolbar buttons and controls from it.
#pragma once

#include <cstdint>
#include <span>

#include "app/main_window/MainWindowCommandTable.h"

struct QVMainParts;

// The window's own rows, then each family's.
std::span<const QVMainCommand> MainCommandTable();
// Whether first..last is one id of the window's list, one of its runs, or a run of its ids one
// after another: what a row of the table may serve.
bool IsMainWindowIdSpan(int32_t first, int32_t last);
// The row whose handler serves the command; null for none.
const QVMainCommand* FindMainCommandHandler(int command);
// What the window shows and enables for its state: every row's rule, at the places it names.
QVControlStates ComputeControlStates(const QVControlStateInput& in);
// The same for the window as it stands now: its rows and selection, run, output options and the
// items its menus hold.
QVControlStates CurrentControlStates(QVMainParts& parts);
