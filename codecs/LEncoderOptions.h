// One descriptor per numbered encoder option: the setting that keeps it (its key, its value while
// absent and its range, declared in QVSettingKeys.h), the format it serves, the member of the
// encode settings it sets, and how a command line names, checks and explains it. The encode
// settings load and save the options through these, the command line makes its rows, its checks,
// its --help lines and what it stores from them, the settings windows take their ranges and the
// presets their bounds. A header's, for the launcher prints --help linking no library above the
// base.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/settings/QVSettingKeys.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageEncodeSettings.h"

// How a command line writes the option's value.
enum class LEncoderOptionValue : uint8_t {
  kRange,    // a whole number within the setting's range, else a usage error
  kInteger,  // any whole number, stored as given
};

// What a number outside the range stores when the command line hands one over unchecked.
enum class LOutOfRange : uint8_t {
  kClamp,    // the nearer end
  kDefault,  // the value while absent
  kKeep,     // nothing: the member keeps its value
  kUnset,    // -1, which the encoder reads as its own default
};

// How the quality window shows an option as its slider: a quality (low to high) or PGF's loss
// rate (1 the least loss); kNone for an option that is not the slider of a format's window.
enum class LQualitySlider : uint8_t { kNone, kQuality, kLossRate };

struct LEncoderOption {
  int32_t formatId;
  // The key, the value while absent and the range. A null section: the option is kept by its
  // own window's record (AVIF), only the range and the default apply.
  LIntRangeSetting setting;
  int32_t (*get)(const LImageEncodeSettings&);
  void (*set)(LImageEncodeSettings&, int32_t);
  // On the command line: "-JPEG_Quality" without the dash (null for none) and the item's
  // command id, which is also the id QVCommandLine.h names.
  const char* commandLineName = nullptr;
  int32_t command = 0;
  LEncoderOptionValue value = LEncoderOptionValue::kRange;
  LOutOfRange outside = LOutOfRange::kClamp;
  // The --help line: the value's placeholder unless the range gives it, a tab, what it does.
  const char* help = nullptr;
  // The names of the numbered values, the first naming the lowest.
  const char* const* valueNames = nullptr;
  size_t valueCount = 0;
  // An option that is on (1) or off (0) with this caption is a check box of the format's
  // settings window, under its quality; null for an option the window shows otherwise.
  const char* checkBox = nullptr;
  // The value that makes the encoder lossless (WebP's mode 1); -1 for an option of no say.
  int32_t losslessAt = -1;
  // The only value at which the encoder keeps transparency (BMP's 32-bit pixels); -1 for an
  // option of no say.
  int32_t alphaAt = -1;
  // The slider of the format's quality window (one option per format of that window), and how
  // that window treats it: a slow encoder (WebP) is measured on a thread once a drag ends, and
  // some windows open in the middle of their parent rather than where the window system puts them.
  LQualitySlider slider = LQualitySlider::kNone;
  bool slowEncoder = false;
  bool windowCentred = false;
  // The least value its encoder takes where the setting's range starts lower (WebP's quality 0,
  // which the command line and the slider offer, is encoded as 1).
  int32_t encoderLow = INT32_MIN;

  bool IsLossless(const LImageEncodeSettings& s) const {
    return losslessAt >= 0 && get(s) == losslessAt;
  }
  // A lossless-or-lossy option: the lossless value, or the other end of its range.
  void SetLossless(LImageEncodeSettings& s, bool on) const {
    set(s, on ? losslessAt : losslessAt == setting.low ? setting.high : setting.low);
  }
  constexpr bool Contains(int32_t n) const { return n >= setting.low && n <= setting.high; }
  constexpr int32_t Clamp(int32_t n) const {
    return n < setting.low ? setting.low : n > setting.high ? setting.high : n;
  }
  // Stores n brought into the range and to the least its encoder takes.
  void SetForEncoder(LImageEncodeSettings& s, int32_t n) const {
    const int32_t v = Clamp(n);
    set(s, v < encoderLow ? encoderLow : v);
  }
  // Stores a number the command line gave, by the option's rule for one outside the range.
  void Apply(LImageEncodeSettings& s, int32_t n) const {
    if (value == LEncoderOptionValue::kInteger || Contains(n)) return set(s, n);
    switch (outside) {
      case LOutOfRange::kClamp:
        return set(s, Clamp(n));
      case LOutOfRange::kDefault:
        return set(s, setting.absent);
      case LOutOfRange::kKeep:
        return;
      case LOutOfRange::kUnset:
        return set(s, -1);
    }
  }
};

// clang-format off
#define QV_ENCODER_MEMBER(member) \
  [](const LImageEncodeSettings& s) -> int32_t { return s.member; }, \
  [](LImageEncodeSettings& s, int32_t v) { s.member = v; }

