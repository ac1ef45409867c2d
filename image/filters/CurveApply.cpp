#include "image/filters/CurveApply.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/conversions/ImagePlanes.h"
#include "image/filters/ColourWordRows.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

struct CurveXY {
  double x, y;
};

// A point of the segment from p1 to p2 at t in [0, 1], with p0 and p3 its neighbours. The
// knots are spaced by the square root of the chord lengths (centripetal), which keeps the
// curve from looping or overshooting between unevenly spaced points; a repeated point gets the
// spacing of the segment itself so that the tangents stay defined.
class CatmullRomSegment {
 public:
  CatmullRomSegment(CurveXY p0, CurveXY p1, CurveXY p2, CurveXY p3) : p1_(p1), p2_(p2) {
    double dt0 = std::sqrt(std::hypot(p1.x - p0.x, p1.y - p0.y));
    double dt1 = std::sqrt(std::hypot(p2.x - p1.x, p2.y - p1.y));
    double dt2 = std::sqrt(std::hypot(p3.x - p2.x, p3.y - p2.y));
    if (dt1 < 1e-4) dt1 = 1;
    if (dt0 < 1e-4) dt0 = dt1;
    if (dt2 < 1e-4) dt2 = dt1;
    m1_ = Tangent(p0, p1, p2, dt0, dt1, dt1);
    m2_ = Tangent(p1, p2, p3, dt1, dt2, dt1);
  }

  CurveXY At(double t) const {
    const double t2 = t * t, t3 = t2 * t;
    const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t;
    const double h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
    return {h00 * p1_.x + h10 * m1_.x + h01 * p2_.x + h11 * m2_.x,
            h00 * p1_.y + h10 * m1_.y + h01 * p2_.y + h11 * m2_.y};
  }

 private:
  // The tangent at b of the curve through a, b, c with knot gaps da and dc, scaled to a segment
  // of gap scale.
  static CurveXY Tangent(CurveXY a, CurveXY b, CurveXY c, double da, double dc, double scale) {
    auto axis = [&](double av, double bv, double cv) {
      return ((bv - av) / da - (cv - av) / (da + dc) + (cv - bv) / dc) * scale;
    };
    return {axis(a.x, b.x, c.x), axis(a.y, b.y, c.y)};
  }

  CurveXY p1_, p2_, m1_, m2_;
};

uint8_t CurveLevel(double y) { return uint8_t(std::clamp(std::floor(y + 0.5), 0.0, 255.0)); }

// Sets table[X] for every whole X the line from a to b crosses.
void TraceLine(CurveXY a, CurveXY b, uint8_t* table) {
  if (b.x < a.x) std::swap(a, b);
  const double first = std::max(std::ceil(a.x), 0.0), last = std::min(std::floor(b.x), 255.0);
  for (double x = first; x <= last; ++x) {
    const double y = b.x > a.x ? a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) : b.y;
    table[int(x)] = CurveLevel(y);
  }
}

// Rows of about this many bytes run between two questions whether to stop.
constexpr uint64_t kBlockBytes = 8 << 20;

void MapRow(int format, uint8_t* p, int width, const uint8_t* const tables[3], uint32_t* words) {
  const uint8_t* r = tables[0];
  const uint8_t* g = tables[1];
  const uint8_t* b = tables[2];
  switch (format) {
    case PixelFormatBGRA32:
    case PixelFormatBGR24: {
      const int step = GetPixelFormatStep(format);
      for (int x = 0; x < width; ++x, p += step) p[0] = b[p[0]], p[1] = g[p[1]], p[2] = r[p[2]];
      return;
    }
    case PixelFormatRGBA32:
    case PixelFormatRGB24: {
      const int step = GetPixelFormatStep(format);
      for (int x = 0; x < width; ++x, p += step) p[0] = r[p[0]], p[1] = g[p[1]], p[2] = b[p[2]];
      return;
    }
    default:
      // The 16-bit layouts: through their 8-bit colour words.
      for (int at = 0; at < width; at += 256) {
        const int n = std::min(256, width - at);
        uint8_t* pixels = p + int64_t(at) * 2;
        UnpackColourWords(format, pixels, words, n);
        for (int i = 0; i < n; ++i) {
          const uint32_t w = words[i];
          words[i] = (w & 0xFF000000) | uint32_t{r[w >> 16 & 0xFF]} << 16 |
                     uint32_t{g[w >> 8 & 0xFF]} << 8 | b[w & 0xFF];
        }
        PackColourWords(format, words, pixels, n);
      }
  }
}

}  // namespace

