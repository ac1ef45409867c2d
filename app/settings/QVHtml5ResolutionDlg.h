// "HTML5 Conversion Parameters": the canvas size of the HTML5 page, one of five sizes fitted to
// the pictures' aspect ratio or a custom one, and the PNG settings of the embedded pictures.
#pragma once

#include "codecs/LImageEncodeSettings.h"
#include "gui/framework/LDialog.h"

class QVHtml5ResolutionDlg : public LDialog {
 public:
  enum : int { kResolutionLabelId = 2601, kSizeId, kCustomId, kCompressionId, kSeparatorId };
  // Asks for a custom size starting from *width x *height with the aspect ratio kept; true with
  // the size entered. The application's own "Custom Resolution" window.
  using CustomSizeQuestion = bool (*)(LWindow* parent, int* width, int* height);

  // The proposed size, which also fixes the aspect ratio.
  QVHtml5ResolutionDlg(int width, int height, CustomSizeQuestion askCustomSize);
  int Run(AKView* parentView);

  void OnInitDialog() override;
  bool OnOK() override;
  void OnCommand(int command, int extraDetail) override;

  // The chosen size after OK.
  int width, height;
  // The PNG settings of the pictures; the caller copies them after OK.
  LImageEncodeSettings encodeSettings;

 private:
  void FillSizeList(int w, int h);

  double aspect_;
  CustomSizeQuestion askCustomSize_;
};
