// The settings panel of one effect in the effects dialog: a collapsible panel whose controls
// write straight into the edited EffectsOptions and tell the dialog through its listener. Holds
// the operations every effect panel shares: row placement in character units, the checked
// number entry, slider value texts, crop units at 300 dpi, resets and the collapsed state.
// Main thread only.
#pragma once

#include <cmath>
#include <string>

#include "gui/framework/LEmbeddedWindow.h"
#include "gui/framework/LThemeMetrics.h"
#include "gui/windows/LEffectPanel.h"

class EffectsOptions;
class QVCropTrackerControl;

class QVEffectPanelListener {
 public:
  virtual ~QVEffectPanelListener() = default;
  virtual void OnPanelChanged() = 0;
  virtual void OnPanelCommand(int command, int code) = 0;
  virtual void OnPanelResized() = 0;
  virtual void OnResizeChanged() = 0;
  virtual void GetSourceImageInfo(int& width, int& height, int& dpi) = 0;
};

// The crop size conversions at a fixed 300 dpi (unit 0 pixels, 1 inches, 2 cm, 3 mm).
double CropPixelsToUnits(int pixels, int unit);
int CropUnitsToPixels(double value, int unit);

class QVEffectSettingsPanel : public QVEffectPanel {
 public:
  QVEffectSettingsPanel(int headerId, const char* title, EffectsOptions* options,
                        QVCropTrackerControl* preview, const char* collapsedKey);
  // Stores the collapsed state under the panel's key.
  ~QVEffectSettingsPanel() override;

  void OnInitDialog() override;
  void OnDestroy() override;
  void OnSize(int x, int y, int w, int h) override;
  void SetCollapsed(bool on) override;
  // Highlights the title bar only under the title-bar flag.
  void SetActive(bool on);

  virtual void CreateControls() = 0;
  virtual void LayoutBody(int x, int y, int width, int height) = 0;
  virtual void DetachControls() { buttons.Detach(); }
  virtual void ResetToDefaults() = 0;
  virtual void ShowValues() = 0;
  virtual bool LoadCollapsedState() const;
  virtual void SaveCollapsedState() const;

  // True when the value changed; out-of-range numbers are refused with a message.
  bool ValidateNumberEdit(int editId, int upDownId, int min, int max, int& value);
  void PlaceSliderRow(int y, int labelId, int sliderId, int valueId, int indent = 0,
                      const char* valueText = nullptr);
  void PlaceCheckRow(int id, int x, int& y);
  void ShowSliderValue(int sliderId, int valueId);
  double PixelsToUnits(int pixels) const;
  int UnitsToPixels(double value) const;
  // Defaults through ResetToDefaults; the enable flag survives under "Wara".
  void ResetPanel(bool& enableFlag);
  void FinishCreateControls(int bodyHeight);
  void Changed();
  // Shows a bubble tip at the control; the text is kept for tests.
  void Tip(int id, const char* text);
  // A number input of decimals places stepping by step between min and max.
  void SetNumberInput(int id, double min, double max, double step, int decimals);
  // The typed number of an input's text part; false when the text is not a number.
  bool ReadNumberInput(int id, double& value) const;

  // The column the rows are laid out against: the panel's width and the scroll bar's room that
  // the rows keep free; 64 characters until the panel is placed.
  int ColumnWidth() const;
  // The narrowest column that shows every label, box, note and list of the panel whole: the
  // labels keep the left half, the right half holds its widest list or a short slider. (A
  // narrower column, as the dialog may give, wraps the notes.)
  int ContentWidth() const;

  // Metrics of the rows in pixels.
  int R(double x) const { return int(x + 0.5); }
  // The heights of a pop-up's and a stepper's rows: the desktop theme's pop-up and text field, at
  // least the model's.
  int PopUpHeight() const;
  int StepperHeight() const;
  // A slider row's height: a stepper's, at least the slider's knob.
  int SliderHeight() const;
  // A push button's height: the theme's, at least fallback.
  int ButtonHeight(int fallback) const;
  // The top of a row's label beside a control of height controlH at y: its text level with the
  // control's.
  int LabelTop(int y, int controlH) const { return int(std::lround(LabelTopBeside(this, y, controlH, true))); }
  int CW(double n) const { return R(n * charWidthPixels); }
  int CH(double n) const { return R(n * charHeightPixels); }

  EffectsOptions* options;
  QVCropTrackerControl* preview;
  QVEffectPanelListener* listener = nullptr;
  LCoolButtonContainer buttons;
  std::string collapsedKey;
  const char* name;  // as constructed; compared with the effect names
  bool wara;
  bool titleBarFlag;
  int bodyHeight = 0;
  int placedWidth = 0;
  // Set while the panel writes into its own controls: their change commands are ignored.
  bool busy = false;
  std::string lastTip;
};
