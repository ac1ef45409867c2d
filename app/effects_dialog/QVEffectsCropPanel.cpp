/*
 * Keeps a crop's ratio, orientation, unit, size and anchor consistent while any of them is edited.
 * Sizes are stored in pixels whatever unit is shown, and the ratio is width over height, with 0
 * for a free one and -1 for no change. A command first takes over a changed unit, then runs the
 * handler of its control, which updates the options, fits the other values to them and rewrites
 * the inputs under the busy flag. Each handler returns whether something changed, and the dialog
 * is told once at the end. A crop rectangle changed elsewhere comes in through OnCropRectChanged.
 */
#include "app/effects_dialog/QVEffectsCropPanel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/effects_dialog/QVCropTrackerControl.h"
#include "base/files/LPath.h"
#include "base/settings/LSettings.h"
#include "image/model/LImageBuffer.h"
#include "image/support/LoadImageFile.h"
#include "options/EffectsOptions.h"

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
// Positions are part of the logic: 0 to 3 are tested by number and the print formats start at 4,
// in the order of the ratio table.
const char* const kAspectItems[] = {"No change", "Custom", "Original", "Square",
                                    "2 x 3 / 4 x 6", "3.5 x 5", "4 x 3", "5 x 7",
                                    "4 x 5 / 8 x 10 / 16 x 20", "8.5 x 11", "11 x 14", "16 x 9",
                                    "20 x 24"};
const char* const kUnits[] = {"Pixels", "Inches", "Centimeters", "Millimeters"};
// Caption i belongs to button kFirstAnchorId + i, three to a row from the top, so 4 is the centre.
const char* const kAnchorCaptions[] = {"\xE2\x86\x96", "\xE2\x86\x91", "\xE2\x86\x97",
                                       "\xE2\x86\x90", "\xE2\x80\xA2", "\xE2\x86\x92",
                                       "\xE2\x86\x99", "\xE2\x86\x93", "\xE2\x86\x98"};
int Round(double v) { return int(std::lround(v)); }

}  // namespace

// Some ratios are below 1 and some above, so callers also compare with the reciprocal. An index
// outside the table gives 0.
float CropPrintFormatRatio(int format) {
  static const float kRatios[kCropPrintFormatCount] = {2.0f / 3, 0.7f, 4.0f / 3, 5.0f / 7, 0.8f,
                                                       8.5f / 11, 11.0f / 14, 16.0f / 9, 20.0f / 24};
  return format >= 0 && format < kCropPrintFormatCount ? kRatios[format] : 0.0f;
}

// The tolerance is float's epsilon. Between 1 and 2 this demands identical values, so a ratio
// matches only when it was computed from the same proportion: 667 / 1000 is not 2 / 3.
bool CropRatiosEqual(float a, float b) { return std::fabs(a - b) < kEpsilon; }

QVEffectsCropPanel::QVEffectsCropPanel(EffectsOptions* options, QVCropTrackerControl* preview)
    : QVEffectSettingsPanel(1516, "Crop", options, preview, "Collapsed Crop") {}

// Gives 0 by 0 without a picture, so callers test for a positive size before limiting to it.
void QVEffectsCropPanel::PictureSize(int* W, int* H) {
  *W = *H = 0;
  if (preview && preview->pictureSize && preview->source.IsValid()) preview->pictureSize(W, H);
}

