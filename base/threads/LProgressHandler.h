// The interface every long operation receives: whether to stop, waits that a stop interrupts,
// messages, two status lines and a progress fraction. The operation never knows who watches.
//
// Waits return 0 signalled (or, for Sleep, the whole time passed), 1 cancelled, 2 time-out or
// failure. Long operations that take a handler return 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

#include "base/threads/LSignalObject.h"

class LProgressHandler {
 public:
  virtual bool IsCancelled() = 0;
  virtual int Sleep(uint32_t ms) = 0;
  virtual int WaitForSignal(const LSignalObject& signal, uint32_t ms) = 0;
  virtual int WaitForMultiple(LSignalSet* set, uint32_t ms) = 0;
  virtual int SleepInfinite();
  virtual int WaitForSignalInfinite(const LSignalObject& signal);
  virtual int WaitForMultipleInfinite(LSignalSet* set);
  // A text the user should read (as a rule an error); the operation goes on.
  virtual void ShowMessage(const char* text);
  // Line 0 is the main text, line 1 the detail below it.
  virtual void SetStatusText(const char* text, int line);
  // 0.0 at the start, 1.0 when done; not clamped.
  virtual void SetProgress(double fraction);
  virtual void BeginIndeterminateProgress();
  virtual void EndIndeterminateProgress();

  // Format into 8192 bytes (cut at 8191) and report.
  void ShowMessageFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SetStatusTextFormatted(int line, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

 protected:
  LProgressHandler() = default;
  // Handlers are never deleted through this interface.
  ~LProgressHandler() = default;
};

// For callers nobody watches: never cancelled, reports dropped; stateless, shareable.
class LDefaultProgressHandler : public LProgressHandler {
 public:
  bool IsCancelled() override;
  int Sleep(uint32_t ms) override;
  int WaitForSignal(const LSignalObject& signal, uint32_t ms) override;
  int WaitForMultiple(LSignalSet* set, uint32_t ms) override;
};

// Passes cancellation, waits and messages to a target that must outlive it.
class LProgressForwarder : public LProgressHandler {
 public:
  bool IsCancelled() override;
  int Sleep(uint32_t ms) override;
  int WaitForSignal(const LSignalObject& signal, uint32_t ms) override;
  int WaitForMultiple(LSignalSet* set, uint32_t ms) override;
  int SleepInfinite() override;
  int WaitForSignalInfinite(const LSignalObject& signal) override;
  int WaitForMultipleInfinite(LSignalSet* set) override;
  void ShowMessage(const char* text) override;

  LProgressHandler* target;

 protected:
  explicit LProgressForwarder(LProgressHandler* target) : target(target) {}
};

// Maps a sub-step's progress x to x * scale + start of the target's range, and shows the
// sub-step's status lines one line lower. Build one on the stack around the call it serves.
class LProgressRange : public LProgressForwarder {
 public:
  LProgressRange(LProgressHandler* target, double start, double scale)
      : LProgressForwarder(target), start(start), scale(scale) {}

  void SetStatusText(const char* text, int line) override;
  void SetProgress(double fraction) override;
  // Not passed on: the parent's figure stays determinate.
  void BeginIndeterminateProgress() override {}
  void EndIndeterminateProgress() override {}

  double start;
  double scale;
};

// A range that keeps the status lines where the sub-step puts them.
class LProgressRangeSameLine : public LProgressRange {
 public:
  using LProgressRange::LProgressRange;
  void SetStatusText(const char* text, int line) override;
};
