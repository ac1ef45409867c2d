// The program's main window from the inside: its state, its parts (the file list, the output
// panel, the preview, the conversion run) and the commands and command lines that act on them.
// Only the main window's own files (and its white-box tests) include this; the program and the
// shell see the window through MainDialog.h, as an LMainWindow.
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
#include "app/main_window/QVFileList.h"
#include "app/main_window/QVMainToolBar.h"
#include "app/main_window/QVOutputPanel.h"
#include "app/main_window/QVPreviewController.h"
#include "app/shell/LMainWindow.h"
#include "base/threads/LQueuedNotifyDataHandler.h"
#include "conversion/options/ConversionOptions.h"
#include "gui/framework/LDragDrop.h"
#include "gui/framework/LEmbeddedWindow.h"
#include "gui/framework/LListViewHandlers.h"
#include "gui/framework/LTimerHandler.h"
#include "gui/windows/LTabbedToolBar.h"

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

// The single-effect commands whose feature flags are off, in menu order.
std::vector<int32_t> EffectCommandsTurnedOff();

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
  // The listed paths and their rows, and the list view that shows them.
  QVFileList& Files() { return fileList; }
  QVOutputPanel& Output() { return output; }
  QVPreviewController& Preview() { return preview; }
  // Whether a conversion runs, its outputs and outcome, and what command lines asked for.
  QVConversionRun& Conversion() { return run; }
  QVMainToolBar& ToolBar() { return toolBar; }
  QVConvertButton& ConvertButton() { return convertButton; }
  // The ASCII-art tool, opened on the selected files.
  QVAsciiArtTool& AsciiArt() { return asciiArt; }
  ConversionOptions& Options() { return options; }

  // At the first show, or once the welcome overlay closed (window message 2198): whether the
  // effects saved by the last run are used again (asked once).
  void OfferReuseLastEffects();
  // Which commands are enabled now, and the controls' states that follow from the window's.
  QVControlStates ControlStates() const;
  // While the effects dialog is open the window's own commands wait.
  bool EffectsDialogOpen() const { return effectsDialogOpen; }

  // Files and folders (walked recursively), handed last-chosen first (the last path is listed
  // first); the added rows end selected.
  void AddFiles(const std::vector<std::string>& paths);
  // The selected rows leave the list, after the confirmation question when ask is set.
  void RemoveSelectedFiles(bool ask);
  void StartConversion(bool compressMode = false);
  // The conversion of the selected rows (all rows after asking when none is selected); false
  // when it stopped before the batch ran.
  bool RunConversion(bool compressMode = false);

  // ---- Conversion flow and its outcome (MainDialogConversion.cpp, MainDialogOutcome.cpp)
  // Asks for an encrypted PDF's password; true when the file is a PDF that can now be opened.
  bool EnsurePdfPassword(const std::string& path);
  // An output folder that does not exist yet is made (with its parents) once the user agreed
  // (a scripted run makes it unasked); false when cancelled or when it cannot be made, which a
  // box (standard error in a scripted run) tells with the reason.
  bool EnsureOutputFolder(const std::string& folder);

  // Brings the list view in line with the list's model (the empty area and the recent files
  // follow). Cheap when nothing changed; every command ends with it.
  void SyncFileList();
  void ArmRefresh();
  void RefreshSelection();

  // Preview pane, image viewer and the file-list tools (MainDialogTools.cpp).
  // Where the conversion workers' and the combine job's notifications go.
  LQueuedNotifyDataHandler& StatusReceiver() { return statusReceiver; }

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
  bool StoppedBySignal() const { return stopSignal != 0; }
  void OnConversionStatus(uint32_t code, const FileStatusRecord& record);

  // White-box tests read and set the window's private state through it.
  friend struct MainDialogProbe;

  // ---- the framework's calls through the handlers the window registers itself as
  void OnTimer(int32_t id) override;
  void OnDrop(const LDragInfo* info) override;
  void OnDrawButton(LPaintContext* context, int controlId) override;
  void OnHoverItem(int row, int column, const LPoint* point) override;
  void OnHoverLeave() override;
  void OnHoverNone() override;

  // Files dropped on the window or handed over, in the order given: added as one list.
  void OnFilesNotify(const std::vector<std::string>& paths);
  // Whether the file's output fits the free space of the folder's own file system (asks when it
  // does not); false leaves the file out.
  bool EnsureDiskSpace(uint64_t fileSize, const std::string& folder, bool outputToSource);
  void CollectConvertedOriginals(const std::vector<std::string>& outputs);
  // The rows' tips: the file and why it was not converted (or why its original was kept).
  std::string RowTipText(size_t index) const;
  LRectangle WelcomeFrame() const;
  void UpdateConvertLabel();
  // Loads a listed file's picture with the effects it will be converted with; false when it
  // gives no picture.
  bool LoadListedImage(LProgressHandler& progress, const std::string& path, LImageBuffer& image);
  void AttachPreviewTools();
  void DetachPreviewTools();
  void ShowSelectedPreview();
  // How many of the batch's files a signal left unconverted, on standard error.
  void ReportStopBySignal();
  // How long a progress window waits before it shows: a run kept hidden shows one only for work
  // that lasts, so that a script's short run puts nothing on the screen.
  uint32_t ProgressShowDelayMs() const { return hiddenLaunch ? 2000 : 0; }
  // The rows a command line's Add of added brought or named, appended to own once each.
  void NoteOwnPaths(const std::string& added, const std::unordered_set<std::string>& listedBefore,
                    std::vector<std::string>* own) const;
  void DispatchCommand(int command, int extra);
  // Where a welcome tip's target (a toolbar button or tab, or a control) shows, in client pixels.
  bool LocateWelcomeTarget(int target, LRectangle* client) const;
  // The window title (naming the file a command line brought last) and the program's status
  // text; timer 2063 calls it every second.
  void UpdateTitle();
  // A failure the user must read: a critical box over the window, or a line on standard error
  // in a scripted run, where nobody answers a box.
  void ReportFailure(const char* heading, const std::string& text);
  // The SVG output options before a conversion to SVG (unless the user turned the question off);
  // false when cancelled, *asked true when the window showed.
  bool PromptSvgOutputOptions(bool* asked);
  void ShowConversionOutcome(uint64_t convertedCount, uint64_t convertedOutputs,
                             const std::vector<std::string>& outputs, size_t fileCount, bool compressMode);
  // Which selected rows were not converted and why, as one sentence; empty when none failed.
  // skippedOnly is set when every such row was skipped or cancelled rather than failed.
  std::string DescribeNotConverted(bool* skippedOnly = nullptr) const;
  // The box and the bar after a run that converted nothing.
  void ShowNothingConverted(size_t fileCount);
  void DeleteConvertedOriginals();
  // The info bar's and the outcome's commands (open file or folder, close the bar); false for
  // other commands.
  bool HandleConversionCommand(int command);
  // The info bar's offer of one of the maker's programs, when there is one.
  void ShowOffer(const LInfoBarOffer* offer);
  // The larger-output question converts the rows it was allowed again; that run's results.
  void PromptLargerOutputs(const std::vector<size_t>& rowIndexes);
  // Whether larger outputs are asked about after the run: their rows wait for the answer.
  bool AsksAboutLargerOutputs() const;
  // ---- layout
  void LayoutControls();
  // ---- the effects dialog's entry points (MainDialogEffects.cpp): false for other commands
  bool OnEffectsCommand(int command);
  int OpenEffectsDialog(int effectIndex);
  EffectsOptions& GetEffectsToEdit();
  // The settings windows and printing (MainDialogSettings.cpp): their commands.
  bool OnSettingsCommand(int command);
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
  bool effectsDialogOpen = false;
  bool effectsUntouched = true;
  std::unique_ptr<LHelpOverlayWindow> welcome;
  bool reuseQuestionAsked = false;
  WorkerStatusReceiver statusReceiver{this};
  std::string shownStatusText;

  // The window's one message handler (the preview's picture, the welcome overlay).
  std::unique_ptr<QVMainPreviewHost> previewHost;
  QVPreviewController preview;
  QVConversionRun run;
  QVOutputPanel output{*this, options};
  QVFileList fileList{*this, options};
  QVConvertButton convertButton{*this, *this};
  QVAsciiArtTool asciiArt{*this, fileList, options};
  std::string titleDocument;  // the file a command line brought last, named in the title
  int tipRow = -1;
  bool welcomeChecked = false;
  // A scripted run's hidden window places its controls only if it comes on screen: placing
  // measures every caption and asks the theme for its controls' heights.
  bool layoutPending = false;
  bool refreshPending = false;
  int lastSelected = -1, lastTotal = -1;
  std::string shownTitleDocument;
  bool titleShown = false;
  // Feature flags read once.
  bool oneRowLayout = false;
  bool checkBoxesOn = true;
  bool formatRowOnTop = false;
  bool wideFormatBox = false;
  bool previewTabsOn = false;
  bool vectorizationOn = false;
  bool convertToVectorOn = false;
  int stopSignal = 0;        // SIGTERM or SIGINT cut work short: the end says what was left undone
  int commandLinesSeen = 0;  // the first is the launch's own, the others were handed over
  bool quitAfterCommandLine = false;  // nobody reads a box: the rows tell the outcome
};

// The row text and image of a conversion status code; false for codes that leave a row as it is.
bool GetFileStatusRow(int32_t status, const char** text, int32_t* image);

// Whether a batch should first stop the preview and release its pictures: less than 6.6 GB, or
// less than two thirds of the usable memory, is available.
bool ShouldReleasePreviewMemory(uint64_t available, uint64_t usable);

