// Effects by name (the activity test and the reset of one effect) and the Resize effect's
// geometry: target sizes per mode, scale factors, the super-resolution test, resolutions and
// unit conversions.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "../base/SettingsTestSupport.h"
#include "base/settings/LSettings.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "options/EffectNames.h"
#include "options/EffectsOptions.h"
#include "options/ResizeGeometry.h"

namespace {

using EffectNameSettings = qvtest::SettingsTest;

// Settings that make the effect of each index active, from the user's defaults.
void TurnOn(EffectsOptions& o, int index) {
  // These settings rely on SetDefaults having run first: vignetteEnabled alone is enough only
  // because the user's defaults carry a non-zero strength, while a freshly constructed record has
  // strength 0 and stays inactive. The cases touch separate members, so all the effects can be on
  // in one record at once. An index without a case changes nothing here, and the ASSERT_TRUE in
  // the reset test then fails, so a new effect needs its own case.
  switch (index) {
    case EffectResize:
      o.resize.enabled = true;
      break;
    case EffectCrop:
      o.cropAspectRatio = 1.0f;
      break;
    case EffectFlip:
      o.flip = 1;
      break;
    case EffectRotate:
      o.rotation = 2;
      break;
    case EffectWatermarkText:
      // A style flag such as italic is enough to make the text watermark count as active, without
      // textEnabled.
      o.italic = true;
      break;
    case EffectWatermarkImage:
      o.showImage = true;
      break;
    case EffectFilter:
      o.filterEnabled = true;
      break;
    case EffectOilPaint:
      // The switch without a brush does not count as an active oil paint, so both members are set.
      o.oilPaintEnabled = true, o.oilPaintBrush = 3;
      break;
    case EffectVignette:
      o.vignetteEnabled = true;
      break;
    case EffectAutoFix:
      o.autoFixEnabled = true;
      break;
    case EffectBrick:
      o.brickEnabled = true;
      break;
    case EffectBorder:
      o.borderEnabled = true;
      break;
    case EffectCartoon:
      o.cartoonEnabled = true;
      break;
    case EffectSharpen:
      o.sharpenEnabled = true;
      break;
    case EffectTemperature:
      // A negative amount counts as active just like the positive ones in the cases below, whereas
      // a brightness of 0 with its switch on does not.
      o.temperature.enabled = true, o.temperature.value = -1;
      break;
    case EffectBrightness:
      o.brightness.enabled = true, o.brightness.value = 1;
      break;
    case EffectContrast:
      o.contrast.enabled = true, o.contrast.value = 1;
      break;
    case EffectExposure:
      o.exposure.enabled = true, o.exposure.value = 1;
      break;
    case EffectSaturation:
      o.saturation.enabled = true, o.saturation.value = 1;
      break;
    case EffectColorCurves:
      o.colorCurves.enabled = true;
      // Enabled curves that hold only their two end points are an identity and count as off. The
      // extra point at 10, 20 is what makes the effect active.
      o.colorCurves.rgb.InsertPoint(10, 20);
      break;
    case EffectBlackAndWhite:
      o.blackAndWhite.enabled = true;
      break;
    case EffectSepia:
      o.sepia.enabled = true;
      break;
    case EffectNegative:
      o.negative.enabled = true;
      break;
    case EffectAutoLevels:
      o.autoLevels.enabled = true;
      break;
    case EffectSunglow:
      o.sunglow.enabled = true;
      break;
    case EffectRedwood:
      o.redwood.enabled = true;
      break;
    case EffectElectric:
      o.electric.enabled = true;
      break;
    case EffectAqua:
      o.aqua.enabled = true;
      break;
    case EffectOrchidLight:
      o.orchidLight.enabled = true;
      break;
    case EffectColorBoost:
      o.colorBoost.enabled = true;
      break;
    case EffectAmber:
      o.amber.enabled = true;
      break;
    case EffectNocturnal:
      o.nocturnal.enabled = true;
      break;
    case EffectVintage:
      o.vintage.enabled = true;
      break;
    case EffectOldPhoto:
      o.oldPhoto.enabled = true;
      break;
    case EffectPixelate:
      o.pixelate.enabled = true;
      break;
    case EffectUnblur:
      o.unblur.enabled = true;
      break;
    case EffectNoiseReduction:
      o.noiseReduction.enabled = true;
      break;
  }
}

// Resetting the Filter effect also turns off the effects listed here. Black and White, Sepia,
// Negative, Auto Levels and Vintage are left out on purpose of the check: they must survive a
// Filter reset, and adding one of them would change the expected result for that reset.
bool ResetByFilter(int index) {
  switch (index) {
    case EffectFilter:
    case EffectColorBoost:
    case EffectSunglow:
    case EffectRedwood:
    case EffectElectric:
    case EffectAqua:
    case EffectOrchidLight:
    case EffectAmber:
    case EffectNocturnal:
    case EffectOldPhoto:
      return true;
    default:
      return false;
  }
}

// Each pass builds a record with all the effects on, resets one and then checks all 37 again, so a
// reset that reaches into a neighbour's members shows up as a pair of indices in the failure
// message.
TEST_F(EffectNameSettings, ResettingOneEffectTurnsOffThatEffectAlone) {
  SetSettingString("Software", "SVar", "MBNe");
  for (int reset = 0; reset < kEffectNameCount; ++reset) {
    EffectsOptions o;
    o.SetDefaults();
    for (int index = 0; index < kEffectNameCount; ++index) {
      // The check comes just before the effect is turned on, while the lower indices are already
      // active. It therefore also proves that turning those on did not activate this one by way of
      // a shared member.
      EXPECT_FALSE(o.IsEffectIndexActive(index)) << index;
      TurnOn(o, index);
    }
    for (int index = 0; index < kEffectNameCount; ++index) {
      ASSERT_TRUE(o.IsEffectIndexActive(index)) << index;
    }
    o.ResetEffectIndex(reset);
    for (int index = 0; index < kEffectNameCount; ++index) {
      // The expected result is off for the reset index itself and, when that index is Filter, for
      // its group too. The relation runs one way: resetting Sunglow, for example, must leave
      // Filter on.
      const bool goesOff = index == reset || (reset == EffectFilter && ResetByFilter(index));
      EXPECT_EQ(o.IsEffectIndexActive(index), !goesOff) << "reset " << reset << ", " << index;
    }
  }
  EffectsOptions o;
  // Indices just outside the range at both ends are accepted and must not touch memory beyond the
  // table; the activity test answers false for them.
  o.ResetEffectIndex(-1);
  o.ResetEffectIndex(kEffectNameCount);
  EXPECT_FALSE(o.IsEffectIndexActive(kEffectNameCount));
}

TEST_F(EffectNameSettings, ResetValuesOfTheirOwn) {
  SetSettingString("Software", "SVar", "MBNq");
  EffectsOptions o;
  o.SetDefaults();
  o.vignetteEnabled = true;
  o.vignetteSize = 40;
  o.vignetteColor = 0x112233;
  ASSERT_TRUE(o.IsEffectActive("Vignette"));
  o.ResetEffect("Vignette");
  // The reset switches the vignette off through a strength of 0 but keeps the chosen size and
  // colour, so it does not restore the user's default strength of 100.
  EXPECT_EQ(o.vignetteStrength, 0.0);
  EXPECT_EQ(o.vignetteSize, 40);
  EXPECT_EQ(o.vignetteColor, 0x112233);
  EXPECT_FALSE(o.IsEffectActive("Vignette"));

  o.showImage = true;
  o.imageOpacity = 20;
  o.watermarkImagePath = "/w.png";
  o.ResetEffect("Watermark Image");
  // 100 is also the default opacity that the settings tests expect under this same SVar value.
  EXPECT_EQ(o.imageOpacity, 100);
  EXPECT_EQ(o.watermarkImagePath, "");

  o.brickCount = 5;
  o.cropWidth = 50;
  o.ResetEffect("Brick");
  o.ResetEffect("Crop");
  EXPECT_EQ(o.brickCount, 82);
  // The reset width of 1 lies below the range that Clamp enforces, where a width of 2 is raised to
  // 5.
  EXPECT_EQ(o.cropWidth, 1);

  o.resize.resize.upscale = 0;
  o.ResetEffect("Resize");
  // The reset goes to the user's default of 2, not to the construction value of 0.
  EXPECT_EQ(o.resize.resize.upscale, 2);

  // Unknown names and other letter cases change nothing and are never active.
  o.sepia.enabled = true;
  // Names are compared with their letter case, so "sepia" misses the effect that was just enabled,
  // and a null name is ignored.
  o.ResetEffect("sepia");
  o.ResetEffect(nullptr);
  EXPECT_TRUE(o.IsEffectActive("Sepia"));
  o.blackAndWhite.enabled = true;
  EXPECT_TRUE(o.IsEffectActive("Black and White"));
  EXPECT_FALSE(o.IsEffectActive("black and white"));
  EXPECT_FALSE(o.IsEffectActive("Black And White"));
  EXPECT_FALSE(o.IsEffectActive(""));
}

// The first and last names together with the count pin the positions that the loops above run
// over: 37 names occupy indices 0 to 36. A new effect moves the last position and the count, and
// both expectations have to follow.
TEST(EffectNames, TheListInItsOrder) {
  EXPECT_EQ(FindEffectName("Resize"), 0);
  EXPECT_EQ(FindEffectName("Noise Reduction"), kEffectNameCount - 1);
  EXPECT_EQ(kEffectNameCount, 37);
  EXPECT_STREQ(GetEffectName(EffectOrchidLight), "Orchid Light");
  EXPECT_STREQ(GetEffectName(EffectElectric), "Electric");
  EXPECT_EQ(GetEffectName(-1), nullptr);
  EXPECT_EQ(GetEffectName(kEffectNameCount), nullptr);
  // This function takes the flag as an argument, so both names can be checked in one process
  // without the reading that is kept for the process.
  EXPECT_STREQ(AutoFixEffectNameFor(true), "Auto Fix");
  EXPECT_STREQ(AutoFixEffectNameFor(false), "Auto Color & Contrast");
}

// The naming flag is read once per process, so each reading runs in a process of its own.
TEST_F(EffectNameSettings, TheAutoFixNameFollowsItsFlagForTheWholeProcess) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    // The flag has to be stored before the child process starts, because the first lookup inside
    // the child fixes the name.
    SetSettingString("Software", "SVar", on ? "IYjb" : "IYjn");
    // The checks are folded into one result because the child reports back through the lambda's
    // return value.
    const bool ok = qvtest::RunInProcesses(1, [on](int) {
      EffectsOptions o;
      o.autoFixEnabled = true;
      o.autoFixAmount = 100;
      const char* current = on ? "Auto Fix" : "Auto Color & Contrast";
      const char* other = on ? "Auto Color & Contrast" : "Auto Fix";
      bool good = o.IsEffectActive(current) && !o.IsEffectActive(other) &&
                  strcmp(GetEffectName(EffectAutoFix), current) == 0;
      // A later change of the flag does not rename the effect.
      SetSettingString("Software", "SVar", on ? "IYjn" : "IYjb");
      // With the flag now reversed, the name fixed earlier must still find the effect and the
      // other name must give -1. The reset that follows uses the earlier name for the same reason.
      good = good && o.IsEffectActive(current) && FindEffectName(other) == -1;
      o.ResetEffect(current);
      return good && !o.autoFixEnabled && o.autoFixAmount == 0.0;
    });
    EXPECT_TRUE(ok);
  }
}

