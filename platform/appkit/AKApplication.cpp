#include "platform/appkit/AKApplication.h"

#include <glib.h>

#include <algorithm>

#include "platform/LRunLoop.h"
#include "platform/appkit/AKHost.h"
#include "platform/appkit/AKMenu.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKView.h"
#include "platform/appkit/AKWindow.h"

struct AKModalSession {
  AKRef<AKWindow> window;
  AKModalSession* outer = nullptr;
  bool stopped = false;
  int code = kAKModalResponseContinue;
};

// The GLib source that dispatches queued events: ready while events wait and nobody is taking
// them by hand (a tracking loop inside NextEventMatchingMask).
struct AKEventSourceFuncs {
  struct Source {
    GSource base;
    AKApplication* app;
  };
  static gboolean Prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    AKApplication* app = reinterpret_cast<Source*>(source)->app;
    return !app->queue_.empty() && app->nextEventDepth_ == 0;
  }
  static gboolean Check(GSource* source) {
    AKApplication* app = reinterpret_cast<Source*>(source)->app;
    return !app->queue_.empty() && app->nextEventDepth_ == 0;
  }
  static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<Source*>(source)->app->DispatchQueuedEvents();
    return G_SOURCE_CONTINUE;
  }
};

namespace {

bool IsUserInputType(int type) {
  return (type >= kAKEventLeftMouseDown && type <= kAKEventKeyUp) ||
         type == kAKEventScrollWheel || type == kAKEventOtherMouseDown ||
         type == kAKEventOtherMouseUp || type == kAKEventOtherMouseDragged;
}

void WakeMainContext() { g_main_context_wakeup(g_main_context_default()); }

}  // namespace

AKApplication::AKApplication() = default;

AKApplication* AKApplication::GetShared() {
  static AKApplication* shared = new AKApplication;  // lives until exit
  return shared;
}

void AKApplication::EnsureEventSource() {
  if (eventSource_) return;
  static GSourceFuncs funcs = {AKEventSourceFuncs::Prepare, AKEventSourceFuncs::Check,
                               AKEventSourceFuncs::Dispatch, nullptr, nullptr, nullptr};
  GSource* source = g_source_new(&funcs, sizeof(AKEventSourceFuncs::Source));
  reinterpret_cast<AKEventSourceFuncs::Source*>(source)->app = this;
  // Events keep coming while an event handler runs a modal loop.
  g_source_set_can_recurse(source, TRUE);
  g_source_set_name(source, "view model events");
  g_source_attach(source, g_main_context_default());
  eventSource_ = source;  // attached for the life of the process
}

// ---- launching and running

void AKApplication::FinishLaunching() {
  if (launched_) return;
  launched_ = true;
  EnsureEventSource();
  if (delegate_) delegate_->ApplicationWillFinishLaunching(this);
  if (delegate_ && !terminating_) delegate_->ApplicationDidFinishLaunching(this);
}

void AKApplication::Run() {
  FinishLaunching();
  if (terminating_) return;
  running_ = true;
  stopRequested_ = false;
  while (!stopRequested_) {
    LRunLoop::RunOnce(LRunLoop::kNoLimit);
    if (terminatePending_) {
      terminatePending_ = false;
      Terminate();
    }
  }
  running_ = false;
  stopRequested_ = false;
}

void AKApplication::Stop() {
  stopRequested_ = true;
  WakeMainContext();
}

void AKApplication::Terminate() {
  if (terminating_) return;
  // Inside a nested loop (a modal window, a running conversion) the frames further up still use
  // the windows the delegate frees: the main loop terminates once they have unwound.
  if (running_ && g_main_depth() > 1) {
    terminatePending_ = true;
    WakeMainContext();
    return;
  }
  terminating_ = true;
  if (delegate_) delegate_->ApplicationWillTerminate(this);
  for (AKWindow* window : GetOrderedWindows()) window->Close();
  Stop();
}

// ---- windows

std::vector<AKWindow*> AKApplication::GetOrderedWindows() const { return windows_; }

void AKApplication::AddWindow(AKWindow* window) {
  window->Retain();
  windows_.push_back(window);
}

