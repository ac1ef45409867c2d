#include "image/geometry/FilteredScaler.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "image/conversions/PremultipliedAlpha.h"
#include "image/geometry/RowCopy.h"

namespace {

constexpr int kWeightBits = 14;
constexpr int32_t kWeightOne = 1 << kWeightBits;
constexpr int32_t kRounding = 1 << (kWeightBits - 1);
constexpr double kLobes = 3.0;

double Sinc(double x) {
  if (x == 0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}
double Lanczos3(double x) { return std::fabs(x) < kLobes ? Sinc(x) * Sinc(x / kLobes) : 0.0; }

// Where each output position of one axis reads and with which weights. Weight rows are padded
// with zeros to a multiple of 16 plus 16, so vector loads of weights never leave them and
// pixels read past an output's taps count for nothing.
struct FilterAxis {
  int count = 0;
  int sourceLength = 0;
  int maxTaps = 0;
  int weightStride = 0;
  bool identity = false;
  int32_t* start = nullptr;
  int32_t* taps = nullptr;
  int16_t* weights = nullptr;

  FilterAxis() = default;
  FilterAxis(const FilterAxis&) = delete;
  FilterAxis& operator=(const FilterAxis&) = delete;
  ~FilterAxis() {
    delete[] start;
    delete[] taps;
    delete[] weights;
  }
  const int16_t* WeightsOf(int i) const { return weights + int64_t{i} * weightStride; }
  // Taps of output i rounded up to whole groups of `group` where the source row still has the
  // pixels; the padded weights are zero.
  int GroupedTaps(int i, int group) const {
    const int rounded = (taps[i] + group - 1) / group * group;
    return std::min(rounded, sourceLength - start[i]);
  }

  bool Plan(int sourceLength, int length);
};

bool FilterAxis::Plan(int sourceLength, int length) {
  count = length;
  this->sourceLength = sourceLength;
  identity = sourceLength == length;
  if (identity) {
    maxTaps = 1;
    return true;
  }
  const double ratio = static_cast<double>(sourceLength) / length;
  const double filterScale = std::max(1.0, ratio);
  const double support = kLobes * filterScale;
  const int bound = static_cast<int>(std::min<double>(sourceLength, std::ceil(2 * support) + 2));
  weightStride = (bound + 15) / 16 * 16 + 16;
  start = NewArrayChecked<int32_t>(static_cast<uint64_t>(length));
  taps = NewArrayChecked<int32_t>(static_cast<uint64_t>(length));
  weights = NewArrayChecked<int16_t>(CheckedByteCount(static_cast<uint64_t>(length), weightStride));
  double* exact = NewArrayChecked<double>(static_cast<uint64_t>(bound));
  int32_t* quantised = NewArrayChecked<int32_t>(static_cast<uint64_t>(bound));
  if (!start || !taps || !weights || !exact || !quantised) {
    delete[] exact;
    delete[] quantised;
    return false;
  }
  memset(weights, 0, static_cast<size_t>(length) * weightStride * sizeof(int16_t));
  maxTaps = 1;
  // The filter's arguments of the last output computed: a scale by a small ratio (2:1 above
  // all) repeats the same few windows along the axis, and each costs two sines a tap.
  double* arguments = NewArrayChecked<double>(static_cast<uint64_t>(bound));
  double* lastArguments = NewArrayChecked<double>(static_cast<uint64_t>(bound));
  double* lastExact = NewArrayChecked<double>(static_cast<uint64_t>(bound));
  int lastCount = 0;
  double lastSum = 0;
  const auto release = [&] {
    delete[] exact;
    delete[] quantised;
    delete[] arguments;
    delete[] lastArguments;
    delete[] lastExact;
  };
  if (!arguments || !lastArguments || !lastExact) {
    release();
    return false;
  }
  for (int i = 0; i < length; ++i) {
    const double center = (i + 0.5) * ratio;
    int lo = static_cast<int>(std::max(0.0, std::floor(center - support + 0.5)));
    const int hi =
        static_cast<int>(std::min<double>(sourceLength, std::floor(center + support + 0.5)));
    lo = std::min(lo, sourceLength - 1);
    int n = std::clamp(hi - lo, 1, bound);
    for (int k = 0; k < n; ++k) arguments[k] = (lo + k + 0.5 - center) / filterScale;
    double sum = 0;
    if (n == lastCount && std::memcmp(arguments, lastArguments, n * sizeof(double)) == 0) {
      std::memcpy(exact, lastExact, n * sizeof(double));
      sum = lastSum;
    } else {
      for (int k = 0; k < n; ++k) {
        exact[k] = Lanczos3(arguments[k]);
        sum += exact[k];
      }
      std::memcpy(lastArguments, arguments, n * sizeof(double));
      std::memcpy(lastExact, exact, n * sizeof(double));
      lastCount = n;
      lastSum = sum;
    }
    if (!(sum > 1e-9)) {
      // Cannot happen for a real window; the nearest pixel stands in.
      lo = std::clamp(static_cast<int>(center), 0, sourceLength - 1);
      n = 1;
      exact[0] = sum = 1.0;
    }
    // Rounded weights that add up to exactly one, so a flat area stays exactly flat.
    int32_t total = 0;
    int largest = 0;
    for (int k = 0; k < n; ++k) {
      quantised[k] = static_cast<int32_t>(std::lrint(exact[k] / sum * kWeightOne));
      total += quantised[k];
      if (quantised[k] > quantised[largest]) largest = k;
    }
    quantised[largest] += kWeightOne - total;
    int first = 0, last = n - 1;
    while (first < last && quantised[first] == 0) ++first;
    while (last > first && quantised[last] == 0) --last;
    start[i] = lo + first;
    taps[i] = last - first + 1;
    int16_t* w = weights + int64_t{i} * weightStride;
    for (int k = first; k <= last; ++k) {
      w[k - first] = static_cast<int16_t>(std::clamp<int32_t>(quantised[k], -32768, 32767));
    }
    maxTaps = std::max(maxTaps, taps[i]);
  }
  release();
  return true;
}

inline uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v, 0, 255)); }

