// The modal progress window behind which long tasks run, and the waits that keep a window's modal
// session alive while a task runs on the main thread. The task's body runs on the calling (main)
// thread; work that takes long runs on worker threads the task starts, and the task waits for
// their signals through the handler, during which timers and queued main-thread calls run.
// Main thread only.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "gui/framework/LDialog.h"

struct AKModalSession;

// A progress handler bound to one window whose waits keep that window's modal session running.
// Its reports (status, progress, messages) are dropped; the progress dialog shows them.
class LModalWaitHandler : public LProgressHandler {
 public:
  explicit LModalWaitHandler(LWindow* window) : window(window) {}
  virtual ~LModalWaitHandler();
  LModalWaitHandler(const LModalWaitHandler&) = delete;
  LModalWaitHandler& operator=(const LModalWaitHandler&) = delete;

  // Begins (or adopts the window's running) modal session and runs one pass of it; without a
  // valid window every wait reports cancellation from then on.
  void BeginModalSession();
  void EndModalSession();

  bool IsCancelled() override;
  // 0 the whole time passed, 1 cancelled.
  int Sleep(uint32_t ms) override;
  // 0 signalled, 1 cancelled, 2 timed out. The signal is not reset.
  int WaitForSignal(const LSignalObject& signal, uint32_t ms) override;
  int WaitForMultiple(LSignalSet* set, uint32_t ms) override;

  LWindow* window;
  AKModalSession* session = nullptr;
  bool ended = false;
  // Set before the session begins: the window stays off screen until the work has run this long
  // (0: shown at once). Work that ends sooner shows nothing.
  uint32_t showAfterMs = 0;
  // Shows a window still waiting for its time now (a message about to stand on it).
  void ShowNow();
  // Called just before a window that waited for its time shows.
  virtual void WillShow() {}

 private:
  bool ownsSession_ = false;  // begun here, not adopted from another handler of the window
  bool showPending_ = false;
  timeval sessionStart_{};
  void RunModalPass();
  // The longest a wait may block before the window is due to show.
  uint32_t LimitToShowTime(uint32_t ms) const;
  // Shared by both signal waits: poll answers whether a watched signal is set.
  int WaitForDescriptors(const int* fds, uint64_t count, bool (*poll)(const void*),
                         const void* what, uint32_t ms);
};

// The progress window: an icon, two status lines, a bar, a Cancel button and a footer, 55 x 7.5
// characters (440 x 128 pixels at scale 1). Tasks derive from it and implement DoWork.
class LProgressDialog : public LModalWaitHandler, public LDialog {
 public:
  // Control identifiers of the window.
  enum : int {
    kIconId = 110,
    kStatusLine0Id = 101,
    kStatusLine1Id = 102,
    kProgressBarId = 104,
    kFooterId = 107,
  };

  // title is borrowed: it must live as long as the dialog.
  explicit LProgressDialog(const char* title);
  ~LProgressDialog() override;

  // Create, begin the modal session, DoWork, end; DoWork's result (false when the window could
  // not be made, DoWork not called).
  bool Run(AKView* parentView);
  // Create and begin the modal session only; the caller works and ends with Close.
  bool Show(AKView* parentView);
  // Ends the session and destroys the window; a second call does nothing.
  void Close();

  virtual bool DoWork() { return true; }
  // Disables Cancel and marks the wait ended; the window stays until Close.
  virtual void OnStop();
  virtual void OnCancelButton() { OnStop(); }

  // An alert with the title, the text and the single button "Continue"; the task waits for it.
  void ShowMessage(const char* text) override;
  // Line 0 and 1 set and enable their text; other lines are ignored.
  void SetStatusText(const char* text, int line) override;
  void SetProgress(double fraction) override;
  void BeginIndeterminateProgress() override;
  void EndIndeterminateProgress() override;

  // The window part: any end stops the task; a cancel does what OnStop does.
  void EndDialog(int code) override;
  void CancelDialog() override;

  LWindow* owner = nullptr;
  AKView* ownerView = nullptr;
  const char* title;
  int iconImageId = 320;

 protected:
  bool Create(AKView* parentView);
  void CreateDialogControls();
  void BeginModal();
  void EndModal();
  void WillShow() override;

 private:
  // The icon column and the text column beside it.
  struct Columns {
    int gap, margin, icon, textX, lineH;
  };
  Columns GetColumns() const;
  int Width() const;
  int Height() const;  // with the theme's button row
  void PlaceButtonRow();
  void PlaceFooter();
  void Centre();
  bool placePending = false;  // sized, its buttons laid out and centred when it shows
};

// The product and maker line of the progress window.
extern const char* const kProgressFooterText;
