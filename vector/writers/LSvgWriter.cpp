/*
 * Turns a drawing page into SVG text by walking its item list once and appending each item's
 * element to a string. Two strings grow side by side: items_ takes the elements, and definitions_
 * takes the gradients, patterns, clip paths and masks they refer to. A helper such as Gradient or
 * ClipPath writes one finished definition and hands back its id, which the caller puts into a
 * url(#id) attribute of the element still open in items_. Write joins the two strings after the
 * walk, definitions first. The save functions build the whole text in memory and go to the file
 * only when that has succeeded.
 */
#include "vector/writers/LSvgWriter.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "base/files/LTextFile.h"
#include "base/settings/LBase64.h"
#include "base/strings/LFormat.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LMemoryOutput.h"
#include "vector/LDrawingItems.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingOps.h"
#include "vector/render/LDrawingPicture.h"

namespace {

// The spacing of floats just above 1. It decides when a view box side counts as zero and when an
// opacity or an arc flag counts as 1.
constexpr float kEpsilon = 1.1920929e-7f;

// A value that can be written: what is not finite becomes 0, so the document stays valid.
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// Serves one document: Write clears the output but not definitions_, items_ or counter_, so each
// document needs a new object, as WriteDrawingPageSVG makes one.
class SvgDocumentWriter {
 public:
  // Keeps a reference, so the page must outlive the writer and stay unchanged while Write runs.
  explicit SvgDocumentWriter(const LDrawingPage& page) : page_(page) {}

  int Write(LProgressHandler* progress, LStringLongTemplate<char>& out);

 private:
  void Put(LStringLongTemplate<char>& out, const char* text) { out.Append(text); }
  // The hidden this pointer counts as argument 1, which makes the format argument 3 and its values
  // start at 4. Strings passed for %s are written as they stand, so text from the drawing has to
  // go through Escaped instead.
  void Format(LStringLongTemplate<char>& out, const char* format, ...) QV_PRINTF_FORMAT(3, 4);
  void Number(LStringLongTemplate<char>& out, double v) { Format(out, "%f", Finite(v)); }
  void Length(LStringLongTemplate<char>& out, const char* name, const LDrawingLength& length);
  void Matrix(LStringLongTemplate<char>& out, const float m[16]);
  void Colour(LStringLongTemplate<char>& out, const LGuiColorAlpha& c);
  void Escaped(LStringLongTemplate<char>& out, const char* text) {
    AppendEscapedText(out, text, false);
  }

  void Item(const LDrawingItem& item);
  void PaintAttributes(const LDrawingShape& shape);
  std::string Gradient(const LDrawingPaint& paint, int spread);
  std::string Pattern(const LDrawingPaint& paint);
  std::string ClipPath(const LDrawingItem& item);
  std::string Mask(const LDrawingGroup& group);
  void PathData(LStringLongTemplate<char>& out, const LDrawingPath& path);
  void GuiPathElements(LStringLongTemplate<char>& out, const LGuiPath& path);
  void Text(const LDrawingText& text);
  void Image(const LDrawingImage& image);

