/*
 * Writes a drawing page as Encapsulated PostScript: header comments, a prolog of small procedures,
 * a frame that turns page units into points with y running down, then the items. The walk over the
 * items sets each one's matrix and clip between gsave and grestore, so that neither reaches the
 * next item, and descends into groups. Shapes pass through a sink that turns geometry calls into
 * path operators, while pictures and masked groups go inline as ASCII85 samples. The pieces are
 * appended to one string, and a cancel comes back as 1 with that string incomplete.
 */
#include "vector/writers/LEpsWriter.h"

#include <cairo.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "base/files/LTextFile.h"
#include "base/strings/LFormat.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "vector/LDrawingItems.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingGeometry.h"
#include "vector/render/LDrawingPicture.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/writers/LSvgWriter.h"

namespace {

// Text writes calls to these procedures by name, so names and operand order must match there.
// centeralign and rightalign leave the string on the stack for the show that follows. The qv names
// are scratch variables stored in QVDict, which therefore has to be the current dictionary while
// items are drawn.
constexpr char kProlog[] =
    "%%BeginProlog\n"
    "/QVDict 16 dict def QVDict begin\n"
    "% string centeralign: moves left by half the string's width\n"
    "/centeralign { dup stringwidth pop -2 div 0 rmoveto } bind def\n"
    "% string rightalign: moves left by the string's width\n"
    "/rightalign { dup stringwidth pop neg 0 rmoveto } bind def\n"
    "% size position string decorateshow: shows it with a bar position x size above the baseline\n"
    "/decorateshow { /qvs exch def /qvp exch def /qvz exch def\n"
    "  currentpoint /qvy exch def /qvx exch def qvs show currentpoint pop /qve exch def\n"
    "  gsave newpath qvx qvy qvz qvp mul add moveto qve qvy qvz qvp mul add lineto\n"
    "  qvz 0.05 mul setlinewidth 0 setlinecap [] 0 setdash stroke grestore } bind def\n"
    "% size string underlineshow\n"
    "/underlineshow { exch -0.1 3 -1 roll decorateshow } bind def\n"
    "% size string strikeshow\n"
    "/strikeshow { exch 0.3 3 -1 roll decorateshow } bind def\n"
    "% newname basename latin1font: the font with the ISO Latin-1 encoding\n"
    "/latin1font { findfont dup length dict begin\n"
    "  { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
    "  /Encoding ISOLatin1Encoding def currentdict end definefont } bind def\n"
    "end\n"
    "%%EndProlog\n";

// Finite, with at most four decimals and no trailing zeros.
void Num(LStringLongTemplate<char>& out, double v) {
  // PostScript has no spelling for infinity or NaN, so both become 0.
  if (!std::isfinite(v)) v = 0;
  char text[64];
  FormatIntoBuffer(text, 0, sizeof text - 1, "%.4f", v);
  char* end = text + strlen(text);
  while (end > text && end[-1] == '0') --end;
  // The point stops the stripping of zeros: "100.0000" becomes "100." and then "100", not "1". A
  // tiny negative such as -0.00001 ends as "-0", which the next step turns into "0".
  if (end > text && end[-1] == '.') --end;
  *end = 0;
  if (strcmp(text, "-0") == 0) strcpy(text, "0");
  out.Append(text);
}

void Nums(LStringLongTemplate<char>& out, std::initializer_list<double> values) {
  bool first = true;
  for (double v : values) {
    if (!first) out.AppendChar(' ');
    first = false;
    Num(out, v);
  }
}

// Of the 4x4 matrix only the affine part in x and y is written, with the translation at 12 and 13.
// concat multiplies onto the current matrix, so nested items add up, and only a grestore takes it
// back.
void Matrix(LStringLongTemplate<char>& out, const float m[16]) {
  out.Append("[");
  Nums(out, {m[0], m[1], m[4], m[5], m[12], m[13]});
  out.Append("] concat\n");
}

// A channel of the colour as it looks on white paper: PostScript paints opaque.
double OnWhite(uint16_t channel, uint8_t alpha) {
  // Only the high byte of the 16-bit channel counts, and the result runs from 0 to 1. Black at
  // alpha 128 gives 255 * 127 / 65025, about 0.498, a mid grey.
  return ((channel >> 8) * alpha + 255.0 * (255 - alpha)) / (255.0 * 255.0);
}

// Writes the three numbers without an operator, so that gradient functions can use them inside
// their /C0 and /C1 arrays.
void ColourValues(LStringLongTemplate<char>& out, const LGuiColorAlpha& c) {
  Nums(out, {OnWhite(c.red, c.alpha), OnWhite(c.green, c.alpha), OnWhite(c.blue, c.alpha)});
}

void Colour(LStringLongTemplate<char>& out, const LGuiColorAlpha& c) {
  ColourValues(out, c);
  out.Append(" setrgbcolor\n");
}

// Writes path operators and keeps bad coordinates out of them. A move to a point that is not
// finite closes the sink until the next good move, because a lineto without a current point is a
// PostScript error. A bad line or curve inside an open figure is left out, and the figure goes on
// from the point before it.
struct PostScriptSink {
  LStringLongTemplate<char>* out;
  bool open = false;
  void MoveTo(double x, double y) {
    open = std::isfinite(x) && std::isfinite(y);
    if (!open) return;
    Nums(*out, {x, y});
    out->Append(" moveto\n");
  }
  void LineTo(double x, double y) {
    if (!open || !std::isfinite(x) || !std::isfinite(y)) return;
    Nums(*out, {x, y});
    out->Append(" lineto\n");
  }
  void CurveTo(double x1, double y1, double x2, double y2, double x, double y) {
    const double v[6] = {x1, y1, x2, y2, x, y};
    if (!open || !drawing_geometry::AllFinite(v, 6)) return;
    Nums(*out, {x1, y1, x2, y2, x, y});
    out->Append(" curveto\n");
  }
  void Close() {
    if (open) out->Append("closepath\n");
  }
};

void PlatformPath(LStringLongTemplate<char>& out, const LPlatformPath& path) {
  const std::vector<double>& p = path.Points();
  size_t k = 0;
  PostScriptSink sink{&out};
  // k steps past a verb's coordinates whether or not the sink writes them, which keeps the points
  // matched to the verbs after a skipped one. A close uses no points.
  for (uint8_t verb : path.Verbs()) {
    switch (verb) {
      case LPlatformPath::kMoveTo:
        sink.MoveTo(p[k], p[k + 1]);
        k += 2;
        break;
      case LPlatformPath::kLineTo:
        sink.LineTo(p[k], p[k + 1]);
        k += 2;
        break;
      case LPlatformPath::kCurveTo:
        sink.CurveTo(p[k], p[k + 1], p[k + 2], p[k + 3], p[k + 4], p[k + 5]);
        k += 6;
        break;
      default:
        sink.Close();
        break;
    }
  }
}

// The item's clip path, glyph outlines of text included, as the clip of what follows.
void Clip(LStringLongTemplate<char>& out, const LDrawingItem& item) {
  if (item.clip.IsEmpty()) return;
  out.Append("newpath\n");
  PlatformPath(out, *item.clip.GetCGPathWithText());
  // clip leaves its path current, so newpath drops it before the item's own path begins. A clip
  // can only shrink; the grestore that ends the item brings the old one back.
  out.Append(item.clipRule == 1 ? "eoclip newpath\n" : "clip newpath\n");
}

// A gradient as a smooth shading clipped to the path (which the caller has built).
void GradientFill(LStringLongTemplate<char>& out, const LDrawingPaint& paint, bool evenOdd) {
  const uint64_t n = std::min<uint64_t>(paint.stops.stopCount, LDrawingPaint::kMaxStops);
  // Without stops nothing is painted, and the path the caller wrote stays current until the next
  // newpath or grestore.
  if (n == 0) return;
  const float* g = paint.geometry;
  const bool linear = paint.kind == LDrawingPaint::kLinearGradient;
  // A line of no length, or a radius that is not above zero (NaN included), gives no direction to
  // blend along. Such a gradient, like one with a single stop, is filled flat with its last stop's
  // colour.
  const bool degenerate = linear ? (g[0] == g[2] && g[1] == g[3]) : !(g[2] > 0);
  if (n == 1 || degenerate) {
    Colour(out, paint.stops.colors[n - 1]);
    out.Append(evenOdd ? "eofill\n" : "fill\n");
    return;
  }
  // Stops padded to cover 0..1, with offsets that never go back.
  std::vector<std::pair<double, LGuiColorAlpha>> stops;
  double previous = 0;
  for (uint64_t i = 0; i < n; ++i) {
    // Offsets 0.2, 0.6, 0.4 become 0.2, 0.6, 0.6. clamp passes NaN through, so the next step
    // replaces it with the offset before.
    double offset = std::clamp<double>(paint.stops.positions[i], previous, 1.0);
    if (!std::isfinite(offset)) offset = previous;
    previous = offset;
    stops.emplace_back(offset, paint.stops.colors[i]);
  }
  // Stops at 0.2 and 0.8 become 0, 0.2, 0.8 and 1, the outer ones repeating their neighbour's
  // colour, so the functions below cover the whole domain.
  if (stops.front().first > 0) stops.insert(stops.begin(), {0.0, stops.front().second});
  if (stops.back().first < 1) stops.emplace_back(1.0, stops.back().second);
  // shfill paints the entire clip region, so the path has to become the clip first. The gradient's
  // matrix comes after that and moves only the shading, as the path's points are already fixed.
  // The closing grestore removes both.
  out.Append(evenOdd ? "gsave eoclip\n" : "gsave clip\n");
  Matrix(out, paint.gradientTransform);
  FormatIntoLongString(out, "<< /ShadingType %d /ColorSpace /DeviceRGB /Extend [true true]\n",
                       linear ? 2 : 3);
  out.Append("/Coords [");
  if (linear) {
    Nums(out, {g[0], g[1], g[2], g[3]});
  } else {
    float fx, fy;
    paint.RadialStart(&fx, &fy);
    // The circle of offset 0 comes first, around the focal point, and then the outer circle of
    // offset 1.
    Nums(out, {fx, fy, paint.focalRadius, g[0], g[1], g[2]});
  }
  out.Append("]\n/Function << /FunctionType 3 /Domain [0 1] /Functions [\n");
  // One linear blend per pair of neighbouring stops: m stops make m - 1 functions, m - 2 inner
  // bounds and m - 1 encode pairs, and the three lists must agree.
  for (size_t i = 0; i + 1 < stops.size(); ++i) {
    const LGuiColorAlpha& a = stops[i].second;
    const LGuiColorAlpha& b = stops[i + 1].second;
    out.Append("<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [");
    ColourValues(out, a);
    out.Append("] /C1 [");
    ColourValues(out, b);
    out.Append("] >>\n");
  }
  out.Append("] /Bounds [");
  // Bounds must increase: equal offsets (hard stops) are kept apart by a hair.
  double last = 0;
  for (size_t i = 1; i + 1 < stops.size(); ++i) {
    // The step of 1e-4 is the smallest that the four decimals of Num can show. Stops 0, 0.5, 0.5,
    // 1 give the bounds 0.5 and 0.5001. The upper limit leaves one step for each bound still to
    // come: stops 0, 1, 1 give 0.9999, which stays below the end of the domain.
    double b = std::max(stops[i].first, last + 1e-4);
    b = std::min(b, 1.0 - 1e-4 * double(stops.size() - 1 - i));
    last = b;
    if (i > 1) out.AppendChar(' ');
    Num(out, b);
  }
  out.Append("] /Encode [");
  for (size_t i = 0; i + 1 < stops.size(); ++i) out.Append(i ? " 0 1" : "0 1");
  out.Append("] >> >> shfill\ngrestore\n");
}

void StrokeStyle(LStringLongTemplate<char>& out, const LDrawingShape& shape) {
  Num(out, shape.strokeWidth);
  out.Append(" setlinewidth ");
  // The model and PostScript number these differently. Model cap 1 is written as 2 (square) and
  // cap 2 as 1 (round); join 1 becomes 2 (bevel) and join 2 becomes 1 (round). Other values give
  // 0, a butt cap or a mitred join.
  FormatIntoLongString(out, "%d setlinecap %d setlinejoin ",
                       shape.lineCap == 2 ? 1 : (shape.lineCap == 1 ? 2 : 0),
                       shape.lineJoin == 2 ? 1 : (shape.lineJoin == 1 ? 2 : 0));
  // PostScript rejects a miter limit below 1.
  Num(out, std::max(1.0f, shape.miterLimit));
  out.Append(" setmiterlimit\n");
  out.Append("[");
  if (shape.dashStyle == LDrawingShape::kCustomDashes && shape.dashes.Get()) {
    // PostScript rejects negative dashes and an array of zeros only, so either case leaves the
    // array empty, which draws a solid line. At most 200 dashes are written.
    double sum = 0;
    bool valid = true;
    for (uint64_t i = 0; i < shape.dashCount; ++i) {
      sum += shape.dashes.Get()[i];
      valid = valid && shape.dashes.Get()[i] >= 0;
    }
    for (uint64_t i = 0; valid && sum > 0 && i < shape.dashCount && i < 200; ++i) {
      if (i) out.AppendChar(' ');
      Num(out, shape.dashes.Get()[i]);
    }
  }
  out.Append("] ");
  Num(out, std::isfinite(shape.dashOffset) ? shape.dashOffset : 0.0f);
  out.Append(" setdash\n");
}

void Shape(LStringLongTemplate<char>& out, const LDrawingShape& shape) {
  // A line encloses no area, so its fill is ignored.
  const bool fill = shape.fill.kind != LDrawingPaint::kNone && shape.kind != LDrawingItem::kLine;
  const bool stroke = shape.stroke.kind != LDrawingPaint::kNone && shape.strokeWidth > 0;
  if (!fill && !stroke) return;
  // The outline is built once as text and written again before each paint, because fill and stroke
  // consume the current path. Each paint is thus complete in itself, and they can run in either
  // order.
  LStringLongTemplate<char> path;
  path.Append("newpath\n");
  PostScriptSink sink{&path};
  if (!drawing_geometry::ItemOutline(shape, sink)) return;
  const bool evenOdd = shape.fillRule == LDrawingShape::kEvenOddRule;
  auto paintFill = [&]() {
    if (!fill) return;
    out.AppendString(path);
    switch (shape.fill.kind) {
      case LDrawingPaint::kSolid:
        Colour(out, shape.fill.colour);
        out.Append(evenOdd ? "eofill\n" : "fill\n");
        break;
      case LDrawingPaint::kLinearGradient:
      case LDrawingPaint::kRadialGradient:
        GradientFill(out, shape.fill, evenOdd);
        break;
      default:
        out.Append("newpath\n");  // patterns have no PostScript form here
        break;
    }
  };
  auto paintStroke = [&]() {
    if (!stroke) return;
    out.AppendString(path);
    const LDrawingPaint& paint = shape.stroke;
    // A gradient stroke takes its middle stop's colour.
    if (paint.kind == LDrawingPaint::kSolid) {
      Colour(out, paint.colour);
    } else if (paint.stops.stopCount > 0) {
      // Two stops give index 1, the second; five give index 2.
      Colour(out, paint.stops.colors[std::min<uint64_t>(paint.stops.stopCount, 20) / 2]);
    } else {
      Colour(out, paint.colour);
    }
    StrokeStyle(out, shape);
    out.Append("stroke\n");
  };
  PaintInShapeOrder(shape, paintFill, paintStroke);
}

// The standard font closest to a family list, with its style suffix.
std::string PostScriptFontName(const LFontDescription& font) {
  // Only the first family of the list counts, lower-cased and without quotes: "'Noto Sans', serif"
  // becomes "noto sans" and ends as Helvetica.
  std::string family;
  for (const char* p = font.faceName; *p && *p != ','; ++p) {
    if (*p != '"' && *p != '\'') family += char(tolower(static_cast<unsigned char>(*p)));
  }
  while (!family.empty() && family.front() == ' ') family.erase(0, 1);
  while (!family.empty() && family.back() == ' ') family.pop_back();
  const bool bold = (font.styleFlags & LFontDescription::kBold) != 0;
  const bool italic = (font.styleFlags & LFontDescription::kItalic) != 0;
  std::string base;
  // "sans-serif" contains "serif" too, so a name with "sans" in it is kept out of the Times
  // branch.
  const bool serif =
      family.find("serif") != std::string::npos && family.find("sans") == std::string::npos;
  if (family.find("times") != std::string::npos || family == "serif" || serif) {
    // Times names its slanted faces Italic and its plain one Roman, unlike the Oblique and bare
    // names of the other two families, so it is returned whole here.
    return bold && italic ? "Times-BoldItalic"
           : bold         ? "Times-Bold"
           : italic       ? "Times-Italic"
                          : "Times-Roman";
  }
  if (family.find("courier") != std::string::npos || family.find("mono") != std::string::npos) {
    base = "Courier";
  } else {
    base = "Helvetica";
  }
  return base + (bold && italic ? "-BoldOblique" : bold ? "-Bold" : italic ? "-Oblique" : "");
}

void Text(LStringLongTemplate<char>& out, const LDrawingText& text) {
  const bool fill = text.fill.kind != LDrawingPaint::kNone;
  const bool stroke = text.stroke.kind != LDrawingPaint::kNone && text.strokeWidth > 0;
  // The negated comparison also turns away a NaN size.
  if ((!fill && !stroke) || text.spans.IsEmpty() || !(text.font.size > 0) ||
      !std::isfinite(text.font.size)) {
    return;
  }
  out.Append("/QVFont ");
  // Written as a string and turned into a name by cvn, for example "/QVFont (Times-Bold) cvn
  // latin1font 12 scalefont setfont". Font and colour are set once here and hold for the spans
  // below, as each span's grestore returns to this state.
  AppendPostScriptString(out, PostScriptFontName(text.font).c_str());
  out.Append(" cvn latin1font ");
  Num(out, text.font.size);
  out.Append(" scalefont setfont\n");
  // Text is shown in one flat colour: the fill's when there is one, else the stroke's. A gradient
  // gives its first stop.
  const LDrawingPaint& paint = fill ? text.fill : text.stroke;
  if (paint.kind == LDrawingPaint::kSolid || paint.stops.stopCount == 0) {
    Colour(out, paint.colour);
  } else {
    Colour(out, paint.stops.colors[0]);
  }
  const bool underline = (text.font.styleFlags & LFontDescription::kUnderline) != 0;
  const bool strike = (text.font.styleFlags & LFontDescription::kStrikeOut) != 0;
  for (const LDrawingTextSpan* span = text.spans.First(); span; span = span->next) {
    if (!span->text[0]) continue;
    out.Append("gsave ");
    Nums(out, {span->x, span->y});
    out.Append(" translate ");
    if (span->rotate != 0) {
      // The frame runs downwards, so a positive angle turns clockwise as in the model.
      Num(out, span->rotate);
      out.Append(" rotate ");
    }
    // Written after the rotation, so the stretch runs along the turned baseline. Factors that are
    // zero, negative or not finite are ignored.
    if (span->scaleX != 1 && std::isfinite(span->scaleX) && span->scaleX > 0) {
      Num(out, span->scaleX);
      out.Append(" 1 scale ");
    }
    // The page frame runs downwards; glyphs stand upright.
    out.Append("1 -1 scale 0 0 moveto ");
    // underlineshow and strikeshow expect the size below the string, while plain show takes the
    // string alone; a size written for show would stay on the stack.
    if (underline || strike) {
      Num(out, text.font.size);
      out.AppendChar(' ');
    }
    AppendPostScriptString(out, span->text);
    // The alignment has to come before the show, since it moves the current point by the string's
    // width and the show starts from there.
    if (text.anchor == LDrawingText::kAnchorMiddle) out.Append(" centeralign");
    if (text.anchor == LDrawingText::kAnchorEnd) out.Append(" rightalign");
    out.Append(underline ? " underlineshow" : strike ? " strikeshow" : " show");
    out.Append(" grestore\n");
  }
}

int Image(LProgressHandler* progress, LStringLongTemplate<char>& out, const LDrawingImage& image) {
  if (image.data.GetSize() == 0) return 2;
  LImageBuffer picture;
  // A picture that cannot be decoded returns 2, which Items does not act on: the item stays empty
  // and the page goes on.
  if (!DecodeDrawingPicture(image.data.GetData(), image.data.GetSize(), 7, &picture)) return 2;
  LImageBuffer flat;
  if (!picture.FlattenAlphaInto(flat, 0xFFFFFF)) return 2;
  const int w = flat.GetWidth(), h = flat.GetHeight();
  std::string rgb;
  rgb.resize(size_t(w) * size_t(h) * 3);
  // Rows from the top, as the image dictionary declares them.
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = flat.GetPixels() + uint64_t(y) * flat.GetStride();
    char* target = &rgb[size_t(y) * size_t(w) * 3];
    for (int x = 0; x < w; ++x) {
      // The buffer holds four bytes a pixel with blue first; PostScript wants red, green, blue, so
      // the order is turned round and the fourth byte dropped.
      target[3 * x] = char(row[4 * x + 2]);
      target[3 * x + 1] = char(row[4 * x + 1]);
      target[3 * x + 2] = char(row[4 * x]);
    }
    // Asked once every 256 rows, at rows 255, 511 and so on, to keep the check cheap.
    if (progress && (y & 255) == 255 && progress->IsCancelled()) return 1;
  }
  out.Append("gsave\n");
  // The image operator paints the unit square, so translating to the corner and scaling by the
  // size lays it over the item's rectangle.
  Nums(out, {image.x.value, image.y.value});
  out.Append(" translate ");
  Nums(out, {image.width.value, image.height.value});
  out.Append(" scale\n/DeviceRGB setcolorspace\n");
  // The image matrix carries no flip because the page frame already runs downwards: row 0 lands at
  // the top. The samples are read from the file itself right after the operator, so the encoded
  // data must follow at once.
  FormatIntoLongString(out,
                       "<< /ImageType 1 /Width %d /Height %d /ImageMatrix [%d 0 0 %d 0 0]\n"
                       "/BitsPerComponent 8 /Decode [0 1 0 1 0 1] /Interpolate true\n"
                       "/DataSource currentfile /ASCII85Decode filter >> image\n",
                       w, h, w, h);
  AppendAscii85(out, reinterpret_cast<const uint8_t*>(rgb.data()), rgb.size());
  out.Append("\ngrestore\n");
  return 0;
}

