#include "pdf/content/LPDFRasterDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "base/strings/LArray.h"
#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "graphics/LCairoPixels.h"
#include "pdf/colour/LPDFImage.h"
#include "pdf/colour/LPDFPattern.h"
#include "pdf/colour/LPDFShading.h"
#include "pdf/content/LPDFContentInterpreter.h"
#include "pdf/content/LPDFGlyphMasks.h"
#include "pdf/content/LPDFResources.h"

namespace {

// Device coordinates beyond this are pulled in: cairo's fixed-point numbers would wrap.
constexpr double kFar = 4.0e6;

double Clamp(double v) { return v < -kFar ? -kFar : v > kFar ? kFar : v; }

bool ToCairo(const LPDFMatrix& m, cairo_matrix_t* out) {
  cairo_matrix_init(out, m.A(), m.B(), m.C(), m.D(), m.E(), m.F());
  const double det = m.A() * m.D() - m.B() * m.C();
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  for (double v : {m.A(), m.B(), m.C(), m.D(), m.E(), m.F()})
    if (!std::isfinite(v) || std::fabs(v) > 1e9) return false;
  return true;
}

double Channel(uint16_t c) { return (c >> 8) / 255.0; }

// A cairo surface holding a copy of a format-0 image whose pixels are already premultiplied,
// repeated across x down times.
cairo_surface_t* CopyPremultiplied(const LImageBuffer& image, int across = 1, int down = 1) {
  const int w = image.GetWidth(), h = image.GetHeight();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * across, h * down);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  uint8_t* dst = cairo_image_surface_get_data(s);
  const int dstStride = cairo_image_surface_get_stride(s);
  const uint8_t* src = image.GetPixels();
  for (int y = 0; y < h * down; ++y)
    for (int x = 0; x < across; ++x)
      memcpy(dst + static_cast<uint64_t>(dstStride) * y + static_cast<uint64_t>(x) * w * 4,
             src + image.GetStride() * (y % h), static_cast<uint64_t>(w) * 4);
  cairo_surface_mark_dirty(s);
  return s;
}

// For each output position of an axis, the first source index and the count of source pixels
// that make it: runs of equal length spread evenly (Bresenham), so an image enlarged by 5.125
// repeats its pixels 5 or 6 times and one reduced by 3.5 averages 3 or 4.
void AxisMap(int source, int output, int* first, int* count) {
  if (output >= source) {
    const int p = output / source, q = output % source;
    int t = 0, at = 0;
    for (int i = 0; i < source; ++i) {
      int n = p;
      t += q;
      if (t >= source) t -= source, ++n;
      for (int k = 0; k < n && at < output; ++k, ++at) first[at] = i, count[at] = 1;
    }
  } else {
    const int p = source / output, q = source % output;
    int t = 0, at = 0;
    for (int j = 0; j < output; ++j) {
      int n = p;
      t += q;
      if (t >= output) t -= output, ++n;
      first[j] = at, count[j] = n;
      at += n;
    }
  }
}

}  // namespace

// An upright image scaled to fullW x fullH device pixels (flipped as told), of which the part
// [vx, vx + vw) x [vy, vy + vh) is written as premultiplied BGRA to the vw x vh pixels at dst (a
// scratch surface or the page itself).
struct LPDFUprightScale {
  int fullW = 0, fullH = 0;
  bool flipX = false, flipY = false;
  int vx = 0, vy = 0, vw = 0, vh = 0;
  uint8_t* dst = nullptr;
  uint64_t dstStride = 0;
};

namespace {

// The source pixels behind each output column and row of an upright scale.
struct UprightMaps {
  LArray<int> xFirst, xCount, yFirst, yCount;
  bool Make(int sw, int sh, const LPDFUprightScale& to) {
    xFirst.Attach(NewArrayChecked<int>(to.fullW)), xCount.Attach(NewArrayChecked<int>(to.fullW));
    yFirst.Attach(NewArrayChecked<int>(to.fullH)), yCount.Attach(NewArrayChecked<int>(to.fullH));
    if (!xFirst.Get() || !xCount.Get() || !yFirst.Get() || !yCount.Get()) return false;
    AxisMap(sw, to.fullW, xFirst.Get(), xCount.Get());
    AxisMap(sh, to.fullH, yFirst.Get(), yCount.Get());
    return true;
  }
  // Output row `row` of the visible part, from the source rows it takes (the first at rows).
  void Row(const LPDFUprightScale& to, int row, const uint8_t* rows, uint64_t srcStride, int bpp) const {
    const int Y = to.flipY ? to.fullH - 1 - (to.vy + row) : to.vy + row;
    const int yn = yCount.Get()[Y];
    uint8_t* d = to.dst + to.dstStride * static_cast<uint64_t>(row);
    for (int col = 0; col < to.vw; ++col) {
      const int X = to.flipX ? to.fullW - 1 - (to.vx + col) : to.vx + col;
      const int x0 = xFirst.Get()[X], xn = xCount.Get()[X];
      uint32_t b = 0, g = 0, r = 0, a = 0;
      for (int y = 0; y < yn; ++y) {
        const uint8_t* p = rows + srcStride * y + static_cast<uint64_t>(x0) * bpp;
        for (int x = 0; x < xn; ++x, p += bpp) {
          const uint32_t alpha = bpp == 4 ? p[3] : 255;
          b += p[0] * alpha, g += p[1] * alpha, r += p[2] * alpha, a += alpha;
        }
      }
      const uint32_t n = static_cast<uint32_t>(xn * yn);
      const uint32_t div = n * 255;
      d[4 * col] = static_cast<uint8_t>((b + div / 2) / div);
      d[4 * col + 1] = static_cast<uint8_t>((g + div / 2) / div);
      d[4 * col + 2] = static_cast<uint8_t>((r + div / 2) / div);
      d[4 * col + 3] = static_cast<uint8_t>((a + n / 2) / n);
    }
  }
};

// A whole decoded image scaled upright; bands of rows run on all cores.
bool ScaleUpright(const LImageBuffer& src, const LPDFUprightScale& to) {
  UprightMaps maps;
  if (!maps.Make(src.GetWidth(), src.GetHeight(), to)) return false;
  const int bpp = src.GetPixelFormat() == PixelFormatBGRA32 ? 4 : 3;
  const uint64_t srcStride = src.GetStride();
  LParallelBands::Run(to.vh, LParallelBands::MinRowsForBytes(static_cast<uint64_t>(to.vw) * 16), 1,
                      [&](int firstRow, int endRow) {
    for (int row = firstRow; row < endRow; ++row) {
      const int Y = to.flipY ? to.fullH - 1 - (to.vy + row) : to.vy + row;
      maps.Row(to, row, src.GetPixels() + srcStride * static_cast<uint64_t>(maps.yFirst.Get()[Y]),
               srcStride, bpp);
    }
  });
  return true;
}

// The same scale of an opaque image whose BGR24 rows arrive top first from its decoder: only the
// source rows of the output row in hand are kept. Output rows are made in the order their source
// rows come, bottom up for an image flipped upside down. plan gives the scale for the decoded
// size, or false to take no rows.
class UprightRowScaler final : public LPDFImageRowTarget {
 public:
  explicit UprightRowScaler(std::function<bool(int, int, LPDFUprightScale*)> planner)
      : plan(std::move(planner)) {}
  bool Begin(int width, int height) override {
    if (!plan(width, height, &to)) return false;
    rowBytes = static_cast<uint64_t>(width) * 3;
    if (to.vw < 1 || to.vh < 1) return taken = true;  // nothing of it shows
    if (!maps.Make(width, height, to)) return false;
    // The scaled rows shown, in source order: from the top of the picture, whichever way it lands.
    firstY = to.flipY ? to.fullH - to.vy - to.vh : to.vy;
    int most = 1;
    for (int k = 0; k < to.vh; ++k) most = std::max(most, maps.yCount.Get()[firstY + k]);
    held.Attach(NewArrayChecked<uint8_t>(rowBytes * static_cast<uint64_t>(most)));
    return taken = held.Get() != nullptr;
  }
  void Row(const uint8_t* bgr) override {
    const int y = next++;
    if (to.vw < 1 || to.vh < 1 || done >= to.vh) return;
    // Rows before the first one the output row in hand takes are not needed.
    const int first = maps.yFirst.Get()[firstY + done];
    if (y < first) return;
    memcpy(held.Get() + rowBytes * static_cast<uint64_t>(y - first), bgr, rowBytes);
    // Every output row whose last source row this is (an enlarged image repeats a row).
    while (done < to.vh) {
      const int Y = firstY + done, start = maps.yFirst.Get()[Y];
      if (start + maps.yCount.Get()[Y] - 1 != y) break;
      const int row = to.flipY ? to.vh - 1 - done : done;
      ++done;
      maps.Row(to, row, held.Get() + rowBytes * static_cast<uint64_t>(start - first), rowBytes, 3);
    }
  }
  bool Taken() const { return taken; }

 private:
  std::function<bool(int, int, LPDFUprightScale*)> plan;
  LPDFUprightScale to;
  UprightMaps maps;
  LArray<uint8_t> held;
  uint64_t rowBytes = 0;
  int firstY = 0;  // the first scaled row shown, counted from the picture's top
  int next = 0, done = 0;
  bool taken = false;
};

// An opaque colour painted through an A8 coverage mask whose top left corner sits at device
// pixel (left, top), inside box only: the same sums as cairo's OVER with a solid source and an
// A8 mask, without its per-call set-up (a page of text draws thousands of glyphs).
void BlendGlyphMask(const LPDFGlyphMasks::Mask& mask, int left, int top, const int box[4],
                    const LRGBColor& colour, LImageBuffer& target) {
  const int w = mask.width, h = mask.height;
  const int x0 = std::max(left, box[0]), x1 = std::min(left + w, box[2]);
  const int y0 = std::max(top, box[1]), y1 = std::min(top + h, box[3]);
  if (x0 >= x1 || y0 >= y1) return;
  const uint32_t b = colour.blue >> 8, g = colour.green >> 8, r = colour.red >> 8;
  const uint32_t opaque = 0xFF000000u | r << 16 | g << 8 | b;
  // Two channels at a time (blue and red, green and alpha), each x * a / 255 rounded as pixman
  // rounds it; the two products of a pixel never sum past 255.
  auto times = [](uint32_t pair, uint32_t a) {
    uint32_t t = pair * a + 0x00800080u;
    return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  };
  const uint32_t sourceBR = opaque & 0x00FF00FFu, sourceGA = (opaque >> 8) & 0x00FF00FFu;
  uint8_t* pixels = target.GetWritablePixels();
  const uint64_t stride = target.GetStride();
  for (int y = y0; y < y1; ++y) {
    const uint8_t* m = mask.coverage.get() + static_cast<int64_t>(mask.stride) * (y - top) + (x0 - left);
    uint8_t* d = pixels + stride * static_cast<uint64_t>(y) + static_cast<uint64_t>(x0) * 4;
    for (int x = x0; x < x1; ++x, ++m, d += 4) {
      const uint32_t a = *m;
      if (a == 0) continue;
      if (a == 255) {
        memcpy(d, &opaque, 4);
        continue;
      }
      uint32_t p;
      memcpy(&p, d, 4);
      const uint32_t rest = 255 - a;
      p = (times(sourceBR, a) + times(p & 0x00FF00FFu, rest)) |
          (times(sourceGA, a) + times((p >> 8) & 0x00FF00FFu, rest)) << 8;
      memcpy(d, &p, 4);
    }
  }
}

// The mask's coverage from device pixel (x, y). When bounded, it is zero beyond the surface, so
// masked drawing need not reach past it.
class CairoSoftMask final : public LPDFSoftMask {
 public:
  CairoSoftMask(cairo_surface_t* s, int left, int top, bool zeroOutside)
      : surface(s), x(left), y(top), bounded(zeroOutside) {}
  ~CairoSoftMask() override { cairo_surface_destroy(surface); }
  cairo_surface_t* surface;
  int x, y;
  bool bounded;
};

}  // namespace

