/*
 * Edits the resize record that the effects options hold: a mode, a size, a unit, a resolution and
 * the resampling methods. A command from a control changes the record through OnCommand, and the
 * derived sizes, enabled states and, where rows are hidden, the layout are then refreshed from it.
 * Sizes are stored in pixels and converted only for display and input, at the resolution Dpi()
 * gives. ApplyOrEdit switches the record between being edited and being in force, asking first
 * when Super Resolution would enlarge a picture. The busy flag keeps values set by the panel's own
 * code from being handled as edits.
 */
#include "app/effects_dialog/QVEffectsResizePanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/settings/LFeatureFlags.h"
#include "base/settings/QVFeatures.h"
#include "base/threads/LMemory.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/windows/LMessageBox.h"
#include "nn/NetworkMemory.h"
#include "options/EffectsOptions.h"

namespace {

// Inches per metre, 1 / 0.0254: 72 dpi becomes 2835 pixels per metre and 300 dpi becomes 11811
// after rounding.
constexpr double kPixelsPerMetrePerDpi = 39.37007874015748;
constexpr int kMaxPixels = 10000;
// A long side of 0 would make no picture: the field and Apply take 1 at least.
constexpr int kLeastLongSide = 1;
// The position in this list is the stored scaleUnits value, so the order has to match the SizeUnit
// constants.
const char* const kUnitNames[] = {"Pixels", "Inches", "Centimeters", "Millimeters"};
// predefinedFrame stores a position in this list, so inserting or reordering names changes which
// frame a stored record means.
const char* const kFrames[] = {
    "Legal", "Letter", "A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7",
    "4\"x6\"", "4\"x7\"", "4\"x12\"", "5\"x5\"", "5\"x7\"", "7\"x7\"", "8\"x8\"", "8\"x10\"",
    "8.5\"x11\"", "8\"x12\"", "9\"x12\"", "10\"x13\"", "10\"x20\"", "11\"x14\"", "11\"x17\"",
    "12\"x12\"", "12\"x16\"", "12\"x18\"", "13\"x19\"", "14\"x18\"", "12\"x36\"", "16\"x20\"",
    "18\"x24\"", "20\"x24\"", "20\"x28\"", "22\"x28\"", "20\"x30\"", "24\"x30\"", "24\"x36\"",
    "27\"x39\"", "27\"x40\"", "27\"x41\""};
// Pairs a label with the scaleOptions value it stands for. The list order differs from the codes,
// as "Predefined size" is the second entry but has code 3, so the code travels as item data and
// the index must not be used as the mode.
struct Mode {
  const char* name;
  int code;
};
const Mode kModes[] = {{"Custom size", 4}, {"Predefined size", 3}, {"Percentage", 0},
                       {"Long side", 1}, {"Original aspect ratio", 2}};

// Forces upscale to 0 whatever the record's own default is; ResetToDefaults puts Super Resolution
// over it afterwards.
void ClearRecord(QVEffectsResizeData& r) {
  r = QVEffectsResizeData{};
  r.upscale = 0;
}

}  // namespace

// Any unit other than pixels, inches and centimetres counts as millimetres. At 300 dpi, 3000
// pixels give 10 inches, 25.4 cm or 254 mm. A resolution of 0 gives 0 instead of a division by
// zero, while pixels do not depend on the resolution at all.
double ResizePixelsToUnits(int p, int unit, int dpi) {
  if (unit == SizeUnitPixels) return p;
  if (dpi == 0) return 0;
  switch (unit) {
    case SizeUnitInches: return double(p) / dpi;
    case SizeUnitCentimetres: return double(p) / dpi * 2.54;
    default: return double(p) / dpi * 25.4;
  }
}

// The inverse of ResizePixelsToUnits. Pixels and inches drop the fraction, while centimetres and
// millimetres round to the nearest pixel: 25.4 cm at 300 dpi is 25.4 * 10 / 25.4 * 300 = 3000.
// Callers that need a usable side raise the result to 1 themselves, since small values and a
// resolution of 0 give 0.
int ResizeUnitsToPixels(double v, int unit, int dpi) {
  v = std::clamp(v, -1e7, 1e7);
  if (unit == SizeUnitPixels) return int(v);
  if (dpi == 0) return 0;
  switch (unit) {
    case SizeUnitInches: return int(v * dpi);
    case SizeUnitCentimetres: return int(std::lround(v * 10 / 25.4 * dpi));
    default: return int(std::lround(v / 25.4 * dpi));
  }
}