// The resolution a masked group is drawn at: PostScript states no soft mask, so the group is
// laid down as a picture, at a printer's resolution.
constexpr double kMaskedGroupDpi = 300;
constexpr int kMaskedGroupMaxSide = 8192;
// At four bytes a pixel this holds the drawing surface and the sample array to about 64 MB each.
constexpr double kMaskedGroupMaxPixels = 16.0 * 1024 * 1024;

// A masked group as a picture over its mask's region (in the group's space, where the caller has
// put the frame), drawn at pointsPerUnit points a unit. What the mask lets through is painted,
// flattened on white; what it hides leaves the page below as it was. 0 done, 1 cancelled, 2 not
// drawn (nothing to draw, or no memory).
int MaskedGroup(LProgressHandler* progress, LStringLongTemplate<char>& out,
                const LDrawingGroup& group, double pointsPerUnit) {
  if (!group.mask || group.mask->clip.IsEmpty()) return 2;
  const LBoundingBox2T<float> region = group.mask->clip.GetBoundsWithText();
  const double left = region.left, top = region.top;
  const double regionW = double(region.right) - left, regionH = double(region.bottom) - top;
  // The negated comparisons catch NaN along with zero and negative sizes. The 2 returned here
  // makes Items draw the members without the mask.
  if (!(regionW > 0) || !(regionH > 0) || !std::isfinite(regionW * regionH) ||
      !(pointsPerUnit > 0) || !std::isfinite(pointsPerUnit))
    return 2;
  // Pixels per unit. A region of 200 by 100 units at 0.75 points a unit gives 0.75 * 300 / 72 =
  // 3.125, hence 625 by 313 pixels. Large regions are held down by the side and pixel limits, with
  // the same factor for both axes.
  double k = pointsPerUnit * kMaskedGroupDpi / 72;
  k = std::min({k, kMaskedGroupMaxSide / regionW, kMaskedGroupMaxSide / regionH,
                std::sqrt(kMaskedGroupMaxPixels / (regionW * regionH))});
  const int w = std::max(1, int(std::ceil(regionW * k))),
            h = std::max(1, int(std::ceil(regionH * k)));
  LAffineTransform undo;
  if (!LAffineTransform::FromMatrix16(group.transform).Invert(&undo)) return 2;
  // The picture and its samples, four bytes a pixel each.
  const uint64_t pixels = uint64_t(w) * uint64_t(h);
  std::unique_ptr<unsigned char[]> samples(NewArrayChecked(pixels * 4));
  if (!samples || !IsCheckedAllocationAllowed(pixels * 4)) return 2;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // cairo reports a failure through the status of the surface it returns, not by null, and that
  // surface has to be destroyed as well.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return 2;
  }
  cairo_t* cr = cairo_create(surface);
  // The painter applies the group's own transform, which the frame here already holds.
  const LAffineTransform toPixels = undo.Then(LAffineTransform::Translation(-left, -top))
                                        .Then(LAffineTransform::Scaling(w / regionW, h / regionH));
  cairo_matrix_t m;
  // Steps in order: undo the group's transform, move the region's corner to the origin, scale to
  // pixels. The scale uses w / regionW rather than k, so the region fills the rounded-up picture
  // exactly.
  cairo_matrix_init(&m, toPixels.a, toPixels.b, toPixels.c, toPixels.d, toPixels.tx, toPixels.ty);
  cairo_set_matrix(cr, &m);
  LDrawingCairoPainter(cr).DrawItem(group);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Samples interleaved as PostScript's masked image reads them: the mask's, then the colour's.
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  bool any = false;
  for (int y = 0; y < h; ++y) {
    // A pixel is one 32-bit word with alpha in its top byte, read as a word so that the machine's
    // byte order does not matter.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
    unsigned char* target = samples.get() + size_t(y) * size_t(w) * 4;
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      const uint32_t a = p >> 24;
      any = any || a != 0;
      // Premultiplied colour on white: the colour plus the white that shows through.
      target[4 * x] = a ? 255 : 0;
      // Premultiplied channels do not exceed alpha, so the sum stays within 255. Half-transparent
      // red, with alpha 128 and red 128, gives 128 + 127 = 255 for red and 127 for green and blue.
      target[4 * x + 1] = uint8_t(((p >> 16) & 0xFF) + 255 - a);
      target[4 * x + 2] = uint8_t(((p >> 8) & 0xFF) + 255 - a);
      target[4 * x + 3] = uint8_t((p & 0xFF) + 255 - a);
    }
    if (progress && (y & 255) == 255 && progress->IsCancelled()) {
      cairo_surface_destroy(surface);
      return 1;
    }
  }
  cairo_surface_destroy(surface);
  // Everything is hidden by the mask or empty. The 0 tells Items the group is dealt with; a 2
  // would draw its members unmasked.
  if (!any) return 0;
  out.Append("gsave\n");
  Nums(out, {left, top});
  out.Append(" translate ");
  Nums(out, {regionW, regionH});
  out.Append(" scale\n/DeviceRGB setcolorspace\n");
  // Interleaved by sample, so mask and colour must have the same depth, which is why the mask uses
  // 8 bits. A mask value of 1 hides in PostScript, and /Decode [1 0] reverses that: the 255 stored
  // for a touched pixel paints and 0 leaves the page.
  FormatIntoLongString(
      out,
      "<< /ImageType 3 /InterleaveType 1\n"
      "/DataDict << /ImageType 1 /Width %d /Height %d /ImageMatrix [%d 0 0 %d 0 0]\n"
      "/BitsPerComponent 8 /Decode [0 1 0 1 0 1] /Interpolate true\n"
      "/DataSource currentfile /ASCII85Decode filter >>\n"
      "/MaskDict << /ImageType 1 /Width %d /Height %d /ImageMatrix [%d 0 0 %d 0 0]\n"
      "/BitsPerComponent 8 /Decode [1 0] >> >> image\n",
      w, h, w, h, w, h, w, h);
  AppendAscii85(out, samples.get(), pixels * 4);
  out.Append("\ngrestore\n");
  return 0;
}

}  // namespace