LPDFRasterDevice::LPDFRasterDevice(LImageBuffer& image, LPDFFontProvider* fontProvider)
    : target(image), fonts(fontProvider) {
  if (image.GetPixelFormat() != PixelFormatBGRA32 || !image.HasPixelMemory() ||
      image.GetStride() % 4 != 0)
    return;
  surface = cairo_image_surface_create_for_data(image.GetWritablePixels(), CAIRO_FORMAT_ARGB32,
                                                image.GetWidth(), image.GetHeight(),
                                                static_cast<int>(image.GetStride()));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    surface = nullptr;
    return;
  }
  cr = cairo_create(surface);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cr = nullptr;
  }
}

LPDFRasterDevice::~LPDFRasterDevice() {
  for (cairo_pattern_t* layer : isolatedLayers) cairo_pattern_destroy(layer);
  for (const OpenGroup& group : groupStack)
    if (group.backdrop) cairo_surface_destroy(group.backdrop);
  delete textClip;
  if (cachedSource) cairo_pattern_destroy(cachedSource);
  ReleaseRef(&cachedPattern);
  if (cr) cairo_destroy(cr);
  if (surface) {
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
  }
}

void LPDFRasterDevice::SetPageMatrix(const LPDFMatrix& m) {
  if (state) state->ctm = m;
  SetBaseMatrix(m);
}

void LPDFRasterDevice::ResetToPage(const LPDFMatrix& m) {
  while (cr && cairoSaves > 0) {
    cairo_restore(cr);
    --cairoSaves;
  }
  ResetStates(m);
  ClipChanged(true);
}

void LPDFRasterDevice::LayOverWhite() {
  if (!cr || !surface) return;
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  if (!data) return;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const size_t stride = size_t(cairo_image_surface_get_stride(surface));
  // Premultiplied colour c at alpha a over white is c + 1 - a in every channel, alpha included,
  // and never passes 255 (c <= a). A pass cheaper than waking workers for it.
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
    for (int x = 0; x < width; ++x) row[x] += (255u - (row[x] >> 24)) * 0x01010101u;
  }
  cairo_surface_mark_dirty(surface);
}

// The path in device coordinates (the identity matrix must be set).
static void AppendDevicePath(cairo_t* cr, const LPDFPath& path, const LPDFMatrix& ctm) {
  cairo_new_path(cr);
  bool open = false;
  auto point = [&](const LPDFPoint& p, double* x, double* y) {
    ctm.Apply(p.x, p.y, x, y);
    *x = std::isfinite(*x) ? Clamp(*x) : 0;
    *y = std::isfinite(*y) ? Clamp(*y) : 0;
  };
  for (const LPDFPathSegment& s : path.segments) {
    double x, y;
    switch (s.kind) {
      case LPDFPathSegment::Move:
        point(s.points[0], &x, &y);
        cairo_move_to(cr, x, y);
        open = true;
        break;
      case LPDFPathSegment::Line:
        point(s.points[0], &x, &y);
        if (!open) cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y);
        open = true;
        break;
      case LPDFPathSegment::Curve: {
        double x1, y1, x2, y2;
        point(s.points[0], &x1, &y1);
        point(s.points[1], &x2, &y2);
        point(s.points[2], &x, &y);
        if (!open) cairo_move_to(cr, x1, y1);
        cairo_curve_to(cr, x1, y1, x2, y2, x, y);
        open = true;
        break;
      }
      default:
        if (open) cairo_close_path(cr);
        break;
    }
  }
}

// Snapping to whole pixels ("stroke adjustment"). Table rules, frames and cell backgrounds are
// axis-aligned lines and rectangles; drawn exactly they smear a grey edge over two pixels and
// leave seams between cells that share an edge. Their edges are rounded to pixel boundaries
// instead, keeping at least one pixel, as print-preview renderers do. Only short paths of
// horizontal and vertical lines under a matrix that keeps the axes are snapped.
namespace {

constexpr int kMaxSnappedLines = 32;
constexpr double kAxisTolerance = 1.0 / 64;  // device pixels

struct DeviceLine {
  double x0, y0, x1, y1;
  bool horizontal;
  bool startsSubpath;
  bool joinedAtStart, joinedAtEnd;  // to the line before / after it in its subpath
};

bool KeepsAxes(const LPDFMatrix& m) {
  return (m.B() == 0 && m.C() == 0) || (m.A() == 0 && m.D() == 0);
}

// Rounds the pair of edges to pixel boundaries, at least one pixel apart (and within cairo's
// range however wide the line).
void SnapEdges(double a, double b, double* low, double* high) {
  *low = std::floor(Clamp(std::fmin(a, b)) + 0.5);
  *high = std::floor(Clamp(std::fmax(a, b)) + 0.5);
  if (*high <= *low) *high = *low + 1;
}

// The device lines of a path of moves, lines and closes whose every line is horizontal or
// vertical (a close adds the line back to its subpath's start); the count, -1 when the path is
// anything else (curves, slanted lines) or -2 when it has more than capacity lines. Lines of no
// length are left out.
int AxisAlignedLines(const LPDFPath& path, const LPDFMatrix& ctm, DeviceLine* lines, int capacity,
                     int* subpaths) {
  int count = 0, first = 0;
  double sx = 0, sy = 0, cx = 0, cy = 0;
  bool open = false;
  *subpaths = 0;
  auto endSubpath = [&](bool closed) {
    if (count > first) {
      ++*subpaths;
      if (closed) lines[first].joinedAtStart = lines[count - 1].joinedAtEnd = true;
    }
    first = count;
  };
  for (const LPDFPathSegment& s : path.segments) {
    if (s.kind == LPDFPathSegment::Curve) return -1;
    double x = sx, y = sy;
    if (s.kind != LPDFPathSegment::Close) ctm.Apply(s.points[0].x, s.points[0].y, &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kFar || std::fabs(y) > kFar) return -1;
    if (s.kind == LPDFPathSegment::Move) {
      endSubpath(false);
      sx = cx = x, sy = cy = y, open = true;
      continue;
    }
    if (!open) return -1;
    const bool horizontal = std::fabs(y - cy) <= kAxisTolerance;
    const bool vertical = std::fabs(x - cx) <= kAxisTolerance;
    if (!horizontal && !vertical) return -1;
    if (!(horizontal && vertical)) {
      if (count == capacity) return -2;
      const bool joined = count > first;
      if (joined) lines[count - 1].joinedAtEnd = true;
      lines[count] = {cx, cy, horizontal ? x : cx, horizontal ? cy : y, horizontal, !joined, joined, false};
      ++count;
    }
    cx = x, cy = y;
    if (s.kind == LPDFPathSegment::Close) endSubpath(true);
  }
  endSubpath(false);
  return count;
}

}  // namespace

// The device-space bounds {x0, y0, x1, y1} of a path that is an axis-aligned rectangle: one
// subpath of sides that turn at every corner, closed (four sides) or left for the fill to close
// (three). A rectangle of no height (or width) keeps only its two long sides, one back over the
// other: table rules are often drawn so, and show as a faint line.
static bool DeviceRectangle(const LPDFPath& path, const LPDFMatrix& ctm, double out[4]) {
  if (!KeepsAxes(ctm)) return false;
  DeviceLine lines[kMaxSnappedLines];
  int subpaths = 0;
  const int count = AxisAlignedLines(path, ctm, lines, kMaxSnappedLines, &subpaths);
  if (subpaths == 1 && count == 2) {
    const DeviceLine &a = lines[0], &b = lines[1];
    const bool flat = a.horizontal == b.horizontal &&
                      std::fabs(a.horizontal ? a.y0 - b.y0 : a.x0 - b.x0) <= kAxisTolerance &&
                      std::fabs(b.x1 - a.x0) <= kAxisTolerance &&
                      std::fabs(b.y1 - a.y0) <= kAxisTolerance;
    if (!flat) return false;
    out[0] = std::fmin(a.x0, a.x1), out[2] = std::fmax(a.x0, a.x1);
    out[1] = std::fmin(a.y0, a.y1), out[3] = std::fmax(a.y0, a.y1);
    return true;
  }
  if (subpaths != 1 || count < 3 || count > 4) return false;
  for (int i = 1; i < count; ++i)
    if (lines[i].horizontal == lines[i - 1].horizontal) return false;
  const DeviceLine& last = lines[count - 1];
  const double gapX = std::fabs(last.x1 - lines[0].x0), gapY = std::fabs(last.y1 - lines[0].y0);
  if (count == 4 ? gapX > kAxisTolerance || gapY > kAxisTolerance
                 : (last.horizontal ? gapX : gapY) > kAxisTolerance)
    return false;
  out[0] = out[2] = lines[0].x0, out[1] = out[3] = lines[0].y0;
  for (int i = 0; i < count; ++i) {
    out[0] = std::fmin(out[0], lines[i].x1), out[2] = std::fmax(out[2], lines[i].x1);
    out[1] = std::fmin(out[1], lines[i].y1), out[3] = std::fmax(out[3], lines[i].y1);
  }
  return true;
}

bool LPDFRasterDevice::AppendSnappedFill(const LPDFPath& path, double* coverage) {
  double r[4];
  *coverage = 1;
  if (!snapToPixels || !DeviceRectangle(path, state->ctm, r)) return false;
  double left, right, top, bottom;
  SnapEdges(r[0], r[2], &left, &right);
  SnapEdges(r[1], r[3], &top, &bottom);
  // A side of no length takes the pixels it runs through, faintly, as the platform renderer
  // (whose pages ours stands in for) draws it: an eighth of the paint.
  if (r[0] == r[2]) left = std::floor(Clamp(r[0])), right = left + 1, *coverage = 0.125;
  if (r[1] == r[3]) top = std::floor(Clamp(r[1])), bottom = top + 1, *coverage = 0.125;
  cairo_new_path(cr);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  return true;
}

