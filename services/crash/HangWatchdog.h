// The hang watchdog: a thread that keeps asking the main thread to answer (a call queued on its
// loop, which modal windows and waits keep running). When no answer comes within the limit it
// writes a hang report beside the crash reports, which the next start offers with "Report Bug"
// once the user had to end the run; an answer that comes late removes the report again, for the
// run went on.
#pragma once

constexpr int kHangLimitSeconds = 30;

// Needs InstallCrashSignalHandler first (the report's folder and version). False when it runs
// already.
bool StartHangWatchdog(int limitSeconds = kHangLimitSeconds);
// Ends the thread at a normal shutdown (from the main thread, which therefore answers again).
void StopHangWatchdog();