inline int32_t PairOf(const int16_t* w) {
  int32_t pair;
  memcpy(&pair, w, 4);
  return pair;
}

// ---- SSE2 -------------------------------------------------------------------------------------

// Four channels: two taps per multiply-add, their channels interleaved (b0 b1 g0 g1 ...).
inline __m128i AddPairTaps(__m128i acc, __m128i pixels16, const int16_t* w) {
  const __m128i a = _mm_unpacklo_epi16(pixels16, _mm_srli_si128(pixels16, 8));
  return _mm_add_epi32(acc, _mm_madd_epi16(a, _mm_set1_epi32(PairOf(w))));
}

// Taps k..n of one four-channel output, two or one at a time.
inline __m128i AddTailTaps4(__m128i acc, const uint8_t* p, const int16_t* w, int k, int n) {
  const __m128i zero = _mm_setzero_si128();
  for (; k + 2 <= n; k += 2) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4 * k));
    acc = AddPairTaps(acc, _mm_unpacklo_epi8(v, zero), w + k);
  }
  if (k < n) {
    int32_t pixel;
    memcpy(&pixel, p + 4 * k, 4);
    const __m128i lo = _mm_unpacklo_epi8(_mm_cvtsi32_si128(pixel), zero);
    const __m128i a = _mm_unpacklo_epi16(lo, zero);
    acc = _mm_add_epi32(acc, _mm_madd_epi16(a, _mm_set1_epi32(static_cast<uint16_t>(w[k]))));
  }
  return acc;
}

inline void StorePixel4(uint8_t* out, __m128i acc) {
  acc = _mm_srai_epi32(acc, kWeightBits);
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(acc, acc), _mm_setzero_si128());
  const int32_t result = _mm_cvtsi128_si32(packed);
  memcpy(out, &result, 4);
}

