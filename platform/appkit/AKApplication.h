// The application object: the event queue (hosts post input into it; a source of the GLib main
// context dispatches it), the window list with the key and main windows, modal sessions and the
// run-loop modes, and the delegate hooks of launching, activation, hiding and termination. All of
// it runs on the main thread, on the main context that platform/LRunLoop drives.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKResponder.h"

class AKWindow;
class AKApplication;
class AKMenu;

enum : int {
  kAKModalResponseStop = -1000,
  kAKModalResponseAbort = -1001,
  kAKModalResponseContinue = -1002,
  kAKModalResponseOK = 1,
  kAKModalResponseCancel = 0,
};

// Run-loop modes: the default mode, the mode of modal windows and the mode of mouse tracking.
enum AKRunLoopMode : unsigned {
  kAKRunLoopDefaultMode = 1,
  kAKRunLoopModalPanelMode = 2,
  kAKRunLoopEventTrackingMode = 4,
  kAKRunLoopCommonModes = 7,
};

class AKApplicationDelegate {
 public:
  virtual ~AKApplicationDelegate() = default;
  virtual void ApplicationWillFinishLaunching(AKApplication*) {}
  virtual void ApplicationDidFinishLaunching(AKApplication*) {}
  virtual bool ApplicationShouldTerminateAfterLastWindowClosed(AKApplication*) { return false; }
  virtual void ApplicationWillTerminate(AKApplication*) {}
  virtual void ApplicationWillHide(AKApplication*) {}
  virtual void ApplicationWillUnhide(AKApplication*) {}
  // Files or a command line handed over by the desktop or a second launch.
  virtual void ApplicationOpenFiles(AKApplication*, const std::vector<std::string>&) {}
};

struct AKModalSession;

class AKApplication : public AKResponder {
 public:
  static AKApplication* GetShared();

  void SetDelegate(AKApplicationDelegate* delegate) { delegate_ = delegate; }
  AKApplicationDelegate* GetDelegate() const { return delegate_; }
  // The main menu (retained): it answers the key equivalents that no window took.
  void SetMainMenu(AKMenu* menu);

  // Calls the will/did-finish-launching hooks once.
  void FinishLaunching();
  // Launches if needed and runs the main loop until Stop or Terminate.
  void Run();
  void Stop();
  // Calls the will-terminate hook, closes every window and ends Run.
  void Terminate();
  bool IsRunning() const { return running_; }

  // ---- windows
  // Every window not yet closed, front to back.
  std::vector<AKWindow*> GetOrderedWindows() const;
  // After the key or desktop-active window changed: the windows whose backdrop look no longer
  // matches their focus are drawn anew, the others are left alone.
  void RedisplayWindowsOfStaleFocusLook();
  AKWindow* GetKeyWindow() const { return keyWindow_; }
  AKWindow* GetMainWindow() const { return mainWindow_; }

  // ---- modal sessions
  // The window of the innermost modal session, or null.
  AKWindow* GetModalWindow() const;
  int RunModalForWindow(AKWindow* window);
  // Ends the innermost modal session with the code (after the handler that calls it returns).
  void StopModalWithCode(int code);
  void StopModal() { StopModalWithCode(kAKModalResponseStop); }
  // Ends the session of that window (the innermost one run for it); false when it runs none.
  // Nested sessions above it finish first: the loop of the window returns when it is innermost.
  bool StopModalForWindow(AKWindow* window, int code);
  // The window comes to the front unless orderFront is false (its owner shows it when it wants).
  AKModalSession* BeginModalSessionForWindow(AKWindow* window, bool orderFront = true);
  // Runs what is pending now; kAKModalResponseContinue while the session goes on.
  int RunModalSession(AKModalSession* session);
  void EndModalSession(AKModalSession* session);
  int GetModalDepth() const;

  // ---- events
  // Queues an event (hosts, tests). atStart puts it before the others.
  void PostEvent(AKEvent* event, bool atStart = false);
  // The next queued event of the mask, waiting up to timeoutMs (0: a pass that does not wait,
  // kForever: no limit) while the loop runs in mode; null when none came.
  static constexpr uint32_t kForever = 0xFFFFFFFFu;
  AKRef<AKEvent> NextEventMatchingMask(uint64_t mask, uint32_t timeoutMs, AKRunLoopMode mode,
                                       bool dequeue);
  // Dispatches an event to its window (key equivalents first for key downs).
  void SendEvent(AKEvent* event);
  AKEvent* GetCurrentEvent() const { return currentEvent_.Get(); }
  // Whether a modal session filters the event out (mouse and key events of other windows).
  bool IsBlockedByModal(const AKEvent* event) const;
  // Local monitors see every event of the mask before it is dispatched (the event goes on
  // unchanged). The token removes the monitor; 0 is never a token.
  uint64_t AddLocalEventMonitor(uint64_t mask, std::function<void(AKEvent*)> monitor);
  // A filtering monitor answers true for an event it consumed: that event goes no further (it
  // reaches neither the later monitors nor its window). Removed like the others.
  uint64_t AddLocalEventFilter(uint64_t mask, std::function<bool(AKEvent*)> filter);
  void RemoveLocalEventMonitor(uint64_t token);

  // ---- run-loop modes
  void PushMode(AKRunLoopMode mode);
  void PopMode();

  // ---- activation and hiding
  bool IsActive() const { return active_; }
  void Activate();
  void Deactivate();
  void Hide();
  void Unhide();
  bool IsHidden() const { return hidden_; }

  void Beep();

  // ---- window bookkeeping (AKWindow calls these)
  void AddWindow(AKWindow* window);
  void RemoveWindow(AKWindow* window);
  void WindowOrderedFront(AKWindow* window);
  void WindowOrderedOut(AKWindow* window);
  void SetKeyWindow(AKWindow* window);
  void SetMainWindow(AKWindow* window);

 private:
  AKApplication();
  void EnsureEventSource();
  void DispatchQueuedEvents();
  static int DispatchSource(void* self);
  friend struct AKEventSourceFuncs;

  AKApplicationDelegate* delegate_ = nullptr;
  AKObject* mainMenu_ = nullptr;  // an AKMenu, retained
  std::vector<AKWindow*> windows_;  // front to back; each holds a reference (AddWindow)
  AKWindow* keyWindow_ = nullptr;
  AKWindow* mainWindow_ = nullptr;
  std::deque<AKRef<AKEvent>> queue_;
  AKRef<AKEvent> currentEvent_;
  std::vector<AKRunLoopMode> modes_;
  AKModalSession* innermostSession_ = nullptr;
  struct Monitor {
    uint64_t token;
    uint64_t mask;
    std::shared_ptr<std::function<bool(AKEvent*)>> call;  // true: consumed
  };
  std::vector<Monitor> monitors_;
  uint64_t nextMonitorToken_ = 1;
  void* eventSource_ = nullptr;
  int nextEventDepth_ = 0;
  bool launched_ = false;
  bool running_ = false;
  bool stopRequested_ = false;
  bool terminating_ = false;
  bool terminatePending_ = false;  // asked for inside a nested loop: done once it unwinds
  bool active_ = true;
  bool hidden_ = false;
};
