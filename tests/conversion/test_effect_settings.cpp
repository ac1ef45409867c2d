// The effect settings record: construction values against the user's defaults, the switches of
// every properties object, deep copies of the colour curves, the "any effect" test, the range
// clamp and the preview's size scaling.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../base/SettingsTestSupport.h"
#include "base/settings/LSettings.h"
#include "options/EffectsOptions.h"

namespace {

using EffectSettingsWithFlags = qvtest::SettingsTest;

// Copies the linked list of points into plain pairs, so that curves compare by their values and
// order and not by the addresses of their nodes.
std::vector<std::pair<int, int>> Points(const LCurveSettings& curve) {
  std::vector<std::pair<int, int>> points;
  for (const LCurvePoint* p = curve.points.First(); p; p = p->next) points.push_back({p->x, p->y});
  return points;
}

// One properties object seen through its four operations, with the strength it defaults to
// and whether it needs more than its switch to count as on.
struct PropertiesCase {
  const char* name;
  // The three pointers refer to members of one and the same record, so a write through enabled or
  // strength changes what object->IsActive() sees. The record must outlive the table of cases. For
  // Old Photo, strength points at grayscaleStrength.
  QVEffectsProperties* object;
  bool* enabled;
  double* strength;
  double defaultStrength;
  bool onBySwitchAlone;  // enabled with strength 0 is still active
};

TEST(EffectSettings, PropertiesObjectsDefaultOffAndFollowTheirOwnActivityRule) {
  EffectsOptions o;
  const std::vector<PropertiesCase> cases = {
      {"Black and White", &o.blackAndWhite, &o.blackAndWhite.enabled, &o.blackAndWhite.strength,
       1.0, false},
      {"Sepia", &o.sepia, &o.sepia.enabled, &o.sepia.strength, 1.0, false},
      {"Negative", &o.negative, &o.negative.enabled, &o.negative.strength, 1.0, false},
      {"Auto Levels", &o.autoLevels, &o.autoLevels.enabled, &o.autoLevels.strength, 100.0, true},
      {"Vintage", &o.vintage, &o.vintage.enabled, &o.vintage.strength, 0.5, true},
      {"Color Boost", &o.colorBoost, &o.colorBoost.enabled, &o.colorBoost.strength,
       0.33000001311302185, true},
      {"Sunglow", &o.sunglow, &o.sunglow.enabled, &o.sunglow.strength, 1.0, false},
      {"Redwood", &o.redwood, &o.redwood.enabled, &o.redwood.strength, 1.0, false},
      {"Electric", &o.electric, &o.electric.enabled, &o.electric.strength, 0.6499999761581421,
       false},
      {"Aqua", &o.aqua, &o.aqua.enabled, &o.aqua.strength, 0.5, false},
      {"Orchid Light", &o.orchidLight, &o.orchidLight.enabled, &o.orchidLight.strength, 1.0, false},
      // Amber and Nocturnal stay on through their brightness while the strength is 0.
      {"Amber", &o.amber, &o.amber.enabled, &o.amber.strength, 1.0, true},
      {"Nocturnal", &o.nocturnal, &o.nocturnal.enabled, &o.nocturnal.strength, 1.0, true},
      {"Old Photo", &o.oldPhoto, &o.oldPhoto.enabled, &o.oldPhoto.grayscaleStrength, 0.5, true},
      {"Resize", &o.resize, &o.resize.enabled, &o.resize.strength, 1.0, true},
      {"Pixelate", &o.pixelate, &o.pixelate.enabled, &o.pixelate.strength, 1.0, true},
      {"Unblur", &o.unblur, &o.unblur.enabled, &o.unblur.strength, 1.0, true},
      {"Noise Reduction", &o.noiseReduction, &o.noiseReduction.enabled, &o.noiseReduction.strength,
       1.0, true},
  };
  // The order matters: the construction values are checked before anything is written, then the
  // switch with strength 0, then the switch with a small strength, and last that SetDefaults
  // undoes both writes.
  for (const PropertiesCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(*c.strength, c.defaultStrength);
    EXPECT_FALSE(c.object->IsActive());
    *c.strength = 0;
    *c.enabled = true;
    // This is where the effects differ. Sepia with strength 0 is off, while Pixelate with strength
    // 0 is still on because its activity does not depend on the strength.
    EXPECT_EQ(c.object->IsActive(), c.onBySwitchAlone);
    *c.strength = 0.25;
    EXPECT_TRUE(c.object->IsActive());
    c.object->SetDefaults();
    EXPECT_FALSE(c.object->IsActive());
    EXPECT_EQ(*c.strength, c.defaultStrength);
  }
  // The exact single-precision constants, widened.
  EXPECT_EQ(o.vintage.vignetteSize, double{0.2f});
  EXPECT_EQ(o.vintage.vignetteStrength, double{0.4f});
  // These literals are 0.3f and 0.2f written out as doubles. The members hold the widened
  // single-precision values, so a comparison with plain 0.3 or 0.2 would fail.
  EXPECT_EQ(o.oldPhoto.dustStrength, 0.30000001192092896);
  EXPECT_EQ(o.oldPhoto.bleachStrength, 0.20000000298023224);
}

TEST(EffectSettings, VintageNeedsBleachOrVignettePixelateNeedsBlocksAmberNeedsAnAmount) {
  QVEffectsVintageProperties vintage;
  vintage.enabled = true;
  vintage.strength = 5;
  // A high strength does not help once both parts of the effect are off; either bleach or vignette
  // has to be on as well.
  vintage.bleachEnabled = vintage.vignetteEnabled = false;
  EXPECT_FALSE(vintage.IsActive());
  vintage.vignetteEnabled = true;
  EXPECT_TRUE(vintage.IsActive());

  QVEffectsPixelateProperties pixelate;
  pixelate.enabled = true;
  // A negative block size makes the effect inactive even with its switch on.
  pixelate.blockSize = -3;
  EXPECT_FALSE(pixelate.IsActive());

  QVEffectsAmberProperties amber;
  amber.enabled = true;
  // Strength and brightness are two independent amounts, and Amber is off only when both are 0, so
  // the brightness of 0.1 below brings it back.
  amber.strength = 0;
  amber.brightness = 0;
  EXPECT_FALSE(amber.IsActive());
  amber.brightness = 0.1;
  EXPECT_TRUE(amber.IsActive());
}

// A constructed record is neutral but not filled with usable defaults: opacities are -1, and
// fonts, palettes and amounts are empty or 0. Code that wants the user's values has to call
// SetDefaults or SetDefaultsAndSave afterwards.
TEST(EffectSettings, ConstructionValuesAreNotTheUserDefaults) {
  EffectsOptions o;
  EXPECT_STREQ(o.font, "");
  EXPECT_EQ(o.textOpacity, -1);
  EXPECT_EQ(o.imageOpacity, -1);
  EXPECT_EQ(o.vignetteSize, 0.0);
  EXPECT_EQ(o.vignetteStrength, 0.0);
  EXPECT_EQ(o.autoFixAmount, 0.0);
  EXPECT_EQ(o.brickCount, 0);
  EXPECT_EQ(o.brickPadding, 0.0f);
  EXPECT_STREQ(o.cartoonPalette, "");
  EXPECT_EQ(o.cartoonEdgeStrength, 0);
  EXPECT_EQ(o.resize.resize.upscale, 0);
  EXPECT_EQ(o.resize.effectsResize.upscale, 0);
  EXPECT_EQ(o.innerBorderColor, 0xFFFFF);
  EXPECT_EQ(o.textBackground, 0xFFFFFF);
  // -1 stands for no crop ratio. The crop counts as active as soon as the ratio differs from it,
  // so a change of this value would make a new record report an effect below.
  EXPECT_EQ(o.cropAspectRatio, -1.0f);
  EXPECT_TRUE(o.cropLandscape);
  EXPECT_TRUE(o.colorCurves.IsIdentity());
  EXPECT_FALSE(o.HasAnyEffect());
}

TEST_F(EffectSettingsWithFlags, SetDefaultsAndSaveGivesTheUserDefaultsUnderTheOpacityFlag) {
  for (const char* svar : {"MBNe", "MBNq"}) {
    SCOPED_TRACE(svar);
    SetSettingString("Software", "SVar", svar);
    // The expected opacity follows from the fourth letter of the stored string: "MBNe" gives 50
    // and "MBNq" gives 100.
    const int32_t opacity = svar[3] == 'e' ? 50 : 100;
    EffectsOptions o;
    // These members are filled with values that differ from their defaults, so the checks below
    // can tell a real reset from a member that was simply not touched.
    o.sourceFolder = "/src";
    o.password = "secret";
    o.textOutline = true;
    o.textOutlineColor = 0x123456;
    o.sepia.enabled = true;
    o.colorCurves.enabled = true;
    o.colorCurves.selectedChannel = 2;
    o.colorCurves.red.InsertPoint(100, 50);
    o.SetDefaultsAndSave();
    // These are the values that construction leaves empty, 0 or -1, so they prove that the
    // defaults were applied on top of the constructed record.
    EXPECT_STREQ(o.font, "Arial");
    EXPECT_EQ(o.textOpacity, opacity);
    EXPECT_EQ(o.imageOpacity, opacity);
    EXPECT_EQ(o.vignetteSize, 25.0);
    EXPECT_EQ(o.vignetteStrength, 100.0);
    EXPECT_EQ(o.autoFixAmount, 100.0);
    EXPECT_EQ(o.brickCount, 82);
    EXPECT_EQ(o.brickPadding, 0.15f);
    EXPECT_STREQ(o.cartoonPalette, "Colorful");
    EXPECT_EQ(o.cartoonEdgeStrength, 50);
    EXPECT_EQ(o.cartoonDetail, 50);
    EXPECT_EQ(o.resize.resize.upscale, 2);
    EXPECT_EQ(o.resize.effectsResize.upscale, 2);
    EXPECT_EQ(o.sourceFolder, "");
    EXPECT_STREQ(o.password, "");
    EXPECT_FALSE(o.sepia.enabled);
    EXPECT_FALSE(o.colorCurves.enabled);
    EXPECT_EQ(o.colorCurves.selectedChannel, 0);
    EXPECT_TRUE(o.colorCurves.IsIdentity());
    // The outline belongs to the watermark panel, which keeps it across a reset of all.
    EXPECT_TRUE(o.textOutline);
    EXPECT_EQ(o.textOutlineColor, 0x123456);
    // Saved: the store now holds the defaults.
    char text[260];
    // The fallbacks passed here and below, an empty string and 0, differ from the expected values,
    // so a key that was not saved cannot pass for a saved one.
    ASSERT_TRUE(GetSettingString("Options", "Font", "", text));
    EXPECT_STREQ(text, "Arial");
    EXPECT_EQ(GetSettingInt("Options", "Text opacity", 0), opacity);

    // The outline survived the reset and counts as an effect by itself, so it has to go off first.
    // After that the defaults hold no effect, although amounts such as the vignette strength of
    // 100 are set, because their switches are off.
    o.textOutline = false;
    EXPECT_FALSE(o.HasAnyEffect());
  }
}

TEST_F(EffectSettingsWithFlags, ResetTextWatermarkUsesTheOpacityFlag) {
  SetSettingString("Software", "SVar", "MBNe");
  EffectsOptions o;
  o.textEnabled = o.bold = o.textOutline = true;
  o.watermarkText = "hello";
  // The members get values that differ from what the reset should leave, among them -1, which is
  // the lowest background that Clamp lets through.
  o.textBackground = -1;
  o.textOutlineColor = 7;
  o.watermarkTextX = 33;
  o.ResetTextWatermark();
  // Unlike SetDefaultsAndSave, which keeps the outline and its colour, this reset clears both
  // along with the text and its styles.
  EXPECT_FALSE(o.textEnabled || o.bold || o.textOutline);
  EXPECT_STREQ(o.watermarkText, "");
  EXPECT_STREQ(o.font, "Arial");
  EXPECT_EQ(o.textOpacity, 50);
  EXPECT_EQ(o.textBackground, 0xFFFFFF);
  EXPECT_EQ(o.textOutlineColor, 0xFFFFFF);
  EXPECT_EQ(o.watermarkTextX, 0);
  EXPECT_EQ(o.textSizeDimension, 1);
}

TEST(EffectSettings, CopiesOwnTheirCurves) {
  EffectsOptions source;
  source.colorCurves.enabled = true;
  source.colorCurves.selectedChannel = 3;
  source.colorCurves.blue.InsertPoint(128, 200);
  // The table is computed from the points and is not updated by the test in any other place, so it
  // is filled here to give the comparison of entry 128 below a computed value to work with.
  source.colorCurves.blue.ComputeTable();
  source.watermarkText = "copy me";

  EffectsOptions copy(source);
  EffectsOptions assigned;
  assigned = source;
  // The same checks run on the copy constructor and on the assignment operator, since either one
  // could share the list of points with the source.
  for (EffectsOptions* target : {&copy, &assigned}) {
    EXPECT_TRUE(target->colorCurves.enabled);
    EXPECT_EQ(target->colorCurves.selectedChannel, 3);
    EXPECT_EQ(Points(target->colorCurves.blue), Points(source.colorCurves.blue));
    EXPECT_EQ(target->colorCurves.blue.table[128], source.colorCurves.blue.table[128]);
    EXPECT_STREQ(target->watermarkText, "copy me");
    // Editing the copy leaves the source alone.
    target->colorCurves.blue.points.First()->y = 99;
    target->colorCurves.blue.InsertPoint(10, 10);
  }
  EXPECT_EQ(Points(source.colorCurves.blue),
            (std::vector<std::pair<int, int>>{{0, 0}, {128, 200}, {255, 255}}));
  // Self-assignment keeps the record whole.
  EffectsOptions& same = source;
  // An assignment that emptied its own points before copying them from the other side would lose
  // them here. The count of 3 is the two end points and the one at 128.
  source = same;
  EXPECT_EQ(source.colorCurves.blue.points.Count(), 3u);
}

TEST(EffectSettings, CurvesAreIdentityByTheirPointsNotTheirTables) {
  QVEffectsColorCurvesProperties curves;
  curves.enabled = true;
  // A changed table entry does not count, because identity is judged by the points. Code that
  // writes only to the table therefore leaves the effect inactive.
  curves.green.table[7] = 200;
  EXPECT_TRUE(curves.IsIdentity());
  EXPECT_FALSE(curves.IsActive());
  curves.green.InsertPoint(0, 0);  // a third point, even a repeated one, is a change
  EXPECT_FALSE(curves.IsIdentity());
  EXPECT_TRUE(curves.IsActive());
  curves.SetDefaults();
  EXPECT_TRUE(curves.IsIdentity());
  EXPECT_FALSE(curves.enabled);
}

// Each case starts from a constructed record without the user's defaults. That is why the
// vignette's switch alone gives false here, as its strength is still 0, while the same switch is
// enough after SetDefaults.
TEST(EffectSettings, AnyEffectCountsEveryActiveSettingAndOnlyThose) {
  struct Case {
    const char* what;
    void (*set)(EffectsOptions&);
    bool expected;
  };
  const Case cases[] = {
      {"bold only", [](EffectsOptions& o) { o.bold = true; }, true},
      {"crop ratio", [](EffectsOptions& o) { o.cropAspectRatio = 1.5f; }, true},
      {"crop ratio NaN",
       [](EffectsOptions& o) { o.cropAspectRatio = std::numeric_limits<float>::quiet_NaN(); },
       true},
      {"text outline", [](EffectsOptions& o) { o.textOutline = true; }, true},
      {"oil paint without brush", [](EffectsOptions& o) { o.oilPaintEnabled = true; }, false},
      {"vignette without strength", [](EffectsOptions& o) { o.vignetteEnabled = true; }, false},
      {"brightness 0", [](EffectsOptions& o) { o.brightness.enabled = true; }, false},
      {"brightness NaN",
       [](EffectsOptions& o) {
         o.brightness.enabled = true;
         // NaN is unequal to 0 and also to the -1 of an unset crop ratio, so a test for a
         // different value counts it as active. A rewrite with greater-than comparisons would turn
         // both NaN cases into false.
         o.brightness.value = std::nan("");
       },
       true},
      {"value without switch", [](EffectsOptions& o) { o.exposure.value = 1; }, false},
      {"identity curves enabled", [](EffectsOptions& o) { o.colorCurves.enabled = true; }, false},
      {"sepia strength 0",
       [](EffectsOptions& o) {
         o.sepia.enabled = true;
         o.sepia.strength = 0;
       },
       false},
      {"noise reduction", [](EffectsOptions& o) { o.noiseReduction.enabled = true; }, true},
      {"rotation", [](EffectsOptions& o) { o.rotation = 3; }, true},
      {"resize", [](EffectsOptions& o) { o.resize.enabled = true; }, true},
  };
  for (const Case& c : cases) {
    EffectsOptions o;
    c.set(o);
    EXPECT_EQ(o.HasAnyEffect(), c.expected) << c.what;
  }
}

TEST(EffectSettings, ClampBringsRangedMembersIntoRange) {
  struct Case {
    const char* what;
    void (*set)(EffectsOptions&);
    void (*check)(const EffectsOptions&);
  };
  const Case cases[] = {
      {"rotation 8 is a flip", [](EffectsOptions& o) { o.rotation = 8; },
       [](const EffectsOptions& o) {
         // The rotation values 8 and 9 are moved over to the flip member, as 1 and 2, and the
         // rotation itself goes back to 0.
         EXPECT_EQ(o.rotation, 0);
         EXPECT_EQ(o.flip, 1);
       }},
      {"rotation 9 is the other flip", [](EffectsOptions& o) { o.rotation = 9; },
       [](const EffectsOptions& o) {
         EXPECT_EQ(o.rotation, 0);
         EXPECT_EQ(o.flip, 2);
       }},
      {"rotation 12 stops at 9",
       [](EffectsOptions& o) {
         o.rotation = 12;
         o.flip = 3;
       },
       [](const EffectsOptions& o) {
         // The move to a flip looks at the value as it came in. 12 is only limited to 9, so it
         // stays a rotation and the flip of 3 is kept.
         EXPECT_EQ(o.rotation, 9);
         EXPECT_EQ(o.flip, 3);
       }},
      {"negative rotation", [](EffectsOptions& o) { o.rotation = INT32_MIN; },
       [](const EffectsOptions& o) { EXPECT_EQ(o.rotation, 0); }},
      {"opacities",
       [](EffectsOptions& o) {
         o.textOpacity = -1;
         o.imageOpacity = 3;
       },
       [](const EffectsOptions& o) {
         // The text opacity keeps its construction value of -1, whereas an image opacity of 3 is
         // raised to the lower limit of 5.
         EXPECT_EQ(o.textOpacity, -1);
         EXPECT_EQ(o.imageOpacity, 5);
       }},
      {"crop",
       [](EffectsOptions& o) {
         o.cropWidth = 2;
         o.cropHeight = 300;
         o.cropX1 = -4;
       },
       [](const EffectsOptions& o) {
         // The crop size is held between 5 and 100, so 2 and 300 end at the two limits, and the
         // offset cannot go below 0.
         EXPECT_EQ(o.cropWidth, 5);
         EXPECT_EQ(o.cropHeight, 100);
         EXPECT_EQ(o.cropX1, 0);
       }},
      {"resize",
       [](EffectsOptions& o) {
         o.resize.resize.scaleOptions = 7;
         o.resize.resize.percent = 0;
         o.resize.resize.width = INT32_MAX;
         o.resize.resize.upscale = -2;
         o.resize.effectsResize.percent = 0;
       },
       [](const EffectsOptions& o) {
         // Each member stops at its nearest limit instead of returning to a default: mode 7
         // becomes 4, the last mode, and the largest integer becomes 32767.
         EXPECT_EQ(o.resize.resize.scaleOptions, 4);
         EXPECT_EQ(o.resize.resize.percent, 1);
         EXPECT_EQ(o.resize.resize.width, 32767);
         EXPECT_EQ(o.resize.resize.upscale, 0);
         EXPECT_EQ(o.resize.effectsResize.percent, 0);  // the second request is free
       }},
      {"watermark",
       [](EffectsOptions& o) {
         o.textColor = -5;
         o.textBackground = -7;
         o.textSize = 1000;
         o.watermarkImageY = 10000;
         o.imageSize = 0;
       },
       [](const EffectsOptions& o) {
         EXPECT_EQ(o.textColor, 0);
         // The two colours have different lower limits: the text colour stops at 0, but the
         // background may be -1.
         EXPECT_EQ(o.textBackground, -1);
         EXPECT_EQ(o.textSize, 100);
         EXPECT_EQ(o.watermarkImageY, 9900);
         EXPECT_EQ(o.imageSize, 5);
       }},
      {"strengths are left alone", [](EffectsOptions& o) { o.sepia.strength = 1e300; },
       [](const EffectsOptions& o) { EXPECT_EQ(o.sepia.strength, 1e300); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new record for each case keeps a value set by one case from hiding an error in the next.
    EffectsOptions o;
    c.set(o);
    o.Clamp();
    c.check(o);
  }
}

TEST(EffectSettings, ScaleByPercentShrinksAbsoluteSizes) {
  EffectsOptions o;
  o.resize.resize.width = 0;
  o.resize.resize.height = 0;
  o.resize.resize.percent = 1;
  // A width or height of 0 means not given and has to stay 0. The percentage of 1 would be halved
  // to 0.5 but is held at 1.
  o.ScaleByPercent(50);
  EXPECT_EQ(o.resize.resize.width, 0);
  EXPECT_EQ(o.resize.resize.height, 0);
  EXPECT_EQ(o.resize.resize.percent, 1);

  o.resize.resize.width = 801;
  o.resize.resize.height = 1;
  o.resize.resize.percent = 250;
  o.resize.resize.longSide = 1;
  o.textSizeAbsolute = 30;
  o.ScaleByPercent(50);
  // 801 halves to 400.5, which is cut to 400. A height of 1 would become 0.5 and is kept at 1,
  // since 0 would change its meaning to not given. The long side has no such lower limit and drops
  // from 1 to 0.
  EXPECT_EQ(o.resize.resize.width, 400);
  EXPECT_EQ(o.resize.resize.height, 1);
  EXPECT_EQ(o.resize.resize.percent, 125);
  EXPECT_EQ(o.resize.resize.longSide, 0);
  EXPECT_EQ(o.textSizeAbsolute, 15);

  // Values that an edited store can carry neither overflow nor wrap.
  o.resize.resize.width = INT32_MAX;
  o.resize.resize.percent = INT32_MIN;
  o.ScaleByPercent(300);
  // Three times the largest integer stops at that integer instead of wrapping to a negative width,
  // and a strongly negative percentage ends at the lower limit of 1.
  EXPECT_EQ(o.resize.resize.width, INT32_MAX);
  EXPECT_EQ(o.resize.resize.percent, 1);
}

TEST(EffectSettings, ScaleApplyEffectsStartsOrFollowsTheSecondResize) {
  QVEffectsResizeProperties resize;
  resize.SetDefaults();
  resize.resize.width = 640;
  resize.resize.scaleOptions = ResizeModeCustomSize;
  // Turning the option on starts the second request afresh: the 640 and the custom mode of the
  // first request are not carried over, and its upscale is 0 rather than the user's default of 2.
  resize.SetScaleApplyEffects(true);
  EXPECT_TRUE(resize.scaleApplyEffects);
  EXPECT_EQ(resize.effectsResize.width, 0);
  EXPECT_EQ(resize.effectsResize.percent, 100);
  EXPECT_EQ(resize.effectsResize.upscale, 0);
  EXPECT_TRUE(resize.effectsResize.keepAspectRatio && resize.effectsResize.autoHeight);
  // Turning the option off copies the first request over the second, so the two agree again and
  // anything entered in the second is lost.
  resize.SetScaleApplyEffects(false);
  EXPECT_EQ(resize.effectsResize.width, 640);
  EXPECT_EQ(resize.effectsResize.scaleOptions, ResizeModeCustomSize);
  EXPECT_EQ(resize.effectsResize.upscale, 2);
}

}  // namespace