void HorizontalRow4(uint8_t* out, const uint8_t* in, const FilterAxis& axis) {
  const __m128i zero = _mm_setzero_si128();
  for (int x = 0; x < axis.count; ++x, out += 4) {
    const uint8_t* p = in + int64_t{axis.start[x]} * 4;
    const int16_t* w = axis.WeightsOf(x);
    const int grouped = axis.GroupedTaps(x, 4);
    __m128i acc = _mm_set1_epi32(kRounding);
    int k = 0;
    for (; k + 4 <= grouped; k += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k));
      acc = AddPairTaps(acc, _mm_unpacklo_epi8(v, zero), w + k);
      acc = AddPairTaps(acc, _mm_unpackhi_epi8(v, zero), w + k + 2);
    }
    StorePixel4(out, AddTailTaps4(acc, p, w, k, axis.taps[x]));
  }
}

inline int32_t HorizontalSum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

void HorizontalRow1(uint8_t* out, const uint8_t* in, const FilterAxis& axis) {
  const __m128i zero = _mm_setzero_si128();
  for (int x = 0; x < axis.count; ++x) {
    const uint8_t* p = in + axis.start[x];
    const int16_t* w = axis.WeightsOf(x);
    const int grouped = axis.GroupedTaps(x, 8);
    __m128i acc = zero;
    int k = 0;
    for (; k + 8 <= grouped; k += 8) {
      const __m128i v =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k)), zero);
      acc = _mm_add_epi32(
          acc, _mm_madd_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k))));
    }
    int32_t sum = kRounding + HorizontalSum(acc);
    for (; k < axis.taps[x]; ++k) sum += p[k] * w[k];
    out[x] = ClampByte(sum >> kWeightBits);
  }
}

// Bytes of any layout: out[i] = sum over taps of rows[k][i] * w[k], two rows per multiply-add,
// for i from begin to bytes.
void VerticalRowFrom(int64_t begin, uint8_t* out, const uint8_t* const* rows, const int16_t* w,
                     int n, int64_t bytes) {
  const __m128i zero = _mm_setzero_si128();
  int64_t i = begin;
  for (; i + 16 <= bytes; i += 16) {
    __m128i acc0 = _mm_set1_epi32(kRounding), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    for (int k = 0; k < n; k += 2) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
      const __m128i b =
          k + 1 < n ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + i)) : zero;
      const __m128i pair = _mm_set1_epi32(PairOf(w + k));
      const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
      const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), pair));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), pair));
      acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), pair));
      acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), pair));
    }
    const __m128i lo =
        _mm_packs_epi32(_mm_srai_epi32(acc0, kWeightBits), _mm_srai_epi32(acc1, kWeightBits));
    const __m128i hi =
        _mm_packs_epi32(_mm_srai_epi32(acc2, kWeightBits), _mm_srai_epi32(acc3, kWeightBits));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < bytes; ++i) {
    int32_t sum = kRounding;
    for (int k = 0; k < n; ++k) sum += rows[k][i] * w[k];
    out[i] = ClampByte(sum >> kWeightBits);
  }
}

void VerticalRow(uint8_t* out, const uint8_t* const* rows, const int16_t* w, int n, int64_t bytes) {
  VerticalRowFrom(0, out, rows, w, n, bytes);
}

// ---- AVX2 -------------------------------------------------------------------------------------

