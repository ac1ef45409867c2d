// The compression window of the formats whose settings are a quality (and, for some, a lossless
// choice): a slider between "Low" and "High", the quality presets and the projected file size of
// the window's picture. OK stores into the caller's record; Cancel leaves it as it was, whatever
// the estimates tried meanwhile.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/settings/QVEncoderPresets.h"
#include "app/settings/QVMultiFrameOptionsBlock.h"
#include "gui/framework/LDialog.h"

struct QVImageCodec;

class LImageBuffer;
struct LEncoderOption;
class QVProjectedSizeThread;

// What differs between the formats of this window, read off each format's record (its title)
// and the option descriptor of its slider (range, scale, how the window measures and opens).
struct QVQualityFormat {
  int32_t formatId;
  const char* title;
  std::string helpTopic;
  QVSliderScale scale;
  int sliderMin, sliderMax;
  // The option the slider sets.
  const LEncoderOption* quality;
  // The encoder option that chooses lossless or lossy; null for a format without the choice.
  const LEncoderOption* mode;
  // A slow encoder (WebP): the slider reports on release only and the size is measured on a
  // thread.
  bool slowEncoder = false;
  // Opened in the middle of its parent, not where the window system puts it.
  bool centred = false;
};
// The description of a format whose record opens this window and whose options name its slider
// (JPEG and JPG, JPEG 2000, WebP, PGF, AVIF, HEIF); null for others.
const QVQualityFormat* FindQualityFormat(int32_t formatId);
// The caption of the main window's settings button for an output: the formats of this window
// read "Compression Settings...", every other output "Encoder Settings...", whether the format
// was just chosen or restored at start.
const char* EncoderButtonCaption(const QVImageCodec& output);

class QVQualityCompressDlg : public LDialog {
 public:
  enum : int {
    kLosslessId = 1001,
    kLossyId,
    kQualityLabelId,
    kLowId,
    kSliderId,
    kHighId,
    kPresetLabelId,
    kPresetId,
    kSizeLabelId,
    kSeparatorId,
    kPromotionId,
    kFirstCheckBoxId = 1101,  // then one id each for the format's check boxes (EncoderCheckBoxes)
    kSliderCommand = 0x71736C64,  // 'qsld'
    kPresetCommand = 0x71707273,  // 'qprs'
  };

  // image may be empty (no projected size); the record stays the caller's. WebP given its
  // multi-frame options shows their rows under the quality and saves them on OK.
  QVQualityCompressDlg(const QVQualityFormat& format, const LImageBuffer* image,
                       LImageEncodeSettings* record, bool compressMode,
                       MultiFrameOptions* multiFrame = nullptr);
  ~QVQualityCompressDlg() override;

  int Run(AKView* parentView);

  void OnInitDialog() override;
  bool OnOK() override;
  void OnCommand(int command, int extraDetail) override;
  void UpdateControls() override;
  void OnHelp() override;

  // Measures the candidate values and shows the size; the record is not touched.
  void UpdateProjectedFileSize();
  // The candidate record: the caller's with the window's values.
  LImageEncodeSettings Candidate() const;
  const std::string& GetSizeText() const { return sizeText_; }
  bool HasImage() const { return hasImage_; }
  bool EstimatesDisabled() const { return estimatesDisabled_; }

 private:
  void ShowEstimateFailure(const char* title);
  void MeasureOnThread(const LImageEncodeSettings& candidate);

  const QVQualityFormat& format_;
  const LImageBuffer* image_;
  LImageEncodeSettings* record_;
  bool compressMode_;
  bool hasImage_;
  bool presets_;
  bool link_;
  bool estimatesDisabled_ = false;
  std::string sizeText_;
  std::unique_ptr<QVProjectedSizeThread> thread_;
  std::optional<QVMultiFrameOptionsBlock> multiFrame_;
  // The WebP estimate runs only when the values differ from those last measured.
  int lastQuality_ = -1;
  int lastLossless_ = -1;
};

// "Failed to calculate file size" under title, with one OK button.
void ShowEstimateFailureBox(AKView* parent, const char* title);

// Measures the candidate on the main thread and shows the size in the window's label; an encoder
// failure shows "Saving failed" and keeps the label. The text shown, or "" when none.
std::string ShowMeasuredSize(LDialog* dialog, int labelId, int32_t formatId, const LImageBuffer& image,
                             const LImageEncodeSettings& candidate);
