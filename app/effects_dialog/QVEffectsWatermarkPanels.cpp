/*
 * Runs two watermark panels, one for a text and one for an image, on a common base. The base
 * handles the enable switch, alignment grid, offsets, rotation and reset; it reaches the panel's
 * option fields through the references that Own returns and offers the remaining commands to
 * OnOwnCommand. A user's change is written into the options first and then announced by Changed,
 * while ShowValues goes the other way with busy raised, so that the controls' own commands are
 * ignored. The image panel also loads the picture, checks and fits its size and hands it to the
 * preview, and it drops a path whose picture cannot be loaded.
 */
#include "app/effects_dialog/QVEffectsWatermarkPanels.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/effects_dialog/QVCropTrackerControl.h"
#include "app/settings/QVWatermarkFileFilter.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "base/threads/LProgressHandler.h"
#include "graphics/desktop/LGuiFont.h"
#include "graphics/paint/LFontFamilyList.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LWindow.h"
#include "gui/windows/LFilePanels.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "image/geometry/ImageResize.h"
#include "image/model/LImageBuffer.h"
#include "image/support/LoadImageFile.h"
#include "options/EffectsOptions.h"

namespace {

// Indexed by alignment number, row by row from the top left: row 1, column 2 is 5. The centre, 4,
// has an empty caption.
const char* const kAlignCaptions[] = {"\xE2\x86\x96", "\xE2\x86\x91", "\xE2\x86\x97", "\xE2\x86\x90", "",
                                      "\xE2\x86\x92", "\xE2\x86\x99", "\xE2\x86\x93", "\xE2\x86\x98"};
const char* const kNoImage = "No watermark image selected";

// Loads the image under a progress dialog. The outcome is in result: 0 loaded, 1 cancelled, 2
// failed; it starts as 2, so work that never ran counts as failed. The buffer behind out belongs
// to the caller and must outlive Run.
class QVLoadWatermarkTask final : public LProgressDialog {
 public:
  QVLoadWatermarkTask(const std::string& path, LImageBuffer* out)
      : LProgressDialog("Loading Watermark Image"), path(path), out(out) {}
  bool DoWork() override {
    SetStatusText("Loading Watermark Image", 0);
    const int bits = LoadImageFileWithProgress(this, out, path.c_str(), 3000);
    // Success needs both a positive return and a valid buffer; cancelling is looked at only when
    // one of them is missing. DoWork returns true in each case, so callers have to read result.
    result = bits > 0 && out->IsValid() ? 0 : (IsCancelled() ? 1 : 2);
    return true;
  }
  std::string path;
  LImageBuffer* out;
  int result = 2;
};

// Takes nine consecutive ids from first on; id minus first is the alignment number that OnCommand
// stores.
void CreateAlignmentGrid(QVEffectSettingsPanel* panel, int first) {
  for (int i = 0; i < 9; ++i) {
    panel->CreateCoolTextButton(first + i, kAlignCaptions[i]);
    panel->buttons.SetBorderOnlyOnHover(first + i, false);
    panel->SetControlToolTip(first + i, ("Align to " + std::string(kWatermarkAnchorNames[i])).c_str(), nullptr, 0);
  }
}

// Sets all nine states, so the earlier choice is released in the same pass. A number outside 0 to
// 8 leaves no button pressed.
void PressAlignment(QVEffectSettingsPanel* panel, int first, int alignment) {
  for (int i = 0; i < 9; ++i) panel->buttons.SetCheckState(first + i, i == alignment);
}

}  // namespace

// Drops the angle's fraction, adds delta, wraps the sum into 0 to 359 and rounds it up to a
// quarter turn, with anything above 270 becoming 0. An angle of 100 turned by -90 gives 10 and so
// 90; 0 turned by -90 wraps to 270 and stays there.
int RotateWatermarkStep(double angle, int delta) {
  int a = (int(angle) + delta) % 360;
  // The % operator keeps the sign of a negative sum, so one turn is added to bring it into range.
  if (a < 0) a += 360;
  if (a == 0) return 0;
  if (a <= 90) return 90;
  if (a <= 180) return 180;
  if (a <= 270) return 270;
  return 0;
}

// ---- Both

QVWatermarkPanel::QVWatermarkPanel(int headerId, const char* title, EffectsOptions* options,
                                   QVCropTrackerControl* preview, const char* collapsedKey,
                                   const Ids& ids)
    : QVEffectSettingsPanel(headerId, title, options, preview, collapsedKey),
      rotationShown(IsFeatureOn(Features::kWatermarkRotation)),
      ids(ids) {}

// The ids just below are used too: firstAlign - 1 is the group box and each offset's id - 1 its
// label. The stepper's text part is id + 1, as OnCommand expects when it validates an entry.
void QVWatermarkPanel::CreateAlignmentControls() {
  LStaticTextFlags left;
  left.horizontalAlign = 0;
  LTextInputFlags number;
  number.numbersOnly = true;
  CreateGroupBox(ids.firstAlign - 1, "Alignment");
  CreateAlignmentGrid(this, ids.firstAlign);
  for (const auto& [id, label] :
       {std::pair{ids.offsetX, "Offset X:"}, std::pair{ids.offsetY, "Offset Y:"}}) {
    CreateStaticTextWithFlags(id - 1, label, left);
    CreateUpDown(id, number);
    SetUpDownRange(id, 0, 99, 1);
    SetUpDownChangeCommand(id, id);
  }
}

