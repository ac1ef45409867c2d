// The program's main window from the inside: its state, its parts (the file list, the output
// panel, the preview, the conversion run, the effects) and the command lines that act on them;
// the command families (QV*Commands.h) work on the parts, handed to them as QVMainParts.
// Only the main window's own files (and its white-box tests) include this, not the families; the
// program and the shell see the window through MainDialog.h, as an LMainWindow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/dialogs/LWelcomeOverlay.h"
#include "app/main_window/MainDialog.h"
#include "app/main_window/MainWindowPopupMenus.h"
#include "app/main_window/MainWindowTables.h"
#include "app/main_window/QVAsciiArtTool.h"
#include "app/main_window/QVConversionRun.h"
#include "app/main_window/QVConvertButton.h"
#include "app/main_window/QVEffectsChoice.h"
#include "app/main_window/QVFileList.h"
#include "app/main_window/QVMainToolBar.h"
#include "app/main_window/QVMainWindowParts.h"
#include "app/main_window/QVOutputPanel.h"
#include "app/main_window/QVPreviewController.h"
#include "app/shell/LMainWindow.h"
#include "base/threads/LQueuedNotifyDataHandler.h"
#include "gui/framework/LDragDrop.h"
#include "gui/framework/LEmbeddedWindow.h"
#include "gui/framework/LListViewHandlers.h"
#include "gui/framework/LTimerHandler.h"
#include "gui/windows/LTabbedToolBar.h"
#include "options/ConversionOptions.h"

class LImageBuffer;
class LTabBar;
class LProgressHandler;
class MainDialog;
class PreviewPane;
class QVMainPreviewHost;
class QVOutputWindow;
class QVASCIIImageDialog;
class QVAddDragFilePaintControl;
class QVConversionJob;
class QVPanePlaceholder;
struct FileStatusRecord;
struct LInfoBarOffer;
struct QVControlStates;

