/*
 * Moves the encoder settings between memory and the persisted settings. Options outside PDF that
 * have a section go through the descriptors in EncoderOptions::kAll, while the ICNS bits, the ICO
 * kinds and the PDF page layout are handled by hand, so a change to one of those in Load needs its
 * match in Save. Small helpers translate ICO presets and kind names and read the PNG feature
 * flags.
 */
#include "codecs/LImageEncodeSettings.h"

#include <cstring>

#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "codecs/LEncoderOptions.h"

namespace {

static_assert(ImageEncodeKeys::kPdfPaperSize.high == kPdfPaperIndexCount - 1);

// Margins are persisted as whole millimetres; a value beyond int range must not reach the cast.
int32_t MarginToInt(double margin) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it. Within
  // range the cast drops the fraction: 12.7 becomes 12.
  if (margin != margin) return 0;
  if (margin <= -2147483648.0) return INT32_MIN;
  if (margin >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(margin);
}

}  // namespace

// Bits 0, 4 and 8 make 0x111: 16x16 at 4 bpp, 32x32 at 8 and 48x48 at 32. 0x311 adds bit 9, the
// 256x256 PNG.
int32_t LCODEC_ICO_EncodeSettings::PresetValue(int index) {
  return index == 0 ? 0x111 : index == 1 ? 0x311 : 0;
}

int LCODEC_ICO_EncodeSettings::PresetIndex(int32_t value) {
  return value == 0x111 ? 0 : value == 0x311 ? 1 : -1;
}

const char* GetIcoEntryKindName(int kind) {
  return static_cast<unsigned>(kind) < unsigned(LCODEC_ICO_EncodeSettings::kKindCount)
             ? kIcoKindNames[kind]
             : nullptr;
}

bool LCODEC_PNG_EncodeSettings::IsNewCompressionEnabled() {
  return IsFeatureOn(Features::kPngNewCompressionText);
}

// New compression takes precedence, so this answers false while that feature is on.
bool LCODEC_PNG_EncodeSettings::IsReplaceEnabled() {
  if (IsNewCompressionEnabled()) return false;
  return IsFeatureOn(Features::kPngReplaceText);
}

LImageEncodeSettings::LImageEncodeSettings() = default;

void LoadPdfImageSettings(LCODEC_PDFImage_EncodeSettings& settings) {
  using namespace ImageEncodeKeys;
  settings.paperSize = ReadSetting(kPdfPaperSize);
  settings.margin = ReadSetting(kPdfMargin);
  // Stored as portrait, the opposite of the member, so loading and saving both invert it.
  settings.landscape = ReadSetting(kPdfPortrait) ? 0 : 1;
  settings.positionMode = ReadSetting(kPdfPositionMode);
  settings.scalingMode = ReadSetting(kPdfScalingMode);
  settings.rotation = ReadSetting(kPdfRotation);
  settings.quality = ReadSetting(kPdfQuality);
}

void SavePdfImageSettings(const LCODEC_PDFImage_EncodeSettings& settings) {
  using namespace ImageEncodeKeys;
  WriteSetting(kPdfPaperSize, settings.paperSize);
  WriteSetting(kPdfMargin, MarginToInt(settings.margin));
  WriteSetting(kPdfPortrait, !settings.landscape);
  WriteSetting(kPdfPositionMode, settings.positionMode);
  WriteSetting(kPdfScalingMode, settings.scalingMode);
  WriteSetting(kPdfRotation, settings.rotation);
  WriteSetting(kPdfQuality, settings.quality);
}

void LImageEncodeSettings::Load() {
  using namespace ImageEncodeKeys;
  icns.formats = static_cast<uint16_t>(ReadSetting(kIcnsFormats));

  int32_t icoValue = 0;
  for (int kind = 0; kind < LCODEC_ICO_EncodeSettings::kKindCount; ++kind) {
    // A kind's default is its bit of 0x111, so kind 4 defaults to on and kind 5 to off.
    const bool byDefault = (LCODEC_ICO_EncodeSettings::kDefault >> kind) & 1;
    if (ReadSetting(LFlagSetting{kIcoEntryKind.section, kIcoKindNames[kind], byDefault})) icoValue |= 1 << kind;
  }
  ico.value = icoValue;

  LoadPdfImageSettings(pdf);
  for (const LEncoderOption* option : EncoderOptions::kAll) {
    // The PDF values were read just above, and an option with a null section is not persisted.
    if (option->setting.section && option->formatId != kImageCodecPDF)
      option->set(*this, ReadSetting(option->setting));
  }
}

void LImageEncodeSettings::Save() const {
  using namespace ImageEncodeKeys;
  WriteSetting(kIcnsFormats, icns.formats);
  for (int kind = 0; kind < LCODEC_ICO_EncodeSettings::kKindCount; ++kind) {
    WriteSetting(LFlagSetting{kIcoEntryKind.section, kIcoKindNames[kind], false}, (ico.value >> kind) & 1);
  }
  // In the descriptors' order, the PDF page layout where its options stand.
  bool pdfSaved = false;
  for (const LEncoderOption* option : EncoderOptions::kAll) {
    if (!option->setting.section) continue;
    if (option->formatId != kImageCodecPDF) {
      WriteSetting(option->setting, option->get(*this));
    } else if (!pdfSaved) {
      // The first PDF option that has a section writes all seven layout values; pdfSaved keeps
      // later ones from writing them again.
      SavePdfImageSettings(pdf);
      pdfSaved = true;
    }
  }
}

void LImageEncodeSettings::SaveJpegQuality() const { WriteSetting(ImageEncodeKeys::kJpegQuality, jpeg.quality); }
