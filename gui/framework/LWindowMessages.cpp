#include "gui/framework/LWindowMessages.h"

#include <mutex>

#include "gui/framework/LAssociatedData.h"
#include "gui/framework/LPaintControl.h"
#include "gui/framework/LWindow.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/LRunLoop.h"

namespace {

// One entry of the handler registry. Records are found by window, by handle, or tested for
// membership by serial: a queued message names its record by serial, so a record freed and a new
// one made at the same address can never receive the old record's messages.
struct LIOSEventHandlerRecord {
  LIOSEventHandlerRecord* next;
  LWindow* window;
  LInterWinMessageHandler* handler;
  uint64_t serial;
};

// The registry is changed on the main thread and read from any thread; this lock guards the list
// and the windows' handles, and is never held while a handler runs.
std::mutex& RegistryLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
LIOSEventHandlerRecord* registryHead = nullptr;
uint64_t nextSerial = 1;

LIOSEventHandlerRecord* FindByWindowLocked(const LWindow* window) {
  for (LIOSEventHandlerRecord* r = registryHead; r; r = r->next) {
    if (r->window == window) return r;
  }
  return nullptr;
}

LIOSEventHandlerRecord* FindByHandleLocked(const AKView* handle) {
  if (!handle) return nullptr;
  for (LIOSEventHandlerRecord* r = registryHead; r; r = r->next) {
    if (r->window && r->window->view == handle) return r;
  }
  return nullptr;
}

LIOSEventHandlerRecord* FindBySerialLocked(uint64_t serial) {
  for (LIOSEventHandlerRecord* r = registryHead; r; r = r->next) {
    if (r->serial == serial) return r;
  }
  return nullptr;
}

// Main thread: the handler of the record gets the message when its window is still valid.
void InvokeHandler(uint64_t serial, int id, uint64_t data1, uint64_t data2) {
  LWindow* window;
  LInterWinMessageHandler* handler;
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    LIOSEventHandlerRecord* record = FindBySerialLocked(serial);
    if (!record) return;
    window = record->window;
    handler = record->handler;
  }
  if (!window || !window->IsValid() || id == -1 || !handler) return;
  handler->OnWindowMessage(id, data1, data2);
}

bool DeliverWindowMessage(AKView* handle, int id, uint64_t data1, uint64_t data2, bool wait,
                          bool queueAlways) {
  uint64_t serial;
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    LIOSEventHandlerRecord* record = FindByHandleLocked(handle);
    if (!record) return false;
    serial = record->serial;
  }
  if (LRunLoop::IsMainThread() && !queueAlways) {
    InvokeHandler(serial, id, data1, data2);
    return true;
  }
  auto deliver = [serial, id, data1, data2] { InvokeHandler(serial, id, data1, data2); };
  if (wait)
    LRunLoop::PerformOnMainThreadAndWait(new LMainThreadFunction<decltype(deliver)>(std::move(deliver)));
  else
    LRunLoop::Post(std::move(deliver));
  return true;
}

// The command form of the messages, on the main thread.
bool SendCommandForm(AKView* handle, int command, int extra, bool post) {
  LWindow* window = GetLWindowForView(handle);
  if (!window) return false;
  if (post)
    PostCommandToWindow(command, extra, window);
  else
    SendCommandToWindow(command, extra, window);
  return true;
}

const char kIsWindowViewKey = 0;

}  // namespace

// ---- registry

LInterWinMessageHandler::~LInterWinMessageHandler() { Unregister(); }

void LInterWinMessageHandler::Register(LWindow* target, int id) {
  if (id < 0 || window || !target) return;
  std::lock_guard<std::mutex> guard(RegistryLock());
  LIOSEventHandlerRecord* record = FindByWindowLocked(target);
  if (!record) {
    record = new LIOSEventHandlerRecord{registryHead, target, nullptr, nextSerial++};
    registryHead = record;
  }
  record->handler = this;
  window = target;
}