__attribute__((target("avx2"))) void HorizontalRow4Avx2(uint8_t* out, const uint8_t* in,
                                                        const FilterAxis& axis) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i firstPairs = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
  const __m256i secondPairs = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
  for (int x = 0; x < axis.count; ++x, out += 4) {
    const uint8_t* p = in + int64_t{axis.start[x]} * 4;
    const int16_t* w = axis.WeightsOf(x);
    const int grouped = axis.GroupedTaps(x, 8);
    __m256i wide = zero;
    int k = 0;
    // Eight taps: lane 0 holds taps 0..3, lane 1 taps 4..7; the weight pairs follow the lanes.
    for (; k + 8 <= grouped; k += 8) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * k));
      const __m256i lo = _mm256_unpacklo_epi8(v, zero), hi = _mm256_unpackhi_epi8(v, zero);
      const __m256i a = _mm256_unpacklo_epi16(lo, _mm256_srli_si256(lo, 8));
      const __m256i b = _mm256_unpacklo_epi16(hi, _mm256_srli_si256(hi, 8));
      // The weights as 32-bit pairs (w0,w1) (w2,w3) (w4,w5) (w6,w7) in both lanes.
      const __m256i pairs =
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k)));
      wide = _mm256_add_epi32(wide,
                              _mm256_madd_epi16(a, _mm256_permutevar8x32_epi32(pairs, firstPairs)));
      wide = _mm256_add_epi32(
          wide, _mm256_madd_epi16(b, _mm256_permutevar8x32_epi32(pairs, secondPairs)));
    }
    __m128i acc = _mm_add_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    acc = _mm_add_epi32(acc, _mm_set1_epi32(kRounding));
    if (k + 4 <= grouped) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k));
      acc = AddPairTaps(acc, _mm_unpacklo_epi8(v, _mm_setzero_si128()), w + k);
      acc = AddPairTaps(acc, _mm_unpackhi_epi8(v, _mm_setzero_si128()), w + k + 2);
      k += 4;
    }
    StorePixel4(out, AddTailTaps4(acc, p, w, k, axis.taps[x]));
  }
}

__attribute__((target("avx2"))) void HorizontalRow1Avx2(uint8_t* out, const uint8_t* in,
                                                        const FilterAxis& axis) {
  for (int x = 0; x < axis.count; ++x) {
    const uint8_t* p = in + axis.start[x];
    const int16_t* w = axis.WeightsOf(x);
    const int grouped = axis.GroupedTaps(x, 16);
    __m256i wide = _mm256_setzero_si256();
    int k = 0;
    for (; k + 16 <= grouped; k += 16) {
      const __m256i v =
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)));
      wide = _mm256_add_epi32(
          wide, _mm256_madd_epi16(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k))));
    }
    int32_t sum = kRounding + HorizontalSum(_mm_add_epi32(_mm256_castsi256_si128(wide),
                                                          _mm256_extracti128_si256(wide, 1)));
    for (; k < axis.taps[x]; ++k) sum += p[k] * w[k];
    out[x] = ClampByte(sum >> kWeightBits);
  }
}

// The lane-wise unpacks and packs undo each other, so bytes come out in order.
__attribute__((target("avx2"))) void VerticalRowAvx2(uint8_t* out, const uint8_t* const* rows,
                                                     const int16_t* w, int n, int64_t bytes) {
  const __m256i zero = _mm256_setzero_si256();
  int64_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    __m256i acc0 = _mm256_set1_epi32(kRounding), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    for (int k = 0; k < n; k += 2) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
      const __m256i b =
          k + 1 < n ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + i)) : zero;
      const __m256i pair = _mm256_set1_epi32(PairOf(w + k));
      const __m256i alo = _mm256_unpacklo_epi8(a, zero), ahi = _mm256_unpackhi_epi8(a, zero);
      const __m256i blo = _mm256_unpacklo_epi8(b, zero), bhi = _mm256_unpackhi_epi8(b, zero);
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi16(alo, blo), pair));
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi16(alo, blo), pair));
      acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi16(ahi, bhi), pair));
      acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi16(ahi, bhi), pair));
    }
    const __m256i lo = _mm256_packs_epi32(_mm256_srai_epi32(acc0, kWeightBits),
                                          _mm256_srai_epi32(acc1, kWeightBits));
    const __m256i hi = _mm256_packs_epi32(_mm256_srai_epi32(acc2, kWeightBits),
                                          _mm256_srai_epi32(acc3, kWeightBits));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
  }
  if (i < bytes) VerticalRowFrom(i, out, rows, w, n, bytes);
}

