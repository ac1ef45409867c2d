// The effects dialog's table of effects: 37 names in alphabetical order (the index is the
// position; 37 means none), the panel of each (title-bar id, the key of its collapsed state, which
// side reads that key), and how an index maps to the settings record's switches.
#pragma once

class EffectsOptions;

enum : int {
  DlgAmber, DlgAqua, DlgAutoFix, DlgAutoLevels, DlgBlackAndWhite, DlgBorder, DlgBrick,
  DlgBrightness, DlgCartoon, DlgColorBoost, DlgColorCurves, DlgContrast, DlgCrop, DlgElectric,
  DlgExposure, DlgFilter, DlgFlip, DlgNegative, DlgNocturnal, DlgNoiseReduction, DlgOilPaint,
  DlgOldPhoto, DlgOrchidLight, DlgPixelate, DlgRedwood, DlgResize, DlgRotate, DlgSaturation,
  DlgSepia, DlgSharpen, DlgSunglow, DlgTemperature, DlgUnblur, DlgVignette, DlgVintage,
  DlgWatermarkImage, DlgWatermarkText,
  kDialogEffectCount,
  kNoDialogEffect = kDialogEffectCount,
};

struct DialogEffectRow {
  const char* name;
  int headerId;
  const char* collapsedKey;  // section "EffectsDlg"
  bool dialogReadsCollapsed;  // else the panel's LoadCollapsedState answers
};

// Null outside 0..36.
const DialogEffectRow* GetDialogEffectRow(int index);
// The table name; index 2 reads "Auto Fix" under the naming flag. Null outside 0..36.
const char* DialogEffectName(int index, bool autoFixNaming);
// Exact, case-sensitive; -1 when no entry matches.
int FindDialogEffect(const char* name, bool autoFixNaming);
// The index of the effect in the settings record's own name list (EffectNames.h), -1 outside.
int DialogEffectToOptionsIndex(int index);
bool IsDialogEffectInUse(const EffectsOptions& options, int index);
// Turns on the switch that adding the panel sets (none for Crop, Flip and Rotate).
void SetDialogEffectEnabled(EffectsOptions& options, int index);
