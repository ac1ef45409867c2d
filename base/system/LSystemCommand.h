// Running a program and collecting what it prints, finding a program, and running one to its end.
// Commands are argument vectors (see LShellCommand.h): no shell reads them.
#pragma once

#include <cstdint>
#include <string>

#include "base/threads/LSignalObject.h"

template <typename T>
class LStringLongTemplate;
template <>
class LStringLongTemplate<char>;
class LProgressHandler;

// Runs argv with its standard input on /dev/null and collects all of its standard output into
// output (emptied first); standard error stays the program's. Everything the child wrote before
// it ended is read before it is reaped; a descendant that keeps the pipe open is not waited for.
// Stops after timeoutMs, or when the handler (may be null) is cancelled: the child is then killed
// and reaped. Returns 0 done (*exitCode, when given, gets the exit status or -1), 1 cancelled,
// 2 failed (not started, timed out, out of memory).
int RunCommandCaptureOutput(LStringLongTemplate<char>* output, const char* const* argv,
                            uint32_t timeoutMs = kWaitInfinite, LProgressHandler* handler = nullptr,
                            int* exitCode = nullptr);

// A name beginning with "/" is copied unchanged; another name containing "/" is taken when it
// names an executable file; a plain name is looked up in the folders of PATH. Empty when nothing
// was found.
std::string FindExecutable(const char* name);

// Runs argv (in workingFolder when given) and waits for it; true when it exited normally with
// status 0. Standard input is /dev/null.
bool RunSystemCommand(const char* const* argv, const char* workingFolder = nullptr);