// The row loops of this processor, chosen once.
struct RowLoops {
  void (*horizontal4)(uint8_t*, const uint8_t*, const FilterAxis&);
  void (*horizontal1)(uint8_t*, const uint8_t*, const FilterAxis&);
  void (*vertical)(uint8_t*, const uint8_t* const*, const int16_t*, int, int64_t);
};

std::atomic<bool> g_baselineOnly{false};

const RowLoops& GetRowLoops() {
  static const RowLoops baseline{HorizontalRow4, HorizontalRow1, VerticalRow};
  static const RowLoops loops =
      __builtin_cpu_supports("avx2")
          ? RowLoops{HorizontalRow4Avx2, HorizontalRow1Avx2, VerticalRowAvx2}
          : baseline;
  return g_baselineOnly.load(std::memory_order_relaxed) ? baseline : loops;
}

// ---- Alpha ------------------------------------------------------------------------------------

// Whether any alpha byte is not 0; stops at the first one, so opaque images cost one pixel.
bool AnyAlphaSet(const ConstFilterPlane& plane) {
  for (int y = 0; y < plane.height; ++y) {
    const uint8_t* p = plane.pixels + y * plane.stride;
    for (int x = 0; x < plane.width; ++x) {
      if (p[4 * x + 3] != 0) return true;
    }
  }
  return false;
}

bool RowIsOpaque(const uint8_t* p, int width) {
  uint8_t all = 255;
  for (int x = 0; x < width; ++x) all &= p[4 * x + 3];
  return all == 255;
}

// ---- Bands ------------------------------------------------------------------------------------

// Work of each order in multiply-adds, the horizontal ones counted twice (their loop does less
// per instruction).
bool VerticalPassFirst(const FilterAxis& columns, const FilterAxis& rows, int sourceWidth,
                       int sourceHeight, int width, int height) {
  const double taps = columns.identity ? 0 : columns.maxTaps;
  const double horizontalFirst = (2.0 * sourceHeight * taps + 1.0 * height * rows.maxTaps) * width;
  const double verticalFirst = (1.0 * sourceWidth * rows.maxTaps + 2.0 * width * taps) * height;
  return !rows.identity && verticalFirst < horizontalFirst;
}

// One scale, run in bands of destination rows. The pass that reads more pixels goes first
// when that saves work: reducing, the vertical pass (whose loop is the cheaper one) runs over
// source rows and the horizontal pass over its one result row; enlarging, the horizontal pass
// runs over each source row once and the vertical pass over the results.
struct ScaleJob {
  FilterAxis columns;
  FilterAxis rows;
  ConstFilterPlane source;
  FilterPlane destination;
  int channels = 4;
  bool alphaWeighted = false;
  bool verticalFirst = false;
  const RowLoops* loops = nullptr;
  std::atomic<bool> failed{false};

  int64_t OutRowBytes() const { return int64_t{destination.width} * channels; }
  int64_t SourceRowBytes() const { return int64_t{source.width} * channels; }
  // Bytes of the rows the vertical pass reads.
  int64_t RingRowBytes() const { return verticalFirst ? SourceRowBytes() : OutRowBytes(); }

  void HorizontalPass(uint8_t* out, const uint8_t* in) const {
    if (columns.identity) {
      memcpy(out, in, static_cast<size_t>(OutRowBytes()));
    } else if (channels == 4) {
      loops->horizontal4(out, in, columns);
    } else {
      loops->horizontal1(out, in, columns);
    }
  }

  // Source row y as the vertical pass reads it: weighted by alpha when it is not opaque
  // (premultiplied is set then), and first filtered horizontally unless the vertical pass goes
  // first. Written into storage (RingRowBytes) when it has to change; otherwise the source row
  // itself is returned.
  const uint8_t* PrepareRow(int y, uint8_t* storage, uint8_t* premultiplyRow,
                            bool& premultiplied) const {
    const uint8_t* in = source.pixels + y * source.stride;
    premultiplied = alphaWeighted && !RowIsOpaque(in, source.width);
    const bool filter = !verticalFirst && !columns.identity;
    if (premultiplied) {
      uint8_t* to = filter ? premultiplyRow : storage;
      PremultiplyAlphaRow(in, to, source.width);
      in = to;
    }
    if (!filter) return in;
    HorizontalPass(storage, in);
    return storage;
  }