// The fields from mode to keepAspect are the request, w, h and dpi describe the source image, and
// expectW and expectH are the result. A width, height or long side of 0 means that the value was
// not given.
struct TargetCase {
  const char* what;
  int32_t mode, width, height, percent, longSide, frame;
  bool keepAspect;
  const char* svar;
  int32_t w, h, dpi;
  int32_t expectW, expectH;
};

TEST_F(EffectNameSettings, TargetSizesPerMode) {
  // 1 % of 50 x 20 would be 0.5 x 0.2 pixels, yet neither side may reach 0, hence 2 x 1. In aspect
  // mode 100 wide from 3 x 1 needs a height of 33.3, which becomes 34. Frame 10 at 300 dpi is 1200
  // x 1800 and lies down only for a source wider than it is high, so a square one gets the
  // standing form. 8.4f times 100 falls just under 840 and is cut to 839.
  const TargetCase cases[] = {
      {"1 % of 50 x 20 keeps a pixel", 0, 0, 0, 1, 0, 0, true, "", 50, 20, 72, 2, 1},
      {"50 %", 0, 0, 0, 50, 0, 0, true, "", 1000, 750, 72, 500, 375},
      {"long side", 1, 0, 0, 100, 500, 0, true, "", 1000, 750, 72, 500, 375},
      {"long side 0 keeps the size", 1, 0, 0, 100, 0, 0, true, "", 1000, 750, 72, 1000, 750},
      // Exactly the long side asked for, standing or lying (a phone's photo turned by its Exif).
      {"long side of a photo", 1, 0, 0, 100, 1600, 0, true, "", 2576, 1932, 72, 1600, 1200},
      {"long side of a turned photo", 1, 0, 0, 100, 1600, 0, true, "", 1932, 2576, 72, 1200, 1600},
      {"long side of a 3:2 photo", 1, 0, 0, 100, 1000, 0, true, "", 4032, 3024, 72, 1000, 750},
      {"aspect, width given", 2, 800, 0, 100, 0, 0, true, "", 1000, 750, 72, 800, 600},
      {"aspect, height given", 2, 0, 300, 100, 0, 0, true, "", 1000, 750, 72, 400, 300},
      {"aspect, both given", 2, 800, 300, 100, 0, 0, true, "", 1000, 750, 72, 800, 300},
      {"aspect, none given", 2, 0, 0, 100, 0, 0, true, "", 1000, 750, 72, 1000, 750},
      {"aspect rounds up", 2, 100, 0, 100, 0, 0, true, "", 3, 1, 72, 100, 34},
      {"4 x 6 in landscape", 3, 0, 0, 100, 0, 10, true, "", 3000, 2000, 300, 1800, 1200},
      {"4 x 6 in portrait", 3, 0, 0, 100, 0, 10, true, "", 2000, 3000, 300, 1200, 1800},
      {"4 x 6 in square", 3, 0, 0, 100, 0, 10, true, "", 500, 500, 300, 1200, 1800},
      {"8.4 x 14 in single precision", 3, 0, 0, 100, 0, 0, true, "", 10, 20, 100, 839, 1400},
      {"frame outside the table", 3, 0, 0, 100, 0, 99, true, "", 10, 20, 100, 839, 1400},
      {"predefined at 0 dpi keeps the size", 3, 0, 0, 100, 0, 10, true, "", 30, 20, 0, 30, 20},
      {"custom, flag off", 4, 640, 0, 100, 0, 0, true, "Qt7u", 1000, 750, 72, 640, 750},
      {"custom, flag on fills", 4, 640, 0, 100, 0, 0, true, "Qt7i", 1000, 750, 72, 640, 480},
      {"custom, flag on, free aspect", 4, 640, 0, 100, 0, 0, false, "Qt7i", 1000, 750, 72, 640,
       750},
      {"unknown mode gets the guard", 9, 0, 0, 100, 0, 0, true, "", 50, 20, 72, 2, 1},
      {"empty image", 0, 0, 0, 50, 0, 0, true, "", 0, 20, 72, 0, 20},
      {"huge percent saturates", 0, 0, 0, INT32_MAX, 0, 0, true, "", 1000, 750, 72, INT32_MAX,
       INT32_MAX},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The flag is written anew for each case and must be read on each call, since the custom cases
    // expect 640 x 750 with it off and 640 x 480 with it on within the same process.
    SetSettingString("Software", "SVar", c.svar);
    QVEffectsResizeProperties resize;
    resize.resize.scaleOptions = c.mode;
    resize.resize.width = c.width;
    resize.resize.height = c.height;
    resize.resize.percent = c.percent;
    resize.resize.longSide = c.longSide;
    resize.resize.predefinedFrame = c.frame;
    resize.resize.keepAspectRatio = c.keepAspect;
    int32_t w = c.w, h = c.h;
    // The two sizes are in-out arguments: they enter as the source size and leave as the target.
    resize.GetTargetSize(w, h, c.dpi);
    EXPECT_EQ(w, c.expectW);
    EXPECT_EQ(h, c.expectH);
  }
}

