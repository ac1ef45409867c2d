// The "GIF Output Options" window: one animated file or a file per frame, a frame delay that
// replaces the source's, and whether to ask before converting multi-page sources. The options
// are saved to their section on OK. Given the WebP options it is "WebP Output Options".
#pragma once

#include "app/settings/QVMultiFrameOptionsBlock.h"
#include "gui/framework/LDialog.h"

class QVGifOutputOptionsDlg : public LDialog {
 public:
  enum : int { kIntroId = QVMultiFrameOptionsBlock::kIntroId, kAnimatedId = QVMultiFrameOptionsBlock::kAnimatedId,
               kSetDelayId = QVMultiFrameOptionsBlock::kSetDelayId, kDelayId = QVMultiFrameOptionsBlock::kDelayId,
               kPerFrameId = QVMultiFrameOptionsBlock::kPerFrameId, kPromptId = QVMultiFrameOptionsBlock::kPromptId,
               kSeparatorId = 1908, kDelayCommand = QVMultiFrameOptionsBlock::kDelayCommand };

  explicit QVGifOutputOptionsDlg(MultiFrameOptions* options) : options_(options), block_(options) {}
  int Run(AKView* parentView);

  void OnInitDialog() override;
  bool OnOK() override;
  void OnCommand(int command, int extraDetail) override;
  void UpdateControls() override { block_.UpdateControls(); }
  void OnHelp() override;

 private:
  MultiFrameOptions* options_;
  QVMultiFrameOptionsBlock block_;
};
