// The "GIF Output Options" window: the multi-frame rows for GIF. The options are saved to their
// section on OK; Cancel stores nothing.
#pragma once

#include "app/settings/QVMultiFrameOptionsBlock.h"
#include "gui/framework/LDialog.h"

class QVGifOutputOptionsDlg : public LDialog {
 public:
  enum : int { kIntroId = QVMultiFrameOptionsBlock::kIntroId, kAnimatedId = QVMultiFrameOptionsBlock::kAnimatedId,
               kSetDelayId = QVMultiFrameOptionsBlock::kSetDelayId, kDelayId = QVMultiFrameOptionsBlock::kDelayId,
               kPerFrameId = QVMultiFrameOptionsBlock::kPerFrameId, kPromptId = QVMultiFrameOptionsBlock::kPromptId,
               kSeparatorId = 1908, kDelayCommand = QVMultiFrameOptionsBlock::kDelayCommand };

  explicit QVGifOutputOptionsDlg(MultiFrameOptions* options) : block_(options) {}
  int Run(AKView* parentView);

  void OnInitDialog() override;
  bool OnOK() override;
  void OnCommand(int command, int extraDetail) override;
  void UpdateControls() override { block_.UpdateControls(); }
  void OnHelp() override;

 private:
  QVMultiFrameOptionsBlock block_;
};