// The rotation controls exist only when the feature is on, so other methods test rotationShown
// before they touch these ids.
void QVWatermarkPanel::CreateRotationAndReset() {
  if (rotationShown) {
    LStaticTextFlags left;
    left.horizontalAlign = 0;
    LTextInputFlags number;
    number.numbersOnly = true;
    CreateStaticTextWithFlags(ids.rotateCw - 1, "Rotate:", left);
    CreateCoolTextButton(ids.rotateCcw, "\xE2\x9F\xB2 90\xC2\xB0");
    CreateCoolTextButton(ids.rotateCw, "90\xC2\xB0 \xE2\x9F\xB3");
    CreateUpDown(ids.rotate, number);
    SetUpDownRange(ids.rotate, 0, 360, 1);
    SetUpDownChangeCommand(ids.rotate, ids.rotate);
  }
  CreateCoolTextButton(ids.reset, "Reset");
  buttons.SetBorderOnlyOnHover(ids.reset, false);
}

// Leaves busy to the caller: both ShowValues raise it around this call, otherwise the steppers'
// commands would be taken for user input.
void QVWatermarkPanel::ShowPlacement() {
  const Fields o = Own();
  PressAlignment(this, ids.firstAlign, o.alignment);
  // Offsets are stored as a hundred times the number shown, and the division drops the rest: 1250
  // shows as 12.
  SetUpDownValue(ids.offsetX, o.offsetX / 100);
  SetUpDownValue(ids.offsetY, o.offsetY / 100);
  if (rotationShown) SetUpDownValue(ids.rotate, int(o.rotate));
}

// cwX is the distance from the row's left edge to the clockwise button. Label and first button
// take CW(8) and CW(7), so the gap after them is cwX - CW(15), and callers must pass at least
// CW(15). The last gap takes up what remains, which puts the angle stepper at the right margin.
void QVWatermarkPanel::AddRotationRow(LControlTable& table, int width, int cwX) {
  if (!rotationShown) return;
  // The buttons centred on the row, the angle stepper at the theme's height at its end.
  const int M = CW(2), buttonH = ButtonHeight(CH(1.23) + 2), stepperH = StepperHeight();
  const int rowH = std::max(buttonH, stepperH);
  table.Row().Control(CW(8), rowH, LabelAt(ids.rotateCw - 1), LControlTable::Align::kTop);
  table.Control(CW(7), buttonH, At(ids.rotateCcw))
      .Gap(cwX - CW(15))
      .Control(CW(7), buttonH, At(ids.rotateCw));
  table.Gap(width - 2 * M - CW(11) - cwX - CW(7))
      .Control(CW(11), stepperH, At(ids.rotate), LControlTable::Align::kTop);
  table.Space(CH(0.59));
}

void QVWatermarkPanel::AddAlignmentGroup(LControlTable& table, int width) {
  const int g = CH(0.59), c = CW(5), s = StepperHeight(), M = CW(2);
  OpenGroup(table, ids.firstAlign - 1, width, g, CH(1.23) + g, 2 * g);
  // The 3 x 3 grid at the group's left and the two offset rows beside it.
  table.Row().Stack();
  // Each cell is c wide, made of a button of c - 2 and a gap of 2. The id sum 3 * row + column
  // gives the same numbering as the captions and the stored alignment.
  for (int row = 0; row < 3; ++row) {
    if (row) table.Space(2);
    table.Row();
    for (int column = 0; column < 3; ++column) {
      if (column) table.Gap(2);
      table.Control(c - 2, c - 2, At(ids.firstAlign + 3 * row + column),
                    LControlTable::Align::kTop);
    }
  }
  table.EndStack().Gap(CW(1.25)).Stack();
  // Both labels get the width of the longer one, so the two inputs line up.
  const int labelW =
      std::max(MeasureTextWidth("Offset X:"), MeasureTextWidth("Offset Y:")) + CW(1.25);
  // The input takes what the margins, frame insets, grid and label leave, but never less than
  // CW(6), which in a narrow panel may reach past the frame.
  const int inputW = std::max(CW(6), width - 2 * M - 3 * g - 3 * c - CW(1.25) - labelW);
  for (int id : {ids.offsetX, ids.offsetY}) {
    if (id == ids.offsetY) table.Space(g);
    table.Row().Control(labelW, s, LabelAt(id - 1), LControlTable::Align::kTop);
    table.Control(inputW, s, At(id), LControlTable::Align::kTop);
  }
  table.EndStack().EndFrame().Space(g);
}

