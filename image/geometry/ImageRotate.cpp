#include "image/geometry/ImageRotate.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/conversions/ImagePlanes.h"
#include "image/geometry/ImageFlip.h"
#include "image/model/LImageBuffer.h"

namespace {

// ---- Lossless reordering -------------------------------------------------------------------

// Transposing walks cross the source; tiles keep both sides of a walk in cache.
constexpr int kTile = 64;

// One plane of a reordering: destination pixel (x, y) comes from origin + x colStep + y rowStep.
struct OrientJob {
  const uint8_t* origin;
  int64_t colStep;
  int64_t rowStep;
  uint8_t* dst;
  int64_t dstStride;
  int width;  // destination
  int height;
  bool transposed;
};

template <int N>
void OrientRows(const OrientJob& j, int first, int end) {
  const int tileW = j.transposed ? kTile : j.width;
  const int tileH = j.transposed ? kTile : end - first;
  for (int ty = first; ty < end; ty += tileH) {
    const int yEnd = std::min(end, ty + tileH);
    for (int tx = 0; tx < j.width; tx += tileW) {
      const int xEnd = std::min(j.width, tx + tileW);
      for (int y = ty; y < yEnd; ++y) {
        uint8_t* d = j.dst + y * j.dstStride + static_cast<int64_t>(tx) * N;
        const uint8_t* s = j.origin + y * j.rowStep + tx * j.colStep;
        if (j.colStep == N) {
          memcpy(d, s, static_cast<size_t>(xEnd - tx) * N);
          continue;
        }
        for (int x = tx; x < xEnd; ++x, d += N, s += j.colStep) memcpy(d, s, N);
      }
    }
  }
}

void RunOrient(const OrientJob& j, int unit) {
  const uint64_t rowBytes = static_cast<uint64_t>(j.width) * unit;
  const int minRows = std::max(kTile, LParallelBands::MinRowsForBytes(rowBytes));
  LParallelBands::Run(j.height, minRows, kTile, [&](int first, int end) {
    switch (unit) {
      case 1:
        return OrientRows<1>(j, first, end);
      case 2:
        return OrientRows<2>(j, first, end);
      case 3:
        return OrientRows<3>(j, first, end);
      default:
        return OrientRows<4>(j, first, end);
    }
  });
}

// Per orientation code: whether destination (0, 0) comes from the source's last column or last
// row, and the source step per destination column and row (U a pixel, S a row, sign in front).
struct Walk {
  bool fromRight, fromBottom;
  int col, row;  // +-1: +-unit, +-2: +-stride
};
constexpr Walk kWalks[9] = {
    {false, false, 1, 2}, {false, false, 1, 2}, {true, false, -1, 2},
    {true, true, -1, -2}, {false, true, 1, -2}, {false, false, 2, 1},
    {false, true, -2, 1}, {true, true, -2, -1}, {true, false, 2, -1},
};

OrientJob MakeOrientJob(int orientation, const uint8_t* src, int64_t srcStride, int srcWidth,
                        int srcHeight, int unit, uint8_t* dst, int64_t dstStride) {
  const Walk& w = kWalks[orientation];
  auto step = [&](int code) -> int64_t {
    const int64_t size = (code == 1 || code == -1) ? unit : srcStride;
    return code < 0 ? -size : size;
  };
  OrientJob j;
  j.origin = src + (w.fromRight ? static_cast<int64_t>(srcWidth - 1) * unit : 0) +
             (w.fromBottom ? (srcHeight - 1) * srcStride : 0);
  j.colStep = step(w.col);
  j.rowStep = step(w.row);
  j.transposed = orientation >= 5;
  j.width = j.transposed ? srcHeight : srcWidth;
  j.height = j.transposed ? srcWidth : srcHeight;
  j.dst = dst;
  j.dstStride = dstStride;
  return j;
}

// Bytes a pixel of a format moves as; 0 for formats that are not reordered pixel by pixel.
int UnitBytes(int format) {
  if (IsKernelPixelFormat(format) || format == PixelFormatIndex8) {
    return GetPixelFormatStep(format);
  }
  return IsPlanarYUV420(format) ? 1 : 0;
}

// The resolution and pixel shape belong to the pixels: a transposed image has them crosswise.
void CarryMetadata(const LImageBuffer& source, LImageBuffer& destination, bool transposed) {
  destination.SetAttachments(source.GetAttachments());
  const LRational aspect = source.GetPixelAspectRatio();
  destination.SetResolutionX(transposed ? source.GetResolutionY() : source.GetResolutionX());
  destination.SetResolutionY(transposed ? source.GetResolutionX() : source.GetResolutionY());
  destination.SetPixelAspectRatio(transposed ? LRational{aspect.denominator, aspect.numerator}
                                             : aspect);
}

// ---- Free-angle rotation -------------------------------------------------------------------

inline int Floor(double v) {
  const int i = static_cast<int>(v);
  return v < i ? i - 1 : i;
}

// Catmull-Rom weights of the four taps around fraction t, as one vector. Interpolating, so a
// turn that lands on whole pixels gives them back unchanged.
inline __m128 CubicWeights(float t) {
  const __m128 tv = _mm_set1_ps(t);
  __m128 w = _mm_setr_ps(-0.5f, 1.5f, -1.5f, 0.5f);
  w = _mm_add_ps(_mm_mul_ps(w, tv), _mm_setr_ps(1.0f, -2.5f, 2.0f, -0.5f));
  w = _mm_add_ps(_mm_mul_ps(w, tv), _mm_setr_ps(-0.5f, 0.0f, 0.5f, 0.0f));
  return _mm_add_ps(_mm_mul_ps(w, tv), _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f));
}

