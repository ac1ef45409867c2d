// The Resize panel: scale by percentage, long side, the source's aspect ratio, a print frame or a
// custom size, in pixels or print units, with the enlarging and shrinking methods and an optional
// new DPI. Values are edited freely and take effect with Apply (the preview restarts then); while
// editing, the resize applied last stays in force. Enlarging with Super Resolution asks first.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/effects_dialog/QVEffectSettingsPanel.h"

struct QVEffectsResizeData;

// Pixels to the shown unit at dpi (0 when dpi is 0) and back.
double ResizePixelsToUnits(int pixels, int unit, int dpi);
int ResizeUnitsToPixels(double value, int unit, int dpi);
// The Super Resolution question, naming the files it enlarges (the first few) when known.
std::string SuperResolutionQuestion(const std::vector<std::string>& enlarged);

class QVEffectsResizePanel : public QVEffectSettingsPanel {
 public:
  enum : int {
    kModeId = 1393, kUnitsId = 1395, kUnitsCommand = 1396, kWidthId = 1398, kWidthCommand = 1399,
    kHeightId = 1402, kHeightCommand = 1403, kPercentId = 1406, kLongSideId = 1409,
    kFrameId = 1412, kUpscaleId = 1414, kDownscaleId = 1416, kDpiCheckId = 1418, kDpiId = 1419,
    kApplyId = 1424, kResetId = 1425, kKeepAspectId = 1421, kAutoHeightId = 1422, kAutoWidthId = 1423,
  };
  QVEffectsResizePanel(EffectsOptions* options, QVCropTrackerControl* preview);

  void CreateControls() override;
  void LayoutBody(int x, int y, int width, int height) override;
  void ResetToDefaults() override;
  void ShowValues() override;
  void UpdateControls() override;
  void OnCommand(int command, int code) override;
  // Expanding reads the hide-unused-rows flag again.
  void SetCollapsed(bool on) override;

  // Apply (from editing) or Edit (from applied), with the Super Resolution question before an
  // enlargement by it; false when nothing was applied.
  bool ApplyOrEdit();
  // Closing the dialog with unapplied values: Apply with its question; false keeps it open.
  bool ApplyWithPrompt();
  // The user changed a value since the panel was shown (Reset undoes it): only such values are
  // applied when the dialog closes.
  bool ValuesEdited() const { return valuesEdited; }
  int Dpi() const;

  // The question's answer: 1 Resize, 2 Cancel, 3 Change Upscale Method. Tests replace it, and
  // read the question asked in superResolutionQuestion.
  std::function<int()> askSuperResolution;
  std::string superResolutionQuestion;
  // The memory figures of the check; tests replace them.
  std::function<uint64_t(int, int)> estimateMemory;
  std::function<uint64_t()> availableMemory;
  // The panel's messages (insufficient memory, a long side out of range); tests replace it.
  std::function<void(const char*)> showMessage;

  QVEffectsResizeData* data;
  bool unitsShown;
  bool aspectControls;  // "Keep Aspect Ratio"
  bool autoChoice;      // "Auto Height" / "Auto Width"
  bool hideRows = false;  // rows that the mode does not use are hidden
  int sourceWidth = 0, sourceHeight = 0, sourceDpi = 72;

 private:
  bool valuesEdited = false;
  void FetchSource();
  void ShowSizeInputs();
  bool EditSize(bool width);
  void StoreDpi(int value);
  // While editing, a long side never given (0) starts as the source's.
  void StartLongSide();
  // style: LMessageBox's (1 informational, 2 critical).
  void Tell(const char* text, const char* title, int style);
  // Whether a row is shown under the hide flag.
  bool RowShown(int labelId) const;
};