void QVWatermarkPanel::UpdateControls() {
  if (!ready) return;
  const bool on = wara || IsButtonChecked(ids.enable);
  // Relies on the panel's ids being consecutive from firstOwn to lastOwn; a control numbered
  // outside that range needs its own EnableControl in UpdateOwnControls.
  for (int id = ids.firstOwn; id <= ids.lastOwn; ++id) EnableControl(id, on);
  if (rotationShown) {
    // From the "Rotate:" label, one below the clockwise button, to the text part of the angle
    // stepper, one above it.
    for (int id = ids.rotateCw - 1; id <= ids.rotate + 1; ++id) EnableControl(id, on);
  }
  // Has to come last: it switches off single controls that the loops above have just enabled.
  UpdateOwnControls(on);
}

void QVWatermarkPanel::OnCommand(int command, int code) {
  if (!ready) return LWindow::OnCommand(command, code);
  if (busy) return;
  // Holds references into the options, so an assignment to one of its members changes the options
  // directly, although the struct itself is const.
  const Fields o = Own();
  bool changed = false;
  if (command == ids.enable) {
    o.enabled = IsButtonChecked(ids.enable);
    OnEnableChanged();
    // A setting below 0 means that no opacity has been chosen yet. The default is then stored in
    // the options and written to the settings as well. This runs on unticking too.
    if (ReadSetting(o.opacityKey) < 0) {
      o.opacity = DefaultWatermarkOpacity();
      char value[16];
      std::snprintf(value, sizeof value, "%d", o.opacity);
      WriteSettingText(o.opacityKey, value);
    }
    // A record kept with no opacity chosen gets one as well.
    options->GiveWatermarksOpacity();
    // Read after GiveWatermarksOpacity, which may have changed the field, so that the slider shows
    // the final value.
    SetTrackBarPos(o.opacityId, o.opacity);
    changed = true;
  } else if (command == ids.reset) {
    return ResetPanel(o.enabled);
  } else if (command == ids.offsetX || command == ids.offsetY) {
    int32_t& field = command == ids.offsetX ? o.offsetX : o.offsetY;
    int value = field / 100;
    // A valid entry is stored times 100: typing 12 stores 1200. A rejected one leaves the option
    // as it was and announces nothing.
    if (ValidateNumberEdit(command + 1, command, 0, 99, value)) {
      field = value * 100;
      changed = true;
    }
  } else if (command == ids.rotateCw || command == ids.rotateCcw) {
    const int next = RotateWatermarkStep(o.rotate, command == ids.rotateCw ? 90 : -90);
    // busy keeps the stepper's own change command from coming back here as a typed angle; the
    // option is set directly below.
    busy = true;
    SetUpDownValue(ids.rotate, next);
    busy = false;
    o.rotate = next;
    changed = true;
  } else if (command == ids.rotate) {
    int value = int(o.rotate);
    if (ValidateNumberEdit(ids.rotate + 1, ids.rotate, 0, 360, value)) {
      o.rotate = value;
      changed = true;
    }
  } else if (command >= ids.firstAlign && command < ids.firstAlign + 9) {
    // Pressed again even for the current alignment, so one button stays down after the click; only
    // a different one counts as a change.
    PressAlignment(this, ids.firstAlign, command - ids.firstAlign);
    if (o.alignment != command - ids.firstAlign) {
      o.alignment = command - ids.firstAlign;
      changed = true;
    }
  } else if (!OnOwnCommand(command, changed)) {
    // Neither the base nor the panel knows the command, so the window gets it.
    return LWindow::OnCommand(command, code);
  }
  if (changed) Changed();
}

// ---- Watermark Text

QVEffectsWatermarkTextPanel::QVEffectsWatermarkTextPanel(EffectsOptions* options,
                                                         QVCropTrackerControl* preview)
    : QVWatermarkPanel(1437, "Watermark Text", options, preview, "Collapsed WatermarkText",
                       {kEnableId, kFirstAlignId, kOffsetXId, kOffsetYId, kRotateCwId, kRotateCcwId,
                        kRotateId, kResetId, kTextId, kOutlineId}) {}

