// The "BMP Encoding Settings" window: the pixel format of written BMP files, chosen from a list
// with the true-colour formats first. OK stores into the caller's record; Cancel leaves it.
#pragma once

#include "gui/framework/LDialog.h"

struct LCODEC_BMP_EncodeSettings;

class QVBmpSettingsDlg : public LDialog {
 public:
  enum : int { kLabelId = 2101, kListId, kSeparatorId, kPromotionId };

  // compressMode captions OK "Compress" (else "Save") and may add the promotion link.
  QVBmpSettingsDlg(LCODEC_BMP_EncodeSettings* record, bool compressMode);
  int Run(AKView* parentView);

  void OnInitDialog() override;
  bool OnOK() override;
  void OnHelp() override;

 private:
  LCODEC_BMP_EncodeSettings* record_;
  bool compressMode_;
  bool link_;
};