TEST(EffectNames, RecordTargetsTurnWithTheRotationAndReadTheImageResolution) {
  EffectsOptions o;
  o.resize.resize.scaleOptions = ResizeModePredefinedSize;
  o.resize.resize.predefinedFrame = 10;
  int32_t w = 3000, h = 2000;
  // Without a rotation 3000 x 2000 would get the lying frame, 1800 x 1200. Rotation 6 makes the
  // picture stand, so the frame must be chosen for the turned picture and comes out as 1200 x
  // 1800.
  o.rotation = 6;
  o.GetResizeTarget(w, h, 300);
  EXPECT_EQ(w, 1200);
  EXPECT_EQ(h, 1800);

  LImageBuffer image;
  int32_t iw = -5, ih = -5;
  o.GetResizeTargetForImage(image, iw, ih);
  EXPECT_EQ(iw, -5);  // an invalid image leaves the outputs alone
  ASSERT_TRUE(image.Create(300, 200, PixelFormatBGRA32));
  // The image stores pixels per metre: 3780 x 0.0254 is 96.01, so 96 dpi. Frame 10 then measures 4
  // x 96 = 384 by 6 x 96 = 576, lying because the image is 300 x 200.
  image.SetResolutionX(3780);  // 96 dpi
  o.rotation = 0;
  o.GetResizeTargetForImage(image, iw, ih);
  EXPECT_EQ(iw, 576);
  EXPECT_EQ(ih, 384);
}

