// The program's main window as the program and the shell see it: an LMainWindow that lists the
// files to convert and converts them. Its state and parts are its own (MainDialogPrivate.h).
#pragma once

#include "app/shell/LMainWindow.h"

// A new main window for the program's start.
LMainWindow* CreateMainDialog();