// data points into the options, so each edit is in the options at once and they must outlive the
// panel. autoChoice reads aspectControls, and members initialise in declaration order, so
// aspectControls has to be declared before it.
QVEffectsResizePanel::QVEffectsResizePanel(EffectsOptions* options, QVCropTrackerControl* preview)
    : QVEffectSettingsPanel(1391, "Resize", options, preview, "Collapsed Scale"),
      data(&options->resize.resize),
      unitsShown(IsFeatureOn(Features::kScaleUnits)),
      aspectControls(IsFeatureOn(Features::kResizeAspectControls)),
      autoChoice(aspectControls && IsFeatureOn(Features::kResizeAutoChoice)) {}

// The hide flag is read again only on expanding; collapsing keeps the last value. The rows are
// updated before the base class expands the panel, so that they already match the flag.
void QVEffectsResizePanel::SetCollapsed(bool on) {
  if (!on) {
    hideRows = IsSVarOnDescribed(Features::kHideScaleControls.onToken,
                                 Features::kHideScaleControls.offToken,
                                 "Hide the Resize rows the mode does not use", nullptr, nullptr,
                                 "QUORVANTAHideefxscalectrlson");
  }
  UpdateControls();
  QVEffectSettingsPanel::SetCollapsed(on);
}

// Decides by label id whether a row belongs to the current mode: 0 percentage, 1 long side, 2
// original ratio, 3 predefined frame, 4 custom size. UpdateControls and LayoutBody both ask here,
// so a hidden row also takes no room. Ids not listed, such as the method and DPI rows, stay
// visible in every mode.
bool QVEffectsResizePanel::RowShown(int labelId) const {
  if (!hideRows) return true;
  const int m = data->scaleOptions;
  switch (labelId) {
    case 1405: return m == 0;
    case 1408: return m == 1;
    case 1411: return m == 3;
    case 1397:
    case 1401: return m == 2 || m == 4;
    case 1394: return m >= 2;
    case kKeepAspectId: return m == 4;
    case kAutoHeightId: return m == 4 && data->keepAspectRatio;
    default: return true;
  }
}

// ApplyOrEdit is a toggle, so it must not run when the resize is already in force: it would switch
// back to editing. False means that the user cancelled or a check refused the resize.
bool QVEffectsResizePanel::ApplyWithPrompt() { return options->resize.scaleApplyEffects || ApplyOrEdit(); }

// The sign of newDpi carries the check box: a positive value overrides the source's resolution,
// and a negative one only remembers the number while the box is off. With -300 stored, this
// returns sourceDpi.
int QVEffectsResizePanel::Dpi() const { return data->newDpi >= 1 ? data->newDpi : sourceDpi; }

// If either side is 0, all three values are replaced together, so the ratio in EditSize has a
// divisor and the size fits its resolution.
void QVEffectsResizePanel::FetchSource() {
  if (listener) listener->GetSourceImageInfo(sourceWidth, sourceHeight, sourceDpi);
  if (sourceWidth == 0 || sourceHeight == 0) {
    sourceWidth = 595;
    sourceHeight = 842;
    sourceDpi = 72;
  }
}