void QVEffectsCropPanel::CreateControls() {
  LStaticTextFlags left;
  left.horizontalAlign = 0;
  CreateStaticTextWithFlags(1517, "Aspect Ratio:", left);
  CreatePullDown(kAspectListId);
  for (const char* item : kAspectItems) AddPullDownItem(kAspectListId, item);
  SetPullDownChangeCommand(kAspectListId, kAspectCommand);
  CreateStaticTextWithFlags(1520, "Orientation:", left);
  CreateRadioButtonNewGroup(kPortraitId, "Portrait");
  CreateRadioButton(kLandscapeId, "Landscape");
  CreateStaticTextWithFlags(1523, "Units:", left);
  CreatePullDown(kUnitsId);
  for (const char* unit : kUnits) AddPullDownItem(kUnitsId, unit);
  SetPullDownChangeCommand(kUnitsId, kUnitsCommand);
  LTextInputFlags number;
  number.numbersOnly = true;
  CreateStaticTextWithFlags(1526, "Width:", left);
  CreateUpDown(kWidthId, number);
  // The same range that ValidateSizeInput enforces on typed text; change both together.
  SetUpDownRange(kWidthId, 0, 10000, 1);
  SetUpDownChangeCommand(kWidthId, kWidthCommand);
  CreateStaticTextWithFlags(1530, "Height:", left);
  CreateUpDown(kHeightId, number);
  SetUpDownRange(kHeightId, 0, 10000, 1);
  SetUpDownChangeCommand(kHeightId, kHeightCommand);
  CreateCheckBox(kLockId, "Keep Aspect Ratio");
  CreateStaticTextWithFlags(1535, "Anchor Point:", left);
  for (int i = 0; i < 9; ++i) {
    CreateCoolTextButton(kFirstAnchorId + i, kAnchorCaptions[i]);
    buttons.SetBorderOnlyOnHover(kFirstAnchorId + i, false);
  }
  CreateCoolTextButton(kResetId, "Reset");
  buttons.SetBorderOnlyOnHover(kResetId, false);
  busy = true;
  RefreshSizeInputs();
  busy = false;
  FinishCreateControls(CH(25.9));
}

void QVEffectsCropPanel::LayoutBody(int, int top, int width, int) {
  // The control column starts and ends where the other panels' do.
  const int d = CH(0.59), t = CH(1.23), M = CW(2), half = ColumnWidth() / 2;
  // Room from the column's middle to the right margin: with width 400, a column of 416 and margin
  // 16 the controls run from 208 to 384.
  const int right = width - half - M;
  LControlTable table;
  table.Space(CH(0.94));
  // Labels stand centred on the theme's taller pop-ups and steppers.
  AddLabelledRow(table, 1517, half - M, kAspectListId, right, PopUpHeight());
  // The orientation's label stands level between its two radio buttons.
  table.Row()
      .Stack()
      .Space((t + d) / 2)
      .Row()
      .Control(half - M, t, At(1520), LControlTable::Align::kTop);
  // The radio buttons form a second stack beside the label's. Two rows of height t with d between
  // them are t + d taller than the label, half of which was left above it.
  table.EndStack().Stack();
  AddLabelledRow(table, 0, 0, kPortraitId, right, t);
  AddLabelledRow(table, 0, 0, kLandscapeId, right, t);
  table.EndStack();
  AddLabelledRow(table, 1523, half - M, kUnitsId, right, PopUpHeight());
  AddLabelledRow(table, 1526, half - M, kWidthId, right, StepperHeight());
  AddLabelledRow(table, 1530, half - M, kHeightId, right, StepperHeight());
  AddLabelledRow(table, 0, half - M, kLockId, right, t);
  table.Row().Control(half - M, t, LabelAt(1535), LControlTable::Align::kTop).Space(d);
  const int indent = CW(1.25);
  // Wide buttons shrink when three don't fit. At width 400, indent 10, margin 16 and characters 8
  // wide, 115 would fit, so they stay at 100.
  const int bw = std::min(CW(12.5), (width - indent - 2 * M) / 3 - CW(0.5));
  const int bh = ButtonHeight(t);
  for (int row = 0; row < 3; ++row) {
    table.Row().Gap(indent);
    for (int column = 0; column < 3; ++column) {
      // Button and gap add up to a third of the room, so the columns keep even steps however wide
      // the buttons are; in the same example the gap is 124 - 100 = 24.
      if (column) table.Gap((width - indent - M) / 3 - bw);
      table.Control(bw, bh, At(kFirstAnchorId + 3 * row + column), LControlTable::Align::kTop);
    }
    table.Space(d / 2);
  }
  table.Space(d);
  AddResetRow(table, kResetId, width);
  // The rows end well above the nominal height: the panel ends below its last row.
  PlaceBody(table, top, BodyFit::kExact);
}

