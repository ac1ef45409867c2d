#include "app/effects_dialog/QVEffectsRowPanel.h"

#include <algorithm>
#include <cmath>

#include "options/EffectsOptions.h"

namespace {
constexpr int kPhotoEditorCommand = 1546;
}

QVEffectsRowPanel::QVEffectsRowPanel(QVRowPanelRecipe s, EffectsOptions* options,
                                     QVCropTrackerControl* preview)
    : QVEffectSettingsPanel(s.headerId, s.title, options, preview, s.collapsedKey),
      spec(std::move(s)) {}

void QVEffectsRowPanel::CreateControls() {
  if (HasEnableBox()) CreateCheckBox(EnableId(), "Enable");
  LStaticTextFlags left;
  left.horizontalAlign = 0;
  LStaticTextFlags right;
  right.horizontalAlign = 2;
  LTrackBarFlags tip;
  tip.valueToolTip = true;
  for (const QVPanelRow& row : spec.rows) {
    switch (row.kind) {
      case QVPanelRow::Check:
        CreateCheckBox(row.id, row.text);
        break;
      case QVPanelRow::Radio:
        if (row.newGroup) CreateRadioButtonNewGroup(row.id, row.text);
        else CreateRadioButton(row.id, row.text);
        break;
      case QVPanelRow::Slider:
        if (row.labelId) CreateStaticTextWithFlags(row.labelId, row.text ? row.text : "", left);
        CreateTrackBarWithFlags(row.id, tip);
        SetTrackBarRange(row.id, row.min, row.max);
        SetTrackBarChangeCommand(row.id, row.id);
        if (row.valueId) CreateStaticTextWithFlags(row.valueId, row.endText ? row.endText : "", right);
        break;
      case QVPanelRow::PullDown:
        if (row.labelId) CreateStaticTextWithFlags(row.labelId, row.text, left);
        CreatePullDown(row.id);
        for (const char* item : row.items) AddPullDownItem(row.id, item);
        SetPullDownChangeCommand(row.id, row.id);
        break;
      case QVPanelRow::Note:
        CreateStaticTextWithFlags(row.id, row.text, left);
        break;
      case QVPanelRow::Link:
        CreateHyperLink(row.id, "More filters and effects in your image editor");
        ClearHyperLinkURL(row.id);
        break;
      case QVPanelRow::Button:
        CreateCoolTextButton(row.id, row.text);
        buttons.SetBorderOnlyOnHover(row.id, false);
        break;
      case QVPanelRow::Number:
        if (row.labelId) CreateStaticTextWithFlags(row.labelId, row.text, left);
        CreateUpDown(row.id, LTextInputFlags());
        SetNumberInput(row.id, row.numberMin, row.numberMax, row.step, row.decimals);
        SetUpDownChangeCommand(row.id, row.id + 1);
        break;
      case QVPanelRow::Group:
        CreateGroupBox(row.id, row.text);
        break;
      case QVPanelRow::Swatch: {
        if (row.labelId) CreateStaticTextWithFlags(row.labelId, row.text, left);
        CreatePaintControl(row.id);
        auto swatch = std::make_unique<QVEffectPanelPreview>();
        swatch->Attach(this, row.id);
        swatch->owner = this;
        swatches.push_back(std::move(swatch));
        break;
      }
    }
  }
  for (const QVPanelRow& row : spec.rows) {
    if (row.decorate) row.decorate(*this, row.id);
  }
  CreateCoolTextButton(spec.resetId, "Reset");
  buttons.SetBorderOnlyOnHover(spec.resetId, false);
  FinishCreateControls(CH(spec.bodyFactor));
}

