// The program's start: the process and its options, the first-run step, the single instance
// and the main window, then the event loop until the window quits.
#pragma once

class LMainWindow;

// Returns the process's exit status. createMainWindow constructs the program's main window;
// registerComponents wires codecs and routes, after a second launch has handed over (which then
// needs none of them); when it fails, the program ends with status 1.
int RunApplication(int argc, char** argv, LMainWindow* (*createMainWindow)(),
                   bool (*registerComponents)());

// The status RunApplication returns once the event loop has ended (0 until set): a run that
// quits by itself tells here whether it did all it was asked.
void SetApplicationExitStatus(int status);