void LInterWinMessageHandler::Unregister() {
  if (!window) return;
  std::lock_guard<std::mutex> guard(RegistryLock());
  for (LIOSEventHandlerRecord** link = &registryHead; *link; link = &(*link)->next) {
    LIOSEventHandlerRecord* record = *link;
    if (record->window != window) continue;
    // Only the holder's own record goes: a handler that was replaced leaves the new one alone.
    if (record->handler == this) {
      record->handler = nullptr;
      *link = record->next;
      delete record;
    }
    break;
  }
  window = nullptr;
}

void SetWindowHandle(LWindow* window, AKView* handle) {
  auto* content = static_cast<LCocoaWindowContentView*>(handle);
  if (content) content->Retain();
  LCocoaWindowContentView* old;
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    old = window->view;
    window->view = content;
  }
  if (old) old->Release();
}

// ---- messages

bool SendWindowMessage(AKView* handle, int id, uint64_t data1, uint64_t data2) {
  if (id == -1) {
    if (!handle) return false;
    // Windows are touched on the main thread only: a worker's command waits for it there.
    if (LRunLoop::IsMainThread()) return SendCommandForm(handle, int(data1), int(data2), false);
    AKRef<AKView> keep(handle);
    bool found = false;
    auto run = [&] { found = SendCommandForm(keep.Get(), int(data1), int(data2), false); };
    LRunLoop::PerformOnMainThreadAndWait(new LMainThreadFunction<decltype(run)&>(run));
    return found;
  }
  return DeliverWindowMessage(handle, id, data1, data2, true, false);
}

bool PostWindowMessage(AKView* handle, int id, uint64_t data1, uint64_t data2) {
  if (id == -1) {
    if (!handle) return false;
    if (LRunLoop::IsMainThread()) return SendCommandForm(handle, int(data1), int(data2), true);
    // The view is retained until the main thread has looked at it; the answer cannot wait for
    // that, so it tells that a view was given.
    AKRef<AKView> keep(handle);
    LRunLoop::Post([keep, data1, data2] {
      SendCommandForm(keep.Get(), int(data1), int(data2), true);
    });
    return true;
  }
  return DeliverWindowMessage(handle, id, data1, data2, false, true);
}

// ---- commands

void SendCommandToWindow(int command, int extraDetail, LWindow* window) {
  if (!window || !window->IsValid()) return;
  window->OnCommand(command, extraDetail);
  if (window->IsValid() && window->IsVisible()) window->UpdateControls();
}

namespace {

void HandlePostCommand(const AKRef<AKView>& view, int command, int extraDetail) {
  if (LWindow* window = GetLWindowForView(view.Get())) {
    if (!window->IsValid()) return;
    window->OnCommand(command, extraDetail);
    if (window->IsValid() && window->IsVisible()) window->UpdateControls();
    return;
  }
  auto* base = dynamic_cast<LCocoaViewBase*>(view.Get());
  if (base && base->GetKind() == LCocoaViewBase::kWindowContent) return;
  if (LPaintControl* control = LPaintControl::GetPaintControlForView(view.Get())) {
    control->OnCommand(uint32_t(command), uint32_t(extraDetail));
  }
}

}  // namespace

void PostCommandToView(AKView* view, int command, int extraDetail) {
  if (!view) return;
  AKRef<AKView> keep(view);
  LRunLoop::Post([keep, command, extraDetail] { HandlePostCommand(keep, command, extraDetail); });
}

void PostCommandToWindow(int command, int extraDetail, LWindow* window) {
  if (!window) return;
  PostCommandToView(window->view, command, extraDetail);
}

void PostControlCommand(AKView* sender, int id, int notifyCode) {
  if (id == 0) return;
  for (AKView* v = sender; v; v = v->GetSuperview()) {
    bool registered;
    {
      std::lock_guard<std::mutex> guard(RegistryLock());
      registered = FindByHandleLocked(v) != nullptr;
    }
    LWindow* window = GetLWindowForView(v);
    if (registered && window) {
      PostCommandToWindow(id, notifyCode, window);
      return;
    }
    if (IsWindowView(v)) return;
  }
}

void SetViewIsWindowView(AKView* view, bool on) {
  if (view) view->SetAssociatedValue(&kIsWindowViewKey, on ? 1 : 0);
}

bool IsWindowView(const AKView* view) {
  return view && view->GetAssociatedValue(&kIsWindowViewKey) != 0;
}
