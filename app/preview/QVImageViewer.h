// The image viewer: one file at a chosen zoom, a page at a time, decoded on a loader thread,
// with the zoom slider in its status bar, Ctrl + wheel and + / - zooming by one ratio a step,
// Ctrl+0 fitting, and a page navigator (also Page Up / Page Down, Home / End) for files of more
// than one page. The main window opens the variant that shows each page after the file's
// effects.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/threads/LQueuedNotifyDataHandler.h"
#include "base/threads/LThread.h"
#include "codecs/LImageSource.h"
#include "gui/framework/LEmbeddedWindow.h"
#include "gui/windows/LResizableDialog.h"
#include "gui/windows/LStatusBar.h"
#include "gui/windows/LZoomScrollView.h"
#include "image/model/LImageBuffer.h"

class ConversionOptions;
class QVImageViewer;

class QVImageViewerLoadThread : public LThread {
 public:
  ~QVImageViewerLoadThread() override { StopAndWait(); }
  void Run() override;
  void SetProgress(double fraction) override;

  std::atomic<LQueuedNotifyDataHandler*> notify{nullptr};
  std::string path;  // empty for a page change of the open reader
  int32_t formatId = -1;
  std::string password;
  uint32_t lockTimeoutMs = 5000;
  LImageFileReader* reader = nullptr;
  LImageBuffer image;
  uint64_t page = 1;
  double lastProgress = 0;
  std::atomic<double> progress{0};
  uint64_t pixelLimit = 0;
  // Run on this thread over each decoded page before it is shown; it may be empty.
  std::function<void(LImageBuffer& page, LProgressHandler& progress)> prepare;

 private:
  void Post(uint32_t code);
  double rangeStart = 0, rangeScale = 1;
};

// The strip of first / previous / "Page n / m" / next / last under a multi-page file.
class QVPageNavigator : public LEmbeddedWindow {
 public:
  enum : int { kFirst = 1000, kPrevious = 1001, kNext = 1002, kLast = 1003, kLabel = 1004 };
  QVPageNavigator() : LEmbeddedWindow(false, false) {}
  void OnInitDialog() override;
  void OnCommand(int command, int extra) override;
  void OnSize(int x, int y, int width, int height) override;
  void UpdateControls() override;
  void SetPages(uint64_t current, uint64_t count);
  // The page buttons' height (the theme's push button's) and the strip's that holds them.
  int ButtonHeight() const;
  int StripHeight() const;

  QVImageViewer* viewer = nullptr;
  uint64_t current = 0, count = 0;
};

// The zoom view, which zooms instead of scrolling while Ctrl (Command) is held.
class QVViewerZoomView : public LZoomScrollView {
 public:
  void OnMouseWheel(int x, int y, int delta) override;
  bool OnKeyDown(LKey key) override;
  bool OnKeyRepeat(LKey key) override;
  // The picture, named by its file and the zoom it is shown at, for assistive tools.
  bool DescribeAccessibleControl(AKAccessibleInfo* info) const override;
  QVImageViewer* viewer = nullptr;
};

// Ctrl (Command) pressed and released, seen in order with the wheel events it goes with, and the
// viewer's keys wherever the focus is.
class QVViewerKeys : public LKeyHandler {
 public:
  bool OnKeyDown(LKey key) override;
  bool OnKeyRepeat(LKey key) override;
  bool OnKeyUp(LKey key) override;
  bool wheelZoomMode = false;
  QVImageViewer* viewer = nullptr;
};

class QVImageViewer : public LResizableDialog, public LQueuedNotifyDataHandler {
 public:
  enum : int { kMessageId = 101, kProgressId = 102, kSliderCommand = 103, kAutoCommand = 104 };
  enum State : int32_t { kLoadingState = 1, kFailedState = 2, kTooLargeState = 3, kLoadedState = 4 };
  // One wheel notch or one + / - press multiplies or divides the zoom by this.
  static constexpr double kZoomStep = 1.25;

  QVImageViewer(std::string path, int32_t formatId, std::string password,
                uint32_t lockTimeoutMs = 5000, uint64_t pixelLimit = 550000000,
                bool showZoomBar = true);
  ~QVImageViewer() override;

  // Runs the window modally over the parent; the first run sizes it to 80 % of the screen.
  void Show(LWindow* parent);

  void OnInitDialog() override;
  void OnWindowReady() override;
  void OnDestroy() override;
  void UpdateControls() override;
  void OnCommand(int command, int extra) override;
  void OnSize(int x, int y, int width, int height) override;
  void OnQueuedNotify(uint32_t code, const void* bytes, uint64_t length) override;

  void GoToPage(uint64_t page);
  // A wheel turn while Ctrl is held: kZoomStep a notch, a touchpad's smaller deltas in proportion.
  void WheelZoom(int delta);
  // The zoom times kZoomStep to the power steps, at least 1 % away from where it was, 10 % to 500 %.
  void ZoomBySteps(double steps);
  void SetZoomPercent(int percent);
  int ZoomPercent() const;
  // "Auto": the page fitted to the window, now and after every resize.
  void FitToWindow();
  // The keys of the viewer: + and - zoom, Ctrl+0 fits, Page Up / Page Down turn a page, Home / End
  // go to the first / last page, Escape and Ctrl+W close the viewer. False for any other key.
  bool HandleKey(LKey key);
  // The status line's hint: the keys of HandleKey that the viewer's file uses.
  static std::string KeysHint(bool multiPage);

  // What each decoded page goes through before it is shown (the effects variant), made on the
  // main thread when a load starts and run on the loader thread: a slow effect never holds the
  // window, and a page change drops the result with the loader.
  virtual std::function<void(LImageBuffer& page, LProgressHandler& progress)> MakePagePreparer() {
    return {};
  }

  std::string path;
  int32_t formatId;
  std::string password;
  uint32_t lockTimeoutMs;
  uint64_t pixelLimit;
  bool showZoomBar;
  uint64_t currentPage = 1;
  uint64_t pendingPage = 0;
  bool multiPage = false;
  bool zoomChosen = false;
  bool fitMode = true;
  int32_t state = kLoadingState;
  LImageBuffer shown;
  LImageFileReader reader;
  LStatusBar statusBar;
  LZoomViewWindow zoomHost;
  QVViewerZoomView zoomView;
  QVPageNavigator navigator;
  QVViewerKeys viewKeys, windowKeys;

 protected:
  void StartLoad(uint64_t page, bool first);
  void OnPageDecoded(QVImageViewerLoadThread* thread);
  void Relayout();
  std::unique_ptr<QVImageViewerLoadThread> loader;
};

// The viewer of "Preview selected image...": every page is shown after the file's effects.
class QVImageViewerWithEffects : public QVImageViewer {
 public:
  using QVImageViewer::QVImageViewer;
  std::function<void(LImageBuffer& page, LProgressHandler& progress)> MakePagePreparer() override;
  const ConversionOptions* options = nullptr;
};
