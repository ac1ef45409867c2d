/*
 * Provides what the effect settings panels share: rows built with a control table, checked number
 * input, a stored collapsed state and crop unit conversion. A change of size runs from OnSize
 * through LayoutBody, and PlaceBody then measures the rows and tells the listener when an open
 * panel needs another height. FinishCreateControls has to close the creation of the controls,
 * since it shows the values and sets the first body height; while that is 0, PlaceBody only
 * measures. Edits end in Changed, which leaves the reaction to the listener or, without one,
 * repaints the preview.
 */
#include "app/effects_dialog/QVEffectSettingsPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/effects_dialog/QVCropTrackerControl.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LThemeMetrics.h"
#include "gui/layout/LMovedControlCell.h"
#include "gui/windows/LMessageBox.h"
#include "options/EffectsOptions.h"
#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKChoiceControls.h"
#include "platform/appkit/AKTextField.h"

double CropPixelsToUnits(int p, int unit) {
  // Counts 300 pixels to the inch, so 450 pixels are 1.5 inches or 3.81 centimetres. The lower
  // limit keeps a size of 0 pixels from becoming 0 units.
  const double r = std::max(0.01, p / 300.0);
  switch (unit) {
    case SizeUnitInches: return r;
    case SizeUnitCentimetres: return std::max(0.01, r * 2.54);
    case SizeUnitMillimetres: return std::max(0.01, r * 25.4);
    default: return std::max(1, p);
  }
}

int CropUnitsToPixels(double v, int unit) {
  // Values far outside any image are cut before the conversion to int.
  v = std::clamp(v, -1e6, 1e6);
  // The fraction is cut off, not rounded: 10 millimetres are 118.1 pixels and give 118, which
  // converts back to 9.99. Physical units give at least 1 pixel, while a plain pixel value may be
  // 0.
  switch (unit) {
    case SizeUnitInches: return std::max(1, int(v * 300));
    case SizeUnitCentimetres: return std::max(1, int(v * 10 / 25.4 * 300));
    case SizeUnitMillimetres: return std::max(1, int(v / 25.4 * 300));
    default: return std::max(0, int(v));
  }
}

// Panels created without a key share one stored collapsed state under the default key.
QVEffectSettingsPanel::QVEffectSettingsPanel(int headerId, const char* title,
                                             EffectsOptions* options, QVCropTrackerControl* preview,
                                             const char* key)
    : QVEffectPanel(headerId, title, 0, 0),
      options(options),
      preview(preview),
      collapsedKey(key ? key : "Collapsed PanelBase"),
      name(title),
      wara(IsFeatureOn(Features::kEnableStateKeptOnReset)),
      titleBarFlag(IsFeatureOn(Features::kActiveTitleBar)) {
  collapsed = true;
  endButtonShown = true;
  CopyMessageBoxText(arrowTooltip, "Collapse/Expand");
  CopyMessageBoxText(endButtonTooltip, "Delete");
}

QVEffectSettingsPanel::~QVEffectSettingsPanel() { SaveCollapsedState(); }

// Only returns the stored state; applying it is left to the caller, as the constructor starts
// every panel collapsed.
bool QVEffectSettingsPanel::LoadCollapsedState() const {
  return ReadSetting(EffectsKeys::kPanelCollapsed, collapsedKey);
}

void QVEffectSettingsPanel::SaveCollapsedState() const {
  WriteSetting(EffectsKeys::kPanelCollapsed, collapsedKey, collapsed);
}

void QVEffectSettingsPanel::OnInitDialog() {
  headerHeight = CH(2);
  QVEffectPanel::OnInitDialog();
  buttons.Attach(this);
  CreateControls();
}

void QVEffectSettingsPanel::OnDestroy() {
  DetachControls();
  QVEffectPanel::OnDestroy();
}

void QVEffectSettingsPanel::OnSize(int x, int y, int w, int h) {
  // Noted before the layout, because the row helpers take their widths from ColumnWidth, which
  // reads it.
  placedWidth = w;
  QVEffectPanel::OnSize(x, y, w, h);
  LayoutBody(x, y + headerHeight, w, h - headerHeight);
}