void QVEffectsRowPanel::LayoutBody(int, int top, int width, int) {
  const int d = CH(0.59), t = CH(1.23), M = CW(2), P = ColumnWidth();
  const int S = int(GetScrollBarWidth());
  int y = top + d;
  if (HasEnableBox()) PlaceCheckRow(EnableId(), M, y);
  int buttonRowY = y;
  std::vector<int> rowButtons;
  auto placeButtons = [&] {
    if (rowButtons.empty()) return;
    const int gap = CW(1.25), n = int(rowButtons.size());
    const int w = (width - 2 * M - (n - 1) * gap) / n, h = ButtonHeight(t * 3 / 2);
    for (int i = 0; i < n; ++i) MoveControl(rowButtons[size_t(i)], M + i * (w + gap), buttonRowY, w, h);
    y = buttonRowY + h + d;
    rowButtons.clear();
  };
  // A group frames the rows that follow it; they move right by the frame's inset and keep as far
  // from its right side.
  int groupId = 0, groupTop = 0, groupRowsLeft = 0, indent = 0;
  auto closeGroup = [&] {
    const int bottom = y + d / 2;
    MoveControl(groupId, M, groupTop, width - 2 * M, bottom - groupTop);
    y = bottom + d;
    groupId = 0;
    indent = 0;
  };
  for (const QVPanelRow& row : spec.rows) {
    const bool show = !row.shown || row.shown(*options);
    ShowControl(row.id, show);
    if (row.labelId) ShowControl(row.labelId, show);
    if (row.valueId) ShowControl(row.valueId, show);
    if (!show) continue;
    if (row.kind != QVPanelRow::Button || !row.sameLine) placeButtons();
    const int L = M + indent;
    switch (row.kind) {
      case QVPanelRow::Check:
        MoveControl(row.id, L, y, P - M - S - L, t);
        y += d + t;
        break;
      case QVPanelRow::Radio:
        MoveControl(row.id, L, y, P - M - L, t);
        y += d + t;
        break;
      case QVPanelRow::Slider:
        PlaceSliderRow(y, row.labelId, row.id, row.valueId, indent, row.endText);
        y += d + SliderHeight();
        break;
      case QVPanelRow::PullDown: {
        // The theme's taller pop-up has its label centred on it.
        const int h = PopUpHeight();
        if (row.labelId) MoveControl(row.labelId, L, LabelTop(y, h), P / 2 - L, t);
        MoveControl(row.id, P / 2, y, P - M - S - P / 2 - indent, h);
        y += d + h;
        break;
      }
      case QVPanelRow::Number: {
        const int h = StepperHeight();
        if (row.labelId) MoveControl(row.labelId, L, LabelTop(y, h), P / 2 - L, t);
        // A short count takes half the column, in line with the list above it, and is never too
        // narrow for its longest number beside the theme's − and +.
        MoveControl(row.id, P / 2, y, (P - M - S - P / 2 - indent) / (row.narrow ? 2 : 1), h);
        if (row.narrow) WidenUpDownToLeastWidth(row.id);
        y += d + h;
        break;
      }
      case QVPanelRow::Note: {
        // A narrow column wraps the note onto more lines.
        const int inset = int(std::ceil(4 * GetBackingScaleFactor())) + 1;  // the field's own padding
        const int h = std::max(t, MeasureTextHeight(row.text, width - M - L - indent - inset));
        MoveControl(row.id, L, y, width - M - L - indent, h);
        y += d + h;
        break;
      }
      case QVPanelRow::Link:
        MoveControl(row.id, L, y, width - M - L - indent, t);
        y += d + t;
        break;
      case QVPanelRow::Button:
        if (rowButtons.empty()) buttonRowY = y;
        rowButtons.push_back(row.id);
        break;
      case QVPanelRow::Swatch:
        if (row.labelId) MoveControl(row.labelId, L, y + 2, P / 2 - L, t);
        MoveControl(row.id, P / 2, y, CW(4), t);
        y += d + t;
        break;
      case QVPanelRow::Group:
        if (groupId) closeGroup();
        groupId = row.id;
        groupTop = y;
        groupRowsLeft = row.span + 1;
        indent = d + CW(1);
        y += t + d / 2;
        break;
    }
    if (groupId && --groupRowsLeft == 0) {
      placeButtons();
      closeGroup();
    }
  }
  placeButtons();
  if (groupId) closeGroup();
  const int resetH = ButtonHeight(t);
  MoveControl(spec.resetId, M, y, width - 2 * M, resetH);
  // The fixed height of the table never clips the rows: a taller layout wins.
  const int needed = y + resetH + CH(0.94) - top;
  const int height = spec.relayout ? needed : std::max(needed, bodyHeight);
  if (bodyHeight != 0 && height != bodyHeight && !collapsed) {
    bodyHeight = height;
    contentHeight = height;
    if (listener) listener->OnPanelResized();
  }
}

void QVEffectsRowPanel::ResetToDefaults() {
  if (spec.reset) spec.reset(*options);
}

void QVEffectsRowPanel::ShowRow(const QVPanelRow& row) {
  if (row.kind == QVPanelRow::Number && row.number) {
    const bool was = busy;
    busy = true;
    SetUpDownValue(row.id, row.number(*options));
    busy = was;
    return;
  }
  if (!row.get) return;
  const int value = row.get(*options);
  switch (row.kind) {
    case QVPanelRow::Check:
    case QVPanelRow::Radio:
      SetButtonCheck(row.id, value != 0);
      break;
    case QVPanelRow::Slider:
      SetTrackBarPos(row.id, value);
      if (row.valueId && !row.endText) ShowSliderValue(row.id, row.valueId);
      break;
    case QVPanelRow::PullDown:
      SelectPullDownItem(row.id, value);
      break;
    case QVPanelRow::Number:
      break;
    case QVPanelRow::Swatch:
      if (QVEffectPanelPreview* swatch = SwatchOf(row.id)) {
        swatch->colour = ColourFromField(value);
        swatch->Invalidate();
      }
      break;
    default:
      break;
  }
}

