/*
 * Runs two dialogs: one edits the PDF page and quality settings, the other the custom paper size.
 * The first loads its controls from the caller's settings record, keeps the dependent controls in
 * step as commands arrive, and writes the record back when OK passes the margin check. Given a
 * valid image, it also shows a projected file size that follows the quality slider. Choosing paper
 * index 81 opens the second dialog, which hands its result over through the settings store, as
 * millimetres and a unit, rather than to its caller.
 */
#include "app/settings/QVPdfCompressDlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVEncoderPresets.h"
#include "app/settings/QVPdfPageRules.h"
#include "app/settings/QVProjectedSize.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "codecs/PaperSizes.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/windows/LMessageBox.h"
#include "image/model/LImageBuffer.h"

namespace {

// The width in points before the preset names are measured; OnInitDialog may widen the window
// beyond it.
constexpr int kWidth = 528;
constexpr const char* kHelpTopic = "imageencodesettings_pdf";
// The position in this list is the stored scalingMode, so reordering the texts would change the
// meaning of saved settings. UpdateControls also relies on item 2 being the stretch mode.
constexpr const char* kScaling[] = {"None", "Fit to Printable Area", "Stretch to Printable Area",
                                    "Auto Fit by Image Size"};
// The position in this list is the stored positionMode.
constexpr const char* kPosition[] = {"Top Left", "Central", "Bottom Left"};

}  // namespace

// The image and the settings are held by pointer and must outlive the dialog; a null or invalid
// image merely leaves out the projected size. The feature flags are read once here, so the layout
// and the later handlers agree on which controls exist.
QVPdfCompressDlg::QVPdfCompressDlg(const LImageBuffer* image, LImageEncodeSettings* settings,
                                   bool compressMode)
    : image_(image),
      settings_(settings),
      compressMode_(compressMode),
      hasImage_(image && image->IsValid()),
      presets_(IsFeatureOn(Features::kQualityPresetsPullDown)),
      longList_(IsFeatureOn(Features::kLongPaperList)),
      fitFirst_(IsFeatureOn(Features::kFitPaperFirst)) {}

int QVPdfCompressDlg::Run(AKView* parentView) {
  const LDialogGenData data(LImageCodec(kImageCodecPDF).GetSettingsCaption(), kWidth,
                            kHeightFromTable, nullptr, true);
  return DoModal(parentView, data);
}

