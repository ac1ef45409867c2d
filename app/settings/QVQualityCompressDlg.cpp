/*
 * Builds the quality window for one format, loads the caller's record into its controls and
 * measures how large the picture becomes with the values shown. The format descriptions are
 * gathered once from the codec records and option descriptors, and the window keeps a reference to
 * one of them. While the window is open its controls hold the working values: Candidate lays them
 * over a copy of the record, for each estimate and again for OnOK, the one place that writes the
 * record. Slider, preset and lossless commands lead to UpdateProjectedFileSize, which measures
 * directly or, for a slow encoder, through MeasureOnThread.
 */
#include "app/settings/QVQualityCompressDlg.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVProjectedSize.h"
#include "base/settings/QVFeatures.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LEncoderOptions.h"
#include "codecs/LImageCodec.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LControlFlags.h"
#include "gui/windows/LMessageBox.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"

namespace {

constexpr int kWidth = 496;

// The formats of the window in id order: one for each record that opens it, from its slider's
// descriptor. JPG and JPEG share JPEG's.
std::vector<QVQualityFormat> QualityFormats() {
  std::vector<QVQualityFormat> formats;
  for (int32_t id = 0; id < kImageCodecCount; ++id) {
    const LImageCodecRecord& record = kImageFormatRecords[id];
    const LEncoderOption* quality = QualitySliderOption(id);
    // An id that takes its options from another id is skipped, so a shared description is listed
    // once. FindQualityFormat maps an id the same way before it searches; the two must stay in
    // step or such a format would not be found.
    if (record.settingsWindow != LFormatSettingsWindow::kQuality || !quality ||
        EncoderOptionsFormat(id) != id)
      continue;
    std::string topic = "imageencodesettings_";
    // The cast is needed because tolower is undefined for negative values other than EOF, and a
    // plain char may be signed.
    for (const char* c = record.key; *c; ++c) topic += char(std::tolower(static_cast<unsigned char>(*c)));
    formats.push_back({id, record.settingsCaption, topic,
                       quality->slider == LQualitySlider::kLossRate ? QVSliderScale::PgfRate
                                                                    : QVSliderScale::Quality,
                       quality->setting.low, quality->setting.high, quality, LosslessChoiceOption(id),
                       quality->slowEncoder, quality->windowCentred});
  }
  return formats;
}

}  // namespace

void ShowEstimateFailureBox(AKView* parent, const char* title) {
  LMessageBox box(parent, "Failed to calculate file size", title);
  box.style = 0;
  box.DoModal();
}

const char* EncoderButtonCaption(const QVImageCodec& output) {
  return FindQualityFormat(output.SettingsFormat()) ? "Compression Settings..."
                                                    : "Encoder Settings...";
}

const QVQualityFormat* FindQualityFormat(int32_t formatId) {
  if (LImageCodec(formatId).GetSettingsWindow() != LFormatSettingsWindow::kQuality) return nullptr;
  // Built on the first call and not changed afterwards, so the pointers handed out, and the
  // reference a window keeps, stay valid. Adding to the vector later could move its elements and
  // break both.
  static const std::vector<QVQualityFormat> kFormats = QualityFormats();
  formatId = EncoderOptionsFormat(formatId);
  for (const QVQualityFormat& f : kFormats) {
    if (f.formatId == formatId) return &f;
  }
  return nullptr;
}

// The format, the picture and the record are held by reference or pointer, so they must outlive
// the window. hasImage_ is settled here: with a null or invalid picture no size label is made and
// no estimate runs.
QVQualityCompressDlg::QVQualityCompressDlg(const QVQualityFormat& format, const LImageBuffer* image,
                                           LImageEncodeSettings* record, bool compressMode,
                                           MultiFrameOptions* multiFrame)
    : format_(format),
      image_(image),
      record_(record),
      compressMode_(compressMode),
      hasImage_(image && image->IsValid()),
      presets_(IsFeatureOn(Features::kQualityPresetsPullDown)),
      link_(compressMode && PromotionLinkOn()) {
  if (multiFrame && LImageCodec(format.formatId).GetFrameOptions() != LFormatFrameOptions::kNone)
    multiFrame_.emplace(multiFrame);
}