void AppendAscii85(LStringLongTemplate<char>& out, const uint8_t* data, uint64_t size) {
  // Four bytes become five characters, and a line of 75 characters carries 60 bytes, hence one
  // line break per 60. The 16 covers a short last group and the end mark.
  out.Reserve(out.length + size * 5 / 4 + size / 60 + 16);
  int column = 0;
  // The column runs on across groups, so a line break may fall inside one; the decoder skips white
  // space.
  auto put = [&](const char* chars, int count) {
    for (int i = 0; i < count; ++i) {
      out.AppendChar(chars[i]);
      if (++column == 75) {
        out.AppendChar('\n');
        column = 0;
      }
    }
  };
  for (uint64_t i = 0; i < size; i += 4) {
    const uint64_t n = std::min<uint64_t>(4, size - i);
    uint32_t word = 0;
    for (uint64_t k = 0; k < 4; ++k) word = word << 8 | (k < n ? data[i + k] : 0);
    // The short form "z" stands for four zero bytes, so a short last group of zeros may not use
    // it.
    if (word == 0 && n == 4) {
      put("z", 1);
      continue;
    }
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = char('!' + word % 85);
      word /= 85;
    }
    // A last group of n bytes is padded with zeros and written as n + 1 characters, from which the
    // decoder knows its length. The single byte 0x41 gives "5l".
    put(group, int(n) + 1);
  }
  out.Append("~>");
}