bool LPDFRasterDevice::AppendSnappedStroke(const LPDFPath& path, double* strokeWidth) {
  const LPDFMatrix& m = state->ctm;
  if (!snapToPixels || !KeepsAxes(m)) return false;
  DeviceLine few[kMaxSnappedLines];
  DeviceLine* lines = few;
  int subpaths = 0;
  int count = AxisAlignedLines(path, m, lines, kMaxSnappedLines, &subpaths);
  // Lines of no width are one pixel each however many a path holds (a grid's hairlines), and
  // each takes a whole pixel where drawn exactly it would smear over two.
  std::unique_ptr<DeviceLine[]> many;
  const uint64_t segments = path.segments.size;
  if (count == -2 && state->lineWidth * m.GetScale() < 1.0 / 1024 && segments <= INT32_MAX) {
    many.reset(new (std::nothrow) DeviceLine[segments]);
    if (!many) return false;
    lines = many.get();
    count = AxisAlignedLines(path, m, lines, int(segments), &subpaths);
  }
  if (count <= 0) return false;
  // Device pixels per unit along x and along y.
  const double xScale = std::fabs(m.A()) + std::fabs(m.C()), yScale = std::fabs(m.B()) + std::fabs(m.D());
  // Joins and square caps reach half the width past a line's end, butt caps stop at it; round
  // caps are taken for square ones on thin lines, and wide lines with them are not snapped.
  const int cap = state->lineCap;
  if (cap == 1 && state->lineWidth * std::fmax(xScale, yScale) > 2) {
    // Round ends keep their shape: the lines move so that their edges fall on pixel boundaries,
    // at a whole number of pixels wide, and are stroked as they are.
    if (std::fabs(xScale - yScale) > 1e-9 * xScale) return false;
    const double width = std::fmax(1, std::floor(Clamp(state->lineWidth * xScale) + 0.5));
    auto snap = [&](double c) { return std::floor(c - width / 2 + 0.5) + width / 2; };
    cairo_new_path(cr);
    for (int i = 0; i < count; ++i) {
      const DeviceLine& l = lines[i];
      if (l.startsSubpath) cairo_move_to(cr, snap(l.x0), snap(l.y0));
      const bool closes = l.joinedAtEnd && (i + 1 == count || lines[i + 1].startsSubpath);
      if (closes)
        cairo_close_path(cr);
      else
        cairo_line_to(cr, snap(l.x1), snap(l.y1));
    }
    *strokeWidth = width;
    return true;
  }
  const bool capExtends = cap == 1 || cap == 2;

  // The dash pattern in user units, an odd-length array taken twice; a pattern of no length
  // draws solid.
  const int dashCount = state->dashCount > 0 && state->dashCount <= LPDFGraphicsState::kMaxDashes ? state->dashCount : 0;
  const int steps = dashCount % 2 ? 2 * dashCount : dashCount;
  double period = 0;
  for (int i = 0; i < steps; ++i) {
    if (!(state->dashes[i % dashCount] >= 0)) return false;
    period += state->dashes[i % dashCount];
  }
  const bool dashed = period > 0;
  int pieces = 0;
  *strokeWidth = 0;

  cairo_new_path(cr);
  int step = 0;
  double left = 0;  // of the current dash step
  for (int i = 0; i < count; ++i) {
    const DeviceLine& l = lines[i];
    const double half = state->lineWidth * (l.horizontal ? yScale : xScale) / 2;
    const double scaleAlong = l.horizontal ? xScale : yScale;
    const double along = state->lineWidth * scaleAlong / 2;
    const double a0 = l.horizontal ? l.x0 : l.y0, a1 = l.horizontal ? l.x1 : l.y1;
    const double direction = a1 < a0 ? -1 : 1;
    const double length = std::fabs(a1 - a0) / scaleAlong;  // user units
    const double across = l.horizontal ? l.y0 : l.x0;
    // A line of no width (the thinnest the device draws) takes the row (or column) of pixels it
    // runs through, from the pixel of its start to the pixel of its end; any other line rounds
    // its edges.
    const bool thin = half < 1.0 / 2048;
    double low = std::floor(across), high = low + 1;
    if (!thin) SnapEdges(across - half, across + half, &low, &high);
    if (dashed && l.startsSubpath) {
      // Each subpath starts the pattern again at the phase.
      double phase = std::fmod(state->dashPhase, period);
      if (phase < 0) phase += period;
      for (step = 0; step < steps && phase >= state->dashes[step % dashCount]; ++step)
        phase -= state->dashes[step % dashCount];
      step %= steps;
      left = state->dashes[step % dashCount] - phase;
    }
    // Pieces [from, to] along the line in user units, each with what its ends reach past it.
    double at = 0;
    while (true) {
      double to = length;
      bool on = true, reachesStart = at == 0 ? l.joinedAtStart || capExtends : capExtends;
      if (dashed) {
        to = std::fmin(length, at + left);
        on = step % 2 == 0;
        if (at == 0 && !(l.joinedAtStart && on)) reachesStart = capExtends;
        if (++pieces > 4096) return false;
      }
      const bool reachesEnd = to >= length && (!dashed || left > to - at) ? l.joinedAtEnd || capExtends : capExtends;
      // A dash of no length shows only its caps.
      if (on && (to > at || capExtends)) {
        double from, till;
        const double start = a0 + direction * (at * scaleAlong - (reachesStart ? along : 0));
        const double end = a0 + direction * (to * scaleAlong + (reachesEnd ? along : 0));
        if (thin)
          from = std::floor(std::fmin(start, end)), till = std::floor(std::fmax(start, end)) + 1;
        else
          SnapEdges(start, end, &from, &till);
        if (l.horizontal)
          cairo_rectangle(cr, from, low, till - from, high - low);
        else
          cairo_rectangle(cr, low, from, high - low, till - from);
      }
      if (!dashed) break;
      left -= to - at;
      at = to;
      if (left <= 0) {
        step = (step + 1) % steps;
        left = state->dashes[step % dashCount];
      }
      if (at >= length && left > 0) break;
    }
  }
  return true;
}

void LPDFRasterDevice::AppendPath(const LPDFPath& path) {
  cairo_identity_matrix(cr);
  AppendDevicePath(cr, path, state->ctm);
}

void LPDFRasterDevice::GetDrawBounds(bool stroke, double out[4]) {
  double x0, y0, x1, y1;
  cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  if (stroke) {
    const double pad = state->lineWidth * state->ctm.GetScale() * 0.5 * (state->lineJoin == 0 ? state->miterLimit : 1) + 2;
    x0 -= pad, y0 -= pad, x1 += pad, y1 += pad;
  }
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  out[0] = std::floor(std::fmax(std::fmax(x0, cx0), 0.0));
  out[1] = std::floor(std::fmax(std::fmax(y0, cy0), 0.0));
  out[2] = std::ceil(std::fmin(std::fmin(x1, cx1), static_cast<double>(target.GetWidth())));
  out[3] = std::ceil(std::fmin(std::fmin(y1, cy1), static_cast<double>(target.GetHeight())));
  // Every caller paints these bounds next.
  if (out[2] > out[0] && out[3] > out[1])
    LPDFContentInterpreter::ChargePaint((out[2] - out[0]) * (out[3] - out[1]));
}

// A source painting a shading into the device rectangle bounds (identity matrix in effect).
static cairo_pattern_t* ShadingSource(const LPDFShading& shading, const LPDFMatrix& toDevice,
                                      bool background, const double* bounds) {
  const int w = static_cast<int>(bounds[2] - bounds[0]);
  const int h = static_cast<int>(bounds[3] - bounds[1]);
  if (w < 1 || h < 1) return nullptr;
  LImageBuffer image;
  if (!image.Create(w, h, PixelFormatBGRA32)) return nullptr;
  image.ZeroPixels();
  double m[6];
  toDevice.GetAffine(m);
  m[4] -= bounds[0];
  m[5] -= bounds[1];
  if (shading.Rasterize(image, m, background) != 0) return nullptr;
  // Rasterized pixels are opaque or untouched (0), so they are premultiplied already.
  cairo_surface_t* s = CopyPremultiplied(image);
  if (!s) return nullptr;
  cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
  cairo_surface_destroy(s);
  cairo_matrix_t shift;
  cairo_matrix_init_translate(&shift, -bounds[0], -bounds[1]);
  cairo_pattern_set_matrix(p, &shift);
  return p;
}

bool RenderTilingCell(LPDFTilingPattern* pattern, LPDFFontProvider* fonts,
                      const LPDFMatrix& toDevice, LImageBuffer& cell, LPDFMatrix* cellToPattern) {
  if (!pattern) return false;
  LPDFNestedRunGuard guard(pattern);
  if (!guard.Admitted()) return false;
  const auto* saved = static_cast<const LPDFGraphicsState*>(pattern->GetGraphicsState());
  const double* bbox = pattern->GetBBox();  // left, top, right, bottom
  double xStep = std::fabs(pattern->GetXStep()), yStep = std::fabs(pattern->GetYStep());
  if (!(xStep > 0) || !std::isfinite(xStep)) xStep = bbox[2] - bbox[0];
  if (!(yStep > 0) || !std::isfinite(yStep)) yStep = bbox[1] - bbox[3];
  if (!(xStep > 0) || !(yStep > 0)) return false;
  const double sx = std::sqrt(toDevice.m[0] * toDevice.m[0] + toDevice.m[1] * toDevice.m[1]);
  const double sy = std::sqrt(toDevice.m[4] * toDevice.m[4] + toDevice.m[5] * toDevice.m[5]);
  // A cell is drawn at the device's resolution, within sane bounds: a hostile step can ask for
  // any size.
  constexpr double kMaxCell = 2048;
  double cw = std::ceil(xStep * sx), ch = std::ceil(yStep * sy);
  if (!std::isfinite(cw) || !std::isfinite(ch)) return false;
  cw = std::fmin(std::fmax(cw, 1.0), kMaxCell);
  ch = std::fmin(std::fmax(ch, 1.0), kMaxCell);
  const double kx = cw / xStep, ky = ch / yStep;
  if (!cell.Create(static_cast<int>(cw), static_cast<int>(ch), PixelFormatBGRA32)) return false;
  cell.ZeroPixels();
  {
    LPDFRasterDevice cellDevice(cell, fonts);
    if (!cellDevice.IsUsable()) return false;
    // The cell is clipped at its edges: an image filling it must not reach a pixel past them.
    cellDevice.SetCellEdges();
    const double x0 = bbox[0], y0 = bbox[3];
    cellDevice.SetPageMatrix(LPDFMatrix(kx, 0, 0, -ky, -x0 * kx, (y0 + yStep) * ky));
    if (pattern->GetPaintType() == 2 && saved) {
      // Uncoloured cells take the colour given with the pattern, through the underlying space;
      // a Pattern space without one reads the operands as a device colour of their count.
      const LPDFColor* colour = pattern->GetUncolouredColor();
      const LPDFDeviceGrayColorSpace gray;
      const LPDFDeviceRGBColorSpace rgbSpace;
      const LPDFDeviceCMYKColorSpace cmyk;
      const LPDFColorSpace* under = pattern->GetUnderlyingSpace();
      if (!under) {
        const int count = pattern->GetUncolouredCount();
        under = count == 1 ? static_cast<const LPDFColorSpace*>(&gray)
                : count == 3 ? static_cast<const LPDFColorSpace*>(&rgbSpace)
                : count == 4 ? static_cast<const LPDFColorSpace*>(&cmyk)
                             : nullptr;
      }
      if (under && colour) {
        LRGBColor rgb;
        under->GetRGB(rgb, *colour);
        cellDevice.GetState()->fillColour = rgb;
        cellDevice.GetState()->strokeColour = rgb;
      }
    }
    LPDFResources* resources = nullptr;
    if (LPDFDictionary* dict = pattern->GetResourcesDictionary()) {
      resources = new (std::nothrow) LPDFResources(dict->file, fonts);
      if (resources) resources->LoadDictionary(dict);
    }
    uint64_t length = 0;
    const uint8_t* content = pattern->GetContent(&length);
    // A box wider or taller than the steps overlaps the next cells: the copies placed one or
    // more steps left and down reach into this cell and are drawn first, as cells are painted
    // in order.
    const double boxW = bbox[2] - bbox[0], boxH = bbox[1] - bbox[3];
    constexpr int kMaxReach = 8;
    const int reachX = std::min(kMaxReach, std::max(0, static_cast<int>(std::ceil(boxW / xStep - 1e-9)) - 1));
    const int reachY = std::min(kMaxReach, std::max(0, static_cast<int>(std::ceil(boxH / yStep - 1e-9)) - 1));
    LPDFPath clip(bbox[0], bbox[3]);
    const LPDFPoint corners[4] = {{bbox[0], bbox[3]}, {bbox[2], bbox[3]}, {bbox[2], bbox[1]}, {bbox[0], bbox[1]}};
    for (int k = 0; k < 5; ++k) {
      LPDFPathSegment s;
      s.kind = k == 0 ? LPDFPathSegment::Move : k == 4 ? LPDFPathSegment::Close : LPDFPathSegment::Line;
      s.points[0] = corners[k % 4];
      clip.AppendSegment(s);
    }
    for (int j = -reachY; j <= 0; ++j) {
      for (int i = -reachX; i <= 0; ++i) {
        if (!cellDevice.SaveState()) break;
        cellDevice.ConcatMatrix(LPDFMatrix(1, 0, 0, 1, i * xStep, j * yStep));
        cellDevice.AddClip(&clip, true);  // copied, under the copy's placement
        LPDFContentInterpreter interpreter(&cellDevice);
        interpreter.SetResources(resources);
        LDefaultProgressHandler quiet;
        interpreter.Run(&quiet, content, length, false);
        cellDevice.RestoreState();
      }
    }
    delete resources;
  }
  if (cellToPattern) *cellToPattern = LPDFMatrix(1 / kx, 0, 0, -1 / ky, bbox[0], bbox[3] + yStep);
  return true;
}

