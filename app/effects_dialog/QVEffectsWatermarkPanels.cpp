#include "app/effects_dialog/QVEffectsWatermarkPanels.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/effects_dialog/QVCropTrackerControl.h"
#include "app/settings/QVWatermarkFileFilter.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "base/threads/LProgressHandler.h"
#include "graphics/paint/LFontFamilyList.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LWindow.h"
#include "gui/windows/LFilePanels.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "image/geometry/ImageResize.h"
#include "image/model/LImageBuffer.h"
#include "image/support/LoadImageFile.h"
#include "options/EffectsOptions.h"

namespace {

const char* const kAlignCaptions[] = {"\xE2\x86\x96", "\xE2\x86\x91", "\xE2\x86\x97", "\xE2\x86\x90", "",
                                      "\xE2\x86\x92", "\xE2\x86\x99", "\xE2\x86\x93", "\xE2\x86\x98"};
const char* const kNoImage = "No watermark image selected";

class QVLoadWatermarkTask final : public LProgressDialog {
 public:
  QVLoadWatermarkTask(const std::string& path, LImageBuffer* out)
      : LProgressDialog("Loading Watermark Image"), path(path), out(out) {}
  bool DoWork() override {
    SetStatusText("Loading Watermark Image", 0);
    const int bits = LoadImageFileWithProgress(this, out, path.c_str(), 3000);
    result = bits > 0 && out->IsValid() ? 0 : (IsCancelled() ? 1 : 2);
    return true;
  }
  std::string path;
  LImageBuffer* out;
  int result = 2;
};

void CreateAlignmentGrid(QVEffectSettingsPanel* panel, int first) {
  for (int i = 0; i < 9; ++i) {
    panel->CreateCoolTextButton(first + i, kAlignCaptions[i]);
    panel->buttons.SetBorderOnlyOnHover(first + i, false);
    panel->SetControlToolTip(first + i, ("Align to " + std::string(kWatermarkAnchorNames[i])).c_str(), nullptr, 0);
  }
}

void PressAlignment(QVEffectSettingsPanel* panel, int first, int alignment) {
  for (int i = 0; i < 9; ++i) panel->buttons.SetCheckState(first + i, i == alignment);
}

// The anchor grid, offsets and rotation both watermark panels have, each at its own ids.
struct WatermarkPlacementIds {
  int firstAlign, offsetX, offsetY, rotateCw, rotateCcw, rotate;
};

// True when the command was one of those controls; changed tells whether a value moved.
bool HandleWatermarkPlacement(QVEffectSettingsPanel* panel, const WatermarkPlacementIds& ids, int command,
                              int32_t& alignment, int32_t& offsetX, int32_t& offsetY, double& rotate,
                              bool& changed) {
  if (command == ids.offsetX || command == ids.offsetY) {
    int32_t& field = command == ids.offsetX ? offsetX : offsetY;
    int value = field / 100;
    if (panel->ValidateNumberEdit(command + 1, command, 0, 99, value)) {
      field = value * 100;
      changed = true;
    }
  } else if (command == ids.rotateCw || command == ids.rotateCcw) {
    const int next = RotateWatermarkStep(rotate, command == ids.rotateCw ? 90 : -90);
    panel->busy = true;
    panel->SetUpDownValue(ids.rotate, next);
    panel->busy = false;
    rotate = next;
    changed = true;
  } else if (command == ids.rotate) {
    int value = int(rotate);
    if (panel->ValidateNumberEdit(ids.rotate + 1, ids.rotate, 0, 360, value)) {
      rotate = value;
      changed = true;
    }
  } else if (command >= ids.firstAlign && command < ids.firstAlign + 9) {
    PressAlignment(panel, ids.firstAlign, command - ids.firstAlign);
    if (alignment != command - ids.firstAlign) {
      alignment = command - ids.firstAlign;
      changed = true;
    }
  } else {
    return false;
  }
  return true;
}

// The 3 x 3 grid at the left of the group and the two offset rows beside it; returns the bottom.
int PlaceAlignment(QVEffectSettingsPanel* p, int first, int offsetX, int offsetY, int y, int width) {
  const int c = p->CW(5), M = p->CW(2), g = p->CH(0.59), s = p->StepperHeight();
  for (int i = 0; i < 9; ++i) p->MoveControl(first + i, M + (i % 3) * c, y + (i / 3) * c, c - 2, c - 2);
  const int labelW = std::max(p->MeasureTextWidth("Offset X:"), p->MeasureTextWidth("Offset Y:")) + 10;
  const int x = M + 3 * c + p->CW(1.25);
  const int inputW = std::max(p->CW(6), width - x - labelW - M);
  // Labels centred on the theme's taller steppers.
  const int drop = p->LabelTop(0, s);
  p->MoveControl(offsetX - 1, x, y + drop, labelW, std::min(s, p->CH(1.29)));
  p->MoveControl(offsetX, x + labelW, y, inputW, s);
  p->MoveControl(offsetY - 1, x, y + s + g + drop, labelW, std::min(s, p->CH(1.29)));
  p->MoveControl(offsetY, x + labelW, y + s + g, inputW, s);
  return y + std::max(3 * c, 2 * s + g) + g;
}

// The rotation row at y: its label, the two quarter-turn buttons (the second at cwX) and the angle
// stepper at the theme's height at the row's end, the others centred on it; returns the next row.
int PlaceRotationRow(QVEffectSettingsPanel* p, int labelId, int ccwId, int cwId, int stepperId, int y, int width,
                     int cwX) {
  const int M = p->CW(2), g = p->CH(0.59), t = p->CH(1.23), stepperH = p->StepperHeight();
  const int buttonH = p->ButtonHeight(t + 2);
  const int rowH = std::max(buttonH, stepperH), buttonY = y + (rowH - buttonH) / 2;
  p->MoveControl(labelId, M, p->LabelTop(y, rowH), p->CW(8), t);
  p->MoveControl(ccwId, M + p->CW(8), buttonY, p->CW(7), buttonH);
  p->MoveControl(cwId, M + cwX, buttonY, p->CW(7), buttonH);
  p->MoveControl(stepperId, width - M - p->CW(11), y, p->CW(11), stepperH);
  return y + g + rowH;
}

}  // namespace