// Size and anchor point stay as they are.
void QVEffectsCropPanel::ResetToDefaults() {
  options->cropAspectRatio = -1.0f;
  options->cropLandscape = true;
  options->cropUnits = SizeUnitPixels;
}

// The order of tests decides between items that share a ratio: a square picture shows Square, and
// a picture of 3 to 2 shows Original before 2 x 3. A free ratio of 0 matches nothing and ends at
// Custom.
int QVEffectsCropPanel::AspectRatioToIndex() const {
  const float a = options->cropAspectRatio;
  if (CropRatiosEqual(a, 1.0f)) return 3;
  // Written as a negation so that NaN also counts as no change.
  if (!(a >= 0)) return 0;
  if (!options->sourceFolder.empty() && !options->sourceFileName.empty()) {
    LImageBuffer image;
    const std::string path = options->sourceFolder + "/" + options->sourceFileName;
    // The file is loaded on each call that gets this far; if that fails, the print formats are
    // still tried.
    if (LoadImageFile(&image, path.c_str(), 3000) > 0 && image.GetWidth() > 0 && image.GetHeight() > 0 &&
        CropRatiosEqual(a, float(image.GetWidth()) / float(image.GetHeight()))) {
      return 2;
    }
  }
  for (int f = 0; f < kCropPrintFormatCount; ++f) {
    const float r = CropPrintFormatRatio(f);
    // Either orientation counts: 1.5 is found as the reciprocal of 2 / 3.
    if (CropRatiosEqual(a, r) || CropRatiosEqual(a, 1.0f / r)) return 4 + f;
  }
  return 1;
}

void QVEffectsCropPanel::ShowSize(int id, int pixels) {
  // Restoring the former state, not false, lets callers that are already busy stay so.
  const bool wasBusy = busy;
  busy = true;
  SetUpDownValue(id, PixelsToUnits(pixels));
  busy = wasBusy;
}

void QVEffectsCropPanel::RefreshSizeInputs() {
  const bool wasBusy = busy;
  busy = true;
  const bool pixels = options->cropUnits == SizeUnitPixels;
  for (int id : std::initializer_list<int>{kWidthId, kHeightId}) {
    SetUpDownDecimals(id, pixels ? 0 : 2);
  }
  if (pixels) {
    int W = 0, H = 0;
    PictureSize(&W, &H);
    // An unset size takes the picture's, or 1 when there is none; AspectChanged reads 1 by 1 as
    // still unset.
    if (options->cropWidth < 1) options->cropWidth = std::max(W, 1);
    if (options->cropHeight < 1) options->cropHeight = std::max(H, 1);
  }
  SetUpDownValue(kWidthId, PixelsToUnits(options->cropWidth));
  SetUpDownValue(kHeightId, PixelsToUnits(options->cropHeight));
  busy = wasBusy;
}

void QVEffectsCropPanel::PressAnchor(int anchor) {
  // An index outside 0 to 8, such as -1, releases all nine.
  for (int i = 0; i < 9; ++i) buttons.SetCheckState(kFirstAnchorId + i, i == anchor);
}