// Whether two selections of tiling patterns give the same cell on the same device: the same
// pattern object under the same matrices and, uncoloured, in the same colour.
static bool SameCell(const LPDFTilingPattern& a, const LPDFTilingPattern& b) {
  if (a.objectNumber <= 0 || a.objectNumber != b.objectNumber || a.generation != b.generation) return false;
  const auto* sa = static_cast<const LPDFGraphicsState*>(a.GetGraphicsState());
  const auto* sb = static_cast<const LPDFGraphicsState*>(b.GetGraphicsState());
  if (!sa || !sb || memcmp(sa->ctm.m, sb->ctm.m, sizeof sa->ctm.m) != 0 ||
      memcmp(a.GetPatternMatrix(), b.GetPatternMatrix(), 16 * sizeof(double)) != 0)
    return false;
  if (a.GetPaintType() != 2) return true;
  const LPDFColor* ca = a.GetUncolouredColor();
  const LPDFColor* cb = b.GetUncolouredColor();
  if (!ca || !cb) return ca == cb;
  return a.GetUncolouredCount() == b.GetUncolouredCount() &&
         memcmp(ca->components, cb->components, sizeof ca->components) == 0 &&
         a.GetUnderlyingSpace() == b.GetUnderlyingSpace();
}

cairo_pattern_t* LPDFRasterDevice::TilingSource(LPDFTilingPattern* pattern) {
  // Content that selects the same pattern before every fill reuses its cell.
  if (cachedPattern && cachedSource && (pattern == cachedPattern || SameCell(*pattern, *cachedPattern)))
    return cairo_pattern_reference(cachedSource);
  const auto* saved = static_cast<const LPDFGraphicsState*>(pattern->GetGraphicsState());
  const LPDFMatrix base = saved ? saved->ctm : GetBaseMatrix();
  LPDFMatrix patternMatrix;
  memcpy(patternMatrix.m, pattern->GetPatternMatrix(), sizeof patternMatrix.m);
  const LPDFMatrix toDevice = patternMatrix.Then(base);
  LImageBuffer cell;
  LPDFMatrix cellToPattern;
  if (!RenderTilingCell(pattern, fonts, toDevice, cell, &cellToPattern)) return nullptr;
  // Under a turned or slanted matrix, pixman wraps a repeated source's coordinates one period
  // at a time, so a small cell far from the pattern's origin costs a step per period at every
  // pixel. A whole number of cells in one surface samples the same pixels in far fewer steps.
  // (Upright matrices take pixman's scaling paths, which wrap once a row.)
  LPDFMatrix cellToDevice = cellToPattern.Then(toDevice);
  int across = 1, down = 1;
  if (cellToDevice.B() != 0 || cellToDevice.C() != 0) {
    constexpr int kRepeatedSide = 512;
    across = std::max(1, kRepeatedSide / std::max(cell.GetWidth(), 1));
    down = std::max(1, kRepeatedSide / std::max(cell.GetHeight(), 1));
  }
  cairo_surface_t* s = CopyPremultiplied(cell, across, down);
  if (!s) return nullptr;
  cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
  cairo_surface_destroy(s);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  // Device to cell pixels: the inverse of cell pixels -> pattern space -> device.
  cairo_matrix_t m;
  if (!ToCairo(cellToDevice, &m) || cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) {
    cairo_pattern_destroy(p);
    return nullptr;
  }
  cairo_pattern_set_matrix(p, &m);
  if (cachedSource) cairo_pattern_destroy(cachedSource);
  cachedSource = cairo_pattern_reference(p);
  // The pattern is held, so that no later pattern can take its address while it is cached.
  AddRef(pattern);
  ReleaseRef(&cachedPattern);
  cachedPattern = pattern;
  return p;
}

// The source painted at an opacity over the device rectangle bounds, as a new source; takes
// the source. Null when it cannot be made.
static cairo_pattern_t* FadedSource(cairo_pattern_t* source, double alpha, const double* bounds) {
  const int w = bounds ? static_cast<int>(bounds[2] - bounds[0]) : 0;
  const int h = bounds ? static_cast<int>(bounds[3] - bounds[1]) : 0;
  cairo_pattern_t* faded = nullptr;
  if (w > 0 && h > 0) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* c = cairo_create(s);
    cairo_translate(c, -bounds[0], -bounds[1]);
    cairo_set_source(c, source);
    cairo_paint_with_alpha(c, alpha);
    const bool drawn = cairo_status(c) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(c);
    if (drawn) {
      faded = cairo_pattern_create_for_surface(s);
      cairo_matrix_t shift;
      cairo_matrix_init_translate(&shift, -bounds[0], -bounds[1]);
      cairo_pattern_set_matrix(faded, &shift);
    }
    cairo_surface_destroy(s);
  }
  cairo_pattern_destroy(source);
  return faded;
}

bool LPDFRasterDevice::SetSource(bool stroke, const double* bounds) {
  LPDFColorSpace* space = stroke ? state->strokeSpace : state->fillSpace;
  const double alpha = stroke ? state->strokeAlpha : state->fillAlpha;
  if (space && space->GetFamily() == kPDFFamilyPattern) {
    cairo_pattern_t* source = nullptr;
    if (space->GetPatternType() == 1) {
      source = TilingSource(static_cast<LPDFTilingPattern*>(space));
    } else if (space->GetPatternType() == 2) {
      auto* shadingPattern = static_cast<LPDFShadingPattern*>(space);
      LPDFShading* shading = shadingPattern->CreateShading();
      if (shading) {
        TakeFirstRef(shading);
        LPDFMatrix base, patternMatrix;
        memcpy(base.m, shadingPattern->GetBaseMatrix(), sizeof base.m);
        memcpy(patternMatrix.m, shadingPattern->GetPatternMatrix(), sizeof patternMatrix.m);
        source = ShadingSource(*shading, patternMatrix.Then(base), true, bounds);
        ReleaseRef(&shading);
      }
    }
    if (!source) return false;
    if (alpha < 1) source = FadedSource(source, alpha, bounds);
    if (!source) return false;
    cairo_set_source(cr, source);
    cairo_pattern_destroy(source);
    return true;
  }
  const LRGBColor& c = stroke ? state->strokeColour : state->fillColour;
  cairo_set_source_rgba(cr, Channel(c.red), Channel(c.green), Channel(c.blue), alpha);
  return true;
}

void LPDFRasterDevice::StrokeCurrentPath(double deviceWidth) {
  cairo_matrix_t m;
  if (!ToCairo(state->ctm, &m)) return;
  const double width = state->lineWidth;
  static const cairo_line_cap_t kCaps[3] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND,
                                            CAIRO_LINE_CAP_SQUARE};
  static const cairo_line_join_t kJoins[3] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND,
                                              CAIRO_LINE_JOIN_BEVEL};
  cairo_set_line_cap(cr, kCaps[state->lineCap >= 0 && state->lineCap <= 2 ? state->lineCap : 0]);
  cairo_set_line_join(cr, kJoins[state->lineJoin >= 0 && state->lineJoin <= 2 ? state->lineJoin : 0]);
  cairo_set_miter_limit(cr, state->miterLimit >= 1 ? state->miterLimit : 1);
  const double deviceScale = state->ctm.GetScale();
  const bool zeroWidth = width * deviceScale < 1.0 / 1024;
  const double drawnWidth = PDFDrawnLineWidth(width * deviceScale);
  if (deviceWidth > 0 || drawnWidth != width * deviceScale) {
    // A path in device space: a snapped one under a matrix of one scale, or a line drawn wider
    // than written. The pattern is scaled by hand; a line of width 0 is drawn solid.
    const double scale =
        deviceWidth > 0 ? std::fabs(state->ctm.A()) + std::fabs(state->ctm.C()) : deviceScale;
    cairo_set_line_width(cr, deviceWidth > 0 ? deviceWidth : drawnWidth);
    double dashes[LPDFGraphicsState::kMaxDashes];
    const bool dashed = deviceWidth > 0 || !zeroWidth;
    const int n =
        dashed && state->dashCount > 0 && state->dashCount <= LPDFGraphicsState::kMaxDashes
            ? state->dashCount
            : 0;
    double total = 0;
    for (int i = 0; i < n; ++i) total += dashes[i] = state->dashes[i] * scale;
    cairo_set_dash(cr, total > 0 ? dashes : nullptr, total > 0 ? n : 0, state->dashPhase * scale);
  } else {
    cairo_set_matrix(cr, &m);
    cairo_set_line_width(cr, width);
    if (state->dashCount > 0)
      cairo_set_dash(cr, state->dashes, state->dashCount, state->dashPhase);
    else
      cairo_set_dash(cr, nullptr, 0, 0);
  }
  cairo_stroke_preserve(cr);
  cairo_identity_matrix(cr);
}