  void RunBand(int firstRow, int endRow);
};

void ScaleJob::RunBand(int firstRow, int endRow) {
  const int64_t ringBytes = RingRowBytes();
  const int slots = rows.identity ? 1 : rows.maxTaps;
  // Ring slots, then a premultiplied source row, then the vertical pass's result row.
  const int64_t sourceBytes = int64_t{source.width} * channels;
  const std::unique_ptr<uint8_t[]> scratch(
      NewArrayChecked<uint8_t>(static_cast<uint64_t>(ringBytes * slots + 2 * sourceBytes)));
  const std::unique_ptr<const uint8_t*[]> rowPointers(
      NewArrayChecked<const uint8_t*>(static_cast<uint64_t>(slots) * 2));
  const std::unique_ptr<bool[]> slotPremultiplied(
      NewArrayChecked<bool>(static_cast<uint64_t>(slots)));
  const std::unique_ptr<int[]> slotRow(NewArrayChecked<int>(static_cast<uint64_t>(slots)));
  if (!scratch || !rowPointers || !slotPremultiplied || !slotRow) {
    failed = true;
    return;
  }
  uint8_t* premultiplyRow = scratch.get() + ringBytes * slots;
  uint8_t* verticalRow = premultiplyRow + sourceBytes;

  if (rows.identity) {
    for (int y = firstRow; y < endRow; ++y) {
      uint8_t* out = destination.pixels + y * destination.stride;
      bool premultiplied = false;
      const uint8_t* row = PrepareRow(y, scratch.get(), premultiplyRow, premultiplied);
      if (verticalFirst) {
        HorizontalPass(out, row);
      } else {
        memcpy(out, row, static_cast<size_t>(OutRowBytes()));
      }
      if (premultiplied) UnpremultiplyAlphaRow(out, destination.width);
    }
    return;
  }
  // A ring of prepared rows: each output row reads a window of source rows that only moves
  // down, so the last maxTaps rows are all it can need.
  const uint8_t** window = rowPointers.get() + slots;
  for (int s = 0; s < slots; ++s) slotRow[s] = -1;
  for (int y = firstRow; y < endRow; ++y) {
    const int first = rows.start[y], n = rows.taps[y];
    bool anyPremultiplied = false;
    for (int k = 0; k < n; ++k) {
      const int r = first + k, s = r % slots;
      if (slotRow[s] != r) {
        rowPointers[s] =
            PrepareRow(r, scratch.get() + ringBytes * s, premultiplyRow, slotPremultiplied[s]);
        slotRow[s] = r;
      }
      window[k] = rowPointers[s];
      anyPremultiplied |= slotPremultiplied[s];
    }
    uint8_t* out = destination.pixels + y * destination.stride;
    if (verticalFirst) {
      loops->vertical(verticalRow, window, rows.WeightsOf(y), n, ringBytes);
      HorizontalPass(out, verticalRow);
    } else {
      loops->vertical(out, window, rows.WeightsOf(y), n, ringBytes);
    }
    if (anyPremultiplied) UnpremultiplyAlphaRow(out, destination.width);
  }
}

// ScaleFiltered's work on an opaque picture whose rows arrive in order: the same passes in the
// same order over a ring of the rows the vertical filter reads, so the bytes are the same.
class StreamingScaler final : public LRowScaler {
 public:
  bool Start(int sourceWidth, int sourceHeight, int width, int height, LScaledRowTarget* target);
  int NextRows(uint8_t** rows) override;
  bool AddRows(int count) override;

