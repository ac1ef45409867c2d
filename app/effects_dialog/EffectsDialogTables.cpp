/*
 * Fixed lookup tables tie a position in the effects dialog to its display name, its panel's title
 * bar and collapsed key, and the settings record's own effect number. A name is turned into a
 * position by a linear search, and that position then indexes both tables and selects the switch
 * to turn on. The tables and the Dlg enum are matched by position alone, so all three must change
 * together. The tables are constant, and the one thing written is the EffectsOptions record the
 * caller passes in.
 */
#include "app/effects_dialog/EffectsDialogTables.h"

#include <cstring>

#include "app/effects_dialog/EffectPanelIds.h"
#include "options/EffectNames.h"
#include "options/EffectsOptions.h"

namespace {

// Row order must equal the Dlg enum order, since nothing in a row names its index. Surplus rows
// fail to compile, but a shortage leaves zeroed rows at the end, whose null name would reach
// strcmp in FindDialogEffect. Keys can't be built from names: Resize is stored under "Collapsed
// Scale", and "Black and White" has a capital "And" in its key. Keys that begin "Collapsed Panel"
// are the ones whose last field is false.
constexpr DialogEffectRow kRows[kDialogEffectCount] = {
    {"Amber", 1158, "Collapsed PanelAmber", false},
    {"Aqua", 1134, "Collapsed PanelAqua", false},
    {"Auto Color & Contrast", AutoFixPanelIds::kPanel, "Collapsed AutoFix", true},
    {"Auto Levels", AutoLevelsPanelIds::kPanel, "Collapsed PanelAuto Levels", false},
    {"Black and White", 1087, "Collapsed PanelBlack And White", false},
    {"Border", BorderPanelIds::kPanel, "Collapsed Border", true},
    {"Brick", BrickPanelIds::kPanel, "Collapsed Brick", true},
    {"Brightness", 1317, "Collapsed Brightness", true},
    {"Cartoon", CartoonPanelIds::kPanel, "Collapsed Cartoon", true},
    {"Color Boost", 1148, "Collapsed PanelColor Boost", false},
    {"Color Curves", 1342, "Collapsed Color Curves", true},
    {"Contrast", 1323, "Collapsed Contrast", true},
    {"Crop", 1516, "Collapsed Crop", true},
    {"Electric", 1127, "Collapsed PanelElectric", false},
    {"Exposure", 1329, "Collapsed Exposure", true},
    {"Filter", FilterPanelIds::kPanel, "Collapsed Filter", true},
    {"Flip", FlipPanelIds::kPanel, "Collapsed Flip", true},
    {"Negative", 1101, "Collapsed PanelNegative", false},
    {"Nocturnal", 1168, "Collapsed PanelNocturnal", false},
    {"Noise Reduction", NoiseReductionPanelIds::kPanel, "Collapsed PanelNoise Reduction", false},
    {"Oil Paint", OilPaintPanelIds::kPanel, "Collapsed OilPaint", true},
    {"Old Photo", OldPhotoPanelIds::kPanel, "Collapsed PanelOld Photo", false},
    {"Orchid Light", 1141, "Collapsed PanelOrchid Light", false},
    {"Pixelate", PixelatePanelIds::kPanel, "Collapsed PanelPixelate", false},
    {"Redwood", 1120, "Collapsed PanelRedwood", false},
    {"Resize", 1391, "Collapsed Scale", true},
    {"Rotate", RotatePanelIds::kPanel, "Collapsed Rotate", true},
    {"Saturation", SaturationPanelIds::kPanel, "Collapsed Saturation", true},
    {"Sepia", 1094, "Collapsed PanelSepia", false},
    {"Sharpen", SharpenPanelIds::kPanel, "Collapsed Sharpen", true},
    {"Sunglow", 1113, "Collapsed PanelSunglow", false},
    {"Temperature", 1311, "Collapsed Temperature", true},
    {"Unblur", UnblurPanelIds::kPanel, "Collapsed PanelUnblur", false},
    {"Vignette", VignettePanelIds::kPanel, "Collapsed Vignette", true},
    {"Vintage", VintagePanelIds::kPanel, "Collapsed PanelVintage", false},
    {"Watermark Image", 1484, "Collapsed WatermarkImage", true},
    {"Watermark Text", 1437, "Collapsed WatermarkText", true},
};

// Read by dialog position, giving the settings record's number: position 6 (DlgBrick) yields
// EffectBrick. An entry left out would shift the later ones and fill the end with 0 without a
// compile error.
constexpr int kOptionsIndex[kDialogEffectCount] = {
    EffectAmber,        EffectAqua,        EffectAutoFix,       EffectAutoLevels,
    EffectBlackAndWhite, EffectBorder,     EffectBrick,         EffectBrightness,
    EffectCartoon,      EffectColorBoost,  EffectColorCurves,   EffectContrast,
    EffectCrop,         EffectElectric,    EffectExposure,      EffectFilter,
    EffectFlip,         EffectNegative,    EffectNocturnal,     EffectNoiseReduction,
    EffectOilPaint,     EffectOldPhoto,    EffectOrchidLight,   EffectPixelate,
    EffectRedwood,      EffectResize,      EffectRotate,        EffectSaturation,
    EffectSepia,        EffectSharpen,     EffectSunglow,       EffectTemperature,
    EffectUnblur,       EffectVignette,    EffectVintage,       EffectWatermarkImage,
    EffectWatermarkText,
};

}  // namespace

