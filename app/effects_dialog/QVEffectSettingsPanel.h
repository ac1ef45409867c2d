// The settings panel of one effect in the effects dialog: a collapsible panel whose controls
// write straight into the edited EffectsOptions and tell the dialog through its listener. Holds
// the operations every effect panel shares: row placement in character units, the checked
// number entry, slider value texts, crop units at 300 dpi, resets and the collapsed state.
// Main thread only.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/framework/LEmbeddedWindow.h"
#include "gui/framework/LThemeMetrics.h"
#include "gui/layout/LControlTable.h"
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
  // The names of the run's files that the resize of options enlarges with Super Resolution, and
  // the largest size it makes of them; false when the listener knows no files (the source's size
  // then decides).
  virtual bool FindEnlargedFiles(const EffectsOptions& options, std::vector<std::string>* names,
                                 int32_t* width, int32_t* height) {
    (void)options, (void)names, (void)width, (void)height;
    return false;
  }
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

  // The body's rows, declared anew at each width as a table in the panel's pixels whose left edge
  // is the body's margin (CW(2)); each row is followed by the rows' gap.
  // A cell that moves the control there.
  LControlTable::Make At(int id);
  // A label one text line tall, its text level with that of the control beside it in a row as
  // tall as the cell.
  LControlTable::Make LabelAt(int id);
  // A row of a label labelWidth wide and its control beside it, both h tall.
  void AddLabelledRow(LControlTable& table, int labelId, int labelWidth, int controlId,
                      int controlWidth, int h);
  // A check box reaching the column's end from indent (the table's x of its row).
  void AddCheckRow(LControlTable& table, int id, int indent = 0);
  // A slider's label, slider and value text; a wider fixed text in the value place takes its
  // room from the slider.
  void AddSliderRow(LControlTable& table, int labelId, int sliderId, int valueId, int indent = 0,
                    const char* valueText = nullptr);
  // Opens a group box's frame as wide as the body's column, its rows indent to the right and
  // topInset under its top (room for its title); EndFrame closes it.
  void OpenGroup(LControlTable& table, int groupId, int width, int indent, int topInset,
                 int bottomInset);
  // A row of controls sharing the width between the margins, each h tall.
  void AddButtonRow(LControlTable& table, const std::vector<int>& ids, int width, int h);
  // The Reset button across the column, the body's last row.
  void AddResetRow(LControlTable& table, int id, int width);
  // Places the rows from the body's top; the body ends a margin under them, grown to hold them
  // (or exactly as tall when fit is kExact), and the dialog hears when that changed its height.
  enum class BodyFit { kGrow, kExact };
  void PlaceBody(LControlTable& table, int top, BodyFit fit);
  void ShowSliderValue(int sliderId, int valueId);
  double PixelsToUnits(int pixels) const;
  int UnitsToPixels(double value) const;
  // Defaults through ResetToDefaults; the enable flag survives under "Wara".
  void ResetPanel(bool& enableFlag);
  // The body at that height (under "Wara" less the Enable row); 0: as tall as its rows.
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
  int placedBodyHeight = 0;  // the rows' height at the last placement, margins included
  // Set while the panel writes into its own controls: their change commands are ignored.
  bool busy = false;
  std::string lastTip;
};
