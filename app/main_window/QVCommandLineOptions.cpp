/*
 * Stores one command line option in a window's conversion options and tells the caller what
 * changed. ApplyCommandLineOption settles three options itself, then offers the rest to the
 * encoder settings, and only what those do not claim reaches the default effects. An item that
 * none of them knows comes back as kNotAnOption. Bare numbers are stored raw first and brought
 * into range by one Clamp at the end.
 */
#include "app/main_window/QVCommandLineOptions.h"

#include <algorithm>

#include "app/shell/QVCommandLine.h"
#include "codecs/LEncoderOptions.h"
#include "options/ConversionOptions.h"

namespace {

// Only the exact text "1" switches a flag on: "01", "true" and an empty text all switch it off.
bool IsOne(const std::string& text) { return text == "1"; }

// The options that store a bare number, after which the options are brought into range.
bool IsPlainNumberOption(int32_t c) {
  // The ranges lean on the numeric order of the command constants, so renumbering them or adding
  // one between two ends changes which options are clamped.
  return (c >= kCommandLineUpscale && c <= kCommandLinePercent) ||
         (c >= kCommandLineTextSizeMode && c <= kCommandLineFlip) ||
         c == kCommandLineTextAlignment ||
         (c >= kCommandLineTextOpacity && c <= kCommandLineTextSizeRelative) ||
         c == kCommandLineImageAlignment || c == kCommandLineImageFilter ||
         c == kCommandLineImageOpacity || c == kCommandLineImageSize;
}

// A size option names the resize it asks for: left off, or in a mode that reads another size,
// the resize would ignore it. Width and height keep a custom size the user chose.
void RequestResize(QVEffectsResizeProperties& resize, int32_t mode) {
  resize.enabled = true;
  // The pipeline resizes by the first request only while it applies.
  resize.scaleApplyEffects = true;
  int32_t& current = resize.resize.scaleOptions;
  // Only width and height arrive with this mode. A long side or a percentage replaces a custom
  // size, and of several size options the last one sets the mode.
  if (mode == ResizeModeOriginalAspectRatio && current == ResizeModeCustomSize) return;
  current = mode;
}

// A watermark offset given in percent, stored in hundredths of a percent within 0..9900: clamped
// before it is scaled, so that no number overflows.
int32_t WatermarkOffset(int32_t percent) { return std::clamp(percent, 0, 99) * 100; }

// Every command listed here answers kEffectsChanged, even when its text was unusable and the old
// value stayed.
QVOptionItemResult ApplyEffect(EffectsOptions& e, int32_t command, const std::string& text) {
  const int32_t n = CommandLineNumber(text);
  int32_t color = 0;
  QVEffectsResizeData& size = e.resize.resize;
  switch (command) {
    case kCommandLineUpscale:
      size.upscale = n;
      break;
    case kCommandLineDownscale:
      size.downscale = n;
      break;
    case kCommandLineHeight:
      size.height = n;
      RequestResize(e.resize, ResizeModeOriginalAspectRatio);
      break;
    case kCommandLineLongSide:
      size.longSide = n;
      RequestResize(e.resize, ResizeModeLongSide);
      break;
    case kCommandLinePercent:
      size.percent = n;
      RequestResize(e.resize, ResizeModePercentage);
      break;
    case kCommandLineScaling:
      e.resize.enabled = true;
      // Modes 1 to 4 are kept and any other number becomes 0, so 5 and -1 both store 0.
      size.scaleOptions = n >= 1 && n <= 4 ? n : 0;
      break;
    case kCommandLineWidth:
      size.width = n;
      RequestResize(e.resize, ResizeModeOriginalAspectRatio);
      break;
    case kCommandLineTextSizeMode:
      e.textSizeMode = n;
      break;
    case kCommandLineTextSizeDimension:
      e.textSizeDimension = n;
      break;
    case kCommandLineRotation:
      e.rotation = n;
      break;
    case kCommandLineFlip:
      e.flip = n;
      break;
    case kCommandLineTextVisible:
      e.textEnabled = IsOne(text);
      // The flag is stored before this call, here and in the image cases, so that the call sees
      // the new visibility.
      e.GiveWatermarksOpacity();
      break;
    case kCommandLineText:
      if (!text.empty()) e.watermarkText = CommandLineWatermarkText(text).c_str();
      break;
    case kCommandLineTextAlignment:
      e.textAlignment = n;
      break;
    case kCommandLineTextBackground:
      // Tested before the colour is parsed, so that "0" hides the background instead of being read
      // as a colour. A text that is neither changes nothing.
      if (text == "0") {
        e.showTextBackground = false;
      } else if (ParseCommandLineColor(text.c_str(), &color)) {
        e.textBackground = color;
        e.showTextBackground = true;
      }
      break;
    case kCommandLineTextBold:
      e.bold = IsOne(text);
      break;
    case kCommandLineTextColor:
      if (ParseCommandLineColor(text.c_str(), &color)) e.textColor = color;
      break;
    case kCommandLineTextFont:
      if (!text.empty()) e.font = text.c_str();
      break;
    case kCommandLineTextItalic:
      e.italic = IsOne(text);
      break;
    case kCommandLineTextUnderline:
      e.underline = IsOne(text);
      break;
    case kCommandLineTextOffsetX:
      // For example, 25 is stored as 2500, 150 as 9900 and -5 as 0.
      e.watermarkTextX = WatermarkOffset(n);
      break;
    case kCommandLineTextOffsetY:
      e.watermarkTextY = WatermarkOffset(n);
      break;
    case kCommandLineTextOpacity:
      e.textOpacity = n;
      break;
    case kCommandLineTextSizeAbsolute:
      e.textSizeAbsolute = n;
      break;
    case kCommandLineTextSizeRelative:
      e.textSize = n;
      break;
    case kCommandLineImage:
      // An empty path hides the image but keeps the stored path, so a later
      // kCommandLineImageVisible of 1 shows that image again.
      e.showImage = !text.empty();
      e.GiveWatermarksOpacity();
      if (!text.empty()) e.watermarkImagePath = text;
      break;
    case kCommandLineImageAlignment:
      e.imageAlignment = n;
      break;
    case kCommandLineImageFilter:
      e.imageFilter = n;
      break;
    case kCommandLineImageOffsetX:
      e.watermarkImageX = WatermarkOffset(n);
      break;
    case kCommandLineImageOffsetY:
      e.watermarkImageY = WatermarkOffset(n);
      break;
    case kCommandLineImageOpacity:
      e.imageOpacity = n;
      break;
    case kCommandLineImageSize:
      e.imageSize = n;
      break;
    case kCommandLineImageVisible:
      e.showImage = IsOne(text);
      e.GiveWatermarksOpacity();
      break;
    default: return QVOptionItemResult::kNotAnOption;
  }
  return QVOptionItemResult::kEffectsChanged;
}

// The result says whether the command belongs to the encoders, not whether a setting changed.
bool ApplyEncoder(LImageEncodeSettings& s, int32_t command, const std::string& text) {
  const int32_t n = CommandLineNumber(text);
  // The table is asked first: a command found there never reaches the switch.
  if (const LEncoderOption* option = FindEncoderOption(command)) {
    option->Apply(s, n);
    return true;
  }
  switch (command) {
    case kCommandLineIcoPreset:
      // The preset and the formats option write the same value, so the later one on the command
      // line wins.
      s.ico.SetValue(LCODEC_ICO_EncodeSettings::PresetValue(n));
      break;
    case kCommandLineIcoFormats:
      s.ico.SetValue(n);
      break;
    case kCommandLinePdfPaperSize:
      s.pdf.paperSize = CommandLinePdfPaperSize(n);
      break;
    case kCommandLinePdfOrientation:
      s.pdf.landscape = n;
      break;
    case kCommandLinePdfMargin:
      s.pdf.margin = CommandLinePdfMargin(text);
      break;
    // Recognised but stores nothing: returning true makes the caller answer kApplied rather than
    // try the effects.
    case kCommandLineTiffColor:
    case kCommandLineWmfFormat:
    case kCommandLineJpegXrCompressionMode:
    case kCommandLineJpegXrCompressionQuality:
    case kCommandLinePngColor:
      break;
    default: return false;
  }
  return true;
}

}  // namespace

QVOptionItemResult ApplyCommandLineOption(ConversionOptions& options, int32_t command,
                                          const std::string& text) {
  if (command == kCommandLineOverwrite) {
    options.overwrite = CommandLineNumber(text);
    // Needed here because the early return skips the Clamp at the end.
    options.Clamp();
    return QVOptionItemResult::kApplied;
  }
  if (command == kCommandLineProhibitLargerOutput) {
    // Any nonzero number counts as 1.
    options.largerOutputRule = CommandLineNumber(text) == 0 ? 0 : 1;
    return QVOptionItemResult::kApplied;
  }
  if (command == kCommandLineTransparencyColor) {
    int32_t color = 0;
    if (ParseCommandLineColor(text.c_str(), &color)) options.backgroundColor = color;
    return QVOptionItemResult::kEffectsChanged;
  }
  if (ApplyEncoder(options.encodeSettings, command, text)) return QVOptionItemResult::kApplied;
  const QVOptionItemResult result = ApplyEffect(options.defaultEffects, command, text);
  // Runs after the value is stored. Scaling and the watermark offsets are not in the list, as
  // their own cases already limit them.
  if (IsPlainNumberOption(command)) options.Clamp();
  return result;
}