void QVEffectsWatermarkTextPanel::CreateControls() {
  LStaticTextFlags left;
  left.horizontalAlign = 0;
  LTextInputFlags plain, number;
  number.numbersOnly = true;
  LTrackBarFlags tip;
  tip.valueToolTip = true;
  if (!wara) CreateCheckBox(kEnableId, "Enable");
  // The field's and the font's labels name them, for a screen reader too.
  CreateStaticTextWithFlags(kTextLabelId, "Text:", left);
  CreateStaticTextWithFlags(kFontLabelId, "Font:", left);
  CreateEdit(kTextId, plain);
  // One more than the 49 bytes that OnOwnCommand keeps; reaching 50 is what makes it cut the text
  // and rewrite the field.
  SetEditMaxLength(kTextId, 50);
  SetTextChangeCommand(kTextId, kTextCommand);
  CreatePullDown(kFontId);
  // The items are the family names themselves: OnOwnCommand stores the chosen item's text and not
  // its index, so the order of the list does not matter to the options.
  for (LFontFamilyList fonts; fonts.HasCurrent(); fonts.MoveNext()) AddPullDownItem(kFontId, fonts.GetCurrent());
  SetPullDownChangeCommand(kFontId, kFontId);
  LButtonFlags toggle;
  toggle.toggle = true;
  CreateButtonWithFlags(kBoldId, "B", toggle);
  CreateButtonWithFlags(kItalicId, "I", toggle);
  CreateButtonWithFlags(kUnderlineId, "U", toggle);
  CreateGroupBox(1445, "Text Size");
  CreateStaticTextWithFlags(1446, "Dimension:", left);
  CreatePullDown(kDimensionId);
  // Here the index is what is stored, in textSizeDimension, so the order of these names has to
  // stay as it is.
  for (const char* name : kTextSizeDimensionNames) AddPullDownItem(kDimensionId, name);
  SetPullDownChangeCommand(kDimensionId, kDimensionId);
  CreateRadioButtonNewGroup(kPixelsId, "Pixels:");
  CreateRadioButton(kPercentId, "Percent:");
  CreateUpDown(kPixelSizeId, number);
  // The same limits are repeated in OnOwnCommand where a typed size is validated; change both
  // together.
  SetUpDownRange(kPixelSizeId, 1, 32767, 1);
  SetUpDownChangeCommand(kPixelSizeId, kPixelSizeId);
  CreateTrackBarWithFlags(kPercentSizeId, tip);
  SetTrackBarRange(kPercentSizeId, 1, 100);
  SetTrackBarChangeCommand(kPercentSizeId, kPercentSizeId);
  CreateStaticTextWithFlags(1453, "Opacity:", left);
  CreateTrackBarWithFlags(kOpacityId, tip);
  SetTrackBarRange(kOpacityId, 1, 100);
  SetTrackBarChangeCommand(kOpacityId, kOpacityId);
  CreateAlignmentControls();
  CreateGroupBox(1471, "Color");
  CreateStaticTextWithFlags(1472, "Text Color:", left);
  CreateCheckBox(kBackgroundId, "Background color:");
  CreateCheckBox(kOutlineId, "Outline color:");
  // The swatches are members of the panel, attached to paint controls made here. With the panel as
  // owner, a picked colour arrives in OnColourChanged.
  const std::pair<QVEffectPanelPreview*, int> swatches[] = {
      {&textColour, kTextColourId}, {&backgroundColour, kBackgroundColourId}, {&outlineColour, kOutlineColourId}};
  for (const auto& [swatch, id] : swatches) {
    CreatePaintControl(id);
    swatch->Attach(this, id);
    swatch->owner = this;
  }
  CreateRotationAndReset();
  FinishCreateControls(0);
}

void QVEffectsWatermarkTextPanel::LayoutBody(int, int top, int width, int) {
  // half is where the right-hand controls begin, and right the width from there to the margin.
  const int g = CH(0.59), t = CH(1.23), s = CH(1.29), M = CW(2), half = ColumnWidth() / 2;
  const int right = width - half - M;
  LControlTable table;
  table.Space(g);
  if (!wara) AddCheckRow(table, kEnableId);
  // The text field, pop-ups and steppers at the theme's heights, what stands beside them centred
  // on them.
  const int popUpH = PopUpHeight(), stepperH = StepperHeight();
  const int fieldH = std::max(t + 4, stepperH);
  const int labelW = std::max(MeasureTextWidth("Text:"), MeasureTextWidth("Font:")) + CW(1);
  AddLabelledRow(table, kTextLabelId, labelW, kTextId, width - 2 * M - labelW, fieldH);
  const int b = CW(4), gap = CW(1.25), toggleH = ButtonHeight(t + 2);
  const int fontRowH = std::max(popUpH, toggleH);
  table.Row().Control(labelW, fontRowH, LabelAt(kFontLabelId), LControlTable::Align::kTop);
  // The font list takes what the label, the three toggles and their gaps leave: with width 400, M
  // 10, labelW 50, b 20 and gap 6 that is 400 - 20 - 50 - 60 - 18 = 252.
  table.Control(width - 2 * M - labelW - 3 * b - 3 * gap, popUpH, At(kFontId));
  for (int id : {kBoldId, kItalicId, kUnderlineId}) table.Gap(gap).Control(b, toggleH, At(id));
  table.Space(g);
  OpenGroup(table, 1445, width, g, t + g, g);
  // Inside a frame both label and control give up g, one on the left and one on the right, so
  // controls still start at half, in line with the rows outside.
  AddLabelledRow(table, 1446, half - M - g, kDimensionId, right - g, popUpH);
  table.Row()
      .Control(half - M - g, t, At(kPixelsId))
      .Control(right - g, stepperH, At(kPixelSizeId));
  table.Space(g).Row().Control(half - M - g, t, At(kPercentId), LControlTable::Align::kTop);
  table.Control(right - g, s, At(kPercentSizeId), LControlTable::Align::kTop).Space(g);
  table.EndFrame().Space(g);
  AddLabelledRow(table, 1453, half - M, kOpacityId, right, s);
  AddRotationRow(table, width, CW(15) + gap);
  OpenGroup(table, 1471, width, g, t + g, g);
  for (const auto& [label, swatch] : {std::pair<int, int>{1472, kTextColourId},
                                      {kBackgroundId, kBackgroundColourId},
                                      {kOutlineId, kOutlineColourId}}) {
    table.Row().Control(half - M - g, t, At(label), LControlTable::Align::kTop);
    table.Control(CW(4), t, At(swatch), LControlTable::Align::kTop).Space(g);
  }
  table.EndFrame().Space(g);
  AddAlignmentGroup(table, width);
  AddResetRow(table, kResetId, width);
  PlaceBody(table, top, BodyFit::kExact);
}

