#include "app/main_window/QVCommandLine.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "base/strings/LUnicode.h"

namespace {

struct Option {
  const char* name;  // without the dash
  int32_t command;
  const char* help;  // for "--help": the value it takes, a tab, what it does
};

// Without an argument.
const Option kFlags[] = {
    {"Exit", kCommandLineExit, "\tquit once the conversions have ended"},
    {"Convert", kCommandLineConvert, "\tconvert the selected files"},
    {"SelectAll", kCommandLineSelectAll, "\tselect every listed file"},
    {"SelectNone", kCommandLineSelectNone, "\tclear the selection"},
    {"UseInputFolder", kCommandLineUseInputFolder, "\tsave each output beside its source"},
    {"RemoveAll", kCommandLineRemoveAll, "\tremove every file from the list"},
};
// With an argument: the undashed form is accepted too.
const Option kValues[] = {
    {"Add", kCommandLineAdd, "<file or folder>\tadd to the list"},
    {"Remove", kCommandLineRemove, "<file>\tremove a listed file"},
    {"Select", kCommandLineSelect, "<file>\tselect a listed file"},
    {"Upscale", kCommandLineUpscale, "<n>\tupscale method"},
    {"Downscale", kCommandLineDownscale, "<n>\tdownscale method"},
    {"Height", kCommandLineHeight, "<pixels>\tresize height"},
    {"LongSide", kCommandLineLongSide, "<pixels>\tresize the long side"},
    {"Percent", kCommandLinePercent, "<n>\tresize by percent"},
    {"Scaling", kCommandLineScaling, "<1-4>\tturn resizing on with this mode"},
    {"Width", kCommandLineWidth, "<pixels>\tresize width"},
    {"JPEG_Quality", kCommandLineJpegQuality, "<0-100>\tJPEG quality"},
    {"OutputFolder", kCommandLineOutputFolder, "<folder>\tthe output folder"},
    {"OutputFormat", kCommandLineOutputFormat, "<name>\tthe output format (JPG, PNG, ...)"},
    {"Overwrite", kCommandLineOverwrite,
     "<0-3>\texisting outputs: 0 skip, 1 overwrite, 2 number, 3 rename"},
    {"TextSizeMode", kCommandLineTextSizeMode, "<n>\twatermark text size mode"},
    {"TextSizeDimension", kCommandLineTextSizeDimension, "<n>\twatermark text size dimension"},
    {"Rotation", kCommandLineRotation, "<n>\trotation"},
    {"Flip", kCommandLineFlip, "<n>\tflip"},
    {"TextVisible", kCommandLineTextVisible, "<0|1>\twatermark text on or off"},
    {"Text", kCommandLineText, "<text>\twatermark text (50 characters)"},
    {"TextAlignment", kCommandLineTextAlignment, "<n>\twatermark text alignment"},
    {"TextBackground", kCommandLineTextBackground, "<0|#RRGGBB>\twatermark text background"},
    {"TextBold", kCommandLineTextBold, "<0|1>\tbold watermark text"},
    {"TextColor", kCommandLineTextColor, "<#RRGGBB>\twatermark text colour"},
    {"TextFont", kCommandLineTextFont, "<font>\twatermark text font"},
    {"TextItalic", kCommandLineTextItalic, "<0|1>\titalic watermark text"},
    {"TextUnderline", kCommandLineTextUnderline, "<0|1>\tunderlined watermark text"},
    {"TextOffsetX", kCommandLineTextOffsetX, "<n>\twatermark text offset X"},
    {"TextOffsetY", kCommandLineTextOffsetY, "<n>\twatermark text offset Y"},
    {"TextOpacity", kCommandLineTextOpacity, "<n>\twatermark text opacity"},
    {"TextSizeAbsolute", kCommandLineTextSizeAbsolute, "<n>\twatermark text size in points"},
    {"TextSizeRelative", kCommandLineTextSizeRelative,
     "<n>\twatermark text size relative to the image"},
    {"TransparencyColor", kCommandLineTransparencyColor,
     "<#RRGGBB>\tcolour behind transparent parts"},
    {"Image", kCommandLineImage, "<file>\twatermark image (empty: none)"},
    {"ImageAlignment", kCommandLineImageAlignment, "<n>\twatermark image alignment"},
    {"ImageFilter", kCommandLineImageFilter, "<n>\twatermark image filter"},
    {"ImageOffsetX", kCommandLineImageOffsetX, "<n>\twatermark image offset X"},
    {"ImageOffsetY", kCommandLineImageOffsetY, "<n>\twatermark image offset Y"},
    {"ImageOpacity", kCommandLineImageOpacity, "<n>\twatermark image opacity"},
    {"ImageSize", kCommandLineImageSize, "<n>\twatermark image size"},
    {"ImageVisible", kCommandLineImageVisible, "<0|1>\twatermark image on or off"},
};
// Encoder options: dashed only, in both forms.
const Option kEncoders[] = {
    {"BMP_PixelFormat", kCommandLineBmpPixelFormat, "<0-3>\tBMP pixel format"},
    {"ICO_Preset", kCommandLineIcoPreset, "<0|1>\tICO size preset"},
    {"ICO_Formats", kCommandLineIcoFormats, "<mask>\tICO sizes"},
    {"PDF_PaperSize", kCommandLinePdfPaperSize, "<1-6>\tPDF paper size"},
    {"PDF_Orientation", kCommandLinePdfOrientation, "<n>\tPDF orientation"},
    {"PDF_Margin", kCommandLinePdfMargin, "<0-20>\tPDF margin"},
    {"PDF_ScalingMode", kCommandLinePdfScalingMode, "<n>\tPDF image scaling"},
    {"PDF_PositioningMode", kCommandLinePdfPositioningMode, "<n>\tPDF image position"},
    {"PDF_ImageQuality", kCommandLinePdfImageQuality, "<0-100>\tPDF image quality"},
    {"PDF_Rotate", kCommandLinePdfRotate, "<n>\tPDF image rotation"},
    {"PNM_Format", kCommandLinePnmFormat, "<n>\tPNM format"},
    {"TIFF_Color", kCommandLineTiffColor, "<n>\taccepted, no effect"},
    {"WMF_Format", kCommandLineWmfFormat, "<n>\taccepted, no effect"},
    {"JPEGXR_CompressionMode", kCommandLineJpegXrCompressionMode, "<n>\taccepted, no effect"},
    {"JPEGXR_CompressionQuality", kCommandLineJpegXrCompressionQuality, "<n>\taccepted, no effect"},
    {"JPEG2000_CompressionMode", kCommandLineJpeg2000CompressionMode,
     "<0|1>\tJPEG kCommandLineAdd mode"},
    {"JPEG2000_CompressionQuality", kCommandLineJpeg2000CompressionQuality,
     "<0-100>\tJPEG kCommandLineAdd quality"},
    {"PGF_CompressionMode", kCommandLinePgfCompressionMode, "<0|1>\tPGF mode"},
    {"PGF_CompressionQuality", kCommandLinePgfCompressionQuality, "<1-15>\tPGF quality"},
    {"PNG_Color", kCommandLinePngColor, "<n>\taccepted, no effect"},
    {"WEBP_CompressionMode", kCommandLineWebpCompressionMode, "<n>\tWebP mode"},
    {"WEBP_CompressionQuality", kCommandLineWebpCompressionQuality, "<n>\tWebP quality"},
};

template <size_t N>
int32_t Find(const Option (&table)[N], const std::string& name, bool dashed) {
  if (dashed && (name.empty() || name[0] != '-')) return 0;
  const char* bare = name.c_str() + (dashed ? 1 : 0);
  for (const Option& o : table) {
    if (strcasecmp(o.name, bare) == 0) return o.command;
  }
  return 0;
}

// A '.' after the first character: "a.png" and "./a.png" are files, ".hidden" is not.
bool LooksLikeFile(const std::string& text) { return text.find('.', 1) != std::string::npos; }

std::string Cut259(const std::string& text) {
  char out[260];
  Utf8CopyTruncated(out, text.c_str(), sizeof out);
  return out;
}

// Where an item's text stands: the argument at index from byte offset on; index 0 for an item
// without text (args[0] is never a value).
struct ItemSpan {
  int32_t command;
  size_t index;
  size_t offset;
};

std::vector<ItemSpan> ParseSpans(const std::vector<std::string>& args) {
  std::vector<ItemSpan> spans;
  const size_t n = args.size();
  // The next argument as the value (none when there is no next one).
  auto next = [&](size_t& i) -> size_t { return i + 1 < n ? ++i : 0; };
  for (size_t i = 1; i < n; ++i) {
    const std::string& a = args[i];
    if (int32_t c = Find(kFlags, a, true)) {
      spans.push_back({c, 0, 0});
      continue;
    }
    int32_t c = Find(kValues, a, true);
    if (!c) c = Find(kEncoders, a, true);
    if (c) {
      spans.push_back({c, next(i), 0});
      continue;
    }
    if (LooksLikeFile(a)) {
      spans.push_back({kCommandLineFile, i, 0});
      continue;
    }
    if (int32_t f = Find(kFlags, a, false)) {
      spans.push_back({f, 0, 0});
      continue;
    }
    const size_t equals = a.find('=');
    const std::string name = a.substr(0, equals);
    c = Find(kValues, name, false);
    if (!c) c = Find(kEncoders, name, true);
    if (!c) {
      if (LooksLikeFile(name)) spans.push_back({kCommandLineFile, i, 0});
      continue;
    }
    if (equals != std::string::npos && equals + 1 < a.size()) {
      spans.push_back({c, i, equals + 1});
    } else if (equals != std::string::npos) {
      spans.push_back({c, next(i), 0});
    } else if (i + 1 < n && args[i + 1].size() > 1 && args[i + 1][0] == '=') {
      spans.push_back({c, ++i, 1});
    } else if (i + 1 < n && args[i + 1] == "=") {
      ++i;
      spans.push_back({c, next(i), 0});
    } else {
      spans.push_back({c, next(i), 0});
    }
  }
  return spans;
}

}  // namespace