TEST(EffectNames, TheSuperResolutionUpscalerAppliesOnlyToEnlargements) {
  EffectsOptions o;
  o.resize.SetDefaults();
  o.resize.enabled = true;
  o.resize.resize.percent = 200;
  int32_t w = 100, h = 100;
  // The call succeeds only if the resize is enabled, its upscale setting is 2 and the target is
  // larger in both directions. The blocks below break these conditions one at a time.
  EXPECT_TRUE(o.GetUpscaleTarget(w, h, 0));
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 200);

  o.resize.resize.percent = 100;
  w = h = 100;
  EXPECT_FALSE(o.GetUpscaleTarget(w, h, 0));
  EXPECT_EQ(w, 100);

  o.resize.resize.percent = 300;
  o.resize.resize.upscale = 1;
  EXPECT_FALSE(o.GetUpscaleTarget(w, h, 0));
  o.resize.resize.upscale = 2;
  o.resize.enabled = false;
  EXPECT_FALSE(o.GetUpscaleTarget(w, h, 0));

  // Taller only is not an enlargement in both directions.
  o.resize.enabled = true;
  o.resize.resize.scaleOptions = ResizeModeCustomSize;
  o.resize.resize.width = 100;
  o.resize.resize.height = 400;
  EXPECT_FALSE(o.GetUpscaleTarget(w, h, 0));
}

