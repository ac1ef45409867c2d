// "Add an effect": the list of the effects the dialog does not show yet (never "Filter"), several
// rows selectable; "Add Effect" posts message 1553 with each chosen effect index to the effects
// dialog, in list order.
#pragma once

#include <vector>

#include "gui/framework/LDialog.h"

enum : int { kMessageSelectEffect = 1553 };

class QVAddEffectDlg : public LDialog {
 public:
  enum : int { kPromptId = 101, kListId = 102 };
  QVAddEffectDlg(LWindow* effectsDialog, std::vector<int> excluded, bool autoFixNaming);

  void OnInitDialog() override;
  void OnDestroy() override;
  void OnCommand(int command, int code) override;
  bool OnOK() override;

  // The indexes the list offers, in order.
  std::vector<int> Offered() const;

  LWindow* effectsDialog;
  std::vector<int> excluded;
  bool autoFixNaming;
};