void AppendPostScriptString(LStringLongTemplate<char>& out, const char* utf8) {
  out.AppendChar('(');
  // Null is written as the empty string "()".
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
  while (*p) {
    uint32_t cp = *p;
    int length = 1;
    // "é", the bytes C3 A9, gives 3 << 6 | 0x29 = 0xE9, written below as \351. That code matches
    // the Latin-1 encoding which latin1font gives the font.
    if (cp >= 0xC0 && cp < 0xE0 && (p[1] & 0xC0) == 0x80) {
      cp = (cp & 0x1F) << 6 | (p[1] & 0x3F);
      length = 2;
    } else if (cp >= 0x80) {
      // Anything beyond Latin-1, or not UTF-8, shows as a question mark.
      cp = '?';
      // The continuation bytes are taken along, so the three bytes of a euro sign make one
      // question mark, not three.
      length = 1;
      while (p[length] && (p[length] & 0xC0) == 0x80 && length < 4) ++length;
    }
    p += length;
    if (cp == '(' || cp == ')' || cp == '\\') {
      out.AppendChar('\\');
      out.AppendChar(char(cp));
    } else if (cp < 32 || cp > 126) {
      // Three digits in every case, so that a digit following in the text is not read as part of
      // the escape. The output stays plain ASCII.
      FormatIntoLongString(out, "\\%03o", unsigned(cp & 0xFF));
    } else {
      out.AppendChar(char(cp));
    }
  }
  out.AppendChar(')');
}

