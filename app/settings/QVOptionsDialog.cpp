/*
 * Builds the settings window from separate pages that share one ConversionOptions object. Each
 * page here makes its controls in OnInitDialog, fills them from the options or the stored
 * settings, and in OnOK copies them back and calls Save. A page that can hold bad input checks it
 * first and returns false with a tip at the field. ShowOptionsDialog chooses which pages the sheet
 * gets and runs it.
 */
#include "app/settings/QVOptionsDialog.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVNamingPatterns.h"
#include "app/settings/QVWatermarkFileFilter.h"
#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "graphics/LGuiColor.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LInterfaceResources.h"
#include "gui/layout/LControlTable.h"
#include "gui/windows/LFilePanels.h"
#include "options/ConversionOptions.h"
#include "services/email/QVEmailSettingsPage.h"

namespace {

// Each default serves both when no pattern is stored and for its Reset button. Both pass
// CheckNamingPattern, so a reset pattern is accepted on OK.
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
  // The pattern rows' fields and Reset buttons stand at the theme's heights: the table moves the
  // rows below down by what they grew, and grows the group with them.
  const QVThemedRow row(this, {AKThemePart::kEntry, AKThemePart::kButton});
  auto radio = [&](int id, const char* text) {
    return [this, id, text](int x, int y, int w, int h) { CreateRadioButtonAt(id, text, x, y, w, h); };
  };
  auto text = [&](int id, const char* shown) {
    return [this, id, shown, left](int x, int y, int w, int h) { CreateStaticTextAt(id, shown, left, x, y, w, h); };
  };
  LControlTable table;
  // The cells run when the table is placed, after this lambda has returned, so its parameters are
  // captured by value and only the function's own locals by reference. The parts add up to 44 +
  // 160 + 6 + 256 + 6 + 118 = 590, the width of the radio rows.
  auto patternRow = [&](int labelId, const char* label, int fieldId, int resetId) {
    table.Row().Gap(44).Control(160, row.Of(row.first), [&, labelId, label](int x, int y, int w, int h) {
      CreateLabelBesideAt(labelId, label, left, x, w, y, h);
    });
    table.Gap(6).Control(256, row.field, [this, fieldId](int x, int y, int w, int h) {
      CreateEditAt(fieldId, LTextInputFlags(), x, y, w, h);
    });
    table.Gap(6).Control(118, row.button, [this, resetId](int x, int y, int w, int h) {
      CreatePushButtonAt(resetId, "Reset", x, y, w, h);
    });
  };
  table.Frame(12, 26, 14, newLayout ? 9 : 16, [this](int x, int y, int w, int h) {
    CreateGroupBoxAt(kGroupId, "Overwrite Options", 0, x, y, w, h);
    BeginRadioGroup();
  });
  table.Row().Control(590, 21, radio(kSkipId, "Skip existing images")).Space(5);
  table.Row().Control(590, 21, radio(kReplaceId, "Replace existing images")).Space(5);
  table.Row().Control(590, 21, radio(kAppendId, "Append number to filename")).Space(5);
  patternRow(kFormatLabelId, "Format:", kFormatId, kFormatResetId);
  table.Space(11);
  if (newLayout) {
    table.Row().Gap(44).Control(546, 21, text(kFormatExampleId, "")).Space(5);
    table.Row().Control(590, 21, radio(kChangeId, "Change filename")).Space(5);
    patternRow(kNameLabelId, "File Name:", kNameId, kNameResetId);
    table.Space(11).Row().Gap(44).Control(546, 21, text(kNameExampleId, ""));
  } else {
    // The old layout has no file-name row and uses that row's label id for the heading over a
    // three-line-and-etc. example. UpdateControls therefore touches the name ids in the new layout
    // only.
    table.Row().Gap(44).Control(546, 21, text(kNameLabelId, "Example:")).Space(5);
    table.Row().Gap(68).Control(522, 72, text(kFormatExampleId, ""));
  }
  table.EndFrame().Place(18, 14);
  // The old layout has no radio button for mode 3, so a stored "Change filename" turns into
  // "Append number to filename".
  if (!newLayout && options_->overwrite == 3) options_->overwrite = 2;
  const int ids[] = {kSkipId, kReplaceId, kAppendId, kChangeId};
  // The array is in the order of the stored modes 0 to 3, so the mode is the index. A value
  // outside the range selects the nearest button: -1 ticks Skip, and 7 ticks the last one the
  // layout has.
  SetButtonCheck(ids[std::clamp(options_->overwrite, 0, newLayout ? 3 : 2)], true);
  SetControlText(kFormatId, ReadSetting(OverwriteKeys::kNumberFormat, kDefaultFormat).c_str());
  SetTextChangeCommand(kFormatId, kFormatEditCommand);
  // The example label was made empty, and this call fills it for the stored pattern. It also
  // cleans that pattern if it holds a forbidden character.
  PatternEdited(kFormatId, kFormatExampleId, true);
  if (newLayout) {
    SetControlText(kNameId, ReadSetting(OverwriteKeys::kNewName, kDefaultName).c_str());
    SetTextChangeCommand(kNameId, kNameEditCommand);
    PatternEdited(kNameId, kNameExampleId, false);
  }
  UpdateControls();
}

