/*
 * Turns the painting operations of a PDF page into items of a drawing page: paths, pictures and
 * text spans. An unmasked operation makes its paints from the graphics state, builds an item with
 * a transform into page space, and hands it to AddItem, which attaches the current clip and
 * appends or deletes it. The clip stack is folded into one clip, kept until clipDirty is set.
 * Drawing under a soft mask goes to a raster layer instead, which Flush turns into a picture;
 * AddItem flushes first, so the stacking order holds, and a last Flush must follow the final
 * operation.
 */
#include "pdf/drawing/LPDFDrawingBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "base/strings/LUnicode.h"
#include "base/threads/LProgressHandler.h"
#include "image/conversions/PackedConversions.h"
#include "image/conversions/PremultipliedAlpha.h"
#include "image/model/LImageBuffer.h"
#include "pdf/colour/LPDFImage.h"
#include "pdf/colour/LPDFPattern.h"
#include "pdf/colour/LPDFShading.h"
#include "pdf/content/LPDFRasterDevice.h"
#include "pdf/content/LPDFResources.h"
#include "pdf/drawing/LPDFPatternPaints.h"
#include "pdf/fonts/LPDFFont.h"
#include "vector/LDrawingItems.h"
#include "vector/LDrawingMatrix.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingPicture.h"