namespace {

// The items in order, each in its own graphics state; 1 when cancelled.
// pointsPerUnit: the points one unit of the items' frame spans, for what is drawn as a picture.
int Items(LProgressHandler* progress, LStringLongTemplate<char>& out,
          const LDrawingList<LDrawingItem>& items, double pointsPerUnit) {
  for (const LDrawingItem* item = items.First(); item; item = item->next) {
    if (progress && progress->IsCancelled()) return 1;
    const LAffineTransform t = LAffineTransform::FromMatrix16(item->transform);
    // Skipping a group here leaves out its members too.
    if (!t.IsUsable()) continue;
    // Indexed by the item's kind, so the order must follow the kind values 0 to 8. Groups are
    // handled apart, and other kinds are skipped before the lookup.
    static const char* const kComments[] = {"Circle", "Ellipse", "Line",  "Polygon", "Polyline",
                                            "Rect",   "Path",    "Image", "Text"};
    // PostScript has no transparency: a layer's members are drawn as they are, and a masked
    // layer as a picture of what its mask lets through.
    if (item->kind == LDrawingItem::kGroup) {
      const auto& group = static_cast<const LDrawingGroup&>(*item);
      // The root of the determinant is the mean scale of both axes: scaling by 2 and 8 has
      // determinant 16 and counts as 4. Nested groups multiply their factors.
      const double groupPoints = pointsPerUnit * std::sqrt(std::fabs(t.Determinant()));
      out.Append("\n%%Group\ngsave\n");
      Matrix(out, item->transform);
      Clip(out, *item);
      const int masked = group.mask ? MaskedGroup(progress, out, group, groupPoints) : 2;
      if (masked == 1) return 1;
      // Reached without a mask, or when the masked picture could not be drawn. After a 0 the
      // picture already stands for the members.
      if (masked == 2 && Items(progress, out, group.items, groupPoints) == 1) return 1;
      out.Append("grestore\n");
      continue;
    }
    if (item->kind < 0 || item->kind > 8) continue;
    // The format's four percent signs print two, giving comments such as "%%Rect".
    FormatIntoLongString(out, "\n%%%%%s\ngsave\n", kComments[item->kind]);
    // The matrix goes before the clip, so the clip path is read in the item's own space, like its
    // outline.
    Matrix(out, item->transform);
    Clip(out, *item);
    if (item->kind == LDrawingItem::kImage) {
      if (Image(progress, out, static_cast<const LDrawingImage&>(*item)) == 1) return 1;
    } else if (item->kind == LDrawingItem::kText) {
      Text(out, static_cast<const LDrawingText&>(*item));
    } else {
      Shape(out, static_cast<const LDrawingShape&>(*item));
    }
    out.Append("grestore\n");
  }
  return 0;
}

}  // namespace

