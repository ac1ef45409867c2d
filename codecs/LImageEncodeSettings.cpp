#include "codecs/LImageEncodeSettings.h"

#include <cstring>

#include "base/settings/LFeatureFlags.h"
#include "base/settings/LSettings.h"
#include "base/strings/LFormat.h"

namespace {

constexpr const char* kIcoKindNames[LCODEC_ICO_EncodeSettings::kKindCount] = {
    "ICO16x16_4bpp_Legacy", "ICO16x16_8bpp_Legacy", "ICO16x16_32bpp_Legacy",
    "ICO32x32_4bpp_Legacy", "ICO32x32_8bpp_Legacy", "ICO32x32_32bpp_Legacy",
    "ICO48x48_4bpp_Legacy", "ICO48x48_8bpp_Legacy", "ICO48x48_32bpp_Legacy",
    "ICO256x256_32bpp_PNG", "ICO24x24_4bpp",        "ICO24x24_8bpp",
    "ICO24x24_32bpp",
};

void SetSettingNumber(const char* section, const char* key, int32_t value) {
  char text[kShortStringSize];
  FormatShortString(text, "%d", value);
  SetSettingString(section, key, text);
}

// A stored value outside [low, high] is replaced by fallback.
int32_t GetSettingIntInRange(const char* section, const char* key, int32_t def, int32_t low,
                             int32_t high, int32_t fallback) {
  const int32_t value = GetSettingInt(section, key, def);
  return value < low || value > high ? fallback : value;
}

// Margins are persisted as whole millimetres; a value beyond int range must not reach the cast.
int32_t MarginToInt(double margin) {
  if (margin != margin) return 0;
  if (margin <= -2147483648.0) return INT32_MIN;
  if (margin >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(margin);
}

}  // namespace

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
  return IsSVarOn("QUORVANTAPngnewcompressiontxtv2on", "QUORVANTAPngnewcompressiontxtv2off");
}

bool LCODEC_PNG_EncodeSettings::IsReplaceEnabled() {
  if (IsNewCompressionEnabled()) return false;
  return IsSVarOn("QUORVANTAPngreplacetxton", "QUORVANTAPngreplacetxtoff");
}

LImageEncodeSettings::LImageEncodeSettings() = default;

void LoadPdfImageSettings(LCODEC_PDFImage_EncodeSettings& settings, const char* section) {
  settings.paperSize =
      GetSettingIntInRange(section, "PDFPaperSize", 0, 0, kPdfPaperIndexCount - 1, 0);
  settings.margin = GetSettingInt(section, "PDFMargin", 0);
  char portrait[kShortStringSize];
  GetSettingString(section, "PDFPaperPortrait", "1", portrait);
  settings.landscape = strcmp(portrait, "0") == 0 ? 1 : 0;
  settings.positionMode = GetSettingInt(section, "PDFImagePositionMode", 1);
  settings.scalingMode = GetSettingInt(section, "PDFImageScalingMode", 3);
  settings.rotation = GetSettingInt(section, "PDFImageRotation", 0);
  settings.quality = GetSettingInt(section, "PDFImageQuality", 100);
}

void SavePdfImageSettings(const LCODEC_PDFImage_EncodeSettings& settings, const char* section) {
  SetSettingNumber(section, "PDFPaperSize", settings.paperSize);
  SetSettingNumber(section, "PDFMargin", MarginToInt(settings.margin));
  SetSettingString(section, "PDFPaperPortrait", settings.landscape ? "0" : "1");
  SetSettingNumber(section, "PDFImagePositionMode", settings.positionMode);
  SetSettingNumber(section, "PDFImageScalingMode", settings.scalingMode);
  SetSettingNumber(section, "PDFImageRotation", settings.rotation);
  SetSettingNumber(section, "PDFImageQuality", settings.quality);
}

void LImageEncodeSettings::Load(const char* section) {
  icns.formats = static_cast<uint16_t>(GetSettingInt(section, "ICNSFormat", 512));

  int32_t icoValue = 0;
  for (int kind = 0; kind < LCODEC_ICO_EncodeSettings::kKindCount; ++kind) {
    char text[kShortStringSize];
    GetSettingString(section, kIcoKindNames[kind], "", text);
    const bool on = text[0] ? text[0] != '0' : (LCODEC_ICO_EncodeSettings::kDefault >> kind) & 1;
    if (on) icoValue |= 1 << kind;
  }
  ico.value = icoValue;

  jpeg.quality = GetSettingIntInRange(section, "JPEGQuality", 100, 0, 99, 100);
  jpeg2000.mode = GetSettingInt(section, "JPEG2000Mode", 1) != 0 ? 1 : 0;
  jpeg2000.quality = GetSettingIntInRange(section, "JPEG2000Quality", 90, 0, 100, 90);
  LoadPdfImageSettings(pdf, section);
  pgf.mode = GetSettingIntInRange(section, "PGFMode", 0, 0, 1, 0);
  pgf.quality = GetSettingIntInRange(section, "PGFQuality", 1, 1, 15, 1);
  // The BMP and PNM encoders index their tables by these two: an edited settings file must not
  // carry them out of range.
  bmp.depth = GetSettingIntInRange(section, "BMPPixelFormat", 3, 0, 3, 3);
  pnm.type = GetSettingIntInRange(section, "PNMType", 5, 0, 5, 5);
  pnm.threshold = GetSettingInt(section, "PNMBinThreshold", 32);
  webp.compressionMode = GetSettingInt(section, "WebPCompressionMode", 0);
  webp.quality = GetSettingInt(section, "WebPQuality", 90);
  heif.compressionMode = GetSettingInt(section, "HEIFCompressionMode", 0);
  heif.quality = GetSettingInt(section, "HEIFQuality", 90);
}

void LImageEncodeSettings::Save(const char* section) const {
  SetSettingNumber(section, "ICNSFormat", icns.formats);
  for (int kind = 0; kind < LCODEC_ICO_EncodeSettings::kKindCount; ++kind) {
    SetSettingString(section, kIcoKindNames[kind], (ico.value >> kind) & 1 ? "1" : "0");
  }
  SaveJpegQuality(section);
  SetSettingNumber(section, "JPEG2000Mode", jpeg2000.mode);
  SetSettingNumber(section, "JPEG2000Quality", jpeg2000.quality);
  SavePdfImageSettings(pdf, section);
  SetSettingNumber(section, "PGFMode", pgf.mode);
  SetSettingNumber(section, "PGFQuality", pgf.quality);
  SetSettingNumber(section, "BMPPixelFormat", bmp.depth);
  SetSettingNumber(section, "PNMType", pnm.type);
  SetSettingNumber(section, "PNMBinThreshold", pnm.threshold);
  SetSettingNumber(section, "WebPCompressionMode", webp.compressionMode);
  SetSettingNumber(section, "WebPQuality", webp.quality);
  SetSettingNumber(section, "HEIFCompressionMode", heif.compressionMode);
  SetSettingNumber(section, "HEIFQuality", heif.quality);
}

void LImageEncodeSettings::SaveJpegQuality(const char* section) const {
  SetSettingNumber(section, "JPEGQuality", jpeg.quality);
}