LCurveSettings::LCurveSettings() {
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
  InsertPoint(0, 0);
  InsertPoint(255, 255);
}

LCurveSettings::LCurveSettings(const LCurveSettings& other) {
  std::copy(other.table, other.table + 256, table);
  points.Assign(other.points);
}

LCurveSettings& LCurveSettings::operator=(const LCurveSettings& other) {
  if (this != &other) {
    std::copy(other.table, other.table + 256, table);
    points.Assign(other.points);
  }
  return *this;
}

bool LCurveSettings::InsertPoint(int32_t x, int32_t y) {
  LCurvePoint* point = new (std::nothrow) LCurvePoint;
  if (!point) return false;
  point->x = x;
  point->y = y;
  LCurvePoint** slot = &points.head;
  while (*slot && (*slot)->x <= x) slot = &(*slot)->next;
  point->next = *slot;
  *slot = point;
  return true;
}

void LCurveSettings::ComputeTable() {
  std::vector<CurveXY> p;
  for (const LCurvePoint* point = points.First(); point; point = point->next) {
    p.push_back({double(point->x), double(point->y)});
  }
  if (p.size() < 2) return;
  const size_t n = p.size();
  uint8_t out[256];
  for (int x = 0; x < 256; ++x) out[x] = CurveLevel(x <= p.front().x ? p.front().y : p.back().y);
  for (size_t i = 0; i + 1 < n; ++i) {
    const CatmullRomSegment segment(p[i == 0 ? 0 : i - 1], p[i], p[i + 1],
                                    p[std::min(i + 2, n - 1)]);
    // Samples close enough that the line between two of them stays within a level of the curve.
    const double span =
        std::max({std::fabs(p[i + 1].x - p[i].x), std::fabs(p[i + 1].y - p[i].y), 1.0});
    const int steps = int(std::min(span * 4, 8192.0));
    CurveXY previous = p[i];
    for (int s = 1; s <= steps; ++s) {
      const CurveXY next = s == steps ? p[i + 1] : segment.At(double(s) / steps);
      TraceLine(previous, next, out);
      previous = next;
    }
  }
  std::copy(out, out + 256, table);
}

bool LCurveSettings::IsIdentity() const {
  for (int i = 0; i < 256; ++i) {
    if (table[i] != i) return false;
  }
  return true;
}

LRowWorkerPool::LRowWorkerPool(const LCurveSettings& master) : master(master) {}

LRowWorkerPool::LRowWorkerPool(const LCurveSettings& master, const LCurveSettings& red,
                               const LCurveSettings& green, const LCurveSettings& blue)
    : master(master), red(red), green(green), blue(blue) {}

int LRowWorkerPool::Run(LImageBuffer& image, LProgressHandler* progress) const {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  const int format = image.GetPixelFormat();
  ImagePlanes planes;
  if (!IsKernelPixelFormat(format) || !GetImagePlanes(image, planes)) return 2;
  // One table per channel: its own curve, then the master.
  uint8_t composed[3][256];
  const LCurveSettings* channels[3] = {&red, &green, &blue};
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) composed[c][i] = master.table[channels[c]->table[i]];
  }
  const uint8_t* const tables[3] = {composed[0], composed[1], composed[2]};
  const int width = planes.width, height = planes.height;
  const uint64_t rowBytes = std::max<uint64_t>(image.GetMinimumRowBytes(), 1);
  const int blockRows =
      int(std::clamp<uint64_t>(kBlockBytes / rowBytes, 1, uint64_t(std::max(height, 1))));
  const int minRows = LParallelBands::MinRowsForBytes(rowBytes);
  for (int first = 0; first < height; first += blockRows) {
    if (progress->IsCancelled()) return 1;
    const int end = std::min(height, first + blockRows);
    LParallelBands::Run(end - first, minRows, 1, [&](int bandFirst, int bandEnd) {
      uint32_t words[256];
      for (int y = first + bandFirst; y < first + bandEnd; ++y) {
        MapRow(format, planes.Row(0, y), width, tables, words);
      }
    });
  }
  return 0;
}

int ApplyCurvesInParallel(LImageBuffer& image, const LRowWorkerPool& pool,
                          LProgressHandler& progress) {
  return pool.Run(image, &progress);
}