void QVEffectSettingsPanel::SetCollapsed(bool on) {
  QVEffectPanel::SetCollapsed(on);
  contentHeight = bodyHeight;
}

void QVEffectSettingsPanel::SetActive(bool on) {
  if (titleBarFlag) SetSelected(on);
}

// Returns true only when value has changed. With a range of 1 to 100 and a value of 50, typing 250
// shows the message, puts 50 back and returns false.
bool QVEffectSettingsPanel::ValidateNumberEdit(int editId, int upDownId, int min, int max,
                                               int& value) {
  char text[260] = {};
  GetControlTextBounded(editId, text, sizeof text);
  if (text[0] == 0) {
    if (min != 0) SetUpDownValue(upDownId, min);
    else SetControlText(editId, "0");
    // Selected so that the next typed digit replaces the filled-in minimum instead of being added
    // to it.
    SelectAllEditText(editId);
  } else {
    char* end = nullptr;
    const double typed = std::strtod(text, &end);
    const bool number = end != text;
    if (!number || typed < min || typed > max) {
      char message[260];
      std::snprintf(message, sizeof message, "Please input number between %d and %d", min, max);
      LMessageBox box(view, message, "Out of range");
      box.DoModal();
      // Raised while the old value is put back, so that code checking busy can tell this from an
      // edit by the user.
      busy = true;
      SetUpDownValue(upDownId, value);
      busy = false;
    }
  }
  const int clamped = GetUpDownValueClamped(upDownId);
  if (clamped == value) return false;
  value = clamped;
  return true;
}

LControlTable::Make QVEffectSettingsPanel::At(int id) { return MovedControlCell(this, id); }

LControlTable::Make QVEffectSettingsPanel::LabelAt(int id) {
  // The table reserves the row's whole height h, but the label keeps its own text height and is
  // moved down to line up with the control beside it. The callback holds this, so the table must
  // not outlive the panel.
  return [this, id](int x, int y, int width, int h) { At(id)(x, LabelTop(y, h), width, CH(1.23)); };
}

void QVEffectSettingsPanel::AddLabelledRow(LControlTable& table, int labelId, int labelWidth,
                                           int controlId, int controlWidth, int h) {
  table.Row();
  // Without a label its width is still left free, which keeps the control in line with those of
  // the labelled rows.
  if (labelId)
    table.Control(labelWidth, h, LabelAt(labelId), LControlTable::Align::kTop);
  else
    table.Gap(labelWidth);
  table.Control(controlWidth, h, At(controlId), LControlTable::Align::kTop).Space(CH(0.59));
}

void QVEffectSettingsPanel::AddCheckRow(LControlTable& table, int id, int indent) {
  // The box reaches the column's end, so that a long text is never cut at the middle.
  const int width = ColumnWidth() - 2 * CW(2) - int(GetScrollBarWidth()) - indent;
  table.Row().Control(width, CH(1.23), At(id), LControlTable::Align::kTop).Space(CH(0.59));
}

void QVEffectSettingsPanel::AddSliderRow(LControlTable& table, int labelId, int sliderId,
                                         int valueId, int indent, const char* valueText) {
  const int P = ColumnWidth(), M = CW(2), G = CW(1.25);
  const int S = int(GetScrollBarWidth());
  // With P 600, M 20, S 15, G 10 and 40 for "-100", the label gets 230 and the slider 265, and the
  // row ends at 565, which is P - M - S. A wider value text takes its extra width from the slider,
  // and an indent shortens the label, so sliders start at the same place in each row.
  const int L = P / 2 - M - (MeasureTextWidth("-100") + G);
  const int V =
      std::max(MeasureTextWidth("-100"), valueText ? MeasureTextWidth(valueText) + CW(1.25) : 0);
  // In a group the row keeps as far from the frame's right side as from its left.
  const int W = P - M - S - P / 2 - (V - MeasureTextWidth("-100")) - indent;
  // The slider's frame ends at the row's foot, so that it never reaches into the next row.
  const int h = SliderHeight();
  table.Row().Control(L - indent, CH(1.23), At(labelId), LControlTable::Align::kTop);
  table.Gap(G / 2).Control(W, h, At(sliderId), LControlTable::Align::kTop);
  if (valueId) table.Gap(G / 2).Control(V, h, At(valueId), LControlTable::Align::kTop);
  table.Space(CH(0.59));
}

