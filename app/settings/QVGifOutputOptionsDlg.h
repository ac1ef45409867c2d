// The "GIF Output Options" window: one animated file or a file per frame, a frame delay that
// replaces the source's, and whether to ask before converting multi-page sources. The options
// are saved to their section on OK. Given the WebP options it is "WebP Output Options".
#pragma once

#include "gui/framework/LDialog.h"

struct MultiFrameOptions;

class QVGifOutputOptionsDlg : public LDialog {
 public:
  enum : int { kIntroId = 1901, kAnimatedId, kSetDelayId, kDelayId, kPerFrameId = 1906, kPromptId,
               kSeparatorId, kDelayCommand = 0x67646C79 };

  explicit QVGifOutputOptionsDlg(MultiFrameOptions* options) : options_(options) {}
  int Run(AKView* parentView);

  void OnInitDialog() override;
  bool OnOK() override;
  void OnCommand(int command, int extraDetail) override;
  void UpdateControls() override;
  void OnHelp() override;

 private:
  MultiFrameOptions* options_;
  bool correcting_ = false;
};