int RotateWatermarkStep(double angle, int delta) {
  int a = (int(angle) + delta) % 360;
  if (a < 0) a += 360;
  if (a == 0) return 0;
  if (a <= 90) return 90;
  if (a <= 180) return 180;
  if (a <= 270) return 270;
  return 0;
}

// ---- Watermark Text

QVEffectsWatermarkTextPanel::QVEffectsWatermarkTextPanel(EffectsOptions* options,
                                                         QVCropTrackerControl* preview)
    : QVEffectSettingsPanel(1437, "Watermark Text", options, preview, "Collapsed WatermarkText"),
      rotationShown(IsFeatureOn(Features::kWatermarkRotation)) {}

void QVEffectsWatermarkTextPanel::CreateControls() {
  LStaticTextFlags left;
  left.horizontalAlign = 0;
  LTextInputFlags plain, number;
  number.numbersOnly = true;
  LTrackBarFlags tip;
  tip.valueToolTip = true;
  if (!wara) CreateCheckBox(kEnableId, "Enable");
  // The field's and the font's labels name them, for a screen reader too.
  CreateStaticTextWithFlags(kTextLabelId, "Text:", left);
  CreateStaticTextWithFlags(kFontLabelId, "Font:", left);
  CreateEdit(kTextId, plain);
  SetEditMaxLength(kTextId, 50);
  SetTextChangeCommand(kTextId, kTextCommand);
  CreatePullDown(kFontId);
  for (LFontFamilyList fonts; fonts.HasCurrent(); fonts.MoveNext()) AddPullDownItem(kFontId, fonts.GetCurrent());
  SetPullDownChangeCommand(kFontId, kFontId);
  LButtonFlags toggle;
  toggle.toggle = true;
  CreateButtonWithFlags(kBoldId, "B", toggle);
  CreateButtonWithFlags(kItalicId, "I", toggle);
  CreateButtonWithFlags(kUnderlineId, "U", toggle);
  CreateGroupBox(1445, "Text Size");
  CreateStaticTextWithFlags(1446, "Dimension:", left);
  CreatePullDown(kDimensionId);
  for (const char* name : kTextSizeDimensionNames) AddPullDownItem(kDimensionId, name);
  SetPullDownChangeCommand(kDimensionId, kDimensionId);
  CreateRadioButtonNewGroup(kPixelsId, "Pixels:");
  CreateRadioButton(kPercentId, "Percent:");
  CreateUpDown(kPixelSizeId, number);
  SetUpDownRange(kPixelSizeId, 1, 32767, 1);
  SetUpDownChangeCommand(kPixelSizeId, kPixelSizeId);
  CreateTrackBarWithFlags(kPercentSizeId, tip);
  SetTrackBarRange(kPercentSizeId, 1, 100);
  SetTrackBarChangeCommand(kPercentSizeId, kPercentSizeId);
  CreateStaticTextWithFlags(1453, "Opacity:", left);
  CreateTrackBarWithFlags(kOpacityId, tip);
  SetTrackBarRange(kOpacityId, 1, 100);
  SetTrackBarChangeCommand(kOpacityId, kOpacityId);
  CreateGroupBox(1455, "Alignment");
  CreateAlignmentGrid(this, kFirstAlignId);
  CreateStaticTextWithFlags(1465, "Offset X:", left);
  CreateUpDown(kOffsetXId, number);
  SetUpDownRange(kOffsetXId, 0, 99, 1);
  SetUpDownChangeCommand(kOffsetXId, kOffsetXId);
  CreateStaticTextWithFlags(1468, "Offset Y:", left);
  CreateUpDown(kOffsetYId, number);
  SetUpDownRange(kOffsetYId, 0, 99, 1);
  SetUpDownChangeCommand(kOffsetYId, kOffsetYId);
  CreateGroupBox(1471, "Color");
  CreateStaticTextWithFlags(1472, "Text Color:", left);
  CreateCheckBox(kBackgroundId, "Background color:");
  CreateCheckBox(kOutlineId, "Outline color:");
  const std::pair<QVEffectPanelPreview*, int> swatches[] = {
      {&textColour, kTextColourId}, {&backgroundColour, kBackgroundColourId}, {&outlineColour, kOutlineColourId}};
  for (const auto& [swatch, id] : swatches) {
    CreatePaintControl(id);
    swatch->Attach(this, id);
    swatch->owner = this;
  }
  if (rotationShown) {
    CreateStaticTextWithFlags(1478, "Rotate:", left);
    CreateCoolTextButton(kRotateCcwId, "\xE2\x9F\xB2 90\xC2\xB0");
    CreateCoolTextButton(kRotateCwId, "90\xC2\xB0 \xE2\x9F\xB3");
    CreateUpDown(kRotateId, number);
    SetUpDownRange(kRotateId, 0, 360, 1);
    SetUpDownChangeCommand(kRotateId, kRotateId);
  }
  CreateCoolTextButton(kResetId, "Reset");
  buttons.SetBorderOnlyOnHover(kResetId, false);
  const int g = CH(0.59), r = g + CH(1.23), s = CH(1.29), c = CW(5);
  const int e = wara ? g : CH(1.23) + 2 * g;
  ShowValues();
  bodyHeight = contentHeight = 2 * (4 * g + r + s) + 3 * c + 3 * g + 9 * r + e + (rotationShown ? r : 0);
}

