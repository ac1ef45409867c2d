/*
 * Turns effect names into indexes and back, and uses those indexes to test or reset single effects
 * of a record. The members that take a name pass it through FindEffectName and hand the index to a
 * switch, where -1 for an unknown name ends in the default branch. The name table, the enum in the
 * header and both switches share one numbering, so a new effect needs its place in all of them, at
 * the same position in table and enum. One name depends on a feature flag and is settled once for
 * the process.
 */
#include "options/EffectNames.h"

#include <cstring>
#include <mutex>

#include "base/settings/QVFeatures.h"
#include "options/EffectsOptions.h"

namespace {

// The auto-fix entry is filled in from the naming flag.
constexpr const char* kEffectNames[kEffectNameCount] = {
    "Resize",
    "Crop",
    "Flip",
    "Rotate",
    "Watermark Text",
    "Watermark Image",
    "Filter",
    "Oil Paint",
    "Vignette",
    nullptr,
    "Brick",
    "Border",
    "Cartoon",
    "Sharpen",
    "Temperature",
    "Brightness",
    "Contrast",
    "Exposure",
    "Saturation",
    "Color Curves",
    "Black and White",
    "Sepia",
    "Negative",
    "Auto Levels",
    "Sunglow",
    "Redwood",
    "Electric",
    "Aqua",
    "Orchid Light",
    "Color Boost",
    "Amber",
    "Nocturnal",
    "Vintage",
    "Old Photo",
    "Pixelate",
    "Unblur",
    "Noise Reduction",
};

// Guards gAutoFixName, which is null until the first GetAutoFixEffectName call. A thread returning
// from call_once sees the finished write, so the pointer needs no lock of its own.
std::once_flag gAutoFixNameOnce;
const char* gAutoFixName = nullptr;

}  // namespace

// Looks up no flag itself, which lets FindEffectName compare against both possible names first.
// The results are string literals: nobody frees them.
const char* AutoFixEffectNameFor(bool flagOn) {
  return flagOn ? "Auto Fix" : "Auto Color & Contrast";
}

const char* GetAutoFixEffectName() {
  // Later calls skip the lambda, so a flag that changes while the process runs does not rename the
  // effect halfway through.
  std::call_once(gAutoFixNameOnce, [] {
    gAutoFixName = AutoFixEffectNameFor(IsFeatureOn(Features::kAutoFixNamedEnhance));
  });
  return gAutoFixName;
}

const char* GetEffectName(int index) {
  // Has to come before the table read: index 37 equals kEffectNameCount and already lies past the
  // last entry.
  if (index < 0 || index >= kEffectNameCount) return nullptr;
  // The table holds null at EffectAutoFix, so reading it directly would return null for a valid
  // index.
  return index == EffectAutoFix ? GetAutoFixEffectName() : kEffectNames[index];
}

int FindEffectName(const char* name) {
  // A null name counts as unknown, so IsEffectActive answers false for it and ResetEffect changes
  // nothing.
  if (!name) return -1;
  for (int index = 0; index < kEffectNameCount; ++index) {
    // The null test skips the auto-fix slot, which strcmp must not be given. "Sepia" yields 21
    // here, while "sepia" matches nothing and ends at -1.
    if (kEffectNames[index] && strcmp(kEffectNames[index], name) == 0) return index;
  }
  // Only a name that could be the auto-fix effect's asks the naming flag.
  if (strcmp(name, AutoFixEffectNameFor(true)) == 0 ||
      strcmp(name, AutoFixEffectNameFor(false)) == 0) {
    // With the flag on, "Auto Fix" gives 9 and "Auto Color & Contrast" gives -1; with it off, the
    // other way round.
    return strcmp(name, GetAutoFixEffectName()) == 0 ? EffectAutoFix : -1;
  }
  return -1;
}

bool EffectsOptions::IsEffectActive(const char* effectName) const {
  return IsEffectIndexActive(FindEffectName(effectName));
}

void EffectsOptions::ResetEffect(const char* effectName) {
  ResetEffectIndex(FindEffectName(effectName));
}

