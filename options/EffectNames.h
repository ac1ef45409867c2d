// The names by which the effects dialog, the main window and the per-file conversion address
// effects, in the order in which the name tests walk them. Names compare exactly (case matters).
#pragma once

enum : int {
  EffectResize,
  EffectCrop,
  EffectFlip,
  EffectRotate,
  EffectWatermarkText,
  EffectWatermarkImage,
  EffectFilter,
  EffectOilPaint,
  EffectVignette,
  EffectAutoFix,
  EffectBrick,
  EffectBorder,
  EffectCartoon,
  EffectSharpen,
  EffectTemperature,
  EffectBrightness,
  EffectContrast,
  EffectExposure,
  EffectSaturation,
  EffectColorCurves,
  EffectBlackAndWhite,
  EffectSepia,
  EffectNegative,
  EffectAutoLevels,
  EffectSunglow,
  EffectRedwood,
  EffectElectric,
  EffectAqua,
  EffectOrchidLight,
  EffectColorBoost,
  EffectAmber,
  EffectNocturnal,
  EffectVintage,
  EffectOldPhoto,
  EffectPixelate,
  EffectUnblur,
  EffectNoiseReduction,
  kEffectNameCount
};

// The auto-fix effect's name under the naming flag "IYjb": "Auto Fix" when on, "Auto Color &
// Contrast" when off.
const char* AutoFixEffectNameFor(bool flagOn);
// The flag is read once, at the first call from any thread; the answer holds for the process.
const char* GetAutoFixEffectName();

// The name of effect index 0..36 (the auto-fix entry under its current name); null outside.
const char* GetEffectName(int index);
// The index of the name, -1 for a name not in the list (the auto-fix effect answers only to
// its current name).
int FindEffectName(const char* name);