void QVEffectsCropPanel::ShowValues() {
  busy = true;
  SetUpDownDecimals(kWidthId, options->cropUnits == SizeUnitPixels ? 0 : 2);
  SetUpDownDecimals(kHeightId, options->cropUnits == SizeUnitPixels ? 0 : 2);
  SetUpDownValue(kWidthId, PixelsToUnits(options->cropWidth));
  SetUpDownValue(kHeightId, PixelsToUnits(options->cropHeight));
  SelectPullDownItem(kAspectListId, AspectRatioToIndex());
  SetButtonCheck(kLockId, false);
  SelectPullDownItem(kUnitsId, options->cropUnits);
  SetButtonCheck(kLandscapeId, options->cropLandscape);
  SetButtonCheck(kPortraitId, !options->cropLandscape);
  PressAnchor(options->cropAnchorPoint);
  busy = false;
  // Runs after the inputs are filled, because it reads the size back from them.
  UpdateControls();
  if (listener) listener->OnPanelChanged();
}

void QVEffectsCropPanel::UpdateControls() {
  if (!ready) return;
  const float a = options->cropAspectRatio;
  for (int id = 1520; id <= 1544; ++id) EnableControl(id, a != -1.0f);
  // A free ratio has no orientation to choose, and the lock is offered only when the shown size
  // already has a known ratio: 4.00 by 6.00 matches 2 / 3. A height of 0 is never divided by.
  if (a == 0) {
    for (int id = 1520; id <= 1522; ++id) EnableControl(id, false);
    const double w = GetUpDownValueDouble(kWidthId), h = GetUpDownValueDouble(kHeightId);
    bool matches = false;
    if (h > 0) {
      const float b = float(w / h);
      matches = CropRatiosEqual(b, 1.0f);
      for (int f = 0; f < kCropPrintFormatCount && !matches; ++f) {
        const float r = CropPrintFormatRatio(f);
        matches = CropRatiosEqual(b, r) || CropRatiosEqual(b, 1.0f / r);
      }
    }
    EnableControl(kLockId, matches);
  }
}

bool QVEffectsCropPanel::UnitCheck() {
  const int unit = GetPullDownSelection(kUnitsId);
  if (unit < 0 || unit > 3 || unit == options->cropUnits) return false;
  options->cropUnits = unit;
  // The stored pixels stay and only their display changes: 1200 pixels turn into 4.00 inches.
  RefreshSizeInputs();
  return true;
}

// Returns whether the ratio changed. The size is adjusted and shown even when it did not.
bool QVEffectsCropPanel::AspectChanged() {
  const int s = GetPullDownSelection(kAspectListId);
  SetButtonCheck(kLockId, s >= 2);
  if (s == 0) {
    options->cropAspectRatio = -1.0f;
    return true;
  }
  const float old = options->cropAspectRatio;
  int W = 0, H = 0;
  PictureSize(&W, &H);
  int& w = options->cropWidth;
  int& h = options->cropHeight;
  const bool unset = w == 1 && h == 1;
  // Limits the size to the picture, or takes the whole picture when no size was set yet.
  if (W > 0 && (W < w || unset)) w = W;
  if (H > 0 && (H < h || unset)) h = H;
  float r = old;
  if (s == 3) r = 1.0f;
  else if (s == 2) r = W >= 1 && H >= 1 ? float(W) / float(H) : old;
  else if (s == 1) r = 0.0f;
  else if (s >= 4 && s <= 12) r = CropPrintFormatRatio(s - 4);
  options->cropAspectRatio = r;
  if (r == old) {
    ShowSize(kWidthId, w);
    ShowSize(kHeightId, h);
    return false;
  }
  if (r <= 0) {
    ShowSize(kWidthId, w);
    ShowSize(kHeightId, h);
    return true;
  }
  // Turns the ratio to the chosen orientation: 2 x 3 in landscape is stored as 1.5.
  if ((r < 1 && options->cropLandscape) || (r > 1 && !options->cropLandscape)) {
    r = 1.0f / r;
    options->cropAspectRatio = r;
  }
  // The width leads unless the height would exceed the picture. In a picture of 1800 by 1000 at
  // 1.5, width 1800 asks for height 1200, so the height becomes 1000 and the width 1500.
  h = std::max(1, int(w / r));
  if (W > 0 && H > 0 && H < h) {
    h = H;
    w = int(r * H);
  }
  if (options->cropLandscape && w < h) std::swap(w, h);
  ShowSize(kWidthId, w);
  ShowSize(kHeightId, h);
  return true;
}

