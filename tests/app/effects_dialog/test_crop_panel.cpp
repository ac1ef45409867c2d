// The Crop panel against a 3000 x 2000 picture: ratios by orientation, the first choice filling
// the picture, sizes in other units, typed sizes out of range, the lock, Reset, and the size a
// dragged rectangle reports.
#include <gtest/gtest.h>

#include "app/effects_dialog/EffectsDialogTables.h"
#include "app/effects_dialog/QVCropTracker.h"
#include "app/effects_dialog/QVCropTrackerControl.h"
#include "app/effects_dialog/QVEffectsCropPanel.h"
#include "tests/app/effects_dialog/EffectsDialogTestSupport.h"

namespace {

using P = QVEffectsCropPanel;

class CropPanelTest : public efxtest::PanelHostTest {
 protected:
  QVEffectsCropPanel* Open() {
    options.SetDefaults();
    ASSERT_TRUE_OR(preview.source.Create(30, 20, 0));
    preview.pictureSize = [](int* W, int* H) {
      *W = 3000;
      *H = 2000;
    };
    return static_cast<QVEffectsCropPanel*>(Add(DlgCrop, &preview));
  }
  static void ASSERT_TRUE_OR(bool ok) { EXPECT_TRUE(ok); }
  // The lists report under commands of their own.
  void Choose(QVEffectsCropPanel* p, int list, int index) {
    p->SelectPullDownItem(list, index);
    p->SendCommand(list == P::kAspectListId ? P::kAspectCommand : P::kUnitsCommand);
  }
  void Type(QVEffectsCropPanel* p, int input, const char* text) {
    p->SetControlText(input + 1, text);
    p->SendCommand(input == P::kWidthId ? P::kWidthCommand : P::kHeightCommand);
  }
  QVCropTracker tracker;
  QVCropTrackerControl preview{&options, &tracker};
};

TEST_F(CropPanelTest, RatiosFollowTheOrientationAndTheFirstChoiceFillsThePicture) {
  QVEffectsCropPanel* p = Open();
  EXPECT_EQ(options.cropWidth, 1);
  // "Square": the unset 1 x 1 first becomes the picture, then the height follows the width.
  Choose(p, P::kAspectListId, 3);
  EXPECT_FLOAT_EQ(options.cropAspectRatio, 1.0f);
  EXPECT_EQ(options.cropWidth, 2000);
  EXPECT_EQ(options.cropHeight, 2000);
  // "16 x 9" in landscape keeps 16/9.
  Choose(p, P::kAspectListId, 11);
  EXPECT_FLOAT_EQ(options.cropAspectRatio, 16.0f / 9);
  EXPECT_EQ(options.cropHeight, int(options.cropWidth / (16.0f / 9)));
  // Portrait, then "4 x 3": stored inverted as 0.75, the height from the width.
  Tick(p, P::kPortraitId, true);
  EXPECT_FALSE(options.cropLandscape);
  Choose(p, P::kAspectListId, 6);
  EXPECT_FLOAT_EQ(options.cropAspectRatio, 0.75f);
  EXPECT_EQ(p->AspectRatioToIndex(), 6);
  // "No change" always reports a change.
  Choose(p, P::kAspectListId, 0);
  listener.changes = 0;
  Choose(p, P::kAspectListId, 0);
  EXPECT_EQ(options.cropAspectRatio, -1.0f);
  EXPECT_EQ(listener.changes, 1);
}

TEST_F(CropPanelTest, TypedSizesUnitsLockAndReset) {
  QVEffectsCropPanel* p = Open();
  Choose(p, P::kAspectListId, 1);  // Custom: free
  EXPECT_EQ(options.cropAspectRatio, 0.0f);
  Type(p, P::kWidthId, "1500");
  EXPECT_EQ(options.cropWidth, 1500);
  // Out of range or unreadable: the stored width stays.
  for (const char* bad : {"20000", "-3", "x"}) {
    Type(p, P::kWidthId, bad);
    EXPECT_EQ(options.cropWidth, 1500) << bad;
  }
  // Inches at 300 dpi: 2 inches store 600 pixels; the inputs show two decimals.
  Choose(p, P::kUnitsId, 1);
  EXPECT_EQ(options.cropUnits, 1);
  EXPECT_DOUBLE_EQ(p->GetUpDownValueDouble(P::kWidthId), 5.0);
  Type(p, P::kWidthId, "2");
  EXPECT_EQ(options.cropWidth, 600);
  // A free 1500 x 1500 matches "Square": the lock box selects it.
  Choose(p, P::kUnitsId, 0);
  Type(p, P::kWidthId, "1500");
  Type(p, P::kHeightId, "1500");
  p->UpdateControls();
  EXPECT_TRUE(IsViewEnabled(p->FindControl(P::kLockId)));
  Tick(p, P::kLockId, true);
  EXPECT_EQ(p->GetPullDownSelection(P::kAspectListId), 3);
  // Reset: no crop, pixels and landscape; size and anchor stay.
  options.cropAnchorPoint = 7;
  p->OnCommand(P::kResetId, 0);
  EXPECT_EQ(options.cropAspectRatio, -1.0f);
  EXPECT_EQ(options.cropUnits, 0);
  EXPECT_TRUE(options.cropLandscape);
  EXPECT_EQ(options.cropWidth, 1500);
  EXPECT_EQ(options.cropAnchorPoint, 7);
  // A dragged rectangle (anchor 9) turns a crop on with a free ratio.
  options.cropAnchorPoint = 9;
  options.cropWidth = 700;
  p->OnCropRectChanged();
  EXPECT_EQ(options.cropAspectRatio, 0.0f);
  EXPECT_EQ(p->GetPullDownSelection(P::kAspectListId), 1);
  EXPECT_DOUBLE_EQ(p->GetUpDownValueDouble(P::kWidthId), 700);
}

}  // namespace