namespace EncoderOptions {
template <size_t N>
constexpr LEncoderOption Named(LEncoderOption option, const char* const (&names)[N]) {
  option.valueNames = names;
  option.valueCount = N;
  return option;
}
constexpr LEncoderOption LosslessAt(LEncoderOption option, int32_t value) {
  option.losslessAt = value;
  return option;
}
constexpr LEncoderOption AlphaAt(LEncoderOption option, int32_t value) {
  option.alphaAt = value;
  return option;
}
struct SliderOf {
  LQualitySlider scale = LQualitySlider::kQuality;
  bool slowEncoder = false;
  bool centred = false;
  int32_t encoderLow = INT32_MIN;
};
constexpr LEncoderOption Slider(LEncoderOption option, SliderOf slider = {}) {
  option.slider = slider.scale;
  option.slowEncoder = slider.slowEncoder;
  option.windowCentred = slider.centred;
  option.encoderLow = slider.encoderLow;
  return option;
}
using Value = LEncoderOptionValue;
using Outside = LOutOfRange;
namespace Keys = ImageEncodeKeys;

inline constexpr LEncoderOption kJpegQuality = Slider({kImageCodecJPEG, Keys::kJpegQuality, QV_ENCODER_MEMBER(jpeg.quality),
    "JPEG_Quality", 2144, Value::kRange, Outside::kClamp, "\tJPEG quality"}, {.centred = true});
inline constexpr LEncoderOption kJpeg2000Mode = LosslessAt(Named({kImageCodecJPEG2000, Keys::kJpeg2000Mode, QV_ENCODER_MEMBER(jpeg2000.mode),
    "JPEG2000_CompressionMode", 2190, Value::kRange, Outside::kKeep, "\tJPEG 2000 mode"}, kLosslessModeNames), 0);
inline constexpr LEncoderOption kJpeg2000Quality = Slider({kImageCodecJPEG2000, Keys::kJpeg2000Quality, QV_ENCODER_MEMBER(jpeg2000.quality),
    "JPEG2000_CompressionQuality", 2191, Value::kRange, Outside::kDefault, "\tJPEG 2000 quality"});
inline constexpr LEncoderOption kPgfMode = LosslessAt(Named({kImageCodecPGF, Keys::kPgfMode, QV_ENCODER_MEMBER(pgf.mode),
    "PGF_CompressionMode", 2192, Value::kRange, Outside::kUnset, "\tPGF mode"}, kLosslessModeNames), 0);
inline constexpr LEncoderOption kPgfQuality = Slider({kImageCodecPGF, Keys::kPgfQuality, QV_ENCODER_MEMBER(pgf.quality),
    "PGF_CompressionQuality", 2193, Value::kRange, Outside::kDefault,
    "\tPGF loss in the lossy mode: 1 the least (largest file), 15 the most (smallest file)"},
    {.scale = LQualitySlider::kLossRate});
inline constexpr LEncoderOption kWebPMode = LosslessAt(Named({kImageCodecWEBP, Keys::kWebPCompressionMode, QV_ENCODER_MEMBER(webp.compressionMode),
    "WEBP_CompressionMode", 2195, Value::kInteger, Outside::kClamp, "<n>\tWebP mode"}, kLossyModeNames), 1);
inline constexpr LEncoderOption kWebPQuality = Slider({kImageCodecWEBP, Keys::kWebPQuality, QV_ENCODER_MEMBER(webp.quality),
    "WEBP_CompressionQuality", 2196, Value::kRange, Outside::kClamp, "\tWebP quality"},
    {.slowEncoder = true, .encoderLow = 1});
inline constexpr LEncoderOption kHeifMode = LosslessAt(Named({kImageCodecHEIF, Keys::kHeifCompressionMode, QV_ENCODER_MEMBER(heif.compressionMode)}, kLossyModeNames), 1);
inline constexpr LEncoderOption kHeifQuality = Slider({kImageCodecHEIF, Keys::kHeifQuality, QV_ENCODER_MEMBER(heif.quality)}, {.centred = true});
inline constexpr LEncoderOption kAvifMode = LosslessAt(Named({kImageCodecAVIF, {nullptr, nullptr, 0, 0, 1}, QV_ENCODER_MEMBER(avif.compressionMode)}, kLossyModeNames), 1);
inline constexpr LEncoderOption kAvifQuality = Slider({kImageCodecAVIF, {nullptr, nullptr, 90, 1, 100}, QV_ENCODER_MEMBER(avif.quality)}, {.centred = true});
inline constexpr LEncoderOption kBmpPixelFormat = AlphaAt(Named({kImageCodecBMP, Keys::kBmpDepth, QV_ENCODER_MEMBER(bmp.depth),
    "BMP_PixelFormat", 2175, Value::kRange, Outside::kKeep, "\tBMP pixel format"}, kBmpDepthNames), 3);
inline constexpr LEncoderOption kPnmType = Named({kImageCodecPNM, Keys::kPnmType, QV_ENCODER_MEMBER(pnm.type),
    "PNM_Format", 2185, Value::kInteger, Outside::kClamp, "<n>\tPNM format"}, kPnmTypeNames);
inline constexpr LEncoderOption kPnmThreshold{kImageCodecPNM, Keys::kPnmThreshold, QV_ENCODER_MEMBER(pnm.threshold)};
inline constexpr LEncoderOption kPdfScalingMode = Named({kImageCodecPDF, Keys::kPdfScalingMode, QV_ENCODER_MEMBER(pdf.scalingMode),
    "PDF_ScalingMode", 2181, Value::kInteger, Outside::kClamp, "<n>\tPDF image scaling"}, kPdfScalingModeNames);
inline constexpr LEncoderOption kPdfPositionMode = Named({kImageCodecPDF, Keys::kPdfPositionMode, QV_ENCODER_MEMBER(pdf.positionMode),
    "PDF_PositioningMode", 2182, Value::kInteger, Outside::kClamp, "<n>\tPDF image position"}, kPdfPositionModeNames);
inline constexpr LEncoderOption kPdfImageQuality{kImageCodecPDF, Keys::kPdfQuality, QV_ENCODER_MEMBER(pdf.quality),
    "PDF_ImageQuality", 2183, Value::kRange, Outside::kClamp, "\tPDF image quality"};
inline constexpr LEncoderOption kPdfRotation = Named({kImageCodecPDF, Keys::kPdfRotation, QV_ENCODER_MEMBER(pdf.rotation),
    "PDF_Rotate", 2184, Value::kInteger, Outside::kClamp, "<n>\tPDF image rotation"}, kPdfRotationNames);

// Every descriptor. A format's options are stored in this order, which keeps the settings file
// as earlier versions wrote it.
inline constexpr const LEncoderOption* kAll[] = {
    &kJpegQuality, &kJpeg2000Mode, &kJpeg2000Quality, &kPdfPositionMode, &kPdfScalingMode, &kPdfRotation,
    &kPdfImageQuality, &kPgfMode, &kPgfQuality, &kBmpPixelFormat, &kPnmType, &kPnmThreshold, &kWebPMode,
    &kWebPQuality, &kHeifMode, &kHeifQuality, &kAvifMode, &kAvifQuality,
};
}  // namespace EncoderOptions
#undef QV_ENCODER_MEMBER
// clang-format on