QVEffectPanelPreview* QVEffectsRowPanel::SwatchOf(int id) const {
  for (const auto& swatch : swatches) {
    if (swatch->view && swatch->view->GetTag() == id) return swatch.get();
  }
  return nullptr;
}

void QVEffectsRowPanel::DetachControls() {
  for (auto& swatch : swatches) swatch->Detach();
  QVEffectSettingsPanel::DetachControls();
}

void QVEffectsRowPanel::OnColourChanged(QVEffectPanelPreview* swatch) {
  for (const QVPanelRow& row : spec.rows) {
    if (row.kind != QVPanelRow::Swatch || SwatchOf(row.id) != swatch || !row.set) continue;
    if (row.set(*options, FieldFromColour(swatch->colour))) Changed();
    return;
  }
}

void QVEffectsRowPanel::ShowValues() {
  busy = true;
  if (HasEnableBox()) SetButtonCheck(EnableId(), spec.enable(*options));
  for (const QVPanelRow& row : spec.rows) ShowRow(row);
  busy = false;
  UpdateControls();
  if (spec.relayout && created) Relayout();
  if (listener) listener->OnPanelChanged();
}

void QVEffectsRowPanel::UpdateControls() {
  if (!ready) return;
  const bool on = !HasEnableBox() || IsButtonChecked(EnableId());
  for (const QVPanelRow& row : spec.rows) {
    if (row.kind == QVPanelRow::Link) continue;
    const bool enable = row.enabled ? row.enabled(*options, on) : on;
    EnableControl(row.id, enable);
    if (row.labelId) EnableControl(row.labelId, enable);
    if (row.valueId) EnableControl(row.valueId, enable);
  }
}

void QVEffectsRowPanel::OnCommand(int command, int code) {
  if (!ready || busy) {
    if (!ready) LWindow::OnCommand(command, code);
    return;
  }
  if (HasEnableBox() && command == EnableId()) {
    spec.enable(*options) = IsButtonChecked(command);
    Changed();
    return;
  }
  if (command == spec.resetId) {
    if (spec.enable) {
      ResetPanel(spec.enable(*options));
    } else {
      ResetToDefaults();
      ShowValues();
    }
    return;
  }
  for (const QVPanelRow& row : spec.rows) {
    if (row.kind == QVPanelRow::Number && command == row.id + 1 && row.enter) {
      double typed = 0;
      const bool readable = ReadNumberInput(row.id, typed);
      bool changed = false;
      if (const char* tip = row.enter(*options, typed, readable, changed)) Tip(command, tip);
      if (changed) Changed();
      return;
    }
    if (row.id != command) continue;
    bool changed = false;
    switch (row.kind) {
      case QVPanelRow::Check:
      case QVPanelRow::Radio: {
        const bool on = IsButtonChecked(command);
        changed = row.set && row.set(*options, on ? 1 : 0);
        if (on && row.takeNumber) {
          double typed = 0;
          if (ReadNumberInput(row.numberId, typed) && row.takeNumber(*options, typed)) changed = true;
          // The input shows the stored count, also after a text that is no number.
          busy = true;
          for (const QVPanelRow& other : spec.rows) {
            if (other.id == row.numberId) ShowRow(other);
          }
          busy = false;
        }
        break;
      }
      case QVPanelRow::Slider:
        changed = row.set && row.set(*options, GetTrackBarPos(command));
        if (row.valueId && !row.endText) ShowSliderValue(row.id, row.valueId);
        break;
      case QVPanelRow::PullDown:
        changed = row.set && row.set(*options, GetPullDownSelection(command));
        break;
      case QVPanelRow::Link:
        if (listener) listener->OnPanelCommand(kPhotoEditorCommand, code);
        return;
      case QVPanelRow::Button:
        changed = row.set && row.set(*options, 0);
        if (changed) {
          busy = true;
          for (const QVPanelRow& other : spec.rows) ShowRow(other);
          busy = false;
        }
        break;
      case QVPanelRow::Note:
      case QVPanelRow::Number:
      case QVPanelRow::Group:
      case QVPanelRow::Swatch:  // a swatch reports its colour through its own click
        break;
    }
    if (changed) {
      if (spec.relayout) Relayout();
      Changed();
    }
    return;
  }
  LWindow::OnCommand(command, code);
}
