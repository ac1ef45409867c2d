// The PNM family's window: the format (plain or binary, monochrome, grey or RGB) and, for the
// monochrome ones, the binary threshold. The compression window adds the quality presets, which
// drive the threshold, and with a picture at hand the projected file size. OK stores into the
// caller's record; Cancel leaves it as it was.
#pragma once

#include <string>

#include "gui/framework/LDialog.h"

class LImageBuffer;
class LImageEncodeSettings;

class QVPnmCompressDlg : public LDialog {
 public:
  enum : int {
    kFormatLabelId = 2501, kFormatId, kThresholdLabelId, kLowId, kSliderId, kHighId, kPresetLabelId,
    kPresetId, kSizeLabelId, kSeparatorId, kPromotionId,
    kFormatCommand = 0x70666D74,  // 'pfmt'
    kSliderCommand = 0x70736C64,  // 'psld'
    kPresetCommand = 0x70707273,  // 'pprs'
  };

  // formatId: 18 PNM, 19 PBM, 20 PGM, 21 PPM (the title's name). compressionWindow adds the
  // presets and the projected size (image may be empty); compressMode captions OK.
  QVPnmCompressDlg(int32_t formatId, LImageEncodeSettings* record, bool compressionWindow,
                   const LImageBuffer* image, bool compressMode);
  int Run(AKView* parentView);

  void OnInitDialog() override;
  bool OnOK() override;
  void OnCommand(int command, int extraDetail) override;
  void UpdateControls() override;
  void OnHelp() override;

  LImageEncodeSettings Candidate() const;
  void UpdateProjectedFileSize();
  const std::string& GetSizeText() const { return sizeText_; }

 private:

  int32_t formatId_;
  LImageEncodeSettings* record_;
  bool compressionWindow_;
  const LImageBuffer* image_;
  bool hasImage_;
  bool compressMode_;
  bool presets_;
  bool link_;
  std::string sizeText_;
};