  const LDrawingPage& page_;
  // Receives finished definitions only. What a definition contains is either written in one go or
  // built in a local string first, so one definition never opens inside another.
  LStringLongTemplate<char> definitions_;
  // Holds the elements in drawing order, often with a tag still open while a definition is being
  // made. Mask swaps it out for a while.
  LStringLongTemplate<char> items_;
  // One count for all kinds of definition, so ids differ by number as well as by prefix: a linear
  // gradient followed by a clip path gives LinearGradient000001 and ClipPath000002.
  uint64_t counter_ = 1;
};

void SvgDocumentWriter::Format(LStringLongTemplate<char>& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatIntoLongStringV(out, format, args);
  va_end(args);
}

void SvgDocumentWriter::Length(LStringLongTemplate<char>& out, const char* name,
                               const LDrawingLength& length) {
  Format(out, " %s='", name);
  if (length.isFraction) {
    Format(out, "%f%%", Finite(double(length.value) * 100));
  } else {
    Number(out, length.value);
  }
  Put(out, "'");
}

// Takes the six values of a flat transformation out of a 4x4 matrix whose translation stands in
// elements 12 and 13. Scaling by 2 and moving by 5 and 7 has m[0] = m[5] = 2, m[12] = 5, m[13] = 7
// and gives a, b, c, d, e, f as 2, 0, 0, 2, 5, 7.
void SvgDocumentWriter::Matrix(LStringLongTemplate<char>& out, const float m[16]) {
  Format(out, "matrix(%f,%f,%f,%f,%f,%f)", Finite(m[0]), Finite(m[1]), Finite(m[4]), Finite(m[5]),
         Finite(m[12]), Finite(m[13]));
}

// Keeps the high byte of each channel, so 0x80FF is written as 80. Alpha has no place in this
// form; the callers write it as an opacity attribute.
void SvgDocumentWriter::Colour(LStringLongTemplate<char>& out, const LGuiColorAlpha& c) {
  Format(out, "#%02x%02x%02x", c.red >> 8, c.green >> 8, c.blue >> 8);
}

int SvgDocumentWriter::Write(LProgressHandler* progress, LStringLongTemplate<char>& out) {
  out.Clear();
  out.Reserve(4096);
  Put(out, "<?xml version='1.0' standalone='no'?>\r\n");
  Put(out,
      "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' "
      "'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd'>");
  // A view box without size stands for the page itself.
  const double viewW = std::fabs(page_.viewBoxWidth) <= kEpsilon ? page_.width : page_.viewBoxWidth;
  // Width and height are judged separately: a view box of width 0 and height 50 takes the page's
  // width and keeps 50.
  const double viewH =
      std::fabs(page_.viewBoxHeight) <= kEpsilon ? page_.height : page_.viewBoxHeight;
  // The outer size is physical, page units times millimetres per unit: 200 units at 0.5 give
  // 100mm. The view box stays in drawing units, so the coordinates below need no conversion.
  Format(out, "<svg width='%fmm' height='%fmm' viewBox='%f %f %f %f'",
         Finite(double(page_.width) * page_.mmPerUnitX),
         Finite(double(page_.height) * page_.mmPerUnitY), Finite(page_.viewBoxX),
         Finite(page_.viewBoxY), Finite(viewW), Finite(viewH));
  Put(out,
      " xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "version='1.1'>");
  Put(out, "<g transform='");
  Matrix(out, page_.pageTransform);
  Put(out, "'>");
  // The walk fills items_ and definitions_ but not out, because the definitions are complete only
  // after the last item.
  for (const LDrawingItem* item = page_.items.First(); item; item = item->next) {
    // Cancelling is noticed between top-level items only; a group is written to its end with all
    // its members. On return out holds just the head of the document.
    if (progress && progress->IsCancelled()) return 1;
    Item(*item);
  }
  // The definitions go inside the page's group and ahead of the items. A page that needs none gets
  // no defs element.
  if (!definitions_.IsEmpty()) {
    AppendWithHeadroom(out, "<defs>", definitions_.CStr(), definitions_.Length(), "</defs>");
  }
  AppendWithHeadroom(out, nullptr, items_.CStr(), items_.Length(), "</g></svg>");
  return 0;
}

// Appends one element to items_. Kinds that break out of the switch leave their tag open for
// PaintAttributes and the closing below; images, texts and groups finish their own element and
// return.
void SvgDocumentWriter::Item(const LDrawingItem& item) {
  LStringLongTemplate<char>& out = items_;
  switch (item.kind) {
    case LDrawingItem::kCircle: {
      const auto& c = static_cast<const LDrawingCircle&>(item);
      Put(out, "<circle");
      Length(out, "cx", c.cx), Length(out, "cy", c.cy), Length(out, "r", c.r);
      break;
    }
    case LDrawingItem::kEllipse: {
      const auto& e = static_cast<const LDrawingEllipse&>(item);
      Put(out, "<ellipse");
      Length(out, "cx", e.cx), Length(out, "cy", e.cy), Length(out, "rx", e.rx);
      Length(out, "ry", e.ry);
      break;
    }
    case LDrawingItem::kLine: {
      const auto& l = static_cast<const LDrawingLine&>(item);
      Put(out, "<line");
      Length(out, "x1", l.x1), Length(out, "y1", l.y1), Length(out, "x2", l.x2);
      Length(out, "y2", l.y2);
      break;
    }
    case LDrawingItem::kPolygon:
    case LDrawingItem::kPolyline: {
      const auto& p = static_cast<const LDrawingPointShape&>(item);
      // The list is gathered in a string of its own and then appended between the quotes. The
      // space is written only when another point follows, so the list has no trailing blank.
      LStringLongTemplate<char> points;
      for (const LDrawingPoint* point = p.points.First(); point; point = point->next) {
        Format(points, "%f,%f", Finite(point->x), Finite(point->y));
        if (point->next) Put(points, " ");
      }
      AppendWithHeadroom(
          out, item.kind == LDrawingItem::kPolygon ? "<polygon points='" : "<polyline points='",
          points.CStr(), points.Length(), "'");
      break;
    }
    case LDrawingItem::kRectangle: {
      const auto& r = static_cast<const LDrawingRectangle&>(item);
      Put(out, "<rect");
      Length(out, "x", r.x), Length(out, "y", r.y), Length(out, "width", r.width);
      Length(out, "height", r.height), Length(out, "rx", r.rx), Length(out, "ry", r.ry);
      break;
    }
    case LDrawingItem::kPath: {
      LStringLongTemplate<char> data;
      PathData(data, static_cast<const LDrawingPath&>(item));
      AppendWithHeadroom(out, "<path d='", data.CStr(), data.Length(), "'");
      break;
    }
    case LDrawingItem::kImage:
      Image(static_cast<const LDrawingImage&>(item));
      return;
    case LDrawingItem::kText:
      Text(static_cast<const LDrawingText&>(item));
      return;
    case LDrawingItem::kGroup: {
      const auto& group = static_cast<const LDrawingGroup&>(item);
      Format(out, "<g opacity='%f' transform='", Finite(group.opacity));
      Matrix(out, group.transform);
      Put(out, "'");
      // The clip stands in the group's own space, which its transform makes.
      if (!group.clip.IsEmpty()) Format(out, " clip-path='url(#%s)'", ClipPath(group).c_str());
      // Mask is called before Format appends anything. It borrows items_ meanwhile and has put the
      // open group tag back by the time the attribute is written.
      if (group.mask) Format(out, " mask='url(#%s)'", Mask(group).c_str());
      Put(out, ">");
      // Members are written by the same method into the same string, so nesting in the drawing
      // becomes nesting of g elements, one level of recursion for each level of groups.
      for (const LDrawingItem* member = group.items.First(); member; member = member->next)
        Item(*member);
      Put(out, "</g>");
      return;
    }
    // An unknown kind has to leave here, before the cast to a shape below, and so writes nothing.
    default:
      return;
  }
  // Only circles, ellipses, lines, point shapes, rectangles and paths get here. A new kind that
  // breaks out of the switch must derive from LDrawingShape and leave its tag open.
  PaintAttributes(static_cast<const LDrawingShape&>(item));
  Put(out, "/>");
}

// Writes a gradient into the definitions and returns its id. Nothing is shared: two shapes with
// equal paints get a definition each. The geometry holds x1, y1, x2, y2 for a linear gradient and
// cx, cy, r for a radial one, and a spread outside 0 to 2 falls back to pad.
std::string SvgDocumentWriter::Gradient(const LDrawingPaint& paint, int spread) {
  static const char* const kSpreads[] = {"pad", "reflect", "repeat"};
  const bool linear = paint.kind == LDrawingPaint::kLinearGradient;
  char id[64];
  snprintf(id, sizeof id, linear ? "LinearGradient%06llu" : "RadialGradient%06llu",
           static_cast<unsigned long long>(counter_++));
  LStringLongTemplate<char>& d = definitions_;
  const float* g = paint.geometry;
  if (linear) {
    Format(d,
           "<linearGradient id='%s' gradientUnits='userSpaceOnUse' x1='%f' y1='%f' x2='%f' "
           "y2='%f' spreadMethod='%s'",
           id, Finite(g[0]), Finite(g[1]), Finite(g[2]), Finite(g[3]),
           spread >= 0 && spread <= 2 ? kSpreads[spread] : "pad");
  } else {
    Format(d,
           "<radialGradient id='%s' gradientUnits='userSpaceOnUse' cx='%f' cy='%f' r='%f' "
           "spreadMethod='%s'",
           id, Finite(g[0]), Finite(g[1]), Finite(g[2]),
           spread >= 0 && spread <= 2 ? kSpreads[spread] : "pad");
    if (paint.hasFocus)
      Format(d, " fx='%f' fy='%f'", Finite(paint.focus[0]), Finite(paint.focus[1]));
  }
  // The gradient's own transformation, which a gradient read with bounding-box units carries.
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The comparison is on exact bytes. The attribute is left out for the identity, which SVG
  // assumes without it.
  if (memcmp(paint.gradientTransform, kIdentity, sizeof kIdentity) != 0) {
    Put(d, " gradientTransform='");
    Matrix(d, paint.gradientTransform);
    Put(d, "'");
  }
  Put(d, ">");
  // The count is capped at kMaxStops so that the loop stays within the stop arrays whatever count
  // the paint carries.
  const uint64_t n = paint.stops.stopCount < LDrawingPaint::kMaxStops ? paint.stops.stopCount
                                                                      : LDrawingPaint::kMaxStops;
  for (uint64_t i = 0; i < n; ++i) {
    const LGuiColorAlpha& c = paint.stops.colors[i];
    Format(d, "<stop offset='%f' stop-color='", Finite(paint.stops.positions[i]));
    Colour(d, c);
    // Alpha runs from 0 to 255 here, so 128 is written as 0.501961.
    Format(d, "' stop-opacity='%f'/>", c.alpha / 255.0);
  }
  Put(d, linear ? "</linearGradient>" : "</radialGradient>");
  return id;
}

// Defines a tile as large as its picture in pixels, with the picture embedded as PNG data. If the
// picture is not valid or cannot be encoded, the data stays empty but the pattern is still
// written, so the id returned has a definition.
std::string SvgDocumentWriter::Pattern(const LDrawingPaint& paint) {
  char id[64];
  snprintf(id, sizeof id, "Pattern%06llu", static_cast<unsigned long long>(counter_++));
  LMemoryBlock png;
  LStringLongTemplate<char> base64;
  if (paint.patternImage.IsValid() && EncodeDrawingPicture(paint.patternImage, &png))
    Base64EncodeToString(png.GetData(), png.GetSize(), base64, kBase64NoLineBreaks);
  const double w = paint.patternImage.GetWidth(), h = paint.patternImage.GetHeight();
  LStringLongTemplate<char>& d = definitions_;
  // The tile's pixels map to the item through the paint's transformation.
  Format(d, "<pattern id='%s' patternUnits='userSpaceOnUse' width='%f' height='%f'", id, w, h);
  Put(d, " patternTransform='");
  Matrix(d, paint.gradientTransform);
  Format(d, "'><image width='%f' height='%f' preserveAspectRatio='none'", w, h);
  AppendWithHeadroom(d, " xlink:href='data:image/png;base64,", base64.CStr(), base64.Length(),
                     "' /></pattern>");
  return id;
}

// Turns a path into SVG elements. Outlines collect in pending until a text segment or the end
// comes, then go out as one path element, which keeps texts and outlines in the order of the
// segments.
void SvgDocumentWriter::GuiPathElements(LStringLongTemplate<char>& out, const LGuiPath& path) {
  LStringLongTemplate<char> pending;
  auto flush = [&]() {
    if (pending.IsEmpty()) return;
    AppendWithHeadroom(out, "<path d='", pending.CStr(), pending.Length(), "'/>");
    pending.Clear();
  };
  for (size_t i = 0; i < path.GetSegmentCount(); ++i) {
    const LGuiPathSegment& segment = path.GetSegment(i);
    const float* p = segment.GetPoints();
    // A close segment needs no points; any other segment without them is skipped, since the cases
    // below read p.
    if (!p && segment.type != LGuiPathSegment::kClose) continue;
    switch (segment.type) {
      case LGuiPathSegment::kStart:
        Format(pending, " M%f,%f", Finite(p[0]), Finite(p[1]));
        break;
      case LGuiPathSegment::kLine:
        Format(pending, " L%f,%f", Finite(p[0]), Finite(p[1]));
        break;
      case LGuiPathSegment::kBezier:
      case LGuiPathSegment::kPolyBezier:
        // Each curve takes three points, stored as x, y pairs, hence p + 2 * k. An incomplete
        // curve at the end is dropped: 7 points give curves at k = 0 and k = 3, and the seventh is
        // not used.
        for (uint64_t k = 0; k + 3 <= segment.GetPointCount(); k += 3) {
          const float* q = p + 2 * k;
          Format(pending, " C%f,%f %f,%f %f,%f", Finite(q[0]), Finite(q[1]), Finite(q[2]),
                 Finite(q[3]), Finite(q[4]), Finite(q[5]));
        }
        break;
      case LGuiPathSegment::kPolyline:
        Put(pending, " L");
        for (uint64_t k = 0; k < segment.GetPointCount(); ++k) {
          Format(pending, k ? " %f,%f" : "%f,%f", Finite(p[2 * k]), Finite(p[2 * k + 1]));
        }
        break;
      case LGuiPathSegment::kText:
        // The text goes straight to out, so the outlines before it must be written first or they
        // would end up after it.
        flush();
        Format(out, "<text x='%f' y='%f' font-size='%f' font-family='", Finite(p[0]), Finite(p[1]),
               Finite(segment.font.size));
        Escaped(out, segment.font.faceName);
        Put(out, "'>");
        Escaped(out, segment.text.c_str());
        Put(out, "</text>");
        break;
      case LGuiPathSegment::kClose:
        Put(pending, "Z");
        break;
      default:
        break;
    }
  }
  flush();
}

std::string SvgDocumentWriter::ClipPath(const LDrawingItem& item) {
  char id[64];
  snprintf(id, sizeof id, "ClipPath%06llu", static_cast<unsigned long long>(counter_++));
  LStringLongTemplate<char>& d = definitions_;
  Format(d, "<clipPath id='%s'>", id);
  LStringLongTemplate<char> inner;
  GuiPathElements(inner, item.clip);
  // The rule has to stand on the paths inside the clip, not on the clipPath element, so it is put
  // into each path tag once they are built. Texts in the clip are left alone.
  if (item.clipRule == 1) inner.ReplaceAll("<path ", "<path clip-rule='evenodd' ");
  AppendWithHeadroom(d, nullptr, inner.CStr(), inner.Length(), "</clipPath>");
  return id;
}

// Writes the group's mask into the definitions and returns its id. Item writes to items_ only, so
// the members are caught by lending it an empty string. Masks inside the mask work the same way,
// as each call keeps its own local string.
std::string SvgDocumentWriter::Mask(const LDrawingGroup& group) {
  const LDrawingGroup& mask = *group.mask;
  char id[64];
  snprintf(id, sizeof id, "Mask%06llu", static_cast<unsigned long long>(counter_++));
  // The members are written where the items go, then moved into the definitions; their own
  // clips, gradients and masks land in the definitions meanwhile.
  LStringLongTemplate<char> members;
  std::swap(members, items_);
  for (const LDrawingItem* member = mask.items.First(); member; member = member->next)
    Item(*member);
  // Must come before returning: the caller's group tag is half written in this string and gets its
  // mask attribute next.
  std::swap(members, items_);
  LStringLongTemplate<char>& d = definitions_;
  // The mask's members and region stand in the group's space, as the group's members do; a mask
  // without a region reaches as far as anything is drawn.
  Format(d, "<mask id='%s' maskUnits='userSpaceOnUse' maskContentUnits='userSpaceOnUse'", id);
  // The mask's clip serves as its region by its bounding box alone: left 10 and right 30 give x 10
  // and width 20.
  if (!mask.clip.IsEmpty()) {
    const LBoundingBox2T<float> region = mask.clip.GetBoundsWithText();
    Format(d, " x='%f' y='%f' width='%f' height='%f'", Finite(region.left), Finite(region.top),
           Finite(double(region.right) - region.left), Finite(double(region.bottom) - region.top));
  } else {
    Put(d, " x='-1e7' y='-1e7' width='2e7' height='2e7'");
  }
  // Luminance is taken from the colours as they stand, as our renderer takes it.
  Format(d, " mask-type='%s' color-interpolation='sRGB'>",
         group.maskByAlpha ? "alpha" : "luminance");
  AppendWithHeadroom(d, nullptr, members.CStr(), members.Length(), "</mask>");
  return id;
}

// Adds stroke, fill, transform and clip to the tag open in items_, so it must run before the tag
// is closed. Text uses it too. Definitions made on the way go to definitions_ and do not break
// into the tag.
void SvgDocumentWriter::PaintAttributes(const LDrawingShape& shape) {
  static const char* const kCaps[] = {"butt", "square", "round"};
  static const char* const kJoins[] = {"miter", "bevel", "round"};
  static const char* const kRules[] = {"nonzero", "evenodd"};
  LStringLongTemplate<char>& out = items_;
  const LDrawingPaint& stroke = shape.stroke;
  float strokeOpacity = shape.strokeOpacity;
  switch (stroke.kind) {
    case LDrawingPaint::kNone:
      Put(out, " stroke='none'");
      break;
    case LDrawingPaint::kSolid:
      Put(out, " stroke='");
      Colour(out, stroke.colour);
      Put(out, "'");
      // The colour's alpha is used only while the stroke opacity is 1; any other opacity is
      // written unchanged. Alpha 128 with opacity 1 gives 0.501961. The fill below follows the
      // same rule.
      if (stroke.colour.alpha != 255 && std::fabs(strokeOpacity - 1) <= kEpsilon)
        strokeOpacity = stroke.colour.alpha / 255.0f;
      break;
    case LDrawingPaint::kLinearGradient:
    case LDrawingPaint::kRadialGradient:
      Format(out, " stroke='url(#%s)'", Gradient(stroke, shape.spreadMethod).c_str());
      break;
    case LDrawingPaint::kImagePattern:
      Format(out, " stroke='url(#%s)'", Pattern(stroke).c_str());
      break;
    default:
      break;
  }
  char width[64];
  // The width is formatted beforehand because it may be a percentage: a fraction of 0.05 becomes
  // 5.000000%.
  if (shape.strokeWidthIsFraction) {
    FormatIntoBuffer(width, 0, sizeof width - 1, "%f%%", Finite(double(shape.strokeWidth) * 100));
  } else {
    FormatIntoBuffer(width, 0, sizeof width - 1, "%f", Finite(shape.strokeWidth));
  }
  Format(out, " stroke-width='%s' stroke-linecap='%s' stroke-linejoin='%s' stroke-miterlimit='%f'",
         width, shape.lineCap >= 0 && shape.lineCap <= 2 ? kCaps[shape.lineCap] : "",
         shape.lineJoin >= 0 && shape.lineJoin <= 2 ? kJoins[shape.lineJoin] : "",
         Finite(shape.miterLimit));
  static const char* const kPresets[] = {"18,6", "3,3", "9,6,3,6", "9,3,3,3,3,3"};
  // Styles 1 to 4 pick a preset, so style 1 gives 18,6. Custom dashes need both a count and an
  // array.
  if (shape.dashStyle >= 1 && shape.dashStyle <= 4) {
    Format(out, " stroke-dasharray='%s'", kPresets[shape.dashStyle - 1]);
  } else if (shape.dashStyle == LDrawingShape::kCustomDashes && shape.dashCount > 0 &&
             shape.dashes.Get()) {
    Put(out, " stroke-dasharray='");
    for (uint64_t i = 0; i < shape.dashCount; ++i) {
      // The last value brings the closing quote, so the loop has to run at least once, which the
      // dashCount test ensures. Dashes 4 and 2 give 4.000000,2.000000 between the quotes.
      Format(out, i + 1 < shape.dashCount ? "%f," : "%f' ", Finite(shape.dashes.Get()[i]));
    }
  }
  if (shape.dashOffset != 0) Format(out, " stroke-dashoffset='%f'", Finite(shape.dashOffset));
  if (shape.strokeBeforeFill) Put(out, " paint-order='stroke'");
  Format(out, " stroke-opacity='%f' ", Finite(strokeOpacity));
  Put(out, " transform='");
  Matrix(out, shape.transform);
  Put(out, "'");
  // A line has no area, so its fill paint is ignored and no definition is made for it.
  if (shape.kind == LDrawingItem::kLine) {
    Put(out, " fill='none'");
  } else {
    float fillOpacity = shape.fillOpacity;
    const LDrawingPaint& fill = shape.fill;
    switch (fill.kind) {
      case LDrawingPaint::kNone:
        Put(out, " fill='none'");
        break;
      case LDrawingPaint::kSolid:
        Put(out, " fill='");
        Colour(out, fill.colour);
        Put(out, "'");
        if (fill.colour.alpha != 255 && std::fabs(fillOpacity - 1) <= kEpsilon)
          fillOpacity = fill.colour.alpha / 255.0f;
        break;
      case LDrawingPaint::kLinearGradient:
      case LDrawingPaint::kRadialGradient:
        Format(out, " fill='url(#%s)'", Gradient(fill, shape.spreadMethod).c_str());
        break;
      case LDrawingPaint::kImagePattern:
        Format(out, " fill='url(#%s)'", Pattern(fill).c_str());
        break;
      default:
        break;
    }
    Format(out, " fill-rule='%s' fill-opacity='%f'",
           shape.fillRule >= 0 && shape.fillRule <= 1 ? kRules[shape.fillRule] : "",
           Finite(fillOpacity));
  }
  if (!shape.clip.IsEmpty()) Format(out, " clip-path='url(#%s)'", ClipPath(shape).c_str());
}

// Writes the commands as letter and numbers, for example M10 20 L30.500000 40. Both the command
// and its coordinates are separated by single blanks, with none after the letter.
void SvgDocumentWriter::PathData(LStringLongTemplate<char>& out, const LDrawingPath& path) {
  bool first = true;
  for (const LDrawingPathCommand* c = path.commands.First(); c; c = c->next) {
    // The type is an index into the letter table. Skipping comes before the separator, so a
    // skipped command leaves no blank behind.
    if (c->type < 0 || c->type > 15) continue;
    if (!first) Put(out, " ");
    first = false;
    const char letter[2] = {LDrawingPathCommand::kLetters[c->type], 0};
    Put(out, letter);
    // Clearing the lowest bit lets both types of the arc pair match. The flags are looked for at
    // positions 3 and 4 only, so an arc command is expected to hold one arc of seven values.
    const bool arc = (c->type & ~1) == LDrawingPathCommand::kArcTo;
    for (uint64_t i = 0; i < c->coordinateCount; ++i) {
      const double v = Finite(c->coordinates.Get()[i]);
      if (i) Put(out, " ");
      // Arc flags are written as they are stored, whole.
      if (arc && (i == 3 || i == 4)) {
        Put(out, std::fabs(v - 1) <= kEpsilon ? "1" : "0");
      } else if (std::fabs(v - std::trunc(v)) <= 1.1920928955078125e-7) {
        // Whole numbers drop their decimals, which shortens the data: 12 is written as 12, but
        // 12.5 as 12.500000. A tiny negative such as -0.00000005 truncates to minus zero and comes
        // out as 0.
        Format(out, "%.0f", std::trunc(v) + 0.0);  // + 0.0: no "-0"
      } else {
        // Coordinates are floats: the fast "%f" gives the same characters.
        char text[48];
        // The raw coordinate can be passed because a value that is not finite became 0 above and
        // took the whole-number branch. Floats from 8388608 up are whole as well, so the text here
        // is short and fits the buffer.
        out.AppendChars(text, FormatFloatFixed6(text, c->coordinates.Get()[i]));
      }
    }
  }
}

void SvgDocumentWriter::Text(const LDrawingText& text) {
  static const char* const kAnchors[] = {"start", "middle", "end"};
  LStringLongTemplate<char>& out = items_;
  Put(out, "<text xml:space='preserve' font-family='");
  Escaped(out, text.font.faceName);
  // A weight from 100 to 1000 wins over the bold flag. Otherwise the flag decides, so weight 0
  // with bold gives 700.
  const int weight = text.extras.weight >= 100 && text.extras.weight <= 1000
                         ? text.extras.weight
                         : ((text.font.styleFlags & LFontDescription::kBold) ? 700 : 400);
  // Font sizes count 96 to the inch and are written in millimetres: 96 gives 25.4mm and 16 gives
  // 4.233333mm. Letter spacing is converted the same way.
  Format(out, "' font-size='%fmm' font-style='%s' font-weight='%d' text-anchor='%s'",
         Finite(double(text.font.size) / 96.0 * 25.4),
         (text.font.styleFlags & LFontDescription::kItalic) ? "italic" : "normal", weight,
         text.anchor >= 0 && text.anchor <= 2 ? kAnchors[text.anchor] : "start");
  const uint32_t flags = text.font.styleFlags;
  if ((flags & (LFontDescription::kUnderline | LFontDescription::kStrikeOut)) ||
      text.extras.overline) {
    Format(out, " text-decoration='%s%s%s'",
           (flags & LFontDescription::kUnderline) ? "underline " : "",
           (flags & LFontDescription::kStrikeOut) ? "line-through " : "",
           text.extras.overline ? "overline" : "");
  } else {
    Put(out, " text-decoration='none'");
  }
  if (text.extras.letterSpacing != 0) {
    Format(out, " letter-spacing='%fmm'", Finite(double(text.extras.letterSpacing) / 96.0 * 25.4));
  }
  // Has to come before the closing bracket, as it adds attributes to the text tag. Its transform
  // and clip then hold for all the spans.
  PaintAttributes(text);
  Put(out, ">");
  // Each span carries its own position and rotation and becomes a tspan, so the text element
  // itself needs no x or y.
  for (const LDrawingTextSpan* span = text.spans.First(); span; span = span->next) {
    Format(out, "<tspan x='%f' y='%f' rotate='%f'>", Finite(span->x), Finite(span->y),
           Finite(span->rotate));
    Escaped(out, span->text);
    Put(out, "</tspan>");
  }
  Put(out, "</text>");
}

void SvgDocumentWriter::Image(const LDrawingImage& image) {
  // Checked before anything is appended, so a picture without data leaves no trace in the
  // document.
  if (image.data.GetSize() == 0) return;
  LStringLongTemplate<char>& out = items_;
  Put(out, "<image");
  Length(out, "x", image.x), Length(out, "y", image.y), Length(out, "width", image.width);
  Length(out, "height", image.height);
  // The item's rectangle is the picture's: no aspect rule may move it.
  Put(out, " preserveAspectRatio='none'");
  LStringLongTemplate<char> base64;
  Base64EncodeToString(image.data.GetData(), image.data.GetSize(), base64, kBase64NoLineBreaks);
  AppendWithHeadroom(out, " xlink:href='data:image/png;base64,", base64.CStr(), base64.Length(),
                     "'");
  // Images do not pass through PaintAttributes, having no stroke or fill to write, so the
  // transform and the clip are added here.
  Put(out, " transform='");
  Matrix(out, image.transform);
  Put(out, "'");
  if (!image.clip.IsEmpty()) Format(out, " clip-path='url(#%s)'", ClipPath(image).c_str());
  Put(out, "/>");
}

}  // namespace

int WriteDrawingPageSVG(LProgressHandler* progress, LStringLongTemplate<char>& out,
                        const LDrawingPage& page) {
  SvgDocumentWriter writer(page);
  return writer.Write(progress, out);
}

// Shared by page formats: write builds the text and this function stores it. A missing path or
// page gives 2 before the writer is called, so the writer can rely on a page.
int SaveDrawingPageText(LProgressHandler* progress, const char* path, const LDrawingPage* page,
                        LDrawingPageTextWriter write) {
  if (!path || !*path || !page) return 2;
  LStringLongTemplate<char> text;
  const int result = write(progress, text, *page);
  // A cancelled or failed writer ends the call here, with its own result and before the file is
  // touched.
  if (result != 0) return result;
  return WriteTextFileLocked(path, text) ? 0 : 2;
}

int SaveDrawingPageAsSVG(LProgressHandler* progress, const char* path, const LDrawingPage* page) {
  return SaveDrawingPageText(progress, path, page, WriteDrawingPageSVG);
}