bool QVEffectsCropPanel::OrientationChanged(int radio) {
  // The radio just clicked decides (its partner may not have been cleared yet).
  const bool landscape = radio == kLandscapeId ? IsButtonChecked(kLandscapeId) : !IsButtonChecked(kPortraitId);
  if (landscape == options->cropLandscape) return false;
  options->cropLandscape = landscape;
  std::swap(options->cropWidth, options->cropHeight);
  int W = 0, H = 0;
  PictureSize(&W, &H);
  if (H > 0 && H < options->cropHeight && options->cropAspectRatio > 0) {
    options->cropHeight = H;
    // The ratio is still that of the former orientation, so dividing by it gives the new width:
    // 1500 by 1000 at 1.5 turns into 1000 by 1500, and with a picture 1000 tall into 666 by 1000.
    options->cropWidth = int(H / options->cropAspectRatio);
  }
  RefreshSizeInputs();
  return true;
}

bool QVEffectsCropPanel::ValidateSizeInput(int id, double previous) {
  const double value = GetUpDownValueDouble(id);
  char text[64] = {};
  // The text part of the stepper has the next id. Its text overrides the stepper's value unless it
  // is empty, and text that starts with no number becomes -1 and is refused below.
  GetControlTextBounded(id + 1, text, sizeof text);
  double typed = value;
  if (text[0]) {
    char* end = nullptr;
    typed = std::strtod(text, &end);
    if (end == text) typed = -1;
  }
  if (typed < 0 || typed > 10000) {
    ShowBubbleTip(&bubbleTip, id, "Enter a valid value");
    // The previous value comes in the shown unit and is converted back, since ShowSize takes
    // pixels.
    ShowSize(id, UnitsToPixels(std::clamp(previous, 0.0, 10000.0)));
    return false;
  }
  int& stored = id == kWidthId ? options->cropWidth : options->cropHeight;
  // The tolerance covers the two shown decimals: 1000 pixels appear as 3.33 inches, and reading
  // that back would otherwise store about 999.
  if (std::fabs(typed - PixelsToUnits(stored)) <= 0.01) return false;
  stored = UnitsToPixels(typed);
  // In pixels, a size stored as 0 is replaced by the picture's here.
  RefreshSizeInputs();
  return true;
}

bool QVEffectsCropPanel::WidthChanged() {
  const int oldH = options->cropHeight;
  const bool result = ValidateSizeInput(kWidthId, PixelsToUnits(options->cropWidth));
  float r = options->cropAspectRatio;
  if (r > 0) {
    // OrientationChanged leaves the stored ratio unturned, so it is turned here for the
    // calculation only.
    if ((r < 1 && options->cropLandscape) || (r > 1 && !options->cropLandscape)) r = 1.0f / r;
    int h = std::max(1, Round(options->cropWidth / r));
    if (h != oldH) {
      int W = 0, H = 0;
      PictureSize(&W, &H);
      // Width 1200 at 1.5 asks for height 800; in a picture 700 tall the height becomes 700 while
      // the width stays as typed.
      if (H > 0 && H < h) h = H;
      options->cropHeight = h;
      ShowSize(kHeightId, h);
    }
  }
  return result;
}

bool QVEffectsCropPanel::HeightChanged() {
  const int oldW = options->cropWidth;
  const bool result = ValidateSizeInput(kHeightId, PixelsToUnits(options->cropHeight));
  float r = options->cropAspectRatio;
  if (r > 0) {
    if ((r < 1 && options->cropLandscape) || (r > 1 && !options->cropLandscape)) r = 1.0f / r;
    // The mirror of WidthChanged: height 800 at 1.5 gives width 1200, limited to the picture's
    // width.
    int w = Round(options->cropHeight * r);
    if (w != oldW) {
      int W = 0, H = 0;
      PictureSize(&W, &H);
      if (W > 0 && W < w) w = W;
      options->cropWidth = w;
      ShowSize(kWidthId, w);
    }
  }
  return result;
}