void QVEffectsResizePanel::CreateControls() {
  LStaticTextFlags left;
  left.horizontalAlign = 0;
  LTextInputFlags number;
  number.numbersOnly = true;
  CreateCheckBox(kDpiCheckId, "Change DPI:");
  CreateUpDown(kDpiId, number);
  SetUpDownRange(kDpiId, 0, 1200, 1);
  SetUpDownChangeCommand(kDpiId, kDpiId);
  CreateStaticTextWithFlags(1392, "Scale by:", left);
  CreatePullDown(kModeId);
  for (const Mode& m : kModes) {
    // With the aspect controls on, mode 2 is not offered, because custom size with the ratio kept
    // covers it.
    if (aspectControls && m.code == 2) continue;
    const char* name = aspectControls && m.code == 4 ? "Custom Aspect Ratio" : m.name;
    SetPullDownItemData(kModeId, AddPullDownItem(kModeId, name), m.code);
  }
  SetPullDownChangeCommand(kModeId, kModeId);
  if (unitsShown) {
    CreateStaticTextWithFlags(1394, "Units:", left);
    CreatePullDown(kUnitsId);
    for (const char* u : kUnitNames) AddPullDownItem(kUnitsId, u);
    SetPullDownChangeCommand(kUnitsId, kUnitsCommand);
  }
  CreateStaticTextWithFlags(1405, "Percentage:", left);
  CreateUpDown(kPercentId, number);
  SetUpDownRange(kPercentId, 0, 1000, 1);
  SetUpDownChangeCommand(kPercentId, kPercentId);
  CreateStaticTextWithFlags(1408, unitsShown ? "Long side:" : "Long side in pixels:", left);
  CreateUpDown(kLongSideId, number);
  SetUpDownRange(kLongSideId, kLeastLongSide, kMaxPixels, 1);
  SetUpDownChangeCommand(kLongSideId, kLongSideId);
  CreateStaticTextWithFlags(1397, unitsShown ? "Width:" : "Width in pixels:", left);
  CreateUpDown(kWidthId, number);
  SetUpDownRange(kWidthId, 0, kMaxPixels, 1);
  SetUpDownChangeCommand(kWidthId, kWidthCommand);
  CreateStaticTextWithFlags(1401, unitsShown ? "Height:" : "Height in pixels:", left);
  CreateUpDown(kHeightId, number);
  SetUpDownRange(kHeightId, 0, kMaxPixels, 1);
  SetUpDownChangeCommand(kHeightId, kHeightCommand);
  if (aspectControls) CreateCheckBox(kKeepAspectId, "Keep Aspect Ratio");
  if (autoChoice) {
    CreateRadioButtonNewGroup(kAutoHeightId, "Auto Height");
    CreateRadioButton(kAutoWidthId, "Auto Width");
  }
  CreateStaticTextWithFlags(1411, "Predefined frame size:", left);
  CreatePullDown(kFrameId);
  for (const char* f : kFrames) AddPullDownItem(kFrameId, f);
  SetPullDownChangeCommand(kFrameId, kFrameId);
  CreateStaticTextWithFlags(1413, "Upscale Method:", left);
  CreatePullDown(kUpscaleId);
  for (const char* m : kResampleMethodNames) AddPullDownItem(kUpscaleId, m);
  SetPullDownChangeCommand(kUpscaleId, kUpscaleId);
  CreateStaticTextWithFlags(1415, "Downscale Method:", left);
  CreatePullDown(kDownscaleId);
  for (int i = 0; i < 2; ++i) AddPullDownItem(kDownscaleId, kResampleMethodNames[i]);
  SetPullDownChangeCommand(kDownscaleId, kDownscaleId);
  CreateCoolTextButton(kApplyId, options->resize.scaleApplyEffects ? "Edit" : "Apply");
  buttons.SetBorderOnlyOnHover(kApplyId, false);
  CreateCoolTextButton(kResetId, "Reset");
  buttons.SetBorderOnlyOnHover(kResetId, false);
  // Modes 2 and 4 start from the source's size when none is stored.
  FetchSource();
  // One missing side replaces both, so that a stored side is never paired with an unrelated one
  // from the source.
  if (!(data->scaleOptions == ResizeModeCustomSize && data->width > 0 && data->height > 0)) {
    if (data->width <= 0 || data->height <= 0) {
      data->width = sourceWidth;
      data->height = sourceHeight;
    }
  }
  StartLongSide();
  FinishCreateControls(0);
}

void QVEffectsResizePanel::StartLongSide() {
  // Only values being edited: an applied long side is in force, and giving it a value would
  // resize every file the effects reach.
  if (data->longSide >= kLeastLongSide || options->resize.scaleApplyEffects) return;
  // A 4000 x 3000 source starts at 4000, and a 12000 x 8000 one at the limit of 10000.
  data->longSide = std::clamp(std::max(sourceWidth, sourceHeight), kLeastLongSide, kMaxPixels);
}