void QVEffectsWatermarkTextPanel::LayoutBody(int, int top, int width, int) {
  const int g = CH(0.59), t = CH(1.23), s = CH(1.29), M = CW(2), half = ColumnWidth() / 2;
  const int right = width - half - M;
  int y = top + g;
  if (!wara) PlaceCheckRow(kEnableId, M, y);
  // The text field, pop-ups and steppers at the theme's heights, what stands beside them centred
  // on them.
  const int popUpH = PopUpHeight(), stepperH = StepperHeight();
  const int fieldH = std::max(t + 4, stepperH);
  const int labelW = std::max(MeasureTextWidth("Text:"), MeasureTextWidth("Font:")) + CW(1);
  MoveControl(kTextLabelId, M, LabelTop(y, fieldH), labelW, t);
  MoveControl(kTextId, M + labelW, y, width - 2 * M - labelW, fieldH);
  y += g + fieldH;
  const int b = CW(4), gap = CW(1.25), toggleH = ButtonHeight(t + 2);
  const int fontRowH = std::max(popUpH, toggleH), toggleY = y + (fontRowH - toggleH) / 2;
  MoveControl(kFontLabelId, M, LabelTop(y, fontRowH), labelW, t);
  MoveControl(kFontId, M + labelW, y + (fontRowH - popUpH) / 2,
              width - 2 * M - labelW - 3 * b - 3 * gap, popUpH);
  MoveControl(kBoldId, width - M - 3 * b - 2 * gap, toggleY, b, toggleH);
  MoveControl(kItalicId, width - M - 2 * b - gap, toggleY, b, toggleH);
  MoveControl(kUnderlineId, width - M - b, toggleY, b, toggleH);
  y += g + fontRowH;
  const int groupTop = y;
  y += t + g;
  MoveControl(1446, M + g, LabelTop(y, popUpH), half - M - g, t);
  MoveControl(kDimensionId, half, y, right - g, popUpH);
  y += g + popUpH;
  MoveControl(kPixelsId, M + g, y + std::max(0, stepperH - s) / 2, half - M - g, t);
  MoveControl(kPixelSizeId, half, y, right - g, stepperH);
  y += g + stepperH;
  MoveControl(kPercentId, M + g, y, half - M - g, t);
  MoveControl(kPercentSizeId, half, y, right - g, s);
  y += g + s + g;
  MoveControl(1445, M, groupTop, width - 2 * M, y - groupTop);
  y += g;
  MoveControl(1453, M, y + 3, half - M, t);
  MoveControl(kOpacityId, half, y, right, s);
  y += g + s;
  if (rotationShown) y = PlaceRotationRow(this, 1478, kRotateCcwId, kRotateCwId, kRotateId, y, width, CW(15) + gap);
  const int colourTop = y;
  y += t + g;
  const int swatchW = CW(4);
  MoveControl(1472, M + g, y + 2, half - M - g, t);
  MoveControl(kTextColourId, half, y, swatchW, t);
  y += g + t;
  MoveControl(kBackgroundId, M + g, y, half - M - g, t);
  MoveControl(kBackgroundColourId, half, y, swatchW, t);
  y += g + t;
  MoveControl(kOutlineId, M + g, y, half - M - g, t);
  MoveControl(kOutlineColourId, half, y, swatchW, t);
  y += g + t + g;
  MoveControl(1471, M, colourTop, width - 2 * M, y - colourTop);
  y += g;
  const int alignTop = y;
  y = PlaceAlignment(this, kFirstAlignId, kOffsetXId, kOffsetYId, y + t + g, width - 2 * g) + g;
  MoveControl(1455, M, alignTop, width - 2 * M, y - alignTop);
  y += g;
  const int resetH = ButtonHeight(t);
  MoveControl(kResetId, M, y, width - 2 * M, resetH);
  const int needed = y + resetH + CH(0.94) - top;
  if (needed != bodyHeight && bodyHeight && !collapsed) {
    bodyHeight = contentHeight = needed;
    if (listener) listener->OnPanelResized();
  }
}

