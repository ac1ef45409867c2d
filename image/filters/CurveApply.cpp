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

struct CurvePointF {
  float x, y;
};

// The knot step between two points: the fourth root of their squared distance (centripetal).
float KnotStep(float t, CurvePointF a, CurvePointF b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float squares = dx * dx + dy * dy;
  return float(double(t) + std::pow(double(squares), 0.25));
}

// (factor x value) / denominator, the way every term of the segment is formed.
inline float Term(float factor, float value, float denominator) {
  return (factor * value) / denominator;
}

int RoundLevel(float v) {
  const float r = v < 0 ? std::ceil(v - 0.5f) : std::floor(v + 0.5f);
  if (!(r > 0)) return 0;
  return r >= 255 ? 255 : int(r);
}

// One centripetal Catmull-Rom segment from p1 to p2 in the Barry-Goldman form, sampled at every
// whole x between them. The first sample sets the start point's entry; a later sample on the
// column of the one before it merges with what is there; columns jumped over take the mean of
// their two neighbours.
void DrawCurveSegment(uint8_t* table, CurvePointF p0, CurvePointF p1, CurvePointF p2,
                      CurvePointF p3) {
  const float t0 = 0;
  const float t1 = KnotStep(t0, p0, p1);
  const float t2 = KnotStep(t1, p1, p2);
  const float t3 = KnotStep(t2, p2, p3);
  const int count = int(p2.x - p1.x);
  if (count < 0) return;
  // Repeated points leave a knot interval of 0, where the form divides by zero: such a segment
  // runs straight from p1 to p2 instead.
  const float gaps[5] = {t1 - t0, t2 - t1, t3 - t2, t2 - t0, t3 - t1};
  bool straight = false;
  for (const float g : gaps) straight = straight || !(g > 0) || !std::isfinite(g);
  int prev = int(p1.x);
  for (int j = 0; j <= count; ++j) {
    float vx, vy;
    if (straight) {
      const float f = count > 0 ? float(j) / float(count) : 0.0f;
      vx = p1.x + (p2.x - p1.x) * f;
      vy = p1.y + (p2.y - p1.y) * f;
    } else {
      const float t = count > 0 ? (float(j) * (t2 - t1)) / float(count) + t1 : t1;
      const auto point = [&](float c0, float c1, float c2, float c3) {
        const float a1 = Term(t1 - t, c0, t1 - t0) + Term(t - t0, c1, t1 - t0);
        const float a2 = Term(t2 - t, c1, t2 - t1) + Term(t - t1, c2, t2 - t1);
        const float a3 = Term(t3 - t, c2, t3 - t2) + Term(t - t2, c3, t3 - t2);
        const float b1 = Term(t2 - t, a1, t2 - t0) + Term(t - t0, a2, t2 - t0);
        const float b2 = Term(t3 - t, a2, t3 - t1) + Term(t - t1, a3, t3 - t1);
        return Term(t2 - t, b1, t2 - t1) + Term(t - t1, b2, t2 - t1);
      };
      vx = point(p0.x, p1.x, p2.x, p3.x);
      vy = point(p0.y, p1.y, p2.y, p3.y);
    }
    int X = RoundLevel(vx), Y = RoundLevel(vy);
    if (j == 0) {
      // The first sample is the segment's start point itself: the curve passes through its
      // control points, instead of averaging the point with whatever the table held there (from
      // the last drawing, or the identity under the first point) or with a rounding neighbour.
      X = RoundLevel(p1.x);
      Y = RoundLevel(p1.y);
      table[X] = uint8_t(Y);
    } else if (prev >= 0 && prev <= 255 && X == prev) {
      table[prev] = uint8_t((Y + table[prev]) >> 1);
    } else {
      table[X] = uint8_t(Y);
    }
    if (prev >= 0 && X - prev >= 2) {
      for (int v = prev + 1; v < X; ++v) table[v] = uint8_t((table[prev] + table[X]) >> 1);
    }
    prev = X;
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
  std::vector<CurvePointF> p;
  for (const LCurvePoint* point = points.First(); point; point = point->next) {
    p.push_back({float(point->x), float(point->y)});
  }
  if (p.size() < 2) return;
  const size_t n = p.size();
  // Phantom ends continue the first and the last segment (integer arithmetic on the points).
  const LCurvePoint* first = points.First();
  const LCurvePoint* second = first->next;
  const LCurvePoint* beforeLast = first;
  while (beforeLast->next && beforeLast->next->next) beforeLast = beforeLast->next;
  const LCurvePoint* last = beforeLast->next;
  std::vector<CurvePointF> q;
  q.push_back({float(2 * int64_t(first->x) - second->x), float(2 * int64_t(first->y) - second->y)});
  q.insert(q.end(), p.begin(), p.end());
  q.push_back({float(2 * int64_t(last->x) - beforeLast->x),
               float(2 * int64_t(last->y) - beforeLast->y)});
  for (size_t i = 0; i + 3 < q.size(); ++i) DrawCurveSegment(table, q[i], q[i + 1], q[i + 2], q[i + 3]);
  const auto clampLevel = [](int32_t v) { return uint8_t(std::clamp<int32_t>(v, 0, 255)); };
  if (first->x > 0) {
    for (int32_t v = 0; v < std::min<int32_t>(first->x, 256); ++v) table[v] = clampLevel(first->y);
  }
  if (last->x >= 0 && last->x <= 254) {
    for (int32_t v = last->x; v <= 255; ++v) table[v] = clampLevel(last->y);
  }
  (void)n;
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
  // One table per channel: its own curve, then the master.
  uint8_t composed[3][256];
  const LCurveSettings* channels[3] = {&red, &green, &blue};
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) composed[c][i] = master.table[channels[c]->table[i]];
  }
  const uint8_t* const tables[3] = {composed[0], composed[1], composed[2]};
  return MapChannelTables(image, tables, progress);
}

int MapChannelTables(LImageBuffer& image, const uint8_t* const tables[3],
                     LProgressHandler* progress) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  const int format = image.GetPixelFormat();
  ImagePlanes planes;
  if (!IsKernelPixelFormat(format) || !GetImagePlanes(image, planes)) return 2;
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