// Works through the pop-up: it selects the item that fits the shown size and lets AspectChanged
// apply it. Without a match the selection stays.
bool QVEffectsCropPanel::LockToggled() {
  const bool locked = IsButtonChecked(kLockId);
  const double h = GetUpDownValueDouble(kHeightId);
  if (locked && h <= 0) return false;
  if (locked) {
    const float b = float(GetUpDownValueDouble(kWidthId) / h);
    if (CropRatiosEqual(b, 1.0f)) {
      SelectPullDownItem(kAspectListId, 3);
    } else {
      for (int f = 0; f < kCropPrintFormatCount; ++f) {
        const float r = CropPrintFormatRatio(f);
        if (CropRatiosEqual(b, r) || CropRatiosEqual(b, 1.0f / r)) {
          SelectPullDownItem(kAspectListId, 4 + f);
          break;
        }
      }
    }
  } else {
    SelectPullDownItem(kAspectListId, 1);
    // With the ratio already 0, AspectChanged finds no difference and only refreshes the inputs,
    // so the change is reported by the return value here.
    options->cropAspectRatio = 0;
  }
  AspectChanged();
  return true;
}

void QVEffectsCropPanel::OnCommand(int command, int code) {
  if (!ready) return LWindow::OnCommand(command, code);
  if (busy) return;
  // The unit is taken over first because the handlers convert the inputs with it; the units
  // command makes that check itself.
  bool changed = command != kUnitsCommand && UnitCheck();
  switch (command) {
    // The handler stands before ||, so it runs even when the unit check has already reported a
    // change.
    case kAspectCommand: changed = AspectChanged() || changed; break;
    case kPortraitId:
    case kLandscapeId: changed = OrientationChanged(command) || changed; break;
    case kUnitsCommand: changed = UnitCheck(); break;
    case kWidthCommand: changed = WidthChanged() || changed; break;
    case kHeightCommand: changed = HeightChanged() || changed; break;
    case kLockId: changed = LockToggled() || changed; break;
    case kResetId:
      ResetToDefaults();
      ShowValues();
      // ShowValues has told the listener, so Changed() is skipped.
      return;
    default:
      if (command >= kFirstAnchorId && command < kFirstAnchorId + 9) {
        // Pressed even when the anchor is the same, so that a second click doesn't leave it
        // released.
        PressAnchor(command - kFirstAnchorId);
        if (options->cropAnchorPoint != command - kFirstAnchorId) {
          options->cropAnchorPoint = command - kFirstAnchorId;
          changed = true;
        }
        break;
      }
      LWindow::OnCommand(command, code);
      break;
  }
  if (changed) Changed();
}

void QVEffectsCropPanel::OnCropRectChanged() {
  // Anchor 9 stands for none of the nine buttons. A ratio of no change becomes free, as the size
  // inputs would otherwise stay disabled.
  if (options->cropAnchorPoint == 9) {
    PressAnchor(-1);
    if (options->cropAspectRatio == -1.0f) {
      options->cropAspectRatio = 0;
      busy = true;
      SelectPullDownItem(kAspectListId, 1);
      busy = false;
    }
  }
  busy = true;
  // A size below 1 is only shown as 595 pixels; the option keeps its value.
  SetUpDownValue(kWidthId, options->cropWidth < 1 ? PixelsToUnits(595) : PixelsToUnits(options->cropWidth));
  SetUpDownValue(kHeightId, options->cropHeight < 1 ? PixelsToUnits(595) : PixelsToUnits(options->cropHeight));
  busy = false;
  // Comes last because the lock's state depends on the sizes just written.
  UpdateControls();
}
