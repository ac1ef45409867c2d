/*
 * Runs the PNG settings window in two layouts, plain settings or conversion, on a record the
 * caller owns. Set-up builds the rows, loads the record into the controls and starts the first
 * estimate. From then on the controls hold the choice: Candidate reads them into a copy of the
 * record, which feeds both the size estimate and OK. Estimates run on a separate thread while the
 * window handles events, so two flags keep them from overlapping.
 */
#include "app/settings/QVPngSettingsDlg.h"

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVProjectedSize.h"
#include "app/settings/QVQualityCompressDlg.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageEncodeSettings.h"
#include "gui/cocoa/LCocoaViews.h"
#include "image/model/LImageBuffer.h"

// The compression flag is read once, so the layout and the later reading of its controls agree for
// the window's whole life. The image pointer is tested before IsValid is called on it.
QVPngSettingsDlg::QVPngSettingsDlg(LImageEncodeSettings* record, bool conversionWindow,
                                   const LImageBuffer* image, bool compressMode)
    : record_(record),
      conversionWindow_(conversionWindow),
      image_(image),
      hasImage_(conversionWindow && image && image->IsValid()),
      compressMode_(compressMode),
      newCompression_(LCODEC_PNG_EncodeSettings::IsNewCompressionEnabled()),
      link_(conversionWindow && compressMode && PromotionLinkOn()) {}

int QVPngSettingsDlg::Run(AKView* parentView) {
  const LDialogGenData data(conversionWindow_ ? "PNG Conversion Settings"
                                              : LImageCodec(kImageCodecPNG).GetSettingsCaption(),
                            Width(), kHeightFromTable, nullptr, true);
  return DoModal(parentView, data);
}

void QVPngSettingsDlg::OnInitDialog() {
  const int column = Width() - 36;
  auto group = [this](int id, const char* title) {
    // Captures by value, because the returned callback outlives the parameters of the outer
    // lambda.
    return [this, id, title](int x, int y, int w, int h) {
      CreateGroupBoxAt(id, title, 0, x, y, w, h);
    };
  };
  LControlTable table;
  if (newCompression_) {
    if (conversionWindow_) table.Frame(12, 26, 12, 9, group(kCompressionGroupId, "Compression"));
    // The frame's 12 point insets come off both sides: 480 - 36 = 444 for the column, 420 inside a
    // frame.
    const int width = conversionWindow_ ? column - 24 : column;
    table.Row().Control(width, 21, RadioCell(this, kNoneId, "None", true));
    table.Space(5).Row().Control(
        width, 21,
        RadioCell(this, kLosslessId, "Use lossless compression (large file, no quality loss)"));
    table.Space(5).Row().Control(
        width, 21,
        RadioCell(this, kPaletteId,
                  "Reduce color palette to 8 bit, 256 color (smaller file size)"));
    if (conversionWindow_) table.EndFrame().Space(10);
  } else {
    table.Row().Control(404, 21, CheckCell(this, kPaletteBoxId, "256 color"));
    if (conversionWindow_) table.Space(5);
  }
  if (conversionWindow_) {
    table.Frame(12, 26, 12, 9, group(kInterlaceGroupId, "Interlace"));
    table.Row().Control(column - 24, 21, RadioCell(this, kInterlaceNoneId, "None", true));
    table.Space(5).Row().Control(column - 24, 21, RadioCell(this, kInterlacedId, "Interlaced"));
    table.EndFrame();
    if (hasImage_)
      table.Space(10).Row().Control(column, 21, TextCell(this, kSizeLabelId, kProjectedSizeLabel));
    if (link_) {
      table.Space(hasImage_ ? 9 : 10);
      table.Row().Control(column, 21, PromotionLinkCell(this, kPromotionId));
    }
  }
  table.Place(18, 14);
  if (conversionWindow_) {
    // The encoder writes rows in order only: interlacing is shown, not offered.
    SetButtonCheck(kInterlaceNoneId, true);
    EnableControl(kInterlacedId, false);
  }
  // 14 is the top at which the table was placed, so the buttons start 12 below its last row.
  CreateButtonRow(this, kSeparatorId, Width(), 14 + table.Height() + 12,
                  conversionWindow_ && compressMode_ ? "Compress" : "Save");

  const LCODEC_PNG_EncodeSettings& png = record_->png;
  if (newCompression_) {
    // The palette takes precedence: a record with paletteSize 256 and lossless set checks only the
    // palette radio. Exactly one of the three ends up checked.
    const bool palette = png.paletteSize == 256;
    SetButtonCheck(kPaletteId, palette);
    SetButtonCheck(kLosslessId, !palette && png.lossless);
    SetButtonCheck(kNoneId, !palette && !png.lossless);
  } else {
    SetButtonCheck(kPaletteBoxId, png.paletteSize == 256);
  }
  FocusControl(kCommandOK);
  // Must come after the buttons are set, since the estimate reads its settings from them.
  UpdateProjectedFileSize();
}

// Copies the whole record, so values without a control here pass through unchanged. With the
// palette chosen, lossless keeps the record's value.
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
  // Only the choices that Candidate reads start a new estimate; the interlace radios are not among
  // them.
  if (command == kNoneId || command == kLosslessId || command == kPaletteId || command == kPaletteBoxId) {
    UpdateProjectedFileSize();
  }
}

// Only stores the size, without measuring again, so call it before Run. A side of 0 or less falls
// back to the image's own.
void QVPngSettingsDlg::SetOutputSize(int32_t width, int32_t height) {
  outputWidth_ = width;
  outputHeight_ = height;
}

// Off the main thread: a large picture takes a moment even reduced, and the window stays live.
void QVPngSettingsDlg::UpdateProjectedFileSize() {
  if (!hasImage_) return;
  // Reached when a choice is made during the wait below. However many arrive, the running call
  // makes one further pass with the newest values.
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
    // The window was closed during the wait, so leave before touching its controls.
    if (wasValid && !IsValid()) break;
    // On any other status the previous text stays, and the next line puts it back in place of
    // "Calculating".
    if (status == 0) sizeText_ = ProjectedSizeText(thread.GetSize());
    SetStaticText(kSizeLabelId, sizeText_.empty() ? kProjectedSizeLabel : sizeText_.c_str());
    // A failure is not reported when a newer choice is already waiting to be measured.
    if (status == 2 && !remeasure_) ShowEstimateFailureBox(view, "Saving failed");
  } while (remeasure_);
  measuring_ = false;
}

bool QVPngSettingsDlg::OnOK() {
  // Stores only the PNG member, leaving the record's settings for other formats alone.
  record_->png = Candidate().png;
  return true;
}

void QVPngSettingsDlg::OnHelp() { OpenHelpTopic(view, "imageencodesettings_png"); }