namespace {

constexpr double kInf = 1e300;
// Page units within which a box edge counts as lying on another.
constexpr double kBoxTolerance = 1e-3;
// Pictures of shadings are kept below this many pixels a side.
constexpr int kMaxPictureSide = 4096;

// Guards the inversions and float conversions further on. The finite test comes first because a
// NaN determinant would pass the comparison with 1e-12. A scale of 1e-7 both ways has a
// determinant of 1e-14 and is refused.
bool IsUsable(const LPDFMatrix& m) {
  const double det = m.A() * m.D() - m.B() * m.C();
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  for (double v : {m.A(), m.B(), m.C(), m.D(), m.E(), m.F()})
    if (!std::isfinite(v) || std::fabs(v) > 1e9) return false;
  return true;
}

// The six affine values go into a 4 x 4 matrix with the translation in cells 12 and 13; the other
// cells stay identity. FromFloatMatrix reads back the same six cells.
void ToFloatMatrix(const LPDFMatrix& m, float out[16]) {
  SetDrawingMatrixIdentity(out);
  out[0] = static_cast<float>(m.A());
  out[1] = static_cast<float>(m.B());
  out[4] = static_cast<float>(m.C());
  out[5] = static_cast<float>(m.D());
  out[12] = static_cast<float>(m.E());
  out[13] = static_cast<float>(m.F());
}

LPDFMatrix FromFloatMatrix(const float m[16]) {
  return LPDFMatrix(m[0], m[1], m[4], m[5], m[12], m[13]);
}

uint8_t AlphaByte(double alpha) {
  // fmax returns the other operand for a NaN, so an undefined alpha becomes 0 instead of an
  // undefined cast. 0.5 gives 127.
  const double a = std::fmin(std::fmax(alpha, 0.0), 1.0);
  return static_cast<uint8_t>(a * 255);  // truncated
}

void SetSolid(LDrawingPaint* paint, const LRGBColor& rgb, double alpha) {
  paint->kind = LDrawingPaint::kSolid;
  paint->colour.red = rgb.red;
  paint->colour.green = rgb.green;
  paint->colour.blue = rgb.blue;
  paint->colour.alpha = AlphaByte(alpha);
}

// The box starts inside out, so the first point added sets all four edges, and BoxIsEmpty holds
// for it until then.
void EmptyBox(double b[4]) { b[0] = b[1] = kInf, b[2] = b[3] = -kInf; }

void AddToBox(double b[4], double x, double y) {
  b[0] = std::fmin(b[0], x), b[1] = std::fmin(b[1], y);
  b[2] = std::fmax(b[2], x), b[3] = std::fmax(b[3], y);
}

// Written as negated comparisons so that NaN edges count as empty too. A box without width or
// height is empty as well, which matters for the bounds of level or upright lines.
bool BoxIsEmpty(const double b[4]) { return !(b[2] > b[0]) || !(b[3] > b[1]); }

// Boxes that do not overlap leave an inverted result, which BoxIsEmpty reports; callers test for
// that afterwards.
void IntersectBox(double into[4], const double b[4]) {
  into[0] = std::fmax(into[0], b[0]), into[1] = std::fmax(into[1], b[1]);
  into[2] = std::fmin(into[2], b[2]), into[3] = std::fmin(into[3], b[3]);
}

bool BoxInside(const double inner[4], const double outer[4]) {
  return inner[0] >= outer[0] - kBoxTolerance && inner[1] >= outer[1] - kBoxTolerance &&
         inner[2] <= outer[2] + kBoxTolerance && inner[3] <= outer[3] + kBoxTolerance;
}

// The comparisons are strict: boxes that merely share an edge do not meet.
bool BoxesMeet(const double a[4], const double b[4]) {
  return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

// Every point of the path (control points included) mapped by m.
void PathBox(const LPDFPath& path, const LPDFMatrix& m, double b[4]) {
  EmptyBox(b);
  auto add = [&](const LPDFPoint& p) {
    double x, y;
    m.Apply(p.x, p.y, &x, &y);
    AddToBox(b, x, y);
  };
  // A cubic lies within the hull of its control points, so the box may be larger than the curve
  // but does not cut it. The start point counts even when the path opens with a Move elsewhere.
  add(path.start);
  for (const LPDFPathSegment& s : path.segments) {
    if (s.kind == LPDFPathSegment::Close) continue;
    const int n = s.kind == LPDFPathSegment::Curve ? 3 : 1;
    for (int i = 0; i < n; ++i) add(s.points[i]);
  }
}

// The clip path as an upright rectangle of page space, when it is one (a "re" or four lines
// along the axes): box receives it.
bool ClipAsBox(const LPDFClipRecord& record, double box[4]) {
  const LPDFPath& path = record.path;
  const auto& segs = path.segments;
  uint64_t n = segs.size;
  while (n > 0 && segs[n - 1].kind == LPDFPathSegment::Close) --n;
  // With trailing closes dropped, n is 4 for a Move and three Lines, and 5 when a fourth Line runs
  // back to the start.
  if (n < 4 || n > 5 || segs[0].kind != LPDFPathSegment::Move) return false;
  double x[5], y[5];
  for (uint64_t i = 0; i < n; ++i) {
    if (i > 0 && segs[i].kind != LPDFPathSegment::Line) return false;
    // The corners are tested after mapping, so what counts is the shape on the page: a rectangle
    // turned by 90 degrees still passes, one turned by 45 degrees does not.
    record.ctm.Apply(segs[i].points[0].x, segs[i].points[0].y, &x[i], &y[i]);
  }
  if (n == 5 && (std::fabs(x[4] - x[0]) > kBoxTolerance || std::fabs(y[4] - y[0]) > kBoxTolerance))
    return false;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    // An edge is refused when both coordinates change along it; one of them has to stay within the
    // tolerance.
    if (std::fabs(x[i] - x[j]) > kBoxTolerance && std::fabs(y[i] - y[j]) > kBoxTolerance)
      return false;
  }
  EmptyBox(box);
  for (int i = 0; i < 4; ++i) AddToBox(box, x[i], y[i]);
  // Four axis-parallel edges that close make a rectangle only when opposite corners differ in
  // both coordinates.
  return std::fabs(x[0] - x[2]) > kBoxTolerance || std::fabs(y[0] - y[2]) > kBoxTolerance ||
         BoxIsEmpty(box);
}

// The path mapped into page space.
void AppendPagePath(LGuiPath& out, const LPDFPath& path, const LPDFMatrix& m) {
  auto map = [&](const LPDFPoint& p, float v[2]) {
    double x, y;
    m.Apply(p.x, p.y, &x, &y);
    v[0] = static_cast<float>(x), v[1] = static_cast<float>(y);
  };
  // Holds the current point in page space, updated after each segment, so that a Line or Curve met
  // while no figure is open can begin one there.
  float start[2];
  map(path.start, start);
  for (const LPDFPathSegment& s : path.segments) {
    float p[3][2];
    switch (s.kind) {
      case LPDFPathSegment::Move:
        map(s.points[0], p[0]);
        out.MoveTo(p[0]);
        break;
      case LPDFPathSegment::Line:
        if (!out.figureOpen) out.MoveTo(start);
        map(s.points[0], p[0]);
        out.LineTo(p[0]);
        break;
      case LPDFPathSegment::Curve:
        if (!out.figureOpen) out.MoveTo(start);
        for (int i = 0; i < 3; ++i) map(s.points[i], p[i]);
        out.AddBezier(p[0], p[1], p[2]);
        break;
      default:
        out.CloseFigure();
        break;
    }
    map(s.End(), start);
  }
}

using Polygon = std::vector<std::pair<double, double>>;

// The figures of the path as polygons (cubics cut into 16 lines each).
std::vector<Polygon> Flatten(const LGuiPath& path) {
  std::vector<Polygon> out;
  // A Bezier segment stores its new points without the one it starts from, so the last point
  // reached is carried along here.
  double cx = 0, cy = 0;
  for (size_t i = 0; i < path.GetSegmentCount(); ++i) {
    const LGuiPathSegment& s = path.GetSegment(i);
    const float* p = s.GetPoints();
    const uint64_t n = s.GetPointCount();
    // Each start opens a new polygon; lines and curves before the first start have nowhere to go
    // and are dropped.
    if (s.type == LGuiPathSegment::kStart && n >= 1) {
      out.emplace_back();
      out.back().emplace_back(p[0], p[1]);
      cx = p[0], cy = p[1];
    } else if ((s.type == LGuiPathSegment::kLine || s.type == LGuiPathSegment::kPolyline) &&
               !out.empty()) {
      for (uint64_t k = 0; k < n; ++k) {
        out.back().emplace_back(p[2 * k], p[2 * k + 1]);
        cx = p[2 * k], cy = p[2 * k + 1];
      }
    } else if ((s.type == LGuiPathSegment::kBezier || s.type == LGuiPathSegment::kPolyBezier) &&
               !out.empty()) {
      // Control points are taken in whole triples; one or two left over are ignored.
      for (uint64_t k = 0; k + 3 <= n; k += 3) {
        const float* q = p + 2 * k;
        // Step 0 is left out because that point is already in the polygon; step 16 gives t = 1,
        // the curve's end. Halfway, at t = 0.5, the weights are 1/8, 3/8, 3/8 and 1/8.
        for (int step = 1; step <= 16; ++step) {
          const double t = step / 16.0, u = 1 - t;
          const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          out.back().emplace_back(a * cx + b * q[0] + c * q[2] + d * q[4],
                                  a * cy + b * q[1] + c * q[3] + d * q[5]);
        }
        cx = q[4], cy = q[5];
      }
    }
  }
  return out;
}

// One polygon cut to the box (Sutherland-Hodgman): a convex window keeps the fill of every
// figure under either rule.
Polygon ClipPolygon(const Polygon& in, const double box[4]) {
  Polygon current = in;
  // Each pass cuts the previous pass's result against one side of the box: left, low y, right,
  // high y. A polygon that has become empty ends the loop early.
  for (int edge = 0; edge < 4 && !current.empty(); ++edge) {
    auto inside = [&](const std::pair<double, double>& p) {
      switch (edge) {
        case 0: return p.first >= box[0];
        case 1: return p.second >= box[1];
        case 2: return p.first <= box[2];
        default: return p.second <= box[3];
      }
    };
    // The point where the line from a to b meets the current side. For a = (0, 0), b = (10, 5) and
    // a bound of x = 4, t is 0.4 and the result (4, 2). It is called for points on opposite sides,
    // so da is not 0 there; the test guards the division.
    auto cross = [&](const std::pair<double, double>& a, const std::pair<double, double>& b) {
      const double bound = edge == 0 ? box[0] : edge == 1 ? box[1] : edge == 2 ? box[2] : box[3];
      const bool vertical = edge == 0 || edge == 2;
      const double da = vertical ? b.first - a.first : b.second - a.second;
      const double t = da == 0 ? 0 : (bound - (vertical ? a.first : a.second)) / da;
      return std::make_pair(a.first + t * (b.first - a.first), a.second + t * (b.second - a.second));
    };
    Polygon next;
    for (size_t i = 0; i < current.size(); ++i) {
      const auto& a = current[i];
      // The index wraps, so the last point joins the first and the polygon counts as closed.
      const auto& b = current[(i + 1) % current.size()];
      const bool ina = inside(a), inb = inside(b);
      // Leaving the box adds a and then the crossing; entering adds the crossing alone, and b
      // follows on its own turn.
      if (ina) next.push_back(a);
      if (ina != inb) next.push_back(cross(a, b));
    }
    current.swap(next);
  }
  return current;
}

// The shading drawn into pixels over a page-space box at the given pixels per unit; pixelToPage
// maps the picture's pixels (row 0 on top in page space) back. False when nothing was drawn.
bool RasterizeShadingBox(const LPDFShading& shading, const LPDFMatrix& toPage, const double box[4],
                         double scale, LImageBuffer& out, LPDFMatrix* pixelToPage) {
  if (BoxIsEmpty(box) || !IsUsable(toPage)) return false;
  const double bw = box[2] - box[0], bh = box[3] - box[1];
  // Lowers the scale until neither side needs more than kMaxPictureSide pixels: a box 10000 units
  // wide asked for at scale 1 is drawn at 0.4096.
  scale = std::fmin(scale, std::fmin(kMaxPictureSide / bw, kMaxPictureSide / bh));
  const int w = std::max(1, static_cast<int>(std::ceil(bw * scale)));
  const int h = std::max(1, static_cast<int>(std::ceil(bh * scale)));
  if (!out.Create(w, h, PixelFormatBGRA32)) return false;
  // Pixels the shading does not reach must stay transparent, so the picture starts cleared.
  out.ZeroPixels();
  // The box's corner lands on pixel (0, 0) and page units become pixels; pixelToPage below is the
  // inverse of this last step.
  const LPDFMatrix toPixels =
      toPage.Then(LPDFMatrix(scale, 0, 0, scale, -box[0] * scale, -box[1] * scale));
  double m[6];
  toPixels.GetAffine(m);
  if (shading.Rasterize(out, m, false) != 0) return false;
  *pixelToPage = LPDFMatrix(1 / scale, 0, 0, 1 / scale, box[0], box[1]);
  return true;
}

// Straight alpha scaled by a fill opacity below 1; 24-bit pictures gain an alpha channel.
bool ApplyOpacity(LImageBuffer& image, double alpha) {
  // An alpha of 1 or more leaves the pixels untouched, and so does a NaN, for which the comparison
  // fails.
  if (!(alpha < 1)) return true;
  const int w = image.GetWidth(), h = image.GetHeight();
  if (image.GetPixelFormat() == PixelFormatBGR24) {
    LImageBuffer withAlpha;
    if (!withAlpha.Create(w, h, PixelFormatBGRA32) ||
        !ConvertPackedRows(PixelFormatBGR24, image.GetPixels(), image.GetStride(), PixelFormatBGRA32,
                           withAlpha.GetWritablePixels(), withAlpha.GetStride(), w, h))
      return false;
    image.MoveFrom(withAlpha);
  }
  // Any other pixel format goes through unchanged and counts as success.
  if (image.GetPixelFormat() != PixelFormatBGRA32) return true;
  const uint32_t k = AlphaByte(alpha);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = image.GetWritablePixels() + image.GetStride() * y;
    // Adding 127 rounds to the nearest value: an alpha of 200 under k = 127 gives (25400 + 127) /
    // 255 = 100.
    for (int x = 0; x < w; ++x, p += 4) p[3] = static_cast<uint8_t>((p[3] * k + 127) / 255);
  }
  return true;
}

