/*
 * Denoises an image in place by replacing each pixel's colour with a weighted mean of nearby
 * pixels whose surroundings look alike. For each offset (dx, dy), four passes run in a fixed
 * order: colour distances summed along rows, those sums accumulated down columns into an integral
 * plane, patch distances turned into pair weights, and the weighted colours added to per-pixel
 * totals. Each pass reads what the one before wrote for the whole image, so each must finish
 * before the next starts. The image is written only after the last offset, so a cancelled run
 * leaves its pixels as they were.
 */
#include "image/filters/NLMDenoise.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"

namespace {

constexpr int kMinimumSize = 12;
// 1 / (255 x 255): it brings squared channel differences to a 0 to 1 scale, so sigma is measured
// against channels running from 0 to 1.
constexpr float kInverseSquare255 = 1.53787e-5f;
constexpr float kInverse255 = 0.003921569f;

// The first four planes gather totals over all offsets and must start at zero; kPairWeight and
// kIntegral are scratch, rewritten for each offset.
enum Plane { kSumRed, kSumGreen, kSumBlue, kWeightSum, kPairWeight, kIntegral, kPlaneCount };

inline int Red(uint32_t c) { return static_cast<int>(c >> 16 & 0xFF); }
inline int Green(uint32_t c) { return static_cast<int>(c >> 8 & 0xFF); }
inline int Blue(uint32_t c) { return static_cast<int>(c & 0xFF); }

// A borrowed view of the buffers that Planes owns. The methods are const yet write through the
// plane pointers, so bands may share one Work as long as each writes only its own rows or columns.
struct Work {
  int64_t w = 0;
  int64_t h = 0;
  int64_t patch = 0;
  float twoSigmaSq = 0;
  float invHSq = 0;
  const uint32_t* colours = nullptr;
  float* planes[kPlaneCount] = {};

  float& At(Plane plane, int64_t x, int64_t y) const { return planes[plane][y * w + x]; }

  // Rows first..end of the integral plane as running sums of the colour distances between each
  // pixel and the one at (+dx, +dy); outside the overlap the distance is 0.
  void RowDistances(int64_t dx, int64_t dy, int first, int end) const {
    for (int64_t y = first; y < end; ++y) {
      float* out = planes[kIntegral] + y * w;
      float running = 0;
      int64_t x = 0;
      if (y < h - dy) {
        const uint32_t* a = colours + y * w;
        const uint32_t* b = colours + (y + dy) * w + dx;
        for (; x < w - dx; ++x) {
          const int db = Blue(a[x]) - Blue(b[x]);
          const int dg = Green(a[x]) - Green(b[x]);
          const int dr = Red(a[x]) - Red(b[x]);
          // Exact in single precision: the sum stays below 2^24.
          running += static_cast<float>(db * db + (dg * dg + dr * dr)) * kInverseSquare255;
          out[x] = running;
        }
      }
      // The total is carried on to the row's end because patch windows are clamped to w - 1, not
      // to the overlap, and so read these columns too.
      for (; x < w; ++x) out[x] = running;
    }
  }

  // Each row of the integral plane gets the row above added, for the columns first..end.
  void AccumulateColumns(int first, int end) const {
    // Each row needs the finished row above, so the work is split by columns; bands of rows would
    // depend on each other.
    for (int64_t y = 1; y < h; ++y) {
      const float* above = planes[kIntegral] + (y - 1) * w;
      float* row = planes[kIntegral] + y * w;
      for (int64_t x = first; x < end; ++x) row[x] = above[x] + row[x];
    }
  }