void QVPdfCompressDlg::OnInitDialog() {
  // Pop-ups and the stepper at the theme's heights: each row below moves down by what those
  // above it grew, and the window with them.
  LControlTable table;
  table.Row();
  AddPopUpCells(table, this, kPaperLabelId, "Paper Size:", 240, 6, kPaperId, 246);
  // The label stands level with the first radio button's text.
  table.Space(8).Row().Strut(25).Control(240, 21,
                                         TextCell(this, kOrientationLabelId, "Orientation:"));
  // The gap of 6 after the 240-point label puts this button at 246, which is why the Landscape row
  // below starts with a gap of 246.
  table.Gap(6).Control(246, 21, RadioCell(this, kPortraitId, "Portrait", true),
                       LControlTable::Align::kTop);
  table.Space(1).Row().Gap(246).Control(246, 21, RadioCell(this, kLandscapeId, "Landscape"));
  table.Space(15).Row();
  AddStepperCells(table, this, kMarginLabelId, "Margin (mm):", 240, 6, kMarginId, 120);
  table.Space(11).Row();
  AddPopUpCells(table, this, kScalingLabelId, "Scaling Mode:", 240, 6, kScalingId, 246);
  table.Space(8).Row();
  AddPopUpCells(table, this, kPositionLabelId, "Positioning Mode:", 240, 6, kPositionId, 246);
  table.Space(8).Row();
  AddSliderCells(table, this, kQualityLabelId, "Quality:", 210, 6, kLowId, kQualityId, 170, 0, 100,
                 kHighId, 46);
  table.Space(9);
  // The preset pop-up exists only with this flag on, so the later code that fills, selects or
  // reads it depends on the same flag.
  if (presets_) {
    table.Row();
    AddPopUpCells(table, this, kPresetLabelId, "", 240, 6, kPresetId, 246);
    table.Space(12);
  }
  // A row is 240 + 6 + 246 = 492 points wide; with 18 points on either side that makes the 528 of
  // kWidth.
  table.Place(18, 14);
  QVPdfPaperItem items[48];
  const int n = BuildPdfPaperList(longList_, fitFirst_, items, 48);
  for (int i = 0; i < n; ++i) {
    // An item without text stands for a separator line.
    if (!items[i].text) {
      AddPullDownSeparator(kPaperId);
      continue;
    }
    const int at = AddPullDownItem(kPaperId, items[i].text);
    // The paper index travels as item data, because separators and the order of the list make an
    // item's position differ from its index.
    SetPullDownItemData(kPaperId, at, items[i].index);
  }
  SetPullDownChangeCommand(kPaperId, kPaperCommand);
  SetUpDownDecimals(kMarginId, 1);
  for (const char* t : kScaling) AddPullDownItem(kScalingId, t);
  SetPullDownChangeCommand(kScalingId, kScalingCommand);
  for (const char* t : kPosition) AddPullDownItem(kPositionId, t);
  int width = kWidth;
  if (presets_) {
    for (int i = 0; i < kQualityPresetCount; ++i) AddPullDownItem(kPresetId, QualityPresetName(i));
    SetPullDownChangeCommand(kPresetId, kPresetCommand);
    // The longest preset name decides the column's width: the column and the window grow to the
    // right, so that every pop-up keeps the column's left edge and the slider its right one.
    const int extra = std::max(0, GetPullDownItemsWidthInPoints(kPresetId) - 246);
    // If the longest preset name needs 280 points, extra is 34 and the column grows from 246 to
    // 280. With shorter names extra is 0.
    GrowToTheRight(this, extra, {kPaperId, kScalingId, kPositionId, kPresetId, kQualityId}, {kHighId});
    width += extra;
  }
  // Matches the top offset of 14 given to Place, so the next part starts right under the rows.
  int y = 14 + table.Height();
  if (hasImage_) {
    // A table of its own, since its row spans the final width, which is known only after the
    // preset names are measured.
    LControlTable size;
    size.Row().Control(width - 36, 21, TextCell(this, kSizeLabelId, kProjectedSizeLabel)).Space(9);
    size.Place(18, y);
    y += size.Height();
  }
  // The caption follows the mode: in compress mode OnOK also saves the settings, otherwise they
  // just go back to the caller's record.
  CreateButtonRow(this, kSeparatorId, width, y, compressMode_ ? "Compress" : "Save");
  if (width > kWidth) {
    int clientW = 0, clientH = 0;
    GetClientSize(&clientW, &clientH);
    // The extra width is in points while the client size is in backing pixels: 34 points at a
    // scale factor of 2 add 68.
    SetSize(clientW + int(std::lround((width - kWidth) * GetBackingScaleFactor())), clientH);
  }

  // Load the record; out-of-range stored values show as the nearest valid choice.
  LCODEC_PDFImage_EncodeSettings& r = settings_->pdf;
  // An invalid index becomes 0 here; a valid one that the list does not show is handled by
  // SelectPaper.
  SelectPaper(IsValidPdfPaperIndex(r.paperSize) ? r.paperSize : 0);
  SetButtonCheck(kPortraitId, r.landscape == 0);
  SetButtonCheck(kLandscapeId, r.landscape != 0);
  // The upper limit depends on the paper and is a whole number of millimetres, as the conversion
  // to int drops any fraction.
  SetUpDownRange(kMarginId, 0, int(PdfMarginInputMaximumMm(r.paperSize)), 1);
  // The column is wider than the stepper: the largest margin shows whole beside the theme's − and +.
  WidenUpDownToNaturalWidth(kMarginId);
  SetUpDownValue(kMarginId, std::max(0.0, r.margin));
  // Values outside 1 to 3 show as item 0, "None"; a stored 7 therefore reads as no scaling.
  SelectPullDownItem(kScalingId, r.scalingMode >= 1 && r.scalingMode <= 3 ? r.scalingMode : 0);
  SelectPullDownItem(kPositionId, r.positionMode == 1 || r.positionMode == 2 ? r.positionMode : 0);
  SetTrackBarPos(kQualityId, std::clamp(r.quality, 0, 100));
  if (presets_) SelectPullDownItem(kPresetId, PresetForSliderValue(QVSliderScale::Quality, r.quality));
  SetTrackBarChangeCommand(kQualityId, kQualityCommand);
  lastPaper_ = SelectedPaperIndex();
  UpdateControls();
  FocusControl(kCommandOK);
  // Has to follow the loading above, because it reads the quality from the slider and writes to
  // the size label.
  UpdateProjectedFileSize();
}