// Pictures enlarged this much or more keep their pixels sharp (when the file does not ask for
// smoothing): renderers smooth what they enlarge, so such a picture is enlarged here, each pixel
// a block, up to this size.
constexpr double kSharpEnlargement = 4;
constexpr int kMaxSharpSide = 2048;

// Each pixel repeated k x k times.
bool EnlargeBlocks(LImageBuffer& image, int k) {
  const int format = image.GetPixelFormat();
  const int bpp = format == PixelFormatBGRA32 ? 4 : format == PixelFormatBGR24 ? 3 : 0;
  // An unsupported format or a factor below 2 leaves the picture as it is. DrawImage ignores the
  // result and places the picture at its own size.
  if (bpp == 0 || k < 2) return false;
  const int w = image.GetWidth(), h = image.GetHeight();
  LImageBuffer large;
  if (!large.Create(w * k, h * k, format)) return false;
  for (int y = 0; y < h * k; ++y) {
    // The integer division repeats source rows: with k = 3, rows 0 to 2 read row 0 and rows 3 to 5
    // read row 1.
    const uint8_t* s = image.GetPixels() + image.GetStride() * (y / k);
    uint8_t* d = large.GetWritablePixels() + large.GetStride() * y;
    for (int x = 0; x < w; ++x)
      for (int r = 0; r < k; ++r, d += bpp) memcpy(d, s + bpp * x, bpp);
  }
  return image.MoveFrom(large);
}

// The Unicode character of a code of the standard Symbol font where a span can show it: its
// Greek letters and the signs it shares with ASCII (0: none; the glyph is drawn as an outline).
// The font's own encoding answers with the code itself, which no installed face draws as the
// Symbol glyph.
uint16_t SymbolCharacter(uint32_t code) {
  // Indexed by the letter's distance from 'A', since Symbol places its Greek letters on Latin
  // codes: 'C' takes entry 2, 0x03A7, a capital chi.
  static const uint16_t kUpper[26] = {0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393,
                                      0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D,
                                      0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5,
                                      0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396};
  static const uint16_t kLower[26] = {0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
                                      0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD,
                                      0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5,
                                      0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6};
  if (code >= 'A' && code <= 'Z') return kUpper[code - 'A'];
  if (code >= 'a' && code <= 'z') return kLower[code - 'a'];
  if (code < 0x20 || code > 0x7D) return 0;
  // Codes whose Symbol glyph can be shown by the same ASCII character. Others in the range, such
  // as '$', return 0, which sends ShowText to the outline.
  static const char kShared[] = " !#%&(),./0123456789:;<=>?[]_{|}+";
  for (const char* c = kShared; *c; ++c)
    if (static_cast<uint32_t>(*c) == code) return static_cast<uint16_t>(code);
  return 0;
}

}  // namespace

LPDFDrawingBuilder::LPDFDrawingBuilder(LDrawingPage* target, LPDFFontProvider* fontProvider)
    : page(target), fonts(fontProvider) {}

// Drawing still waiting in the layer is dropped here and not added to the page, so Flush has to
// come before.
LPDFDrawingBuilder::~LPDFDrawingBuilder() {
  // The layer's device paints into the pixels: it goes first.
  layer.reset();
  layerPixels.reset();
}

void LPDFDrawingBuilder::SetPageMatrix(const LPDFMatrix& m) {
  // The current matrix and the base matrix are set together: SyncLayer starts from the base, and
  // so do tiling patterns without a saved graphics state.
  if (state) state->ctm = m;
  SetBaseMatrix(m);
}

void LPDFDrawingBuilder::ResetToPage(const LPDFMatrix& m) {
  // The masked drawing belongs to the old state, so it is put on the page before the states are
  // reset. The cached paints and font flags below describe that old state and must go too.
  Flush();
  ResetStates(m);
  pendingFill.reset(), pendingStroke.reset();
  patternFill.reset(), patternStroke.reset();
  patternFillTried = patternStrokeTried = false;
  textClip.reset();
  fontEmbedded = fontSymbol = fontDingbats = false;
  clipDirty = true;
}

// ---------------------------------------------------------------------------------------------
// Clips

void LPDFDrawingBuilder::UpdateClip() {
  // Folds the clip stack into one page-space clip. Rectangles are intersected into a box and other
  // shapes are collected; the outcome is no clip, an empty one that hides everything, or
  // pendingClip with its bounds in clipBox. The flag is cleared first, so the early returns count
  // as finished results as well.
  clipDirty = false;
  clipKind = ClipKind::kNone;
  clipIsBox = false;
  pendingClip.Clear();
  pendingClip.figureOpen = false;
  if (!page || clips.size == 0) return;
  // Starts without bounds, so the first rectangle sets the box and a stack without rectangles
  // leaves it open.
  double box[4] = {-kInf, -kInf, kInf, kInf};
  std::vector<const LPDFClipRecord*> shapes;
  for (const LPDFClipRecord* r : clips) {
    // A clip under a singular matrix has no area.
    if (!IsUsable(r->ctm)) {
      clipKind = ClipKind::kEmpty;
      return;
    }
    double b[4];
    if (ClipAsBox(*r, b))
      IntersectBox(box, b);
    else
      shapes.push_back(r);
  }
  const double pageBox[4] = {0, 0, page->width, page->height};
  // With rectangles alone the result is exact, and clipIsBox lets AttachClip leave the clip off
  // items that lie wholly inside it.
  if (shapes.empty()) {
    if (BoxIsEmpty(box)) {
      clipKind = ClipKind::kEmpty;
      return;
    }
    // Producers clip to the page itself; such a clip changes nothing.
    if (BoxInside(pageBox, box)) return;
    memcpy(clipBox, box, sizeof clipBox);
    clipIsBox = true;
    clipKind = ClipKind::kPath;
    pendingClip.MoveTo(float(box[0]), float(box[1]));
    pendingClip.LineTo(float(box[2]), float(box[1]));
    pendingClip.LineTo(float(box[2]), float(box[3]));
    pendingClip.LineTo(float(box[0]), float(box[3]));
    pendingClip.CloseFigure();
    pendingClip.winding = true;
    return;
  }
  // The model holds one clip path per item: the smallest shape stands for the others, which
  // still bound it by their boxes.
  size_t chosen = 0;
  double chosenBox[4];
  double smallest = kInf;
  // The boxes of all shapes are kept, because those not chosen still cut the result by their
  // bounds.
  std::vector<std::array<double, 4>> boxes(shapes.size());
  for (size_t i = 0; i < shapes.size(); ++i) {
    PathBox(shapes[i]->path, shapes[i]->ctm, boxes[i].data());
    // A shape without area counts as 0 and is chosen over any with area; its empty box then makes
    // the whole clip empty below.
    const double area = BoxIsEmpty(boxes[i].data())
                            ? 0
                            : (boxes[i][2] - boxes[i][0]) * (boxes[i][3] - boxes[i][1]);
    if (area < smallest) smallest = area, chosen = i;
  }
  // With shapes bounded by (0, 0, 100, 100) and (50, 50, 200, 200), the first has the smaller
  // area, 10000 against 22500. It gives the outline, and the second narrows it to 50...100 both
  // ways.
  for (size_t i = 0; i < shapes.size(); ++i)
    if (i != chosen) IntersectBox(box, boxes[i].data());
  memcpy(chosenBox, boxes[chosen].data(), sizeof chosenBox);
  LGuiPath shape;
  AppendPagePath(shape, shapes[chosen]->path, shapes[chosen]->ctm);
  const bool nonzero = shapes[chosen]->nonzero;
  double bounds[4];
  memcpy(bounds, chosenBox, sizeof bounds);
  IntersectBox(bounds, box);
  if (BoxIsEmpty(bounds)) {
    clipKind = ClipKind::kEmpty;
    return;
  }
  memcpy(clipBox, bounds, sizeof clipBox);
  clipKind = ClipKind::kPath;
  // A shape the box does not cut keeps its curves exactly.
  if (BoxInside(chosenBox, box)) {
    pendingClip = shape;
  } else {
    // Cut to the rectangles: straight edges stand for the curves there.
    for (const Polygon& polygon : Flatten(shape)) {
      const Polygon cut = ClipPolygon(polygon, box);
      // Fewer than three points enclose no area.
      if (cut.size() < 3) continue;
      pendingClip.MoveTo(float(cut[0].first), float(cut[0].second));
      for (size_t i = 1; i < cut.size(); ++i)
        pendingClip.LineTo(float(cut[i].first), float(cut[i].second));
      pendingClip.CloseFigure();
    }
    // The bounds overlapped, but no part of the shape itself lies in the box, so nothing can show.
    if (pendingClip.IsEmpty()) {
      clipKind = ClipKind::kEmpty;
      return;
    }
  }
  // Set last because the assignment from shape above overwrites the flag, and the cut figures need
  // the same fill rule as the original.
  pendingClip.winding = nonzero;
}

