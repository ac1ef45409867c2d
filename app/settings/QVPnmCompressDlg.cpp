/*
 * Runs the window for the PNM formats, editing the type and threshold in a record the caller owns.
 * Set-up lays out the rows, fills the pull-downs, loads the record and only then attaches the
 * change commands. Each later change passes through OnCommand, which keeps preset and slider in
 * step, then refreshes the enabled state and the projected size. Candidate turns the controls into
 * a copy of the record for both the estimate and OK.
 */
#include "app/settings/QVPnmCompressDlg.h"

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVEncoderPresets.h"
#include "app/settings/QVProjectedSize.h"
#include "app/settings/QVQualityCompressDlg.h"
#include "base/settings/QVFeatures.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageEncodeSettings.h"
#include "gui/cocoa/LCocoaViews.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr int kWidth = 576;

// Types 0 and 3 are the ones the threshold applies to; the number is also the row in the format
// pull-down.
bool IsMonochrome(int type) { return type == 0 || type == 3; }

}  // namespace

// Presets, projected size and link are each tied to the compression window, so the plain settings
// window shows none of them, even with a valid image.
QVPnmCompressDlg::QVPnmCompressDlg(int32_t formatId, LImageEncodeSettings* record,
                                   bool compressionWindow, const LImageBuffer* image,
                                   bool compressMode)
    : formatId_(formatId),
      record_(record),
      compressionWindow_(compressionWindow),
      image_(image),
      hasImage_(compressionWindow && image && image->IsValid()),
      compressMode_(compressMode),
      presets_(compressionWindow && IsFeatureOn(Features::kQualityPresetsPullDown)),
      link_(compressionWindow && compressMode && PromotionLinkOn()) {}

int QVPnmCompressDlg::Run(AKView* parentView) {
  // Kept in a local string so that the pointer handed to the dialog data stays valid until DoModal
  // returns.
  const std::string title = compressionWindow_
                                ? PnmDialogTitle(formatId_, compressMode_)
                                : std::string(LImageCodec(kImageCodecPNM).GetSettingsCaption());
  const LDialogGenData data(title.c_str(), kWidth, kHeightFromTable, nullptr, true);
  return DoModal(parentView, data);
}

void QVPnmCompressDlg::OnInitDialog() {
  // The pop-ups at the theme's height; the rows below move down by what their rows grew, and the
  // window with them.
  LControlTable table;
  table.Row();
  AddPopUpCells(table, this, kFormatLabelId, "PNM Format:", 269, 1, kFormatId, 270);
  table.Space(6);
  table.Row();
  AddSliderCells(table, this, kThresholdLabelId, "Binary threshold:", 234, 6, kLowId, kSliderId,
                 196, 0, 255, kHighId, 48);
  table.Space(11);
  if (presets_) {
    table.Row();
    AddPopUpCells(table, this, kPresetLabelId, "Quality:", 269, 1, kPresetId, 270);
    table.Space(8);
  }
  if (hasImage_) {
    table.Space(2).Row().Control(540, 21, TextCell(this, kSizeLabelId, kProjectedSizeLabel));
    table.Space(7);
  }
  if (link_)
    table.Space(2).Row().Control(kWidth - 36, 21, PromotionLinkCell(this, kPromotionId)).Space(9);
  table.Place(18, 14);
  // Items go in the order of the type numbers, because the selected row is stored directly as
  // pnm.type.
  for (const char* name : kPnmTypeNames) AddPullDownItem(kFormatId, name);
  if (presets_) {
    for (int i = 0; i < kQualityPresetCount; ++i) AddPullDownItem(kPresetId, QualityPresetName(i));
  }
  std::vector<std::pair<int, int>> popUps = {{kFormatLabelId, kFormatId}};
  if (presets_) popUps.emplace_back(kPresetLabelId, kPresetId);
  FitPopUpColumn(this, popUps);
  CreateButtonRow(this, kSeparatorId, kWidth, 14 + table.Height() + (compressionWindow_ ? 8 : 0),
                  compressionWindow_ && compressMode_ ? "Compress" : "Save");

  const LCODEC_PNM_EncodeSettings& pnm = record_->pnm;
  // A stored type outside 0 to 5 shows as the last item: 7 selects row 5, and OK then writes 5
  // back.
  SelectPullDownItem(kFormatId, pnm.type >= 0 && pnm.type <= 5 ? pnm.type : 5);
  SetTrackBarPos(kSliderId, pnm.threshold);
  if (presets_) SelectPullDownItem(kPresetId, PresetForSliderValue(QVSliderScale::PnmThreshold, pnm.threshold));
  // Attached after the starting values are set, so loading the record does not send these
  // commands. The first refresh is therefore called directly below.
  SetPullDownChangeCommand(kFormatId, kFormatCommand);
  SetTrackBarChangeCommand(kSliderId, kSliderCommand);
  if (presets_) SetPullDownChangeCommand(kPresetId, kPresetCommand);
  UpdateControls();
  FocusControl(kCommandOK);
  UpdateProjectedFileSize();
}

// With no format selected the row is -1, which is not monochrome, so the slider is disabled. Its
// position is kept and still read by Candidate.
void QVPnmCompressDlg::UpdateControls() {
  const bool monochrome = IsMonochrome(GetPullDownSelection(kFormatId));
  for (int id : {kLowId, kSliderId, kHighId}) EnableControl(id, monochrome);
}

// The type is -1 when nothing is selected; the estimate and OK each guard against that.
LImageEncodeSettings QVPnmCompressDlg::Candidate() const {
  LImageEncodeSettings candidate = *record_;
  candidate.pnm.type = GetPullDownSelection(kFormatId);
  candidate.pnm.threshold = GetTrackBarPos(kSliderId);
  return candidate;
}

// A preset moves the slider, and a slider move selects the matching preset. A format change alters
// neither but still needs the refresh at the end. Other commands go to the base class and skip
// that refresh.
void QVPnmCompressDlg::OnCommand(int command, int extraDetail) {
  if (command == kPresetCommand) {
    int item = GetPullDownSelection(kPresetId);
    // No selected preset counts as the last one.
    if (item < 0) item = kQualityPresetCount - 1;
    SetTrackBarPos(kSliderId, PresetSliderValue(QVSliderScale::PnmThreshold, item));
  } else if (command == kSliderCommand) {
    if (presets_) {
      SelectPullDownItem(kPresetId, PresetForSliderValue(QVSliderScale::PnmThreshold, GetTrackBarPos(kSliderId)));
    }
  } else if (command != kFormatCommand) {
    LDialog::OnCommand(command, extraDetail);
    return;
  }
  UpdateControls();
  UpdateProjectedFileSize();
}

void QVPnmCompressDlg::UpdateProjectedFileSize() {
  // Stops before a type of -1 could reach the encoder.
  if (!hasImage_ || GetPullDownSelection(kFormatId) < 0) return;
  const std::string text = ShowMeasuredSize(this, kSizeLabelId, formatId_, *image_, Candidate());
  // An empty result keeps the last measured text for GetSizeText.
  if (!text.empty()) sizeText_ = text;
}

bool QVPnmCompressDlg::OnOK() {
  const LImageEncodeSettings candidate = Candidate();
  // The threshold is stored for every format, so it is still there when a monochrome one is chosen
  // later.
  record_->pnm.threshold = candidate.pnm.threshold;
  // Without a selection the record keeps its earlier type.
  if (candidate.pnm.type >= 0) record_->pnm.type = candidate.pnm.type;
  return true;
}

void QVPnmCompressDlg::OnHelp() { OpenHelpTopic(view, "imageencodesettings_pnm"); }