const DialogEffectRow* GetDialogEffectRow(int index) {
  // The "none" value 37 equals the count, so it fails the upper test and gives null like a
  // negative index. A non-null result points into the static table and stays valid for the whole
  // run; the caller must not free it.
  return index >= 0 && index < kDialogEffectCount ? &kRows[index] : nullptr;
}

const char* DialogEffectName(int index, bool autoFixNaming) {
  // Tested before the table lookup because this name depends on the flag. The name stored in row 2
  // is therefore seen only by callers that read the row directly.
  if (index == DlgAutoFix) return AutoFixEffectNameFor(autoFixNaming);
  const DialogEffectRow* row = GetDialogEffectRow(index);
  return row ? row->name : nullptr;
}

// Compares against the names DialogEffectName gives, so the flag must be the one under which the
// name was produced, or the auto fix entry may not match. "Brick" returns 6, while "brick" and a
// null name return -1.
int FindDialogEffect(const char* name, bool autoFixNaming) {
  if (!name) return -1;
  for (int i = 0; i < kDialogEffectCount; ++i) {
    if (std::strcmp(DialogEffectName(i, autoFixNaming), name) == 0) return i;
  }
  return -1;
}

int DialogEffectToOptionsIndex(int index) {
  return index >= 0 && index < kDialogEffectCount ? kOptionsIndex[index] : -1;
}

// Translates the index first, because IsEffectIndexActive counts in the settings record's
// numbering. An index outside the table is passed on as -1.
bool IsDialogEffectInUse(const EffectsOptions& options, int index) {
  return options.IsEffectIndexActive(DialogEffectToOptionsIndex(index));
}

// Only ever turns switches on; clearing one is left to other code. Some effects keep the switch
// inside their own sub-record, others as a flag directly on the options, and the watermarks use
// showImage and textEnabled, hence a case for each instead of a table.
void SetDialogEffectEnabled(EffectsOptions& o, int index) {
  switch (index) {
    case DlgAmber: o.amber.enabled = true; break;
    case DlgAqua: o.aqua.enabled = true; break;
    case DlgAutoFix: o.autoFixEnabled = true; break;
    case DlgAutoLevels: o.autoLevels.enabled = true; break;
    case DlgBlackAndWhite: o.blackAndWhite.enabled = true; break;
    case DlgBorder: o.borderEnabled = true; break;
    case DlgBrick: o.brickEnabled = true; break;
    case DlgBrightness: o.brightness.enabled = true; break;
    case DlgCartoon: o.cartoonEnabled = true; break;
    case DlgColorBoost: o.colorBoost.enabled = true; break;
    case DlgColorCurves: o.colorCurves.enabled = true; break;
    case DlgContrast: o.contrast.enabled = true; break;
    case DlgElectric: o.electric.enabled = true; break;
    case DlgExposure: o.exposure.enabled = true; break;
    case DlgFilter: o.filterEnabled = true; break;
    case DlgNegative: o.negative.enabled = true; break;
    case DlgNocturnal: o.nocturnal.enabled = true; break;
    case DlgNoiseReduction: o.noiseReduction.enabled = true; break;
    case DlgOilPaint: o.oilPaintEnabled = true; break;
    case DlgOldPhoto: o.oldPhoto.enabled = true; break;
    case DlgOrchidLight: o.orchidLight.enabled = true; break;
    case DlgPixelate: o.pixelate.enabled = true; break;
    case DlgRedwood: o.redwood.enabled = true; break;
    case DlgResize: o.resize.enabled = true; break;
    case DlgSaturation: o.saturation.enabled = true; break;
    case DlgSepia: o.sepia.enabled = true; break;
    case DlgSharpen: o.sharpenEnabled = true; break;
    case DlgSunglow: o.sunglow.enabled = true; break;
    case DlgTemperature: o.temperature.enabled = true; break;
    case DlgUnblur: o.unblur.enabled = true; break;
    case DlgVignette: o.vignetteEnabled = true; break;
    case DlgVintage: o.vintage.enabled = true; break;
    case DlgWatermarkImage: o.showImage = true; break;
    case DlgWatermarkText: o.textEnabled = true; break;
    // Indexes outside the table also land here and set no switch.
    default: break;  // Crop, Flip, Rotate: their value 0 is their off state
  }
  // Runs for every index, including those that set nothing above, and comes after the switch so
  // that a watermark flag just turned on is already in place when it is called.
  o.GiveWatermarksOpacity();
}