// Gives the item the current clip in its own space. False means that the item cannot show or
// cannot be clipped, and AddItem then deletes it. pageBounds is the item's box in page space, or
// null when it is not known, as for text.
bool LPDFDrawingBuilder::AttachClip(LDrawingItem* item, const double* pageBounds) {
  if (clipDirty) UpdateClip();
  if (clipKind == ClipKind::kEmpty) return false;
  if (pageBounds && page) {
    const double pageBox[4] = {0, 0, page->width, page->height};
    // Comes before the test for no clip, so that items off the page are dropped either way. A box
    // without area proves nothing, so it skips these tests.
    if (!BoxIsEmpty(pageBounds) && !BoxesMeet(pageBounds, pageBox)) return false;
  }
  if (clipKind == ClipKind::kNone) return true;
  if (pageBounds && !BoxIsEmpty(pageBounds)) {
    if (!BoxesMeet(pageBounds, clipBox)) return false;
    // Holds for rectangles alone: lying inside the bounds of another shape does not mean lying
    // inside the shape.
    if (clipIsBox && BoxInside(pageBounds, clipBox)) return true;
  }
  // pendingClip is in page space, but the item's transform applies to its clip too, so the clip is
  // mapped back first. Under a transform that doubles, a page x of 100 is stored as 50.
  LPDFMatrix toItem = FromFloatMatrix(item->transform);
  if (!toItem.Invert()) return false;
  float m[16];
  ToFloatMatrix(toItem, m);
  item->clip = pendingClip;
  item->clip.Transform(m);
  item->clipRule = pendingClip.winding ? 0 : 1;
  return true;
}

// Takes over the item: it ends up on the page or deleted, so the caller must not use it after the
// call.
void LPDFDrawingBuilder::AddItem(LDrawingItem* item, const double* pageBounds) {
  if (!item) return;
  // Masked drawing made so far lies below this item.
  if (layerUsed) Flush();
  if (!page || !AttachClip(item, pageBounds)) {
    delete item;
    return;
  }
  page->AppendItem(item);
}

// ---------------------------------------------------------------------------------------------
// Colours and paints

bool LPDFDrawingBuilder::TakePicturePixels(uint64_t pixels) {
  // A request that does not fit takes nothing, so a smaller one may still pass later: with 100
  // pixels left, 150 is refused and 80 then goes through.
  if (pixels > picturePixelsLeft) return false;
  picturePixelsLeft -= pixels;
  return true;
}

void LPDFDrawingBuilder::FillColorChanged() {
  // A pending paint stands for the space's current colour: "k" and "scn" after "cs" change it.
  if (pendingFill && state) SetSolid(pendingFill.get(), state->fillColour, state->fillAlpha);
}

void LPDFDrawingBuilder::StrokeColorChanged() {
  if (pendingStroke && state) SetSolid(pendingStroke.get(), state->strokeColour, state->strokeAlpha);
}

void LPDFDrawingBuilder::ColorSpaceChanged(bool stroke) {
  (stroke ? patternStroke : patternFill).reset();
  (stroke ? patternStrokeTried : patternFillTried) = false;
  // The cached pattern belonged to the previous space and is gone by now. A DeviceCMYK space gets
  // a pending paint with the colour and opacity of this moment, which MakePaint hands out once.
  LPDFColorSpace* space = state ? (stroke ? state->strokeSpace : state->fillSpace) : nullptr;
  if (!space || space->GetFamily() != kPDFFamilyDeviceCMYK) return;
  std::unique_ptr<LDrawingPaint>& pending = stroke ? pendingStroke : pendingFill;
  pending.reset(new (std::nothrow) LDrawingPaint);
  if (pending)
    SetSolid(pending.get(), stroke ? state->strokeColour : state->fillColour,
             stroke ? state->strokeAlpha : state->fillAlpha);
}

// The mean colour of an unpremultiplied BGRA picture, each pixel weighted by its opacity, and
// its mean opacity (0...1).
static void MeanColour(const LImageBuffer& picture, LRGBColor* colour, double* alpha) {
  uint64_t sum[3] = {0, 0, 0}, weight = 0;
  for (int y = 0; y < picture.GetHeight(); ++y) {
    const uint8_t* row = picture.GetPixels() + picture.GetStride() * y;
    for (int x = 0; x < picture.GetWidth(); ++x) {
      const uint8_t* p = row + 4 * x;
      // Weighting by alpha keeps clear pixels from darkening the mean: an opaque pixel of level
      // 200 beside a fully clear one gives 200, with a mean opacity of 0.5.
      for (int c = 0; c < 3; ++c) sum[c] += uint64_t{p[c]} * p[3];
      weight += p[3];
    }
  }
  const uint64_t pixels = static_cast<uint64_t>(picture.GetWidth()) * static_cast<uint64_t>(picture.GetHeight());
  // Moves the byte level into the high byte of a 16-bit channel: 200 becomes 51200. A fully clear
  // picture has no weight and gives 0.
  auto level = [&](uint64_t v) { return static_cast<uint16_t>(weight ? (v / weight) << 8 : 0); };
  colour->blue = level(sum[0]), colour->green = level(sum[1]), colour->red = level(sum[2]);
  *alpha = pixels ? static_cast<double>(weight) / (255.0 * static_cast<double>(pixels)) : 0;
}

