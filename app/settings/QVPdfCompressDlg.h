// The PDF settings window: paper, orientation, margin, scaling and positioning, image quality
// with presets and the projected size of the picture laid out on its page; and the custom paper
// size window it opens. The margin is checked against the paper chosen in the window.
#pragma once

#include <string>

#include "codecs/LImageEncodeSettings.h"
#include "gui/framework/LDialog.h"

class LImageBuffer;

class QVPdfCompressDlg : public LDialog {
 public:
  enum : int {
    kPaperLabelId = 1101, kPaperId, kOrientationLabelId, kPortraitId, kLandscapeId, kMarginLabelId,
    kMarginId, kScalingLabelId = 1110, kScalingId, kPositionLabelId, kPositionId, kQualityLabelId,
    kLowId, kQualityId, kHighId, kPresetLabelId, kPresetId, kSizeLabelId, kSeparatorId,
    kPaperCommand = 0x70706170,    // 'ppap'
    kQualityCommand = 0x70717561,  // 'pqua'
    kPresetCommand = 0x70707273,   // 'pprs'
    kScalingCommand = 0x70736361,  // 'psca'
  };

  // image may be empty; settings is the caller's whole record, of which the PDF member is edited.
  QVPdfCompressDlg(const LImageBuffer* image, LImageEncodeSettings* settings, bool compressMode);

  int Run(AKView* parentView);

  void OnInitDialog() override;
  bool OnOK() override;
  void OnCommand(int command, int extraDetail) override;
  void UpdateControls() override;
  void OnHelp() override;

  void UpdateProjectedFileSize();
  const std::string& GetSizeText() const { return sizeText_; }
  // The paper index of the selected item (-1 for none).
  int32_t SelectedPaperIndex() const;

 private:
  void SelectPaper(int32_t index);
  LCODEC_PDFImage_EncodeSettings FromControls() const;

  const LImageBuffer* image_;
  LImageEncodeSettings* settings_;
  bool compressMode_;
  bool hasImage_;
  bool presets_;
  bool longList_;
  bool fitFirst_;
  int32_t lastPaper_ = 0;
  std::string sizeText_;
};

class QVPdfCustomPaperSizeDlg : public LDialog {
 public:
  enum : int { kUnitLabelId = 1201, kUnitId, kWidthLabelId, kWidthId, kHeightLabelId = 1206,
               kHeightId, kSeparatorId = 1209, kUnitCommand = 0x70637575 };

  int Run(AKView* parentView);
  void OnInitDialog() override;
  bool OnOK() override;
  void OnCommand(int command, int extraDetail) override;
  void OnHelp() override;

 private:
  void ShowValues();
  double widthMm_ = 210, heightMm_ = 297;
  int unit_ = 0;
};
