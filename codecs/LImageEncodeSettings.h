// The encoder settings of every format that has any, one member per format, copied by value.
// The conversion options keep theirs in section "ImageEncode".
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "base/settings/QVSettingKeys.h"
#include "image/model/LCODEC_BMP_EncodeSettings.h"
#include "image/model/PixelFormats.h"

// Bits 0-5: the icon sizes 16, 32, 48, 128, 256 and 512 of the first group; bits 6-11 the same
// sizes of the second group.
struct LCODEC_ICNS_EncodeSettings {
  void SetDefaults() { formats = 0x200; }
  uint16_t GetValue() const { return formats; }
  void SetValue(uint16_t value) { formats = value; }

  uint16_t formats = 0x200;
};

// The preset sets of ICO entries by PresetValue's index.
inline constexpr const char* kIcoPresetNames[] = {"Windows 2000", "Windows Vista"};

// Bit i selects the ICO entry kind of GetIcoEntryKindName(i).
struct LCODEC_ICO_EncodeSettings {
  static constexpr int32_t kDefault = 0x111;
  static constexpr int kKindCount = 13;

  void SetDefaults() { value = kDefault; }
  int32_t GetValue() const { return value; }
  void SetValue(int32_t v) { value = v; }
  // The preset sets: 0x111 for 0, 0x311 for 1, 0 for any other index.
  static int32_t PresetValue(int index);
  // 0 or 1 for a preset set, -1 otherwise.
  static int PresetIndex(int32_t value);

  int32_t value = kDefault;
};

// The ICO entry kinds, by bit: the names are their persisted keys too.
inline constexpr const char* kIcoKindNames[] = {
    "ICO16x16_4bpp_Legacy", "ICO16x16_8bpp_Legacy", "ICO16x16_32bpp_Legacy",
    "ICO32x32_4bpp_Legacy", "ICO32x32_8bpp_Legacy", "ICO32x32_32bpp_Legacy",
    "ICO48x48_4bpp_Legacy", "ICO48x48_8bpp_Legacy", "ICO48x48_32bpp_Legacy",
    "ICO256x256_32bpp_PNG", "ICO24x24_4bpp",        "ICO24x24_8bpp",
    "ICO24x24_32bpp",
};
static_assert(std::size(kIcoKindNames) == LCODEC_ICO_EncodeSettings::kKindCount);

// The name of ICO entry kind i (0..12), also its persisted key; null outside.
const char* GetIcoEntryKindName(int kind);

// The ranges and defaults of the members below are their settings' (ImageEncodeKeys).
struct LCODEC_JPEG_EncodeSettings {
  static constexpr LIntRangeSetting kQuality = ImageEncodeKeys::kJpegQuality;

  void SetDefaults() { quality = kQuality.absent; }
  int32_t GetQuality() const { return quality; }
  // Stores q, or the highest quality above it, and returns what was stored.
  int32_t SetQuality(uint32_t q) {
    quality = q < uint32_t(kQuality.high) ? static_cast<int32_t>(q) : kQuality.high;
    return quality;
  }

  int32_t quality = kQuality.absent;
  // Whole APP1 segments (FF E1, length, payload) the encoder writes after the JFIF header, in
  // this order and before the colour profile: the Exif block, then the XMP packet. A conversion
  // sets them for one file, so that its output is written once rather than rewritten for each.
  std::vector<uint8_t> exifSegment;
  std::vector<uint8_t> xmpSegment;
};

struct LCODEC_JPEG2000_EncodeSettings {
  static constexpr LIntRangeSetting kMode = ImageEncodeKeys::kJpeg2000Mode;
  static constexpr LIntRangeSetting kQuality = ImageEncodeKeys::kJpeg2000Quality;

  void SetDefaults() {
    mode = kMode.absent;
    quality = kQuality.absent;
  }
  int32_t GetMode() const { return mode; }
  int32_t GetQuality() const { return quality; }
  // Anything but 0 and 1 is ignored.
  void SetMode(uint32_t m) {
    if (m <= uint32_t(kMode.high)) mode = static_cast<int32_t>(m);
  }
  // A quality above the highest stores the default; returns what was stored.
  int32_t SetQuality(uint32_t q) {
    quality = q <= uint32_t(kQuality.high) ? static_cast<int32_t>(q) : kQuality.absent;
    return quality;
  }

  int32_t mode = kMode.absent;  // kLosslessModeNames
  int32_t quality = kQuality.absent;
};

// The names of the numbered choices of the settings below, by number.
inline constexpr const char* kPdfOrientationNames[] = {"portrait", "landscape"};
inline constexpr const char* kPdfPositionModeNames[] = {"top left", "centred", "bottom left"};
inline constexpr const char* kPdfScalingModeNames[] = {"actual size", "fit", "stretch", "fit by image size"};
inline constexpr const char* kPdfRotationNames[] = {"none", "a quarter turn where it fits the page better",
                                                    "a quarter turn the other way where it fits better",
                                                    "a half turn"};
