#include "app/settings/QVOptionsDialog.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVNamingPatterns.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "conversion/options/ConversionOptions.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LInterfaceResources.h"
#include "gui/framework/graphics/LGuiColor.h"
#include "services/email/QVEmailSettingsPage.h"

namespace {

constexpr const char* kDefaultFormat = "%filename%-%number%";
constexpr const char* kDefaultName = "converted%number%";

std::string ControlText(const LWindow* w, int id) {
  std::string text;
  w->GetControlTextLong(id, &text);
  return text;
}

}  // namespace

void QVOptionsPage::OnHelp() { OpenHelpTopic(view, "options"); }

// ---- Overwrite

QVOverwriteOptionsPage::QVOverwriteOptionsPage(ConversionOptions* options)
    : QVOptionsPage(options), newLayout(IsFeatureOn(Features::kOverwriteWithNewName)) {}

void QVOverwriteOptionsPage::OnInitDialog() {
  const LStaticTextFlags left = TextAligned(0);
  // The pattern rows' fields and Reset buttons at the theme's heights: each row below moves down
  // by what the rows above it grew, and the group with them.
  const QVThemedRow row(this, {AKThemePart::kEntry, AKThemePart::kButton});
  const int g = row.Growth();
  auto patternRow = [&](int labelId, const char* label, int fieldId, int resetId, int y) {
    row.Label(this, labelId, label, 74, 160, y);
    CreateEditAt(fieldId, LTextInputFlags(), 240, row.TopOf(y, AKThemePart::kEntry), 256, row.field);
    CreatePushButtonAt(resetId, "Reset", 502, row.TopOf(y, AKThemePart::kButton), 118, row.button);
  };
  CreateGroupBoxAt(kGroupId, "Overwrite Options", 0, 18, 14, 616, 250 + (newLayout ? 2 : 1) * g);
  BeginRadioGroup();
  CreateRadioButtonAt(kSkipId, "Skip existing images", 30, 40, 590, 21);
  CreateRadioButtonAt(kReplaceId, "Replace existing images", 30, 66, 590, 21);
  CreateRadioButtonAt(kAppendId, "Append number to filename", 30, 92, 590, 21);
  patternRow(kFormatLabelId, "Format:", kFormatId, kFormatResetId, 118);
  if (newLayout) {
    CreateStaticTextAt(kFormatExampleId, "", left, 74, 150 + g, 546, 21);
    CreateRadioButtonAt(kChangeId, "Change filename", 30, 176 + g, 590, 21);
    patternRow(kNameLabelId, "File Name:", kNameId, kNameResetId, 202 + g);
    CreateStaticTextAt(kNameExampleId, "", left, 74, 234 + 2 * g, 546, 21);
  } else {
    CreateStaticTextAt(kNameLabelId, "Example:", left, 74, 150 + g, 546, 21);
    CreateStaticTextAt(kFormatExampleId, "", left, 98, 176 + g, 522, 72);
  }
  if (!newLayout && options_->overwrite == 3) options_->overwrite = 2;
  const int ids[] = {kSkipId, kReplaceId, kAppendId, kChangeId};
  SetButtonCheck(ids[std::clamp(options_->overwrite, 0, newLayout ? 3 : 2)], true);
  SetControlText(kFormatId, ReadSetting(OverwriteKeys::kNumberFormat, kDefaultFormat).c_str());
  SetTextChangeCommand(kFormatId, kFormatEditCommand);
  PatternEdited(kFormatId, kFormatExampleId, true);
  if (newLayout) {
    SetControlText(kNameId, ReadSetting(OverwriteKeys::kNewName, kDefaultName).c_str());
    SetTextChangeCommand(kNameId, kNameEditCommand);
    PatternEdited(kNameId, kNameExampleId, false);
  }
  UpdateControls();
}

void QVOverwriteOptionsPage::PatternEdited(int inputId, int exampleId, bool appendPattern) {
  std::string text = ControlText(this, inputId);
  int start = 0, end = 0;
  GetEditViewSelection(inputId, &start, &end);
  int caret = end;
  if (RemoveForbiddenNameCharacter(&text, &caret)) {
    ShowRefusalTip(this, inputId, kForbiddenNameCharactersTip);
    SetControlText(inputId, text.c_str());
    SetEditViewCaret(inputId, caret);
  }
  const std::string example = NamingPatternExample(text, appendPattern, newLayout);
  SetStaticText(exampleId, example.c_str());
}