bool LPDFRasterDevice::DrawPath(LPDFPath* path, bool stroke, bool fill, bool nonzero) {
  if (!cr || !state || !path) return true;
  bool drawable = false;
  for (const LPDFPathSegment& s : path->segments)
    if (s.kind != LPDFPathSegment::Move) drawable = true;
  if (!drawable) return true;
  cairo_matrix_t check;
  if (!ToCairo(state->ctm, &check)) return true;
  double box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  if (InKnockoutGroup()) {
    // Control points hold their curves; a stroke reaches past them by its miters at most.
    for (const LPDFPathSegment& s : path->segments)
      for (int i = 0; i < (s.kind == LPDFPathSegment::Curve ? 3 : 1); ++i) {
        double x, y;
        state->ctm.Apply(s.points[i].x, s.points[i].y, &x, &y);
        box[0] = std::fmin(box[0], x), box[2] = std::fmax(box[2], x);
        box[1] = std::fmin(box[1], y), box[3] = std::fmax(box[3], y);
      }
    const double reach = stroke ? 1 + PDFDrawnLineWidth(state->lineWidth * state->ctm.GetScale()) *
                                          std::fmax(state->miterLimit, 2) / 2
                                : 0;
    box[0] -= reach, box[1] -= reach, box[2] += reach, box[3] += reach;
  }
  const bool masked = BeginMasked(std::isfinite(box[2] - box[0] + box[3] - box[1]) ? box : nullptr);
  cairo_save(cr);
  AppendPath(*path);
  double bounds[4];
  if (fill) {
    double coverage = 1;
    const bool snapped = AppendSnappedFill(*path, &coverage);
    cairo_set_fill_rule(cr, nonzero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    GetDrawBounds(false, bounds);
    if (bounds[2] > bounds[0] && bounds[3] > bounds[1] && SetSource(false, bounds)) {
      if (coverage < 1) {
        cairo_save(cr);
        cairo_clip_preserve(cr);
        cairo_paint_with_alpha(cr, coverage);
        cairo_restore(cr);
      } else {
        cairo_fill_preserve(cr);
      }
    }
    if (snapped) AppendPath(*path);
  }
  if (stroke) {
    double snappedWidth = 0;
    if (AppendSnappedStroke(*path, &snappedWidth)) {
      // Rectangles of one orientation: their union, painted once even where they overlap; or
      // lines moved onto the pixel grid, stroked in device space.
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      GetDrawBounds(snappedWidth > 0, bounds);
      if (bounds[2] > bounds[0] && bounds[3] > bounds[1] && SetSource(true, bounds)) {
        if (snappedWidth > 0)
          StrokeCurrentPath(snappedWidth);
        else
          cairo_fill_preserve(cr);
      }
    } else {
      AppendPath(*path);
      GetDrawBounds(true, bounds);
      if (bounds[2] > bounds[0] && bounds[3] > bounds[1] && SetSource(true, bounds))
        StrokeCurrentPath();
    }
  }
  cairo_new_path(cr);
  cairo_restore(cr);
  EndMasked(masked, std::fmax(fill ? state->fillAlpha : 0, stroke ? state->strokeAlpha : 0));
  return true;
}

// Drawing under a soft mask or a blend mode other than Normal goes into a group first, which
// is then painted through the mask with the blend mode's operator.
bool LPDFRasterDevice::BeginMasked(const double* box) {
  if (!cr || !state) return false;
  // In a knockout group each thing is drawn alone first.
  const bool knockout = InKnockoutGroup();
  if (!state->softMask && state->blendMode == kPDFBlendNormal && !knockout) return false;
  const auto* mask = static_cast<CairoSoftMask*>(state->softMask.get());
  cairo_save(cr);
  if (knockout && box) {
    // Its layer, and the work of laying it into the group, need only the pixels it reaches.
    cairo_identity_matrix(cr);
    const double x0 = std::floor(Clamp(box[0])) - 2, y0 = std::floor(Clamp(box[1])) - 2;
    cairo_rectangle(cr, x0, y0, std::ceil(Clamp(box[2])) + 2 - x0, std::ceil(Clamp(box[3])) + 2 - y0);
    cairo_clip(cr);
  }
  if (mask && mask->bounded) {
    // The group (sized by the clip) needs only the pixels the mask lets through.
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, mask->x, mask->y, cairo_image_surface_get_width(mask->surface),
                    cairo_image_surface_get_height(mask->surface));
    cairo_clip(cr);
  }
  cairo_push_group(cr);
  return true;
}

// Paints the group just popped to the source through a soft mask (or none), in a blend mode, at
// alpha.
static void PaintGroupSource(cairo_t* cr, const CairoSoftMask* mask, int32_t mode, double alpha) {
  cairo_identity_matrix(cr);
  if (mask && alpha < 1) {
    // A mask takes no opacity of its own: the group is faded first.
    cairo_push_group(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_pop_group_to_source(cr);
  }
  static constexpr cairo_operator_t kOperators[] = {
      CAIRO_OPERATOR_OVER,          CAIRO_OPERATOR_MULTIPLY,       CAIRO_OPERATOR_SCREEN,
      CAIRO_OPERATOR_OVERLAY,       CAIRO_OPERATOR_DARKEN,         CAIRO_OPERATOR_LIGHTEN,
      CAIRO_OPERATOR_COLOR_DODGE,   CAIRO_OPERATOR_COLOR_BURN,     CAIRO_OPERATOR_HARD_LIGHT,
      CAIRO_OPERATOR_SOFT_LIGHT,    CAIRO_OPERATOR_DIFFERENCE,     CAIRO_OPERATOR_EXCLUSION,
      CAIRO_OPERATOR_HSL_HUE,       CAIRO_OPERATOR_HSL_SATURATION, CAIRO_OPERATOR_HSL_COLOR,
      CAIRO_OPERATOR_HSL_LUMINOSITY};
  cairo_set_operator(
      cr, mode > 0 && mode <= kPDFBlendLuminosity ? kOperators[mode] : CAIRO_OPERATOR_OVER);
  if (mask)
    cairo_mask_surface(cr, mask->surface, mask->x, mask->y);
  else
    cairo_paint_with_alpha(cr, alpha);
}

void LPDFRasterDevice::EndMasked(bool masked, double shapeAlpha) {
  if (!masked) return;
  cairo_pop_group_to_source(cr);
  PaintGroup(1, shapeAlpha);
  cairo_restore(cr);
}

void LPDFRasterDevice::PaintGroup(double alpha, double shapeAlpha) {
  if (!state) {
    cairo_paint_with_alpha(cr, alpha);
    return;
  }
  if (state->blendMode != kPDFBlendNormal) ++blendedPaints;
  if (InKnockoutGroup()) {
    PaintKnockedOut(alpha, shapeAlpha);
    return;
  }
  PaintGroupSource(cr, static_cast<CairoSoftMask*>(state->softMask.get()), state->blendMode, alpha);
}

// The device pixels {x0, y0, x1, y1} a soft mask's group can draw: its box under its matrix and
// the CTM, within the clip and the page.
static void SoftMaskGroupBox(cairo_t* cr, LPDFDictionary* group, const LPDFMatrix& ctm, int width,
                             int height, int box[4]) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  cairo_restore(cr);
  double b[4], m[6];
  if (group && group->GetNumberArray(b, 4, "BBox")) {
    const LPDFMatrix toDevice =
        group->GetNumberArray(m, 6, "Matrix") ? LPDFMatrix(m).Then(ctm) : ctm;
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (int corner = 0; corner < 4; ++corner) {
      double p[2];
      toDevice.Apply(b[corner & 1 ? 2 : 0], b[corner & 2 ? 3 : 1], &p[0], &p[1]);
      for (int i = 0; i < 2; ++i) lo[i] = std::fmin(lo[i], p[i]), hi[i] = std::fmax(hi[i], p[i]);
    }
    // NaN corners leave the box as it was.
    x0 = std::fmax(x0, lo[0]), y0 = std::fmax(y0, lo[1]);
    x1 = std::fmin(x1, hi[0]), y1 = std::fmin(y1, hi[1]);
  }
  box[0] = static_cast<int>(std::floor(std::fmin(std::fmax(x0, 0.0), width)));
  box[1] = static_cast<int>(std::floor(std::fmin(std::fmax(y0, 0.0), height)));
  box[2] = std::max(box[0], static_cast<int>(std::ceil(std::fmin(std::fmax(x1, 0.0), width))));
  box[3] = std::max(box[1], static_cast<int>(std::ceil(std::fmin(std::fmax(y1, 0.0), height))));
}

void LPDFRasterDevice::SetSoftMask(LPDFDictionary* mask, LPDFResources* resources) {
  if (!state || !cr) return;
  state->softMask.reset();
  if (!mask) return;
  LPDFObject* group = mask->GetNoRef("G");
  if (!group || group->GetKind() != kPDFKindReference) return;
  LPDFHolder<LPDFStream> form(static_cast<LPDFReference*>(group)->LoadStream());
  if (!form) return;
  LPDFName type;
  const bool luminosity = !(mask->GetName("S", type) && type.EqualsText("Alpha"));
  const int w = target.GetWidth(), h = target.GetHeight();
  uint32_t backdrop = 0;
  if (luminosity) {
    // The backdrop colour, black unless "BC" gives one (grey, RGB or CMYK by its length).
    double bc[4] = {0, 0, 0, 0};
    LPDFArray* colour = mask->GetArrayNoRef("BC");
    const uint64_t n = colour ? colour->GetCount() : 0;
    for (uint64_t i = 0; i < n && i < 4; ++i) colour->GetNumberAt(static_cast<int64_t>(i), &bc[i]);
    double rgb[3] = {bc[0], bc[0], bc[0]};
    if (n == 3) rgb[0] = bc[0], rgb[1] = bc[1], rgb[2] = bc[2];
    if (n == 4) LPDFDeviceCMYKColorSpace::ConvertUnit(bc[0], bc[1], bc[2], bc[3], rgb);
    auto level = [](double v) { return static_cast<uint32_t>(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255)); };
    backdrop = 0xFF000000u | level(rgb[0]) << 16 | level(rgb[1]) << 8 | level(rgb[2]);
  }
  auto coverageOf = [luminosity](const uint8_t* p) {
    return luminosity ? static_cast<uint8_t>((p[2] * 77 + p[1] * 151 + p[0] * 28 + 128) >> 8) : p[3];
  };
  const uint8_t outside = coverageOf(reinterpret_cast<const uint8_t*>(&backdrop));
  // Only the group's box is drawn; past it the mask is the backdrop's coverage, most often zero,
  // and then the mask (and what it masks) need not cover the rest of the page.
  int box[4];
  SoftMaskGroupBox(cr, form->dictionary, state->ctm, w, h, box);
  const int bw = box[2] - box[0], bh = box[3] - box[1];
  LImageBuffer drawn;
  if (bw > 0 && bh > 0) {
    if (!drawn.Create(bw, bh, PixelFormatBGRA32)) return;
    drawn.Fill(&backdrop);
    LPDFRasterDevice maskDevice(drawn, fonts);
    if (!maskDevice.IsUsable()) return;
    const LPDFMatrix toBox(1, 0, 0, 1, -box[0], -box[1]);
    maskDevice.SetPageMatrix(GetBaseMatrix().Then(toBox));
    maskDevice.GetState()->ctm = state->ctm.Then(toBox);
    LPDFContentInterpreter interpreter(&maskDevice);
    interpreter.SetResources(resources);
    interpreter.DrawFormXObject(form.Get());
  }
  const bool bounded = outside == 0;
  const int left = bounded ? box[0] : 0, top = bounded ? box[1] : 0;
  cairo_surface_t* coverage = cairo_image_surface_create(CAIRO_FORMAT_A8, bounded ? bw : w, bounded ? bh : h);
  if (cairo_surface_status(coverage) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(coverage);
    return;
  }
  cairo_surface_flush(coverage);
  uint8_t* out = cairo_image_surface_get_data(coverage);
  const uint64_t outStride = static_cast<uint64_t>(cairo_image_surface_get_stride(coverage));
  if (!bounded) memset(out, outside, outStride * h);
  if (bw > 0 && bh > 0) {
    const uint8_t* in = drawn.GetPixels();
    const uint64_t inStride = drawn.GetStride();
    uint8_t* first = out + outStride * (box[1] - top) + (box[0] - left);
    LParallelBands::Run(bh, LParallelBands::MinRowsForBytes(static_cast<uint64_t>(bw) * 4), 1, [&](int from, int end) {
      for (int y = from; y < end; ++y) {
        const uint8_t* p = in + inStride * y;
        uint8_t* q = first + outStride * y;
        for (int x = 0; x < bw; ++x, p += 4) q[x] = coverageOf(p);
      }
    });
  }
  cairo_surface_mark_dirty(coverage);
  state->softMask = std::make_shared<CairoSoftMask>(coverage, left, top, bounded);
}

