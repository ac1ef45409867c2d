#include "app/main_window/QVCommandLineOptions.h"

#include <strings.h>

#include <algorithm>

#include "app/main_window/QVCommandLine.h"
#include "base/settings/LFeatureFlags.h"
#include "conversion/options/ConversionOptions.h"

namespace {

bool IsOne(const std::string& text) { return text == "1"; }

// The options that store a bare number, after which the options are brought into range.
bool IsPlainNumberOption(int32_t c) {
  return (c >= 2137 && c <= 2141) || (c >= 2148 && c <= 2151) || c == 2154 ||
         (c >= 2163 && c <= 2165) || c == 2168 || c == 2169 || c == 2172 || c == 2173;
}

// A size option names the resize it asks for: left off, or in a mode that reads another size,
// the resize would ignore it. Width and height keep a custom size the user chose.
void RequestResize(QVEffectsResizeProperties& resize, int32_t mode) {
  resize.enabled = true;
  // The pipeline resizes by the first request only while it applies.
  resize.scaleApplyEffects = true;
  int32_t& current = resize.resize.scaleOptions;
  if (mode == ResizeModeOriginalAspectRatio && current == ResizeModeCustomSize) return;
  current = mode;
}

// A watermark offset given in percent, stored in hundredths of a percent within 0..9900: clamped
// before it is scaled, so that no number overflows.
int32_t WatermarkOffset(int32_t percent) { return std::clamp(percent, 0, 99) * 100; }

QVOptionItemResult ApplyEffect(EffectsOptions& e, int32_t command, const std::string& text) {
  const int32_t n = CommandLineNumber(text);
  int32_t color = 0;
  QVEffectsResizeData& size = e.resize.resize;
  switch (command) {
    case 2137: size.upscale = n; break;
    case 2138: size.downscale = n; break;
    case 2139: size.height = n; RequestResize(e.resize, ResizeModeOriginalAspectRatio); break;
    case 2140: size.longSide = n; RequestResize(e.resize, ResizeModeLongSide); break;
    case 2141: size.percent = n; RequestResize(e.resize, ResizeModePercentage); break;
    case 2142:
      e.resize.enabled = true;
      size.scaleOptions = n >= 1 && n <= 4 ? n : 0;
      break;
    case 2143: size.width = n; RequestResize(e.resize, ResizeModeOriginalAspectRatio); break;
    case 2148: e.textSizeMode = n; break;
    case 2149: e.textSizeDimension = n; break;
    case 2150: e.rotation = n; break;
    case 2151: e.flip = n; break;
    case 2152: e.textEnabled = IsOne(text); break;
    case 2153:
      if (!text.empty()) e.watermarkText = CommandLineWatermarkText(text).c_str();
      break;
    case 2154: e.textAlignment = n; break;
    case 2155:
      if (text == "0") {
        e.showTextBackground = false;
      } else if (ParseCommandLineColor(text.c_str(), &color)) {
        e.textBackground = color;
        e.showTextBackground = true;
      }
      break;
    case 2156: e.bold = IsOne(text); break;
    case 2157:
      if (ParseCommandLineColor(text.c_str(), &color)) e.textColor = color;
      break;
    case 2158:
      if (!text.empty()) e.font = text.c_str();
      break;
    case 2159: e.italic = IsOne(text); break;
    case 2160: e.underline = IsOne(text); break;
    case 2161: e.watermarkTextX = WatermarkOffset(n); break;
    case 2162: e.watermarkTextY = WatermarkOffset(n); break;
    case 2163: e.textOpacity = n; break;
    case 2164: e.textSizeAbsolute = n; break;
    case 2165: e.textSize = n; break;
    case 2167:
      e.showImage = !text.empty();
      if (!text.empty()) e.watermarkImagePath = text;
      break;
    case 2168: e.imageAlignment = n; break;
    case 2169: e.imageFilter = n; break;
    case 2170: e.watermarkImageX = WatermarkOffset(n); break;
    case 2171: e.watermarkImageY = WatermarkOffset(n); break;
    case 2172: e.imageOpacity = n; break;
    case 2173: e.imageSize = n; break;
    case 2174: e.showImage = IsOne(text); break;
    default: return QVOptionItemResult::kNotAnOption;
  }
  return QVOptionItemResult::kEffectsChanged;
}

bool ApplyEncoder(LImageEncodeSettings& s, int32_t command, const std::string& text) {
  const int32_t n = CommandLineNumber(text);
  switch (command) {
    case 2144: s.jpeg.quality = std::min(n, 100); break;
    case 2175: s.bmp.SetPixelFormat(n >= 0 ? uint32_t(n) : 4u); break;
    case 2176: s.ico.SetValue(LCODEC_ICO_EncodeSettings::PresetValue(n)); break;
    case 2177: s.ico.SetValue(n); break;
    case 2178: s.pdf.paperSize = CommandLinePdfPaperSize(n); break;
    case 2179: s.pdf.landscape = n; break;
    case 2180: s.pdf.margin = CommandLinePdfMargin(text); break;
    case 2181: s.pdf.scalingMode = n; break;
    case 2182: s.pdf.positionMode = n; break;
    case 2183: s.pdf.quality = std::clamp(n, 0, 100); break;
    case 2184: s.pdf.rotation = n; break;
    case 2185: s.pnm.type = n; break;
    case 2186: case 2187: case 2188: case 2189: case 2194: break;
    case 2190:
      if (n == 0 || n == 1) s.jpeg2000.mode = n;
      break;
    case 2191: s.jpeg2000.quality = n <= 100 ? n : 90; break;
    case 2192: s.pgf.mode = n == 0 || n == 1 ? n : -1; break;
    case 2193: s.pgf.quality = n >= 1 && n <= 15 ? n : 1; break;
    case 2195: s.webp.compressionMode = n; break;
    case 2196: s.webp.quality = n; break;
    default: return false;
  }
  return true;
}

}  // namespace

