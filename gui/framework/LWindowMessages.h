// Window messages: a message id and two 64-bit values addressed to a window by its handle (its
// content view), delivered on the main thread to the one handler registered for that window.
// Messages may come from any thread; a message whose handler was unregistered, or whose window is
// closing or gone by the time of delivery, is dropped. Posted commands travel the same way.
#pragma once

#include <cstdint>

class AKView;
class LWindow;

class LInterWinMessageHandler {
 public:
  LInterWinMessageHandler() = default;
  virtual ~LInterWinMessageHandler();  // unregisters
  LInterWinMessageHandler(const LInterWinMessageHandler&) = delete;
  LInterWinMessageHandler& operator=(const LInterWinMessageHandler&) = delete;

  // Receives every message id sent to the window (main thread).
  virtual void OnWindowMessage(int id, uint64_t data1, uint64_t data2) = 0;

  // Main thread. Nothing for a negative id, a null window, or when already registered; a second
  // handler for the same window replaces the first.
  void Register(LWindow* window, int id);
  void Unregister();

  LWindow* window = nullptr;
};

// From any thread. Id -1 is the command form (data1 the command, data2 its extra detail).
// SendWindowMessage returns once the handler has run (at once on the main thread);
// PostWindowMessage queues and never waits. Both answer whether a window was found, not what the
// handler did.
bool SendWindowMessage(AKView* handle, int id, uint64_t data1, uint64_t data2);
bool PostWindowMessage(AKView* handle, int id, uint64_t data1, uint64_t data2);

// Command delivery to a window (main thread): OnCommand, then UpdateControls while the window
// is still valid and visible. Nothing for a null or invalid window.
void SendCommandToWindow(int command, int extraDetail, LWindow* window);
// Queues the command for the window's content view; delivered on a later pass of the main loop
// to whatever window (or painted control) the view then belongs to.
void PostCommandToWindow(int command, int extraDetail, LWindow* window);
// The same for a painted control's view.
void PostCommandToView(AKView* view, int command, int extraDetail);
// A control's notification: posted to the first window up the view tree that is registered for
// messages (a view marked as a window view ends the walk). An id of 0 does nothing.
void PostControlCommand(AKView* sender, int id, int notifyCode);

// Whether a view stands for a window (its commands stop there), kept with the view.
void SetViewIsWindowView(AKView* view, bool on);
bool IsWindowView(const AKView* view);

// The window's content view changes under the registry's lock, so that senders on other threads
// that look windows up by handle never see it half-changed.
void SetWindowHandle(LWindow* window, AKView* view);