// The format whose descriptors serve formatId: JPG's are JPEG's.
inline int32_t EncoderOptionsFormat(int32_t formatId) {
  return LImageCodec(formatId).IsJpeg() ? int32_t(kImageCodecJPEG) : formatId;
}

// The check boxes of a format's settings window, in the descriptors' order (JPG's are JPEG's).
inline std::vector<const LEncoderOption*> EncoderCheckBoxes(int32_t formatId) {
  formatId = EncoderOptionsFormat(formatId);
  std::vector<const LEncoderOption*> boxes;
  for (const LEncoderOption* option : EncoderOptions::kAll) {
    if (option->checkBox && option->formatId == formatId) boxes.push_back(option);
  }
  return boxes;
}

// The option a format's quality window slides over (JPG's is JPEG's); null for a format without.
inline const LEncoderOption* QualitySliderOption(int32_t formatId) {
  formatId = EncoderOptionsFormat(formatId);
  for (const LEncoderOption* option : EncoderOptions::kAll) {
    if (option->formatId == formatId && option->slider != LQualitySlider::kNone) return option;
  }
  return nullptr;
}

// The format's option that chooses lossless or lossy (JPG's is JPEG's); null for one without.
inline const LEncoderOption* LosslessChoiceOption(int32_t formatId) {
  formatId = EncoderOptionsFormat(formatId);
  for (const LEncoderOption* option : EncoderOptions::kAll) {
    if (option->formatId == formatId && option->losslessAt >= 0) return option;
  }
  return nullptr;
}

// Whether the settings make the format's encoder lossless: one of its options at its lossless
// value. A format without such an option is as its record says.
inline bool EncodesLossless(int32_t formatId, const LImageEncodeSettings& settings) {
  formatId = EncoderOptionsFormat(formatId);
  for (const LEncoderOption* option : EncoderOptions::kAll) {
    if (option->formatId == formatId && option->IsLossless(settings)) return true;
  }
  return false;
}

// Whether the settings leave the format's encoder able to keep transparency: every option that
// has a say at its value. Whether the format holds alpha at all is its record's.
inline bool EncoderKeepsAlpha(int32_t formatId, const LImageEncodeSettings& settings) {
  formatId = EncoderOptionsFormat(formatId);
  for (const LEncoderOption* option : EncoderOptions::kAll) {
    if (option->formatId == formatId && option->alphaAt >= 0 &&
        option->get(settings) != option->alphaAt)
      return false;
  }
  return true;
}

// The option a command-line item sets; null for an item that is none.
inline const LEncoderOption* FindEncoderOption(int32_t command) {
  for (const LEncoderOption* option : EncoderOptions::kAll) {
    if (option->commandLineName && option->command == command) return option;
  }
  return nullptr;
}
