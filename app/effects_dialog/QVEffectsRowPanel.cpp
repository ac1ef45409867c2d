/*
 * Builds and runs an effect panel from a recipe's table of rows, so each panel's particulars stay
 * in its table and this code holds the handling of each row kind. Options reach the controls
 * through ShowValues and ShowRow, which call a row's get or number; a user's change goes back
 * through OnCommand, or OnColourChanged for swatches, into the row's set or enter, and is
 * announced with Changed. The busy flag is raised while this code writes to controls, and
 * OnCommand drops commands that arrive meanwhile. LayoutBody evaluates the rows' shown conditions
 * against the options, which is why a recipe with relayout is laid out again after a stored
 * change.
 */
#include "app/effects_dialog/QVEffectsRowPanel.h"

#include <algorithm>
#include <cmath>

#include "options/EffectsOptions.h"

namespace {
// Sent to the listener in place of the row's own id when a Link row is clicked.
constexpr int kPhotoEditorCommand = 1546;
}

// The base class is initialised before the member recipe, so the header id, title and key are read
// from s before std::move takes its contents.
QVEffectsRowPanel::QVEffectsRowPanel(QVRowPanelRecipe s, EffectsOptions* options,
                                     QVCropTrackerControl* preview)
    : QVEffectSettingsPanel(s.headerId, s.title, options, preview, s.collapsedKey),
      recipe(std::move(s)) {}