void QVOverwriteOptionsPage::OnCommand(int command, int extraDetail) {
  switch (command) {
    case kFormatEditCommand: PatternEdited(kFormatId, kFormatExampleId, true); return;
    case kNameEditCommand: PatternEdited(kNameId, kNameExampleId, false); return;
    case kFormatResetId:
      SetControlText(kFormatId, kDefaultFormat);
      PatternEdited(kFormatId, kFormatExampleId, true);
      return;
    case kNameResetId:
      SetControlText(kNameId, kDefaultName);
      PatternEdited(kNameId, kNameExampleId, false);
      return;
    default:
      LPropertyPage::OnCommand(command, extraDetail);
      UpdateControls();
  }
}

void QVOverwriteOptionsPage::UpdateControls() {
  const bool append = IsButtonChecked(kAppendId);
  for (int id : {kFormatLabelId, kFormatId, kFormatResetId, kFormatExampleId}) EnableControl(id, append);
  if (newLayout) {
    const bool change = IsButtonChecked(kChangeId);
    for (int id : {kNameLabelId, kNameId, kNameResetId, kNameExampleId}) EnableControl(id, change);
  }
}

bool QVOverwriteOptionsPage::OnOK() {
  int mode = IsButtonChecked(kReplaceId) ? 1 : 0;
  if (IsButtonChecked(kAppendId)) {
    const std::string format = ControlText(this, kFormatId);
    const std::string refusal = CheckNamingPattern(format, true);
    if (!refusal.empty()) {
      ShowRefusalTip(this, kFormatId, refusal.c_str(), "Invalid Format");
      return false;
    }
    WriteSetting(OverwriteKeys::kNumberFormat, format);
    mode = 2;
  } else if (newLayout && IsButtonChecked(kChangeId)) {
    const std::string name = ControlText(this, kNameId);
    const std::string refusal = CheckNamingPattern(name, false);
    if (!refusal.empty()) {
      ShowRefusalTip(this, kNameId, refusal.c_str(), "Invalid Format");
      return false;
    }
    WriteSetting(OverwriteKeys::kNewName, name);
    mode = 3;
  }
  options_->overwrite = mode;
  options_->Save();
  return true;
}

// ---- DPI

void QVDpiOptionsPage::OnInitDialog() {
  const LStaticTextFlags left = TextAligned(0);
  CreateStaticTextAt(kNoteId,
                     "Specify DPI or pixel width to be used in conversion when converting from a "
                     "non-pixel based format (like PDF) to pixel based format:",
                     left, 18, 14, 616, 38);
  BeginRadioGroup();
  CreateRadioButtonAt(kByDpiId, "Use specified DPI resolution for conversion", 18, 74, 616, 21);
  // The DPI box and the width field at the theme's combo box and text field heights; the rows
  // below each move down by what the rows above grew.
  const QVThemedRow dpiRow(this, {AKThemePart::kComboEntry}), widthRow(this, {AKThemePart::kEntry});
  const int g1 = dpiRow.Growth(), g2 = g1 + widthRow.Growth();
  dpiRow.Label(this, kDpiLabelId, "DPI resolution for conversion:", 42, 240, 100);
  CreateComboBoxAt(kDpiId, 288, dpiRow.TopOf(100, AKThemePart::kComboEntry), 80, dpiRow.combo);
  for (const char* d : {"60", "72", "96", "150", "200", "300"}) AddComboBoxItem(kDpiId, d);
  CreateStaticTextAt(kDpiNoteId, "The higher the DPI the better the quality but the bigger the file size.",
                     left, 42, 132 + g1, 592, 21);
  CreateRadioButtonAt(kByWidthId, "Specify pixel width of output", 18, 158 + g1, 616, 21);
  widthRow.Label(this, kWidthLabelId, "Default pixel width of output:", 42, 240, 184 + g1);
  CreateEditAt(kWidthId, LTextInputFlags(), 288, widthRow.TopOf(184 + g1, AKThemePart::kEntry), 80, widthRow.field);
  CreateStaticTextAt(kWidthNoteId,
                     "The higher the pixels the better the quality but the bigger the file size.",
                     left, 42, 216 + g2, 592, 21);
  CreateCheckBoxAt(kPromptId, "Prompt to specify DPI when converting to a pixel based format", 18,
                   266 + g2, 616, 21);
  SetComboBoxText(kDpiId, std::to_string(options_->dpi).c_str());
  SetControlText(kWidthId, std::to_string(options_->pixelWidth).c_str());
  SetButtonCheck(options_->vectorConversion == 1 ? kByWidthId : kByDpiId, true);
  SetButtonCheck(kPromptId, options_->promptDpi);
  UpdateControls();
}