void QVEffectsWatermarkTextPanel::ResetToDefaults() {
  options->textEnabled = false;
  options->watermarkText = "";
  options->font = "Arial";
  options->bold = options->italic = options->underline = false;
  // Mode 0 is pixels, held in textSizeAbsolute, and 1 is percent, held in textSize. Each has its
  // own field, so switching between them loses neither number.
  options->textSizeMode = 0;
  options->textSizeDimension = 1;
  options->textSizeAbsolute = 10;
  options->textSize = 10;
  options->textOpacity = DefaultWatermarkOpacity();
  options->imageOpacity = DefaultWatermarkOpacity();
  options->textColor = 0;
  options->showTextBackground = false;
  options->textBackground = 0xFFFFFF;
  options->textOutline = false;
  options->textOutlineColor = 0xFFFFFF;
  // The centre of the grid: row 1, column 1, so 3 * 1 + 1.
  options->textAlignment = 4;
  options->watermarkTextX = options->watermarkTextY = 0;
  options->textRotate = 0;
}

void QVEffectsWatermarkTextPanel::ShowValues() {
  busy = true;
  if (!wara) SetButtonCheck(kEnableId, options->textEnabled);
  SetControlText(kTextId, options->watermarkText.CStr());
  // A name no installed family has (the default "Arial", say) is drawn in whatever face fontconfig
  // gives it: the box names that face.
  int font = FindPullDownItem(kFontId, options->font.CStr());
  if (font < 0) {
    // Only the box names the substitute; options->font keeps the name that was asked for.
    const LGuiFont drawn(12, options->bold, false, options->italic, options->font.CStr(), false);
    font = FindPullDownItem(kFontId, drawn.GetDrawnFamily().c_str());
  }
  // When neither name is in the list, the first item is selected.
  SelectPullDownItem(kFontId, std::max(font, 0));
  // The toggles look released while the text is switched off, but the stored styles stay, and
  // OnEnableChanged brings them back when it is enabled.
  SetButtonCheck(kBoldId, options->bold && options->textEnabled);
  SetButtonCheck(kItalicId, options->italic && options->textEnabled);
  SetButtonCheck(kUnderlineId, options->underline && options->textEnabled);
  SetButtonCheck(kPixelsId, options->textSizeMode == 0);
  SetButtonCheck(kPercentId, options->textSizeMode == 1);
  SetUpDownValue(kPixelSizeId, options->textSizeAbsolute);
  SetTrackBarPos(kPercentSizeId, options->textSize);
  SelectPullDownItem(kDimensionId, options->textSizeDimension);
  SetTrackBarPos(kOpacityId, options->textOpacity);
  ShowPlacement();
  SetButtonCheck(kBackgroundId, options->showTextBackground);
  SetButtonCheck(kOutlineId, options->textOutline);
  textColour.colour = ColourFromField(options->textColor);
  backgroundColour.colour = ColourFromField(options->textBackground);
  outlineColour.colour = ColourFromField(options->textOutlineColor);
  for (QVEffectPanelPreview* swatch : {&textColour, &backgroundColour, &outlineColour}) swatch->Invalidate();
  busy = false;
  // Needs the check boxes and radio buttons set above, since it reads their state to decide which
  // inputs are enabled.
  UpdateControls();
  Changed();
}

// The initialisers must follow the order in which Fields declares its members. The two offsets are
// both int32_t references, so swapping them would still compile and would move the text along the
// wrong axis.
QVWatermarkPanel::Fields QVEffectsWatermarkTextPanel::Own() {
  EffectsOptions& o = *options;
  return {o.textEnabled,
          o.textAlignment,
          o.watermarkTextX,
          o.watermarkTextY,
          o.textRotate,
          o.textOpacity,
          OptionsKeys::kTextWatermarkOpacity,
          kOpacityId};
}

void QVEffectsWatermarkTextPanel::UpdateOwnControls(bool on) {
  // The label lies outside the id range that the base enables, so it is handled here.
  EnableControl(kTextLabelId, on);
  EnableControl(kTextColourId, on);
  EnableControl(kBackgroundColourId, on && IsButtonChecked(kBackgroundId));
  EnableControl(kOutlineColourId, on && IsButtonChecked(kOutlineId));
  // One size input is live at a time: the stepper with Pixels ticked, the slider otherwise.
  EnableControl(kPixelSizeId, on && IsButtonChecked(kPixelsId));
  EnableControl(kPercentSizeId, on && !IsButtonChecked(kPixelsId));
}

void QVEffectsWatermarkTextPanel::OnEnableChanged() {
  EffectsOptions& o = *options;
  // The suggested size is put into the input at most once in the panel's life, so switching the
  // text off and on again does not replace a size entered since.
  if (o.textEnabled && !suggestedSizeApplied && IsFeatureOn(Features::kDynamicWatermarkText)) {
    suggestedSizeApplied = true;
    busy = true;
    SetUpDownValue(kPixelSizeId, suggestedPixelSize);
    busy = false;
  }
  SetButtonCheck(kBoldId, o.bold && o.textEnabled);
  SetButtonCheck(kItalicId, o.italic && o.textEnabled);
  SetButtonCheck(kUnderlineId, o.underline && o.textEnabled);
}