void AKApplication::RemoveWindow(AKWindow* window) {
  auto it = std::find(windows_.begin(), windows_.end(), window);
  if (it == windows_.end()) return;
  windows_.erase(it);
  if (keyWindow_ == window) SetKeyWindow(nullptr);
  if (mainWindow_ == window) SetMainWindow(nullptr);
  for (auto& e : queue_) {
    if (e->window == window) e->window.Reset();  // its events have nowhere to go now
  }
  bool anyVisible = false;
  for (AKWindow* w : windows_) anyVisible = anyVisible || w->IsVisible();
  window->Release();
  if (running_ && !terminating_ && !anyVisible && delegate_ &&
      delegate_->ApplicationShouldTerminateAfterLastWindowClosed(this)) {
    LRunLoop::Post([] { AKApplication::GetShared()->Terminate(); });
  }
}

void AKApplication::WindowOrderedFront(AKWindow* window) {
  auto it = std::find(windows_.begin(), windows_.end(), window);
  if (it == windows_.end()) return;
  windows_.erase(it);
  // Higher levels stay in front of lower ones.
  auto at = windows_.begin();
  while (at != windows_.end() && (*at)->IsVisible() && (*at)->GetLevel() > window->GetLevel()) ++at;
  windows_.insert(at, window);
}

void AKApplication::WindowOrderedOut(AKWindow* window) {
  auto pickNext = [this, window](bool main) -> AKWindow* {
    for (AKWindow* w : windows_) {
      if (w == window || !w->IsVisible() || w->IsClosed()) continue;
      if (main ? w->CanBecomeMainWindow() : w->CanBecomeKeyWindow()) return w;
    }
    return nullptr;
  };
  if (keyWindow_ == window) {
    AKWindow* next = mainWindow_ && mainWindow_ != window && mainWindow_->IsVisible()
                         ? mainWindow_
                         : pickNext(false);
    SetKeyWindow(next);
  }
  if (mainWindow_ == window) SetMainWindow(pickNext(true));
}

void AKApplication::SetKeyWindow(AKWindow* window) {
  if (window == keyWindow_) return;
  AKRef<AKWindow> old(keyWindow_);
  AKRef<AKWindow> now(window);
  keyWindow_ = window;
  // The theme draws an inactive window, and the panels it owns, in its backdrop state.
  if (AKGetThemePainter()) RedisplayWindowsOfStaleFocusLook();
  if (old && old->GetDelegate()) old->GetDelegate()->WindowDidResignKey(old.Get());
  if (old) AKNotificationCenter::GetDefault().Post(kAKWindowDidResignKeyNotification, old.Get());
  if (now && keyWindow_ == now.Get()) {
    if (now->GetDelegate()) now->GetDelegate()->WindowDidBecomeKey(now.Get());
    AKNotificationCenter::GetDefault().Post(kAKWindowDidBecomeKeyNotification, now.Get());
    if (now->CanBecomeMainWindow()) SetMainWindow(now.Get());
  }
}

void AKApplication::RedisplayWindowsOfStaleFocusLook() {
  // Every window drawn anew costs tens of milliseconds of the main thread (a picture in the
  // preview, the lists), on each of the several key changes a modal window brings: a window
  // whose look still matches its focus keeps what it drew.
  for (AKWindow* w : GetOrderedWindows()) {
    if (w->GetContentView() && w->FocusLookIsStale()) w->GetContentView()->SetNeedsDisplay(true);
  }
}

void AKApplication::SetMainWindow(AKWindow* window) {
  if (window == mainWindow_) return;
  AKRef<AKWindow> old(mainWindow_);
  AKRef<AKWindow> now(window);
  mainWindow_ = window;
  if (old && old->GetDelegate()) old->GetDelegate()->WindowDidResignMain(old.Get());
  if (now && mainWindow_ == now.Get() && now->GetDelegate()) {
    now->GetDelegate()->WindowDidBecomeMain(now.Get());
  }
}

// ---- modal sessions

AKWindow* AKApplication::GetModalWindow() const {
  return innermostSession_ ? innermostSession_->window.Get() : nullptr;
}

int AKApplication::GetModalDepth() const {
  int depth = 0;
  for (AKModalSession* s = innermostSession_; s; s = s->outer) ++depth;
  return depth;
}

