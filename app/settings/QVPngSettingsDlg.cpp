#include "app/settings/QVPngSettingsDlg.h"

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVProjectedSize.h"
#include "app/settings/QVQualityCompressDlg.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageEncodeSettings.h"
#include "gui/cocoa/LCocoaViews.h"
#include "image/model/LImageBuffer.h"

QVPngSettingsDlg::QVPngSettingsDlg(LImageEncodeSettings* record, bool conversionWindow,
                                   const LImageBuffer* image, bool compressMode)
    : record_(record),
      conversionWindow_(conversionWindow),
      image_(image),
      hasImage_(conversionWindow && image && image->IsValid()),
      compressMode_(compressMode),
      newCompression_(LCODEC_PNG_EncodeSettings::IsNewCompressionEnabled()),
      link_(conversionWindow && compressMode && PromotionLinkOn()) {}

int QVPngSettingsDlg::Height() const {
  if (!conversionWindow_) return newCompression_ ? 139 : 99;
  const int interlaceTop = newCompression_ ? 132 : 40;
  int y = interlaceTop + 82 + 12;
  if (hasImage_) y += 30;
  if (link_) y += kPromotionRowHeight;
  return y + 53;
}

int QVPngSettingsDlg::Run(AKView* parentView) {
  const LDialogGenData data(conversionWindow_ ? "PNG Conversion Settings" : "PNG Encoding Settings",
                            Width(), Height(), nullptr, true);
  return DoModal(parentView, data);
}

void QVPngSettingsDlg::OnInitDialog() {
  const int inset = conversionWindow_ && newCompression_ ? 12 : 0;
  int y = 14;
  if (newCompression_) {
    if (conversionWindow_) {
      CreateGroupBoxAt(kCompressionGroupId, "Compression", 0, 18, 14, 444, 108);
      y = 40;
    }
    BeginRadioGroup();
    CreateRadioButtonAt(kNoneId, "None", 18 + inset, y, 444 - 2 * inset, 21);
    CreateRadioButtonAt(kLosslessId, "Use lossless compression (large file, no quality loss)", 18 + inset,
                        y + 26, 444 - 2 * inset, 21);
    CreateRadioButtonAt(kPaletteId, "Reduce color palette to 8 bit, 256 color (smaller file size)",
                        18 + inset, y + 52, 444 - 2 * inset, 21);
  } else {
    CreateCheckBoxAt(kPaletteBoxId, "256 color", 18, 14, 404, 21);
  }
  if (conversionWindow_) {
    const int top = newCompression_ ? 132 : 40;
    CreateGroupBoxAt(kInterlaceGroupId, "Interlace", 0, 18, top, Width() - 36, 82);
    BeginRadioGroup();
    CreateRadioButtonAt(kInterlaceNoneId, "None", 30, top + 26, Width() - 60, 21);
    CreateRadioButtonAt(kInterlacedId, "Interlaced", 30, top + 52, Width() - 60, 21);
    // The encoder writes rows in order only: interlacing is shown, not offered.
    SetButtonCheck(kInterlaceNoneId, true);
    EnableControl(kInterlacedId, false);
    if (hasImage_) {
      CreateStaticTextAt(kSizeLabelId, kProjectedSizeLabel, TextAligned(0), 18, top + 92, Width() - 36, 21);
    }
    if (link_) CreatePromotionLink(this, kPromotionId, top + 92 + (hasImage_ ? 30 : 0), Width());
  }
  CreateButtonRow(this, kSeparatorId, Width(), Height() - 53,
                  conversionWindow_ && compressMode_ ? "Compress" : "Save");

  const LCODEC_PNG_EncodeSettings& png = record_->png;
  if (newCompression_) {
    const bool palette = png.paletteSize == 256;
    SetButtonCheck(kPaletteId, palette);
    SetButtonCheck(kLosslessId, !palette && png.lossless);
    SetButtonCheck(kNoneId, !palette && !png.lossless);
  } else {
    SetButtonCheck(kPaletteBoxId, png.paletteSize == 256);
  }
  FocusControl(kCommandOK);
  UpdateProjectedFileSize();
}

LImageEncodeSettings QVPngSettingsDlg::Candidate() const {
  LImageEncodeSettings candidate = *record_;
  LCODEC_PNG_EncodeSettings& png = candidate.png;
  if (newCompression_) {
    if (IsButtonChecked(kPaletteId)) {
      png.paletteSize = 256;
    } else {
      png.paletteSize = 0;
      png.lossless = IsButtonChecked(kLosslessId);
    }
  } else {
    png.paletteSize = IsButtonChecked(kPaletteBoxId) ? 256 : 0;
  }
  return candidate;
}

void QVPngSettingsDlg::OnCommand(int command, int extraDetail) {
  LDialog::OnCommand(command, extraDetail);
  if (command == kNoneId || command == kLosslessId || command == kPaletteId || command == kPaletteBoxId) {
    UpdateProjectedFileSize();
  }
}

void QVPngSettingsDlg::SetOutputSize(int32_t width, int32_t height) {
  outputWidth_ = width;
  outputHeight_ = height;
}

// Off the main thread: a large picture takes a moment even reduced, and the window stays live.
void QVPngSettingsDlg::UpdateProjectedFileSize() {
  if (!hasImage_) return;
  if (measuring_) {
    remeasure_ = true;
    return;
  }
  measuring_ = true;
  const int32_t width = outputWidth_ > 0 ? outputWidth_ : image_->GetWidth();
  const int32_t height = outputHeight_ > 0 ? outputHeight_ : image_->GetHeight();
  do {
    remeasure_ = false;
    SetStaticText(kSizeLabelId, (std::string(kProjectedSizeLabel) + " Calculating").c_str());
    QVProjectedSizeThread thread(image_, Candidate(), kImageCodecPNG, width, height);
    const bool wasValid = IsValid();
    const int status = WaitForEstimate(*this, thread, kEstimateTimeLimitMs);
    if (wasValid && !IsValid()) break;
    if (status == 0) sizeText_ = ProjectedSizeText(thread.GetSize());
    SetStaticText(kSizeLabelId, sizeText_.empty() ? kProjectedSizeLabel : sizeText_.c_str());
    if (status == 2 && !remeasure_) ShowEstimateFailureBox(view, "Saving failed");
  } while (remeasure_);
  measuring_ = false;
}

bool QVPngSettingsDlg::OnOK() {
  record_->png = Candidate().png;
  return true;
}

void QVPngSettingsDlg::OnHelp() { OpenHelpTopic(view, "imageencodesettings_png"); }
