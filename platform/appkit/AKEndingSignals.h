// The signals that end the program: SIGTERM (a session ending, kill) and SIGINT (Ctrl+C in a
// terminal). Each is noted the moment it arrives and answered on the main loop.
#pragma once

// Installs the handlers of SIGTERM and SIGINT: answer runs on the main loop (the main context)
// with the signal's number, once for each signal that arrives.
void AKHandleEndingSignals(void (*answer)(int signalNumber));
// Gives both signals their default handling back and forgets a signal noted.
void AKStopHandlingEndingSignals();
// The last ending signal that arrived (0: none), known in the handler already, before the main
// loop answers it. Long work of the main thread that only prepares what the user would see next
// (start-up steps, placing tips) asks it between its steps and gives way: the answer ends the
// process, and otherwise it would come only after work whose result nobody sees.
int AKPendingEndingSignal();
