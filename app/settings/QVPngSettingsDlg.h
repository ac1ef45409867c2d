// The PNG windows. With the new-compression flag on: "None", lossless compression or a 256-colour
// palette as radios; otherwise one "256 color" box. The conversion window ("PNG Conversion
// Settings") adds the interlace choice and, with a picture at hand, its projected file size.
// OK stores into the caller's record; Cancel leaves it as it was.
#pragma once

#include <cstdint>
#include <string>

#include "gui/framework/LDialog.h"

class LImageBuffer;
class LImageEncodeSettings;

class QVPngSettingsDlg : public LDialog {
 public:
  enum : int {
    kNoneId = 2401, kLosslessId, kPaletteId, kPaletteBoxId, kCompressionGroupId, kInterlaceGroupId,
    kInterlaceNoneId, kInterlacedId, kSizeLabelId, kSeparatorId, kPromotionId,
  };

  // conversionWindow: the Compress command's window (interlace rows, projected size when image
  // is a valid picture); otherwise the encode settings window. compressMode captions OK.
  QVPngSettingsDlg(LImageEncodeSettings* record, bool conversionWindow, const LImageBuffer* image,
                   bool compressMode);
  int Run(AKView* parentView);
  // The size of the picture the conversion writes when image is a smaller preview of it; the
  // projected size is then scaled from image to it. Unset: image's own size.
  void SetOutputSize(int32_t width, int32_t height);

  void OnInitDialog() override;
  bool OnOK() override;
  void OnCommand(int command, int extraDetail) override;
  void OnHelp() override;

  // The caller's record with the window's values.
  LImageEncodeSettings Candidate() const;
  void UpdateProjectedFileSize();
  const std::string& GetSizeText() const { return sizeText_; }

 private:
  int Width() const { return newCompression_ ? 480 : 440; }

  LImageEncodeSettings* record_;
  bool conversionWindow_;
  const LImageBuffer* image_;
  bool hasImage_;
  bool compressMode_;
  bool newCompression_;
  bool link_;
  std::string sizeText_;
  int32_t outputWidth_ = 0, outputHeight_ = 0;
  // A choice made while an estimate runs is measured when that one ends.
  bool measuring_ = false, remeasure_ = false;
};