// Refreshes only the width and height inputs and leaves the stored size alone. In modes 0, 1 and 3
// the size is computed from the source through GetTargetSize, which is why changes to the
// percentage, long side or frame call this again.
void QVEffectsResizePanel::ShowSizeInputs() {
  const bool pixels = data->scaleUnits == SizeUnitPixels;
  int32_t width = data->width, height = data->height;
  // Where the mode makes the size itself, its greyed inputs show the size it makes.
  if (data->scaleOptions != ResizeModeOriginalAspectRatio &&
      data->scaleOptions != ResizeModeCustomSize) {
    FetchSource();
    width = sourceWidth;
    height = sourceHeight;
    options->resize.GetTargetSize(width, height, Dpi());
  }
  // Setting a value can come back as a change command, which OnCommand drops while busy is set.
  busy = true;
  for (int id : std::initializer_list<int>{kWidthId, kHeightId}) SetUpDownDecimals(id, pixels ? 0 : 2);
  SetUpDownValue(kWidthId,
                 std::min(double(kMaxPixels), ResizePixelsToUnits(width, data->scaleUnits, Dpi())));
  SetUpDownValue(kHeightId, std::min(double(kMaxPixels),
                                     ResizePixelsToUnits(height, data->scaleUnits, Dpi())));
  busy = false;
}

void QVEffectsResizePanel::ShowValues() {
  busy = true;
  // Searches by item data because the item's position is not the mode code.
  for (int i = 0; i < GetPullDownItemCount(kModeId); ++i) {
    if (GetPullDownItemData(kModeId, i) == data->scaleOptions) SelectPullDownItem(kModeId, i);
  }
  if (unitsShown) SelectPullDownItem(kUnitsId, data->scaleUnits);
  SetUpDownValue(kPercentId, data->percent);
  SetUpDownValue(kLongSideId, data->longSide);
  SelectPullDownItem(kFrameId, data->predefinedFrame);
  SelectPullDownItem(kUpscaleId, data->upscale);
  SelectPullDownItem(kDownscaleId, data->downscale);
  SetButtonCheck(kDpiCheckId, data->newDpi > 0);
  // Shows the remembered number even when the box is off: -300 appears as 300, and 0, meaning none
  // was chosen yet, as 72.
  SetUpDownValue(kDpiId, data->newDpi == 0 ? 72 : std::abs(data->newDpi));
  SetButtonText(kApplyId, options->resize.scaleApplyEffects ? "Edit" : "Apply");
  if (aspectControls) SetButtonCheck(kKeepAspectId, data->keepAspectRatio);
  if (autoChoice) {
    SetButtonCheck(kAutoHeightId, data->autoHeight);
    SetButtonCheck(kAutoWidthId, !data->autoHeight);
  }
  // busy is a plain flag, not a counter. ShowSizeInputs sets and clears it itself, so it is called
  // only after this guard has ended.
  busy = false;
  ShowSizeInputs();
  // Has to follow the check box updates above, since the DPI input is enabled from the box's shown
  // state.
  UpdateControls();
  if (listener) listener->OnPanelChanged();
}

void QVEffectsResizePanel::UpdateControls() {
  // SetCollapsed can get here before the controls exist.
  if (!ready) return;
  const int m = data->scaleOptions;
  // While the resize is in force every setting is greyed, and only Edit and Reset stay usable.
  const bool e = !options->resize.scaleApplyEffects;
  for (int id : std::initializer_list<int>{1392, kModeId, 1413, kUpscaleId, 1415, kDownscaleId, kDpiCheckId}) EnableControl(id, e);
  EnableControl(kDpiId, e && IsButtonChecked(kDpiCheckId));
  EnableControl(1405, e && m == 0);
  EnableControl(kPercentId, e && m == 0);
  EnableControl(1408, e && m == 1);
  EnableControl(kLongSideId, e && m == 1);
  EnableControl(1411, e && m == 3);
  EnableControl(kFrameId, e && m == 3);
  if (unitsShown) {
    EnableControl(1394, e && m >= 2);
    EnableControl(kUnitsId, e && m >= 2);
  }
  const bool sized = m == 2 || m == 4;
  bool widthOn = e && sized, heightOn = e && sized;
  // With the ratio kept only one side is typed: auto height leaves the width open and greys the
  // height, and auto width does the reverse.
  if (autoChoice && data->keepAspectRatio) {
    widthOn = e && sized && data->autoHeight;
    heightOn = e && sized && !data->autoHeight;
  }
  for (int id : std::initializer_list<int>{1397, kWidthId}) EnableControl(id, widthOn);
  for (int id : std::initializer_list<int>{1401, kHeightId}) EnableControl(id, heightOn);
  if (aspectControls) EnableControl(kKeepAspectId, e && m == 4);
  if (autoChoice) {
    for (int id : std::initializer_list<int>{kAutoHeightId, kAutoWidthId})
      EnableControl(id, e && m == 4 && data->keepAspectRatio);
  }
  // Under the hide flag the rows the mode does not use go away.
  const std::pair<int, int> rows[] = {{1405, kPercentId}, {1408, kLongSideId}, {1411, kFrameId},
                                      {1397, kWidthId},   {1401, kHeightId},   {1394, kUnitsId},
                                      {kKeepAspectId, 0}, {kAutoHeightId, kAutoWidthId}};
  for (const auto& [label, control] : rows) {
    // Rows whose controls were not created under the current features are skipped. A second id of
    // 0 marks a row with a single control.
    if (label == 1394 && !unitsShown) continue;
    if ((label == kKeepAspectId && !aspectControls) || (label == kAutoHeightId && !autoChoice)) continue;
    ShowControl(label, RowShown(label));
    if (control) ShowControl(control, RowShown(label));
  }
}