 private:
  FilterAxis columns_, rows_;
  int sourceWidth_ = 0, sourceHeight_ = 0, width_ = 0, height_ = 0;
  bool verticalFirst_ = false;
  const RowLoops* loops_ = nullptr;
  LScaledRowTarget* target_ = nullptr;
  // Source rows (vertical pass first) or their horizontal results, row r in slot r % slots_.
  int slots_ = 0;
  int64_t slotBytes_ = 0;
  std::unique_ptr<uint8_t[]> ring_;
  // Source rows waiting for the horizontal pass (horizontal pass first).
  std::unique_ptr<uint8_t[]> batch_;
  int nextSource_ = 0, nextOut_ = 0;

  int64_t SourceRowBytes() const { return int64_t{sourceWidth_} * 4; }
  int64_t OutRowBytes() const { return int64_t{width_} * 4; }
  uint8_t* Slot(int row) const { return ring_.get() + (row % slots_) * slotBytes_; }
  void HorizontalPass(uint8_t* out, const uint8_t* in) const {
    loops_->horizontal4(out, in, columns_);
  }
  bool EmitRows(int first, int end);
};

bool StreamingScaler::Start(int sourceWidth, int sourceHeight, int width, int height,
                            LScaledRowTarget* target) {
  if (!target || width <= 0 || height <= 0 || width >= sourceWidth || height >= sourceHeight)
    return false;
  sourceWidth_ = sourceWidth;
  sourceHeight_ = sourceHeight;
  width_ = width;
  height_ = height;
  target_ = target;
  loops_ = &GetRowLoops();
  if (!columns_.Plan(sourceWidth, width) || !rows_.Plan(sourceHeight, height)) return false;
  verticalFirst_ = VerticalPassFirst(columns_, rows_, sourceWidth, sourceHeight, width, height);
  // An output row not yet made reads no row more than a window's bound (at most its weight
  // stride) above the rows already taken, and a batch comes in below them.
  slots_ = rows_.weightStride + kRowsPerStep;
  slotBytes_ = verticalFirst_ ? SourceRowBytes() : OutRowBytes();
  ring_.reset(NewArrayChecked<uint8_t>(CheckedByteCount(uint64_t(slots_), uint64_t(slotBytes_))));
  if (!verticalFirst_)
    batch_.reset(
        NewArrayChecked<uint8_t>(CheckedByteCount(kRowsPerStep, uint64_t(SourceRowBytes()))));
  return ring_ && (verticalFirst_ || batch_);
}

int StreamingScaler::NextRows(uint8_t** rows) {
  const int count = std::min(kRowsPerStep, sourceHeight_ - nextSource_);
  for (int i = 0; i < count; ++i)
    rows[i] = verticalFirst_ ? Slot(nextSource_ + i) : batch_.get() + i * SourceRowBytes();
  return count;
}

bool StreamingScaler::AddRows(int count) {
  count = std::clamp(count, 0, sourceHeight_ - nextSource_);
  if (!verticalFirst_) {
    LParallelBands::Run(count, LParallelBands::MinRowsForBytes(SourceRowBytes() * columns_.maxTaps),
                        1, [this](int first, int end) {
                          for (int i = first; i < end; ++i)
                            HorizontalPass(Slot(nextSource_ + i),
                                           batch_.get() + i * SourceRowBytes());
                        });
  }
  nextSource_ += count;
  // Every output row whose window the rows taken so far complete, a step's worth at a time.
  while (nextOut_ < height_) {
    int end = nextOut_;
    while (end < height_ && end - nextOut_ < kRowsPerStep &&
           rows_.start[end] + rows_.taps[end] <= nextSource_)
      ++end;
    if (end == nextOut_) break;
    if (!EmitRows(nextOut_, end)) return false;
    target_->RowsDone(end);
    nextOut_ = end;
  }
  return true;
}