AKModalSession* AKApplication::BeginModalSessionForWindow(AKWindow* window, bool orderFront) {
  if (!window || window->IsClosed()) return nullptr;
  // Told first, so that a window floating over the application can make way before this one shows.
  AKNotificationCenter::GetDefault().Post(kAKApplicationWillBeginModalSessionNotification, window);
  if (window->IsClosed()) return nullptr;
  EnsureEventSource();
  auto* session = new AKModalSession;
  session->window = window;
  session->outer = innermostSession_;
  innermostSession_ = session;
  PushMode(kAKRunLoopModalPanelMode);
  if (orderFront) window->MakeKeyAndOrderFront();
  return session;
}

int AKApplication::RunModalSession(AKModalSession* session) {
  if (!session) return kAKModalResponseAbort;
  if (!session->stopped) LRunLoop::RunOnce(0);
  return session->stopped ? session->code : kAKModalResponseContinue;
}

void AKApplication::EndModalSession(AKModalSession* session) {
  if (!session) return;
  // Unlinked wherever it is: a session ended out of order must not leave a dangling link.
  for (AKModalSession** link = &innermostSession_; *link; link = &(*link)->outer) {
    if (*link == session) {
      *link = session->outer;
      break;
    }
  }
  PopMode();
  delete session;
}

int AKApplication::RunModalForWindow(AKWindow* window) {
  AKModalSession* session = BeginModalSessionForWindow(window);
  if (!session) return kAKModalResponseAbort;
  AKRef<AKWindow> keep(window);
  while (!session->stopped) {
    if (window->IsClosed()) {
      // A modal window that went away without ending its session cannot end it any more.
      session->stopped = true;
      session->code = kAKModalResponseAbort;
      break;
    }
    LRunLoop::RunOnce(LRunLoop::kNoLimit);
  }
  int code = session->code;
  EndModalSession(session);
  return code;
}

void AKApplication::StopModalWithCode(int code) {
  for (AKModalSession* s = innermostSession_; s; s = s->outer) {
    if (!s->stopped) {
      s->stopped = true;
      s->code = code;
      WakeMainContext();
      return;
    }
  }
}

bool AKApplication::StopModalForWindow(AKWindow* window, int code) {
  for (AKModalSession* s = innermostSession_; s; s = s->outer) {
    if (s->window.Get() == window && !s->stopped) {
      s->stopped = true;
      s->code = code;
      WakeMainContext();
      return true;
    }
  }
  return false;
}

// ---- events

void AKApplication::PostEvent(AKEvent* event, bool atStart) {
  if (!event) return;
  EnsureEventSource();
  if (atStart)
    queue_.push_front(event);
  else
    queue_.push_back(event);
  WakeMainContext();
}

bool AKApplication::IsBlockedByModal(const AKEvent* event) const {
  AKWindow* modal = GetModalWindow();
  if (!modal || !event || !IsUserInputType(event->type)) return false;
  AKWindow* w = event->window.Get();
  if (w == modal) return false;
  if (w && w->WorksWhenModal()) return false;
  // Windows that belong to the modal one (its pop-ups and tips) keep working.
  for (AKWindow* p = w ? w->GetParentWindow() : nullptr; p; p = p->GetParentWindow()) {
    if (p == modal) return false;
  }
  return true;
}

void AKApplication::DispatchQueuedEvents() {
  // Only what is queued now: events posted by handlers wait for the next pass.
  for (size_t budget = queue_.size(); budget > 0 && !queue_.empty() && nextEventDepth_ == 0;
       --budget) {
    AKRef<AKEvent> event = queue_.front();
    queue_.pop_front();
    if (IsBlockedByModal(event.Get())) continue;
    SendEvent(event.Get());
  }
}

AKRef<AKEvent> AKApplication::NextEventMatchingMask(uint64_t mask, uint32_t timeoutMs,
                                                    AKRunLoopMode mode, bool dequeue) {
  EnsureEventSource();
  PushMode(mode);
  ++nextEventDepth_;
  const gint64 start = g_get_monotonic_time();
  AKRef<AKEvent> result;
  for (bool first = true;; first = false) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (mask & AKEventMaskFromType((*it)->type)) {
        result = *it;
        if (dequeue) queue_.erase(it);
        break;
      }
    }
    if (result) break;
    // A quit waits for the loops further up to unwind: a tracking loop (an open menu, a held
    // button) stops waiting for its events then.
    if (terminatePending_ || stopRequested_) break;
    uint32_t wait = 0;
    if (timeoutMs == kForever) {
      wait = LRunLoop::kNoLimit;
    } else {
      gint64 elapsed = (g_get_monotonic_time() - start) / 1000;
      if (!first && elapsed >= gint64(timeoutMs)) break;
      wait = elapsed >= gint64(timeoutMs) ? 0 : uint32_t(gint64(timeoutMs) - elapsed);
      if (timeoutMs == 0 && !first) break;
    }
    LRunLoop::RunOnce(wait);
  }
  --nextEventDepth_;
  PopMode();
  return result;
}