void QVEffectsResizePanel::LayoutBody(int, int top, int width, int) {
  const int RH = CH(1.23), BH = ButtonHeight(RH * 3 / 2);
  const int M = CW(2), P = ColumnWidth(), S = int(GetScrollBarWidth());
  // Takes at least one column's width, then leaves out the margin, the scroll bar and the label
  // half.
  const int controlW = std::max(P, width) - M - S - P / 2;
  LControlTable table;
  table.Space(CH(0.94));
  // Steppers and pop-ups at the theme's heights, their labels centred on the taller ones.
  const int stepperH = StepperHeight(), popUpH = PopUpHeight();
  auto row = [&](int label, int control, bool input) {
    if (RowShown(label))
      AddLabelledRow(table, label, P / 2 - M, control, controlW, input ? stepperH : popUpH);
  };
  row(1392, kModeId, false);
  if (unitsShown) row(1394, kUnitsId, false);
  row(1405, kPercentId, true);
  row(1408, kLongSideId, true);
  row(1397, kWidthId, true);
  row(1401, kHeightId, true);
  if (aspectControls && RowShown(kKeepAspectId)) AddCheckRow(table, kKeepAspectId);
  if (autoChoice && RowShown(kAutoHeightId)) {
    // The gap and the first radio button together are P / 2 - M wide, the same as a label, so the
    // second button lines up with the controls of the other rows.
    table.Row().Gap(M).Control(P / 2 - 2 * M, RH, At(kAutoHeightId), LControlTable::Align::kTop);
    table.Control(controlW, RH, At(kAutoWidthId), LControlTable::Align::kTop).Space(CH(0.59));
  }
  row(1411, kFrameId, false);
  row(1413, kUpscaleId, false);
  row(1415, kDownscaleId, false);
  row(kDpiCheckId, kDpiId, true);
  // The buttons end where the rows' controls do, clear of the list's scroll bar.
  const int right = P / 2 + controlW, bw = (right - 2 * M) / 2;
  table.Row().Control(bw, BH, At(kApplyId), LControlTable::Align::kTop);
  table.Gap(right - M - 2 * bw).Control(bw, BH, At(kResetId), LControlTable::Align::kTop);
  // The hidden rows give their room back; the rows never overflow the body either.
  PlaceBody(table, top, hideRows ? BodyFit::kExact : BodyFit::kGrow);
}

// Changes the options only, so a caller with visible controls has to call ShowValues afterwards.
// scaleApplyEffects must be cleared before StartLongSide, which does nothing while a resize is in
// force.
void QVEffectsResizePanel::ResetToDefaults() {
  options->resize.enabled = false;
  options->resize.strength = 1.0;
  options->resize.scaleApplyEffects = false;
  ClearRecord(options->resize.resize);
  ClearRecord(options->resize.effectsResize);
  options->resize.resize.upscale = kUpscaleSuperResolution;
  options->resize.effectsResize.upscale = kUpscaleSuperResolution;
  FetchSource();
  data->width = sourceWidth;
  data->height = sourceHeight;
  StartLongSide();
}