bool IsCommandLinePathItem(int32_t command) {
  switch (command) {
    case kCommandLineAdd:
    case kCommandLineFile:
    case kCommandLineRemove:
    case kCommandLineSelect:
    case kCommandLineOutputFolder:
    case kCommandLineImage:
      return true;
    default:
      return false;
  }
}

std::vector<QVCommandItem> ParseConversionCommandLine(const std::vector<std::string>& args) {
  std::vector<QVCommandItem> items;
  for (const ItemSpan& span : ParseSpans(args)) {
    std::string text = span.index ? args[span.index].substr(span.offset) : std::string();
    // A path cut short would name another file: paths are kept whole.
    if (!IsCommandLinePathItem(span.command)) text = Cut259(text);
    items.push_back({span.command, std::move(text)});
  }
  return items;
}

bool MakeCommandLinePathsAbsolute(std::vector<std::string>* args, const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return false;
  const std::string base = folder.back() == '/' ? folder : folder + "/";
  for (const ItemSpan& span : ParseSpans(*args)) {
    if (!span.index || !IsCommandLinePathItem(span.command)) continue;
    std::string& arg = (*args)[span.index];
    std::string path = arg.substr(span.offset);
    if (path.empty() || path[0] == '/') continue;
    while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
    arg = arg.substr(0, span.offset) + base + path;
  }
  return true;
}