void QVEffectsWatermarkTextPanel::ResetToDefaults() {
  options->textEnabled = false;
  options->watermarkText = "";
  options->font = "Arial";
  options->bold = options->italic = options->underline = false;
  options->textSizeMode = 0;
  options->textSizeDimension = 1;
  options->textSizeAbsolute = 10;
  options->textSize = 10;
  options->textOpacity = DefaultWatermarkOpacity();
  options->imageOpacity = DefaultWatermarkOpacity();
  options->textColor = 0;
  options->showTextBackground = false;
  options->textBackground = 0xFFFFFF;
  options->textOutline = false;
  options->textOutlineColor = 0xFFFFFF;
  options->textAlignment = 4;
  options->watermarkTextX = options->watermarkTextY = 0;
  options->textRotate = 0;
}

void QVEffectsWatermarkTextPanel::ShowValues() {
  busy = true;
  if (!wara) SetButtonCheck(kEnableId, options->textEnabled);
  SetControlText(kTextId, options->watermarkText.CStr());
  int font = FindPullDownItem(kFontId, options->font.CStr());
  SelectPullDownItem(kFontId, options->font.CStr()[0] == 0 || font < 0 ? 0 : font);
  SetButtonCheck(kBoldId, options->bold && options->textEnabled);
  SetButtonCheck(kItalicId, options->italic && options->textEnabled);
  SetButtonCheck(kUnderlineId, options->underline && options->textEnabled);
  SetButtonCheck(kPixelsId, options->textSizeMode == 0);
  SetButtonCheck(kPercentId, options->textSizeMode == 1);
  SetUpDownValue(kPixelSizeId, options->textSizeAbsolute);
  SetTrackBarPos(kPercentSizeId, options->textSize);
  SelectPullDownItem(kDimensionId, options->textSizeDimension);
  SetTrackBarPos(kOpacityId, options->textOpacity);
  PressAlignment(this, kFirstAlignId, options->textAlignment);
  SetUpDownValue(kOffsetXId, options->watermarkTextX / 100);
  SetUpDownValue(kOffsetYId, options->watermarkTextY / 100);
  if (rotationShown) SetUpDownValue(kRotateId, int(options->textRotate));
  SetButtonCheck(kBackgroundId, options->showTextBackground);
  SetButtonCheck(kOutlineId, options->textOutline);
  textColour.colour = ColourFromField(options->textColor);
  backgroundColour.colour = ColourFromField(options->textBackground);
  outlineColour.colour = ColourFromField(options->textOutlineColor);
  for (QVEffectPanelPreview* swatch : {&textColour, &backgroundColour, &outlineColour}) swatch->Invalidate();
  busy = false;
  UpdateControls();
  Changed();
}

