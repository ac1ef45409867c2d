// Attribute values and styles: the attribute table, lengths with units, colours, paints, the
// style attribute and style sheets with their cascade.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/strings/LUnicode.h"
#include "vector/svg/SvgReaderInternal.h"
#include "vector/svg/SvgSyntax.h"

namespace {

// bolder and lighter step to the next weight a family commonly has, from the parent's.
int RelativeFontWeight(int parent, bool bolder) {
  // For a parent of 400, bolder gives 700 and lighter gives 100. The results are limited to 100,
  // 400, 700 and 900, so repeated steps settle at 900 upwards and at 100 downwards.
  if (bolder) return parent < 350 ? 400 : (parent < 550 ? 700 : 900);
  return parent < 550 ? 100 : (parent < 750 ? 400 : 700);
}

// One row of the keyword table. ParseColour lowers its text and then finds the row by binary
// search, so names must be in lower case and a new row must go in at its sorted place; a row out
// of order can hide itself or its neighbours from the search.
struct NamedColour {
  const char* name;
  uint8_t r, g, b;
};

// The colour keywords of SVG 1.1, sorted by name.
const NamedColour kSvgNamedColours[] = {
    {"aliceblue", 240, 248, 255},
    {"antiquewhite", 250, 235, 215},
    {"aqua", 0, 255, 255},
    {"aquamarine", 127, 255, 212},
    {"azure", 240, 255, 255},
    {"beige", 245, 245, 220},
    {"bisque", 255, 228, 196},
    {"black", 0, 0, 0},
    {"blanchedalmond", 255, 235, 205},
    {"blue", 0, 0, 255},
    {"blueviolet", 138, 43, 226},
    {"brown", 165, 42, 42},
    {"burlywood", 222, 184, 135},
    {"cadetblue", 95, 158, 160},
    {"chartreuse", 127, 255, 0},
    {"chocolate", 210, 105, 30},
    {"coral", 255, 127, 80},
    {"cornflowerblue", 100, 149, 237},
    {"cornsilk", 255, 248, 220},
    {"crimson", 220, 20, 60},
    {"cyan", 0, 255, 255},
    {"darkblue", 0, 0, 139},
    {"darkcyan", 0, 139, 139},
    {"darkgoldenrod", 184, 134, 11},
    {"darkgray", 169, 169, 169},
    {"darkgreen", 0, 100, 0},
    {"darkgrey", 169, 169, 169},
    {"darkkhaki", 189, 183, 107},
    {"darkmagenta", 139, 0, 139},
    {"darkolivegreen", 85, 107, 47},
    {"darkorange", 255, 140, 0},
    {"darkorchid", 153, 50, 204},
    {"darkred", 139, 0, 0},
    {"darksalmon", 233, 150, 122},
    {"darkseagreen", 143, 188, 143},
    {"darkslateblue", 72, 61, 139},
    {"darkslategray", 47, 79, 79},
    {"darkslategrey", 47, 79, 79},
    {"darkturquoise", 0, 206, 209},
    {"darkviolet", 148, 0, 211},
    {"deeppink", 255, 20, 147},
    {"deepskyblue", 0, 191, 255},
    {"dimgray", 105, 105, 105},
    {"dimgrey", 105, 105, 105},
    {"dodgerblue", 30, 144, 255},
    {"firebrick", 178, 34, 34},
    {"floralwhite", 255, 250, 240},
    {"forestgreen", 34, 139, 34},
    {"fuchsia", 255, 0, 255},
    {"gainsboro", 220, 220, 220},
    {"ghostwhite", 248, 248, 255},
    {"gold", 255, 215, 0},
    {"goldenrod", 218, 165, 32},
    {"gray", 128, 128, 128},
    {"green", 0, 128, 0},
    {"greenyellow", 173, 255, 47},
    {"grey", 128, 128, 128},
    {"honeydew", 240, 255, 240},
    {"hotpink", 255, 105, 180},
    {"indianred", 205, 92, 92},
    {"indigo", 75, 0, 130},
    {"ivory", 255, 255, 240},
    {"khaki", 240, 230, 140},
    {"lavender", 230, 230, 250},
    {"lavenderblush", 255, 240, 245},
    {"lawngreen", 124, 252, 0},
    {"lemonchiffon", 255, 250, 205},
    {"lightblue", 173, 216, 230},
    {"lightcoral", 240, 128, 128},
    {"lightcyan", 224, 255, 255},
    {"lightgoldenrodyellow", 250, 250, 210},
    {"lightgray", 211, 211, 211},
    {"lightgreen", 144, 238, 144},
    {"lightgrey", 211, 211, 211},
    {"lightpink", 255, 182, 193},
    {"lightsalmon", 255, 160, 122},
    {"lightseagreen", 32, 178, 170},
    {"lightskyblue", 135, 206, 250},
    {"lightslategray", 119, 136, 153},
    {"lightslategrey", 119, 136, 153},
    {"lightsteelblue", 176, 196, 222},
    {"lightyellow", 255, 255, 224},
    {"lime", 0, 255, 0},
    {"limegreen", 50, 205, 50},
    {"linen", 250, 240, 230},
    {"magenta", 255, 0, 255},
    {"maroon", 128, 0, 0},
    {"mediumaquamarine", 102, 205, 170},
    {"mediumblue", 0, 0, 205},
    {"mediumorchid", 186, 85, 211},
    {"mediumpurple", 147, 112, 219},
    {"mediumseagreen", 60, 179, 113},
    {"mediumslateblue", 123, 104, 238},
    {"mediumspringgreen", 0, 250, 154},
    {"mediumturquoise", 72, 209, 204},
    {"mediumvioletred", 199, 21, 133},
    {"midnightblue", 25, 25, 112},
    {"mintcream", 245, 255, 250},
    {"mistyrose", 255, 228, 225},
    {"moccasin", 255, 228, 181},
    {"navajowhite", 255, 222, 173},
    {"navy", 0, 0, 128},
    {"oldlace", 253, 245, 230},
    {"olive", 128, 128, 0},
    {"olivedrab", 107, 142, 35},
    {"orange", 255, 165, 0},
    {"orangered", 255, 69, 0},
    {"orchid", 218, 112, 214},
    {"palegoldenrod", 238, 232, 170},
    {"palegreen", 152, 251, 152},
    {"paleturquoise", 175, 238, 238},
    {"palevioletred", 219, 112, 147},
    {"papayawhip", 255, 239, 213},
    {"peachpuff", 255, 218, 185},
    {"peru", 205, 133, 63},
    {"pink", 255, 192, 203},
    {"plum", 221, 160, 221},
    {"powderblue", 176, 224, 230},
    {"purple", 128, 0, 128},
    {"red", 255, 0, 0},
    {"rosybrown", 188, 143, 143},
    {"royalblue", 65, 105, 225},
    {"saddlebrown", 139, 69, 19},
    {"salmon", 250, 128, 114},
    {"sandybrown", 244, 164, 96},
    {"seagreen", 46, 139, 87},
    {"seashell", 255, 245, 238},
    {"sienna", 160, 82, 45},
    {"silver", 192, 192, 192},
    {"skyblue", 135, 206, 235},
    {"slateblue", 106, 90, 205},
    {"slategray", 112, 128, 144},
    {"slategrey", 112, 128, 144},
    {"snow", 255, 250, 250},
    {"springgreen", 0, 255, 127},
    {"steelblue", 70, 130, 180},
    {"tan", 210, 180, 140},
    {"teal", 0, 128, 128},
    {"thistle", 216, 191, 216},
    {"tomato", 255, 99, 71},
    {"turquoise", 64, 224, 208},
    {"violet", 238, 130, 238},
    {"wheat", 245, 222, 179},
    {"white", 255, 255, 255},
    {"whitesmoke", 245, 245, 245},
    {"yellow", 255, 255, 0},
    {"yellowgreen", 154, 205, 50},
};

// Values start at 1 because AttributeOf returns 0 for a name it does not know. The numbers serve
// only as switch labels in the four setters, so new entries may be added anywhere as long as none
// becomes 0.
enum Attribute : int {
  kWidth = 1,
  kHeight,
  kViewBox,
  kId,
  kFill,
  kFillOpacity,
  kOpacity,
  kFillRule,
  kStroke,
  kStrokeWidth,
  kStrokeLinecap,
  kStrokeLinejoin,
  kStrokeMiterlimit,
  kStrokeDasharray,
  kStrokeOpacity,
  kTransform,
  kX,
  kY,
  kCx,
  kCy,
  kR,
  kFx,
  kFy,
  kRx,
  kRy,
  kX1,
  kY1,
  kX2,
  kY2,
  kFontFamily,
  kFontWeight,
  kFontStyle,
  kFontSize,
  kFont,
  kDx,
  kDy,
  kRotate,
  kHref,
  kClipPath,
  kMask,
  kClipRule,
  kOffset,
  kStopColor,
  kStopOpacity,
  kTextAnchor,
  kTextDecoration,
  kPreserveAspectRatio,
  kDisplay,
  kVisibility,
  kColor,
  kXmlSpace,
  kMarkerStart,
  kMarkerMid,
  kMarkerEnd,
  kMarker,
  kOverflow,
  kStrokeDashoffset,
  kPaintOrder,
  kLetterSpacing,
  kBaselineShift,
  kDominantBaseline,
  kAlignmentBaseline,
  kTextLength,
  kLengthAdjust,
};

// Turns an attribute or property name into its Attribute number. The names are matched with their
// case, so "viewbox" is unknown while "viewBox" is found.
int AttributeOf(const char* name) {
  // Built once, on the first call, and then shared by all readers. The two spellings of href lead
  // to the same number, so whichever of them is set later decides.
  static const std::unordered_map<std::string, int> kAttributes = {
      {"width", kWidth},
      {"height", kHeight},
      {"viewBox", kViewBox},
      {"id", kId},
      {"fill", kFill},
      {"fill-opacity", kFillOpacity},
      {"opacity", kOpacity},
      {"fill-rule", kFillRule},
      {"stroke", kStroke},
      {"stroke-width", kStrokeWidth},
      {"stroke-linecap", kStrokeLinecap},
      {"stroke-linejoin", kStrokeLinejoin},
      {"stroke-miterlimit", kStrokeMiterlimit},
      {"stroke-dasharray", kStrokeDasharray},
      {"stroke-opacity", kStrokeOpacity},
      {"transform", kTransform},
      {"x", kX},
      {"y", kY},
      {"cx", kCx},
      {"cy", kCy},
      {"r", kR},
      {"fx", kFx},
      {"fy", kFy},
      {"rx", kRx},
      {"ry", kRy},
      {"x1", kX1},
      {"y1", kY1},
      {"x2", kX2},
      {"y2", kY2},
      {"font-family", kFontFamily},
      {"font-weight", kFontWeight},
      {"font-style", kFontStyle},
      {"font-size", kFontSize},
      {"font", kFont},
      {"dx", kDx},
      {"dy", kDy},
      {"rotate", kRotate},
      {"xlink:href", kHref},
      {"href", kHref},
      {"clip-path", kClipPath},
      {"mask", kMask},
      {"clip-rule", kClipRule},
      {"offset", kOffset},
      {"stop-color", kStopColor},
      {"stop-opacity", kStopOpacity},
      {"text-anchor", kTextAnchor},
      {"text-decoration", kTextDecoration},
      {"preserveAspectRatio", kPreserveAspectRatio},
      {"display", kDisplay},
      {"visibility", kVisibility},
      {"color", kColor},
      {"xml:space", kXmlSpace},
      {"marker-start", kMarkerStart},
      {"marker-mid", kMarkerMid},
      {"marker-end", kMarkerEnd},
      {"marker", kMarker},
      {"overflow", kOverflow},
      {"stroke-dashoffset", kStrokeDashoffset},
      {"paint-order", kPaintOrder},
      {"letter-spacing", kLetterSpacing},
      {"baseline-shift", kBaselineShift},
      {"dominant-baseline", kDominantBaseline},
      {"alignment-baseline", kAlignmentBaseline},
      {"textLength", kTextLength},
      {"lengthAdjust", kLengthAdjust},
  };
  // The lookup makes a std::string from the name, so the name must not be null.
  auto it = kAttributes.find(name);
  return it == kAttributes.end() ? 0 : it->second;
}

// The terminating zero is not a space, so the loops that skip blanks with this test stop at the
// end of the text by themselves.
inline bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Brings a 0..255 value into the high byte of a 16-bit channel: 127.5 rounds to 128 and becomes
// 32768, 300 is first cut to 255 and becomes 65280. The low byte stays zero, as in the colours
// ParseColour reads from hex digits.
uint16_t Channel(double v) {
  const double clamped = v < 0 ? 0 : (v > 255 ? 255 : v);
  return uint16_t(uint16_t(std::lround(clamped)) << 8);
}

// An opacity: a number or a percentage, clamped to 0..1; 1 when there is none.
float ParseOpacity(const char* value) {
  // "50%" gives 0.5, "1.7" gives 1 and "-2" gives 0. Text without a number counts as fully opaque,
  // so a broken opacity shows the element instead of hiding it.
  double v;
  const char* p = value;
  while (IsSpace(*p)) ++p;
  const char* end = ParseSvgNumber(p, &v);
  if (!end) return 1;
  if (*end == '%') v /= 100;
  if (!std::isfinite(v)) return 1;
  return float(v < 0 ? 0 : (v > 1 ? 1 : v));
}

// Bytes from 0x80 up are accepted so that names in UTF-8 pass through whole, byte by byte. The
// cast is needed because char may be signed, and such bytes would then compare as negative.
bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Splits "name: value; name: value" respecting parentheses and quotes.
template <class Apply>
void ForEachDeclaration(const char* text, Apply apply) {
  // Calls apply with the trimmed name, the trimmed value and whether the declaration was marked
  // important, in the order of the text. That order matters to the callers, since a later
  // declaration overrides an earlier one for the same property.
  const char* p = text;
  while (*p) {
    const char* start = p;
    int depth = 0;
    char quote = 0;
    // Finds the semicolon that ends the declaration. One inside quotes or parentheses does not
    // count, so "fill: url(data:a;b); stroke: red" gives two pieces and not three. A stray closing
    // parenthesis is ignored, as a negative depth would keep every later semicolon from being
    // seen.
    for (; *p; ++p) {
      if (quote) {
        if (*p == quote) quote = 0;
      } else if (*p == '"' || *p == '\'') {
        quote = *p;
      } else if (*p == '(') {
        ++depth;
      } else if (*p == ')') {
        if (depth) --depth;
      } else if (*p == ';' && depth == 0) {
        break;
      }
    }
    std::string piece(start, size_t(p - start));
    // Steps over the semicolon only when there is one. At the end of the text p must stay on the
    // terminator, or the outer loop would read past it.
    if (*p) ++p;
    // The first colon parts name from value, so colons further on, as in a data URL, stay in the
    // value. A piece without a colon is dropped and the scan goes on with the next.
    const size_t colon = piece.find(':');
    if (colon == std::string::npos) continue;
    std::string name = svg::Trimmed(piece.substr(0, colon).c_str());
    std::string value = svg::Trimmed(piece.substr(colon + 1).c_str());
    // The mark is cut from the value and handed over as the flag, so the setters receive "red" for
    // "red !important".
    const size_t important = value.find("!important");
    if (important != std::string::npos) value = svg::Trimmed(value.substr(0, important).c_str());
    if (!name.empty()) apply(name, value, important != std::string::npos);
  }
}

// HSL (degrees, fractions) to 0..255 channels.
void HslToRgb(double h, double s, double l, double rgb[3]) {
  // fmod keeps the sign of its argument, so a negative hue needs a whole turn added: -30 becomes
  // 330. Afterwards h is a fraction of a turn from 0 up to 1.
  h = std::fmod(h, 360);
  if (h < 0) h += 360;
  h /= 360;
  s = std::clamp(s, 0.0, 1.0);
  l = std::clamp(l, 0.0, 1.0);
  // q and p are the highest and lowest channel values, and hue() moves between them around the
  // colour circle. For hsl(120, 100%, 50%) q is 1 and p is 0: green is sampled at a third of the
  // turn and gets q, red at two thirds and blue at zero both get p, which makes 0, 255, 0.
  const double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
  auto hue = [&](double t) {
    // The three samples lie at most a third of a turn outside 0..1, so one step back into the
    // range is enough.
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  rgb[0] = hue(h + 1.0 / 3) * 255;
  rgb[1] = hue(h) * 255;
  rgb[2] = hue(h - 1.0 / 3) * 255;
}

// Gives -1 for anything but a hex digit, which ParseColour takes as a reason to refuse the whole
// colour.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---- Values ----------------------------------------------------------------------------------

namespace {
bool IsUnitLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

// Reads one length and returns how many bytes it took, counting the separators before and after
// it, so that list readers can add the result to their pointer and go on. *present tells whether
// there is a usable value. A percentage comes back as the number times percentFactor with *percent
// set, and whoever uses it must still multiply it by the right extent. Unit names are matched in
// the case written here, so "PX" is an unknown unit.
uint64_t LSVGReader::ParseLength(const char* text, float* value, bool* present, bool* percent,
                                 float percentFactor) const {
  const char* p = text;
  *present = false;
  *percent = false;
  while (*p == 0 ? false : (IsSvgSeparator(*p))) ++p;
  double number;
  const char* end = ParseSvgNumber(p, &number);
  // Without a number *value is left unwritten, so callers must look at *present before they use
  // it.
  if (!end) return uint64_t(p - text);
  *present = true;
  // em, ex and ic are turned into pixels with the font size of the innermost state at this moment.
  // Before any element is open there is no state, and 16 stands in.
  const float fontSize = stack_.empty() ? 16.0f : stack_.back()->fontSize;
  double v = number;
  const char* q = end;
  // Compares two characters only. strncmp stops at the terminator, so text that ends right after
  // the number is not read beyond its end.
  auto unit = [&](const char* u) { return strncmp(q, u, 2) == 0; };
  if (*q == '%') {
    // With the factor 0.01 that the setters pass, "50%" becomes 0.5, a fraction that ResolveX,
    // ResolveY or ResolveDiagonal can multiply by the viewport.
    v = number * percentFactor;
    *percent = true;
    ++q;
  } else if (unit("px")) {
    q += 2;
  } else if (unit("em")) {
    v = number * fontSize;
    q += 2;
  } else if (unit("ex")) {
    // An ex is taken as half an em, without asking the font for its real x-height.
    v = number * fontSize * 0.5;
    q += 2;
  } else if (unit("pt")) {
    // An inch has 72 points, so 12pt at a dpi_ of 96 is 16 pixels. The pica in the next branch is
    // twelve of these points.
    v = number * dpi_ / 72.0;
    q += 2;
  } else if (unit("pc")) {
    v = number * dpi_ / 72.0 * 12;
    q += 2;
  } else if (unit("cm")) {
    v = number / 2.54 * dpi_;
    q += 2;
  } else if (unit("mm")) {
    v = number / 25.4 * dpi_;
    q += 2;
  } else if (unit("in")) {
    v = number * dpi_;
    q += 2;
  } else if (*q == 'Q' && !IsUnitLetter(q[1])) {
    v = number / 101.6 * dpi_;  // quarter millimetres
    q += 1;
  } else if (unit("ic") && !IsUnitLetter(q[2])) {
    // The advance of an ideograph; fonts that do not say it are taken as one em, as CSS does.
    v = number * fontSize;
    q += 2;
  } else if (*q && !IsSvgSeparator(*q) && ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) {
    *present = false;  // an unknown unit
    while ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z')) ++q;
  }
  *value = float(v);
  // The test is made on the float, because a number that is finite as a double can be too large
  // for a float. Such a length counts as absent.
  if (!std::isfinite(*value)) *present = false;
  while (IsSvgSeparator(*q)) ++q;
  return uint64_t(q - text);
}

// Reads hex colours, rgb and hsl functions with or without alpha, "transparent" and the colour
// keywords. *out is written only on success, so callers may pass a field that holds an earlier
// colour and rely on it surviving a bad value.
bool LSVGReader::ParseColour(const char* text, LGuiColorAlpha* out) {
  std::string value = svg::Trimmed(text);
  // Cuts "!important" or anything else behind an exclamation mark, for values that did not pass
  // through ForEachDeclaration, such as presentation attributes.
  const size_t important = value.find('!');
  if (important != std::string::npos) value = svg::Trimmed(value.substr(0, important).c_str());
  if (value.empty()) return false;
  LGuiColorAlpha c;
  if (value[0] == '#') {
    // The count of digits picks the form: 3 or 4 short, 6 or 8 long, the last ones with alpha. The
    // loop decodes at most the 8 digits that fit the array; a longer text is refused by its length
    // further down.
    const size_t n = value.size() - 1;
    int digits[8];
    for (size_t i = 0; i < n && i < 8; ++i) {
      digits[i] = HexValue(value[i + 1]);
      if (digits[i] < 0) return false;
    }
    if (n == 3 || n == 4) {
      // A short digit stands for itself written twice, which is what times 17 does: 8 becomes 136,
      // the same as hex 88, and f becomes 255. The shift then puts it in the high byte of the
      // 16-bit channel. Alpha is an 8-bit field and gets no shift.
      c.red = uint16_t(digits[0] * 17 << 8);
      c.green = uint16_t(digits[1] * 17 << 8);
      c.blue = uint16_t(digits[2] * 17 << 8);
      c.alpha = n == 4 ? uint8_t(digits[3] * 17) : 255;
    } else if (n == 6 || n == 8) {
      c.red = uint16_t((digits[0] * 16 + digits[1]) << 8);
      c.green = uint16_t((digits[2] * 16 + digits[3]) << 8);
      c.blue = uint16_t((digits[4] * 16 + digits[5]) << 8);
      c.alpha = n == 8 ? uint8_t(digits[6] * 16 + digits[7]) : 255;
    } else {
      return false;
    }
    *out = c;
    return true;
  }
  std::string lower = value;
  for (char& ch : lower) ch = char(tolower(static_cast<unsigned char>(ch)));
  // Only the first three letters are compared, so rgba and hsla take this branch too. The count of
  // numbers found, and not the name, decides whether there is an alpha.
  const bool rgb = lower.compare(0, 3, "rgb") == 0, hsl = lower.compare(0, 3, "hsl") == 0;
  if (rgb || hsl) {
    // Numbers with optional percent signs, separated by commas, blanks or a slash.
    const char* p = strchr(value.c_str(), '(');
    if (!p || !strchr(p, ')')) return false;
    ++p;
    double v[4];
    bool pct[4] = {};
    int n = 0;
    // Reads up to four numbers and notes for each whether a percent sign followed. Reading stops
    // at the first thing that is not a number, and with fewer than three the colour is refused.
    while (*p && *p != ')' && n < 4) {
      while (IsSpace(*p) || *p == ',' || *p == '/') ++p;
      const char* end = ParseSvgNumber(p, &v[n]);
      if (!end) break;
      p = end;
      if (*p == '%') {
        pct[n] = true;
        ++p;
      } else if (hsl && n == 0 && strncmp(p, "deg", 3) == 0) {
        p += 3;
      }
      ++n;
    }
    if (n < 3) return false;
    double channels[3];
    if (rgb) {
      // A percentage is a share of 255: rgb(50%, 0, 0) gives 127.5 for red, which Channel rounds
      // to 128. Values out of range are left for Channel to clamp.
      for (int i = 0; i < 3; ++i) channels[i] = pct[i] ? v[i] / 100 * 255 : v[i];
    } else {
      // Saturation and lightness are divided by 100 whether or not they had a percent sign, so
      // "hsl(120 100 50)" reads the same as with the signs.
      HslToRgb(v[0], v[1] / 100, v[2] / 100, channels);
    }
    c.red = Channel(channels[0]);
    c.green = Channel(channels[1]);
    c.blue = Channel(channels[2]);
    // The alpha may be a fraction or a percentage: 0.5 and 50% both become 128 of 255. Without a
    // fourth number the colour is opaque.
    double alpha = n == 4 ? (pct[3] ? v[3] / 100 : v[3]) : 1;
    alpha = std::clamp(alpha, 0.0, 1.0);
    c.alpha = uint8_t(std::lround(alpha * 255));
    *out = c;
    return true;
  }
  if (lower == "transparent") {
    // Handled ahead of the table, because the table's rows have no alpha and always give opaque
    // colours.
    c = MakeGuiColorAlpha(0, 0, 0, 0);
    *out = c;
    return true;
  }
  const NamedColour* first = kSvgNamedColours;
  const NamedColour* last = first + sizeof kSvgNamedColours / sizeof kSvgNamedColours[0];
  // lower_bound finds the first name that is not below the key, which for an unknown word is just
  // its neighbour in the order. The comparison after it is therefore needed to tell a hit from a
  // near miss.
  const NamedColour* found = std::lower_bound(
      first, last, lower, [](const NamedColour& e, const std::string& k) { return e.name < k; });
  if (found == last || lower != found->name) return false;
  *out = MakeGuiColorAlpha(found->r, found->g, found->b, 255);
  return true;
}

// A percentage is stored as a fraction and gets its size only here, from the viewport of the
// current state. The stack must hold a state when this is called, and it must be the one whose
// viewport applies.
float LSVGReader::ResolveX(const LSVGLength& length) const {
  return length.percent ? length.value * Top().viewportWidth : length.value;
}

float LSVGReader::ResolveY(const LSVGLength& length) const {
  return length.percent ? length.value * Top().viewportHeight : length.value;
}

// For lengths that belong to neither axis, such as dash lengths, SVG takes percentages of the root
// of (w² + h²) / 2. In a viewport of 300 by 400 that is about 353.6, so 10% comes to about 35.4.
float LSVGReader::ResolveDiagonal(const LSVGLength& length) const {
  if (!length.percent) return length.value;
  const float w = Top().viewportWidth, h = Top().viewportHeight;
  return length.value * std::sqrt((w * w + h * h) / 2);
}

// Reads a fill or a stroke paint into the current state. The references below pick the fields of
// one or the other, so both follow the same path. At most one of isReference and isCurrent is true
// afterwards, and each branch that changes the paint must set both flags, or an earlier value
// would show through.
void LSVGReader::ParsePaint(const char* value, bool stroke) {
  LSVGStyleState& s = Top();
  bool& on = stroke ? s.strokeOn : s.fillOn;
  bool& isReference = stroke ? s.strokeIsReference : s.fillIsReference;
  bool& isCurrent = stroke ? s.strokeIsCurrentColour : s.fillIsCurrentColour;
  bool& fallback = stroke ? s.strokeFallback : s.fillFallback;
  std::string& reference = stroke ? s.strokeReference : s.fillReference;
  LGuiColorAlpha& colour = stroke ? s.strokeColour : s.fillColour;
  const std::string text = svg::Trimmed(value);
  // Returning without a write leaves the state with the paint it already has.
  if (text == "inherit") return;
  // Handles the plain paints: none, currentColor or a colour. It returns false and changes nothing
  // when the text is no colour.
  auto setColour = [&](const std::string& c) -> bool {
    if (c == "none") {
      on = false;
      isReference = isCurrent = false;
      return true;
    }
    // Only the flag is set and the colour is not copied. The color property may be read after the
    // fill on the same element, and a copy made here would miss it.
    if (strcasecmp(c.c_str(), "currentColor") == 0) {
      on = true;
      isReference = false;
      isCurrent = true;
      return true;
    }
    LGuiColorAlpha parsed;
    if (!ParseColour(c.c_str(), &parsed)) return false;
    on = true;
    isReference = isCurrent = false;
    colour = parsed;
    return true;
  };
  if (text == "context-fill" || text == "context-stroke") {
    // The paint of the element the content is drawn for; none outside a use or a marker.
    const LSVGStyleState* context = paintContexts_.empty() ? nullptr : paintContexts_.back();
    const bool fromStroke = text == "context-stroke";
    // The paint is off when there is no context or when the context's own paint of that kind is
    // off. In that case the reference and current-colour flags are cleared as well.
    if (!context || !(fromStroke ? context->strokeOn : context->fillOn)) {
      on = false;
      isReference = isCurrent = false;
      return;
    }
    on = true;
    isReference = fromStroke ? context->strokeIsReference : context->fillIsReference;
    reference = fromStroke ? context->strokeReference : context->fillReference;
    fallback = fromStroke ? context->strokeFallback : context->fillFallback;
    colour = fromStroke ? context->strokeColour : context->fillColour;
    // currentColor is the context's colour, not the content's.
    isCurrent = false;
    if (fromStroke ? context->strokeIsCurrentColour : context->fillIsCurrentColour)
      colour = context->colour;
    return;
  }
  if (text.compare(0, 4, "url(") == 0) {
    const char* rest = nullptr;
    // rest points behind the closing parenthesis, where a fallback may stand: for "url(#g) red"
    // the id is "g" and after is "red".
    const std::string id = svg::ParseUrlReference(text.c_str(), &rest);
    const std::string after = svg::Trimmed(rest ? rest : "");
    // What is painted when the server is missing or unusable: the fallback, or nothing.
    LGuiColorAlpha fallbackColour;
    bool hasFallback = false;
    // A fallback of currentColor is resolved at once, because a referenced paint has isCurrent off
    // and would have no way to ask for the colour later.
    if (strcasecmp(after.c_str(), "currentColor") == 0) {
      fallbackColour = s.colour;
      hasFallback = true;
    } else if (!after.empty() && after != "none") {
      hasFallback = ParseColour(after.c_str(), &fallbackColour);
    }
    // The reference is kept only if the document has an element with that id. The fallback colour
    // is stored beside it with the fallback flag, for the case that the element turns out to be of
    // no use as a paint.
    if (!id.empty() && FindId(id)) {
      on = true;
      isReference = true;
      isCurrent = false;
      reference = id;
      fallback = hasFallback;
      if (hasFallback) colour = fallbackColour;
      return;
    }
    // The id is missing, so the fallback becomes an ordinary paint: "url(#gone) red" paints plain
    // red, and "url(#gone)" alone paints nothing.
    on = hasFallback;
    isReference = isCurrent = false;
    if (hasFallback) colour = fallbackColour;
    return;
  }
  // The result is not needed: text that is no paint leaves the earlier paint in force.
  setColour(text);
}

void LSVGReader::ParseHref(const char* value) {
  LSVGStyleState& s = Top();
  const std::string text = svg::Trimmed(value);
  // Both flags are cleared first, so that a second href on the same element does not keep the kind
  // of the first one.
  s.hrefIsData = s.hrefIsLocal = false;
  if (text.compare(0, 5, "data:") == 0) {
    s.hrefIsData = true;
    s.href = text;
  } else if (!text.empty() && text[0] == '#') {
    // A lone "#" names no element. Both flags stay off and the earlier text of href is kept.
    if (text.size() == 1) return;
    s.href = text.substr(1);
    s.hrefIsLocal = true;
  } else {
    s.href = text;
  }
}

// Reads "[defer] align [meet|slice]". The result in *align is the position in kAligns, so the
// order of that table must not change: 0 is none, and for 1 to 9 (align - 1) % 3 gives the x
// position and (align - 1) / 3 the y position, each as min, mid, max. An unknown word leaves both
// outputs untouched.
void LSVGReader::ParseAspect(const char* value, int* align, bool* meet) const {
  static const char* const kAligns[] = {"none",     "xMinYMin", "xMidYMin", "xMaxYMin", "xMinYMid",
                                        "xMidYMid", "xMaxYMid", "xMinYMax", "xMidYMax", "xMaxYMax"};
  // Three tokens are all the syntax has. The array is zeroed, so each token ends in a zero as long
  // as no more than 15 characters are stored.
  char tokens[3][16] = {};
  int n = 0;
  for (const char* p = value; *p && n < 3;) {
    while (IsSpace(*p)) ++p;
    int length = 0;
    while (*p && !IsSpace(*p)) {
      // Characters beyond the fifteenth are skipped, not stored. The known words are shorter than
      // that, so a word cut here cannot match one by accident.
      if (length < 15) tokens[n][length++] = *p;
      ++p;
    }
    if (length) ++n;
  }
  // "defer" is stepped over, so "defer xMidYMid slice" gives align 5 with *meet false.
  int first = (n > 0 && strcmp(tokens[0], "defer") == 0) ? 1 : 0;
  if (first >= n) return;
  for (int i = 0; i < 10; ++i) {
    if (strcmp(tokens[first], kAligns[i]) == 0) {
      *align = i;
      *meet = !(first + 1 < n && strcmp(tokens[first + 1], "slice") == 0);
      return;
    }
  }
}

// ---- Attributes ------------------------------------------------------------------------------

void LSVGReader::ReadLength(const char* value, LSVGLength* out) {
  // Parsing goes into a temporary, so a value that cannot be read leaves the earlier length in
  // place. A percentage stays a fraction with its flag set.
  LSVGLength l;
  ParseLength(value, &l.value, &l.present, &l.percent, 0.01f);
  if (l.present) *out = l;
}

void LSVGReader::ReadLengthList(const char* value, std::vector<float>* out, LSVGLength* first,
                                bool vertical) {
  // Reads a list such as the x of a text, in which each glyph may have its own position.
  // Percentages are multiplied out here, so the list holds plain numbers. Reading stops at the
  // first entry that is not a length, and the entries before it are kept.
  const LSVGStyleState& s = Top();
  out->clear();
  const char* p = value;
  for (;;) {
    LSVGLength l;
    const uint64_t used = ParseLength(p, &l.value, &l.present, &l.percent, 0.01f);
    if (!used || !l.present) break;
    if (l.percent) l.value *= vertical ? s.viewportHeight : s.viewportWidth;
    l.percent = false;
    out->push_back(l.value);
    p += used;
  }
  if (first && !out->empty()) *first = {out->front(), false, true};
}

// Routes one attribute or declaration to the setter that knows it. The result is 1 only for a name
// missing from the table; a known name gives 0 even when its value is bad or the attribute is left
// aside.
int LSVGReader::SetAttribute(const char* name, const char* value, const char* elementName) {
  const int attribute = AttributeOf(name);
  if (attribute == 0) return 1;
  // While the state's mode is 0, the id is the only attribute stored, so the element can still be
  // found by name.
  if (Top().mode == 0 && attribute != kId) return 0;
  // Spans of text are placed by the text, never transformed on their own.
  if (attribute == kTransform && elementName &&
      (strcmp(elementName, "tspan") == 0 || strcmp(elementName, "textPath") == 0 ||
       strcmp(elementName, "tref") == 0)) {
    return 0;
  }
  // Each setter returns false only when the attribute is not one of its own, never because of a
  // bad value, so the chain stops at the right one. A new attribute needs its case in exactly one
  // setter, since a case in a later one would not be reached.
  if (!SetGeometryAttribute(attribute, value) && !SetPaintAttribute(attribute, value) &&
      !SetTextAttribute(attribute, value, elementName))
    SetStructureAttribute(attribute, value);
  return 0;
}

// Where an element stands and how large it is: sizes, positions, lists of positions, the view
// box and the transform.
bool LSVGReader::SetGeometryAttribute(int attribute, const char* value) {
  LSVGStyleState& s = Top();
  switch (attribute) {
    case kWidth:
      ReadLength(value, &s.width);
      break;
    case kHeight:
      ReadLength(value, &s.height);
      break;
    case kViewBox: {
      const char* p = value;
      float v[4];
      // The four numbers go into a temporary first, so a list that cannot be read in full does not
      // leave a half-changed view box.
      if (ReadSvgNumbers(p, v, 4)) {
        memcpy(s.viewBox, v, sizeof v);
        s.hasViewBox = true;
      }
      break;
    }
    case kTransform: {
      float local[16];
      if (ParseTransformList(value, local)) {
        // The origin comes from ApplyAttributes, which sets it before any transform is read. The
        // matrix is multiplied onto the one in the state and does not replace it, so a transform
        // from a style adds to the one from the attribute.
        if (hasTransformOrigin_) AboutOrigin(local, transformOrigin_[0], transformOrigin_[1]);
        ConcatDrawingMatrix(s.transform, local);
      }
      break;
    }
    case kX:
      ReadLengthList(value, &s.listX, &s.x, false);
      // This must come after the list, which has put a first value with its percentage already
      // multiplied out into s.x. Reading again keeps "50%" as a percentage, which
      // HasPendingRelativeLengths can then see.
      ReadLength(value, &s.x);
      break;
    case kY:
      ReadLengthList(value, &s.listY, &s.y, true);
      ReadLength(value, &s.y);
      break;
    case kDx:
      ReadLengthList(value, &s.listDx, nullptr, false);
      break;
    case kDy:
      ReadLengthList(value, &s.listDy, nullptr, true);
      break;
    case kRotate: {
      // The list is emptied even when the new value holds no number; s.rotate keeps its earlier
      // value in that case.
      s.listRotate.clear();
      const char* p = value;
      float v;
      while (ReadSvgNumber(p, &v)) s.listRotate.push_back(v);
      if (!s.listRotate.empty()) s.rotate = s.listRotate.front();
      break;
    }
    case kCx:
      ReadLength(value, &s.cx);
      break;
    case kCy:
      ReadLength(value, &s.cy);
      break;
    case kR:
      ReadLength(value, &s.r);
      break;
    case kFx:
      ReadLength(value, &s.fx);
      break;
    case kFy:
      ReadLength(value, &s.fy);
      break;
    case kRx:
      ReadLength(value, &s.rx);
      break;
    case kRy:
      ReadLength(value, &s.ry);
      break;
    case kX1:
      ReadLength(value, &s.x1);
      break;
    case kY1:
      ReadLength(value, &s.y1);
      break;
    case kX2:
      ReadLength(value, &s.x2);
      break;
    case kY2:
      ReadLength(value, &s.y2);
      break;
    case kPreserveAspectRatio:
      ParseAspect(value, &s.aspectAlign, &s.aspectMeet);
      break;
    default:
      return false;
  }
  return true;
}

// How it is painted: fill and stroke paints, their opacities and rules, the stroke's shape,
// gradient stops and the current colour.
bool LSVGReader::SetPaintAttribute(int attribute, const char* value) {
  LSVGStyleState& s = Top();
  switch (attribute) {
    case kFill:
      ParsePaint(value, false);
      break;
    case kStroke:
      ParsePaint(value, true);
      break;
    case kFillOpacity:
      s.fillOpacity = ParseOpacity(value);
      break;
    case kStrokeOpacity:
      s.strokeOpacity = ParseOpacity(value);
      break;
    case kOpacity:
      s.opacity = ParseOpacity(value);
      break;
    case kFillRule:
    case kClipRule: {
      const std::string v = svg::Trimmed(value);
      int& rule = attribute == kFillRule ? s.fillRule : s.clipRule;
      // Rules are stored as 0 for nonzero and 1 for evenodd. Any other word, inherit among them,
      // changes nothing; the cap and join words below work the same way.
      if (v == "nonzero") rule = 0;
      if (v == "evenodd") rule = 1;
      break;
    }
    case kStrokeWidth:
      ReadLength(value, &s.strokeWidth);
      break;
    case kStrokeLinecap: {
      const std::string v = svg::Trimmed(value);
      if (v == "butt") s.lineCap = 0;
      if (v == "square") s.lineCap = 1;
      if (v == "round") s.lineCap = 2;
      break;
    }
    case kStrokeLinejoin: {
      const std::string v = svg::Trimmed(value);
      // The two newer joins are drawn as plain miters, the nearest of the three kinds the state
      // can hold.
      if (v == "miter" || v == "miter-clip" || v == "arcs") s.lineJoin = 0;
      if (v == "bevel") s.lineJoin = 1;
      if (v == "round") s.lineJoin = 2;
      break;
    }
    case kStrokeMiterlimit: {
      float v;
      const char* p = value;
      // The limit is a ratio that cannot be below 1, so smaller numbers are raised to 1.
      if (ReadSvgNumber(p, &v) && std::isfinite(v)) s.miterLimit = v < 1 ? 1 : v;
      break;
    }
    case kStrokeDasharray: {
      // Emptied before anything is read, so "none" and each refused list below end in a solid
      // line.
      s.dashes.clear();
      if (svg::Trimmed(value) == "none") break;
      std::vector<float> values;
      const char* p = value;
      // The cap of 100 entries bounds the work and memory that one attribute can cause.
      // Percentages are settled here against the diagonal, so the dashes are plain numbers.
      while (values.size() < 100) {
        LSVGLength l;
        const uint64_t used = ParseLength(p, &l.value, &l.present, &l.percent, 0.01f);
        if (!used || !l.present) break;
        values.push_back(l.percent ? ResolveDiagonal(l) : l.value);
        p += used;
      }
      float sum = 0;
      bool negative = false;
      for (float v : values) {
        sum += v;
        negative = negative || v < 0;
      }
      // A negative entry makes the list invalid, and one that adds up to nothing would never
      // advance along the path. Both give a solid line.
      if (values.empty() || svg::IsNearZero(sum) || negative) break;
      // Dashes and gaps alternate, so an odd list is written out twice: "5 3 2" becomes 5 3 2 5 3
      // 2, in which the second round swaps dashes and gaps.
      const size_t n = values.size() % 2 ? values.size() * 2 : values.size();
      for (size_t i = 0; i < n; ++i) s.dashes.push_back(values[i % values.size()]);
      break;
    }
    case kStrokeDashoffset:
      ReadLength(value, &s.dashOffset);
      break;
    case kPaintOrder: {
      // "normal", or up to three different ones of fill, stroke and markers; anything else
      // leaves the property as it was. The stroke comes first when it is named before the
      // fill, or named without it (the fill then follows what is named).
      std::vector<std::string> words;
      const std::string v = svg::Trimmed(value);
      for (size_t at = 0; at < v.size();) {
        while (at < v.size() && IsSpace(v[at])) ++at;
        size_t end = at;
        while (end < v.size() && !IsSpace(v[end])) ++end;
        if (end > at) words.push_back(v.substr(at, end - at));
        at = end;
      }
      bool valid = !words.empty() && words.size() <= 3;
      for (size_t i = 0; valid && i < words.size(); ++i) {
        const std::string& w = words[i];
        // "normal" must stand alone, and the loop below refuses a word that appeared before. "fill
        // fill" is thus invalid as a whole.
        valid = (w == "normal" && words.size() == 1) || w == "fill" || w == "stroke" ||
                w == "markers";
        for (size_t j = 0; valid && j < i; ++j) valid = words[j] != w;
      }
      if (valid) {
        // Gives the position of a word, or words.size() when it is absent. An absent fill thus
        // counts as coming after everything named.
        const auto named = [&](const char* w) {
          return size_t(std::find(words.begin(), words.end(), w) - words.begin());
        };
        const size_t strokeAt = named("stroke");
        // For "markers stroke" the stroke is at 1 and the fill counts as 2, so the stroke goes
        // first. For "normal" the stroke is absent, the first test fails and the fill goes first.
        s.strokeBeforeFill = strokeAt < words.size() && strokeAt < named("fill");
      }
      break;
    }
    case kOffset: {
      LSVGLength l;
      ParseLength(value, &l.value, &l.present, &l.percent, 0.01f);
      if (l.present) s.offset = l;
      break;
    }
    case kStopColor: {
      const std::string v = svg::Trimmed(value);
      if (strcasecmp(v.c_str(), "currentColor") == 0) {
        s.stopColour = s.colour;
      } else {
        LGuiColorAlpha c;
        if (ParseColour(v.c_str(), &c)) s.stopColour = c;
      }
      break;
    }
    case kStopOpacity:
      s.stopOpacity = ParseOpacity(value);
      break;
    case kColor: {
      LGuiColorAlpha c;
      // "inherit" and "currentColor" are no colours to ParseColour, so they leave the colour the
      // state already has, which is what both mean for this property.
      if (ParseColour(value, &c)) s.colour = c;
      break;
    }
    default:
      return false;
  }
  return true;
}

// Fonts and text layout.
bool LSVGReader::SetTextAttribute(int attribute, const char* value, const char* elementName) {
  LSVGStyleState& s = Top();
  switch (attribute) {
    case kFontFamily: {
      std::string family = svg::Trimmed(value);
      // The whole family list is kept, not only its first name, but no more than 259 bytes of it.
      if (!family.empty() && family != "inherit") s.fontFamily = family.substr(0, 259);
      break;
    }
    case kFontWeight: {
      const std::string v = svg::Trimmed(value);
      if (v == "normal") {
        s.fontWeight = 400;
      } else if (v == "bold") {
        s.fontWeight = 700;
      } else if (v == "bolder" || v == "lighter") {
        s.fontWeight = RelativeFontWeight(s.fontWeight, v == "bolder");
      } else {
        // atoi gives 0 for a word it cannot read, which is outside the accepted 1 to 1000, so such
        // words leave the weight alone.
        const int w = atoi(v.c_str());
        if (w >= 1 && w <= 1000) s.fontWeight = w;
      }
      break;
    }
    case kFontStyle: {
      const std::string v = svg::Trimmed(value);
      if (v == "normal") s.italic = false;
      if (v == "italic" || v == "oblique") s.italic = true;
      break;
    }
    case kFontSize: {
      LSVGLength l;
      // Held before s.fontSize changes, because percentages and the words larger and smaller count
      // from the size in force until now: 150% of 10 is 15, and larger gives 12.
      const float parentSize = s.fontSize;
      ParseLength(value, &l.value, &l.present, &l.percent, 0.01f);
      if (l.present) {
        const float size = l.percent ? l.value * parentSize : l.value;
        if (std::isfinite(size) && size >= 0) s.fontSize = size;
      } else {
        // Reached only when the value is no length. The words have fixed pixel sizes that do not
        // depend on the surrounding text; an unknown word changes nothing.
        static const struct {
          const char* name;
          float size;
        } kSizes[] = {{"xx-small", 9}, {"x-small", 10}, {"small", 13},   {"medium", 16},
                      {"large", 18},   {"x-large", 24}, {"xx-large", 32}};
        const std::string v = svg::Trimmed(value);
        for (const auto& k : kSizes) {
          if (v == k.name) s.fontSize = k.size;
        }
        if (v == "larger") s.fontSize = parentSize * 1.2f;
        if (v == "smaller") s.fontSize = parentSize / 1.2f;
      }
      break;
    }
    case kFont: {
      // The shorthand that plotting programs write: style, variant, weight and stretch words in
      // any order, the size (an optional "/line-height" after it), then the family list. What
      // it leaves out returns to its initial value.
      const char* p = value;
      // These start at the initial values, and nothing is written to the state until the size has
      // proved usable. A shorthand that is refused therefore leaves the font as it was.
      int style = 0, weight = 400;
      std::string size;
      while (*p) {
        while (IsSpace(*p)) ++p;
        const char* start = p;
        while (*p && !IsSpace(*p)) ++p;
        const std::string word(start, p);
        if (word.empty()) break;
        if (word == "italic" || word == "oblique") {
          style = 1;
        } else if (word == "bold") {
          weight = 700;
        } else if (word == "bolder" || word == "lighter") {
          weight = RelativeFontWeight(s.fontWeight, word == "bolder");
        } else if (word[0] >= '1' && word[0] <= '9' && word.size() == 3 && word[1] == '0' &&
                   word[2] == '0') {
          // Only whole hundreds from 100 to 900 are taken as a weight. In "700 12px Arial" the
          // first word is the weight, while "12px" fails the test and goes on to be the size.
          weight = atoi(word.c_str());
        } else if (word != "normal" && word != "small-caps" &&
                   word.find("condensed") == std::string::npos &&
                   word.find("expanded") == std::string::npos) {
          // The first word that is none of the others is the size, without a line height joined to
          // it: "12px/1.5" gives "12px". After the break p stands behind this word, where the
          // family list is looked for.
          size = word.substr(0, word.find('/'));
          break;
        }
      }
      static const char* const kSizeWords[] = {"xx-small", "x-small",  "small",  "medium", "large",
                                               "x-large",  "xx-large", "larger", "smaller"};
      const bool sized = !size.empty() && ((size[0] >= '0' && size[0] <= '9') || size[0] == '.' ||
                                           std::find(std::begin(kSizeWords), std::end(kSizeWords),
                                                     size) != std::end(kSizeWords));
      if (!sized) break;  // a system font name or no size: not a shorthand we can use
      while (IsSpace(*p)) ++p;
      if (*p == '/') {  // a line height standing apart from the size
        ++p;
        while (IsSpace(*p)) ++p;
        while (*p && !IsSpace(*p)) ++p;
      }
      // Goes back through SetAttribute so that units, percentages and size words are read by the
      // same code as font-size itself. Relative weights were worked out above from the old weight,
      // so s.fontWeight may be overwritten now.
      SetAttribute("font-size", size.c_str(), elementName);
      s.italic = style == 1;
      s.fontWeight = weight;
      // Everything left is the family list, with its blanks and commas. When nothing is left the
      // family stays as it was.
      if (*p) SetAttribute("font-family", p, elementName);
      break;
    }
    case kTextAnchor: {
      const std::string v = svg::Trimmed(value);
      if (v == "start") s.textAnchor = 0;
      if (v == "middle") s.textAnchor = 1;
      if (v == "end") s.textAnchor = 2;
      break;
    }
    case kTextDecoration: {
      const std::string v = svg::Trimmed(value);
      // Only "none" takes lines away. Other values add theirs to those already set, so "underline
      // overline" sets both and keeps a line-through that the state had.
      if (v == "none") s.underline = s.lineThrough = s.overline = false;
      s.decorationDeclared = v != "none";
      if (v.find("underline") != std::string::npos) s.underline = true;
      if (v.find("line-through") != std::string::npos) s.lineThrough = true;
      if (v.find("overline") != std::string::npos) s.overline = true;
      break;
    }
    case kDominantBaseline:
    case kAlignmentBaseline: {
      // The baseline the text sits on, by name; one not known leaves the property as it was.
      static const std::unordered_map<std::string, int> kBaselines = {
          {"auto", kBaselineAuto},
          {"baseline", kBaselineAuto},
          {"alphabetic", kBaselineAuto},
          {"ideographic", kBaselineBottom},
          {"text-after-edge", kBaselineBottom},
          {"after-edge", kBaselineBottom},
          {"text-bottom", kBaselineBottom},
          {"bottom", kBaselineBottom},
          {"text-before-edge", kBaselineTop},
          {"before-edge", kBaselineTop},
          {"text-top", kBaselineTop},
          {"top", kBaselineTop},
          {"middle", kBaselineMiddle},
          {"central", kBaselineCentral},
          {"mathematical", kBaselineMathematical},
          {"hanging", kBaselineHanging},
      };
      const auto it = kBaselines.find(svg::Trimmed(value));
      if (it != kBaselines.end()) {
        (attribute == kDominantBaseline ? s.dominantBaseline : s.alignmentBaseline) = it->second;
      }
      break;
    }
    case kBaselineShift: {
      // sub and super as other renderers place them: a fifth and two fifths of the font size;
      // percentages count the font size too.
      const std::string v = svg::Trimmed(value);
      // Both parts are cleared first, so "baseline" and unreadable values end without a shift. A
      // shift is held either in pixels or as a multiple of the font size: 50% is stored as 0.5 em.
      s.baselineShift = s.baselineShiftEm = 0;
      if (v == "super") {
        s.baselineShiftEm = 0.4f;
      } else if (v == "sub") {
        s.baselineShiftEm = -0.2f;
      } else if (v != "baseline") {
        LSVGLength l;
        ParseLength(value, &l.value, &l.present, &l.percent, 0.01f);
        if (l.present && std::isfinite(l.value)) {
          if (l.percent) {
            s.baselineShiftEm = l.value;
          } else {
            s.baselineShift = l.value;
          }
        }
      }
      break;
    }
    case kLetterSpacing: {
      if (svg::Trimmed(value) == "normal") {
        s.letterSpacing = 0;
        break;
      }
      LSVGLength l;
      ParseLength(value, &l.value, &l.present, &l.percent, 0.01f);
      // Percentages are ignored here and keep the earlier spacing.
      if (l.present && !l.percent && std::isfinite(l.value)) s.letterSpacing = l.value;
      break;
    }
    case kTextLength: {
      LSVGLength l;
      ParseLength(value, &l.value, &l.present, &l.percent, 0.01f);
      // A percentage is settled at once against the viewport width, since textLength is a plain
      // number in the state and has no flag for it. Negative lengths are refused below.
      if (l.present && l.percent) l.value *= s.viewportWidth;
      if (l.present && std::isfinite(l.value) && l.value >= 0) s.textLength = l.value;
      break;
    }
    case kLengthAdjust:
      s.lengthAdjustGlyphs = svg::Trimmed(value) == "spacingAndGlyphs";
      break;
    case kXmlSpace:
      s.preserveSpace = svg::Trimmed(value) == "preserve";
      break;
    default:
      return false;
  }
  return true;
}

// Names, references (markers, links, clips) and whether and how far it is shown.
bool LSVGReader::SetStructureAttribute(int attribute, const char* value) {
  LSVGStyleState& s = Top();
  switch (attribute) {
    case kId:
      s.id = value;
      break;
    case kMarkerStart:
    case kMarkerMid:
    case kMarkerEnd:
    case kMarker: {
      // "none" (or anything but a reference) switches the marker off.
      const std::string id = svg::ParseUrlReference(value, nullptr);
      // The marker shorthand passes all three tests and so sets start, middle and end to the same
      // id.
      if (attribute == kMarkerStart || attribute == kMarker) s.markerStart = id;
      if (attribute == kMarkerMid || attribute == kMarker) s.markerMid = id;
      if (attribute == kMarkerEnd || attribute == kMarker) s.markerEnd = id;
      break;
    }
    case kHref:
      ParseHref(value);
      break;
    case kClipPath:
      // Stored as written, without taking the id out as the mask below does, so readers of
      // clipReference must parse it themselves.
      s.clipReference = value;
      break;
    case kMask:
      s.maskReference = svg::ParseUrlReference(value, nullptr);
      break;
    case kDisplay:
      if (svg::Trimmed(value) == "none") s.display = false;
      break;
    case kOverflow: {
      const std::string v = svg::Trimmed(value);
      // "inherit" only raises the flag and leaves overflowVisible alone. Any other word decides
      // anew: visible and auto show what lies outside, all others clip it.
      s.overflowInherit = v == "inherit";
      if (!s.overflowInherit) s.overflowVisible = v == "visible" || v == "auto";
      break;
    }
    case kVisibility: {
      const std::string v = svg::Trimmed(value);
      // Written in both directions, so an element marked visible can show inside a hidden group,
      // as SVG allows.
      if (v == "hidden" || v == "collapse") s.visible = false;
      if (v == "visible") s.visible = true;
      break;
    }
    default:
      return false;
  }
  return true;
}

void LSVGReader::ApplyDeclarations(const char* text, const char* elementName, bool important) {
  ForEachDeclaration(text, [&](const std::string& name, const std::string& value, bool marked) {
    // Takes only the declarations whose mark equals the pass being made. ApplyAttributes calls
    // this once for the normal and once for the important ones, so each declaration is applied in
    // one of the two passes.
    if (marked == important) SetAttribute(name.c_str(), value.c_str(), elementName);
  });
}

const char* LSVGReader::TransformOriginOf(const LXmlNode& node, std::string* storage) {
  // The style attribute wins over the presentation attribute, and its last transform-origin wins
  // over earlier ones. The result may point into *storage, so the caller must keep that string
  // alive and unchanged while using it; null means no origin was given.
  const char* origin = node.GetAttribute("transform-origin", nullptr);
  if (const char* style = node.GetAttribute("style", nullptr)) {
    ForEachDeclaration(style, [&](const std::string& name, const std::string& value, bool) {
      if (name == "transform-origin") *storage = value, origin = storage->c_str();
    });
  }
  return origin;
}

bool LSVGReader::ParseTransformOrigin(const char* value, float width, float height, float* x,
                                      float* y) const {
  // Up to three parts (the third, depth, means nothing in a plane): keywords, lengths or
  // percentages; a lone part is the horizontal one unless it names top or bottom.
  struct Part {
    // With percent set, value is a fraction of the width or height, the same form that ParseLength
    // gives with the factor 0.01.
    float value = 0;
    bool percent = false;
    int axis = 0;  // 0 either, 1 horizontal keyword, 2 vertical keyword
  };
  std::vector<Part> parts;
  const std::string text = svg::Trimmed(value);
  for (size_t at = 0; at < text.size();) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && !IsSpace(text[end])) ++end;
    if (end == at) break;
    const std::string word = text.substr(at, end - at);
    at = end;
    Part part;
    if (word == "left" || word == "right") {
      // The keywords are percentages in disguise: left and top are 0, right and bottom are 1, each
      // tied to its axis. "center" fits either axis.
      part = {word == "left" ? 0.0f : 1.0f, true, 1};
    } else if (word == "top" || word == "bottom") {
      part = {word == "top" ? 0.0f : 1.0f, true, 2};
    } else if (word == "center") {
      part = {0.5f, true, 0};
    } else {
      bool present, percent;
      const uint64_t used = ParseLength(word.c_str(), &part.value, &present, &percent, 0.01f);
      // The word must be used up to its last byte, or "10px5" would pass as 10 pixels.
      if (!present || used != word.size()) return false;
      part.percent = percent;
    }
    parts.push_back(part);
  }
  if (parts.empty() || parts.size() > 3) return false;
  // A missing second part means the centre. A lone "top" becomes "top center" here, and the swap
  // below turns it into x 50%, y 0.
  if (parts.size() == 1) parts.push_back({0.5f, true, 0});
  // Keywords may stand in either order, so "top left" is swapped to x left, y top. If the parts
  // still do not fit after the swap, as with "left right" or "top bottom", both named the same
  // axis and the origin is refused.
  if (parts[0].axis == 2 || parts[1].axis == 1) std::swap(parts[0], parts[1]);
  if (parts[0].axis == 2 || parts[1].axis == 1) return false;
  *x = parts[0].percent ? parts[0].value * width : parts[0].value;
  *y = parts[1].percent ? parts[1].value * height : parts[1].value;
  return std::isfinite(*x) && std::isfinite(*y);
}

// Replaces the matrix M by move to (x, y), M, move back, so that the point (x, y) stays where it
// is. Doubling the size about 10 takes 12 to 14 and leaves 10 at 10. The product is built in a
// buffer of its own, because the matrix is still needed as a factor.
void LSVGReader::AboutOrigin(float matrix[16], float x, float y) {
  float about[16], back[16];
  svg::SetTranslation(about, x, y);
  svg::SetTranslation(back, -x, -y);
  ConcatDrawingMatrix(about, matrix);
  ConcatDrawingMatrix(about, back);
  memcpy(matrix, about, sizeof about);
}

void LSVGReader::ApplyAttributes(const LXmlNode& node) {
  LSVGStyleState& s = Top();
  // Percentages of the origin take the viewport, the box SVG content transforms about.
  std::string originStorage;
  const char* origin = TransformOriginOf(node, &originStorage);
  // Must be settled before any transform is set, because SetGeometryAttribute wraps each transform
  // it reads in this origin.
  hasTransformOrigin_ =
      origin && ParseTransformOrigin(origin, s.viewportWidth, s.viewportHeight,
                                     &transformOrigin_[0], &transformOrigin_[1]);
  // The transform acts before anything that style rules or a style attribute add to it.
  if (const LStringMapNode* transform = node.attributes.Find("transform")) {
    // The loop below passes over the transform, as setting it again would multiply the same matrix
    // in a second time.
    if (transform->value) SetAttribute("transform", transform->value->CStr(), node.name);
  }
  // Presentation attributes, then the style sheet's rules, then the style attribute, then the
  // declarations of the rules and of the style attribute marked important: each later one
  // overrides the earlier, as in the CSS cascade.
  for (const LStringMapNode* a = node.attributes.First(); a; a = LStringMap::Next(a)) {
    const char* name = a->key.CStr();
    // The marker and font shorthands are properties of style rules only, not attributes.
    if (!a->value || strcmp(name, "transform") == 0 || strcmp(name, "style") == 0 ||
        strcmp(name, "class") == 0 || strcmp(name, "marker") == 0 || strcmp(name, "font") == 0) {
      continue;
    }
    SetAttribute(name, a->value->CStr(), node.name);
  }
  const LStringMapNode* style = node.attributes.Find("style");
  // The first pass applies normal declarations and the second the important ones, each with rules
  // before the style attribute. A rule with "fill: red !important" therefore beats style="fill:
  // blue", but loses to a style attribute that is marked important too.
  for (const bool important : {false, true}) {
    if (!rules_.empty()) ApplyStyleRules(node, important);
    if (style && style->value) ApplyDeclarations(style->value->CStr(), node.name, important);
  }
  // The opacity of an element that draws is laid on its drawing as a whole, where its parts
  // overlap too; elsewhere it reaches the paints.
  if (&node == layerCandidate_ && s.mode == 2 && s.opacity < 1) {
    s.layerOpacity = s.opacity;
  } else {
    // Opacities multiply down the tree: 0.5 inside an inherited 0.5 gives 0.25.
    s.inheritedOpacity *= s.opacity;
  }
  // All three are good for this element only. The opacity has just moved into one of the two
  // fields above and would count twice if it stayed, and a leftover origin would bend the next
  // transform that is set.
  layerCandidate_ = nullptr;
  s.opacity = 1;
  hasTransformOrigin_ = false;
}

// ---- Style sheets ----------------------------------------------------------------------------

void LSVGReader::ParseStyleSheet(const char* text) {
  // Comments go first: they may stand anywhere.
  std::string css;
  // Copies the text without its comments. A comment that is never closed swallows the rest of the
  // sheet, and the rules before it still count.
  for (const char* p = text; *p;) {
    if (p[0] == '/' && p[1] == '*') {
      const char* end = strstr(p + 2, "*/");
      if (!end) break;
      p = end + 2;
      continue;
    }
    css += *p++;
  }
  const char* p = css.c_str();
  while (*p) {
    while (IsSpace(*p)) ++p;
    if (!*p) break;
    if (*p == '@') {
      // At-rules (media, imports, fonts) are not interpreted: skip the statement or its block.
      while (*p && *p != ';' && *p != '{') ++p;
      if (*p == ';') {
        ++p;
        continue;
      }
      // The loop starts on the opening brace, which makes the depth 1, and ends behind the brace
      // that brings it back to 0. Counting is needed because a media block holds rules with braces
      // of their own.
      int depth = 0;
      for (; *p; ++p) {
        if (*p == '{') ++depth;
        if (*p == '}' && --depth == 0) {
          ++p;
          break;
        }
      }
      continue;
    }
    const char* open = strchr(p, '{');
    if (!open) break;
    const char* close = strchr(open, '}');
    if (!close) break;
    const std::string selectors(p, size_t(open - p));
    const std::string declarations(open + 1, size_t(close - open - 1));
    p = close + 1;
    size_t start = 0;
    // Each selector of a comma list becomes a rule of its own with a copy of the declarations,
    // since each has its own specificity. After the last one start is size + 1, which ends the
    // loop. A selector that cannot be read is left out and the others of the list stay.
    while (start <= selectors.size()) {
      size_t comma = selectors.find(',', start);
      if (comma == std::string::npos) comma = selectors.size();
      const std::string selector = svg::Trimmed(selectors.substr(start, comma - start).c_str());
      start = comma + 1;
      if (selector.empty()) continue;
      CssRule rule;
      if (!ParseCssSelector(selector, &rule)) continue;
      rule.order = uint32_t(rules_.size());
      rule.declarations = declarations;
      const uint32_t index = uint32_t(rules_.size());
      // Files the rule under one part of its last compound, the narrowest there is: "g rect#a.b"
      // goes under "#a", "rect.b" under ".b" and "rect" under "rect". Rules such as "*" or "[x]"
      // have no key and are tried on every element. The key only narrows the search;
      // ApplyStyleRules still checks the full selector.
      std::string key = !rule.id.empty()        ? "#" + rule.id
                        : !rule.classes.empty() ? "." + rule.classes.front()
                        : !rule.type.empty()    ? rule.type
                                                : std::string();
      rules_.push_back(std::move(rule));
      if (key.empty()) {
        universalRules_.push_back(index);
      } else {
        rulesByKey_[key].push_back(index);
      }
    }
  }
}

// Reads one compound selector from i: a type or *, then .class, #id, [name], [name=value] and
// :first-child parts. False for anything else (pseudo-elements, other pseudo-classes), which
// makes the selector match nothing.
bool LSVGReader::ParseCssCompound(const std::string& text, size_t& i, CssCompound* c) {
  // i is moved past what was read, and the caller goes on from there. The result is false when
  // nothing was read, so a selector that begins with a combinator is refused.
  const size_t start = i;
  if (i < text.size() && text[i] == '*') {
    ++i;
  } else {
    while (i < text.size() && IsIdentifierChar(text[i])) c->type += text[i++];
  }
  // Blanks, > and + end the compound and are left for ParseCssSelector.
  while (i < text.size() && !IsSpace(text[i]) && text[i] != '>' && text[i] != '+') {
    const char kind = text[i++];
    std::string name;
    if (kind == '[') {
      while (i < text.size() && IsSpace(text[i])) ++i;
      while (i < text.size() && IsIdentifierChar(text[i])) name += text[i++];
      while (i < text.size() && IsSpace(text[i])) ++i;
      // The value is kept with its operator in front: [a^=b] is stored as "^b" and [a=b] as "=b".
      // The byte 1 alone means that the attribute only has to be present; it differs from every
      // operator, so MatchesCssCompound can tell the cases apart.
      std::string value = "\x01";
      char op = '=';
      if (i + 1 < text.size() && strchr("~^$*|", text[i]) && text[i + 1] == '=') op = text[i++];
      if (i < text.size() && text[i] == '=') {
        ++i;
        while (i < text.size() && IsSpace(text[i])) ++i;
        value.assign(1, op);
        const char quote = i < text.size() && (text[i] == '"' || text[i] == '\'') ? text[i] : 0;
        if (quote) ++i;
        while (i < text.size() && (quote ? text[i] != quote : text[i] != ']' && !IsSpace(text[i])))
          value += text[i++];
        if (quote) {
          if (i >= text.size()) return false;
          ++i;
        }
        while (i < text.size() && IsSpace(text[i])) ++i;
      }
      if (name.empty() || i >= text.size() || text[i] != ']') return false;
      ++i;
      c->attributes.emplace_back(name, value);
      continue;
    }
    if (kind == ':') {
      while (i < text.size() && (IsIdentifierChar(text[i]))) name += text[i++];
      if (name != "first-child") return false;
      c->firstChild = true;
      continue;
    }
    while (i < text.size() && IsIdentifierChar(text[i])) name += text[i++];
    // Also catches letters that follow a star directly, as in "*a", and combinators that are not
    // supported, such as ~.
    if (name.empty() || (kind != '.' && kind != '#')) return false;
    if (kind == '.') {
      c->classes.push_back(name);
    } else {
      c->id = name;
    }
  }
  return i > start;
}

// Splits a selector into compounds, keeps the last one as the rule's own fields and the ones
// before it as the context. For "g > rect.a" the subject is rect.a, the context is g with the
// combinator >, and the specificity is 10 for the class plus 2 for the two types, 12 in all.
bool LSVGReader::ParseCssSelector(const std::string& selector, CssRule* rule) {
  std::vector<CssRule::Compound> compounds;
  size_t i = 0;
  int ids = 0, others = 0, types = 0;
  while (i < selector.size()) {
    CssRule::Compound c;
    if (!ParseCssCompound(selector, i, &c)) return false;
    ids += c.id.empty() ? 0 : 1;
    others += int(c.classes.size() + c.attributes.size()) + (c.firstChild ? 1 : 0);
    types += c.type.empty() ? 0 : 1;
    bool space = false;
    while (i < selector.size() && IsSpace(selector[i])) ++i, space = true;
    if (i < selector.size() && (selector[i] == '>' || selector[i] == '+')) {
      // The combinator is stored on the compound to its left and tells how that one relates to the
      // next on the right. MatchesCssContext depends on this when it walks from right to left.
      c.combinator = selector[i++];
      while (i < selector.size() && IsSpace(selector[i])) ++i;
      if (i >= selector.size()) return false;
    } else if (!space && i < selector.size()) {
      return false;
    }
    compounds.push_back(std::move(c));
  }
  if (compounds.empty()) return false;
  CssRule::Compound& subject = compounds.back();
  // Copied before pop_back, because subject refers to the element that pop_back destroys.
  rule->type = subject.type, rule->id = subject.id, rule->classes = subject.classes;
  rule->attributes = subject.attributes, rule->firstChild = subject.firstChild;
  compounds.pop_back();
  rule->context = std::move(compounds);
  rule->specificity = ids * 100 + others * 10 + types;
  return true;
}

const LXmlNode* LSVGReader::ParentOf(const LXmlNode& node) {
  // The map from child to parent is built for the whole tree on the first call, so documents that
  // need no parent do not pay for it. It is not refreshed later, so the tree must not change once
  // it exists. An explicit list takes the place of recursion, so deep nesting cannot use up the
  // call stack.
  if (parents_.empty()) {
    std::vector<const LXmlNode*> pending = {&document_};
    while (!pending.empty()) {
      const LXmlNode* parent = pending.back();
      pending.pop_back();
      for (const LXmlNode* child = parent->children; child; child = child->next) {
        if (!child->name || child->name[0] == '!' || child->name[0] == '?') continue;
        parents_.emplace(child, parent);
        pending.push_back(child);
      }
    }
  }
  const auto it = parents_.find(&node);
  // A parent without a name is reported as null, so the callers' walks up the tree end at the root
  // element.
  return it == parents_.end() || !it->second->name ? nullptr : it->second;
}

// True when the node meets every part that the compound gives; empty parts ask for nothing. Nodes
// without a name and those whose name begins with ! or ? are not elements and never match.
bool LSVGReader::MatchesCssCompound(const LXmlNode& node, const CssCompound& c) {
  if (!node.name || node.name[0] == '!' || node.name[0] == '?') return false;
  if (!c.type.empty() && c.type != node.name) return false;
  if (!c.id.empty()) {
    const char* id = node.GetAttribute("id", nullptr);
    if (!id || c.id != id) return false;
  }
  if (!c.classes.empty()) {
    // Blanks are put around the list and around each name so that only whole words match: class
    // "box-a" is not taken for "a".
    const std::string attribute = std::string(" ") + node.GetAttribute("class", "") + " ";
    std::string spaced = attribute;
    for (char& ch : spaced)
      if (IsSpace(ch)) ch = ' ';
    for (const std::string& name : c.classes)
      if (spaced.find(" " + name + " ") == std::string::npos) return false;
  }
  for (const auto& [name, value] : c.attributes) {
    const char* present = node.GetAttribute(name.c_str(), nullptr);
    if (!present) return false;
    if (value == "\x01") continue;
    const std::string have = present, want = value.substr(1);
    bool match = false;
    switch (value[0]) {
      case '~':  // one of the blank-separated words
        match = !want.empty() && want.find(' ') == std::string::npos &&
                (" " + have + " ").find(" " + want + " ") != std::string::npos;
        break;
      case '^':
        // An empty string begins, ends and lies within every text, so for these three operators an
        // empty value is made to match nothing, as CSS asks.
        match = !want.empty() && have.compare(0, want.size(), want) == 0;
        break;
      case '$':
        // The length is compared first: with a shorter text the unsigned subtraction would wrap
        // round and compare would throw.
        match = !want.empty() && have.size() >= want.size() &&
                have.compare(have.size() - want.size(), want.size(), want) == 0;
        break;
      case '*':
        match = !want.empty() && have.find(want) != std::string::npos;
        break;
      case '|':  // the value, or the value and a hyphen
        // "en" matches "en" and "en-US" but not "english", because a hyphen must follow.
        match = have == want || have.compare(0, want.size() + 1, want + "-") == 0;
        break;
      default:
        match = have == want;
        break;
    }
    if (!match) return false;
  }
  if (c.firstChild) {
    // The root stands first among its document's elements, as browsers match it.
    const LXmlNode* parent = ParentOf(node);
    if (!parent) parent = &document_;
    const LXmlNode* first = parent->children;
    while (first && (!first->name || first->name[0] == '!' || first->name[0] == '?'))
      first = first->next;
    if (first != &node) return false;
  }
  return true;
}

bool LSVGReader::MatchesCssContext(const LXmlNode& node, const std::vector<CssCompound>& context) {
  // Goes from the last compound of the context to the first, and current is always the element
  // matched so far. The combinator of each compound says where to look from there: the sibling
  // before, the parent, or any ancestor.
  const LXmlNode* current = &node;
  for (size_t k = context.size(); k-- > 0;) {
    const CssRule::Compound& c = context[k];
    if (c.combinator == '+') {
      const LXmlNode* parent = ParentOf(*current);
      const LXmlNode* previous = nullptr;
      // The search runs from the parent's first child up to the current one and remembers the last
      // element seen, so text and comments in between do not count. The root has no parent here
      // and thus no sibling.
      for (const LXmlNode* n = parent ? parent->children : nullptr; n && n != current; n = n->next)
        if (n->name && n->name[0] != '!' && n->name[0] != '?') previous = n;
      if (!previous || !MatchesCssCompound(*previous, c)) return false;
      current = previous;
    } else if (c.combinator == '>') {
      const LXmlNode* parent = ParentOf(*current);
      if (!parent || !MatchesCssCompound(*parent, c)) return false;
      current = parent;
    } else {
      // Climbs until an ancestor matches; running out of ancestors means that the rule does not
      // apply.
      const LXmlNode* ancestor = ParentOf(*current);
      while (ancestor && !MatchesCssCompound(*ancestor, c)) ancestor = ParentOf(*ancestor);
      if (!ancestor) return false;
      current = ancestor;
    }
  }
  return true;
}

void LSVGReader::ApplyStyleRules(const LXmlNode& node, bool important) {
  std::vector<std::string> classes;
  if (const char* attribute = node.GetAttribute("class", nullptr)) {
    for (const char* p = attribute; *p;) {
      while (IsSpace(*p)) ++p;
      const char* start = p;
      while (*p && !IsSpace(*p)) ++p;
      if (p > start) classes.emplace_back(start, size_t(p - start));
    }
  }
  const char* id = node.GetAttribute("id", nullptr);
  // Gathers the rules that could match: those without a key, then those filed under the node's
  // type, its id and each of its classes. This spares checking every rule of a large sheet on
  // every element. The node must have a name, since it serves as a key.
  std::vector<uint32_t> candidates = universalRules_;
  auto add = [&](const std::string& key) {
    auto it = rulesByKey_.find(key);
    if (it != rulesByKey_.end())
      candidates.insert(candidates.end(), it->second.begin(), it->second.end());
  };
  add(node.name);
  if (id && *id) add(std::string("#") + id);
  for (const std::string& c : classes) add("." + c);
  if (candidates.empty()) return;
  // A class written twice in the attribute brings in the same rules twice. Sorting puts equal
  // indices side by side so that unique can remove them, and no rule is applied more than once.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::vector<uint32_t> matching;
  for (uint32_t index : candidates) {
    const CssRule& rule = rules_[index];
    // The rule keeps its last compound in separate fields, so it is put together again here to go
    // through the same test as the compounds of the context.
    CssRule::Compound subject;
    subject.type = rule.type, subject.id = rule.id, subject.classes = rule.classes;
    subject.attributes = rule.attributes, subject.firstChild = rule.firstChild;
    if (MatchesCssCompound(node, subject) && MatchesCssContext(node, rule.context))
      matching.push_back(index);
  }
  // Weakest first, because a later declaration overwrites an earlier one. ".a" with 10 is applied
  // after "rect" with 1 wherever they stand in the sheet; between equals the later rule wins.
  std::stable_sort(matching.begin(), matching.end(), [&](uint32_t a, uint32_t b) {
    return rules_[a].specificity != rules_[b].specificity
               ? rules_[a].specificity < rules_[b].specificity
               : rules_[a].order < rules_[b].order;
  });
  for (uint32_t index : matching)
    ApplyDeclarations(rules_[index].declarations.c_str(), node.name, important);
}

// Tells whether a length of the state is still a percentage, held as a fraction that means nothing
// until ResolveX, ResolveY or ResolveDiagonal gives it a viewport. Position lists, dashes and font
// sizes are not asked about, since their percentages are settled while they are read.
bool HasPendingRelativeLengths(const LSVGStyleState& state) {
  for (const LSVGLength* length :
       {&state.width, &state.height, &state.strokeWidth, &state.x, &state.y, &state.cx, &state.cy,
        &state.r, &state.fx, &state.fy, &state.rx, &state.ry, &state.x1, &state.y1, &state.x2,
        &state.y2}) {
    if (length->percent) return true;
  }
  return false;
}