void LPDFRasterDevice::PaintFillShading() {
  if (!cr || !state || !state->fillShading) return;
  LPDFShading* shading = new (std::nothrow) LPDFShading(state->fillShading);
  if (!shading) return;
  TakeFirstRef(shading);
  const bool masked = BeginMasked();
  cairo_save(cr);
  cairo_identity_matrix(cr);
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  const double bounds[4] = {std::floor(std::fmax(cx0, 0.0)), std::floor(std::fmax(cy0, 0.0)),
                            std::ceil(std::fmin(cx1, static_cast<double>(target.GetWidth()))),
                            std::ceil(std::fmin(cy1, static_cast<double>(target.GetHeight())))};
  cairo_matrix_t check;
  if (ToCairo(state->ctm, &check) && bounds[2] > bounds[0] && bounds[3] > bounds[1]) {
    LPDFContentInterpreter::ChargePaint((bounds[2] - bounds[0]) * (bounds[3] - bounds[1]));
    if (cairo_pattern_t* source = ShadingSource(*shading, state->ctm, false, bounds)) {
      cairo_set_source(cr, source);
      cairo_paint_with_alpha(cr, state->fillAlpha);
      cairo_pattern_destroy(source);
    }
  }
  cairo_restore(cr);
  EndMasked(masked, state->fillAlpha);
  ReleaseRef(&shading);
}

void LPDFRasterDevice::StateSaved() {
  if (!cr) return;
  cairo_save(cr);
  ++cairoSaves;
}

bool LPDFRasterDevice::BeginTransparencyGroup() {
  if (!cr) return false;
  cairo_push_group(cr);
  PushGroup(nullptr);
  return true;
}

void LPDFRasterDevice::PushGroup(cairo_surface_t* backdrop) {
  ++openGroups;
  groupStack.push_back({false, backdrop ? cairo_surface_reference(backdrop) : nullptr});
}

void LPDFRasterDevice::PopGroup() {
  --openGroups;
  if (groupStack.empty()) return;
  if (groupStack.back().backdrop) cairo_surface_destroy(groupStack.back().backdrop);
  groupStack.pop_back();
}

void LPDFRasterDevice::KnockOutGroup() {
  if (!groupStack.empty()) groupStack.back().knockout = true;
}

void LPDFRasterDevice::EndTransparencyGroup(double alpha) {
  if (!cr || openGroups == 0) return;
  PopGroup();
  cairo_pop_group_to_source(cr);
  cairo_save(cr);
  PaintGroup(alpha);
  cairo_restore(cr);
}

namespace {

// The ARGB32 pixels of an image surface behind a group's pattern (or the target), with the
// device offset that maps device pixel (x, y) to its pixel (x + dx, y + dy); null otherwise.
struct LayerPixels {
  uint8_t* data = nullptr;
  int width = 0, height = 0, stride = 0;
  int dx = 0, dy = 0;
  uint32_t opaque = 0;  // the alpha byte of a surface without one
  uint32_t At(int x, int y) const {  // by device pixel; transparent outside
    x += dx, y += dy;
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    uint32_t p;
    std::memcpy(&p, data + size_t(y) * stride + 4 * size_t(x), 4);
    return p | opaque;
  }
};

bool PixelsOf(cairo_surface_t* surface, LayerPixels& out) {
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
  out.opaque = format == CAIRO_FORMAT_RGB24 ? 0xFF000000u : 0;
  cairo_surface_flush(surface);
  out.data = cairo_image_surface_get_data(surface);
  out.width = cairo_image_surface_get_width(surface);
  out.height = cairo_image_surface_get_height(surface);
  out.stride = cairo_image_surface_get_stride(surface);
  double dx = 0, dy = 0;
  cairo_surface_get_device_offset(surface, &dx, &dy);
  out.dx = int(std::lround(dx)), out.dy = int(std::lround(dy));
  return out.data != nullptr;
}

bool PixelsOf(cairo_pattern_t* pattern, LayerPixels& out) {
  cairo_surface_t* surface = nullptr;
  return pattern && cairo_pattern_get_surface(pattern, &surface) == CAIRO_STATUS_SUCCESS &&
         PixelsOf(surface, out);
}

}  // namespace

void LPDFRasterDevice::PaintKnockedOut(double alpha, double shapeAlpha) {
  cairo_pattern_t* element = cairo_pattern_reference(cairo_get_source(cr));
  const auto* mask = static_cast<CairoSoftMask*>(state->softMask.get());
  cairo_surface_t* groupLayer = cairo_get_group_target(cr);
  cairo_surface_t* backdropSurface = groupStack.back().backdrop;
  LayerPixels shape, layer, backdrop, mixed;
  cairo_surface_t* mixedSurface = nullptr;
  if (PixelsOf(element, shape) && PixelsOf(groupLayer, layer) &&
      (!backdropSurface || PixelsOf(backdropSurface, backdrop)))
    mixedSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, shape.width, shape.height);
  if (!mixedSurface || cairo_surface_status(mixedSurface) != CAIRO_STATUS_SUCCESS ||
      !PixelsOf(mixedSurface, mixed)) {
    if (mixedSurface) cairo_surface_destroy(mixedSurface);
    cairo_pattern_destroy(element);
    PaintGroupSource(cr, mask, state->blendMode, alpha);
    return;
  }
  // The thing over the group's backdrop alone (nothing, for an isolated group), unclipped: the
  // clip is in the thing's own pixels already.
  cairo_surface_set_device_offset(mixedSurface, shape.dx, shape.dy);
  mixed.dx = shape.dx, mixed.dy = shape.dy;
  if (backdropSurface) {
    for (int y = 0; y < mixed.height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(mixed.data + size_t(y) * mixed.stride);
      for (int x = 0; x < mixed.width; ++x) row[x] = backdrop.At(x - mixed.dx, y - mixed.dy);
    }
    cairo_surface_mark_dirty(mixedSurface);
  }
  cairo_t* mix = cairo_create(mixedSurface);
  cairo_set_source(mix, element);
  PaintGroupSource(mix, mask, state->blendMode, alpha);
  cairo_destroy(mix);
  cairo_surface_flush(mixedSurface);
  // Where the thing lies with shape s, the group becomes what the thing gives over the backdrop
  // B, in place of the share s of what it held: M + (1 - s)(G - B), M being that mix at shape s.
  const double toShape = shapeAlpha > 0 ? 1 / (255 * shapeAlpha) : 1 / 255.0;
  LParallelBands::Run(shape.height, LParallelBands::MinRowsForBytes(uint64_t(shape.stride)), 1,
                      [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const int deviceY = y - shape.dy, layerY = deviceY + layer.dy;
      if (layerY < 0 || layerY >= layer.height) continue;
      const auto* shapeRow = reinterpret_cast<const uint32_t*>(shape.data + size_t(y) * shape.stride);
      const auto* mixedRow = reinterpret_cast<const uint32_t*>(mixed.data + size_t(y) * mixed.stride);
      auto* layerRow = reinterpret_cast<uint32_t*>(layer.data + size_t(layerY) * layer.stride);
      for (int x = 0; x < shape.width; ++x) {
        const uint32_t coverage = shapeRow[x] >> 24;
        const int deviceX = x - shape.dx, layerX = deviceX + layer.dx;
        if (coverage == 0 || layerX < 0 || layerX >= layer.width) continue;
        const double keep = 1 - std::fmin(1.0, coverage * toShape);
        const uint32_t m = mixedRow[x], g = layerRow[layerX] | layer.opaque;
        const uint32_t b = backdropSurface ? backdrop.At(deviceX, deviceY) : 0;
        int channels[4];
        for (int c = 0; c < 4; ++c) {
          const int shift = 8 * c;
          const double v = double((m >> shift) & 255) +
                           keep * (double((g >> shift) & 255) - double((b >> shift) & 255));
          channels[c] = std::clamp(int(std::lround(v)), 0, 255);
        }
        uint32_t out = uint32_t(channels[3]) << 24;
        for (int c = 0; c < 3; ++c) out |= uint32_t(std::min(channels[c], channels[3])) << (8 * c);
        layerRow[layerX] = out;
      }
    }
  });
  cairo_surface_mark_dirty(groupLayer);
  cairo_surface_destroy(mixedSurface);
  cairo_pattern_destroy(element);
}

bool LPDFRasterDevice::SetIsolatedLayerAside() {
  LayerPixels pixels;
  if (!cr || openGroups == 0 || !PixelsOf(cairo_get_group_target(cr), pixels)) return false;
  isolatedLayers.push_back(cairo_pop_group(cr));
  PopGroup();
  return true;
}

bool LPDFRasterDevice::BeginGroupOverBackdrop() {
  if (!cr) return false;
  LayerPixels under, layer;
  cairo_surface_t* backdrop = cairo_get_group_target(cr);
  const bool read = PixelsOf(backdrop, under);
  cairo_push_group(cr);
  PushGroup(backdrop);
  if (!read || !PixelsOf(cairo_get_group_target(cr), layer)) return true;
  for (int y = 0; y < layer.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(layer.data + size_t(y) * layer.stride);
    for (int x = 0; x < layer.width; ++x) row[x] = under.At(x - layer.dx, y - layer.dy);
  }
  cairo_surface_mark_dirty(cairo_get_group_target(cr));
  return true;
}

void LPDFRasterDevice::EndGroupOverBackdrop(double alpha) {
  if (!cr || openGroups == 0 || isolatedLayers.empty()) return;
  PopGroup();
  cairo_pattern_t* over = cairo_pop_group(cr);
  cairo_pattern_t* alone = isolatedLayers.back();
  isolatedLayers.pop_back();
  LayerPixels result, coverage, under;
  if (PixelsOf(over, result) && PixelsOf(alone, coverage) &&
      PixelsOf(cairo_get_group_target(cr), under)) {
    // The group's colour C = Cn + (Cn - C0)(a0 / ag - a0) at the group's own alpha ag, from the
    // colour Cn drawn over the backdrop (C0, a0).
    LParallelBands::Run(result.height, LParallelBands::MinRowsForBytes(uint64_t(result.stride)), 1,
                        [&](int first, int end) {
      for (int y = first; y < end; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(result.data + size_t(y) * result.stride);
        for (int x = 0; x < result.width; ++x) {
          const int deviceX = x - result.dx, deviceY = y - result.dy;
          const uint32_t ag8 = coverage.At(deviceX, deviceY) >> 24;
          if (ag8 == 0) {
            row[x] = 0;
            continue;
          }
          const uint32_t n = row[x], b = under.At(deviceX, deviceY);
          const double ag = ag8 / 255.0, an = double(n >> 24), a0 = (b >> 24) / 255.0;
          const double factor = a0 / ag - a0;
          uint32_t out = ag8 << 24;
          for (const int shift : {0, 8, 16}) {
            const double cn = an > 0 ? ((n >> shift) & 255) / an : 0;
            const double c0 = (b >> 24) ? ((b >> shift) & 255) / double(b >> 24) : 0;
            const double c = std::clamp(cn + (cn - c0) * factor, 0.0, 1.0);
            out |= uint32_t(std::lround(c * ag8)) << shift;
          }
          row[x] = out;
        }
      }
    });
    cairo_surface_t* surface = nullptr;
    cairo_pattern_get_surface(over, &surface);
    cairo_surface_mark_dirty(surface);
  }
  cairo_pattern_destroy(alone);
  cairo_set_source(cr, over);
  cairo_pattern_destroy(over);
  cairo_save(cr);
  PaintGroup(alpha);
  cairo_restore(cr);
}

