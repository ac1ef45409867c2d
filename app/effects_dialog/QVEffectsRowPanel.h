// An effect panel described by a table: an optional "Enable" box, then rows of check boxes,
// radio buttons, sliders with their value texts, pull-downs, notes, flat buttons and the
// hyperlink, then "Reset". Each row reads and writes its fields through two functions, so one
// class serves the filter, artistic, adjustment and geometric panels. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/settings/QVColourSwatch.h"
#include "app/effects_dialog/QVEffectSettingsPanel.h"

struct QVPanelRow {
  enum Kind { Check, Radio, Slider, PullDown, Note, Link, Button, Swatch, Number, Group };
  Kind kind;
  int id;
  const char* text = nullptr;  // label of a slider or pull-down, caption otherwise
  int labelId = 0;             // slider and pull-down rows
  int valueId = 0;             // slider rows; 0 without a value text
  const char* endText = nullptr;  // a fixed text in the value place ("Warm", "Wide")
  int min = 0, max = 100;
  std::vector<const char*> items = {};
  // Check, radio: 0 or 1; slider: the position; pull-down: the index; swatch: 0xRRGGBB.
  std::function<int(const EffectsOptions&)> get = {};
  // Stores the control's state; true when a change is to be announced.
  std::function<bool(EffectsOptions&, int)> set = {};
  // Enabled state given the panel's own (Enable ticked, or "Wara"); null: the panel's.
  std::function<bool(const EffectsOptions&, bool)> enabled = {};
  // Null: always shown.
  std::function<bool(const EffectsOptions&)> shown = {};
  bool newGroup = false;  // radio: first of a group
  // Radio: once chosen, takes the number typed into the input numberId (stored or not); true
  // when that changed a value.
  int numberId = 0;
  std::function<bool(EffectsOptions&, double typed)> takeNumber = {};
  bool sameLine = false;  // button: shares the row of the button before it
  // Number: an input (its text part id + 1 reports typing) between numberMin and numberMax.
  double numberMin = 0, numberMax = 100, step = 1;
  int decimals = 0;
  bool narrow = false;  // number: half the control column
  std::function<double(const EffectsOptions&)> number = {};
  // Number: takes what was typed (readable false when it is no number); answers the bubble tip
  // to show, or null, and sets changed when a value was stored.
  std::function<const char*(EffectsOptions&, double typed, bool readable, bool& changed)> enter = {};
  int span = 0;  // group: the rows that follow inside its frame
  // Runs once the control exists (pictures of pull-down items).
  std::function<void(class QVEffectSettingsPanel& panel, int id)> decorate = {};
};

struct QVRowPanelRecipe {
  int headerId;
  const char* title;
  const char* collapsedKey;
  double bodyFactor;  // body height in character heights
  std::function<bool&(EffectsOptions&)> enable;  // null: no "Enable" box
  std::vector<QVPanelRow> rows;
  std::function<void(EffectsOptions&)> reset;  // the defaults, the switch included
  int resetId;
  bool relayout = false;  // rows appear and go with the values: lay out after each change
};

class QVEffectsRowPanel : public QVEffectSettingsPanel, public QVEffectPanelPreview::Owner {
 public:
  QVEffectsRowPanel(QVRowPanelRecipe recipe, EffectsOptions* options, QVCropTrackerControl* preview);

  void CreateControls() override;
  void LayoutBody(int x, int y, int width, int height) override;
  void ResetToDefaults() override;
  void ShowValues() override;
  void UpdateControls() override;
  void OnCommand(int command, int code) override;
  void DetachControls() override;
  void OnColourChanged(QVEffectPanelPreview* swatch) override;
  QVEffectPanelPreview* SwatchOf(int id) const;

  int EnableId() const { return recipe.headerId + 1; }
  bool HasEnableBox() const { return recipe.enable && !wara; }

 private:
  void ShowRow(const QVPanelRow& row);
  QVRowPanelRecipe recipe;
  std::vector<std::unique_ptr<QVEffectPanelPreview>> swatches;
};
