#include "base/threads/LQueuedNotifyDataHandler.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "base/strings/LString.h"
#include "platform/LRunLoop.h"

// Shared by a handler and every notification still queued for it; the last one to let go frees
// it. Once detached it delivers nothing.
struct LQueuedNotifyDataHandlerImpl {
  std::atomic<int> references{1};
  std::mutex lock;
  std::condition_variable idle;
  LQueuedNotifyDataHandler* target;
  int deliveries = 0;  // running now on the main thread (nested loops may stack them)

  explicit LQueuedNotifyDataHandlerImpl(LQueuedNotifyDataHandler* target) : target(target) {}

  void Retain() { references.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  void Detach() {
    std::unique_lock<std::mutex> guard(lock);
    target = nullptr;
    // Deliveries run on the main thread only: there the one running (if any) is our caller.
    if (!LRunLoop::IsMainThread()) idle.wait(guard, [this] { return deliveries == 0; });
  }

  void Deliver(uint32_t code, const void* bytes, uint64_t lengthOrValue) {
    LQueuedNotifyDataHandler* receiver;
    {
      std::lock_guard<std::mutex> guard(lock);
      receiver = target;
      if (!receiver) return;
      ++deliveries;
    }
    receiver->OnQueuedNotify(code, bytes, lengthOrValue);
    std::lock_guard<std::mutex> guard(lock);
    if (--deliveries == 0) idle.notify_all();
  }
};

namespace {

class NotifyCall final : public LMainThreadCall {
 public:
  NotifyCall(LQueuedNotifyDataHandlerImpl* bridge, uint32_t code, unsigned char* copy,
             uint64_t lengthOrValue)
      : bridge(bridge), code(code), copy(copy), lengthOrValue(lengthOrValue) {}
  ~NotifyCall() override {
    delete[] copy;
    bridge->Release();
  }
  void Run() override { bridge->Deliver(code, copy, lengthOrValue); }

 private:
  LQueuedNotifyDataHandlerImpl* bridge;
  uint32_t code;
  unsigned char* copy;  // null for a value
  uint64_t lengthOrValue;
};

}  // namespace

LQueuedNotifyDataHandler::LQueuedNotifyDataHandler()
    : impl(new LQueuedNotifyDataHandlerImpl(this)) {}

LQueuedNotifyDataHandler::~LQueuedNotifyDataHandler() { DestroyNotify(); }

void LQueuedNotifyDataHandler::DestroyNotify() {
  implLock.Lock();
  LQueuedNotifyDataHandlerImpl* bridge = impl;
  impl = nullptr;
  implLock.Unlock();
  if (!bridge) return;
  bridge->Detach();
  bridge->Release();
}

void PostNotifyData(LQueuedNotifyDataHandler* const& receiver, uint32_t code, const void* bytes,
                    uint64_t lengthOrValue) {
  LQueuedNotifyDataHandler* handler = receiver;
  if (!handler) return;
  unsigned char* copy = nullptr;
  if (bytes) {
    // One byte more so that an empty block still arrives as a pointer, as posted.
    copy = new (std::nothrow) unsigned char[lengthOrValue + 1];
    if (!copy) return;
    std::memcpy(copy, bytes, lengthOrValue);
  }
  handler->implLock.Lock();
  LQueuedNotifyDataHandlerImpl* bridge = handler->impl;
  if (bridge) bridge->Retain();
  handler->implLock.Unlock();
  if (!bridge) {
    delete[] copy;
    return;
  }
  LRunLoop::PerformReportOnMainThread(new NotifyCall(bridge, code, copy, lengthOrValue));
}

LPacedNotifications::LPacedNotifications(bool paced) { LRunLoop::SetThreadPacesReports(paced); }

LPacedNotifications::~LPacedNotifications() { LRunLoop::SetThreadPacesReports(false); }

// ---- LProgressRelay

void LProgressRelay::ShowMessage(const char* text) {
  if (!text) text = "";
  target->ShowMessage(text);
  PostBytes(notify, 0, text, std::strlen(text) + 1);
}

void LProgressRelay::SetStatusText(const char* text, int line) {
  target->SetStatusText(text, line);
  LProgressRelayStatus status;
  std::memset(&status, 0, sizeof status);
  CopyStringBounded(status.text, sizeof status.text, text ? text : "");
  status.line = line;
  PostBytes(notify, 1, &status, sizeof status);
}

void LProgressRelay::SetProgress(double fraction) {
  target->SetProgress(fraction);
  PostBytes(notify, 2, &fraction, sizeof fraction);
}

void LProgressRelay::BeginIndeterminateProgress() {
  target->BeginIndeterminateProgress();
  PostCode(notify, 3);
}

void LProgressRelay::EndIndeterminateProgress() {
  target->EndIndeterminateProgress();
  PostCode(notify, 4);
}