inline constexpr const char* kLossyModeNames[] = {"lossy", "lossless"};   // WebP, AVIF, HEIF
inline constexpr const char* kLosslessModeNames[] = {"lossless", "lossy"};  // JPEG 2000, PGF
inline constexpr const char* kPnmTypeNames[] = {"Monochrome Plain",  "Greyscale Plain",  "RGB Plain",
                                                "Monochrome Binary", "Grayscale Binary", "RGB Binary"};

// The page layout of images written into PDF pages.
struct LCODEC_PDFImage_EncodeSettings {
  int32_t paperSize = 0;  // PDF paper index 0..82 (80: each page as large as its image)
  int32_t landscape = 0;  // kPdfOrientationNames
  double margin = 0.0;  // millimetres
  // Dots per inch assumed for an image that carries no resolution.
  double resolutionX = 72.0;
  double resolutionY = 72.0;
  int32_t positionMode = 1;  // kPdfPositionModeNames
  int32_t scalingMode = 1;   // kPdfScalingModeNames
  int32_t rotation = 0;      // kPdfRotationNames
  int32_t quality = 100;
  bool flag = false;
};

constexpr int32_t kPdfPaperIndexCount = 83;

// The palette size that reduces a PNG to that many colours; any other size keeps every colour.
constexpr uint32_t kPngReducedPaletteSize = 256;

struct LCODEC_PNG_EncodeSettings {
  bool GetExtraFlag() const { return lossless; }
  void SetExtraFlag(bool on) { lossless = on; }
  // The feature flags that choose the PNG settings window's variant.
  static bool IsNewCompressionEnabled();
  static bool IsReplaceEnabled();

  uint32_t paletteSize = 0;  // 256: reduce to a 256-colour palette; 0: no reduction
  bool flag = true;
  LPixelColour colour = LPixelColour::FromWord(0xFFFFFFFF);
  bool lossless = true;
};

struct LCODEC_PNM_EncodeSettings {
  int32_t type = 5;        // kPnmTypeNames
  int32_t threshold = 32;  // grey level from which a bitmap pixel is white
};

struct LCODEC_WebP_EncodeSettings {
  int32_t compressionMode = 0;  // kLossyModeNames
  int32_t quality = 90;
};

struct LCODEC_PGF_EncodeSettings {
  int32_t mode = 0;     // kLosslessModeNames
  int32_t quality = 1;  // 1..15
};

struct LCODEC_AVIF_EncodeSettings {
  void SetDefaults() {
    compressionMode = 0;
    quality = 90;
  }
  int32_t GetCompressionMode() const { return compressionMode; }
  void SetCompressionMode(int32_t m) { compressionMode = m; }
  int32_t GetQuality() const { return quality; }
  void SetQuality(int32_t q) { quality = q; }

  int32_t compressionMode = 0;  // 1 lossless
  int32_t quality = 90;         // 1..100, checked by the encoder
  // Of one file, never persisted: the source's Exif (a TIFF structure, from its header on) and
  // XMP packet, which these containers hold as items the encoder writes with the picture.
  std::vector<uint8_t> exif;
  std::string xmp;
};

struct LCODEC_HEIF_EncodeSettings : LCODEC_AVIF_EncodeSettings {};

class LImageEncodeSettings {
 public:
  LImageEncodeSettings();

  // Reads and writes the persisted members (ImageEncodeKeys). The BMP and PNG colours, the PNG
  // record and the AVIF record are kept by their own windows.
  void Load();
  void Save() const;
  void SaveJpegQuality() const;

  LCODEC_ICNS_EncodeSettings icns;
  LCODEC_ICO_EncodeSettings ico;
  LCODEC_JPEG_EncodeSettings jpeg;
  LCODEC_JPEG2000_EncodeSettings jpeg2000;
  LCODEC_PDFImage_EncodeSettings pdf;
  LCODEC_BMP_EncodeSettings bmp;
  LCODEC_PNG_EncodeSettings png;
  LCODEC_PNM_EncodeSettings pnm;
  LCODEC_WebP_EncodeSettings webp;
  LCODEC_PGF_EncodeSettings pgf;
  LCODEC_AVIF_EncodeSettings avif;
  LCODEC_HEIF_EncodeSettings heif;
};

// The PDF member alone (ImageEncodeKeys::kPdf...).
void LoadPdfImageSettings(LCODEC_PDFImage_EncodeSettings& settings);
void SavePdfImageSettings(const LCODEC_PDFImage_EncodeSettings& settings);