  // The weight of each pair (x, y) - (x + dx, y + dy) from its patch distance.
  void PairWeights(int64_t dx, int64_t dy, int first, int end) const {
    const int64_t lastRow = h - dy;
    for (int64_t y = first; y < std::min<int64_t>(end, lastRow); ++y) {
      const int64_t y0 = std::max<int64_t>(y - patch, 0);
      const int64_t y1 = std::min<int64_t>(y + patch, h - 1);
      for (int64_t x = 0; x < w - dx; ++x) {
        const int64_t x0 = std::max<int64_t>(x - patch, 0);
        const int64_t x1 = std::min<int64_t>(x + patch, w - 1);
        // Four corners of the integral plane give the patch sum; corners left of or above the
        // image count as 0. With patch 3 and x = 1 the window is columns 0 to 4, and no left part
        // is subtracted. The sum is not divided by the patch area, so a larger patch makes weights
        // fall faster.
        float s = At(kIntegral, x1, y1);
        if (x0 > 0) s -= At(kIntegral, x0 - 1, y1);
        if (y0 > 0) s -= At(kIntegral, x1, y0 - 1);
        if (x0 > 0 && y0 > 0) s += At(kIntegral, x0 - 1, y0 - 1);
        // Distances up to twoSigmaSq count as noise and give the full weight 1; this also absorbs
        // a sum that rounding left slightly below 0.
        const float excess = std::max(s - twoSigmaSq, 0.0f) * invHSq;
        At(kPairWeight, x, y) = static_cast<float>(std::exp(-static_cast<double>(excess)));
      }
    }
  }

  void Receive(int64_t index, uint32_t colour, float weight) const {
    const float u = weight * kInverse255;
    planes[kSumRed][index] += static_cast<float>(Red(colour)) * u;
    planes[kSumGreen][index] += static_cast<float>(Green(colour)) * u;
    planes[kSumBlue][index] += static_cast<float>(Blue(colour)) * u;
    planes[kWeightSum][index] += weight;
  }

  // Rows first..end receive their share of every pair of the offset. A pixel first receives
  // as the far member of the pair that starts at (x - dx, y - dy) and then as the near member
  // of its own pair, the order in which a row-by-row walk over the pairs reaches it, so the
  // sums come out the same whatever the banding.
  void Accumulate(int64_t dx, int64_t dy, int first, int end) const {
    for (int64_t y = first; y < end; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        const int64_t index = y * w + x;
        // One weight serves both ends of a pair, so offsets right and down also bring in the
        // partner up and left. Each band writes only its own rows and merely reads weights from
        // others, so no locking is needed. Both conditions keep the reads inside the part of
        // kPairWeight written for this offset; the rest holds stale values.
        if (y >= dy && x >= dx) {
          const int64_t partner = index - dy * w - dx;
          Receive(index, colours[partner], planes[kPairWeight][partner]);
        }
        if (y < h - dy && x < w - dx) {
          Receive(index, colours[index + dy * w + dx], planes[kPairWeight][index]);
        }
      }
    }
  }
};

// Owns the buffers. Members start as null, so a return after a refused allocation frees just what
// was obtained.
struct Planes {
  float* planes[kPlaneCount] = {};
  uint32_t* colours = nullptr;
  ~Planes() {
    for (float* plane : planes) delete[] plane;
    delete[] colours;
  }
};

// Truncates rather than rounds: 166.67 becomes 166.
inline int ToChannel(float value) {
  const int v = static_cast<int>(value);
  return v >= 256 ? 255 : v <= 0 ? 0 : v;
}

}  // namespace

void InitNonLocalMeansSettings(NonLocalMeansSettings& settings, float sigma, float hFactor) {
  settings.sigma = sigma;
  settings.hFactor = hFactor;
  // Patches of 7 x 7 pixels, and offsets from 0 to 10 along each axis.
  settings.patchRadius = 3;
  settings.searchRadius = 10;
}

