// "Custom Resolution": a width and a height in pixels, optionally kept in the starting size's
// proportions, never above 1920 x 1080.
#pragma once

#include <cstdint>

#include "gui/framework/LDialog.h"

class QVCustomResolutionDialog : public LDialog {
 public:
  enum : int { kWidthId = 102, kHeightId = 106, kKeepAspectId = 111, kWidthChanged = 1000,
               kHeightChanged = 1001 };
  static constexpr int32_t kMaxWidth = 1920, kMaxHeight = 1080;

  QVCustomResolutionDialog(int32_t width, int32_t height, bool offerAspect);
  // True when accepted; width and height then hold the entered size.
  bool Run(LWindow* parent);

  void OnInitDialog() override;
  void OnCommand(int command, int extra) override;
  bool OnOK() override;
  void OnHelp() override;

  double aspect;
  int32_t width, height;
  bool recalculating = false;

 private:
  void SetOther(int id, int32_t value);
};
