// Helpers of the effects dialog's tests: feature flags pinned for every test, a headless window
// holding a panel list whose panels report to a recording listener, and small pictures made in
// code.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/effects_dialog/EffectPanelFactory.h"
#include "app/effects_dialog/QVEffectSettingsPanel.h"
#include "base/settings/LFeatureFlags.h"
#include "base/settings/LSettings.h"
#include "gui/windows/LPanelStack.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsOptions.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace efxtest {

// Every flag the dialog and its panels read, decided: "Enable" boxes shown, image buttons for
// Rotate, the crop follows the tracker, no per-file order, no file stepping.
inline std::string PinnedFlags(bool wara = false) {
  return std::string(wara ? "Wara" : "Warm") +
         "PoeiRObaDRBvIYjnQt7uERElMBNqQUORVANTAApplyefxchoiceoffQUORVANTAEfxpreviewchoiceoff"
         "QUORVANTANewaddeffectsbuttonnameoffQUORVANTASettitlebaractiveonQUORVANTAScaleunitson"
         "QUORVANTADynamicwtextv2offQUORVANTANewflipeffectslayoutoffQUORVANTAHideefxscalectrlsoff";
}

inline void PinFlags(bool wara = false) {
  ResetSVar();
  ASSERT_TRUE(SetSettingString("Software", "SVar", PinnedFlags(wara).c_str()));
}

class Listener : public QVEffectPanelListener {
 public:
  void OnPanelChanged() override { ++changes; }
  void OnPanelCommand(int command, int) override { commands.push_back(command); }
  void OnPanelResized() override { ++resizes; }
  void OnResizeChanged() override { ++resizeChanges; }
  void GetSourceImageInfo(int& w, int& h, int& dpi) override {
    w = width;
    h = height;
    dpi = this->dpi;
  }
  int changes = 0, resizes = 0, resizeChanges = 0;
  std::vector<int> commands;
  int width = 3000, height = 2000, dpi = 300;
};

// A window with a panel list; panels are made by the dialog's factory and report to listener.
class PanelHostTest : public wintest::ControlsWindowTest {
 protected:
  void SetUp() override {
    ControlsWindowTest::SetUp();
    PinFlags();
  }
  void TearDown() override {
    if (stack) stack->Destroy();
    delete stack;
    stack = nullptr;
    ControlsWindowTest::TearDown();
  }
  QVEffectSettingsPanel* Add(int index, QVCropTrackerControl* preview = nullptr) {
    if (!stack) {
      Build(hostScale);
      Show();
      stack = new LPanelStack(false);
      stack->vScroll = true;
      EXPECT_TRUE(stack->CreateWithSize(&dialog, int(600 * hostScale), int(700 * hostScale)));
      stack->ready = true;
    }
    QVEffectSettingsPanel* panel = CreateEffectPanel(index, &options, preview, false);
    EXPECT_NE(panel, nullptr);
    panel->listener = &listener;
    panel->SetCollapsed(false);
    stack->AddPanel(panel, true);
    panel->OnWindowReady();
    listener.changes = 0;
    return panel;
  }
  // The user moves a slider, ticks a box or picks an item: the control changes, its command runs
  // and the controls are updated, as the framework does.
  void Slide(QVEffectSettingsPanel* p, int id, int position) {
    p->SetTrackBarPos(id, position);
    p->SendCommand(id);
  }
  void Tick(QVEffectSettingsPanel* p, int id, bool on) {
    p->SetButtonCheck(id, on);
    p->SendCommand(id);
  }
  void Pick(QVEffectSettingsPanel* p, int id, int index) {
    p->SelectPullDownItem(id, index);
    p->SendCommand(id);
  }

  QVEffectSettingsPanel* PanelAt(int index) {
    return static_cast<QVEffectSettingsPanel*>(stack->GetPanel(index));
  }
  static bool IsViewHidden(LWindow* w, int id) {
    AKView* v = w->FindControl(id);
    return !v || v->IsHidden();
  }

  EffectsOptions options;
  Listener listener;
  LPanelStack* stack = nullptr;
  double hostScale = 1.0;  // of the screen, before the first panel is added
};

// A width x height picture in BGRA with a gradient, so that effects change it visibly.
inline void MakePicture(LImageBuffer& image, int width, int height) {
  ASSERT_TRUE(image.Create(width, height, 0));
  uint8_t* p = image.GetWritablePixels();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = p + image.GetStride() * uint64_t(y);
    for (int x = 0; x < width; ++x) {
      row[4 * x] = uint8_t(x * 255 / std::max(1, width - 1));
      row[4 * x + 1] = uint8_t(y * 255 / std::max(1, height - 1));
      row[4 * x + 2] = uint8_t((x + y) * 127 / std::max(1, width + height - 2));
      row[4 * x + 3] = 255;
    }
  }
}

}  // namespace efxtest