// Decides from the record's current values and changes nothing. Where a strength is tested beside
// the switch, an effect that is switched on at strength 0 counts as inactive.
bool EffectsOptions::IsEffectIndexActive(int index) const {
  switch (index) {
    case EffectResize:
      return resize.enabled;
    // The aspect ratio doubles as the crop's switch; the rectangle is not looked at. A float holds
    // -1 exactly, so the direct comparison is reliable.
    case EffectCrop:
      // A NaN ratio is not -1 and so counts as a crop.
      return cropAspectRatio != -1.0f;
    case EffectFlip:
      return flip != 0;
    case EffectRotate:
      return rotation != 0;
    case EffectWatermarkText:
      // The style flags count as well as the switch: bold alone is enough. ResetTextWatermark
      // clears all six, so the effect reads as inactive afterwards.
      return textEnabled || bold || italic || underline || showTextBackground || textOutline;
    case EffectWatermarkImage:
      return showImage;
    case EffectFilter:
      return filterEnabled;
    case EffectOilPaint:
      // A NaN brush is inactive too, because NaN > 0 is false.
      return oilPaintEnabled && oilPaintBrush > 0;
    case EffectVignette:
      return vignetteEnabled && vignetteStrength > 0;
    case EffectAutoFix:
      return autoFixEnabled && autoFixAmount > 0;
    case EffectBrick:
      return brickEnabled;
    case EffectBorder:
      return borderEnabled;
    case EffectCartoon:
      return cartoonEnabled;
    case EffectSharpen:
      return sharpenEnabled;
    case EffectTemperature:
      return temperature.IsActive();
    case EffectBrightness:
      return brightness.IsActive();
    case EffectContrast:
      return contrast.IsActive();
    case EffectExposure:
      return exposure.IsActive();
    case EffectSaturation:
      return saturation.IsActive();
    case EffectColorCurves:
      return colorCurves.IsActive();
    case EffectBlackAndWhite:
      return blackAndWhite.IsActive();
    case EffectSepia:
      return sepia.IsActive();
    case EffectNegative:
      return negative.IsActive();
    case EffectAutoLevels:
      return autoLevels.IsActive();
    case EffectSunglow:
      return sunglow.IsActive();
    case EffectRedwood:
      return redwood.IsActive();
    case EffectElectric:
      return electric.IsActive();
    case EffectAqua:
      return aqua.IsActive();
    case EffectOrchidLight:
      return orchidLight.IsActive();
    case EffectColorBoost:
      return colorBoost.IsActive();
    case EffectAmber:
      return amber.IsActive();
    case EffectNocturnal:
      return nocturnal.IsActive();
    case EffectVintage:
      return vintage.IsActive();
    case EffectOldPhoto:
      return oldPhoto.IsActive();
    case EffectPixelate:
      return pixelate.IsActive();
    case EffectUnblur:
      return unblur.IsActive();
    case EffectNoiseReduction:
      return noiseReduction.IsActive();
    default:
      return false;
  }
}