// The estimate thread is stopped and joined before the window's record and picture go.
QVQualityCompressDlg::~QVQualityCompressDlg() { thread_.reset(); }

int QVQualityCompressDlg::Run(AKView* parentView) {
  // The controls are made by OnInitDialog, which knows the rows this window shows.
  const LDialogGenData data(format_.title, kWidth, kHeightFromTable, nullptr, true);
  return DoModal(parentView, data);
}

// Declares the rows, places them, then loads the values. Filling the pop-up, loading the frame
// rows and setting buttons all come after Place, because they address controls by id. The height
// of the placed rows then decides where the button row goes.
void QVQualityCompressDlg::OnInitDialog() {
  LControlTable table;
  if (format_.mode) {
    table.Row().Control(460, 21, RadioCell(this, kLosslessId, "Lossless Compression", true));
    table.Space(5).Row().Control(460, 21, RadioCell(this, kLossyId, "Lossy Compression")).Space(15);
  }
  // The labels end clear of the Low label and the presets' pop-up at 190.
  const int indent = format_.mode ? 24 : 0, labelW = std::min(150, 166 - indent);
  const char* qualityText = format_.scale == QVSliderScale::PgfRate && !hasImage_ && !compressMode_
                                ? "Compression Rate:"
                                : "Quality:";
  table.Row().Gap(indent);
  // The gap takes what indent and label leave of 172, so the Low label starts in the same column
  // for every format: 24 + 142 + 6 with a lossless choice, 0 + 150 + 22 without. With the left
  // margin of 18 that is 190.
  AddSliderCells(table, this, kQualityLabelId, qualityText, labelW, 172 - indent - labelW, kLowId,
                 kSliderId, 180, format_.sliderMin, format_.sliderMax, kHighId, 48);
  table.Space(9);
  // The box at index i has the id kFirstCheckBoxId + i here, in the loading below and in
  // Candidate. All of them rely on EncoderCheckBoxes returning the same order for the format.
  const std::vector<const LEncoderOption*> boxes = EncoderCheckBoxes(format_.formatId);
  for (size_t i = 0; i < boxes.size(); ++i)
    table.Row()
        .Control(460, 21, CheckCell(this, kFirstCheckBoxId + int(i), boxes[i]->checkBox))
        .Space(5);
  if (presets_) {
    // The presets' pop-up at the theme's height; the window grows by what the row did.
    table.Row().Gap(indent);
    AddPopUpCells(table, this, kPresetLabelId, "", labelW, 172 - indent - labelW, kPresetId, 288);
    table.Space(8);
  }
  if (multiFrame_) {
    multiFrame_->Declare(this, table);
    table.Space(QVMultiFrameOptionsBlock::kSpaceUnder);
  }
  if (hasImage_) {
    // The full row is the window width less a margin of 18 on both sides: 496 - 36 = 460.
    table.Space(2).Row().Control(kWidth - 36, 21,
                                 TextCell(this, kSizeLabelId, kProjectedSizeLabel));
    table.Space(7);
  }
  if (link_)
    table.Space(2).Row().Control(kWidth - 36, 21, PromotionLinkCell(this, kPromotionId)).Space(9);
  table.Place(18, 14);
  if (presets_) {
    for (int i = 0; i < kQualityPresetCount; ++i) AddPullDownItem(kPresetId, QualityPresetName(i));
    SetPullDownChangeCommand(kPresetId, kPresetCommand);
  }
  if (multiFrame_) multiFrame_->Load();
  CreateButtonRow(this, kSeparatorId, kWidth, 14 + table.Height() + 4,
                  compressMode_ ? "Compress" : "Save");

  // Load.
  const int value = format_.quality->get(*record_);
  // A stored value outside the slider's range is shown at the nearer end. The record itself keeps
  // it until OK.
  SetTrackBarPos(kSliderId, std::clamp(value, format_.sliderMin, format_.sliderMax));
  for (size_t i = 0; i < boxes.size(); ++i)
    SetButtonCheck(kFirstCheckBoxId + int(i), boxes[i]->get(*record_) != 0);
  if (format_.mode) {
    const bool lossless = format_.mode->IsLossless(*record_);
    SetButtonCheck(kLosslessId, lossless);
    SetButtonCheck(kLossyId, !lossless);
  }
  if (presets_) {
    // The preset is looked up from the stored value, not from the clamped slider position.
    const int item = format_.scale == QVSliderScale::PgfRate ? PgfPresetForStoredRate(value)
                                                             : PresetForSliderValue(format_.scale, value);
    SelectPullDownItem(kPresetId, item);
  }
  // The WebP slider reports on release only: one drag costs one encode.
  if (format_.slowEncoder) {
    SetTrackBarReleaseCommand(kSliderId, kSliderCommand);
  } else {
    SetTrackBarChangeCommand(kSliderId, kSliderCommand);
  }
  UpdateControls();
  if (format_.centred) CenterOnParent();
  FocusControl(kCommandOK);
  // Comes last because Candidate reads the controls, which must all be loaded by now. With a slow
  // encoder this call waits for the estimate while window events go on being handled.
  UpdateProjectedFileSize();
}

