// The main window's ways into the Image Effects dialog: "Effects...", each effect's menu item and
// toolbar button, and the photo-filter presets. The dialog edits the default effects, or the one
// selected file's own under the apply choice; afterwards the result goes to every file, or only
// to the selection.
#include <algorithm>

#include "app/effects_dialog/EffectsDialogTables.h"
#include "app/effects_dialog/EffectsDlg.h"
#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/MainWindowTables.h"
#include "base/files/LPath.h"
#include "base/settings/LFeatureFlags.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "gui/framework/LMenu.h"
#include "gui/cocoa/LCocoaViews.h"
#include "services/help/EffectsInfoBar.h"

namespace {

constexpr int kNoEffect = 37;
constexpr int kSettingsMenuItem = kCmdSettings;

struct EffectCommand {
  int command;
  int effect;
  const LFeatureCode* feature;  // the flag the command needs, null for none
};

// Commands that open the dialog at once, and the single-effect commands with their flags.
constexpr EffectCommand kEffectCommands[] = {
    {kCmdEffects, kNoEffect, nullptr},
    {kCmdResize, DlgResize, nullptr},
    {kCmdFlip, DlgFlip, nullptr},
    {kCmdRotate, DlgRotate, nullptr},
    {kCmdFilters, DlgFilter, nullptr},
    {kCmdCrop, DlgCrop, nullptr},
    {kCmdWatermarkText, DlgWatermarkText, nullptr},
    {kCmdWatermarkImage, DlgWatermarkImage, nullptr},
    {kCmdVignette, DlgVignette, nullptr},
    {kCmdAutoFix, DlgAutoFix, &Features::kAutoFixEffect},
    {kCmdBrick, DlgBrick, &Features::kBrickEffect},
    {kCmdBorder, DlgBorder, &Features::kBorderEffect},
    {kCmdSharpen, DlgSharpen, &Features::kSharpenEffect},
    {kCmdTemperature, DlgTemperature, &Features::kTemperatureEffect},
    {kCmdBrightness, DlgBrightness, nullptr},
    {kCmdContrast, DlgContrast, &Features::kContrastEffect},
    {kCmdExposure, DlgExposure, &Features::kExposureEffect},
    {kCmdSaturation, DlgSaturation, nullptr},
    {kCmdColorCurves, DlgColorCurves, &Features::kColorCurvesEffect},
    {kCmdPixelate, DlgPixelate, &Features::kPixelateEffect},
    {kCmdUnblur, DlgUnblur, &Features::kUnblurEffect},
    {kCmdNoiseReduction, DlgNoiseReduction, &Features::kNoiseReductionEffect},
};

}  // namespace

std::vector<int32_t> EffectCommandsTurnedOff() {
  std::vector<int32_t> off;
  for (const EffectCommand& entry : kEffectCommands) {
    if (entry.feature && !IsFeatureOn(*entry.feature)) off.push_back(entry.command);
  }
  return off;
}

namespace {

// Photo filters 2118-2131 in command order.
constexpr int kFilterPresets[] = {DlgBlackAndWhite, DlgSepia,     DlgNegative, DlgAutoLevels, DlgVintage,
                                  DlgColorBoost,    DlgOldPhoto,  DlgSunglow,  DlgRedwood,    DlgElectric,
                                  DlgAqua,          DlgOrchidLight, DlgAmber,  DlgNocturnal};

bool ApplyChoiceOn() { return IsFeatureOn(Features::kApplyEffectsChoice); }

bool ApplyToSelectionOnly() {
  return ApplyChoiceOn() && !ReadSetting(EffectsKeys::kApplyAll);
}

}  // namespace

EffectsOptions& MainDialog::GetEffectsToEdit() {
  if (ApplyToSelectionOnly() && fileList.SelectedCount() == 1) {
    for (size_t i = 0; i < fileList.Rows().size(); ++i) {
      if (!fileList.Rows()[i].selected) continue;
      const char* path = fileList.Paths()[i].c_str();
      if (!options.HasFileEffects(path)) options.SetFileEffects(path, options.defaultEffects);
      return const_cast<EffectsOptions&>(options.GetFileEffects(path));
    }
  }
  return options.defaultEffects;
}