int ApplyNonLocalMeans(const NonLocalMeansSettings& settings, LProgressHandler* progress,
                       LImageBuffer& image) {
  LDefaultProgressHandler unwatched;
  if (!progress) progress = &unwatched;
  if (!std::isfinite(settings.sigma) || !std::isfinite(settings.hFactor) ||
      settings.patchRadius < 0) {
    return 2;
  }
  const int64_t w = image.GetWidth();
  const int64_t h = image.GetHeight();
  // An image under 12 pixels on either side is left unchanged and reported as done.
  if (w < kMinimumSize || h < kMinimumSize) return 0;
  const uint64_t count = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  Planes memory;
  for (float*& plane : memory.planes) {
    plane = NewArrayChecked<float>(count);
    if (!plane) return 2;
  }
  // The colours once as words: every offset reads each pixel twice per pass.
  memory.colours = NewArrayChecked32(count);
  if (!memory.colours) return 2;
  LImagePixelReader reader(image, 0);
  if (!reader.HasMore() || static_cast<uint64_t>(reader.count) != count) return 2;
  for (uint64_t i = 0; i < count; ++i, reader.Next()) memory.colours[i] = reader.GetPixel();
  for (Plane plane : {kSumRed, kSumGreen, kSumBlue, kWeightSum}) {
    std::memset(memory.planes[plane], 0, count * sizeof(float));
  }
  if (progress->IsCancelled()) return 1;

  Work work;
  work.w = w;
  work.h = h;
  work.patch = settings.patchRadius;
  work.colours = memory.colours;
  std::copy(std::begin(memory.planes), std::end(memory.planes), work.planes);
  const float sigma = settings.sigma;
  work.twoSigmaSq = (sigma + sigma) * sigma;
  float hSq = (sigma * settings.hFactor) * (sigma * settings.hFactor);
  // The floor keeps the reciprocal finite when sigma or hFactor is 0. Sigma 0.05 with hFactor 0.1
  // gives 0.000025, which is raised to 0.0001, so invHSq is about 10000.
  if (hSq < 0.0001f) hSq = 0.0001f;
  work.invHSq = 1.0f / hSq;
  const int rows = static_cast<int>(h);
  const int columns = static_cast<int>(w);
  const int minRows = LParallelBands::MinRowsForBytes(static_cast<uint64_t>(w) * 16, 64 * 1024);
  const int minColumns = LParallelBands::MinRowsForBytes(static_cast<uint64_t>(h) * 4, 64 * 1024);
  // Offsets past the image's size have no pairs and change nothing.
  const int64_t maxDy = std::min<int64_t>(settings.searchRadius, h - 1);
  const int64_t maxDx = std::min<int64_t>(settings.searchRadius, w - 1);
  for (int64_t dy = 0; dy <= maxDy; ++dy) {
    for (int64_t dx = 0; dx <= maxDx; ++dx) {
      // Here every pixel would be its own partner and be counted twice; its own colour is added
      // once, with weight 1, when the result is written. A negative search radius runs no offsets
      // at all.
      if (dx == 0 && dy == 0) continue;
      if (dx % 8 == 0 && progress->IsCancelled()) return 1;
      LParallelBands::Run(rows, minRows, 1,
                          [&](int first, int end) { work.RowDistances(dx, dy, first, end); });
      if (progress->IsCancelled()) return 1;
      LParallelBands::Run(columns, minColumns, 1,
                          [&](int first, int end) { work.AccumulateColumns(first, end); });
      LParallelBands::Run(rows, minRows, 1,
                          [&](int first, int end) { work.PairWeights(dx, dy, first, end); });
      LParallelBands::Run(rows, minRows, 1,
                          [&](int first, int end) { work.Accumulate(dx, dy, first, end); });
    }
  }

  LImagePixelWriter writer(image, 0);
  for (uint64_t i = 0; i < count && writer.HasMore(); ++i, writer.Next()) {
    const uint32_t own = memory.colours[i];
    // The pixel's own weight of 1 keeps the divisor at 1 or more, even when no partner
    // contributed.
    const float weightSum = (memory.planes[kWeightSum][i] += 1.0f);
    const float red = (memory.planes[kSumRed][i] += static_cast<float>(Red(own)) * kInverse255);
    const float green =
        (memory.planes[kSumGreen][i] += static_cast<float>(Green(own)) * kInverse255);
    const float blue = (memory.planes[kSumBlue][i] += static_cast<float>(Blue(own)) * kInverse255);
    if (!(weightSum > 0)) continue;
    // Undoes the 1 / 255 scaling and normalises in one factor. Own red 200 and one partner of red
    // 100 at weight 0.5 sum to 250 / 255 with total weight 1.5; f is 170 and the result is 166.
    // Alpha is taken from the source pixel.
    const float f = 255.0f / weightSum;
    const uint32_t colour = (own & 0xFF000000u) | static_cast<uint32_t>(ToChannel(red * f)) << 16 |
                            static_cast<uint32_t>(ToChannel(green * f)) << 8 |
                            static_cast<uint32_t>(ToChannel(blue * f));
    writer.SetPixel(&colour);
  }
  return 0;
}