// Makes up to two passes over the items, first for the wanted index and then for 0. If neither is
// listed, the selection stays as it was.
void QVPdfCompressDlg::SelectPaper(int32_t index) {
  // An index the list does not show (a stored long-list size) falls back to A4.
  for (int32_t wanted : {index, 0}) {
    for (int i = 0; i < GetPullDownItemCount(kPaperId); ++i) {
      if (GetPullDownItemData(kPaperId, i) == wanted) {
        SelectPullDownItem(kPaperId, i);
        return;
      }
    }
  }
}

// Returns -1 when nothing is selected, which callers must test before using it as a paper index.
int32_t QVPdfCompressDlg::SelectedPaperIndex() const {
  const int item = GetPullDownSelection(kPaperId);
  return item < 0 ? -1 : int32_t(GetPullDownItemData(kPaperId, item));
}

// Paper index 80 disables orientation, margin, scaling and positioning together. Stretching
// disables positioning alone, since a picture that fills the printable area has no free room to be
// placed in. Must run after each change of paper or scaling mode.
void QVPdfCompressDlg::UpdateControls() {
  const bool fit = SelectedPaperIndex() == 80;
  const bool stretch = GetPullDownSelection(kScalingId) == 2;
  for (int id : {kOrientationLabelId, kPortraitId, kLandscapeId, kMarginLabelId, kMarginId,
                 kScalingLabelId, kScalingId}) {
    EnableControl(id, !fit);
  }
  EnableControl(kPositionLabelId, !fit && !stretch);
  EnableControl(kPositionId, !fit && !stretch);
}

// Starts from the stored record, so fields without a control here, and pop-ups without a
// selection, keep their old values. Disabled controls are read like enabled ones.
LCODEC_PDFImage_EncodeSettings QVPdfCompressDlg::FromControls() const {
  LCODEC_PDFImage_EncodeSettings r = settings_->pdf;
  const int32_t paper = SelectedPaperIndex();
  if (paper >= 0) r.paperSize = paper;
  r.landscape = IsButtonChecked(kPortraitId) ? 0 : 1;
  r.margin = GetUpDownValueDouble(kMarginId);
  if (GetPullDownSelection(kScalingId) >= 0) r.scalingMode = GetPullDownSelection(kScalingId);
  if (GetPullDownSelection(kPositionId) >= 0) r.positionMode = GetPullDownSelection(kPositionId);
  r.quality = std::clamp(GetTrackBarPos(kQualityId), 0, 100);
  return r;
}