uint64_t AKApplication::AddLocalEventMonitor(uint64_t mask,
                                             std::function<void(AKEvent*)> monitor) {
  return AddLocalEventFilter(mask, [monitor = std::move(monitor)](AKEvent* e) {
    monitor(e);
    return false;
  });
}

uint64_t AKApplication::AddLocalEventFilter(uint64_t mask, std::function<bool(AKEvent*)> filter) {
  uint64_t token = nextMonitorToken_++;
  monitors_.push_back({token, mask, std::make_shared<std::function<bool(AKEvent*)>>(std::move(filter))});
  return token;
}

void AKApplication::RemoveLocalEventMonitor(uint64_t token) {
  std::erase_if(monitors_, [token](const Monitor& m) { return m.token == token; });
}

void AKApplication::SetMainMenu(AKMenu* menu) {
  if (menu == mainMenu_) return;
  if (menu) menu->Retain();
  if (mainMenu_) mainMenu_->Release();
  mainMenu_ = menu;
}

void AKApplication::SendEvent(AKEvent* event) {
  if (!event) return;
  AKRef<AKEvent> hold(event);
  AKRef<AKEvent> previous = currentEvent_;
  currentEvent_ = hold;
  if (!monitors_.empty()) {
    std::vector<Monitor> monitors = monitors_;  // a monitor may remove itself
    for (const Monitor& m : monitors) {
      if ((m.mask & AKEventMaskFromType(event->type)) && (*m.call)(event)) {
        currentEvent_ = previous;
        return;
      }
    }
  }
  AKRef<AKWindow> window = event->window;
  if (event->type == kAKEventKeyDown) {
    // Key equivalents: the key window's views first, then the menus.
    AKWindow* key = keyWindow_ ? keyWindow_ : window.Get();
    bool handled = key && key->PerformKeyEquivalent(event);
    if (!handled && mainMenu_) {
      AKRef<AKObject> menu(mainMenu_);
      handled = static_cast<AKMenu*>(mainMenu_)->PerformKeyEquivalent(event);
    }
    if (!handled && window) window->SendEvent(event);
  } else if (window) {
    window->SendEvent(event);
  }
  currentEvent_ = previous;
}

// ---- run-loop modes

void AKApplication::PushMode(AKRunLoopMode mode) { modes_.push_back(mode); }

void AKApplication::PopMode() {
  if (!modes_.empty()) modes_.pop_back();
}

// ---- activation and hiding

void AKApplication::Activate() {
  if (active_) return;
  AKNotificationCenter& center = AKNotificationCenter::GetDefault();
  center.Post(kAKApplicationWillBecomeActiveNotification, this);
  active_ = true;
  center.Post(kAKApplicationDidBecomeActiveNotification, this);
}

void AKApplication::Deactivate() {
  if (!active_) return;
  AKNotificationCenter& center = AKNotificationCenter::GetDefault();
  center.Post(kAKApplicationWillResignActiveNotification, this);
  active_ = false;
  center.Post(kAKApplicationDidResignActiveNotification, this);
}

void AKApplication::Hide() {
  if (hidden_) return;
  if (delegate_) delegate_->ApplicationWillHide(this);
  hidden_ = true;
  for (AKWindow* w : GetOrderedWindows()) {
    if (w->IsVisible() && w->peer_) w->peer_->SetVisible(false);
  }
}

void AKApplication::Unhide() {
  if (!hidden_) return;
  if (delegate_) delegate_->ApplicationWillUnhide(this);
  hidden_ = false;
  for (AKWindow* w : GetOrderedWindows()) {
    if (w->IsVisible() && w->peer_) w->peer_->SetVisible(true);
  }
}

void AKApplication::Beep() { AKGetHost()->Beep(); }