// Takes over a typed width or height. Unusable text brings back the previous value with a tip, and
// with a locked ratio the other side follows. The stored pixels change only after the checks have
// passed.
bool QVEffectsResizePanel::EditSize(bool widthEdited) {
  const int mode = data->scaleOptions;
  if (mode != ResizeModeOriginalAspectRatio && mode != ResizeModeCustomSize) return false;
  const int id = widthEdited ? kWidthId : kHeightId;
  int& stored = widthEdited ? data->width : data->height;
  const double previous = ResizePixelsToUnits(stored, data->scaleUnits, Dpi());
  char text[64] = {};
  // The text field of an up-down control has the control's id plus one.
  GetControlTextBounded(id + 1, text, sizeof text);
  char* end = nullptr;
  double value = std::strtod(text, &end);
  // The pixel limit in the shown unit, so it moves with the resolution: 10000 pixels at 300 dpi
  // are 33.33 inches.
  const double largest = ResizePixelsToUnits(kMaxPixels, data->scaleUnits, Dpi());
  if (end == text || value < 0 || value > largest) {
    char tip[128];
    if (end != text && value > largest) std::snprintf(tip, sizeof tip, "Please enter a value less than %.2f", largest);
    else std::snprintf(tip, sizeof tip, "Enter a valid value");
    ShowBubbleTip(&bubbleTip, id, tip);
    value = std::clamp(previous, 0.0, largest);
    busy = true;
    SetUpDownValue(id, value);
    busy = false;
  }
  // A rejected entry that was set back to its previous value ends here, with nothing stored.
  if (std::fabs(value - previous) <= 2.220446049250313e-16) return false;
  const bool locked = mode == ResizeModeOriginalAspectRatio ||
                      (mode == ResizeModeCustomSize && aspectControls && data->keepAspectRatio);
  if (!locked) {
    // Inputs show two decimals, so reading one back can differ slightly from the stored size. 1000
    // pixels at 300 dpi show as 3.33 inches, which would be stored as about 999; a difference of
    // up to 0.01 therefore leaves the pixels alone.
    if (std::fabs(value - previous) > 0.01) stored = std::max(1, ResizeUnitsToPixels(value, data->scaleUnits, Dpi()));
    return false;
  }
  FetchSource();
  // The ratio comes from the source, not from the stored pair, so repeated edits do not add up
  // rounding errors. For a 4000 x 3000 source, a width of 2000 gives a height of 1500.
  const float ratio = float(sourceWidth) / float(sourceHeight);
  if (sourceHeight == 0 || !(ratio > 0)) return false;
  const double other = widthEdited ? value / ratio : value * ratio;
  // If the other side would pass the limit, the whole edit is undone and neither side is stored.
  // For a 3000 x 6000 source, a width of 6000 needs a height of 12000, so the tip appears at the
  // height.
  if (other > largest || other < 0) {
    ShowBubbleTip(&bubbleTip, other > largest ? (widthEdited ? kHeightId : kWidthId) : id, "Enter a valid value");
    busy = true;
    SetUpDownValue(id, previous);
    busy = false;
    return false;
  }
  // An entry of 0 passes the checks, and a very flat picture can round its short side to 0, so
  // both sides are stored as 1 pixel at least.
  stored = std::max(1, ResizeUnitsToPixels(value, data->scaleUnits, Dpi()));
  (widthEdited ? data->height : data->width) = std::max(1, ResizeUnitsToPixels(other, data->scaleUnits, Dpi()));
  busy = true;
  SetUpDownValue(widthEdited ? kHeightId : kWidthId, other);
  busy = false;
  return false;
}

// Keeps the physical size when the resolution changes. The inputs are read before newDpi is set
// and converted after it, as Dpi() then gives the new resolution: 10 inches go from 720 pixels at
// 72 dpi to 3000 at 300. Sizes in pixels stay as they are.
void QVEffectsResizePanel::StoreDpi(int value) {
  const double w = GetUpDownValueDouble(kWidthId), h = GetUpDownValueDouble(kHeightId);
  data->newDpi = value;
  if ((data->scaleOptions == 2 || data->scaleOptions == 4) && data->scaleUnits != SizeUnitPixels) {
    data->width = ResizeUnitsToPixels(w, data->scaleUnits, Dpi());
    data->height = ResizeUnitsToPixels(h, data->scaleUnits, Dpi());
  }
}