// Runs after each edit of a pattern: cleans the text, then shows the example for what is left. The
// field is rewritten only when a character was removed, so normal typing does not disturb the
// caret.
void QVOverwriteOptionsPage::PatternEdited(int inputId, int exampleId, bool appendPattern) {
  std::string text = ControlText(this, inputId);
  int start = 0, end = 0;
  // The selection is read before the text is replaced, because the new caret is worked out from
  // where the user was typing.
  GetEditViewSelection(inputId, &start, &end);
  int caret = end;
  if (RemoveForbiddenNameCharacter(&text, &caret)) {
    ShowRefusalTip(this, inputId, kForbiddenNameCharactersTip);
    SetControlText(inputId, text.c_str());
    // The caret is set after the text, since its position was limited to the length of the cleaned
    // text.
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
      // Reset changes the field and its example only; the stored pattern stays until OK.
      SetControlText(kFormatId, kDefaultFormat);
      PatternEdited(kFormatId, kFormatExampleId, true);
      return;
    case kNameResetId:
      SetControlText(kNameId, kDefaultName);
      PatternEdited(kNameId, kNameExampleId, false);
      return;
    default:
      LPropertyPage::OnCommand(command, extraDetail);
      // Any other command may come from a radio button, so the pattern rows are enabled anew once
      // the base class has handled it.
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
  // Starts from Replace or Skip, and the branches below raise the mode to 2 or 3. With no button
  // ticked the result is 0, Skip.
  int mode = IsButtonChecked(kReplaceId) ? 1 : 0;
  if (IsButtonChecked(kAppendId)) {
    const std::string format = ControlText(this, kFormatId);
    // Only the pattern of the ticked mode is checked and stored. A broken pattern in the greyed
    // row does not block OK and is not saved either.
    const std::string refusal = CheckNamingPattern(format, true);
    if (!refusal.empty()) {
      ShowRefusalTip(this, kFormatId, refusal.c_str(), "Invalid Format");
      // Returning here leaves the options as they were, because the mode is assigned only after
      // both checks.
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
  // Makes two alternatives, a DPI value and a pixel width, each with a field and a note indented
  // by 24 under its radio button. All cells run at Place, so the values are set after it.
  const LStaticTextFlags left = TextAligned(0);
  auto note = [this, left](int id, const char* shown) {
    return [this, left, id, shown](int x, int y, int w, int h) { CreateStaticTextAt(id, shown, left, x, y, w, h); };
  };
  auto label = [this, left](int id, const char* shown) {
    return [this, left, id, shown](int x, int y, int w, int h) { CreateLabelBesideAt(id, shown, left, x, w, y, h); };
  };
  // The DPI box and the width field at the theme's combo box and text field heights; the table
  // moves the rows below each down by what it grew.
  const QVThemedRow dpiRow(this, {AKThemePart::kComboEntry}), widthRow(this, {AKThemePart::kEntry});
  LControlTable table;
  table.Row().Control(616, 38,
                      note(kNoteId, "Specify DPI or pixel width to be used in conversion when converting from a "
                                    "non-pixel based format (like PDF) to pixel based format:"));
  table.Space(22).Row().Control(616, 21, [this](int x, int y, int w, int h) {
    BeginRadioGroup();
    CreateRadioButtonAt(kByDpiId, "Use specified DPI resolution for conversion", x, y, w, h);
  });
  table.Space(5).Row().Gap(24).Control(240, dpiRow.combo, label(kDpiLabelId, "DPI resolution for conversion:"));
  table.Gap(6).Control(80, dpiRow.combo, [this](int x, int y, int w, int h) { CreateComboBoxAt(kDpiId, x, y, w, h); });
  table.Space(10).Row().Gap(24).Control(
      592, 21, note(kDpiNoteId, "The higher the DPI the better the quality but the bigger the file size."));
  table.Space(5).Row().Control(616, 21, [this](int x, int y, int w, int h) {
    CreateRadioButtonAt(kByWidthId, "Specify pixel width of output", x, y, w, h);
  });
  table.Space(5).Row().Gap(24).Control(240, widthRow.field, label(kWidthLabelId, "Default pixel width of output:"));
  table.Gap(6).Control(80, widthRow.field, [this](int x, int y, int w, int h) {
    CreateEditAt(kWidthId, LTextInputFlags(), x, y, w, h);
  });
  table.Space(11).Row().Gap(24).Control(
      592, 21, note(kWidthNoteId, "The higher the pixels the better the quality but the bigger the file size."));
  table.Space(29).Row().Control(616, 21, [this](int x, int y, int w, int h) {
    CreateCheckBoxAt(kPromptId, "Prompt to specify DPI when converting to a pixel based format", x, y, w, h);
  });
  table.Place(18, 14);
  // The list offers common values within the 60 to 300 that OnOK accepts; other numbers in that
  // range can be typed.
  for (const char* d : {"60", "72", "96", "150", "200", "300"}) AddComboBoxItem(kDpiId, d);
  SetComboBoxText(kDpiId, std::to_string(options_->dpi).c_str());
  SetControlText(kWidthId, std::to_string(options_->pixelWidth).c_str());
  // Only the value 1 selects the pixel width; any other stored value falls back to DPI.
  SetButtonCheck(options_->vectorConversion == 1 ? kByWidthId : kByDpiId, true);
  SetButtonCheck(kPromptId, options_->promptDpi);
  UpdateControls();
}

void QVDpiOptionsPage::UpdateControls() {
  const bool byDpi = IsButtonChecked(kByDpiId);
  for (int id : {kDpiLabelId, kDpiId, kDpiNoteId}) EnableControl(id, byDpi);
  // The width row follows the DPI button alone, so exactly one of the two rows is enabled.
  for (int id : {kWidthLabelId, kWidthId, kWidthNoteId}) EnableControl(id, !byDpi);
}

bool QVDpiOptionsPage::OnOK() {
  const bool byDpi = IsButtonChecked(kByDpiId);
  // Only the ticked alternative is checked and stored. The other keeps its earlier value in the
  // options, and bad text in its greyed field does not block OK.
  if (byDpi) {
    char text[260] = {};
    GetComboBoxText(kDpiId, text);
    char* end = nullptr;
    const long dpi = std::strtol(text, &end, 10);
    // The whole text must be a number: empty text leaves end at the start, and "150dpi" or "150 "
    // leaves characters behind it. A number too large for long comes back as the largest long and
    // fails the upper limit.
    if (end == text || *end != '\0' || dpi < 60 || dpi > 300) {
      ShowRefusalTip(this, kDpiId, "DPI must be between 60 and 300", "Invalid DPI");
      return false;
    }
    options_->dpi = int32_t(dpi);
  } else {
    const std::string text = ControlText(this, kWidthId);
    char* end = nullptr;
    const double width = std::strtod(text.c_str(), &end);
    // The range test is negated as a whole so that "nan", which strtod accepts, is refused too:
    // every comparison with it is false.
    if (text.empty() || *end != '\0' || !(width >= 1 && width <= 7000)) {
      ShowRefusalTip(this, kWidthId, "Pixel width must be a number between 1 and 7000",
                     "Invalid Pixel Width");
      return false;
    }
    // The fraction is dropped, so "640.9" is stored as 640. The range check before it keeps the
    // conversion within int32_t.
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
  auto radio = [this](int id, const char* shown) {
    return [this, id, shown](int x, int y, int w, int h) { CreateRadioButtonAt(id, shown, x, y, w, h); };
  };
  // The image file's field and its button stand at the theme's heights, centred on their radio
  // button's row: they may reach out of it, and the rows keep their places.
  const QVThemedRow fileRow(this, {AKThemePart::kEntry, AKThemePart::kButton});
  // Centres the model height in the 25 of the row and moves up by half of what the theme adds.
  // With a model height of 21 and a growth of 6 the base is rowY + 2 - 3 = rowY - 1. A negative
  // growth counts as 0.
  auto fileTop = [&fileRow](int rowY, AKThemePart part) {
    return fileRow.TopOf(rowY + (25 - fileRow.model) / 2 - std::max(0, fileRow.Growth()) / 2, part);
  };
  LControlTable table;
  table.Row().Control(616, 38, [this, left](int x, int y, int w, int h) {
    CreateStaticTextAt(kNoteId,
                       "Specify what to use for the background when the input files are transparent "
                       "but the output file is not:",
                       left, x, y, w, h);
    BeginRadioGroup();
  });
  table.Space(22).Row().Control(176, 25, radio(kSolidId, "Solid Color"));
  // The swatch is attached inside the cell because its paint control does not exist before the
  // table is placed.
  table.Gap(6).Control(80, 21, [this](int x, int y, int w, int h) {
    CreatePaintControlAt(kColourId, x, y, w, h, LPaintControlFlags());
    swatch_.Attach(this, kColourId);
    swatch_.owner = this;
  });
  table.Space(9).Row().Control(176, 25, radio(kCheckerId, "Checker Pattern"));
  table.Space(9).Row().Control(176, 25, radio(kImageId, "Background Image File"));
  // The row's own height is ignored here: the field takes the theme's height and a top of its own.
  // The widths 176 + 6 + 394 + 8 + 32 make up the full 616.
  table.Gap(6).Control(394, 25, [&, this](int x, int y, int w, int) {
    CreateEditAt(kPathId, LTextInputFlags(), x, fileTop(y, AKThemePart::kEntry), w, fileRow.field);
  });
  table.Gap(8).Control(32, 25, [&, this](int x, int y, int w, int) {
    CreatePushButtonAt(kBrowseId, "...", x, fileTop(y, AKThemePart::kButton), w, fileRow.button);
    SetControlToolTip(kBrowseId, "Choose the background image file", nullptr, 0);
  });
  table.Space(81).Row().Control(616, 21, [this](int x, int y, int w, int h) {
    CreateCheckBoxAt(kPromptId, "Prompt when converting transparent images", x, y, w, h);
  });
  table.Place(18, 14);
  const int ids[] = {kSolidId, kCheckerId, kImageId};
  // The array index is the stored value: 0 solid, 1 checker, 2 image. Values outside that range go
  // to the nearest one.
  SetButtonCheck(ids[std::clamp(options_->background, 0, 2)], true);
  // Only the low 24 bits are used as the colour, so anything stored above them is dropped.
  swatch_.colour = ColourFromField(options_->backgroundColor & 0xFFFFFF);
  SetControlText(kPathId, options_->backgroundImagePath.c_str());
  SetButtonCheck(kPromptId, options_->promptBackground);
  UpdateControls();
}

// Undoes the Attach made in OnInitDialog, so the swatch, a member that outlives the window's
// controls, does not stay tied to one that is gone.
void QVBackgroundOptionsPage::OnDestroy() { swatch_.Detach(); }

// Nothing has to be done at once: the swatch holds the new colour and OnOK reads it from there.
void QVBackgroundOptionsPage::OnColourChanged(QVEffectPanelPreview*) {}

void QVBackgroundOptionsPage::UpdateControls() {
  EnableControl(kColourId, IsButtonChecked(kSolidId));
  // The swatch paints itself, so it is redrawn after its control was enabled or disabled.
  swatch_.Invalidate();
  EnableControl(kPathId, IsButtonChecked(kImageId));
  EnableControl(kBrowseId, IsButtonChecked(kImageId));
}

void QVBackgroundOptionsPage::OnCommand(int command, int extraDetail) {
  LPropertyPage::OnCommand(command, extraDetail);
  if (command == kBrowseId) {
    // The panel opens in the folder of the last chosen image, or in the Pictures folder when none
    // is stored.
    std::string folder = ReadSetting(OptionsKeys::kBackgroundImageFolder, GetPicturesFolder());
    std::string chosen;
    // When set, chooseFile takes the place of the file panel. It is given the folder only, while
    // the panel also starts from the path in the field.
    if (chooseFile) {
      chosen = chooseFile(folder);
    } else {
      std::string types;
      // This string is both the panel's starting path and its result. It is cleared when the
      // filter cannot be built or the panel is cancelled, as the old path would otherwise count as
      // a new choice.
      chosen = ControlText(this, kPathId);
      if (!BuildWatermarkFileFilter(types) ||
          !BrowseForFile(view, chosen, "Select Your Background Image File", folder, types.c_str(),
                         nullptr, nullptr, nullptr))
        chosen.clear();
    }
    if (!chosen.empty()) {
      // The folder is stored at once, so it is remembered even when the settings window is
      // cancelled; the path itself waits for OK.
      WriteSetting(OptionsKeys::kBackgroundImageFolder, GetPathFolder(chosen));
      SetControlText(kPathId, chosen.c_str());
    }
  }
  UpdateControls();
}

bool QVBackgroundOptionsPage::OnOK() {
  // Each choice stores only its own value, so the colour survives a switch to an image and the
  // image path survives a switch to a colour.
  if (IsButtonChecked(kSolidId)) {
    options_->background = 0;
    options_->backgroundColor = FieldFromColour(swatch_.colour);
  } else if (IsButtonChecked(kImageId)) {
    const std::string path = ControlText(this, kPathId);
    struct stat st {};
    // The file must exist at this moment and be a regular file, so a folder is refused. As stat
    // follows symbolic links, a link to a regular file is accepted.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      ShowRefusalTip(this, kPathId, "File is invalid or no longer available", "Cannot access file");
      return false;
    }
    options_->background = 2;
    options_->backgroundImagePath = path.substr(0, 259);
  } else {
    // With neither of the other buttons ticked the checker pattern is stored, and it needs no
    // check.
    options_->background = 1;
  }
  options_->promptBackground = IsButtonChecked(kPromptId);
  options_->Save();
  return true;
}

// ---- Metadata

void QVMetadataOptionsPage::OnInitDialog() {
  LControlTable table;
  table.Row().Control(616, 21, [this](int x, int y, int w, int h) {
    CreateCheckBoxAt(kPreserveId, "Preserve metadata", x, y, w, h);
  });
  table.Place(18, 14);
  SetButtonCheck(kPreserveId, options_->preserveMetadata);
}

bool QVMetadataOptionsPage::OnOK() {
  // A single flag has no invalid state, so this page never refuses OK.
  options_->preserveMetadata = IsButtonChecked(kPreserveId);
  options_->Save();
  return true;
}

// ---- Other

namespace {

// One check box of the page: its caption and the stored flag it shows and writes.
struct OtherBox {
  const char* text;
  LFlagSetting setting;
};
// The position is the box's number, added to kFirstBoxId for its control id. Index 1, the folder
// structure, is treated specially when loading and saving, so moving an entry means changing those
// places, and adding one means changing the loops and the list in OnOK.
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
  LControlTable table;
  table.Frame(12, 26, 14, 9, [this](int x, int y, int w, int h) {
    CreateGroupBoxAt(kGroupId, "Other Options", 0, x, y, w, h);
  });
  // The box number is captured by value, because the cells run after the loop has ended.
  for (int i = 0; i < 6; ++i) {
    if (i) table.Space(5);
    table.Row().Control(590, 21, [this, i](int x, int y, int w, int h) {
      CreateCheckBoxAt(kFirstBoxId + i, kOtherBoxes[i].text, x, y, w, h);
    });
  }
  table.EndFrame().Place(18, 14);
  for (int i = 0; i < 6; ++i) {
    const OtherBox& b = kOtherBoxes[i];
    // The folder-structure box shows the conversion options' choice while the setting is absent.
    const LFlagSetting setting{b.setting.section, b.setting.key, i == 1 ? options_->copyFolderStructure : b.setting.absent};
    SetButtonCheck(kFirstBoxId + i, ReadSetting(setting));
  }
}

bool QVOtherOptionsPage::OnOK() {
  // The folder structure is kept in two places, the conversion options and a setting of its own,
  // and both get the same value here. The other boxes are stored as settings only.
  options_->copyFolderStructure = IsButtonChecked(kFirstBoxId + 1);
  for (int i : {1, 0, 2, 3, 4, 5}) WriteSetting(kOtherBoxes[i].setting, IsButtonChecked(kFirstBoxId + i));
  options_->Save();
  return true;
}

// Each flag asks for one page, and the pages appear in the order they are added. The result is
// true when the sheet ends with a non-zero answer.
bool ShowOptionsDialog(AKView* parentView, ConversionOptions* options, bool overwrite, bool dpi,
                       bool background, bool metadata, bool email, bool other) {
  LPropertySheet sheet;
  // Every page object is made, wanted or not, and the sheet gets pointers to those added. They
  // live in this function until DoModal has returned, so the sheet must not run after it.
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
  // The e-mail page needs its feature switched on as well as the caller's request.
  if (email && IsFeatureOn(Features::kEmailSettings))
    sheet.AddPage(&emailPage, kEmailSettingsPageData, nullptr);
  if (other) sheet.AddPage(&otherPage, kOther, nullptr);
  // With no page to show, no window opens and the caller gets the same answer as after OK.
  if (sheet.GetPageCount() == 0) return true;
  return sheet.DoModal(parentView, "Quorvanta Settings", 0) != 0;
}
