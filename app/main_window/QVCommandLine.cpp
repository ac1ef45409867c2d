#include "app/main_window/QVCommandLine.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "base/strings/LUnicode.h"

namespace {

struct Option {
  const char* name;  // without the dash
  int32_t command;
};

// Without an argument.
const Option kFlags[] = {{"Exit", 2038},       {"Convert", 2004},        {"SelectAll", 2015},
                         {"SelectNone", 2016}, {"UseInputFolder", 2027}, {"RemoveAll", 2012}};
// With an argument: the undashed form is accepted too.
const Option kValues[] = {
    {"Add", 2000},           {"Remove", 2011},         {"Select", 2014},
    {"Upscale", 2137},       {"Downscale", 2138},      {"Height", 2139},
    {"LongSide", 2140},      {"Percent", 2141},        {"Scaling", 2142},
    {"Width", 2143},         {"JPEG_Quality", 2144},   {"OutputFolder", 2145},
    {"OutputFormat", 2146},  {"Overwrite", 2147},      {"TextSizeMode", 2148},
    {"TextSizeDimension", 2149}, {"Rotation", 2150},   {"Flip", 2151},
    {"TextVisible", 2152},   {"Text", 2153},           {"TextAlignment", 2154},
    {"TextBackground", 2155}, {"TextBold", 2156},      {"TextColor", 2157},
    {"TextFont", 2158},      {"TextItalic", 2159},     {"TextUnderline", 2160},
    {"TextOffsetX", 2161},   {"TextOffsetY", 2162},    {"TextOpacity", 2163},
    {"TextSizeAbsolute", 2164}, {"TextSizeRelative", 2165}, {"TransparencyColor", 2166},
    {"Image", 2167},         {"ImageAlignment", 2168}, {"ImageFilter", 2169},
    {"ImageOffsetX", 2170},  {"ImageOffsetY", 2171},   {"ImageOpacity", 2172},
    {"ImageSize", 2173},     {"ImageVisible", 2174},
};
// Encoder options: dashed only, in both forms.
const Option kEncoders[] = {
    {"BMP_PixelFormat", 2175}, {"ICO_Preset", 2176}, {"ICO_Formats", 2177},
    {"PDF_PaperSize", 2178}, {"PDF_Orientation", 2179}, {"PDF_Margin", 2180},
    {"PDF_ScalingMode", 2181}, {"PDF_PositioningMode", 2182}, {"PDF_ImageQuality", 2183},
    {"PDF_Rotate", 2184}, {"PNM_Format", 2185}, {"TIFF_Color", 2186}, {"WMF_Format", 2187},
    {"JPEGXR_CompressionMode", 2188}, {"JPEGXR_CompressionQuality", 2189},
    {"JPEG2000_CompressionMode", 2190}, {"JPEG2000_CompressionQuality", 2191},
    {"PGF_CompressionMode", 2192}, {"PGF_CompressionQuality", 2193}, {"PNG_Color", 2194},
    {"WEBP_CompressionMode", 2195}, {"WEBP_CompressionQuality", 2196},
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

bool LooksLikeFile(const std::string& text) {
  const size_t dot = text.find('.');
  return dot != std::string::npos && dot > 0;
}

std::string Cut259(const std::string& text) {
  char out[260];
  Utf8CopyTruncated(out, text.c_str(), sizeof out);
  return out;
}

}  // namespace

std::vector<QVCommandItem> ParseConversionCommandLine(const std::vector<std::string>& args) {
  std::vector<QVCommandItem> items;
  const size_t n = args.size();
  auto next = [&](size_t& i) { return i + 1 < n ? args[++i] : std::string(); };
  for (size_t i = 1; i < n; ++i) {
    const std::string& a = args[i];
    if (int32_t c = Find(kFlags, a, true)) {
      items.push_back({c, ""});
      continue;
    }
    int32_t c = Find(kValues, a, true);
    if (!c) c = Find(kEncoders, a, true);
    if (c) {
      items.push_back({c, Cut259(next(i))});
      continue;
    }
    if (LooksLikeFile(a)) {
      items.push_back({kCommandLineFile, Cut259(a)});
      continue;
    }
    if (int32_t f = Find(kFlags, a, false)) {
      items.push_back({f, ""});
      continue;
    }
    const size_t equals = a.find('=');
    const std::string name = a.substr(0, equals);
    c = Find(kValues, name, false);
    if (!c) c = Find(kEncoders, name, true);
    if (!c) {
      if (LooksLikeFile(name)) items.push_back({kCommandLineFile, Cut259(a)});
      continue;
    }
    std::string value;
    if (equals != std::string::npos && equals + 1 < a.size()) {
      value = a.substr(equals + 1);
    } else if (equals != std::string::npos) {
      value = next(i);
    } else if (i + 1 < n && args[i + 1].size() > 1 && args[i + 1][0] == '=') {
      value = args[++i].substr(1);
    } else if (i + 1 < n && args[i + 1] == "=") {
      ++i;
      value = next(i);
    } else {
      value = next(i);
    }
    items.push_back({c, Cut259(value)});
  }
  return items;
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
