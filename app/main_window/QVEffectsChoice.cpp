#include "app/main_window/QVEffectsChoice.h"

#include <algorithm>

#include "app/effects_dialog/EffectsDialogTables.h"
#include "app/effects_dialog/EffectsDlg.h"
#include "app/main_window/MainWindowTables.h"
#include "app/main_window/QVFileList.h"
#include "app/main_window/QVInfoBarCommands.h"
#include "app/main_window/QVMainToolBar.h"
#include "app/main_window/QVOutputPanel.h"
#include "app/main_window/QVPreviewController.h"
#include "app/shell/LMainWindow.h"
#include "app/shell/MainWindowCommands.h"
#include "base/files/LPath.h"
#include "base/settings/LFeatureFlags.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LMenu.h"
#include "gui/windows/LMessageBox.h"
#include "options/ConversionOptions.h"
#include "platform/appkit/AKWindow.h"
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


EffectsOptions& QVEffectsChoice::EffectsToEdit() {
  if (ApplyToSelectionOnly() && files.SelectedCount() == 1) {
    for (size_t i = 0; i < files.Rows().size(); ++i) {
      if (!files.Rows()[i].selected) continue;
      const char* path = files.Paths()[i].c_str();
      if (!options.HasFileEffects(path)) options.SetFileEffects(path, options.defaultEffects);
      return const_cast<EffectsOptions&>(options.GetFileEffects(path));
    }
  }
  return options.defaultEffects;
}

bool QVEffectsChoice::OnCommand(int command) {
  if (command >= kCmdFilterPresetFirst && command <= kCmdFilterPresetLast) {
    untouched = false;
    OpenDialog(kFilterPresets[command - kCmdFilterPresetFirst]);
    return true;
  }
  if (command == kCmdOilPaint) {
    if (IsFeatureOn(Features::kOilPaintEffect)) {
      untouched = false;
      OpenDialog(DlgOilPaint);
    }
    return true;
  }
  for (const EffectCommand& entry : kEffectCommands) {
    if (entry.command != command) continue;
    if (entry.feature && !IsFeatureOn(*entry.feature)) return true;
    if (command != kCmdEffects) untouched = false;
    OpenDialog(entry.effect);
    return true;
  }
  return false;
}

int QVEffectsChoice::OpenDialog(int effectIndex) {
  if (dialogOpen) return 1;
  EffectsOptions& edited = EffectsToEdit();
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
  for (size_t i = 0; i < files.Rows().size(); ++i) {
    if (files.Rows()[i].selected) selected.push_back(i);
  }
  if (selected.size() == 1) {
    edited.sourceFolder = GetPathFolder(files.Paths()[selected[0]]);
    edited.sourceFileName = GetPathFileName(files.Paths()[selected[0]]);
  } else {
    edited.sourceFolder.clear();
    edited.sourceFileName.clear();
  }
  // Effects mode: settings, the format and removing wait until the dialog is closed.
  dialogOpen = true;
  EnableMainMenuItem(kSettingsMenuItem, false);
  output.EnableFormatBox(false);
  const int removeButton = IsFeatureOn(Features::kRemoveDropDown)
                               ? kCmdRemoveDropDown
                               : kCmdRemoveSelected;
  toolBar.SetItemDisabled(removeButton, true);
  const bool fresh = !ReadSetting(OptionsKeys::kReuseLastEffects) && untouched;
  // The preview shows the first selected file and steps through the selection; with nothing
  // selected, through the list. The index counts in that list, not in the rows.
  int current = 0;
  std::vector<std::string> selectedPaths;
  for (size_t i : selected) selectedPaths.push_back(files.Paths()[i]);
  const std::vector<std::string>& previewPaths =
      selectedPaths.empty() ? files.Paths() : selectedPaths;
  int result;
  {
    EffectsDlg dialog(&edited, &options.outputFormat, &previewPaths, &options.fileEffects, &current,
                      fresh);
    // The effects go to every listed file, or to the selection alone under the apply choice.
    dialog.runFiles = ApplyToSelectionOnly() ? &selectedPaths : &files.Paths();
    untouched = false;
    dialog.selectedEffect = effectIndex;
    shownDialog = &dialog;
    result = dialog.Run(window.LWindow::view);
    shownDialog = nullptr;
  }
  edited.sourceFolder.clear();
  edited.sourceFileName.clear();
  // What the window chose is stored once, as it closes.
  options.Save();
  const EffectsOptions resultEffects = edited;
  if (ApplyToSelectionOnly()) {
    for (size_t i : selected) options.SetFileEffects(files.Paths()[i].c_str(), resultEffects);
    if (editingDefaults) options.defaultEffects = before;
    for (size_t i : selected) files.UpdateEffectsColumn(int(i));
  } else {
    options.SetFilesEffects(files.Paths(), resultEffects);
    files.UpdateEffectsColumn(-1);
  }
  files.RequestRefresh();
  window.UpdateControls();
  dialogOpen = false;
  EnableMainMenuItem(kSettingsMenuItem, true);
  output.EnableFormatBox(true);
  toolBar.SetItemDisabled(removeButton, false);
  ShowInfoBarOffer(window.infoBar, EffectsInfoBarOffer(ShowEffectsInfoBar()));
  return result;
}