void QVPdfCompressDlg::OnCommand(int command, int extraDetail) {
  switch (command) {
    case kPaperCommand: {
      const int32_t paper = SelectedPaperIndex();
      // The custom dialog is modal, so a size accepted in it is already stored when the margin
      // limit is worked out below.
      if (paper == 81) {
        QVPdfCustomPaperSizeDlg custom;
        custom.Run(view);
      }
      if (paper >= 0) {
        SetUpDownRange(kMarginId, 0, int(PdfMarginInputMaximumMm(paper)), 1);
        WidenUpDownToNaturalWidth(kMarginId);
        lastPaper_ = paper;
      }
      UpdateControls();
      return;
    }
    case kScalingCommand:
      UpdateControls();
      return;
    case kQualityCommand:
      // The slider and the preset pop-up drive each other: a moved slider selects the preset for
      // its value, and a chosen preset moves the slider in the case below.
      if (presets_) {
        SelectPullDownItem(kPresetId, PresetForSliderValue(QVSliderScale::Quality, GetTrackBarPos(kQualityId)));
      }
      UpdateProjectedFileSize();
      return;
    case kPresetCommand: {
      const int item = GetPullDownSelection(kPresetId);
      SetTrackBarPos(kQualityId, PresetSliderValue(QVSliderScale::Quality, item));
      UpdateProjectedFileSize();
      return;
    }
    default:
      LDialog::OnCommand(command, extraDetail);
  }
}

// Measures with a copy, so trying out a quality leaves the caller's settings alone until OK. Only
// the quality comes from the controls; the rest of the copy is the stored record, which is why the
// paper and scaling commands do not call this.
void QVPdfCompressDlg::UpdateProjectedFileSize() {
  if (!hasImage_) return;
  LImageEncodeSettings candidate = *settings_;
  candidate.pdf.quality = std::clamp(GetTrackBarPos(kQualityId), 0, 100);
  uint64_t bytes = 0;
  LDefaultProgressHandler nobody;
  const int result = MeasureEncodedSize(&nobody, kImageCodecPDF, *image_, candidate, &bytes);
  // Result 0 updates the label and 2 reports a failure; any other result leaves the previous text
  // standing.
  if (result == 0) {
    sizeText_ = ProjectedSizeText(bytes);
    SetStaticText(kSizeLabelId, sizeText_.c_str());
  } else if (result == 2) {
    LMessageBox box(view, "Failed to calculate file size", "Saving failed");
    box.style = 0;
    box.DoModal();
  }
}

bool QVPdfCompressDlg::OnOK() {
  const LCODEC_PDFImage_EncodeSettings r = FromControls();
  // Measured against the paper chosen now and its smaller side: a margin that leaves nothing of
  // the page is refused.
  if (!IsPdfMarginAccepted(r.paperSize, r.margin)) {
    // Refusing comes before the record is written, so the caller's settings are still unchanged
    // when this returns false.
    ShowRefusalTip(this, kMarginId, "Please input a lower value.", "Margin value too big");
    return false;
  }
  settings_->pdf = r;
  if (compressMode_) SavePdfImageSettings(settings_->pdf);
  return true;
}

void QVPdfCompressDlg::OnHelp() { OpenHelpTopic(view, kHelpTopic); }

// ---- custom paper size

int QVPdfCustomPaperSizeDlg::Run(AKView* parentView) {
  const LDialogGenData data("Custom Paper Size", 400, kHeightFromTable, nullptr, true);
  return DoModal(parentView, data);
}

// The millimetre members hold the real size, and the steppers show it in the chosen unit. The two
// stepper labels start empty because ShowValues writes them together with the unit.
void QVPdfCustomPaperSizeDlg::OnInitDialog() {
  // The pop-up and the steppers at the theme's heights, the rows below moving down.
  LControlTable table;
  table.Row();
  AddPopUpCells(table, this, kUnitLabelId, "Unit:", 180, 2, kUnitId, 182);
  table.Space(8).Row();
  AddStepperCells(table, this, kWidthLabelId, "", 180, 2, kWidthId, 182);
  table.Space(11).Row();
  AddStepperCells(table, this, kHeightLabelId, "", 180, 2, kHeightId, 182);
  table.Space(11).Place(18, 14);
  // The item order is the stored unit: 0 for inches, 1 for millimetres.
  AddPullDownItem(kUnitId, "Inches");
  AddPullDownItem(kUnitId, "Millimeters");
  SetPullDownChangeCommand(kUnitId, kUnitCommand);
  for (int id : {kWidthId, kHeightId}) {
    SetUpDownDecimals(id, 2);
    // One wide range serves both units; the actual limits are checked by CheckCustomPaperSize on
    // OK.
    SetUpDownRange(id, 0, 10000, 1);
  }
  CreateButtonRow(this, kSeparatorId, 400, 14 + table.Height(), "OK");
  // Any stored value other than 1 counts as inches.
  unit_ = ReadSetting(PdfPageKeys::kUnit) == 1 ? 1 : 0;
  GetPaperSizeMm(kPaperIdCustom, &widthMm_, &heightMm_);
  SelectPullDownItem(kUnitId, unit_);
  ShowValues();
}

