// "Image Effects": the modal, resizable dialog in which the effects of the listed files are
// chosen and tuned. Left, the collapsible panels of the effects in use (the picker adds more);
// right, a live preview computed by one effects thread at a time, with the crop rectangle over
// it while the Crop panel is shown. Every panel change is written into the edited EffectsOptions
// at once and restarts the preview; the dialog keeps its edits however it closes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/effects_dialog/QVCropTracker.h"
#include "app/effects_dialog/QVCropTrackerControl.h"
#include "app/effects_dialog/QVEffectSettingsPanel.h"
#include "base/threads/LQueuedNotifyDataHandler.h"
#include "gui/framework/LTimerHandler.h"
#include "gui/framework/LWindowMessages.h"
#include "gui/windows/LPanelStack.h"
#include "gui/windows/LResizableDialog.h"
#include "gui/windows/LTabBar.h"
#include "options/ConversionOptions.h"

class QVSourceDrawThread;

class EffectsDlg : public LResizableDialog,
                   public LInterWinMessageHandler,
                   public LQueuedNotifyDataHandler,
                   public QVEffectPanelListener,
                   public LTimerHandler {
 public:
  enum : int {
    kPreviewId = 1001,
    kPreviewCaptionId = 1002,
    kEffectsCaptionId = 1003,
    kPreviousId = 1004,
    kNextId = 1005,
    kTabsId = 1006,
    kResetAllId = 1000,
    kFitId = 1549,
    kProgressId = 1550,
    kAddEffectId = 1551,
    kApplyAllId = 1554,
    kApplySelectedId = 1555,
    kPanelHostId = 1560,
  };
  // The window's columns, each read through by Tab before the next.
  enum : int { kEffectsColumnGroup = 1, kPreviewColumnGroup = 2 };

  EffectsDlg(EffectsOptions* options, const QVImageCodec* output,
             const std::vector<std::string>* files, QVFileEffectsMap* fileEffects, int* currentFile,
             bool freshStart);
  ~EffectsDlg() override;

  // Runs the dialog as the main window does ("EffectsDlg", 126 x 42 characters); the end command.
  int Run(AKView* parentView);

  void OnInitDialog() override;
  void OnWindowReady() override;
  void OnDestroy() override;
  bool OnOK() override;
  bool OnCancel() override;
  // Closing either way turns off a shown watermark that has no text or no image.
  void TurnOffEmptyWatermarks();
  void UpdateControls() override;
  void OnCommand(int command, int code) override;
  void OnSize(int x, int y, int width, int height) override;
  void OnHelp() override;
  void Layout(int width, int height);
  // The panel column's width in a dialog that wide: what its panels need, the preview the rest.
  int PanelColumnWidth(int dialogWidth) const;
  // The "Original File" tab is shown (only with the preview-choice flag).
  bool OriginalShown() const;
  // Opens the source file in the desktop's image editor; false when nothing was started.
  bool OpenSourceInImageEditor();

  void OnPanelChanged() override;
  void OnPanelCommand(int command, int code) override;
  void OnPanelResized() override;
  void OnResizeChanged() override;
  void GetSourceImageInfo(int& width, int& height, int& dpi) override;
  bool FindEnlargedFiles(const EffectsOptions& options, std::vector<std::string>* names,
                         int32_t* width, int32_t* height) override;
  void OnWindowMessage(int id, uint64_t a, uint64_t b) override;
  void OnQueuedNotify(uint32_t code, const void* bytes, uint64_t value) override;
  void OnTimer(int32_t id) override;

  void AddEffectPanel(int index, int position, bool expanded);
  void SelectEffect(int index);
  void RestoreEffectPanels();
  void SaveEffectPanelOrder();
  void OpenEffectPicker();
  void DeletePanel(int headerId);
  QVEffectSettingsPanel* FindPanel(const char* name) const;
  QVEffectSettingsPanel* PanelAt(int index) const;
  int PanelCount() const { return panels.GetPanelCount(); }

  // Loads a file under the progress window (or through loadImage): 0 loaded, 1 cancelled, 2 failed.
  int LoadPicture(const std::string& path, LImageBuffer& out);
  // Loads the file as the source (a failure is told and leaves no source); true when loaded.
  bool LoadSource(const std::string& path);
  // Stops a running preview and waits for its end; no notification of it arrives later.
  void StopPreviewThread();
  void StartPreviewRun();
  bool PreviewRunning() const;
  // Whether the last run was started with the settings as they are now.
  bool previewCurrent = false;

  EffectsOptions* options;
  const QVImageCodec* output;
  const std::vector<std::string>* files;
  // Every file the edited effects go to (the whole list, or the selection under the apply
  // choice); null: the files above.
  const std::vector<std::string>* runFiles = nullptr;
  // The file the source was loaded from.
  std::string sourcePath;
  QVFileEffectsMap* fileEffects;
  int* currentFile;
  bool freshStart;
  int selectedEffect = kNoDialogEffectIndex;
  bool firstLoadPending = true;
  bool windowReadyDone = false;  // the source and the panels are there
  bool applyToAll = true;
  int sourceWidth = 0, sourceHeight = 0, sourceDpi = 72;
  bool fileStepping;
  bool autoFixNaming;
  bool previewChoice;
  bool applyChoice;
  bool cropFollowsResize;  // "ROba"

  LPanelStack panels;
  LChildPanelControl previewCaption{"Preview", true};
  LChildPanelControl effectsCaption{"Effects", true};
  LTabBar previewTabs;
  LCoolButtonContainer flatButtons;
  // The picture shown is the unprocessed source: going back to the output needs a new run.
  bool originalOnShow = false;
  QVCropTracker tracker;
  QVCropTrackerControl preview;
  std::unique_ptr<QVEffectsPreviewThread> thread;
  bool lastRunFull = true;
  bool lastShownFitted = false;
  // The source reduced for fitted previews, made once per source.
  LImageBuffer reducedSource;
  int reducedPercent = 0;
  // Loads a file for the preview; replaced by tests. 0 loaded, 1 cancelled, 2 failed.
  std::function<int(const std::string& path, LImageBuffer& out)> loadImage;
  // Opens a file in an image editor; replaced by tests.
  std::function<bool(const std::string& path)> openInEditor;
  // Message boxes go here in tests instead of on screen; null shows them.
  std::function<void(const char* text, const char* title)> showMessage;
  // Screen size for the preview's reduction (pixels); 0 reads the main screen.
  int screenWidth = 0, screenHeight = 0;
  // A drawing (SVG, PDF, Illustrator) is drawn again for the size a run needs: the size its
  // resize asks, else the size the fitted view shows it at, instead of resampling the source.
  // One drawing at a time, started once the size has stayed put a moment; runs meanwhile use the
  // source as it is.
  bool sourceIsDrawing = false;
  LImageBuffer drawnSource;
  // The size drawnSource was drawn for, the size runs want now, and one that failed to draw.
  int drawnForWidth = 0, drawnForHeight = 0;
  int drawWidth = 0, drawHeight = 0;
  int drawFailedWidth = 0, drawFailedHeight = 0;
  std::unique_ptr<QVSourceDrawThread> drawThread;
  int drawsStarted = 0;
  int runsStarted = 0;
  int resultsShown = 0;
  int staleResultsDropped = 0;

  static constexpr int kNoDialogEffectIndex = 37;

 private:
  void ShowResult();
  // The picture a run starts from for a drawing source: the drawing at the size the run needs
  // (copy and full made to match it), or fallback while that is still to be drawn.
  const LImageBuffer* DrawnSourceFor(EffectsOptions& copy, bool fit, int reducedBy, bool* full,
                                     const LImageBuffer* fallback);
  void StartDrawing();
  void StopDrawing();
  void TakeDrawing();
  void Message(const char* text, const char* title);
  void ApplyCropRect();
  void ResetResizeToNeutral(bool failure);
  void ShowAllValues();
  void LayoutColumns(int width, int height, int columnWidth);
};

// The preview settings for a fitted view: when the picture (after crop and resize) fits the
// screen only at 49 percent or less, that percentage, else 0 (full size).
int PreviewReductionPercent(const EffectsOptions& options, int sourceW, int sourceH, int dpi,
                            int screenW, int screenH);
// The dialog's size in characters (w x h at most) that fits a work area of that many pixels.
void FitDialogToWorkArea(int areaWidth, int areaHeight, float cw, float ch, float* w, float* h);
// Scales the absolute sizes and the crop of the settings to percent, for a source reduced alike.
void ScalePreviewSettings(EffectsOptions& options, int percent);