void QVEffectSettingsPanel::OpenGroup(LControlTable& table, int groupId, int width, int indent,
                                      int topInset, int bottomInset) {
  table.Frame(indent, topInset, 0, bottomInset, At(groupId));
  // A row holding nothing but a gap gives the group its full width even if its other rows are
  // narrower.
  table.Row().Gap(width - 2 * CW(2) - indent);
}

void QVEffectSettingsPanel::AddButtonRow(LControlTable& table, const std::vector<int>& ids,
                                         int width, int h) {
  // Also keeps the division by n below away from zero.
  if (ids.empty()) return;
  const int gap = CW(1.25), n = int(ids.size());
  // The division drops the remainder: three buttons in 340 pixels with gaps of 10 get 106 each and
  // leave 2 pixels free at the right.
  const int w = (width - 2 * CW(2) - (n - 1) * gap) / n;
  table.Row();
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) table.Gap(gap);
    table.Control(w, h, At(ids[i]), LControlTable::Align::kTop);
  }
  table.Space(CH(0.59));
}

void QVEffectSettingsPanel::AddResetRow(LControlTable& table, int id, int width) {
  table.Row().Control(width - 2 * CW(2), ButtonHeight(CH(1.23)), At(id),
                      LControlTable::Align::kTop);
}

void QVEffectSettingsPanel::PlaceBody(LControlTable& table, int top, BodyFit fit) {
  table.Place(CW(2), top);
  placedBodyHeight = table.Height() + CH(0.94);
  // Unless the fit is exact the body only grows: rows needing 300 in a body of 340 leave it at
  // 340.
  const int height =
      fit == BodyFit::kExact ? placedBodyHeight : std::max(placedBodyHeight, bodyHeight);
  if (bodyHeight != 0 && height != bodyHeight && !collapsed) {
    // Stored before the listener is told, so that a layout it starts finds the height already
    // right and does not report it again.
    bodyHeight = contentHeight = height;
    if (listener) listener->OnPanelResized();
  }
}

int QVEffectSettingsPanel::ButtonHeight(int fallback) const {
  return ThemePartHeight(this, AKThemePart::kButton, fallback);
}

int QVEffectSettingsPanel::SliderHeight() const {
  return SliderHeightForKnob(this, CH(1.29));
}

int QVEffectSettingsPanel::PopUpHeight() const { return ThemePopUpHeight(this, CH(1.23)); }

int QVEffectSettingsPanel::StepperHeight() const { return ThemePartHeight(this, AKThemePart::kEntry, CH(1.29)); }

int QVEffectSettingsPanel::ColumnWidth() const {
  // The placed width lacks the scroll bar, so it is added back; a panel not placed yet counts as
  // 64 characters wide.
  return placedWidth > 0 ? placedWidth + int(GetScrollBarWidth()) : CW(64);
}