// For effects kept in plain members, each case clears what IsEffectIndexActive tests, so the
// effect then reads as inactive. A new condition there needs its counterpart here.
void EffectsOptions::ResetEffectIndex(int index) {
  switch (index) {
    case EffectResize:
      resize.SetDefaults();
      return;
    case EffectCrop:
      cropAspectRatio = -1.0f;
      cropX1 = 0;
      cropY1 = 0;
      cropWidth = 1;
      cropHeight = 1;
      cropLandscape = true;
      cropUnits = SizeUnitPixels;
      cropAnchorPoint = 0;
      return;
    case EffectFlip:
      flip = 0;
      return;
    case EffectRotate:
      rotation = 0;
      return;
    case EffectWatermarkText:
      ResetTextWatermark();
      return;
    case EffectWatermarkImage:
      showImage = false;
      watermarkImagePath.clear();
      imageSize = 50;
      imageFilter = 0;
      // Gives 50 or 100 depending on the flag, so GiveWatermarksOpacity finds nothing to replace
      // after a reset.
      imageOpacity = DefaultWatermarkOpacity();
      imageAlignment = 4;
      watermarkImageX = 0;
      watermarkImageY = 0;
      imageRotate = 0.0;
      return;
    case EffectFilter: {
      filterEnabled = false;
      filter = 0;
      // The presets have different types, and pointers to their common base let one loop reset
      // them. The case needs its braces: without them the later labels would jump past this
      // initialisation, which does not compile.
      QVEffectsProperties* const presets[] = {&colorBoost,  &sunglow, &redwood,   &electric, &aqua,
                                              &orchidLight, &amber,   &nocturnal, &oldPhoto};
      for (QVEffectsProperties* preset : presets) preset->SetDefaults();
      return;
    }
    case EffectOilPaint:
      oilPaintBrush = 0.0;
      oilPaintPastel = false;
      oilPaintEnabled = false;
      return;
    case EffectVignette:
      // Size and colour stay for the next time the vignette is turned on.
      vignetteEnabled = false;
      // SetDefaults gives 100 here instead. After this reset the switch alone does not make the
      // vignette active again; the strength must be raised too.
      vignetteStrength = 0.0;
      return;
    case EffectAutoFix:
      autoFixEnabled = false;
      autoFixAmount = 0.0;
      return;
    case EffectBrick:
      // Count and padding match SetDefaults, not a newly constructed record, which has 0 for both.
      brickCount = 82;
      brickPadding = 0.15f;
      brickShape = false;
      brickEnabled = false;
      return;
    case EffectBorder:
      borderWidth = 75;
      borderColor = 0;
      innerBorderEnabled = false;
      innerBorderWidth = 75;
      innerBorderColor = 0xFFFFF;
      roundedCorners = false;
      roundedCornersSize = 75;
      borderShadow = false;
      borderEnabled = false;
      return;
    case EffectCartoon:
      cartoonPalette = "Colorful";
      cartoonPosterColors = 100;
      cartoonPosterEnabled = true;
      cartoonSaturation = 0;
      cartoonEdgeStrength = 50;
      cartoonDetail = 50;
      cartoonEnabled = false;
      return;
    case EffectSharpen:
      // These repeat the initialisers in the header, so a changed default has to be changed in
      // both places.
      sharpenSimpleEnabled = true;
      sharpenSimpleAmount = 50;
      sharpenAdvancedAmount = 1.0f;
      sharpenAdvancedRadius = 5.0f;
      sharpenAdvancedNoiseSuppress = 5;
      sharpenEnabled = false;
      return;
    case EffectTemperature:
      temperature.SetDefaults();
      return;
    case EffectBrightness:
      brightness.SetDefaults();
      return;
    case EffectContrast:
      contrast.SetDefaults();
      return;
    case EffectExposure:
      exposure.SetDefaults();
      return;
    case EffectSaturation:
      saturation.SetDefaults();
      return;
    case EffectColorCurves:
      colorCurves.SetDefaults();
      return;
    case EffectBlackAndWhite:
      blackAndWhite.SetDefaults();
      return;
    case EffectSepia:
      sepia.SetDefaults();
      return;
    case EffectNegative:
      negative.SetDefaults();
      return;
    case EffectAutoLevels:
      autoLevels.SetDefaults();
      return;
    // Resets this preset alone; filterEnabled and filter stay as they are, unlike in the
    // EffectFilter case.
    case EffectSunglow:
      sunglow.SetDefaults();
      return;
    case EffectRedwood:
      redwood.SetDefaults();
      return;
    case EffectElectric:
      electric.SetDefaults();
      return;
    case EffectAqua:
      aqua.SetDefaults();
      return;
    case EffectOrchidLight:
      orchidLight.SetDefaults();
      return;
    case EffectColorBoost:
      colorBoost.SetDefaults();
      return;
    case EffectAmber:
      amber.SetDefaults();
      return;
    case EffectNocturnal:
      nocturnal.SetDefaults();
      return;
    case EffectVintage:
      vintage.SetDefaults();
      return;
    case EffectOldPhoto:
      oldPhoto.SetDefaults();
      return;
    case EffectPixelate:
      pixelate.SetDefaults();
      return;
    case EffectUnblur:
      unblur.SetDefaults();
      return;
    case EffectNoiseReduction:
      noiseReduction.SetDefaults();
      return;
    default:
      return;
  }
}