template <int kLane>
inline __m128 Lane(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
}

inline float Sum(__m128 v) {
  const __m128 pairs = _mm_add_ps(v, _mm_movehl_ps(v, v));
  return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

struct FreeJob {
  const uint8_t* src;
  int64_t srcStride;
  int srcWidth, srcHeight;
  uint8_t* dst;
  int64_t dstStride;
  int dstWidth, dstHeight;
  double cosine, sine;
};

// Four neighbouring pixels of one row weighted by wx x their alpha (premultiplied, so that
// transparent pixels lend no colour); weights gets the four wx x alpha.
inline __m128 RowSum(const uint8_t* pixels, __m128 wx, __m128& weights) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
  weights = _mm_mul_ps(wx, _mm_cvtepi32_ps(_mm_srli_epi32(px, 24)));
  const __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
  __m128 sum = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), Lane<0>(weights));
  sum =
      _mm_add_ps(sum, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)), Lane<1>(weights)));
  sum =
      _mm_add_ps(sum, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), Lane<2>(weights)));
  return _mm_add_ps(sum,
                    _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)), Lane<3>(weights)));
}

// Adds row kRow of the 4 x 4 taps from (x0, y0); near the edges, pixels outside the source
// count as transparent.
template <int kRow>
inline void AddRow(const FreeJob& j, int x0, int y0, bool inside, __m128 wx, __m128 wy, __m128& sum,
                   __m128& weights) {
  const int y = y0 + kRow;
  const uint8_t* pixels = j.src + y * j.srcStride + 4 * int64_t{x0};
  alignas(16) uint8_t edge[16];
  if (!inside) {
    if (y < 0 || y >= j.srcHeight) return;
    memset(edge, 0, sizeof edge);
    for (int i = 0; i < 4; ++i) {
      if (x0 + i >= 0 && x0 + i < j.srcWidth) memcpy(edge + 4 * i, pixels + 4 * i, 4);
    }
    pixels = edge;
  }
  __m128 rowWeights;
  const __m128 rowSum = RowSum(pixels, wx, rowWeights);
  sum = _mm_add_ps(sum, _mm_mul_ps(rowSum, Lane<kRow>(wy)));
  weights = _mm_add_ps(weights, _mm_mul_ps(rowWeights, Lane<kRow>(wy)));
}