bool MainDialog::OnEffectsCommand(int command) {
  if (command >= kCmdFilterPresetFirst && command <= kCmdFilterPresetLast) {
    effectsUntouched = false;
    OpenEffectsDialog(kFilterPresets[command - kCmdFilterPresetFirst]);
    return true;
  }
  if (command == kCmdOilPaint) {
    if (IsFeatureOn(Features::kOilPaintEffect)) {
      effectsUntouched = false;
      OpenEffectsDialog(DlgOilPaint);
    }
    return true;
  }
  for (const EffectCommand& entry : kEffectCommands) {
    if (entry.command != command) continue;
    if (entry.feature && !IsFeatureOn(*entry.feature)) return true;
    if (command != kCmdEffects) effectsUntouched = false;
    OpenEffectsDialog(entry.effect);
    return true;
  }
  return false;
}

int MainDialog::OpenEffectsDialog(int effectIndex) {
  if (effectsDialogOpen) return 1;
  options.Save();
  EffectsOptions& edited = GetEffectsToEdit();
  const bool editingDefaults = &edited == &options.defaultEffects;
  const EffectsOptions before = edited;
  // Opening on one of these effects turns it on before the dialog shows.
  switch (effectIndex) {
    case DlgAutoFix:
    case DlgBorder:
    case DlgBrick:
    case DlgCartoon:
    case DlgOilPaint:
    case DlgSharpen:
    case DlgVignette:
    case DlgWatermarkImage:
    case DlgWatermarkText:
      SetDialogEffectEnabled(edited, effectIndex);
      break;
    default:
      break;
  }
  std::vector<size_t> selected;
  for (size_t i = 0; i < fileList.Rows().size(); ++i) {
    if (fileList.Rows()[i].selected) selected.push_back(i);
  }
  if (selected.size() == 1) {
    edited.sourceFolder = GetPathFolder(fileList.Paths()[selected[0]]);
    edited.sourceFileName = GetPathFileName(fileList.Paths()[selected[0]]);
  } else {
    edited.sourceFolder.clear();
    edited.sourceFileName.clear();
  }
  // Effects mode: settings, the format and removing wait until the dialog is closed.
  effectsDialogOpen = true;
  EnableMainMenuItem(kSettingsMenuItem, false);
  output.EnableFormatBox(false);
  const int removeButton = IsFeatureOn(Features::kRemoveDropDown)
                               ? kCmdRemoveDropDown
                               : kCmdRemoveSelected;
  toolBar.SetItemDisabled(removeButton, true);
  const bool fresh = !ReadSetting(OptionsKeys::kReuseLastEffects) && effectsUntouched;
  int current = selected.empty() ? 0 : int(selected[0]);
  std::vector<std::string> selectedPaths;
  for (size_t i : selected) selectedPaths.push_back(fileList.Paths()[i]);
  int result;
  {
    EffectsDlg dialog(&edited, &options.outputFormat, &selectedPaths, &options.fileEffects, &current, fresh);
    effectsUntouched = false;
    dialog.selectedEffect = effectIndex;
    result = dialog.Run(LWindow::view);
  }
  edited.sourceFolder.clear();
  edited.sourceFileName.clear();
  options.Save();
  const EffectsOptions resultEffects = edited;
  if (ApplyToSelectionOnly()) {
    for (size_t i : selected) options.SetFileEffects(fileList.Paths()[i].c_str(), resultEffects);
    if (editingDefaults) options.defaultEffects = before;
    for (size_t i : selected) fileList.UpdateEffectsColumn(int(i));
  } else {
    for (const std::string& path : fileList.Paths()) options.SetFileEffects(path.c_str(), resultEffects);
    fileList.UpdateEffectsColumn(-1);
  }
  ArmRefresh();
  UpdateControls();
  effectsDialogOpen = false;
  EnableMainMenuItem(kSettingsMenuItem, true);
  output.EnableFormatBox(true);
  toolBar.SetItemDisabled(removeButton, false);
  ShowOffer(EffectsInfoBarOffer(ShowEffectsInfoBar()));
  return result;
}