// Redraws labels and steppers from the millimetres and unit_, so both must be up to date before
// the call. It does not change the millimetres.
void QVPdfCustomPaperSizeDlg::ShowValues() {
  const char* u = unit_ == 1 ? "mm" : "in";
  char text[64];
  std::snprintf(text, sizeof text, "Width (%s):", u);
  SetStaticText(kWidthLabelId, text);
  std::snprintf(text, sizeof text, "Height (%s):", u);
  SetStaticText(kHeightLabelId, text);
  SetUpDownValue(kWidthId, CustomPaperMmToUnit(widthMm_, unit_));
  SetUpDownValue(kHeightId, CustomPaperMmToUnit(heightMm_, unit_));
}

void QVPdfCustomPaperSizeDlg::OnCommand(int command, int extraDetail) {
  if (command != kUnitCommand) {
    LDialog::OnCommand(command, extraDetail);
    return;
  }
  // Values edited in the old unit are kept; unedited ones keep their exact millimetres.
  for (auto [id, mm] : {std::pair{int(kWidthId), &widthMm_}, std::pair{int(kHeightId), &heightMm_}}) {
    const double shown = GetUpDownValueDouble(id);
    // Rounding to two decimals must not count as an edit. A width of 210 mm shows as 8.27 in; that
    // differs from the exact 8.2677 by less than 0.01, so 210 is kept instead of becoming 210.058.
    if (std::abs(shown - CustomPaperMmToUnit(*mm, unit_)) > 0.01) *mm = CustomPaperUnitToMm(shown, unit_);
  }
  // Changed only after the loop, which has to read the steppers in the unit they were shown in
  // although the pop-up already holds the new one.
  unit_ = GetPullDownSelection(kUnitId) == 1 ? 1 : 0;
  ShowValues();
}

// Both numbers are checked in the unit on display. On refusal the corrected value goes into the
// field at fault and nothing is stored, so OK has to be pressed again.
bool QVPdfCustomPaperSizeDlg::OnOK() {
  const double w = GetUpDownValueDouble(kWidthId), h = GetUpDownValueDouble(kHeightId);
  const QVCustomPaperCheck check = CheckCustomPaperSize(w, h, unit_);
  if (!check.accepted) {
    const int id = check.field == 0 ? kWidthId : kHeightId;
    SetUpDownValue(id, check.correctedValue);
    ShowRefusalTip(this, id, check.message);
    return false;
  }
  for (auto [shown, mm] : {std::pair{w, &widthMm_}, std::pair{h, &heightMm_}}) {
    // The same test as on a change of unit, so an untouched side is stored with its exact
    // millimetres.
    if (std::abs(shown - CustomPaperMmToUnit(*mm, unit_)) > 0.01) *mm = CustomPaperUnitToMm(shown, unit_);
  }
  char text[64];
  // Sixteen decimals keep the fraction left by a conversion from inches, so reopening the dialog
  // shows the same size. The size is stored in millimetres whatever the unit, which is saved
  // separately for display.
  std::snprintf(text, sizeof text, "%.16f", widthMm_);
  WriteSettingText(PdfPageKeys::kWidthMm, text);
  std::snprintf(text, sizeof text, "%.16f", heightMm_);
  WriteSettingText(PdfPageKeys::kHeightMm, text);
  std::snprintf(text, sizeof text, "%d", unit_);
  WriteSettingText(PdfPageKeys::kUnit, text);
  return true;
}

void QVPdfCustomPaperSizeDlg::OnHelp() { OpenHelpTopic(view, kHelpTopic); }