void QVDpiOptionsPage::UpdateControls() {
  const bool byDpi = IsButtonChecked(kByDpiId);
  for (int id : {kDpiLabelId, kDpiId, kDpiNoteId}) EnableControl(id, byDpi);
  for (int id : {kWidthLabelId, kWidthId, kWidthNoteId}) EnableControl(id, !byDpi);
}

bool QVDpiOptionsPage::OnOK() {
  const bool byDpi = IsButtonChecked(kByDpiId);
  if (byDpi) {
    char text[260] = {};
    GetComboBoxText(kDpiId, text);
    char* end = nullptr;
    const long dpi = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || dpi < 60 || dpi > 300) {
      ShowRefusalTip(this, kDpiId, "DPI must be between 60 and 300", "Invalid DPI");
      return false;
    }
    options_->dpi = int32_t(dpi);
  } else {
    const std::string text = ControlText(this, kWidthId);
    char* end = nullptr;
    const double width = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(width >= 1 && width <= 7000)) {
      ShowRefusalTip(this, kWidthId, "Pixel width must be a number between 1 and 7000",
                     "Invalid Pixel Width");
      return false;
    }
    options_->pixelWidth = int32_t(width);
  }
  options_->vectorConversion = byDpi ? 0 : 1;
  options_->promptDpi = IsButtonChecked(kPromptId);
  options_->Save();
  return true;
}

// ---- Background

void QVBackgroundOptionsPage::OnInitDialog() {
  const LStaticTextFlags left = TextAligned(0);
  CreateStaticTextAt(kNoteId,
                     "Specify what to use for the background when the input files are transparent "
                     "but the output file is not:",
                     left, 18, 14, 616, 38);
  BeginRadioGroup();
  CreateRadioButtonAt(kSolidId, "Solid Color", 18, 74, 176, 25);
  CreatePaintControlAt(kColourId, 200, 76, 80, 21, LPaintControlFlags());
  swatch_.Attach(this, kColourId);
  swatch_.owner = this;
  CreateRadioButtonAt(kCheckerId, "Checker Pattern", 18, 108, 176, 25);
  CreateRadioButtonAt(kImageId, "Background Image File", 18, 142, 176, 25);
  // The image file's field and its button at the theme's heights, centred on their radio button.
  const QVThemedRow fileRow(this, {AKThemePart::kEntry, AKThemePart::kButton});
  const int fileY = 142 + (25 - fileRow.model) / 2 - std::max(0, fileRow.Growth()) / 2;
  CreateEditAt(kPathId, LTextInputFlags(), 200, fileRow.TopOf(fileY, AKThemePart::kEntry), 394, fileRow.field);
  CreatePushButtonAt(kBrowseId, "...", 602, fileRow.TopOf(fileY, AKThemePart::kButton), 32, fileRow.button);
  CreateCheckBoxAt(kPromptId, "Prompt when converting transparent images", 18, 248, 616, 21);
  const int ids[] = {kSolidId, kCheckerId, kImageId};
  SetButtonCheck(ids[std::clamp(options_->background, 0, 2)], true);
  swatch_.colour = ColourFromField(options_->backgroundColor & 0xFFFFFF);
  SetControlText(kPathId, options_->backgroundImagePath.c_str());
  SetButtonCheck(kPromptId, options_->promptBackground);
  UpdateControls();
}

void QVBackgroundOptionsPage::OnDestroy() { swatch_.Detach(); }

void QVBackgroundOptionsPage::OnColourChanged(QVEffectPanelPreview*) {}

void QVBackgroundOptionsPage::UpdateControls() {
  EnableControl(kColourId, IsButtonChecked(kSolidId));
  swatch_.Invalidate();
  EnableControl(kPathId, IsButtonChecked(kImageId));
  EnableControl(kBrowseId, IsButtonChecked(kImageId));
}

void QVBackgroundOptionsPage::OnCommand(int command, int extraDetail) {
  LPropertyPage::OnCommand(command, extraDetail);
  UpdateControls();
}