// Without file names only the general advice is returned, which is the case when no listener
// supplied a list.
std::string SuperResolutionQuestion(const std::vector<std::string>& enlarged) {
  std::string text =
      "Super Resolution provides the best output when upscaling an image. It does require more "
      "processing "
      "time, so please be patient. For a faster resize, please try one of the other methods.";
  if (enlarged.empty()) return text;
  // A long run names a few and counts the rest, so that the box stays on the screen.
  constexpr size_t kNamed = 5;
  text +=
      enlarged.size() == 1 ? "\n\nThis resize enlarges " : "\n\nThis resize enlarges these files: ";
  for (size_t i = 0; i < enlarged.size() && i < kNamed; ++i) {
    // Up to five files end in "and" plus the last name. With more, the loop never reaches the last
    // file, so only commas are used and the count supplies the "and": seven files give five names
    // and "and 2 more".
    if (i > 0) text += i + 1 == enlarged.size() ? " and " : ", ";
    text += "\"" + enlarged[i] + "\"";
  }
  if (enlarged.size() > kNamed)
    text += " and " + std::to_string(enlarged.size() - kNamed) + " more";
  return text + ".";
}

// A showMessage callback takes the place of the modal box, and the title and style are then
// unused.
void QVEffectsResizePanel::Tell(const char* text, const char* title, int style) {
  if (showMessage) {
    showMessage(text);
    return;
  }
  LMessageBox box(view, text, title);
  box.style = style;
  box.DoModal();
}

// Switches between applied and editing, and returns true only if the switch took place. The checks
// run only on applying; going back to editing cannot be refused.
bool QVEffectsResizePanel::ApplyOrEdit() {
  if (!options->resize.scaleApplyEffects && data->scaleOptions == ResizeModeLongSide &&
      data->longSide < kLeastLongSide) {
    char text[96];
    std::snprintf(text, sizeof text, "Please input number between %d and %d", kLeastLongSide,
                  kMaxPixels);
    Tell(text, "Out of range", 1);
    return false;
  }
  if (!options->resize.scaleApplyEffects) {
    int32_t w = 0, h = 0;
    std::vector<std::string> enlarged;
    bool enlarges;
    // The listener can check all the files concerned; otherwise the single source is checked.
    // Either way w and h feed the memory estimate below.
    if (listener && listener->FindEnlargedFiles(*options, &enlarged, &w, &h)) {
      enlarges = !enlarged.empty();
    } else {
      FetchSource();
      w = sourceWidth, h = sourceHeight;
      // The target is measured at the source's resolution, which the check reads per metre.
      const uint32_t ppm = uint32_t(std::lround(sourceDpi * kPixelsPerMetrePerDpi));
      enlarges = options->GetUpscaleTarget(w, h, ppm);
    }
    if (enlarges) {
      const std::string question = SuperResolutionQuestion(enlarged);
      if (askSuperResolution) superResolutionQuestion = question;
      const int answer =
          askSuperResolution
              ? askSuperResolution()
              : ShowThreeButtonMessageBox(view, question.c_str(), "Resize with Super Resolution",
                                          "Resize", "Change Upscale Method", "Cancel");
      // Answer 3 picks another upscale method and stays in editing, so that the user can look at
      // it and apply again. Only answer 1 goes on.
      if (answer == 3) {
        data->upscale = 1;
        ShowValues();
        return false;
      }
      if (answer != 1) return false;
      const uint64_t need = estimateMemory ? estimateMemory(w, h) : EstimateSuperResolutionMemory(w, h);
      const uint64_t have = availableMemory ? availableMemory() : GetAvailableMemory();
      // Leaves half of the available memory free: with 8 GB available, a need above 4 GB is
      // refused.
      if (need > have / 2) {
        Tell("Cannot perform the Resize Effect with Super Resolution due to insufficient memory.",
             "Resize with Super Resolution", 2);
        return false;
      }
    }
  }
  QVEffectsResizeProperties& r = options->resize;
  // Tests the flag before it is flipped: going back to editing copies the record to effectsResize,
  // and applying clears that copy.
  if (r.scaleApplyEffects) r.effectsResize = r.resize;
  else ClearRecord(r.effectsResize);
  r.scaleApplyEffects = !r.scaleApplyEffects;
  SetButtonText(kApplyId, r.scaleApplyEffects ? "Edit" : "Apply");
  UpdateControls();
  return true;
}

