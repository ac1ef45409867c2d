// A worker thread whose reports are shown by a display handler on the main thread: the worker
// posts each report to itself, and the delivery on the main thread passes it to the display.
// Status texts travel beside the notifications, so a burst of updates shows the newest text.
#pragma once

#include "base/threads/LQueuedNotifyDataHandler.h"
#include "base/threads/LThread.h"

class LThreadNotifyInterface : public LThread, public LQueuedNotifyDataHandler {
 public:
  LThreadNotifyInterface();
  // Stops the deliveries first; a subclass stops its thread in its own destructor.
  ~LThreadNotifyInterface() override;

  // On the worker thread.
  void ShowMessage(const char* text) override;
  void SetStatusText(const char* text, int line) override;  // lines 0 and 1
  void SetProgress(double fraction) override;               // carried as whole percent
  // The whole percent SetProgress carries for fraction (a negative or NaN one counts as 0), and
  // the report of one such figure.
  static uint64_t ProgressPercent(double fraction);
  void SetProgressPercent(uint64_t percent);
  void BeginIndeterminateProgress() override;
  void EndIndeterminateProgress() override;

  // On the main thread.
  void OnQueuedNotify(uint32_t code, const void* bytes, uint64_t lengthOrValue) override;

  LProgressHandler* display;  // set by the owner before Start; idleDisplay until then
  LDefaultProgressHandler idleDisplay;
  LQueuedNotifyDataHandler* notifyTarget;  // this object's own handler part
  LLockObject statusLock;                  // guards the two texts
  // Status lines shown to the user: a longer text (a long file name in it) is cut at 259 bytes;
  // the paths the work uses are never taken from here.
  char statusText0[260];
  char statusText1[260];
};
