// Queued notifications: any thread posts a code with a copied block of bytes (or one 64-bit
// value) to an object that lives on the main thread; the main run loop delivers it later to the
// receiver's OnQueuedNotify. Notifications posted by one thread arrive in posting order, also
// across receivers; once a receiver has run DestroyNotify nothing more reaches it. A thread that
// paces its notifications (LPacedNotifications) has them arrive in batches.
#pragma once

#include <cstdint>

#include "base/threads/LLockObject.h"
#include "base/threads/LProgressHandler.h"

struct LQueuedNotifyDataHandlerImpl;

class LQueuedNotifyDataHandler {
 public:
  LQueuedNotifyDataHandler();
  virtual ~LQueuedNotifyDataHandler();  // runs DestroyNotify
  LQueuedNotifyDataHandler(const LQueuedNotifyDataHandler&) = delete;
  LQueuedNotifyDataHandler& operator=(const LQueuedNotifyDataHandler&) = delete;

  // On the main thread. bytes is the posted copy, valid during the call only, and null for a
  // notification posted without bytes; lengthOrValue is then the posted value.
  virtual void OnQueuedNotify(uint32_t code, const void* bytes, uint64_t lengthOrValue) = 0;

  // Stops the deliveries: pending notifications are dropped, later posts do nothing.
  // Idempotent. Off the main thread it also waits for a delivery that is running right now.
  void DestroyNotify();

  // The bridge that pending notifications share; null after DestroyNotify.
  LQueuedNotifyDataHandlerImpl* impl;
  LLockObject implLock;  // posters read impl under it
};

// Callable from any thread. Nothing happens when the receiver is null or has run DestroyNotify.
// The bytes are copied at once: the caller may reuse its buffer on return.
void PostNotifyData(LQueuedNotifyDataHandler* const& receiver, uint32_t code, const void* bytes,
                    uint64_t lengthOrValue);
inline void PostBytes(LQueuedNotifyDataHandler* const& receiver, uint32_t code, const void* bytes,
                      uint64_t length) {
  // Without bytes there is nothing to copy: the post carries value 0.
  PostNotifyData(receiver, code, bytes, bytes ? length : 0);
}
inline void PostCode(LQueuedNotifyDataHandler* const& receiver, uint32_t code) {
  PostNotifyData(receiver, code, nullptr, 0);
}
inline void PostCodeValue(LQueuedNotifyDataHandler* const& receiver, uint32_t code,
                          uint64_t value) {
  PostNotifyData(receiver, code, nullptr, value);
}

// While one lives on a thread (and paced is true), the notifications that thread posts may wait
// a moment: the main thread takes them a batch at a time, a turn every
// LRunLoop::kReportHoldMs, instead of waking for each. Calls queued any other way still run at
// once, after everything queued before them.
class LPacedNotifications {
 public:
  explicit LPacedNotifications(bool paced);
  ~LPacedNotifications();
  LPacedNotifications(const LPacedNotifications&) = delete;
  LPacedNotifications& operator=(const LPacedNotifications&) = delete;
};

// Passes every call to a target and also posts each report to an owner on the main thread:
// 0 message (text and its NUL), 1 status (260-byte text field, then the line as int32),
// 2 progress (a double), 3 begin and 4 end of indeterminate progress (no payload).
class LProgressRelay : public LProgressForwarder {
 public:
  LProgressRelay(LProgressHandler* target, LQueuedNotifyDataHandler* notify)
      : LProgressForwarder(target), notify(notify) {}

  void ShowMessage(const char* text) override;
  void SetStatusText(const char* text, int line) override;
  void SetProgress(double fraction) override;
  void BeginIndeterminateProgress() override;
  void EndIndeterminateProgress() override;

  LQueuedNotifyDataHandler* notify;
};

// The payload of an LProgressRelay status notification.
struct LProgressRelayStatus {
  char text[260];  // a status line shown to the user, cut at 259 bytes
  int32_t line;
};