const LDrawingPaint* LPDFDrawingBuilder::PatternPaint(bool stroke) {
  std::unique_ptr<LDrawingPaint>& slot = stroke ? patternStroke : patternFill;
  bool& tried = stroke ? patternStrokeTried : patternFillTried;
  // A pattern that could not be made is remembered as well, so it is not drawn again for every
  // item. ColorSpaceChanged and ResetToPage clear the flag. The paint returned belongs to the slot
  // and lasts until then.
  if (tried) return slot.get();
  tried = true;
  LPDFColorSpace* space = stroke ? state->strokeSpace : state->fillSpace;
  if (!space || space->GetFamily() != kPDFFamilyPattern) return nullptr;
  LPDFMatrix patternMatrix;
  memcpy(patternMatrix.m, static_cast<LPDFPattern*>(space)->GetPatternMatrix(),
         sizeof patternMatrix.m);
  if (space->GetPatternType() == 2) {
    auto* shadingPattern = static_cast<LPDFShadingPattern*>(space);
    slot.reset(CreatePatternPaint(shadingPattern));
    if (!slot) {
      // Function-based and mesh shadings: a picture of the shading over the page.
      LPDFShading* shading = shadingPattern->CreateShading();
      if (!shading) return nullptr;
      // Balanced by the ReleaseRef below; nothing in between may return early.
      TakeFirstRef(shading);
      LPDFMatrix base;
      memcpy(base.m, shadingPattern->GetBaseMatrix(), sizeof base.m);
      // The picture covers the whole page at one pixel per unit, not just the current item,
      // because the cached paint serves later items too.
      const double box[4] = {0, 0, page->width, page->height};
      LImageBuffer picture;
      LPDFMatrix pixelToPage;
      if (RasterizeShadingBox(*shading, patternMatrix.Then(base), box, 1, picture,
                              &pixelToPage)) {
        slot.reset(new (std::nothrow) LDrawingPaint);
        if (slot) {
          slot->kind = LDrawingPaint::kImagePattern;
          slot->patternImage.MoveFrom(picture);
          ToFloatMatrix(pixelToPage, slot->gradientTransform);
        }
      }
      ReleaseRef(&shading);
    }
  } else if (space->GetPatternType() == 1) {
    auto* tiling = static_cast<LPDFTilingPattern*>(space);
    // A tiling pattern is anchored to the matrix of its saved graphics state, or to the base
    // matrix when it has none, and not to the current matrix. Tiles therefore stay in place while
    // the content moves its coordinates.
    const auto* saved = static_cast<const LPDFGraphicsState*>(tiling->GetGraphicsState());
    const LPDFMatrix base = saved ? saved->ctm : GetBaseMatrix();
    const LPDFMatrix toPage = patternMatrix.Then(base);
    const LPDFMatrix toCell =
        toPage.Then(LPDFMatrix(kPictureScale, 0, 0, kPictureScale, 0, 0));
    LImageBuffer cell;
    LPDFMatrix cellToPattern;
    if (!IsUsable(toPage) || !RenderTilingCell(tiling, fonts, toCell, cell, &cellToPattern))
      return nullptr;
    // The tile arrives with premultiplied colours; the paint, MeanColour and the opacity step in
    // MakePaint work on straight alpha.
    for (int y = 0; y < cell.GetHeight(); ++y)
      UnpremultiplyAlphaRow(cell.GetWritablePixels() + cell.GetStride() * y, cell.GetWidth());
    slot.reset(new (std::nothrow) LDrawingPaint);
    if (!slot) return nullptr;
    slot->kind = LDrawingPaint::kImagePattern;
    slot->patternImage.MoveFrom(cell);
    // Pixels of the tile go to pattern space and from there to the page.
    ToFloatMatrix(cellToPattern.Then(toPage), slot->gradientTransform);
  }
  // Worked out once while the picture is at hand, for MakePaint to use when the pixel allowance
  // runs out. Index 0 is the fill and 1 the stroke.
  if (slot && slot->kind == LDrawingPaint::kImagePattern)
    MeanColour(slot->patternImage, &patternMean[stroke], &patternMeanAlpha[stroke]);
  return slot.get();
}