void QVEffectsWatermarkTextPanel::UpdateControls() {
  if (!ready) return;
  const bool on = wara || IsButtonChecked(kEnableId);
  for (int id = kTextId; id <= kOutlineId; ++id) EnableControl(id, on);
  EnableControl(kTextLabelId, on);
  EnableControl(kTextColourId, on);
  EnableControl(kBackgroundColourId, on && IsButtonChecked(kBackgroundId));
  EnableControl(kOutlineColourId, on && IsButtonChecked(kOutlineId));
  EnableControl(kPixelSizeId, on && IsButtonChecked(kPixelsId));
  EnableControl(kPercentSizeId, on && !IsButtonChecked(kPixelsId));
  if (rotationShown) {
    for (int id = 1478; id <= 1482; ++id) EnableControl(id, on);
  }
}

void QVEffectsWatermarkTextPanel::OnCommand(int command, int code) {
  if (!ready) return LWindow::OnCommand(command, code);
  if (busy) return;
  EffectsOptions& o = *options;
  bool changed = false;
  auto store = [&changed](auto& field, auto value) {
    if (field != value) {
      field = value;
      changed = true;
    }
  };
  switch (command) {
    case kEnableId:
      o.textEnabled = IsButtonChecked(kEnableId);
      if (o.textEnabled && !suggestedSizeApplied && IsFeatureOn(Features::kDynamicWatermarkText)) {
        suggestedSizeApplied = true;
        busy = true;
        SetUpDownValue(kPixelSizeId, suggestedPixelSize);
        busy = false;
      }
      SetButtonCheck(kBoldId, o.bold && o.textEnabled);
      SetButtonCheck(kItalicId, o.italic && o.textEnabled);
      SetButtonCheck(kUnderlineId, o.underline && o.textEnabled);
      if (ReadSetting(OptionsKeys::kTextWatermarkOpacity) < 0) {
        o.textOpacity = DefaultWatermarkOpacity();
        char value[16];
        std::snprintf(value, sizeof value, "%d", o.textOpacity);
        WriteSettingText(OptionsKeys::kTextWatermarkOpacity, value);
      }
      // A record kept with no opacity chosen gets one as well.
      o.GiveWatermarksOpacity();
      SetTrackBarPos(kOpacityId, o.textOpacity);
      changed = true;
      break;
    case kTextCommand: {
      char typed[260] = {};
      GetControlTextBounded(kTextId, typed, sizeof typed);
      const size_t length = std::strlen(typed);
      // At most 49 bytes are kept, cut on a character boundary.
      size_t keep = std::min<size_t>(length, 49);
      while (keep > 0 && keep < length && (uint8_t(typed[keep]) & 0xC0) == 0x80) --keep;
      std::string text(typed, keep);
      const bool differs = text != o.watermarkText.CStr();
      o.watermarkText = text.c_str();
      if (length >= 50) {
        busy = true;
        SetControlText(kTextId, o.watermarkText.CStr());
        SetEditViewCaret(kTextId, int(keep));
        busy = false;
      }
      changed = differs;
      break;
    }
    case kFontId: {
      char name[260] = {};
      const int index = GetPullDownSelection(kFontId);
      if (index >= 0 && GetPullDownItemText(kFontId, index, name) && std::strcmp(name, o.font.CStr()) != 0) {
        o.font = name;
        changed = true;
      }
      break;
    }
    case kBoldId: store(o.bold, IsButtonChecked(kBoldId)); break;
    case kItalicId: store(o.italic, IsButtonChecked(kItalicId)); break;
    case kUnderlineId: store(o.underline, IsButtonChecked(kUnderlineId)); break;
    case kDimensionId: store(o.textSizeDimension, std::max(0, GetPullDownSelection(kDimensionId))); break;
    case kPixelsId:
    case kPercentId:
      if (IsButtonChecked(kPixelsId)) store(o.textSizeMode, 0);
      else if (IsButtonChecked(kPercentId)) store(o.textSizeMode, 1);
      break;
    case kPixelSizeId:
      changed = ValidateNumberEdit(kPixelSizeId + 1, kPixelSizeId, 1, 32767, o.textSizeAbsolute) &&
                o.textSizeMode == 0;
      break;
    case kPercentSizeId: store(o.textSize, GetTrackBarPos(kPercentSizeId)); break;
    case kOpacityId: store(o.textOpacity, GetTrackBarPos(kOpacityId)); break;
    case kBackgroundId: store(o.showTextBackground, IsButtonChecked(kBackgroundId)); break;
    case kOutlineId: store(o.textOutline, IsButtonChecked(kOutlineId)); break;
    case kResetId:
      ResetPanel(o.textEnabled);
      return;
    default:
      if (HandleWatermarkPlacement(this, {kFirstAlignId, kOffsetXId, kOffsetYId, kRotateCwId, kRotateCcwId, kRotateId},
                                   command, o.textAlignment, o.watermarkTextX, o.watermarkTextY, o.textRotate,
                                   changed)) {
        break;
      }
      LWindow::OnCommand(command, code);
      return;
  }
  if (changed) Changed();
}