bool ParseCommandLineColor(const char* text, int32_t* color) {
  if (!text || std::strlen(text) != 7 || text[0] != '#') return false;
  int32_t value = 0;
  for (int i = 1; i < 7; ++i) {
    const char ch = text[i];
    int digit;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    else return false;
    value = value * 16 + digit;
  }
  *color = value;
  return true;
}

int32_t CommandLineNumber(const std::string& text) { return int32_t(std::strtol(text.c_str(), nullptr, 10)); }

std::string CommandLineWatermarkText(const std::string& text) {
  return text.substr(0, Utf8CharsToBytes(text.c_str(), 50));
}

int32_t CommandLinePdfPaperSize(int32_t number) {
  static const int32_t kCodes[] = {18, 20, 22, 0, 2, 1};
  return number >= 1 && number <= 6 ? kCodes[number - 1] : 16;
}

double CommandLinePdfMargin(const std::string& text) {
  const double margin = std::strtod(text.c_str(), nullptr);
  if (!(margin > 0)) return 0;
  return margin > 20 ? 20 : margin;
}

std::string CommandLineHelpText() {
  std::string text =
      "Usage: quorvanta [option...] [file...]\n"
      "Converts the listed image files as the main window does; a copy already running takes the\n"
      "command line over. Options are matched without case; those with a value may also be\n"
      "written without the dash as Name=value, encoder options only with it.\n"
      "A run with -Exit ends with status 0 when every file was converted, else 1, naming each\n"
      "file that was not on standard error.\n\n";
  auto add = [&text](const char* name, const char* help) {
    const char* tab = std::strchr(help, '\t');
    std::string left = std::string("  -") + name;
    if (tab != help) left += " " + std::string(help, tab);
    if (left.size() < 32) left.resize(32, ' ');
    else left += "  ";
    text += left + (tab + 1) + "\n";
  };
  add("-help", "\tprint this text and end");
  add("-version", "\tprint the version and end");
  for (const Option& o : kFlags) add(o.name, o.help);
  for (const Option& o : kValues) add(o.name, o.help);
  for (const Option& o : kEncoders) add(o.name, o.help);
  text += "  Any other argument with a '.' after its first character is a file to add.\n";
  return text;
}
