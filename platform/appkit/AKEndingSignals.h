// The signals that end the program: SIGTERM (a session ending, kill), SIGINT (Ctrl+C in a
// terminal), SIGHUP (the terminal or the ssh connection gone) and SIGQUIT (Ctrl+\ in a
// terminal). Each is noted the moment it arrives and answered on the main loop.
#pragma once

#include <string>

// Installs the handlers of the ending signals: answer runs on the main loop (the main context)
// with the signal's number, once for each signal that arrives. A SIGHUP the program was started
// ignoring (nohup) stays ignored: whoever started it asked for the run to outlive the terminal.
void AKHandleEndingSignals(void (*answer)(int signalNumber));
// Gives the signals handled their default handling back and forgets a signal noted.
void AKStopHandlingEndingSignals();
// The last ending signal that arrived (0: none), known in the handler already, before the main
// loop answers it. Long work of the main thread that only prepares what the user would see next
// (start-up steps, placing tips) asks it between its steps and gives way: the answer ends the
// process, and otherwise it would come only after work whose result nobody sees.
int AKPendingEndingSignal();
// "SIGTERM", "SIGINT", "SIGHUP", "SIGQUIT": the name a script's writer knows the signal by.
std::string AKEndingSignalName(int signalNumber);