bool QVEffectsWatermarkTextPanel::OnOwnCommand(int command, bool& changed) {
  EffectsOptions& o = *options;
  // Sets changed only for a value that differs and never clears it, so selecting the same value
  // again does not restart anything through Changed.
  auto store = [&changed](auto& field, auto value) {
    if (field != value) {
      field = value;
      changed = true;
    }
  };
  switch (command) {
    case kTextCommand: {
      char typed[260] = {};
      GetControlTextBounded(kTextId, typed, sizeof typed);
      const size_t length = std::strlen(typed);
      // At most 49 bytes are kept, cut on a character boundary.
      size_t keep = std::min<size_t>(length, 49);
      while (keep > 0 && keep < length && (uint8_t(typed[keep]) & 0xC0) == 0x80) --keep;
      // For example, with 50 bytes typed and a two-byte character in the last two, keep starts at
      // 49, finds the second half of that character there and steps back to 48, so the whole
      // character is dropped.
      std::string text(typed, keep);
      // Compared before the assignment below, after which the two would be equal.
      const bool differs = text != o.watermarkText.CStr();
      o.watermarkText = text.c_str();
      // The field is rewritten only after a cut, so ordinary typing is left undisturbed. busy
      // stops the rewrite from arriving here as another text command, and the caret goes to the
      // end of what was kept.
      if (length >= 50) {
        busy = true;
        SetControlText(kTextId, o.watermarkText.CStr());
        SetEditViewCaret(kTextId, int(keep));
        busy = false;
      }
      changed = differs;
      break;
    }
    case kFontId: {
      char name[260] = {};
      const int index = GetPullDownSelection(kFontId);
      // A negative index means that nothing is selected; the stored font then stays, as it does
      // when the same name is chosen again.
      if (index >= 0 && GetPullDownItemText(kFontId, index, name) && std::strcmp(name, o.font.CStr()) != 0) {
        o.font = name;
        changed = true;
      }
      break;
    }
    case kBoldId: store(o.bold, IsButtonChecked(kBoldId)); break;
    case kItalicId: store(o.italic, IsButtonChecked(kItalicId)); break;
    case kUnderlineId: store(o.underline, IsButtonChecked(kUnderlineId)); break;
    // With no selection the index is negative and 0 is stored.
    case kDimensionId: store(o.textSizeDimension, std::max(0, GetPullDownSelection(kDimensionId))); break;
    case kPixelsId:
    case kPercentId:
      // Commands from either button come here, and the mode is taken from which one is ticked, not
      // from the command.
      if (IsButtonChecked(kPixelsId)) store(o.textSizeMode, 0);
      else if (IsButtonChecked(kPercentId)) store(o.textSizeMode, 1);
      break;
    case kPixelSizeId:
      // The validated number goes straight into textSizeAbsolute, also in percent mode, but is
      // announced only in pixel mode, where that field is the one in use.
      changed = ValidateNumberEdit(kPixelSizeId + 1, kPixelSizeId, 1, 32767, o.textSizeAbsolute) &&
                o.textSizeMode == 0;
      break;
    case kPercentSizeId:
      store(o.textSize, GetTrackBarPos(kPercentSizeId));
      break;
    case kOpacityId:
      store(o.textOpacity, GetTrackBarPos(kOpacityId));
      break;
    case kBackgroundId:
      store(o.showTextBackground, IsButtonChecked(kBackgroundId));
      break;
    case kOutlineId:
      store(o.textOutline, IsButtonChecked(kOutlineId));
      break;
    default:
      // Tells the base that the command is not this panel's, so it is passed on to the window.
      return false;
  }
  return true;
}

void QVEffectsWatermarkTextPanel::DetachControls() {
  // The swatches let go of their controls before the base class does its own detaching.
  for (QVEffectPanelPreview* swatch : {&textColour, &backgroundColour, &outlineColour}) swatch->Detach();
  QVEffectSettingsPanel::DetachControls();
}

// Finds the option that belongs to the swatch by its address; an unknown swatch or an unchanged
// colour announces nothing.
void QVEffectsWatermarkTextPanel::OnColourChanged(QVEffectPanelPreview* swatch) {
  int32_t* field = swatch == &textColour         ? &options->textColor
                   : swatch == &backgroundColour ? &options->textBackground
                   : swatch == &outlineColour    ? &options->textOutlineColor
                                                 : nullptr;
  if (!field) return;
  const int32_t value = FieldFromColour(swatch->colour);
  if (value == *field) return;
  *field = value;
  Changed();
}

// ---- Watermark Image

QVEffectsWatermarkImagePanel::QVEffectsWatermarkImagePanel(EffectsOptions* options,
                                                           QVCropTrackerControl* preview)
    : QVWatermarkPanel(1484, "Watermark Image", options, preview, "Collapsed WatermarkImage",
                       {kEnableId, kFirstAlignId, kOffsetXId, kOffsetYId, kRotateCwId, kRotateCcwId,
                        kRotateId, kResetId, kPathId, kOffsetYId + 1}) {}