void QVEffectsRowPanel::CreateControls() {
  if (HasEnableBox()) CreateCheckBox(EnableId(), "Enable");
  LStaticTextFlags left;
  left.horizontalAlign = 0;
  LStaticTextFlags right;
  right.horizontalAlign = 2;
  LTrackBarFlags tip;
  tip.valueToolTip = true;
  for (const QVPanelRow& row : recipe.rows) {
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
        // The change command is the row's own id, which is how OnCommand finds the row again.
        // Pull-downs below do the same.
        SetTrackBarChangeCommand(row.id, row.id);
        // An endText is written once, here; ShowRow and OnCommand leave the value text alone when
        // a row has one.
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
        // The link carries no URL: OnCommand receives the click and passes it to the listener.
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
        // A Number row reports under id + 1, and OnCommand looks for exactly that, so the id after
        // a Number row's must stay free of other rows.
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
  // A second pass, so that a decorate function finds the controls of the whole table, later rows
  // included.
  for (const QVPanelRow& row : recipe.rows) {
    if (row.decorate) row.decorate(*this, row.id);
  }
  CreateCoolTextButton(recipe.resetId, "Reset");
  buttons.SetBorderOnlyOnHover(recipe.resetId, false);
  FinishCreateControls(CH(recipe.bodyFactor));
}

void QVEffectsRowPanel::LayoutBody(int, int top, int width, int) {
  const int d = CH(0.59), t = CH(1.23), M = CW(2), P = ColumnWidth();
  const int S = int(GetScrollBarWidth());
  LControlTable table;
  table.Space(d);
  if (HasEnableBox()) AddCheckRow(table, EnableId());
  std::vector<int> rowButtons;
  // Flat buttons collect in rowButtons until their line is complete. A row that is not a sameLine
  // button, the end of a group and the end of the table each flush them, so this often runs with
  // an empty list, which AddButtonRow has to accept.
  auto placeButtons = [&] {
    AddButtonRow(table, rowButtons, width, ButtonHeight(t * 3 / 2));
    rowButtons.clear();
  };
  // A group frames the rows that follow it; they move right by the frame's inset and keep as far
  // from its right side.
  int groupRowsLeft = 0, indent = 0;
  auto closeGroup = [&] {
    table.EndFrame().Space(d);
    indent = 0;
  };
  for (const QVPanelRow& row : recipe.rows) {
    const bool show = !row.shown || row.shown(*options);
    // Visibility is set before the skip below, so a row that drops out of the table loses its
    // controls as well as its place.
    ShowControl(row.id, show);
    if (row.labelId) ShowControl(row.labelId, show);
    if (row.valueId) ShowControl(row.valueId, show);
    if (!show) continue;
    if (row.kind != QVPanelRow::Button || !row.sameLine) placeButtons();
    // Labels run from L to the middle of the column, controls from there to the margin and scroll
    // bar. With P 300, M 10, S 15 and no indent, a label is 140 wide and a control 125, ending at
    // 275.
    const int L = M + indent;
    switch (row.kind) {
      case QVPanelRow::Check:
      case QVPanelRow::Radio:
        AddCheckRow(table, row.id, indent);
        break;
      case QVPanelRow::Slider:
        AddSliderRow(table, row.labelId, row.id, row.valueId, indent, row.endText);
        break;
      case QVPanelRow::PullDown:
        // The theme's taller pop-up has its label centred on it.
        AddLabelledRow(table, row.labelId, P / 2 - L, row.id, P - M - S - P / 2 - indent,
                       PopUpHeight());
        break;
      case QVPanelRow::Number: {
        const int h = StepperHeight();
        table.Row();
        if (row.labelId)
          table.Control(P / 2 - L, h, LabelAt(row.labelId), LControlTable::Align::kTop);
        else
          table.Gap(P / 2 - L);
        // A short count takes half the column, in line with the list above it, and is never too
        // narrow for its longest number beside the theme's − and +.
        const int w = (P - M - S - P / 2 - indent) / (row.narrow ? 2 : 1);
        table.Control(
            w, h,
            [this, id = row.id, narrow = row.narrow](int x, int y, int cw, int ch) {
              // Place first, widen second: At sets the cell's plain width and would undo the
              // widening.
              At(id)(x, y, cw, ch);
              if (narrow) WidenUpDownToLeastWidth(id);
            },
            LControlTable::Align::kTop);
        table.Space(d);
        break;
      }
      case QVPanelRow::Note: {
        // A narrow column wraps the note onto more lines.
        const int inset = int(std::ceil(4 * GetBackingScaleFactor())) + 1;  // the field's own padding
        // Measured at the width left for the text once the padding is off; a short note still gets
        // a full line, t.
        const int h = std::max(t, MeasureTextHeight(row.text, width - M - L - indent - inset));
        table.Row()
            .Control(width - M - L - indent, h, At(row.id), LControlTable::Align::kTop)
            .Space(d);
        break;
      }
      case QVPanelRow::Link:
        table.Row()
            .Control(width - M - L - indent, t, At(row.id), LControlTable::Align::kTop)
            .Space(d);
        break;
      case QVPanelRow::Button:
        rowButtons.push_back(row.id);
        break;
      case QVPanelRow::Swatch:
        table.Row();
        if (row.labelId)
          table.Control(P / 2 - L, t, At(row.labelId), LControlTable::Align::kTop);
        else
          table.Gap(P / 2 - L);
        table.Control(CW(4), t, At(row.id), LControlTable::Align::kTop).Space(d);
        break;
      case QVPanelRow::Group:
        // Groups do not nest: a new one closes the one still open.
        if (indent) closeGroup();
        // One more than span, because the countdown below also runs for the group's own row. With
        // span 2 it goes 3, 2 after the group row, 1 after the first row and 0 after the second,
        // where the frame closes.
        groupRowsLeft = row.span + 1;
        indent = d + CW(1);
        OpenGroup(table, row.id, width, indent, t + d / 2, d / 2);
        break;
    }
    // A nonzero indent doubles as the sign that a group is open. Waiting buttons are placed before
    // the frame ends, or they would land below it.
    if (indent && --groupRowsLeft == 0) {
      placeButtons();
      closeGroup();
    }
  }
  placeButtons();
  // Closes a frame whose span reaches past the last row.
  if (indent) closeGroup();
  AddResetRow(table, recipe.resetId, width);
  // The fixed height of the table never clips the rows: a taller layout wins.
  PlaceBody(table, top, recipe.relayout ? BodyFit::kExact : BodyFit::kGrow);
}

void QVEffectsRowPanel::ResetToDefaults() {
  if (recipe.reset) recipe.reset(*options);
}

void QVEffectsRowPanel::ShowRow(const QVPanelRow& row) {
  if (row.kind == QVPanelRow::Number && row.number) {
    // The former state is put back instead of false, since ShowValues and OnCommand keep busy
    // raised over several rows; clearing it here would let commands from the rows after this one
    // through.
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

// Finds a swatch by the tag of its view, passing over those without a view; null when none
// matches, so callers check.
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

// Swatch colours arrive here and not through OnCommand. The row is found by comparing swatch
// objects, and Changed follows only when the row's set reports a stored change.
void QVEffectsRowPanel::OnColourChanged(QVEffectPanelPreview* swatch) {
  for (const QVPanelRow& row : recipe.rows) {
    if (row.kind != QVPanelRow::Swatch || SwatchOf(row.id) != swatch || !row.set) continue;
    if (row.set(*options, FieldFromColour(swatch->colour))) Changed();
    return;
  }
}

void QVEffectsRowPanel::ShowValues() {
  busy = true;
  if (HasEnableBox()) SetButtonCheck(EnableId(), recipe.enable(*options));
  for (const QVPanelRow& row : recipe.rows) ShowRow(row);
  busy = false;
  // Has to follow the loop above, because it reads the Enable box that was just set.
  UpdateControls();
  if (recipe.relayout && created) Relayout();
  if (listener) listener->OnPanelChanged();
}

void QVEffectsRowPanel::UpdateControls() {
  if (!ready) return;
  // A panel without an Enable box counts as switched on. A row's own enabled function gets this
  // state and may overrule it; Link rows are left as they are.
  const bool on = !HasEnableBox() || IsButtonChecked(EnableId());
  for (const QVPanelRow& row : recipe.rows) {
    if (row.kind == QVPanelRow::Link) continue;
    const bool enable = row.enabled ? row.enabled(*options, on) : on;
    EnableControl(row.id, enable);
    if (row.labelId) EnableControl(row.labelId, enable);
    if (row.valueId) EnableControl(row.valueId, enable);
  }
}

void QVEffectsRowPanel::OnCommand(int command, int code) {
  // Before the panel is ready, commands go to the base window; while busy they are dropped, as
  // they come from the panel's own writes.
  if (!ready || busy) {
    if (!ready) LWindow::OnCommand(command, code);
    return;
  }
  if (HasEnableBox() && command == EnableId()) {
    recipe.enable(*options) = IsButtonChecked(command);
    Changed();
    return;
  }
  if (command == recipe.resetId) {
    if (recipe.enable) {
      ResetPanel(recipe.enable(*options));
    } else {
      ResetToDefaults();
      ShowValues();
    }
    return;
  }
  for (const QVPanelRow& row : recipe.rows) {
    if (row.kind == QVPanelRow::Number && command == row.id + 1 && row.enter) {
      double typed = 0;
      // Text that is no number still goes to enter, with readable false, so the row decides what
      // to store and which tip to show. The tip belongs to the text part, hence command and not
      // row.id.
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
        // Choosing this radio button also takes over what already stands in its number input,
        // though that text may not have been stored yet.
        if (on && row.takeNumber) {
          double typed = 0;
          if (ReadNumberInput(row.numberId, typed) && row.takeNumber(*options, typed)) changed = true;
          // The input shows the stored count, also after a text that is no number.
          busy = true;
          for (const QVPanelRow& other : recipe.rows) {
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
        // A button has no state, so set gets 0. It may have changed several fields, hence every
        // row is shown again.
        changed = row.set && row.set(*options, 0);
        if (changed) {
          busy = true;
          for (const QVPanelRow& other : recipe.rows) ShowRow(other);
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
      if (recipe.relayout) Relayout();
      Changed();
    }
    return;
  }
  LWindow::OnCommand(command, code);
}