// Fills out from the current colour space. False means that there is nothing to paint with, and
// the caller then sets its paint to none. The spread method is written for patterns alone, so
// callers set a default first.
bool LPDFDrawingBuilder::MakePaint(bool stroke, LDrawingPaint* out, int* spreadMethod) {
  LPDFColorSpace* space = stroke ? state->strokeSpace : state->fillSpace;
  if (!space) return false;
  const double alpha = stroke ? state->strokeAlpha : state->fillAlpha;
  if (space->GetFamily() == kPDFFamilyPattern) {
    const LDrawingPaint* pattern = PatternPaint(stroke);
    if (!pattern) return false;
    // Every item holds its own copy of a tile.
    if (pattern->kind == LDrawingPaint::kImagePattern &&
        !TakePicturePixels(static_cast<uint64_t>(pattern->patternImage.GetWidth()) *
                           static_cast<uint64_t>(pattern->patternImage.GetHeight()))) {
      // A Pattern space's own colour is black: the picture's mean colour stands in.
      SetSolid(out, patternMean[stroke], alpha * patternMeanAlpha[stroke]);
      return true;
    }
    *out = *pattern;
    // The paint was made in page space; the item's space is user space.
    LPDFMatrix toItem = state->ctm;
    if (!toItem.Invert()) return false;
    // The item's transform brings user space to the page, so the inverse of the current matrix is
    // put in here to cancel it; the pattern keeps its place on the page whatever the item's
    // matrix.
    ToFloatMatrix(FromFloatMatrix(pattern->gradientTransform).Then(toItem), out->gradientTransform);
    for (uint64_t i = 0; i < out->stops.stopCount && i < LDrawingPaint::kMaxStops; ++i)
      out->stops.colors[i].alpha = static_cast<uint8_t>(out->stops.colors[i].alpha * AlphaByte(alpha) / 255);
    // A tile (unpremultiplied BGRA, the item's own copy) takes the opacity in its alpha.
    LImageBuffer& tile = out->patternImage;
    if (out->kind == LDrawingPaint::kImagePattern && alpha < 1 && tile.IsValid() && tile.HasPixelMemory()) {
      // The opacity multiplies what the tile has: a pixel alpha of 200 at opacity 0.5 becomes 200
      // * 127 / 255 = 99.
      const uint32_t scale = AlphaByte(alpha);
      for (int y = 0; y < tile.GetHeight(); ++y) {
        uint8_t* row = tile.GetWritablePixels() + tile.GetStride() * y;
        for (int x = 0; x < tile.GetWidth(); ++x) row[4 * x + 3] = static_cast<uint8_t>(row[4 * x + 3] * scale / 255);
      }
    }
    // PDF shadings end in their last colour: no reflection.
    *spreadMethod = LDrawingShape::kSpreadPad;
    return true;
  }
  std::unique_ptr<LDrawingPaint>& pending = stroke ? pendingStroke : pendingFill;
  // The pending paint serves one item and is then dropped; later items take the colour and opacity
  // from the state.
  if (space->GetFamily() == kPDFFamilyDeviceCMYK && pending) {
    out->kind = pending->kind;
    out->colour = pending->colour;
    pending.reset();
    return true;
  }
  SetSolid(out, stroke ? state->strokeColour : state->fillColour, alpha);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Paths

void LPDFDrawingBuilder::FillPathCommands(LDrawingPath* item, const LPDFPath& path,
                                          double bounds[4]) {
  // Tells whether a figure has been begun. A path that starts with a Line or Curve gets a MoveTo
  // to the current point first, since the item's commands would otherwise have no starting point.
  bool written = false;
  auto point = [](const LPDFPoint& p, float* v) {
    v[0] = static_cast<float>(p.x), v[1] = static_cast<float>(p.y);
  };
  LPDFPoint at = path.start;
  for (const LPDFPathSegment& s : path.segments) {
    float v[6];
    switch (s.kind) {
      case LPDFPathSegment::Move:
        point(s.points[0], v);
        item->AppendCommand(LDrawingPathCommand::kMoveTo, v, 2);
        written = true;
        break;
      case LPDFPathSegment::Line:
        if (!written) {
          point(at, v);
          item->AppendCommand(LDrawingPathCommand::kMoveTo, v, 2);
          written = true;
        }
        point(s.points[0], v);
        item->AppendCommand(LDrawingPathCommand::kLineTo, v, 2);
        break;
      case LPDFPathSegment::Curve:
        if (!written) {
          point(at, v);
          item->AppendCommand(LDrawingPathCommand::kMoveTo, v, 2);
          written = true;
        }
        for (int i = 0; i < 3; ++i) point(s.points[i], v + 2 * i);
        item->AppendCommand(LDrawingPathCommand::kCubicTo, v, 6);
        break;
      case LPDFPathSegment::Close:
        // A second close in a row ("re" then "f") closes nothing more.
        if (written && item->commands.Last() &&
            item->commands.Last()->type != LDrawingPathCommand::kClose)
          item->AppendCommand(LDrawingPathCommand::kClose, nullptr, 0);
        break;
      default:
        break;
    }
    at = s.End();
  }
  // The commands stay in user space, but the bounds are in page space, where AttachClip compares
  // them.
  PathBox(path, state->ctm, bounds);
}

// Returns true also when nothing is drawn: a path that cannot show, or memory that runs out, does
// not stop the page.
bool LPDFDrawingBuilder::DrawPath(LPDFPath* path, bool stroke, bool fill, bool nonzero) {
  if (!path || !page || !state) return true;
  if (Masked()) {
    // The layer has a state of its own, so it is brought up to date before drawing; layerUsed
    // tells Flush that there is something to collect.
    SyncLayer();
    layer->DrawPath(path, stroke, fill, nonzero);
    layerUsed = true;
    return true;
  }
  // Moves and closes alone paint nothing.
  bool drawable = false;
  for (const LPDFPathSegment& s : path->segments)
    if (s.kind == LPDFPathSegment::Line || s.kind == LPDFPathSegment::Curve) drawable = true;
  if (!drawable || !IsUsable(state->ctm)) return true;
  auto* item = new (std::nothrow) LDrawingPath;
  if (!item) return true;
  // The points keep their user-space values and the current matrix becomes the item's transform,
  // so lengths such as the stroke width are given in user space too.
  ToFloatMatrix(state->ctm, item->transform);
  int spread = LDrawingShape::kSpreadPad;
  if (fill && MakePaint(false, &item->fill, &spread)) {
    item->spreadMethod = spread;
    item->fillRule = nonzero ? LDrawingShape::kNonZeroRule : LDrawingShape::kEvenOddRule;
  } else {
    // Clearing fill as well makes the stroke's spread method count below and lets an item without
    // any paint be dropped.
    item->fill.kind = LDrawingPaint::kNone;
    fill = false;
  }
  if (stroke && MakePaint(true, &item->stroke, &spread)) {
    // An item has one spread method for both paints, and the fill's has precedence.
    if (!fill) item->spreadMethod = spread;
    // Widths in units of the page, as the device draws them in pixels.
    const double scale = state->ctm.GetScale();
    // The width is adjusted in page units and then taken back to user space, because the item's
    // transform scales it again. A width of 2 under a scale of 0.5 is judged as 1; if that stays,
    // 2 is stored.
    item->strokeWidth = static_cast<float>(PDFDrawnLineWidth(state->lineWidth * scale) / scale);
    item->miterLimit = static_cast<float>(state->miterLimit >= 1 ? state->miterLimit : 1);
    static const int kCaps[3] = {LDrawingShape::kButtCap, LDrawingShape::kRoundCap,
                                 LDrawingShape::kSquareCap};
    static const int kJoins[3] = {LDrawingShape::kMiterJoin, LDrawingShape::kRoundJoin,
                                  LDrawingShape::kBevelJoin};
    // Values outside 0 to 2 fall back to the butt cap, and below to the miter join.
    item->lineCap = kCaps[state->lineCap >= 0 && state->lineCap <= 2 ? state->lineCap : 0];
    item->lineJoin = kJoins[state->lineJoin >= 0 && state->lineJoin <= 2 ? state->lineJoin : 0];
    // Lines thinner than 1/1024 of a page unit are drawn solid. The local array has kMaxDashes
    // places, so dashCount must not exceed that.
    if (state->dashCount > 0 && state->lineWidth * scale >= 1.0 / 1024) {
      float dashes[LPDFGraphicsState::kMaxDashes];
      for (int i = 0; i < state->dashCount; ++i) dashes[i] = static_cast<float>(state->dashes[i]);
      if (item->SetDashes(dashes, static_cast<uint64_t>(state->dashCount)))
        item->dashStyle = LDrawingShape::kCustomDashes;
    }
  } else {
    item->stroke.kind = LDrawingPaint::kNone;
    stroke = false;
  }
  if (!fill && !stroke) {
    delete item;
    return true;
  }
  double bounds[4];
  FillPathCommands(item, *path, bounds);
  if (stroke) {
    // A generous margin, for a box too small would drop visible strokes. A miter reaches half the
    // width times the limit, and the full width is used here: 2 units with a limit of 10 give 20
    // where 10 would do. The factor 1.5 covers round and bevel joins and the caps.
    const double pad = item->strokeWidth * state->ctm.GetScale() *
                       (item->lineJoin == LDrawingShape::kMiterJoin ? item->miterLimit : 1.5);
    bounds[0] -= pad, bounds[1] -= pad, bounds[2] += pad, bounds[3] += pad;
  }
  AddItem(item, bounds);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Images and shadings

int LPDFDrawingBuilder::DrawImage(LProgressHandler* progress, LPDFImage* image) {
  // Returns 0 when done or when there is nothing to show, 1 when cancelled and 2 on failure.
  if (!image || !page) return 2;
  if (progress && progress->IsCancelled()) return 1;
  if (!state || !IsUsable(state->ctm)) return 0;
  if (image->GetWidth() < 1 || image->GetHeight() < 1) return 0;
  if (Masked()) {
    SyncLayer();
    layerUsed = true;
    return layer->DrawImage(progress, image);
  }
  image->SetPixelBudget(kImagePixelBudget);
  const uint64_t wanted = static_cast<uint64_t>(image->GetWidth()) * image->GetHeight();
  // A large picture is charged no more than the budget just given to its decoder. When the page's
  // allowance is used up, the picture is left out and the result is still 0, so the page goes on.
  if (!TakePicturePixels(wanted < kImagePixelBudget ? wanted : kImagePixelBudget)) return 0;
  LImageBuffer pixels;
  int result;
  {
    LDefaultProgressHandler quiet;
    LProgressRange range(progress ? progress : &quiet, 0, 0.4);
    // A stencil mask has no colours of its own and is painted in the current fill colour.
    result = image->IsImageMask() ? image->DecodeStencilMask(&range, pixels, state->fillColour)
                                  : image->Decode(&range, pixels);
  }
  if (result != 0) return result;
  if (!pixels.IsValid() || !pixels.HasPixelMemory()) return 0;
  if (progress && progress->IsCancelled()) return 1;
  // The opacity goes into the pixels themselves, ahead of the enlargement, so fewer pixels have to
  // be changed.
  if (!ApplyOpacity(pixels, state->fillAlpha)) return 2;
  if (!image->interpolate) {
    // Page units covered by one pixel, taking the direction with less enlargement: 10 x 10 pixels
    // over 100 x 80 units give 8.
    const double perPixel =
        std::fmin(std::hypot(state->ctm.A(), state->ctm.B()) / pixels.GetWidth(),
                  std::hypot(state->ctm.C(), state->ctm.D()) / pixels.GetHeight());
    if (perPixel >= kSharpEnlargement) {
      const int longest = std::max(pixels.GetWidth(), pixels.GetHeight());
      // Twice the enlargement, as far as the longest side allows. In the example with 8, k is the
      // smaller of 16 and 2048 / 10 = 204, so the picture becomes 160 x 160. A side above 2048
      // gives 0, which EnlargeBlocks refuses.
      const int k = static_cast<int>(std::fmin(std::ceil(perPixel) * 2, kMaxSharpSide / longest));
      EnlargeBlocks(pixels, k);
    }
  }
  // Read after the enlargement, so that the placement below fits the final pixel count to the same
  // unit square.
  const int w = pixels.GetWidth(), h = pixels.GetHeight();
  auto* item = new (std::nothrow) LDrawingImage;
  if (!item) return 2;
  item->width.value = static_cast<float>(w);
  item->height.value = static_cast<float>(h);
  // Pixels to the unit square with y upwards, then user space to the page.
  const LPDFMatrix placement = LPDFMatrix(1.0 / w, 0, 0, -1.0 / h, 0, 1).Then(state->ctm);
  ToFloatMatrix(placement, item->transform);
  if (!EncodeDrawingPicture(pixels, &item->data)) {
    delete item;
    return 2;
  }
  double bounds[4];
  EmptyBox(bounds);
  // The picture fills the unit square of user space; its four mapped corners give the page-space
  // bounds, also when it is turned or skewed.
  const double cx[4] = {0, 1, 1, 0}, cy[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    double x, y;
    state->ctm.Apply(cx[i], cy[i], &x, &y);
    AddToBox(bounds, x, y);
  }
  AddItem(item, bounds);
  return 0;
}

void LPDFDrawingBuilder::AddShadingPicture(const LPDFShading& shading, const LPDFMatrix& toPage,
                                           const double box[4]) {
  const double scale = kPictureScale / 2;
  // Charged before anything is drawn and before RasterizeShadingBox lowers the scale of a large
  // box, so the charge can exceed the pixels made. When refused, the shading is left out.
  if (!TakePicturePixels(static_cast<uint64_t>(std::ceil((box[2] - box[0]) * scale)) *
                         static_cast<uint64_t>(std::ceil((box[3] - box[1]) * scale))))
    return;
  LImageBuffer picture;
  LPDFMatrix pixelToPage;
  if (!RasterizeShadingBox(shading, toPage, box, scale, picture, &pixelToPage)) return;
  if (!ApplyOpacity(picture, state->fillAlpha)) return;
  auto* item = new (std::nothrow) LDrawingImage;
  if (!item) return;
  item->width.value = static_cast<float>(picture.GetWidth());
  item->height.value = static_cast<float>(picture.GetHeight());
  ToFloatMatrix(pixelToPage, item->transform);
  if (!EncodeDrawingPicture(picture, &item->data)) {
    delete item;
    return;
  }
  AddItem(item, box);
}

void LPDFDrawingBuilder::PaintFillShading() {
  if (!page || !state || !state->fillShading || !IsUsable(state->ctm)) return;
  if (Masked()) {
    SyncLayer();
    layer->PaintFillShading();
    layerUsed = true;
    return;
  }
  LPDFShading* shading = new (std::nothrow) LPDFShading(state->fillShading);
  if (!shading) return;
  // Released at the end of the method; the branches in between must not return early.
  TakeFirstRef(shading);
  // The shading fills the clip (within the page): only that part can show.
  if (clipDirty) UpdateClip();
  double box[4] = {0, 0, page->width, page->height};
  // For a clip that is not a rectangle this is its bounding box; AddItem then attaches the shape
  // itself.
  if (clipKind == ClipKind::kPath) IntersectBox(box, clipBox);
  if (clipKind != ClipKind::kEmpty && !BoxIsEmpty(box)) {
    // Types 2 and 3, axial and radial, can become a gradient that stays sharp at any size. The
    // other types are drawn as a picture.
    const int type = shading->GetType();
    LDrawingPaint* paint =
        (type == 2 || type == 3) ? CreateShadingPaint(*shading, state->ctm.m) : nullptr;
    if (paint) {
      auto* item = new (std::nothrow) LDrawingPath;
      if (item) {
        LGuiPath area;
        // The rectangle is in page coordinates and the paint was made with the current matrix, so
        // the item gets no transform of its own here.
        area.MoveTo(float(box[0]), float(box[1]));
        area.LineTo(float(box[2]), float(box[1]));
        area.LineTo(float(box[2]), float(box[3]));
        area.LineTo(float(box[0]), float(box[3]));
        area.CloseFigure();
        item->AppendGuiPath(area);
        item->fill = *paint;
        for (uint64_t i = 0; i < item->fill.stops.stopCount && i < LDrawingPaint::kMaxStops; ++i)
          item->fill.stops.colors[i].alpha = static_cast<uint8_t>(
              item->fill.stops.colors[i].alpha * AlphaByte(state->fillAlpha) / 255);
        item->spreadMethod = LDrawingShape::kSpreadPad;
        item->stroke.kind = LDrawingPaint::kNone;
        AddItem(item, box);
      }
      // The item holds its own copy, so the paint is freed whether or not the item could be made.
      delete paint;
    } else if (type != 2 && type != 3) {
      AddShadingPicture(*shading, state->ctm, box);
    }
  }
  ReleaseRef(&shading);
}

// ---------------------------------------------------------------------------------------------
// Text

void LPDFDrawingBuilder::FontChanged() {
  // Cleared first, so that a state without a font does not keep the flags of the previous one.
  // ShowText uses them to choose between spans and outlines; the two font names count just for
  // fonts that are not embedded.
  fontEmbedded = fontSymbol = fontDingbats = false;
  if (!state || !state->font) return;
  fontEmbedded = state->font->IsEmbedded();
  fontSymbol = !fontEmbedded && strcmp(state->font->GetName(), "Symbol") == 0;
  fontDingbats = !fontEmbedded && strcmp(state->font->GetName(), "ZapfDingbats") == 0;
  // Resolves the face and with it the family and style the spans name.
  state->font->HasGlyphFace();
}

// Starts collecting the outlines of clipping text. If the allocation fails, textClip stays null
// and the text is shown without adding a clip.
void LPDFDrawingBuilder::BeginText() { textClip.reset(new (std::nothrow) LPDFPath()); }

void LPDFDrawingBuilder::EndText() {
  if (!state || !textClip) return;
  // The clip is added here and not glyph by glyph, so the text does not cut itself. The render
  // mode in force at the end decides whether the collected outlines are used.
  if (state->renderMode >= 4 && state->renderMode <= 7 && !textClip->IsEmpty())
    AddClip(textClip.get(), true);
  textClip.reset();
}

bool LPDFDrawingBuilder::AppendGlyph(const LPDFGlyphRecord& record, LPDFPath& out) {
  if (!fonts || !state->font) return false;
  LPDFPath glyph;
  if (!fonts->AppendGlyphOutline(state->font, record, glyph) || glyph.IsEmpty()) return false;
  // Scales the glyph by the font size, moves it to its place and applies the text matrix. With
  // size 12, no extra scaling or rise and a record at x = 100, the glyph point (0.5, 0.7) becomes
  // (106, 8.4) before the text matrix. The result is in user space, and the current matrix is left
  // to the drawing.
  const LPDFMatrix toUser =
      LPDFMatrix(state->fontSize * state->horizontalScaling, 0, 0, state->fontSize, record.x,
                 record.y + state->rise)
          .Then(state->text.textMatrix);
  for (LPDFPathSegment s : glyph.segments) {
    for (LPDFPoint& p : s.points) toUser.Apply(p.x, p.y, &p.x, &p.y);
    if (s.kind == LPDFPathSegment::Move) out.subpathStart = s.points[0];
    // Segments are appended directly, so the start of a still empty path has to be set by hand.
    if (out.segments.size == 0) out.start = s.points[0];
    out.AppendSegment(s);
  }
  return true;
}

void LPDFDrawingBuilder::AddSpan(LDrawingText** text, const LPDFGlyphRecord& record) {
  const LPDFMatrix toPage = state->text.textMatrix.Then(state->ctm);
  // The first span makes the item and fixes its font and paints; the spans after it in the same
  // call share them. If the allocation fails, the pointer stays null and the next span tries
  // again.
  if (!*text) {
    auto* item = new (std::nothrow) LDrawingText;
    if (!item) return;
    bool bold = false, italic = false;
    const char* family = state->font->GetFaceName(&bold, &italic);
    item->SetFontFamily(family && *family ? family : state->font->GetName());
    // Spans sit in page space, so the font size takes in the vertical scale of both matrices: size
    // 12 under a doubling page matrix and a plain text matrix gives 24.
    const double ctmRow = std::hypot(state->ctm.C(), state->ctm.D());
    const double textRow = std::hypot(state->text.textMatrix.C(), state->text.textMatrix.D());
    item->font.size = static_cast<float>(ctmRow * std::fabs(state->fontSize) * textRow);
    item->font.sizeUnit = LFontDescription::kUnitPixelHeight;
    item->font.styleFlags = (bold ? uint32_t{LFontDescription::kBold} : 0u) |
                            (italic ? uint32_t{LFontDescription::kItalic} : 0u);
    const int mode = state->renderMode;
    if (mode == 0 || mode == 2 || mode == 4 || mode == 6)
      SetSolid(&item->fill, state->fillColour, state->fillAlpha);
    else
      item->fill.kind = LDrawingPaint::kNone;
    if (mode == 1 || mode == 2 || mode == 5 || mode == 6) {
      SetSolid(&item->stroke, state->strokeColour, state->strokeAlpha);
      // In page units and not divided by the scale as in DrawPath, because this item carries no
      // user-space transform.
      item->strokeWidth =
          static_cast<float>(PDFDrawnLineWidth(state->lineWidth * state->ctm.GetScale()));
    } else {
      item->stroke.kind = LDrawingPaint::kNone;
    }
    *text = item;
  }
  double x, y;
  toPage.Apply(record.x, record.y + state->rise, &x, &y);
  // The direction of the mapped x axis in degrees: A = 0 and B = 1 give 90. Rounding remains below
  // 1e-9 are written as exactly 0.
  const double rotate = std::atan2(toPage.B(), toPage.A()) * 180 / 3.141592653589793;
  (*text)->AppendSpan(record.text, static_cast<float>(x), static_cast<float>(y),
                      static_cast<float>(std::fabs(rotate) < 1e-9 ? 0 : rotate));
}

bool LPDFDrawingBuilder::ShowText(const LPDFGlyphRecord* records, uint64_t count) {
  if (!records) return true;
  if (!state || !state->font || !page) return false;
  const int mode = state->renderMode;
  // Mode 3 is invisible text: it neither paints nor adds to the clip.
  if (mode == 3 || !IsUsable(state->ctm)) return true;
  // Modes from 4 up go on even under a mask, because their outlines must be collected here for the
  // clip of EndText.
  if (Masked() && mode < 4) {
    SyncLayer();
    layer->ShowText(records, count);
    layerUsed = true;
    return true;
  }
  const bool clipping = mode >= 4 && textClip;
  // Mode 7 adds to the clip and paints nothing.
  const bool visible = mode != 7;
  const bool fill = mode == 0 || mode == 2 || mode == 4 || mode == 6;
  const bool stroke = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  // Spans paint in a plain colour: text painted with a pattern is drawn as outlines.
  auto isPattern = [](const LPDFColorSpace* space) { return space && space->GetFamily() == kPDFFamilyPattern; };
  const bool patterned = (fill && isPattern(state->fillSpace)) || (stroke && isPattern(state->strokeSpace));
  LPDFPath outlines;
  LDrawingText* text = nullptr;
  for (uint64_t i = 0; i < count; ++i) {
    // A copy, because the text of a Symbol glyph is replaced below.
    LPDFGlyphRecord record = records[i];
    if (fontSymbol) {
      const uint16_t c = SymbolCharacter(record.code);
      if (c)
        record.text[Utf8EncodeCodePoint(c, record.text)] = 0;
      else
        record.text[0] = 0;
    }
    // Embedded programs draw their own outlines; installed faces stand in through spans, except
    // for codes without text (and dingbats, whose codes name no characters), which only an
    // outline can show.
    const bool asOutline = fontEmbedded || fontDingbats || !record.text[0] || patterned;
    if (asOutline || clipping) {
      LPDFPath glyph;
      if (AppendGlyph(record, glyph)) {
        if (clipping)
          for (const LPDFPathSegment& s : glyph.segments) textClip->segments.Add(s);
        if (asOutline && visible)
          for (const LPDFPathSegment& s : glyph.segments) {
            if (outlines.segments.size == 0) outlines.start = s.points[0];
            outlines.AppendSegment(s);
          }
      }
    }
    if (!asOutline && visible) AddSpan(&text, record);
  }
  // The outlined glyphs of the call become one path and go through DrawPath, which handles
  // patterns, the clip and the mask layer.
  if (!outlines.IsEmpty()) DrawPath(&outlines, stroke, fill, true);
  if (text) {
    // Spans sit in page space; their box is left to the clip's own test.
    AddItem(text, nullptr);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Soft masks

bool LPDFDrawingBuilder::EnsureLayer() {
  // The layer is made on first need and kept until Flush takes it down. A failure leaves both
  // pointers null, and SetSoftMask then draws without the mask.
  if (layer) return true;
  if (!page || !(page->width > 0) || !(page->height > 0)) return false;
  // Half of kPictureScale, or less when a side of the page would pass kMaxPictureSide pixels.
  layerScale = std::fmin(kPictureScale / 2, std::fmin(kMaxPictureSide / double(page->width),
                                                      kMaxPictureSide / double(page->height)));
  const int w = std::max(1, static_cast<int>(std::ceil(page->width * layerScale)));
  const int h = std::max(1, static_cast<int>(std::ceil(page->height * layerScale)));
  layerPixels.reset(new (std::nothrow) LImageBuffer);
  if (!layerPixels || !layerPixels->Create(w, h, PixelFormatBGRA32)) {
    layerPixels.reset();
    return false;
  }
  // Flush finds the drawn area by its alpha, so the layer must begin fully transparent.
  layerPixels->ZeroPixels();
  layer.reset(new (std::nothrow) LPDFRasterDevice(*layerPixels, fonts));
  if (!layer || !layer->IsUsable()) {
    layer.reset();
    layerPixels.reset();
    return false;
  }
  return true;
}

void LPDFDrawingBuilder::SyncLayer() {
  const LPDFMatrix toPixels(layerScale, 0, 0, layerScale, 0, 0);
  // Rebuilds the layer's state from scratch at each call, which keeps it right whatever was saved,
  // restored or clipped since the last one. The layer must exist.
  layer->ResetToPage(GetBaseMatrix().Then(toPixels));
  for (LPDFClipRecord* r : clips) {
    // A clip path is stored in the user space of its own time, so that matrix is put in place
    // before the clip is added.
    layer->GetState()->ctm = r->ctm.Then(toPixels);
    layer->AddClip(&r->path, r->nonzero);
  }
  layer->SetState(*state);
  // SetState brings the matrix for page units with it, so the one for the layer's pixels is set
  // again afterwards.
  layer->GetState()->ctm = state->ctm.Then(toPixels);
}

void LPDFDrawingBuilder::SetSoftMask(LPDFDictionary* mask, LPDFResources* resources) {
  if (!state) return;
  // Cleared first: without a mask, or without a layer to draw it in, the state is left unmasked
  // and drawing goes straight to the page.
  state->softMask.reset();
  if (!mask || !EnsureLayer()) return;
  // The mask is placed by the layer's current matrix and clips, so these have to be in step before
  // it is set.
  SyncLayer();
  layer->SetSoftMask(mask, resources);
  // The layer's mask marks this state as masked; states saved with it keep it.
  state->softMask = layer->GetState()->softMask;
}

void LPDFDrawingBuilder::Flush() {
  if (!layerUsed || !layerPixels || !page) {
    layerUsed = false;
    return;
  }
  // The layer is given up as a whole, and the next soft mask makes a new, clear one. The device
  // goes before the pixels are moved out, since it paints into them.
  layerUsed = false;
  layer.reset();
  std::unique_ptr<LImageBuffer> pixels = std::move(layerPixels);
  const int w = pixels->GetWidth(), h = pixels->GetHeight();
  // Bounds that start inside out; x1 is still -1 afterwards when no pixel has any alpha, and
  // nothing is added then.
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = pixels->GetPixels() + pixels->GetStride() * y;
    for (int x = 0; x < w; ++x)
      if (p[4 * x + 3]) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = y;
  }
  if (x1 < 0) return;
  LImageBuffer picture;
  // The drawn part alone is copied, so a small masked drawing does not become a picture of the
  // whole page.
  if (!picture.Create(x1 - x0 + 1, y1 - y0 + 1, PixelFormatBGRA32)) return;
  for (int y = y0; y <= y1; ++y) {
    uint8_t* row = picture.GetWritablePixels() + picture.GetStride() * (y - y0);
    memcpy(row, pixels->GetPixels() + pixels->GetStride() * y + 4 * x0,
           static_cast<size_t>(x1 - x0 + 1) * 4);
    // The layer holds premultiplied colours, and the stored picture needs straight alpha.
    UnpremultiplyAlphaRow(row, x1 - x0 + 1);
  }
  auto* item = new (std::nothrow) LDrawingImage;
  if (!item) return;
  item->width.value = static_cast<float>(picture.GetWidth());
  item->height.value = static_cast<float>(picture.GetHeight());
  // Takes the cropped picture back to its place in page units: at a layer scale of 2, a crop
  // starting at pixel 100 is placed at 50.
  ToFloatMatrix(LPDFMatrix(1 / layerScale, 0, 0, 1 / layerScale, x0 / layerScale, y0 / layerScale),
                item->transform);
  if (!EncodeDrawingPicture(picture, &item->data)) {
    delete item;
    return;
  }
  // Appended without AddItem, because the clips were already applied as the layer was drawn; the
  // clip in force now may be a different one.
  page->AppendItem(item);
}