void QVEffectsResizePanel::OnCommand(int command, int code) {
  if (!ready) return LWindow::OnCommand(command, code);
  if (busy) return;
  // A copy to compare with at the end, so that a command which leaves the record unchanged does
  // not count as an edit.
  const QVEffectsResizeData before = *data;
  switch (command) {
    case kModeId: {
      const int index = GetPullDownSelection(kModeId);
      const int mode = index >= 0 ? int(GetPullDownItemData(kModeId, index)) : data->scaleOptions;
      if (mode == data->scaleOptions) break;
      data->scaleOptions = mode;
      // A locked ratio starts again from the source's size, so that the stored pair has the
      // source's proportions.
      if (mode == 2 || (mode == 4 && aspectControls && data->keepAspectRatio)) {
        FetchSource();
        data->width = sourceWidth;
        data->height = sourceHeight;
      }
      ShowSizeInputs();
      break;
    }
    case kUnitsCommand: {
      const int unit = GetPullDownSelection(kUnitsId);
      if (unit >= 0 && unit <= 3 && unit != data->scaleUnits && data->scaleOptions != 3) {
        data->scaleUnits = unit;
        ShowSizeInputs();
      }
      break;
    }
    case kWidthCommand:
      EditSize(true);
      break;
    case kHeightCommand:
      EditSize(false);
      break;
    case kPercentId:
      ValidateNumberEdit(kPercentId + 1, kPercentId, 0, 1000, data->percent);
      ShowSizeInputs();
      break;
    case kLongSideId:
      ValidateNumberEdit(kLongSideId + 1, kLongSideId, kLeastLongSide, kMaxPixels, data->longSide);
      ShowSizeInputs();
      break;
    case kFrameId:
      data->predefinedFrame = std::max(0, GetPullDownSelection(kFrameId));
      ShowSizeInputs();
      break;
    case kUpscaleId:
      data->upscale = std::max(0, GetPullDownSelection(kUpscaleId));
      break;
    case kDownscaleId:
      data->downscale = std::max(0, GetPullDownSelection(kDownscaleId));
      break;
    case kDpiCheckId: {
      const int value = std::clamp(GetUpDownValueClamped(kDpiId), 1, 1200);
      // Switching the box off keeps the number as a negative value, so switching it on again
      // brings it back.
      StoreDpi(IsButtonChecked(kDpiCheckId) ? value : -value);
      break;
    }
    case kDpiId: {
      // Works on a local copy, so newDpi changes only through StoreDpi, which also converts the
      // size, and only while the override is on.
      int dpi = std::abs(data->newDpi) ? std::abs(data->newDpi) : 72;
      if (ValidateNumberEdit(kDpiId + 1, kDpiId, 1, 1200, dpi) && data->newDpi > 0) StoreDpi(dpi);
      break;
    }
    case kKeepAspectId:
      data->keepAspectRatio = IsButtonChecked(kKeepAspectId);
      UpdateControls();
      break;
    case kAutoHeightId:
    case kAutoWidthId:
      data->autoHeight = IsButtonChecked(kAutoHeightId);
      UpdateControls();
      break;
    case kApplyId:
      if (ApplyOrEdit()) {
        // The listener hears of the resize only when it has just come into force, not on the
        // return to editing.
        if (options->resize.scaleApplyEffects && listener) listener->OnResizeChanged();
        Changed();
      }
      break;
    case kResetId: {
      // ResetToDefaults also switches the effect off. Its state is put back here, so the button
      // resets the values without turning the effect off.
      const bool enabled = options->resize.enabled;
      ResetToDefaults();
      ShowValues();
      options->resize.enabled = enabled;
      valuesEdited = false;
      break;
    }
    default:
      LWindow::OnCommand(command, code);
      return;
  }
  // Reset is left out because it changes the record too, yet must leave the panel marked as
  // unedited.
  if (command != kResetId && !(*data == before)) valuesEdited = true;
  // With hidden rows, a new mode or a ratio switch changes which rows exist, so visibility is
  // updated before the layout is made again.
  if (hideRows) {
    UpdateControls();
    Relayout();
  }
}