TEST(EffectNames, ScaleFactorsPerMode) {
  struct Case {
    int32_t mode, width, height, percent, longSide;
    int32_t w, h;
    float expectX, expectY;
  };
  // In aspect mode 500 x 500 for 1000 x 750 gives the single factor 0.5, although 500 / 750 is
  // 0.67. Custom size keeps two factors, 500 / 1000 and 1500 / 750. The predefined frame is not
  // laid down here as it is in GetResizeTarget: 3000 x 2000 gives 1200 / 3000 = 0.4 and 1800 /
  // 2000 = 0.9.
  const Case cases[] = {
      {0, 0, 0, 50, 0, 1000, 750, 0.5f, 0.5f},       {1, 0, 0, 100, 500, 1000, 750, 0.5f, 0.5f},
      {2, 800, 0, 100, 0, 1000, 750, 0.8f, 0.8f},    {2, 500, 500, 100, 0, 1000, 750, 0.5f, 0.5f},
      {4, 500, 1500, 100, 0, 1000, 750, 0.5f, 2.0f}, {3, 0, 0, 100, 0, 3000, 2000, 0.4f, 0.9f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EffectsOptions o;
    o.resize.resize.scaleOptions = c.mode;
    o.resize.resize.width = c.width;
    o.resize.resize.height = c.height;
    o.resize.resize.percent = c.percent;
    o.resize.resize.longSide = c.longSide;
    o.resize.resize.predefinedFrame = 10;
    float sx = -1, sy = -1;
    o.GetResizeScale(c.w, c.h, sx, sy, 300);
    EXPECT_FLOAT_EQ(sx, c.expectX);
    EXPECT_FLOAT_EQ(sy, c.expectY);
  }
  EffectsOptions o;
  o.resize.resize.scaleOptions = ResizeModeLongSide;
  float sx = -1, sy = -1;
  // Neither a long side left at its construction value nor an empty image yields a factor, and the
  // outputs keep what the caller put in them, so callers must initialise them.
  o.GetResizeScale(100, 100, sx, sy, 72);
  o.GetResizeScale(0, 100, sx, sy, 72);
  EXPECT_EQ(sx, -1);
  EXPECT_EQ(sy, -1);
}

TEST(EffectNames, ResolutionsAndUnits) {
  EXPECT_EQ(DpiFromPixelsPerMetre(3780), 96);
  EXPECT_EQ(DpiFromPixelsPerMetre(2835), 72);
  EXPECT_EQ(DpiFromPixelsPerMetre(0), 72);
  // 11811 x 0.0254 is 299.9994, so the result has to be rounded; cutting it would give 299. A
  // resolution of 0 falls back to 72.
  EXPECT_EQ(DpiFromPixelsPerMetre(11811), 300);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct ToPixels {
    int32_t unit;
    uint64_t dpi;
    double value;
    uint64_t pixels;
  };
  // Physical units are rounded: 1 mm at 96 dpi is 3.78 pixels and gives 4, 1 cm at 72 dpi is 28.35
  // and gives 28. Pixels are cut instead, 12.9 to 12, and an unknown unit is treated like pixels.
  // Negative values, NaN and a resolution of 0 give 0, and a value too large for the type stops at
  // UINT64_MAX.
  const ToPixels toPixels[] = {
      {SizeUnitCentimetres, 300, 2.54, 300},
      {SizeUnitMillimetres, 0, 10, 0},
      {SizeUnitInches, 72, 1.5, 108},
      {SizeUnitMillimetres, 300, 25.4, 300},
      {SizeUnitPixels, 0, 12.9, 12},
      {SizeUnitMillimetres, 96, 1, 4},
      {SizeUnitCentimetres, 72, 1, 28},
      {SizeUnitInches, 0, 5, 0},
      {SizeUnitCentimetres, 300, -1, 0},
      {SizeUnitInches, 300, nan, 0},
      {SizeUnitInches, 300, 1e300, UINT64_MAX},
      {7, 300, 3.99, 3},
  };
  for (const ToPixels& c : toPixels) {
    EXPECT_EQ(ConvertUnitsToPixels(c.unit, c.dpi, c.value), c.pixels)
        << c.unit << " " << c.dpi << " " << c.value;
  }
  EXPECT_DOUBLE_EQ(ConvertPixelsToUnits(SizeUnitInches, 300, 300), 1.0);
  EXPECT_DOUBLE_EQ(ConvertPixelsToUnits(SizeUnitCentimetres, 300, 300), 2.54);
  EXPECT_DOUBLE_EQ(ConvertPixelsToUnits(SizeUnitMillimetres, 150, 300), 12.7);
  // A resolution of 0 gives 0 rather than a division by zero, while the pixel unit does not use
  // the resolution at all.
  EXPECT_EQ(ConvertPixelsToUnits(SizeUnitMillimetres, 150, 0), 0.0);
  EXPECT_EQ(ConvertPixelsToUnits(SizeUnitPixels, 17, 0), 17.0);
  // Round trips through the physical units land on the same pixel count.
  for (int32_t unit : {SizeUnitInches, SizeUnitCentimetres, SizeUnitMillimetres}) {
    for (int32_t pixels : {1, 99, 1234, 32767}) {
      // The way back may land a hair below the whole number in floating point, so this holds only
      // because physical units are rounded and not cut.
      EXPECT_EQ(ConvertUnitsToPixels(unit, 300, ConvertPixelsToUnits(unit, pixels, 300)),
                uint64_t(pixels))
          << unit << " " << pixels;
    }
  }
  EXPECT_STREQ(GetResizeModeName(ResizeModePredefinedSize), "Predefined size");
  EXPECT_EQ(GetResizeModeName(5), nullptr);
  EXPECT_EQ(GetPredefinedSize(2).longSide, 46.8f);
  // An index outside the table gives the 8.4 x 14 entry, the same fallback that frame 99 shows in
  // the target sizes.
  EXPECT_EQ(GetPredefinedSize(-3).shortSide, 8.4f);
}

}  // namespace