QVOptionItemResult ApplyCommandLineOption(ConversionOptions& options, int32_t command,
                                          const std::string& text) {
  if (command == 2147) {
    options.overwrite = CommandLineNumber(text);
    options.Clamp();
    return QVOptionItemResult::kApplied;
  }
  if (command == 2166) {
    int32_t color = 0;
    if (ParseCommandLineColor(text.c_str(), &color)) options.backgroundColor = color;
    return QVOptionItemResult::kEffectsChanged;
  }
  if (ApplyEncoder(options.encodeSettings, command, text)) return QVOptionItemResult::kApplied;
  const QVOptionItemResult result = ApplyEffect(options.defaultEffects, command, text);
  if (IsPlainNumberOption(command)) options.Clamp();
  return result;
}

int32_t OutputFormatFromName(const char* name) {
  static const struct {
    const char* name;
    int32_t value;
  } kNames[] = {{"AVIF", 53}, {"BMP", 0},   {"DIB", 49},      {"DOCX", 56}, {"EPS", 50},
                {"GIF", 2},   {"HEIC", 3},  {"ICO", 5},       {"Maya IFF", 6}, {"JPG", 7},
                {"JPEG", 8},  {"PCX", 12},  {"PDF", 13},      {"PGF", 15},  {"PNG", 17},
                {"PNM", 18},  {"PBM", 19},  {"PGM", 20},      {"PPM", 21},  {"RAS", 24},
                {"SVG", 41},  {"TGA", 42},  {"TIFF", 43},     {"WBMP", 44}, {"WEBP", 45}};
  if (!name) return -1;
  for (const auto& entry : kNames) {
    if (strcasecmp(entry.name, name) != 0) continue;
    if (entry.value == 8 && IsSVarCodeOn("Pz6f")) return 7;
    return entry.value;
  }
  if (strcasecmp(name, "HTML5") == 0 && IsSVarCodeOn("OElj")) return 57;
  return -1;
}
