// The run lock: a per-user file held (by an advisory lock) while the program runs and removed when
// it shuts down normally. A start that finds the file left behind with nobody holding it knows the
// last run crashed, hung or was killed, and asks the user about it.
#pragma once

#include <string>

class AKView;

struct QVRunLockFile {
  std::string path;
  int fd = -1;
};

// "_quorvanta_rl_" and the user name ($LOGNAME, else $USER) in the caches folder.
std::string GetRunLockPath();

enum class PreviousRun {
  kGuarded,           // the lock was free: this run holds it
  kOtherInstance,     // a running copy holds it: this run holds none
  kEndedAbnormally,   // the file was left behind: removed, and this run holds none
  kClockWrapped,      // left behind, but the two clocks of the file disagree: nothing is asked
};

// Takes the lock or reads (and removes) what the last run left; the record keeps the descriptor.
PreviousRun TakeRunLock(QVRunLockFile* lock);
// Closes the descriptor and removes the file when this run held it.
void ReleaseRunLockFile(QVRunLockFile* lock);

// Start-up: takes the process's lock and, after an abnormal end, asks what happened and offers
// the bug report. The questions go through ask (heading, text, yes label, no label → yes), null
// for the program's message boxes.
using LRunLockQuestion = bool (*)(const char* heading, const char* text, const char* yes, const char* no);
void CheckPreviousRunAtStartup(AKView* parent, LRunLockQuestion ask = nullptr);
// Before the first file of a command-line batch: takes the process's lock when the file is free,
// so that a crash during the batch is noticed at the next start. A file left behind by an
// earlier run stays for a start that can ask about it (CheckPreviousRunAtStartup, which does
// nothing more once this run holds the lock). True when this run holds the lock.
bool GuardRunBeforeBatch();
// Normal shutdown (also run at process exit).
void ReleaseRunLock();