void QVEffectsChoice::HoldSaved() {
  if (!options.defaultEffects.HasAnyEffect()) return;
  held = options.defaultEffects;
  options.defaultEffects.SetDefaults();
}

void QVEffectsChoice::ReturnHeld() {
  // A command line's effects, once set, are the ones stored.
  if (held && untouched) options.defaultEffects = *held;
  held.reset();
}

void QVEffectsChoice::UseForEveryFile(const EffectsOptions& effects) {
  options.defaultEffects = effects;
  options.SetFilesEffects(files.Paths(), effects);
  files.UpdateEffectsColumn(-1);
  // The preview showed the file with the effects before: it starts again with these.
  preview.Reset();
  files.RequestRefresh();
}

void QVEffectsChoice::OfferReuseLast() {
  if (reuseQuestionAsked) return;
  reuseQuestionAsked = true;
  std::optional<EffectsOptions> saved = std::move(held);
  held.reset();
  // A command line that set effects decides them: no question, nothing reset. The options are
  // not read again either, so that its other choices stay.
  if (!untouched) return;
  const EffectsOptions last = saved ? *saved : options.defaultEffects;
  // Nobody answers a run that quits by itself: it is not asked.
  if (!ReadSetting(OptionsKeys::kHideReuseEffectsPrompt) && last.HasAnyEffect() && !window.scriptedRun) {
    LMessageBox box(window.nsWindow ? window.nsWindow->GetContentView() : nullptr,
                    "Your previous conversion included custom effects. Do you want to load those "
                    "effects for your next conversion?",
                    "Effects");
    box.showSuppression = true;
    CopyMessageBoxText(box.suppressionTitle, "Don't show this message again");
    CopyMessageBoxText(box.button1, "Yes, load effects");
    CopyMessageBoxText(box.button2, "No, clear effects");
    const bool keep = box.DoModal() == 1;
    WriteSetting(OptionsKeys::kHideReuseEffectsPrompt, box.suppressionState);
    WriteSetting(OptionsKeys::kReuseLastEffects, keep);
    if (keep) {
      if (saved) UseForEveryFile(*saved);
      return;
    }
    EffectsOptions cleared = options.defaultEffects;
    cleared.SetDefaultsAndSave();
    UseForEveryFile(cleared);
    return;
  }
  // With no effect on there is nothing to reset, nor a first start's feature flag to draw for it.
  if (!ReadSetting(OptionsKeys::kReuseLastEffects)) {
    if (last.HasAnyEffect()) options.defaultEffects.SetDefaults();
  } else if (saved) {
    UseForEveryFile(*saved);
  }
}