void QVEffectsWatermarkTextPanel::DetachControls() {
  for (QVEffectPanelPreview* swatch : {&textColour, &backgroundColour, &outlineColour}) swatch->Detach();
  QVEffectSettingsPanel::DetachControls();
}

void QVEffectsWatermarkTextPanel::OnColourChanged(QVEffectPanelPreview* swatch) {
  int32_t* field = swatch == &textColour         ? &options->textColor
                   : swatch == &backgroundColour ? &options->textBackground
                   : swatch == &outlineColour    ? &options->textOutlineColor
                                                 : nullptr;
  if (!field) return;
  const int32_t value = FieldFromColour(swatch->colour);
  if (value == *field) return;
  *field = value;
  Changed();
}

// ---- Watermark Image

QVEffectsWatermarkImagePanel::QVEffectsWatermarkImagePanel(EffectsOptions* options,
                                                           QVCropTrackerControl* preview)
    : QVEffectSettingsPanel(1484, "Watermark Image", options, preview, "Collapsed WatermarkImage"),
      rotationShown(IsFeatureOn(Features::kWatermarkRotation)) {}

void QVEffectsWatermarkImagePanel::Tell(const char* text) {
  if (showMessage) return showMessage(text);
  LMessageBox box(view, text, "Effects");
  box.DoModal();
}

bool QVEffectsWatermarkImagePanel::LoadWatermarkImage(const std::string& path) {
  if (!options->showImage || path.empty()) {
    if (preview) preview->ClearWatermark();
    return true;
  }
  LImageBuffer image;
  int result = 2;
  if (loadImage) {
    result = loadImage(path, image);
  } else {
    QVLoadWatermarkTask task(path, &image);
    task.Run(view);
    result = task.result;
  }
  if (result == 2) {
    Tell("Watermark image failed to load.");
    return false;
  }
  if (image.IsValid()) {
    const uint64_t pixels = uint64_t(image.GetWidth()) * uint64_t(image.GetHeight());
    if (pixels > kMaxWatermarkPixels) {
      Tell("Image dimensions are too large");
      return false;
    }
    int sw = screenWidth, sh = screenHeight;
    if (sw <= 0 || sh <= 0) GetMonitorSize(0, &sw, &sh);
    if (sw > 0 && sh > 0 && (image.GetWidth() > sw || image.GetHeight() > sh)) {
      const double s = std::min(double(sw) / image.GetWidth(), double(sh) / image.GetHeight());
      const int w = std::max(1, int(image.GetWidth() * s)), h = std::max(1, int(image.GetHeight() * s));
      LImageBuffer fitted;
      LDefaultProgressHandler progress;
      if (ResizeImageWithProgress(&progress, image, fitted, w, h, false, 1) != 0 || !fitted.IsValid()) {
        Tell("Image dimensions are too large");
        return false;
      }
      image.Clear();
      image.MoveFrom(fitted);
    }
  }
  if (preview) {
    if (image.IsValid()) preview->SetWatermark(std::move(image));
    else preview->ClearWatermark();
  }
  return true;
}