// Colours divided back by the summed alpha; rounding to nearest and byte saturation clamp the
// overshoot of the cubic.
inline void StorePixel(uint8_t* d, __m128 sum, float alpha) {
  if (alpha < 0.5f) {
    memset(d, 0, 4);
    return;
  }
  const __m128 colourLanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  __m128 v = _mm_mul_ps(sum, _mm_set1_ps(1.0f / alpha));
  v = _mm_or_ps(_mm_and_ps(colourLanes, v), _mm_andnot_ps(colourLanes, _mm_set1_ps(alpha)));
  __m128i bytes = _mm_cvtps_epi32(v);
  bytes = _mm_packs_epi32(bytes, bytes);
  bytes = _mm_packus_epi16(bytes, bytes);
  const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
  memcpy(d, &word, 4);
}

void RotateRows(const FreeJob& j, int first, int end) {
  const double c = j.cosine, s = j.sine;
  // Destination pixel centres relative to the destination's centre map back through the
  // inverse turn to the source, whose pixel (x, y) has its centre at (x + 0.5, y + 0.5).
  const double u0 = 0.5 - j.dstWidth * 0.5;
  for (int y = first; y < end; ++y) {
    const double v = y + 0.5 - j.dstHeight * 0.5;
    const double px0 = c * u0 + s * v + j.srcWidth * 0.5 - 0.5;
    const double py0 = -s * u0 + c * v + j.srcHeight * 0.5 - 0.5;
    uint8_t* d = j.dst + y * j.dstStride;
    for (int x = 0; x < j.dstWidth; ++x, d += 4) {
      const double fx = px0 + x * c, fy = py0 - x * s;
      const int ix = Floor(fx), iy = Floor(fy);
      if (ix < -2 || ix > j.srcWidth || iy < -2 || iy > j.srcHeight) {
        memset(d, 0, 4);
        continue;
      }
      const __m128 wx = CubicWeights(static_cast<float>(fx - ix));
      const __m128 wy = CubicWeights(static_cast<float>(fy - iy));
      const bool inside = ix >= 1 && ix + 2 < j.srcWidth && iy >= 1 && iy + 2 < j.srcHeight;
      __m128 sum = _mm_setzero_ps(), weights = _mm_setzero_ps();
      AddRow<0>(j, ix - 1, iy - 1, inside, wx, wy, sum, weights);
      AddRow<1>(j, ix - 1, iy - 1, inside, wx, wy, sum, weights);
      AddRow<2>(j, ix - 1, iy - 1, inside, wx, wy, sum, weights);
      AddRow<3>(j, ix - 1, iy - 1, inside, wx, wy, sum, weights);
      StorePixel(d, sum, Sum(weights));
    }
  }
}