void LPDFRasterDevice::StateRestored() {
  clipBoxKnown = false;
  if (!cr || cairoSaves == 0) return;
  cairo_restore(cr);
  --cairoSaves;
  cairo_identity_matrix(cr);
}

void LPDFRasterDevice::ClipChanged(bool removed) {
  clipBoxKnown = false;
  if (!cr) return;
  // A restore takes the clip back through cairo's saved state (StateRestored follows).
  if (removed && cairoSaves > 0) return;
  // No cairo_save here: restoring would take the new clip away again.
  cairo_identity_matrix(cr);
  if (removed) cairo_reset_clip(cr);
  const uint64_t first = removed ? 0 : (clips.size > 0 ? clips.size - 1 : 0);
  for (uint64_t i = first; i < clips.size; ++i) {
    const LPDFClipRecord* r = clips[i];
    cairo_matrix_t check;
    if (!ToCairo(r->ctm, &check)) {
      // A clip under a singular matrix has no area.
      cairo_new_path(cr);
      cairo_rectangle(cr, 0, 0, 0, 0);
    } else if (double box[4]; DeviceRectangle(r->path, r->ctm, box) && box[2] > box[0] && box[3] > box[1]) {
      // A rectangle keeps every pixel it touches whole: content clipped to a box that ends
      // inside a pixel shows no faint seam there.
      cairo_new_path(cr);
      const double x = std::floor(box[0]), y = std::floor(box[1]);
      cairo_rectangle(cr, x, y, std::ceil(box[2]) - x, std::ceil(box[3]) - y);
    } else {
      AppendDevicePath(cr, r->path, r->ctm);
    }
    cairo_set_fill_rule(cr, r->nonzero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
  }
  cairo_new_path(cr);
}

int LPDFRasterDevice::DrawImage(LProgressHandler* progress, LPDFImage* image) {
  if (!image) return 2;
  if (!cr || !state) return 0;
  cairo_matrix_t ctm;
  if (!ToCairo(state->ctm, &ctm)) return 0;
  const int w = image->GetWidth(), h = image->GetHeight();
  if (w < 1 || h < 1) return 0;
  // Decoding beyond what the page can show costs time and memory for nothing.
  const double area = std::fabs(state->ctm.A() * state->ctm.D() - state->ctm.B() * state->ctm.C());
  // Decoding costs the image's pixels, painting (at most) the page's.
  LPDFContentInterpreter::ChargePaint(
      static_cast<double>(w) * h +
      std::fmin(area, static_cast<double>(target.GetWidth()) * target.GetHeight()));
  double budget = std::fmax(area * 4, 1 << 20);
  if (budget > kImagePixelBudget) budget = kImagePixelBudget;
  image->SetPixelBudget(static_cast<uint32_t>(budget));
  LImageBuffer pixels;
  int result;
  const bool mask = image->IsImageMask();
  const LPDFMatrix& c = state->ctm;
  // Opaque upright rows its decoder gives one at a time go straight into the page.
  UprightRowScaler intoPage([&](int pw, int ph, LPDFUprightScale* to) {
    return PlanUprightIntoPage(pw, ph, image->interpolate, to);
  });
  const bool upright = c.B() == 0 && c.C() == 0 && c.A() != 0 && c.D() != 0;
  // Turned, sheared or moderately enlarged images go to cairo: in four bytes a pixel they become
  // its surface in place.
  image->SetOpaqueAsBGRA(!upright || UprightSmoothedByCairo(w, h, image->interpolate, mask));
  if (mask)
    result = image->DecodeStencilMask(progress, pixels, LRGBColor());
  else
    result = image->Decode(progress, pixels, upright ? &intoPage : nullptr);
  if (result != 0) return result;
  if (intoPage.Taken()) return progress && progress->IsCancelled() ? 1 : 0;
  image->ReleaseSamples();  // the page needs only the pixels now
  if (!pixels.IsValid() || !pixels.HasPixelMemory()) return 0;
  if (progress && progress->IsCancelled()) return 1;
  const bool masked = BeginMasked();
  PaintImage(pixels, mask, image->interpolate);
  EndMasked(masked, state->fillAlpha);
  return 0;
}

void LPDFRasterDevice::PaintImage(LImageBuffer& pixels, bool mask, bool interpolate) {
  const int pw = pixels.GetWidth(), ph = pixels.GetHeight();
  const LPDFMatrix& c = state->ctm;
  if (c.B() == 0 && c.C() == 0 && c.A() != 0 && c.D() != 0 &&
      DrawUprightImage(pixels, mask, interpolate))
    return;
  cairo_surface_t* picture = nullptr;
  if (pixels.GetPixelFormat() == PixelFormatBGRA32 && pixels.GetStride() % 4 == 0 &&
      pixels.GetStride() <= INT32_MAX) {
    // Premultiplied where they lie, the pixels are the surface: no copy.
    uint8_t* data = pixels.GetWritablePixels();
    PremultiplyRows(data, pixels.GetStride(), data, pixels.GetStride(), pw, ph, false);
    picture = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, pw, ph,
                                                  static_cast<int>(pixels.GetStride()));
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(picture);
      return;
    }
  } else {
    picture = CreateSurfaceFromImageBuffer(pixels, false);
  }
  if (!picture) return;
  LPDFMatrix toDevice = LPDFMatrix(1.0 / pw, 0, 0, -1.0 / ph, 0, 1).Then(state->ctm);
  bool smoothEdges = true;
  if (c.B() == 0 && c.C() == 0 && c.A() != 0 && c.D() != 0) {
    double x0, y0, x1, y1;
    UprightPixels(&x0, &y0, &x1, &y1);
    const double stepX = (x1 - x0) / pw, stepY = (y1 - y0) / ph;
    // Row 0 is the top of the image: unit-square y = 1.
    toDevice = LPDFMatrix(c.A() > 0 ? stepX : -stepX, 0, 0, c.D() < 0 ? stepY : -stepY,
                          c.A() > 0 ? x0 : x1, c.D() < 0 ? y0 : y1);
    smoothEdges = false;
  }
  cairo_matrix_t m;
  if (ToCairo(toDevice, &m)) {
    cairo_save(cr);
    const double pixelScale = toDevice.GetScale();
    const bool sharp = !interpolate && (pixelScale >= 4 || (mask && pixelScale > 1));
    const cairo_filter_t filter = sharp ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD;
    if (!smoothEdges) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (mask) {
      // Image-mask colours come from the fill source; the decoded mask gives only coverage.
      double bounds[4];
      cairo_identity_matrix(cr);
      cairo_new_path(cr);
      double x[4], y[4];
      const double cx[4] = {0, 1.0 * pw, 1.0 * pw, 0}, cy[4] = {0, 0, 1.0 * ph, 1.0 * ph};
      for (int i = 0; i < 4; ++i) toDevice.Apply(cx[i], cy[i], &x[i], &y[i]);
      cairo_move_to(cr, Clamp(x[0]), Clamp(y[0]));
      for (int i = 1; i < 4; ++i) cairo_line_to(cr, Clamp(x[i]), Clamp(y[i]));
      cairo_close_path(cr);
      GetDrawBounds(false, bounds);
      cairo_new_path(cr);
      if (bounds[2] > bounds[0] && bounds[3] > bounds[1] && SetSource(false, bounds)) {
        cairo_set_matrix(cr, &m);
        cairo_pattern_t* maskPattern = cairo_pattern_create_for_surface(picture);
        cairo_pattern_set_filter(maskPattern, filter);
        cairo_pattern_set_extend(maskPattern, CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, pw, ph);
        cairo_clip(cr);
        cairo_mask(cr, maskPattern);
        cairo_pattern_destroy(maskPattern);
      }
    } else {
      cairo_set_matrix(cr, &m);
      cairo_set_source_surface(cr, picture, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), filter);
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_rectangle(cr, 0, 0, pw, ph);
      cairo_clip(cr);
      cairo_paint_with_alpha(cr, state->fillAlpha);
    }
    cairo_restore(cr);
  }
  cairo_surface_destroy(picture);
}

void LPDFRasterDevice::UprightPixels(double* x0, double* y0, double* x1, double* y1) const {
  const LPDFMatrix& c = state->ctm;
  const double xa = c.E(), xb = c.A() + c.E(), ya = c.F(), yb = c.D() + c.F();
  const double right = Clamp(std::fmax(xa, xb)), bottom = Clamp(std::fmax(ya, yb));
  *x0 = std::floor(Clamp(std::fmin(xa, xb)));
  *y0 = std::floor(Clamp(std::fmin(ya, yb)));
  *x1 = std::floor(right) + 1;
  *y1 = std::floor(bottom) + 1;
  if (cellEdges) {
    // An image reaching the cell's far edge (within rounding) ends there.
    const double w = target.GetWidth(), h = target.GetHeight();
    if (*x1 > w && right <= w + 1e-6) *x1 = std::fmax(w, *x0 + 1);
    if (*y1 > h && bottom <= h + 1e-6) *y1 = std::fmax(h, *y0 + 1);
  }
}

bool LPDFRasterDevice::PlanUpright(int pw, int ph, bool interpolate, bool stencil,
                                   LPDFUprightScale* to, int origin[2]) {
  const LPDFMatrix& c = state->ctm;
  double x0, y0, x1, y1;
  UprightPixels(&x0, &y0, &x1, &y1);
  const double fullW = x1 - x0, fullH = y1 - y0;
  if (UprightSmoothedByCairo(pw, ph, interpolate, stencil)) return false;
  double cx0, cy0, cx1, cy1;
  cairo_identity_matrix(cr);
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  const double vx0 = std::fmax(std::fmax(x0, std::floor(cx0)), 0.0);
  const double vy0 = std::fmax(std::fmax(y0, std::floor(cy0)), 0.0);
  const double vx1 = std::fmin(std::fmin(x1, std::ceil(cx1)), static_cast<double>(target.GetWidth()));
  const double vy1 = std::fmin(std::fmin(y1, std::ceil(cy1)), static_cast<double>(target.GetHeight()));
  *to = LPDFUprightScale();
  if (vx1 <= vx0 || vy1 <= vy0) return true;
  if (fullW > 1e6 || fullH > 1e6) return false;
  to->fullW = static_cast<int>(fullW), to->fullH = static_cast<int>(fullH);
  to->flipX = c.A() < 0, to->flipY = c.D() > 0;
  to->vx = static_cast<int>(vx0 - x0), to->vy = static_cast<int>(vy0 - y0);
  to->vw = static_cast<int>(vx1 - vx0), to->vh = static_cast<int>(vy1 - vy0);
  origin[0] = static_cast<int>(vx0), origin[1] = static_cast<int>(vy0);
  return true;
}