void QVEffectsWatermarkImagePanel::CreateControls() {
  LStaticTextFlags left;
  left.horizontalAlign = 0;
  LTextInputFlags readOnly, number;
  readOnly.readOnly = true;
  number.numbersOnly = true;
  LTrackBarFlags tip;
  tip.valueToolTip = true;
  if (!wara) CreateCheckBox(kEnableId, "Enable");
  CreateEdit(kPathId, readOnly);
  CreatePushButton(kBrowseId, "...");
  SetControlToolTip(kBrowseId, "Choose the watermark image file", nullptr, 0);
  CreateStaticTextWithFlags(1488, "Size:", left);
  CreateTrackBarWithFlags(kSizeId, tip);
  SetTrackBarRange(kSizeId, 1, 100);
  SetTrackBarChangeCommand(kSizeId, kSizeId);
  CreateStaticTextWithFlags(1490, "Opacity:", left);
  CreateTrackBarWithFlags(kOpacityId, tip);
  SetTrackBarRange(kOpacityId, 1, 100);
  SetTrackBarChangeCommand(kOpacityId, kOpacityId);
  CreateStaticTextWithFlags(1492, "Filter:", left);
  CreatePullDown(kFilterId);
  for (int i = 0; i < 2; ++i) AddPullDownItem(kFilterId, kResampleMethodNames[i]);
  SetPullDownChangeCommand(kFilterId, kFilterId);
  CreateGroupBox(1494, "Alignment");
  CreateAlignmentGrid(this, kFirstAlignId);
  CreateStaticTextWithFlags(1504, "Offset X:", left);
  CreateUpDown(kOffsetXId, number);
  SetUpDownRange(kOffsetXId, 0, 99, 1);
  SetUpDownChangeCommand(kOffsetXId, kOffsetXId);
  CreateStaticTextWithFlags(1507, "Offset Y:", left);
  CreateUpDown(kOffsetYId, number);
  SetUpDownRange(kOffsetYId, 0, 99, 1);
  SetUpDownChangeCommand(kOffsetYId, kOffsetYId);
  if (rotationShown) {
    CreateStaticTextWithFlags(1510, "Rotate:", left);
    CreateCoolTextButton(kRotateCcwId, "\xE2\x9F\xB2 90\xC2\xB0");
    CreateCoolTextButton(kRotateCwId, "90\xC2\xB0 \xE2\x9F\xB3");
    CreateUpDown(kRotateId, number);
    SetUpDownRange(kRotateId, 0, 360, 1);
    SetUpDownChangeCommand(kRotateId, kRotateId);
  }
  CreateCoolTextButton(kResetId, "Reset");
  buttons.SetBorderOnlyOnHover(kResetId, false);
  FinishCreateControls(CH(rotationShown ? 27.5 : 25));
}

void QVEffectsWatermarkImagePanel::LayoutBody(int, int top, int width, int) {
  const int g = CH(0.59), t = CH(1.23), s = CH(1.29), M = CW(2), half = ColumnWidth() / 2;
  const int right = width - half - M;
  int y = top + g;
  if (!wara) PlaceCheckRow(kEnableId, M, y);
  // The path field as tall as the theme's Browse button beside it.
  const int browse = CW(5), pathH = ButtonHeight(t + 4);
  MoveControl(kPathId, M, y, width - 2 * M - browse - CW(0.5), pathH);
  MoveControl(kBrowseId, width - M - browse, y, browse, pathH);
  y += g + pathH;
  auto row = [&](int label, int control, int h) {
    MoveControl(label, M, LabelTop(y, h), half - M, t);
    MoveControl(control, half, y, right, h);
    y += g + h;
  };
  row(1488, kSizeId, s);
  row(1492, kFilterId, std::max(t, PopUpHeight()));
  row(1490, kOpacityId, s);
  if (rotationShown) y = PlaceRotationRow(this, 1510, kRotateCcwId, kRotateCwId, kRotateId, y, width, CW(16));
  const int alignTop = y;
  y = PlaceAlignment(this, kFirstAlignId, kOffsetXId, kOffsetYId, y + t + g, width - 2 * g) + g;
  MoveControl(1494, M, alignTop, width - 2 * M, y - alignTop);
  y += g;
  const int resetH = ButtonHeight(t);
  MoveControl(kResetId, M, y, width - 2 * M, resetH);
  const int needed = y + resetH + CH(0.94) - top;
  if (needed > bodyHeight && bodyHeight && !collapsed) {
    bodyHeight = contentHeight = needed;
    if (listener) listener->OnPanelResized();
  }
}