void QVQualityCompressDlg::UpdateControls() {
  if (multiFrame_) multiFrame_->UpdateControls();
  // Without a lossless choice the quality always applies, so its controls are left enabled.
  if (!format_.mode) return;
  const bool lossy = IsButtonChecked(kLossyId);
  for (int id : {kQualityLabelId, kLowId, kSliderId, kHighId, kPresetLabelId, kPresetId}) {
    EnableControl(id, lossy);
  }
}

LImageEncodeSettings QVQualityCompressDlg::Candidate() const {
  LImageEncodeSettings candidate = *record_;
  if (format_.mode) format_.mode->SetLossless(candidate, IsButtonChecked(kLosslessId));
  // With lossless chosen the slider is left out, so a position it was moved to before does not
  // reach the candidate.
  if (!format_.mode || IsButtonChecked(kLossyId)) {
    format_.quality->SetForEncoder(candidate, GetTrackBarPos(kSliderId));
  }
  const std::vector<const LEncoderOption*> boxes = EncoderCheckBoxes(format_.formatId);
  for (size_t i = 0; i < boxes.size(); ++i)
    boxes[i]->set(candidate, IsButtonChecked(kFirstCheckBoxId + int(i)) ? 1 : 0);
  return candidate;
}

void QVQualityCompressDlg::OnCommand(int command, int extraDetail) {
  // The frame rows see a command first, and one they accept goes no further.
  if (multiFrame_ && multiFrame_->OnCommand(command)) return;
  if (command == kPresetCommand) {
    int item = GetPullDownSelection(kPresetId);
    // No selection gives a negative index; the last preset stands in so that the lookup below gets
    // an index within the list.
    if (item < 0) item = kQualityPresetCount - 1;
    // Some scales may start above a preset's value, so the result is raised to the slider's low
    // end.
    SetTrackBarPos(kSliderId, std::max(format_.sliderMin, PresetSliderValue(format_.scale, item)));
    UpdateProjectedFileSize();
    return;
  }
  if (command == kSliderCommand) {
    if (presets_) SelectPullDownItem(kPresetId, PresetForSliderValue(format_.scale, GetTrackBarPos(kSliderId)));
    UpdateProjectedFileSize();
    return;
  }
  if (command == kLosslessId || command == kLossyId) {
    // The base class handles the click before the radio buttons are read by UpdateControls and
    // Candidate.
    LDialog::OnCommand(command, extraDetail);
    UpdateControls();
    UpdateProjectedFileSize();
    return;
  }
  LDialog::OnCommand(command, extraDetail);
  if (multiFrame_) multiFrame_->UpdateControls();
}