class MainDialog final : public LMainWindow,
                         public LDragDropHandler,
                         public LTimerHandler,
                         public LCoolButtonContainer,
                         public LListviewMouseHoverHandler {
 public:
  MainDialog();
  ~MainDialog() override;

  // ---- what the shell calls, through LMainWindow
  void OnInitDialog() override;
  void OnWindowReady() override;
  bool OnCancel() override;
  void OnOptions() override;
  void OnCommandLine(const std::vector<std::string>& args) override;
  bool IsUnattendedCommandLine(const std::vector<std::string>& args) const override;
  bool StopForSignal(int signalNumber) override;
  void ClearForQuestion() override;
  void HandleCommandLineText(const char* path) override;
  void OnResized(int width, int height) override;
  void OnShownOnScreen() override;
  void OnCommand(int command, int extra) override;
  void UpdateControls() override;
  void OnActivate() override;
  bool OnKeyDown(LKey key) override;
  // Saves the conversion options and stops the workers' notifications.
  void OnDestroy() override;

  // ---- the parts, which the command families work on through their own methods
  // The listed paths and their rows, the list view that shows them, and the refresh that follows
  // a change of the selection.
  QVFileList& Files() { return fileList; }
  QVOutputPanel& Output() { return output; }
  QVPreviewController& Preview() { return preview; }
  // Whether a conversion runs, its outputs and outcome, and what command lines asked for.
  QVConversionRun& Conversion() { return run; }
  QVMainToolBar& ToolBar() { return toolBar; }
  // The effects the next conversion uses, and the dialog that edits them.
  QVEffectsChoice& Effects() { return effects; }
  ConversionOptions& Options() { return options; }
  // Every part at once, as the command families take them (the ASCII-art tool among them).
  QVMainParts& Parts() { return familyParts; }

 private:
  // Conversion workers' notifications, delivered on the main thread.
  class WorkerStatusReceiver final : public LQueuedNotifyDataHandler {
   public:
    explicit WorkerStatusReceiver(MainDialog* owner) : owner(owner) {}
    void OnQueuedNotify(uint32_t code, const void* bytes, uint64_t length) override;
    MainDialog* owner;
  };
  // A scripted run's end: once no conversion runs (a hand-over may have started one meanwhile),
  // the failures on standard error, the exit status, and the quit.
  static void QuitAfterConversion();
  // A command-line item delivered as window message 0: value is the item's command id.
  void OnWindowMessage(int32_t message, int32_t value, const char* text);
  // Adds what a command line names (files or folders), in one add however many: the list
  // selects what they brought and the listed files they named.
  void AddCommandLinePaths(const std::vector<std::string>& paths);
  bool StoppedBySignal() const { return stopSignal != 0; }
  // A Combine's document while it is written: a signal that comes meanwhile stops the Combine,
  // and the end names the document and says whether it was whole.
  void BeginDocument(const std::string& path);
  void EndDocument(bool written);

  // White-box tests read and set the window's private state through it.
  friend struct MainDialogProbe;
  friend class QVMainWindowHost;

  // ---- the framework's calls through the handlers the window registers itself as
  void OnTimer(int32_t id) override;
  void OnDrop(const LDragInfo* info) override;
  void OnDrawButton(LPaintContext* context, int controlId) override;
  void OnHoverItem(int row, int column, const LPoint* point) override;
  void OnHoverLeave() override;
  void OnHoverNone() override;

  // Files dropped on the window or handed over, in the order given: added as one list.
  void OnFilesNotify(const std::vector<std::string>& paths);
  // What follows the selection at the file list's refresh: the status bar's counts, the preview
  // (and its navigation row), the title, the Convert button's label and the controls' states.
  // inSteps: from the refresh timer, which shows a list grown by thousands of rows in steps.
  void RefreshSelection(bool inSteps = false);
  LRectangle WelcomeFrame() const;
  void AttachPreviewTools();
  void DetachPreviewTools();
  void ShowSelectedPreview();
  // How many of the batch's files a signal left unconverted, on standard error.
  void ReportStopBySignal();
  void DispatchCommand(int command, int extra);
  // Where a welcome tip's target (a toolbar button or tab, or a control) shows, in client pixels.
  bool LocateWelcomeTarget(int target, LRectangle* client) const;
  // The window title (naming the file a command line brought last) and the program's status
  // text; timer 2063 calls it every second.
  void UpdateTitle();
  // ---- layout
  void LayoutControls();
  // The preview's steps through the selection; a refusal to load is retried at the next refresh.
  void PreviewSelectedFile(int index);

  ConversionOptions options;
  QVMainToolBar toolBar;
  // The output-format grid beside the list (absent until one is attached): its view is placed
  // at the right of the list and hidden in the compact layout.
  std::unique_ptr<QVOutputWindow> formatGrid;
  AKView* outputPanel = nullptr;
  bool compactLayout = false;
  LToolTip rowTip;
  std::unique_ptr<LHelpOverlayWindow> welcome;
  WorkerStatusReceiver statusReceiver{this};
  std::string shownStatusText;

  // The window's one message handler (the preview's picture, the welcome overlay).
  std::unique_ptr<QVMainPreviewHost> previewHost;
  QVPreviewController preview;
  QVConversionRun run;
  QVFileList fileList{*this, options};
  QVConvertButton convertButton{*this, *this};
  QVOutputPanel output{*this, options, fileList, convertButton};
  QVAsciiArtTool asciiArt{*this, fileList, options};
  QVEffectsChoice effects{*this, fileList, options, toolBar, output, preview};
  QVMainWindowHost host{*this};
  // What the command families work on (LStatusBar's parts are the status bar's).
  QVMainParts familyParts{fileList, options,  output,  preview, run,
                          toolBar,  asciiArt, effects, infoBar, host};
  std::string titleDocument;  // the file a command line brought last, named while none is selected
  int tipRow = -1;
  bool welcomeChecked = false;
  // A scripted run's hidden window places its controls only if it comes on screen: placing
  // measures every caption and asks the theme for its controls' heights.
  bool layoutPending = false;
  int lastSelected = -1, lastTotal = -1;
  std::string shownTitleDocument;
  bool titleShown = false;
  // Feature flags read once.
  bool oneRowLayout = false;
  bool checkBoxesOn = true;
  bool formatRowOnTop = false;
  bool wideFormatBox = false;
  bool previewTabsOn = false;
  int stopSignal = 0;        // an ending signal cut work short: the end says what was left undone
  int commandLinesSeen = 0;  // the first is the launch's own, the others were handed over
  // The document a Combine writes while it runs (kept when a signal stops it, for the end to
  // name), and whether it was whole when the Combine ended.
  std::string combiningInto;
  bool combineWritten = false;
};