void QVEffectsWatermarkImagePanel::Tell(const char* text) {
  if (showMessage) return showMessage(text);
  LMessageBox box(view, text, "Effects");
  box.DoModal();
}

// Brings the preview in line with path. With the watermark off or no path it clears the picture
// and returns true, so the caller keeps the path. False means that the image could not be used and
// a message was shown; the preview is not touched in that case, and the caller decides what
// happens to the path.
bool QVEffectsWatermarkImagePanel::LoadWatermarkImage(const std::string& path) {
  if (!options->showImage || path.empty()) {
    if (preview) preview->ClearWatermark();
    return true;
  }
  LImageBuffer image;
  int result = 2;
  if (loadImage) {
    result = loadImage(path, image);
  } else {
    QVLoadWatermarkTask task(path, &image);
    task.Run(view);
    result = task.result;
  }
  // Only 2 is a failure. After a cancelled load, result 1, no message appears and the method still
  // returns true.
  if (result == 2) {
    Tell("Watermark image failed to load.");
    return false;
  }
  if (image.IsValid()) {
    // Multiplied in 64 bits, because the product can exceed 32: 70000 by 70000 is 4.9 billion.
    const uint64_t pixels = uint64_t(image.GetWidth()) * uint64_t(image.GetHeight());
    if (pixels > kMaxWatermarkPixels) {
      Tell("Image dimensions are too large");
      return false;
    }
    int sw = screenWidth, sh = screenHeight;
    // Sizes set on the panel take precedence over the monitor's. If neither gives a positive size,
    // the image stays as it is.
    if (sw <= 0 || sh <= 0) GetMonitorSize(0, &sw, &sh);
    if (sw > 0 && sh > 0 && (image.GetWidth() > sw || image.GetHeight() > sh)) {
      // The smaller ratio makes both sides fit and keeps the proportions: 3840 by 4320 on a 1920
      // by 1080 screen has ratios 0.5 and 0.25, so 0.25 gives 960 by 1080.
      const double s = std::min(double(sw) / image.GetWidth(), double(sh) / image.GetHeight());
      // At least 1 each way, since a very thin image would otherwise round down to 0.
      const int w = std::max(1, int(image.GetWidth() * s)), h = std::max(1, int(image.GetHeight() * s));
      LImageBuffer fitted;
      LDefaultProgressHandler progress;
      if (ResizeImageWithProgress(&progress, image, fitted, w, h, false, 1) != 0 || !fitted.IsValid()) {
        Tell("Image dimensions are too large");
        return false;
      }
      image.Clear();
      image.MoveFrom(fitted);
    }
  }
  if (preview) {
    if (image.IsValid()) preview->SetWatermark(std::move(image));
    else preview->ClearWatermark();
  }
  return true;
}

void QVEffectsWatermarkImagePanel::CreateControls() {
  LStaticTextFlags left;
  left.horizontalAlign = 0;
  LTextInputFlags readOnly, number;
  readOnly.readOnly = true;
  number.numbersOnly = true;
  LTrackBarFlags tip;
  tip.valueToolTip = true;
  if (!wara) CreateCheckBox(kEnableId, "Enable");
  // Read-only: the path comes from the Browse button, which checks the image before storing it.
  CreateEdit(kPathId, readOnly);
  CreatePushButton(kBrowseId, "...");
  SetControlToolTip(kBrowseId, "Choose the watermark image file", nullptr, 0);
  CreateStaticTextWithFlags(1488, "Size:", left);
  CreateTrackBarWithFlags(kSizeId, tip);
  SetTrackBarRange(kSizeId, 1, 100);
  SetTrackBarChangeCommand(kSizeId, kSizeId);
  CreateStaticTextWithFlags(1490, "Opacity:", left);
  CreateTrackBarWithFlags(kOpacityId, tip);
  SetTrackBarRange(kOpacityId, 1, 100);
  SetTrackBarChangeCommand(kOpacityId, kOpacityId);
  CreateStaticTextWithFlags(1492, "Filter:", left);
  CreatePullDown(kFilterId);
  // Offers the first two method names; the index chosen is stored in imageFilter.
  for (int i = 0; i < 2; ++i) AddPullDownItem(kFilterId, kResampleMethodNames[i]);
  SetPullDownChangeCommand(kFilterId, kFilterId);
  CreateAlignmentControls();
  CreateRotationAndReset();
  // The rotation row accounts for the 2.5 character heights between the two sizes.
  FinishCreateControls(CH(rotationShown ? 27.5 : 25));
}