bool StreamingScaler::EmitRows(int first, int end) {
  std::atomic<bool> failed{false};
  const uint64_t workPerRow = uint64_t(slotBytes_) * uint64_t(rows_.maxTaps + columns_.maxTaps);
  LParallelBands::Run(
      end - first, LParallelBands::MinRowsForBytes(workPerRow), 1, [&](int bandFirst, int bandEnd) {
        const std::unique_ptr<const uint8_t*[]> window(
            NewArrayChecked<const uint8_t*>(uint64_t(rows_.maxTaps)));
        const std::unique_ptr<uint8_t[]> verticalRow(
            verticalFirst_ ? NewArrayChecked<uint8_t>(uint64_t(SourceRowBytes())) : nullptr);
        if (!window || (verticalFirst_ && !verticalRow)) {
          failed = true;
          return;
        }
        for (int y = first + bandFirst; y < first + bandEnd; ++y) {
          const int n = rows_.taps[y];
          for (int k = 0; k < n; ++k) window[k] = Slot(rows_.start[y] + k);
          uint8_t* out = target_->Row(y);
          if (verticalFirst_) {
            loops_->vertical(verticalRow.get(), window.get(), rows_.WeightsOf(y), n, slotBytes_);
            HorizontalPass(out, verticalRow.get());
          } else {
            loops_->vertical(out, window.get(), rows_.WeightsOf(y), n, slotBytes_);
          }
        }
      });
  return !failed;
}

}  // namespace

std::unique_ptr<LRowScaler> LRowScaler::Make(int sourceWidth, int sourceHeight, int width,
                                             int height, LScaledRowTarget* target) {
  std::unique_ptr<StreamingScaler> scaler(new (std::nothrow) StreamingScaler);
  if (!scaler || !scaler->Start(sourceWidth, sourceHeight, width, height, target)) return nullptr;
  return scaler;
}

bool ScaleFiltered(const FilterPlane& destination, const ConstFilterPlane& source, int channels,
                   bool alphaWeighted) {
  if (channels != 1 && channels != 4) return false;
  if (!destination.pixels || !source.pixels || destination.width <= 0 || destination.height <= 0 ||
      source.width <= 0 || source.height <= 0) {
    return false;
  }
  if (destination.stride < int64_t{destination.width} * channels ||
      source.stride < int64_t{source.width} * channels) {
    return false;
  }
  if (source.width == destination.width && source.height == destination.height) {
    // Same size: an exact copy, with no round trip through weighted colours.
    CopyRows(destination.pixels, destination.stride, source.pixels, source.stride,
             static_cast<uint64_t>(source.width) * channels, source.height);
    return true;
  }
  ScaleJob job;
  job.source = source;
  job.destination = destination;
  job.channels = channels;
  // Alpha 0 everywhere means an unused alpha channel (32-bit files often leave it unset), not an
  // invisible image: its colours are kept.
  job.alphaWeighted = alphaWeighted && channels == 4 && AnyAlphaSet(source);
  job.loops = &GetRowLoops();
  if (!job.columns.Plan(source.width, destination.width) ||
      !job.rows.Plan(source.height, destination.height)) {
    return false;
  }

  job.verticalFirst = VerticalPassFirst(job.columns, job.rows, source.width, source.height,
                                        destination.width, destination.height);

  // Bands large enough to be worth a thread and, where bands prepare rows again that the band
  // above prepared too, long enough for that to stay a small share of the work.
  const double sourceRowsPerRow = static_cast<double>(source.height) / destination.height;
  const bool preparesRows = !job.verticalFirst || job.alphaWeighted;
  const int overlapRows =
      preparesRows ? static_cast<int>(std::ceil(4.0 * job.rows.maxTaps / sourceRowsPerRow)) : 1;
  const uint64_t workPerRow = static_cast<uint64_t>(job.RingRowBytes()) *
                              static_cast<uint64_t>(job.rows.maxTaps + job.columns.maxTaps);
  const int minRows = std::max(overlapRows, LParallelBands::MinRowsForBytes(workPerRow));
  LParallelBands::Run(destination.height, minRows, 1,
                      [&job](int firstRow, int endRow) { job.RunBand(firstRow, endRow); });
  return !job.failed;
}

void SetFilteredScalerBaseline(bool baselineOnly) {
  g_baselineOnly.store(baselineOnly, std::memory_order_relaxed);
}