int WriteDrawingPageEPS(LProgressHandler* progress, LStringLongTemplate<char>& out,
                        const LDrawingPage& page) {
  out.Clear();
  // Points per page unit: 0.75 for SVG pixels at 96 per inch, 1 for PDF points.
  const double sx = double(page.mmPerUnitX) / 25.4 * 72, sy = double(page.mmPerUnitY) / 25.4 * 72;
  double width = double(page.width) * sx, height = double(page.height) * sy;
  // PostScript's coordinates do not reach past a few million points.
  if (!std::isfinite(width) || width < 0) width = 0;
  if (!std::isfinite(height) || height < 0) height = 0;
  width = std::min(width, 1e7);
  height = std::min(height, 1e7);
  out.Append("%!PS-Adobe-3.0 EPSF-3.0\n");
  // The box takes whole points and is rounded up so that it does not cut the drawing: 100.5
  // becomes 101. The exact size follows in the high-resolution comment.
  FormatIntoLongString(out, "%%%%BoundingBox: 0 0 %d %d\n", int(std::ceil(width)),
                       int(std::ceil(height)));
  out.Append("%%HiResBoundingBox: 0 0 ");
  Nums(out, {width, height});
  out.Append("\n%%LanguageLevel: 3\n%%Creator: Ostrel Software\n");
  const time_t now = time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  // Local time of the export, so two exports of an unchanged page can differ in this line.
  FormatIntoLongString(out, "%%%%CreationDate: %.4d-%.2d-%.2d %.2d:%.2d:%.2d\n",
                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec);
  out.Append("%%EndComments\n");
  out.Append(kProlog);
  // save leaves its snapshot on the operand stack until the closing restore takes it, so what the
  // items write must leave that stack as it was. The end after the restore matches this begin.
  out.Append("QVDict begin save\n");
  // The page frame: page units to points, downwards from the top as the model runs.
  out.Append("0 ");
  Num(out, height);
  out.Append(" translate ");
  // With the origin moved up by the height and y negated, page y 0 lies at the top edge and the
  // full page height at 0 points.
  Nums(out, {sx, -sy});
  out.Append(" scale\n");
  // A view box side of zero means none is set, and the page's own size stands in, which makes the
  // scale 1. A page 800 wide with a view box 400 wide is scaled by 2.
  const double viewW = std::fabs(page.viewBoxWidth) > 0 ? page.viewBoxWidth : page.width;
  const double viewH = std::fabs(page.viewBoxHeight) > 0 ? page.viewBoxHeight : page.height;
  if (viewW > 0 && viewH > 0 && (viewW != page.width || viewH != page.height)) {
    Nums(out, {page.width / viewW, page.height / viewH});
    out.Append(" scale\n");
  }
  if (page.viewBoxX != 0 || page.viewBoxY != 0) {
    // Comes after the scale, so the offset counts in view box units.
    Nums(out, {-page.viewBoxX, -page.viewBoxY});
    out.Append(" translate\n");
  }
  Matrix(out, page.pageTransform);
  // Follows the frame written above through its scales, taking the mean of both axes: 0.75 points
  // and a view box factor of 2 make 1.5. It sets the resolution of masked groups, so a change to
  // the frame has to be repeated here.
  double pointsPerUnit = std::sqrt(sx * sy);
  if (viewW > 0 && viewH > 0) pointsPerUnit *= std::sqrt(page.width / viewW * page.height / viewH);
  pointsPerUnit *=
      std::sqrt(std::fabs(LAffineTransform::FromMatrix16(page.pageTransform).Determinant()));
  if (Items(progress, out, page.items, pointsPerUnit) == 1) return 1;
  out.Append("restore end\nshowpage\n%%EOF\n");
  return 0;
}

// Hands WriteDrawingPageEPS over as the callback that produces the text.
int SaveDrawingPageAsEPS(LProgressHandler* progress, const char* path, const LDrawingPage* page) {
  return SaveDrawingPageText(progress, path, page, WriteDrawingPageEPS);
}
