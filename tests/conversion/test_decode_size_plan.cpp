// The decode-size plan: a smaller decode only where the effects are one shrinking resize step
// and the source's size is known before decoding.
#include <gtest/gtest.h>

#include "conversion/job/DecodeSizePlan.h"
#include "conversion/options/EffectsOptions.h"

namespace {

bool Probe4000x3000(const char*, int32_t, int32_t* w, int32_t* h) {
  *w = 4000;
  *h = 3000;
  return true;
}

TEST(DecodeSizePlanning, OnlyAShrinkingResizeAloneAllowsASmallerDecode) {
  SetImageSizeProbe(Probe4000x3000);
  EffectsOptions effects;
  effects.SetDefaults();
  int32_t w = -1, h = -1;
  EXPECT_FALSE(PlanDecodeSize(effects, 7, "x.jpg", &w, &h));  // no resize
  EXPECT_EQ(w, 0);
  effects.resize.enabled = true;
  effects.resize.resize.scaleOptions = ResizeModePercentage;
  effects.resize.resize.percent = 25;
  ASSERT_TRUE(PlanDecodeSize(effects, 7, "x.jpg", &w, &h));
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 750);
  effects.resize.resize.percent = 150;  // an enlargement needs every pixel
  EXPECT_FALSE(PlanDecodeSize(effects, 7, "x.jpg", &w, &h));
  effects.resize.resize.percent = 25;
  effects.flip = 1;  // a second step
  EXPECT_FALSE(IsSingleResizeStep(effects));
  EXPECT_FALSE(PlanDecodeSize(effects, 7, "x.jpg", &w, &h));
  effects.flip = 0;
  SetImageSizeProbe(nullptr);
  EXPECT_FALSE(PlanDecodeSize(effects, 7, "x.jpg", &w, &h));
}

}  // namespace