// The size that holds the whole turned image: ceil of the turned corners' extent.
bool TurnedSize(int width, int height, double c, double s, int& outWidth, int& outHeight) {
  const double a = width * 0.5, b = height * 0.5;
  double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
  for (int cornerX = -1; cornerX <= 1; cornerX += 2) {
    for (int cornerY = -1; cornerY <= 1; cornerY += 2) {
      const double x = c * a * cornerX - s * b * cornerY;
      const double y = s * a * cornerX + c * b * cornerY;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  const double w = std::ceil(maxX - minX), h = std::ceil(maxY - minY);
  if (!(w >= 1 && w <= INT_MAX && h >= 1 && h <= INT_MAX)) return false;
  outWidth = static_cast<int>(w);
  outHeight = static_cast<int>(h);
  return true;
}

int RotateFreeAngle(LProgressHandler* progress, const LImageBuffer& source,
                    LImageBuffer& destination, double fraction) {
  // The degree factor as the rotation has always used it, so sizes stay what they were.
  const double theta = fraction * 360.0 * 0.01745329251;
  const double c = std::cos(theta), s = std::sin(theta);
  int width = 0, height = 0;
  if (!TurnedSize(source.GetWidth(), source.GetHeight(), c, s, width, height) ||
      !destination.Create(width, height, PixelFormatBGRA32)) {
    return 2;
  }
  CarryMetadata(source, destination, false);
  if (progress->IsCancelled()) return 1;
  ImagePlanes in, out;
  if (!GetImagePlanes(destination, out)) return 2;
  if (source.GetPixelFormat() != PixelFormatBGRA32 || !GetImagePlanes(source, in)) {
    destination.ZeroPixels();
    return 2;
  }
  const FreeJob job = {in.first[0],
                       in.stride[0],
                       source.GetWidth(),
                       source.GetHeight(),
                       out.first[0],
                       out.stride[0],
                       width,
                       height,
                       c,
                       s};
  // About 16 taps per pixel: bands worth spreading are a sixteenth of a plain copy's.
  const int minRows = LParallelBands::MinRowsForBytes(uint64_t{64} * width);
  LParallelBands::Run(height, minRows, 1, [&](int first, int end) { RotateRows(job, first, end); });
  return 0;
}

}  // namespace

int OrientImageBuffer(const LImageBuffer& source, LImageBuffer& destination, int orientation) {
  if (!source.IsValid()) return 2;
  if (SharePixels(source, destination)) {
    LImageBuffer turned;
    const int result = OrientImageBuffer(source, turned, orientation);
    return result == 0 && !destination.MoveFrom(turned) ? 2 : result;
  }
  if (orientation < 1 || orientation > 8) orientation = 1;
  const int format = source.GetPixelFormat();
  const bool transposed = orientation >= 5;
  const int unit = UnitBytes(format);
  if (orientation != 1 && unit == 0 && (format != PixelFormatYUYV422 || transposed)) return 2;

  const int width = transposed ? source.GetHeight() : source.GetWidth();
  const int height = transposed ? source.GetWidth() : source.GetHeight();
  if (!destination.Create(width, height, format)) return 2;
  CarryMetadata(source, destination, transposed);
  if (orientation == 1) return destination.CopyPixelsFrom(source) ? 0 : 2;
  if (format == PixelFormatYUYV422) {
    static constexpr FlipMode kModes[5] = {FlipNone, FlipNone, FlipHorizontal, FlipBoth,
                                           FlipVertical};
    return ImageFlip(kModes[orientation]).Apply(destination, source);
  }

  ImagePlanes in, out;
  if (!GetImagePlanes(source, in) || !GetImagePlanes(destination, out)) return 2;
  const int planes = IsPlanarYUV420(format) ? 3 : 1;
  for (int p = 0; p < planes; ++p) {
    const int w = p ? (source.GetWidth() + 1) / 2 : source.GetWidth();
    const int h = p ? (source.GetHeight() + 1) / 2 : source.GetHeight();
    RunOrient(MakeOrientJob(orientation, in.first[p], in.stride[p], w, h, unit, out.first[p],
                            out.stride[p]),
              unit);
  }
  return 0;
}

int RotateImageBuffer(LProgressHandler* progress, const LImageBuffer& source,
                      LImageBuffer& destination, double turns) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  if (!std::isfinite(turns) || !source.IsValid()) return 2;
  if (SharePixels(source, destination)) {
    LImageBuffer turned;
    const int result = RotateImageBuffer(progress, source, turned, turns);
    return result == 0 && !destination.MoveFrom(turned) ? 2 : result;
  }
  const double fraction = turns - std::floor(turns);
  // Compared in single precision, so that a value a rounding away from a quarter still counts.
  const float quarter = static_cast<float>(fraction);
  static constexpr int kOrientationOfQuarter[5] = {1, 6, 3, 8, 1};
  for (int k = 0; k <= 4; ++k) {
    if (quarter == 0.25f * k) {
      if (progress->IsCancelled()) return 1;
      return OrientImageBuffer(source, destination, kOrientationOfQuarter[k]);
    }
  }
  return RotateFreeAngle(progress, source, destination, fraction);
}

int RotateImage(const LImageBuffer& source, LImageBuffer& destination, double turns) {
  LDefaultProgressHandler nobody;
  return RotateImageBuffer(&nobody, source, destination, turns);
}