int QVEffectSettingsPanel::ContentWidth() const {
  if (!view) return 0;
  const double scale = GetBackingScaleFactor();
  const int M = CW(2), S = int(GetScrollBarWidth()), half = ColumnWidth() / 2;
  // The right half holds a slider of 16 characters.
  int need = 2 * (CW(16) + M + S);
  for (const AKRef<AKView>& child : view->GetSubviews()) {
    AKView* v = child.Get();
    if (v->IsHidden() || v->GetTag() == panelId) continue;
    auto* text = dynamic_cast<AKTextField*>(v);
    auto* button = dynamic_cast<AKButton*>(v);
    const bool box = button && (button->IsCheckBoxLike() || button->IsRadio());
    const bool list = dynamic_cast<AKPopUpButton*>(v) != nullptr;
    // Only texts, check boxes, radio buttons and pop-up lists tell how much room they need;
    // editable fields and other controls take whatever width the layout gives them.
    if ((text && text->IsEditable()) || (!text && !box && !list)) continue;
    const int natural = int(std::ceil(v->GetIntrinsicContentSize().width * scale));
    const AKRect frame = v->GetFrame();
    const int x = int(frame.MinX() * scale), right = int(std::ceil(frame.MaxX() * scale));
    if (x >= half - S) {
      // Doubled because the right half is only half of the column: a text of 200 with M 20 and S
      // 15 needs a column of 470. A control crossing the middle, handled last, counts once from
      // its left edge.
      need = std::max(need, 2 * (natural + M + S));
    } else if (right <= half + S) {
      // A label keeps its distance to the middle (a slider row's label stops short of it).
      need = std::max(need, 2 * (x + natural + std::max(0, half - right) + CW(0.5)));
    } else {
      need = std::max(need, x + natural + M + S);
    }
  }
  return need;
}

void QVEffectSettingsPanel::ShowSliderValue(int sliderId, int valueId) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", GetTrackBarPos(sliderId));
  SetStaticText(valueId, text);
}

double QVEffectSettingsPanel::PixelsToUnits(int pixels) const {
  return CropPixelsToUnits(pixels, options->cropUnits);
}

int QVEffectSettingsPanel::UnitsToPixels(double value) const {
  return CropUnitsToPixels(value, options->cropUnits);
}

void QVEffectSettingsPanel::ResetPanel(bool& enableFlag) {
  // Saved first, as the reset may overwrite the flag it refers to; it is put back only when the
  // feature for keeping it is on.
  const bool kept = enableFlag;
  ResetToDefaults();
  if (wara) enableFlag = kept;
  ShowValues();
}

void QVEffectSettingsPanel::FinishCreateControls(int height) {
  // With that feature on, a fixed height is reduced by one row and the space belonging to it. A
  // height of 0 asks for measuring instead and is left as it is.
  if (height && wara) height -= CH(0.59) + CH(1.23);
  ShowValues();
  if (!height) {
    // Laid out once at the column's width to learn how tall the rows stand.
    LayoutBody(0, 0, ColumnWidth() - int(GetScrollBarWidth()), 0);
    height = placedBodyHeight;
  }
  // Set only after the measuring layout, so that PlaceBody does not take that layout for a change
  // of height.
  bodyHeight = height;
  contentHeight = height;
}

void QVEffectSettingsPanel::Changed() {
  if (listener) listener->OnPanelChanged();
  else if (preview) preview->Repaint();
}

void QVEffectSettingsPanel::Tip(int id, const char* text) {
  lastTip = text;
  ShowBubbleTip(&bubbleTip, id, text);
}

void QVEffectSettingsPanel::SetNumberInput(int id, double min, double max, double step, int decimals) {
  auto* input = dynamic_cast<LCocoaInputUpDownImpl*>(GetInputUpDownControl(id));
  // An id that belongs to another kind of control is passed over silently.
  if (!input) return;
  input->SetMin(min);
  input->SetMax(max);
  input->SetStep(step);
  input->SetDecimalPlaces(decimals);
}

bool QVEffectSettingsPanel::ReadNumberInput(int id, double& value) const {
  char text[64] = {};
  // The text is read from the control whose id follows that of the number input.
  GetControlTextBounded(id + 1, text, sizeof text);
  char* end = nullptr;
  value = std::strtod(text, &end);
  if (end == text) return false;
  while (*end == ' ') ++end;
  // Spaces after the number are accepted, so "12.5 " passes, while "12 cm", an empty text and
  // "inf" fail. The value is overwritten even on failure, so callers have to look at the result
  // first.
  return *end == 0 && std::isfinite(value);
}