void QVEffectsWatermarkImagePanel::ResetToDefaults() {
  options->showImage = false;
  options->watermarkImagePath.clear();
  options->imageSize = 50;
  options->imageFilter = 0;
  options->imageAlignment = 4;
  options->watermarkImageX = options->watermarkImageY = 0;
  options->imageRotate = 0;
}

void QVEffectsWatermarkImagePanel::ShowPath() {
  SetControlText(kPathId, options->watermarkImagePath.empty() ? kNoImage : options->watermarkImagePath.c_str());
}

void QVEffectsWatermarkImagePanel::ShowValues() {
  busy = true;
  if (!wara) SetButtonCheck(kEnableId, options->showImage);
  if (!LoadWatermarkImage(options->watermarkImagePath)) options->watermarkImagePath.clear();
  ShowPath();
  SetTrackBarPos(kSizeId, options->imageSize);
  SetTrackBarPos(kOpacityId, options->imageOpacity);
  SelectPullDownItem(kFilterId, options->imageFilter);
  PressAlignment(this, kFirstAlignId, options->imageAlignment);
  SetUpDownValue(kOffsetXId, options->watermarkImageX / 100);
  SetUpDownValue(kOffsetYId, options->watermarkImageY / 100);
  if (rotationShown) SetUpDownValue(kRotateId, int(options->imageRotate));
  busy = false;
  UpdateControls();
  Changed();
}

void QVEffectsWatermarkImagePanel::UpdateControls() {
  if (!ready) return;
  const bool on = wara || IsButtonChecked(kEnableId);
  for (int id = kPathId; id <= 1509; ++id) EnableControl(id, on);
  if (rotationShown) {
    for (int id = 1510; id <= 1514; ++id) EnableControl(id, on);
  }
}

void QVEffectsWatermarkImagePanel::OnCommand(int command, int code) {
  if (!ready) return LWindow::OnCommand(command, code);
  if (busy) return;
  EffectsOptions& o = *options;
  bool changed = false;
  auto store = [&changed](int32_t& field, int value) {
    if (field != value) {
      field = value;
      changed = true;
    }
  };
  switch (command) {
    case kEnableId:
      o.showImage = IsButtonChecked(kEnableId);
      if (!LoadWatermarkImage(o.watermarkImagePath)) o.watermarkImagePath.clear();
      ShowPath();
      if (ReadSetting(OptionsKeys::kImageWatermarkOpacity) < 0) {
        o.imageOpacity = DefaultWatermarkOpacity();
        char value[16];
        std::snprintf(value, sizeof value, "%d", o.imageOpacity);
        WriteSettingText(OptionsKeys::kImageWatermarkOpacity, value);
      }
      o.GiveWatermarksOpacity();
      SetTrackBarPos(kOpacityId, o.imageOpacity);
      changed = true;
      break;
    case kBrowseId: {
      std::string chosen;
      if (chooseFile) {
        chosen = chooseFile();
      } else {
        std::string folder = GetPicturesFolder();
        chosen = o.watermarkImagePath;
        std::string types;
        if (!BuildWatermarkFileFilter(types)) break;
        if (!BrowseForFile(view, chosen, "Locate image files", folder, types.c_str(), nullptr, nullptr, nullptr))
          chosen.clear();
      }
      if (chosen.empty()) break;
      struct stat info;
      if (!chooseFile && stat(chosen.c_str(), &info) == 0 && info.st_size >= 8388608 &&
          !AskOkCancelWithLabels(view, "Selected image may take a few minutes to load. Continue using it?",
                                 "Effects", "Continue", "Cancel")) {
        break;
      }
      if (LoadWatermarkImage(chosen)) {
        o.watermarkImagePath = chosen.substr(0, 259);
        ShowPath();
        changed = true;
      }
      break;
    }
    case kSizeId: store(o.imageSize, GetTrackBarPos(kSizeId)); break;
    case kOpacityId: store(o.imageOpacity, GetTrackBarPos(kOpacityId)); break;
    case kFilterId: store(o.imageFilter, std::max(0, GetPullDownSelection(kFilterId))); break;
    case kResetId:
      ResetPanel(o.showImage);
      return;
    default:
      if (HandleWatermarkPlacement(this, {kFirstAlignId, kOffsetXId, kOffsetYId, kRotateCwId, kRotateCcwId, kRotateId},
                                   command, o.imageAlignment, o.watermarkImageX, o.watermarkImageY, o.imageRotate,
                                   changed)) {
        break;
      }
      LWindow::OnCommand(command, code);
      return;
  }
  if (changed) Changed();
}