void QVQualityCompressDlg::ShowEstimateFailure(const char* title) { ShowEstimateFailureBox(view, title); }

void QVQualityCompressDlg::UpdateProjectedFileSize() {
  if (!hasImage_) return;
  const LImageEncodeSettings candidate = Candidate();
  if (format_.slowEncoder) {
    MeasureOnThread(candidate);
    return;
  }
  const std::string text = ShowMeasuredSize(this, kSizeLabelId, format_.formatId, *image_, candidate);
  // An empty text means that no size was obtained; the last good one is then kept, as the label
  // keeps it too.
  if (!text.empty()) sizeText_ = text;
}

std::string ShowMeasuredSize(LDialog* dialog, int labelId, int32_t formatId, const LImageBuffer& image,
                             const LImageEncodeSettings& candidate) {
  uint64_t bytes = 0;
  LDefaultProgressHandler nobody;
  const int result = MeasureEncodedSize(&nobody, formatId, image, candidate, &bytes);
  if (result == 0) {
    const std::string text = ProjectedSizeText(bytes);
    dialog->SetStaticText(labelId, text.c_str());
    return text;
  }
  // Only a failure is reported. A cancelled measurement (1) leaves the label alone and shows no
  // message.
  if (result == 2) ShowEstimateFailureBox(dialog->view, "Saving failed");
  return {};
}

// Runs one estimate on a thread and waits for it here. Unchanged values return at once, and the
// first failure of any kind switches estimates off for the rest of this window's life.
void QVQualityCompressDlg::MeasureOnThread(const LImageEncodeSettings& candidate) {
  const int quality = format_.quality->get(candidate);
  const int lossless = format_.mode ? format_.mode->get(candidate) : 0;
  if (quality == lastQuality_ && lossless == lastLossless_) return;
  // The limit is inclusive: a side of 10000 is measured, one of 10001 is refused and handled as a
  // failure without starting a thread.
  bool failed = estimatesDisabled_ || image_->GetWidth() > kWebPEstimateMaxSide ||
                image_->GetHeight() > kWebPEstimateMaxSide;
  if (!failed) {
    thread_.reset();  // stops and joins the previous estimate
    thread_ = std::make_unique<QVProjectedSizeThread>(image_, candidate, format_.formatId);
    SetStaticText(kSizeLabelId, (std::string(kProjectedSizeLabel) + " Calculating").c_str());
    // Anything but 0 counts as failure, including kRunning (-1), which is returned when the time
    // limit passes or the window closes first.
    const int status = WaitForEstimate(*this, *thread_, kEstimateTimeLimitMs);
    if (status == 0) {
      sizeText_ = ProjectedSizeText(thread_->GetSize());
      // The values are remembered after a success only, so they always describe the size held in
      // sizeText_.
      lastQuality_ = quality;
      lastLossless_ = lossless;
    } else {
      failed = true;
    }
    thread_.reset();
    // The window may have closed during the wait, so it is checked before its label is touched.
    // After a failure the label goes back to the last good size, or to the bare caption when there
    // was none.
    if (IsValid()) {
      SetStaticText(kSizeLabelId, sizeText_.empty() ? kProjectedSizeLabel : sizeText_.c_str());
    }
  }
  if (failed && !estimatesDisabled_) {
    // Set before the box is shown, and tested above, so one window reports the failure once.
    estimatesDisabled_ = true;
    if (IsValid()) ShowEstimateFailure("Projected File Size Calculation Failed");
  }
}

// The candidate is built afresh from the controls, not taken from the last estimate, so check
// boxes changed since then are stored too.
bool QVQualityCompressDlg::OnOK() {
  *record_ = Candidate();
  if (multiFrame_) multiFrame_->Store();
  return true;
}

void QVQualityCompressDlg::OnHelp() { OpenHelpTopic(view, format_.helpTopic.c_str()); }