bool LPDFRasterDevice::UprightSmoothedByCairo(int pw, int ph, bool interpolate, bool stencil) const {
  double x0, y0, x1, y1;
  UprightPixels(&x0, &y0, &x1, &y1);
  const double fullW = x1 - x0, fullH = y1 - y0;
  // Moderate enlargement is smoothed, as is any the file asks for; cairo does that better.
  // Stencils keep sharp edges, as other readers draw them.
  const bool enlarged = fullW > pw && fullH > ph;
  return enlarged && (interpolate || (!stencil && fullW / pw < 4 && fullH / ph < 4));
}

bool LPDFRasterDevice::PlanUprightIntoPage(int pw, int ph, bool interpolate, LPDFUprightScale* to) {
  int origin[2], box[4];
  if (!PlanUpright(pw, ph, interpolate, false, to, origin)) return false;
  if (to->vw < 1 || to->vh < 1) return true;
  if (state->fillAlpha != 1 || state->softMask || state->blendMode != kPDFBlendNormal ||
      !ClipIsPixelBox(box))
    return false;
  // The visible part within the clip, written straight into the page.
  const int x0 = std::max(origin[0], box[0]), y0 = std::max(origin[1], box[1]);
  const int x1 = std::min(origin[0] + to->vw, box[2]), y1 = std::min(origin[1] + to->vh, box[3]);
  if (x1 <= x0 || y1 <= y0) {
    to->vw = to->vh = 0;
    return true;
  }
  to->vx += x0 - origin[0], to->vy += y0 - origin[1];
  to->vw = x1 - x0, to->vh = y1 - y0;
  to->dst = target.GetWritablePixels() + target.GetStride() * static_cast<uint64_t>(y0) +
            static_cast<uint64_t>(x0) * 4;
  to->dstStride = target.GetStride();
  return true;
}

bool LPDFRasterDevice::DrawUprightImage(const LImageBuffer& pixels, bool mask, bool interpolate) {
  const int pw = pixels.GetWidth(), ph = pixels.GetHeight();
  LPDFUprightScale to;
  if (!mask && pixels.GetPixelFormat() == PixelFormatBGR24 &&
      PlanUprightIntoPage(pw, ph, interpolate, &to))
    return to.vw < 1 || to.vh < 1 || ScaleUpright(pixels, to);
  int origin[2];
  if (!PlanUpright(pw, ph, interpolate, mask, &to, origin)) return false;
  if (to.vw < 1 || to.vh < 1) return true;
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, to.vw, to.vh);
  if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(picture);
    return false;
  }
  cairo_surface_flush(picture);
  to.dst = cairo_image_surface_get_data(picture);
  to.dstStride = static_cast<uint64_t>(cairo_image_surface_get_stride(picture));
  if (!ScaleUpright(pixels, to)) {
    cairo_surface_destroy(picture);
    return false;
  }
  cairo_surface_mark_dirty(picture);
  const double vx0 = origin[0], vy0 = origin[1];
  cairo_save(cr);
  if (mask) {
    const double bounds[4] = {vx0, vy0, vx0 + to.vw, vy0 + to.vh};
    if (SetSource(false, bounds)) cairo_mask_surface(cr, picture, vx0, vy0);
  } else {
    cairo_set_source_surface(cr, picture, vx0, vy0);
    cairo_paint_with_alpha(cr, state->fillAlpha);
  }
  cairo_restore(cr);
  cairo_surface_destroy(picture);
  return true;
}

void LPDFRasterDevice::BeginText() {
  delete textClip;
  textClip = new (std::nothrow) LPDFPath();
}

void LPDFRasterDevice::EndText() {
  if (!state || !textClip) return;
  if (state->renderMode >= 4 && state->renderMode <= 7 && !textClip->IsEmpty()) {
    LPDFPath* clip = textClip;
    textClip = nullptr;
    AddClip(clip, true);
    delete clip;
  }
}

bool LPDFRasterDevice::ShowText(const LPDFGlyphRecord* records, uint64_t count) {
  if (!state || state->renderMode == 3) return true;
  for (uint64_t i = 0; i < count; ++i) DrawGlyph(records[i]);
  return true;
}

void LPDFRasterDevice::DrawGlyph(const LPDFGlyphRecord& record) {
  if (!cr || !fonts || !state->font) return;
  // Glyph space (a font size of 1) to user space.
  const LPDFMatrix toText(state->fontSize * state->horizontalScaling, 0, 0, state->fontSize,
                          record.x, record.y + state->rise);
  LPDFMatrix toUser = toText.Then(state->text.textMatrix);
  // Upright glyphs start on a whole device row and a quarter column, so that a line of text
  // keeps one baseline and equal letters look alike.
  LPDFMatrix toDevice = toUser.Then(state->ctm);
  if (toDevice.B() == 0 && toDevice.C() == 0) {
    toDevice.m[12] = std::floor(toDevice.m[12] * 4) / 4;
    toDevice.m[13] = std::floor(toDevice.m[13]);
    // The cached mask needs only the device matrix; an outline goes back to user space.
    if (state->renderMode == 0 && DrawCachedGlyph(record, toDevice)) return;
    LPDFMatrix fromDevice = state->ctm;
    if (fromDevice.Invert()) toUser = toDevice.Then(fromDevice);
  }
  LPDFPath outline;
  if (!fonts->AppendGlyphOutline(state->font, record, outline) || outline.IsEmpty()) return;
  for (LPDFPathSegment& s : outline.segments)
    for (LPDFPoint& p : s.points) toUser.Apply(p.x, p.y, &p.x, &p.y);
  const int mode = state->renderMode;
  if (mode >= 4 && textClip)
    for (const LPDFPathSegment& s : outline.segments) textClip->segments.Add(s);
  const bool fill = mode == 0 || mode == 2 || mode == 4 || mode == 6;
  const bool stroke = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  // Glyph outlines keep their exact shape: a snapped stem would stand out from the curves of
  // its neighbours.
  snapToPixels = false;
  if (fill || stroke) DrawPath(&outline, stroke, fill, true);
  snapToPixels = true;
}

bool LPDFRasterDevice::DrawCachedGlyph(const LPDFGlyphRecord& record, const LPDFMatrix& toDevice) {
  if (toDevice.B() != 0 || toDevice.C() != 0 || toDevice.A() == 0 || toDevice.D() == 0 ||
      state->softMask || state->blendMode != kPDFBlendNormal || InKnockoutGroup())
    return false;
  if (state->fillSpace && state->fillSpace->GetFamily() == kPDFFamilyPattern) return false;
  const double originX = std::floor(toDevice.m[12]), originY = toDevice.m[13];
  if (!std::isfinite(originX) || !std::isfinite(originY) || std::fabs(originX) > 1e6 ||
      std::fabs(originY) > 1e6)
    return false;
  LPDFGlyphMasks* cache = fonts->GetGlyphMasks();
  if (!cache) {
    if (!glyphMasks) glyphMasks = std::make_unique<LPDFGlyphMasks>();
    cache = glyphMasks.get();
  }
  const LPDFGlyphMasks::Key key{state->font, record.code, toDevice.A(), toDevice.D(),
                                toDevice.m[12] - originX};
  const LPDFGlyphMasks::Mask* found = cache->Find(key);
  if (!found) {
    if (cache->IsFull()) return false;
    LPDFPath outline;
    LPDFGlyphMasks::Mask mask;
    if (fonts->AppendGlyphOutline(state->font, record, outline) && !outline.IsEmpty()) {
      // The outline in pixels from the glyph's whole-pixel origin; control points bound it.
      LPDFMatrix local = toDevice;
      local.m[12] -= originX;
      local.m[13] -= originY;
      double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
      for (LPDFPathSegment& s : outline.segments) {
        for (LPDFPoint& p : s.points) local.Apply(p.x, p.y, &p.x, &p.y);
        const int used = s.kind == LPDFPathSegment::Curve ? 3 : 1;
        for (int i = 0; i < used; ++i) {
          x0 = std::fmin(x0, s.points[i].x), x1 = std::fmax(x1, s.points[i].x);
          y0 = std::fmin(y0, s.points[i].y), y1 = std::fmax(y1, s.points[i].y);
        }
      }
      if (!(x1 - x0 < LPDFGlyphMasks::kMaxSide) || !(y1 - y0 < LPDFGlyphMasks::kMaxSide)) return false;
      mask.left = static_cast<int>(std::floor(x0)) - 1;
      mask.top = static_cast<int>(std::floor(y0)) - 1;
      mask.width = static_cast<int>(std::ceil(x1)) - mask.left + 1;
      mask.height = static_cast<int>(std::ceil(y1)) - mask.top + 1;
      mask.stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, mask.width);
      mask.coverage.reset(new (std::nothrow) uint8_t[static_cast<size_t>(mask.stride) * mask.height]());
      if (!mask.coverage) return false;
      cairo_surface_t* surface = cairo_image_surface_create_for_data(
          mask.coverage.get(), CAIRO_FORMAT_A8, mask.width, mask.height, mask.stride);
      cairo_t* glyph = cairo_create(surface);
      AppendDevicePath(glyph, outline, LPDFMatrix(1, 0, 0, 1, -mask.left, -mask.top));
      cairo_set_fill_rule(glyph, CAIRO_FILL_RULE_WINDING);
      cairo_fill(glyph);
      const bool drawn = cairo_status(glyph) == CAIRO_STATUS_SUCCESS;
      cairo_destroy(glyph);
      cairo_surface_destroy(surface);
      if (!drawn) return false;
    }
    found = cache->Add(key, std::move(mask));
    if (!found) return false;
  }
  const LPDFGlyphMasks::Mask& mask = *found;
  if (!mask.coverage) return true;
  int box[4];
  if (state->fillAlpha == 1 && ClipIsPixelBox(box)) {
    BlendGlyphMask(mask, static_cast<int>(originX) + mask.left,
                   static_cast<int>(originY) + mask.top, box, state->fillColour, target);
    return true;
  }
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      mask.coverage.get(), CAIRO_FORMAT_A8, mask.width, mask.height, mask.stride);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  const LRGBColor& c = state->fillColour;
  cairo_set_source_rgba(cr, Channel(c.red), Channel(c.green), Channel(c.blue), state->fillAlpha);
  cairo_mask_surface(cr, surface, originX + mask.left, originY + mask.top);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
  return true;
}

bool LPDFRasterDevice::ClipIsPixelBox(int box[4]) {
  // Straight writes would land beneath an open group's layer.
  if (openGroups > 0) return false;
  if (!clipBoxKnown) {
    clipBoxKnown = true;
    clipIsBox = false;
    // Without a clip cairo gives the surface's own rectangle; a clip of any other shape than a
    // pixel-aligned rectangle cannot be given as rectangles.
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    if (list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles <= 1) {
      clipIsBox = true;
      if (list->num_rectangles == 0) {
        clipBox[0] = clipBox[1] = clipBox[2] = clipBox[3] = 0;
      } else {
        const cairo_rectangle_t& r = list->rectangles[0];
        clipBox[0] = static_cast<int>(std::fmax(r.x, 0.0));
        clipBox[1] = static_cast<int>(std::fmax(r.y, 0.0));
        clipBox[2] = static_cast<int>(std::fmin(r.x + r.width, static_cast<double>(target.GetWidth())));
        clipBox[3] = static_cast<int>(std::fmin(r.y + r.height, static_cast<double>(target.GetHeight())));
      }
    }
    cairo_rectangle_list_destroy(list);
  }
  if (clipIsBox) memcpy(box, clipBox, sizeof clipBox);
  return clipIsBox;
}