bool QVBackgroundOptionsPage::OnOK() {
  if (IsButtonChecked(kSolidId)) {
    options_->background = 0;
    options_->backgroundColor = FieldFromColour(swatch_.colour);
  } else if (IsButtonChecked(kImageId)) {
    const std::string path = ControlText(this, kPathId);
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      ShowRefusalTip(this, kPathId, "File is invalid or no longer available", "Cannot access file");
      return false;
    }
    options_->background = 2;
    options_->backgroundImagePath = path.substr(0, 259);
  } else {
    options_->background = 1;
  }
  options_->promptBackground = IsButtonChecked(kPromptId);
  options_->Save();
  return true;
}

// ---- Metadata

void QVMetadataOptionsPage::OnInitDialog() {
  CreateCheckBoxAt(kPreserveId, "Preserve metadata", 18, 14, 616, 21);
  SetButtonCheck(kPreserveId, options_->preserveMetadata);
}

bool QVMetadataOptionsPage::OnOK() {
  options_->preserveMetadata = IsButtonChecked(kPreserveId);
  options_->Save();
  return true;
}

// ---- Other

namespace {

struct OtherBox {
  const char* text;
  LFlagSetting setting;
};
constexpr OtherBox kOtherBoxes[] = {
    {"Prompt for opening output file or folder after successful conversion.", OptionsKeys::kOfferOpenAfterConversion},
    {"Copy folder structure of source files", OptionsKeys::kCopyFolderStructure},
    {"Prevent conversions where the output file will be larger than the input file", OptionsKeys::kProhibitLargerOutput},
    {"Prompt when converted file will be larger than input file", OptionsKeys::kPromptLargerOutput},
    {"Apply added effects on every conversion until manually cleared", OptionsKeys::kReuseLastEffects},
    {"Delete original file after successful conversion", OptionsKeys::kDeleteOriginals},
};

}  // namespace

void QVOtherOptionsPage::OnInitDialog() {
  CreateGroupBoxAt(kGroupId, "Other Options", 0, 18, 14, 616, 186);
  for (int i = 0; i < 6; ++i) {
    const OtherBox& b = kOtherBoxes[i];
    CreateCheckBoxAt(kFirstBoxId + i, b.text, 30, 40 + 26 * i, 590, 21);
    // The folder-structure box shows the conversion options' choice while the setting is absent.
    const LFlagSetting setting{b.setting.section, b.setting.key, i == 1 ? options_->copyFolderStructure : b.setting.absent};
    const bool on = ReadSetting(setting);
    SetButtonCheck(kFirstBoxId + i, on);
  }
}

bool QVOtherOptionsPage::OnOK() {
  options_->copyFolderStructure = IsButtonChecked(kFirstBoxId + 1);
  for (int i : {1, 0, 2, 3, 4, 5}) WriteSetting(kOtherBoxes[i].setting, IsButtonChecked(kFirstBoxId + i));
  options_->Save();
  return true;
}

bool ShowOptionsDialog(AKView* parentView, ConversionOptions* options, bool overwrite, bool dpi,
                       bool background, bool metadata, bool email, bool other) {
  LPropertySheet sheet;
  QVOverwriteOptionsPage overwritePage(options);
  QVDpiOptionsPage dpiPage(options);
  QVBackgroundOptionsPage backgroundPage(options);
  QVMetadataOptionsPage metadataPage(options);
  QVEmailSettingsPage emailPage;
  QVOtherOptionsPage otherPage(options);
  static const LDialogGenData kOverwrite("Overwrite", 652, 274, nullptr, false);
  static const LDialogGenData kDpi("DPI", 652, 292, nullptr, false);
  static const LDialogGenData kBackground("Background", 652, 274, nullptr, false);
  static const LDialogGenData kMetadata("Metadata", 652, 40, nullptr, false);
  static const LDialogGenData kOther("Other", 652, 210, nullptr, false);
  if (overwrite) sheet.AddPage(&overwritePage, kOverwrite, nullptr);
  if (dpi) sheet.AddPage(&dpiPage, kDpi, nullptr);
  if (background) sheet.AddPage(&backgroundPage, kBackground, nullptr);
  if (metadata) sheet.AddPage(&metadataPage, kMetadata, nullptr);
  if (email && IsFeatureOn(Features::kEmailSettings))
    sheet.AddPage(&emailPage, kEmailSettingsPageData, nullptr);
  if (other) sheet.AddPage(&otherPage, kOther, nullptr);
  if (sheet.GetPageCount() == 0) return true;
  return sheet.DoModal(parentView, "Quorvanta Settings", 0) != 0;
}