void QVEffectsWatermarkImagePanel::LayoutBody(int, int top, int width, int) {
  const int g = CH(0.59), t = CH(1.23), s = CH(1.29), M = CW(2), half = ColumnWidth() / 2;
  const int right = width - half - M;
  LControlTable table;
  table.Space(g);
  if (!wara) AddCheckRow(table, kEnableId);
  // The path field as tall as the theme's Browse button beside it.
  const int browse = CW(5), pathH = ButtonHeight(t + 4);
  // Field, gap and Browse button together fill the width between the margins.
  table.Row().Control(width - 2 * M - browse - CW(0.5), pathH, At(kPathId),
                      LControlTable::Align::kTop);
  table.Gap(CW(0.5)).Control(browse, pathH, At(kBrowseId), LControlTable::Align::kTop).Space(g);
  AddLabelledRow(table, 1488, half - M, kSizeId, right, s);
  AddLabelledRow(table, 1492, half - M, kFilterId, right, std::max(t, PopUpHeight()));
  AddLabelledRow(table, 1490, half - M, kOpacityId, right, s);
  AddRotationRow(table, width, CW(16));
  AddAlignmentGroup(table, width);
  AddResetRow(table, kResetId, width);
  PlaceBody(table, top, BodyFit::kGrow);
}

// Changes options only. The picture leaves the preview at the next ShowValues, where
// LoadWatermarkImage finds the watermark off and the path empty.
void QVEffectsWatermarkImagePanel::ResetToDefaults() {
  options->showImage = false;
  options->watermarkImagePath.clear();
  options->imageSize = 50;
  options->imageFilter = 0;
  options->imageAlignment = 4;
  options->watermarkImageX = options->watermarkImageY = 0;
  options->imageRotate = 0;
}

void QVEffectsWatermarkImagePanel::ShowPath() {
  // The placeholder goes into the field alone; the option stays empty, which is what
  // LoadWatermarkImage tests.
  SetControlText(kPathId, options->watermarkImagePath.empty() ? kNoImage : options->watermarkImagePath.c_str());
}

void QVEffectsWatermarkImagePanel::ShowValues() {
  busy = true;
  if (!wara) SetButtonCheck(kEnableId, options->showImage);
  // Each call loads the file again. It comes before ShowPath, so that a path dropped after a
  // failure is not displayed.
  if (!LoadWatermarkImage(options->watermarkImagePath)) options->watermarkImagePath.clear();
  ShowPath();
  SetTrackBarPos(kSizeId, options->imageSize);
  SetTrackBarPos(kOpacityId, options->imageOpacity);
  SelectPullDownItem(kFilterId, options->imageFilter);
  ShowPlacement();
  busy = false;
  UpdateControls();
  Changed();
}

// The image's counterpart of the text panel's Own, bound by the same order of members.
QVWatermarkPanel::Fields QVEffectsWatermarkImagePanel::Own() {
  EffectsOptions& o = *options;
  return {o.showImage,
          o.imageAlignment,
          o.watermarkImageX,
          o.watermarkImageY,
          o.imageRotate,
          o.imageOpacity,
          OptionsKeys::kImageWatermarkOpacity,
          kOpacityId};
}

void QVEffectsWatermarkImagePanel::OnEnableChanged() {
  // Ticking loads the picture, unticking clears it from the preview but keeps the path, so ticking
  // again brings it back.
  if (!LoadWatermarkImage(options->watermarkImagePath)) options->watermarkImagePath.clear();
  ShowPath();
}

bool QVEffectsWatermarkImagePanel::OnOwnCommand(int command, bool& changed) {
  EffectsOptions& o = *options;
  auto store = [&changed](int32_t& field, int value) {
    if (field != value) {
      field = value;
      changed = true;
    }
  };
  switch (command) {
    case kBrowseId: {
      std::string chosen;
      // With chooseFile set, both the file panel and the question about large files are skipped.
      if (chooseFile) {
        chosen = chooseFile();
      } else {
        std::string folder = GetPicturesFolder();
        // The current path goes in as the starting value. It is cleared when the panel is
        // dismissed, or the old file would be loaded again as if newly chosen.
        chosen = o.watermarkImagePath;
        std::string types;
        if (!BuildWatermarkFileFilter(types)) break;
        if (!BrowseForFile(view, chosen, "Locate image files", folder, types.c_str(), nullptr, nullptr, nullptr))
          chosen.clear();
      }
      if (chosen.empty()) break;
      struct stat info;
      // Asks from 8388608 bytes (8 MiB) on; a file one byte smaller loads at once. If stat fails
      // there is no question, and the load itself reports the problem.
      if (!chooseFile && stat(chosen.c_str(), &info) == 0 && info.st_size >= 8388608 &&
          !AskOkCancelWithLabels(view, "Selected image may take a few minutes to load. Continue using it?",
                                 "Effects", "Continue", "Cancel")) {
        break;
      }
      // The path is stored only after the load succeeds, so a file that fails leaves the former
      // path and picture in place. With the watermark off nothing is loaded here, and the file is
      // first read when it is enabled.
      if (LoadWatermarkImage(chosen)) {
        o.watermarkImagePath = chosen.substr(0, 259);
        ShowPath();
        changed = true;
      }
      break;
    }
    case kSizeId:
      store(o.imageSize, GetTrackBarPos(kSizeId));
      break;
    case kOpacityId:
      store(o.imageOpacity, GetTrackBarPos(kOpacityId));
      break;
    case kFilterId:
      store(o.imageFilter, std::max(0, GetPullDownSelection(kFilterId)));
      break;
    default:
      return false;
  }
  return true;
}
