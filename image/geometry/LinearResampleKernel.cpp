// The smooth two-tap resampler. Both axes are stepped by the same error-term walk; the walk is
// run once per call into a plan of (source index, weight) per output position, so that rows can
// be produced in any order and in parallel bands with exactly the sequential result.
#include <atomic>
#include <cstring>
#include <new>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "image/conversions/PixelChannels.h"
#include "image/geometry/ResampleKernels.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImageRowIterator.h"

namespace {

using pixelchannels::Load16;
using pixelchannels::Store16;
using pixelchannels::Widen5;
using pixelchannels::Widen6;

struct ReciprocalTable {
  uint8_t entries[256] = {};
  constexpr ReciprocalTable() {
    for (int i = 1; i < 256; ++i) entries[i] = static_cast<uint8_t>(255 / i);
  }
};
constexpr ReciprocalTable kReciprocal255;

// Output position takes source[index] (weight 0) or the blend of source[index] and
// source[index + 1] with weight/256 of the second.
struct StepTap {
  int32_t index;
  int32_t weight;
};

// The pending counts are full integers: a run of 255 or more pending positions (a scale factor
// of 256 or more) gets the weights the table would give if it went on, k * 255 / (p + 1) when
// widening and floor(255 / (p + 1)) = 0 when narrowing, instead of wrapping around.
inline int WidenWeight(const uint8_t* weights, int k, int p) {
  return p + 1 <= 255 ? k * weights[p + 1] : static_cast<int>(int64_t{k} * 255 / (p + 1));
}
inline int NarrowWeight(const uint8_t* weights, int p) { return p + 1 <= 255 ? weights[p + 1] : 0; }

// Widening walk (L >= A): emit(position, tap) for positions 0..L, each once.
template <class Emit>
void WalkWiden(const uint8_t* weights, int L, int A, const Emit& emit) {
  emit(0, StepTap{0, 0});
  int64_t e = 2 * int64_t{A} - L;
  int p = 0, j = 0;
  for (int position = 1; position <= L; ++position) {
    if (e < 0) {
      ++p;
      e += 2 * int64_t{A};
      continue;
    }
    // The walk advances exactly A times; the bound only keeps odd arguments inside the row.
    if (j < A) ++j;
    emit(position, StepTap{j, 0});
    for (int k = 1; k <= p; ++k)
      emit(position - p - 1 + k, StepTap{j - 1, WidenWeight(weights, k, p)});
    p = 0;
    e += 2 * int64_t{A} - 2 * int64_t{L};
  }
  for (int position = L - p + 1; position <= L; ++position) emit(position, StepTap{A, 0});
}

// Narrowing walk (L < A). Rows end with the first and last source rows; a row's last position
// is corrected when the walk ends between two source pixels.
template <class Emit>
void WalkNarrow(const uint8_t* weights, int L, int A, bool rows, const Emit& emit) {
  emit(0, StepTap{0, 0});
  int64_t e = 2 * int64_t{L} - A;
  int p = 0, output = 0;
  for (int q = 0; q < A; ++q) {
    if (e < 0) {
      ++p;
      e += 2 * int64_t{L};
      continue;
    }
    // The walk reaches position L exactly at its end; the bound only keeps a caller's odd
    // arguments inside the row.
    if (output < L) ++output;
    emit(output, p > 0 ? StepTap{q, NarrowWeight(weights, p)} : StepTap{q + 1, 0});
    p = 0;
    e += 2 * int64_t{L} - 2 * int64_t{A};
  }
  if (rows) {
    emit(0, StepTap{0, 0});
    emit(L, StepTap{A, 0});
  } else if (e < 0) {
    emit(output, p > 0 ? StepTap{A - 1, NarrowWeight(weights, p)} : StepTap{A, 0});
  }
}

template <class Emit>
void WalkAxis(const uint8_t* weights, int L, int A, bool rows, const Emit& emit) {
  if (A > L) {
    WalkNarrow(weights, L, A, rows, emit);
  } else {
    WalkWiden(weights, L, A, emit);
  }
}

template <int F>
constexpr int kBytes = pixelchannels::BytesPerPixel(F);
template <int F>
constexpr bool kWords = kBytes<F> == 2;

inline uint32_t Wide(uint32_t a, uint32_t b, uint32_t w) { return a * (256 - w) + b * w; }

// Blends two 16-bit words through their widened channels and packs the wide values.
template <int F>
inline uint32_t BlendWord(uint32_t va, uint32_t vb, uint32_t w) {
  if constexpr (F == PixelFormatRGB565) {
    const uint32_t r = Wide(Widen5(va >> 11), Widen5(vb >> 11), w);
    const uint32_t g = Wide(Widen6((va >> 5) & 0x3F), Widen6((vb >> 5) & 0x3F), w);
    const uint32_t b = Wide(Widen5(va & 0x1F), Widen5(vb & 0x1F), w);
    return (r & 0xF800) | ((g >> 5) & 0x07E0) | (b >> 11);
  } else {
    const uint32_t r = Wide(Widen5((va >> 10) & 0x1F), Widen5((vb >> 10) & 0x1F), w);
    const uint32_t g = Wide(Widen5((va >> 5) & 0x1F), Widen5((vb >> 5) & 0x1F), w);
    const uint32_t b = Wide(Widen5(va & 0x1F), Widen5(vb & 0x1F), w);
    uint32_t top = 0x8000;
    if constexpr (F == PixelFormatARGB1555) {
      top = Wide(va & 0x8000 ? 255 : 0, vb & 0x8000 ? 255 : 0, w) & 0x8000;
    }
    return ((r >> 1) & 0x7C00) | ((g >> 6) & 0x03E0) | (b >> 11) | top;
  }
}

template <int F>
inline void BlendPixel(uint8_t* d, const uint8_t* a, const uint8_t* b, uint32_t w) {
  if constexpr (kWords<F>) {
    Store16(d, BlendWord<F>(Load16(a), Load16(b), w));
  } else {
    for (int c = 0; c < kBytes<F>; ++c) d[c] = static_cast<uint8_t>(Wide(a[c], b[c], w) >> 8);
  }
}

template <int F>
inline void ApplyTap(uint8_t* d, const uint8_t* source, StepTap tap) {
  const uint8_t* s = source + static_cast<int64_t>(tap.index) * kBytes<F>;
  if (tap.weight == 0) {
    memcpy(d, s, kBytes<F>);
  } else {
    BlendPixel<F>(d, s, s + kBytes<F>, static_cast<uint32_t>(tap.weight));
  }
}

template <int F>
void ApplyRowPlan(const StepTap* taps, int count, uint8_t* d, const uint8_t* source) {
  for (int x = 0; x < count; ++x, d += kBytes<F>) ApplyTap<F>(d, source, taps[x]);
}

// Row blend: bytes one by one for the 8-bit formats, so the loop vectorises.
template <int F>
void BlendRows(uint8_t* d, const uint8_t* a, const uint8_t* b, int width, uint32_t w) {
  if constexpr (kWords<F>) {
    for (int x = 0; x < width; ++x) BlendPixel<F>(d + 2 * x, a + 2 * x, b + 2 * x, w);
  } else {
    const int64_t count = int64_t{width} * kBytes<F>;
    const uint32_t v = 256 - w;
    for (int64_t i = 0; i < count; ++i) d[i] = static_cast<uint8_t>((a[i] * v + b[i] * w) >> 8);
  }
}

// Horizontal steps of source rows, keeping the last two so that runs of rows blended from the
// same pair resample each source row once.
template <int F>
class RowCache {
 public:
  RowCache(const StepTap* columnTaps, int width, const uint8_t* sourceFirst, int64_t sourceStride)
      : taps(columnTaps), width(width), first(sourceFirst), stride(sourceStride) {
    const uint64_t rowBytes = static_cast<uint64_t>(width) * kBytes<F>;
    for (auto& row : rows) row = new (std::nothrow) uint8_t[rowBytes];
  }
  ~RowCache() {
    for (auto* row : rows) delete[] row;
  }
  bool IsReady() const { return rows[0] && rows[1]; }

  // The stepped source row r; the slot holding keep is not reused.
  const uint8_t* Get(int r, int keep) {
    for (int i = 0; i < 2; ++i) {
      if (index[i] == r) return rows[i];
    }
    const int slot = index[0] == keep ? 1 : 0;
    index[slot] = r;
    ApplyRowPlan<F>(taps, width, rows[slot], first + r * stride);
    return rows[slot];
  }
  // Steps row r straight into out, or copies it when it is at hand.
  void Write(int r, uint8_t* out) {
    for (int i = 0; i < 2; ++i) {
      if (index[i] == r) {
        memcpy(out, rows[i], static_cast<size_t>(width) * kBytes<F>);
        return;
      }
    }
    ApplyRowPlan<F>(taps, width, out, first + r * stride);
  }

 private:
  const StepTap* taps;
  int width;
  const uint8_t* first;
  int64_t stride;
  uint8_t* rows[2] = {};
  int index[2] = {-1, -1};
};

template <int F>
void RunRowBand(const StepTap* columnTaps, const StepTap* rowTaps, int width, uint8_t* dstFirst,
                int64_t dstStride, const uint8_t* srcFirst, int64_t srcStride, int firstRow,
                int endRow, std::atomic<bool>& failed) {
  RowCache<F> cache(columnTaps, width, srcFirst, srcStride);
  if (!cache.IsReady()) {
    failed = true;
    return;
  }
  for (int y = firstRow; y < endRow; ++y) {
    uint8_t* out = dstFirst + y * dstStride;
    const StepTap tap = rowTaps[y];
    if (tap.weight == 0) {
      cache.Write(tap.index, out);
    } else {
      const uint8_t* a = cache.Get(tap.index, tap.index + 1);
      const uint8_t* b = cache.Get(tap.index + 1, tap.index);
      BlendRows<F>(out, a, b, width, static_cast<uint32_t>(tap.weight));
    }
  }
}

}  // namespace

const uint8_t* GetReciprocal255Table() { return kReciprocal255.entries; }

template <int F>
void NarrowRowLinear(const uint8_t* weights, uint8_t* destination, const uint8_t* source, int L,
                     int A) {
  WalkNarrow(weights, L, A, false, [&](int position, StepTap tap) {
    ApplyTap<F>(destination + int64_t{position} * kBytes<F>, source, tap);
  });
}

template <int F>
void WidenRowLinear(const uint8_t* weights, uint8_t* destination, const uint8_t* source, int L,
                    int A) {
  if (A > L) {
    NarrowRowLinear<F>(weights, destination, source, L, A);
    return;
  }
  WalkWiden(weights, L, A, [&](int position, StepTap tap) {
    ApplyTap<F>(destination + int64_t{position} * kBytes<F>, source, tap);
  });
}

void ResampleRow32(const uint8_t* weights, uint8_t* destination, const uint8_t* source, int n,
                   int m) {
  if (n < 0 || m < 0 || !destination || !source) return;
  WidenRowLinear<PixelFormatBGRA32>(weights ? weights : kReciprocal255.entries, destination,
                                    source, n, m);
}

void ShrinkRow32(const uint8_t* weights, uint8_t* destination, const uint8_t* source, int n,
                 int m) {
  if (n < 0 || m <= n || !destination || !source) return;
  NarrowRowLinear<PixelFormatBGRA32>(weights ? weights : kReciprocal255.entries, destination,
                                     source, n, m);
}

namespace {

// The kernel's body: its taps are of this file's own type, which only code of this file's own
// linkage may hold.
template <int F>
int ResampleLinear(const LinearResampleParams& params, LImageBuffer& destination,
                   const LImageBuffer& source) {
  if (!destination.IsValid() || !source.IsValid() || !destination.HasPixelMemory() ||
      !source.HasPixelMemory()) {
    return 2;
  }
  // The loops step by this instance's pixel size: another format would run past the rows.
  // Bands write rows that others still read when both are one buffer.
  if (destination.GetPixelFormat() != F || source.GetPixelFormat() != F) return 2;
  if (&destination == &source) return 2;
  const int dstW = destination.GetWidth(), dstH = destination.GetHeight();
  const int srcW = source.GetWidth(), srcH = source.GetHeight();
  if (dstW == 1 || dstH == 1 || srcW == 1 || srcH == 1) return 2;
  LImageRowIterator dstRows(destination);
  LImageConstRowIterator srcRows(source);
  if (!dstRows.IsValid() || !srcRows.IsValid()) return 2;
  const uint8_t* weights = params.weights ? params.weights : kReciprocal255.entries;

  StepTap* columnTaps = NewArrayChecked<StepTap>(static_cast<uint64_t>(dstW));
  StepTap* rowTaps = NewArrayChecked<StepTap>(static_cast<uint64_t>(dstH));
  int result = 2;
  if (columnTaps && rowTaps) {
    // The walks write every position; the clearing only keeps a missed one inside the source.
    memset(columnTaps, 0, sizeof(StepTap) * static_cast<size_t>(dstW));
    memset(rowTaps, 0, sizeof(StepTap) * static_cast<size_t>(dstH));
    WalkAxis(weights, dstW - 1, srcW - 1, false,
             [&](int position, StepTap tap) { columnTaps[position] = tap; });
    WalkAxis(weights, dstH - 1, srcH - 1, true,
             [&](int position, StepTap tap) { rowTaps[position] = tap; });
    std::atomic<bool> failed{false};
    const uint64_t rowBytes = static_cast<uint64_t>(dstW) * kBytes<F>;
    LParallelBands::Run(
        dstH, LParallelBands::MinRowsForBytes(2 * rowBytes), 1, [&](int firstRow, int endRow) {
          RunRowBand<F>(columnTaps, rowTaps, dstW, dstRows.GetRow(), dstRows.GetStride(),
                        srcRows.GetRow(), srcRows.GetStride(), firstRow, endRow, failed);
        });
    result = failed ? 2 : 0;
  }
  delete[] columnTaps;
  delete[] rowTaps;
  return result;
}

}  // namespace

template <int F>
int LinearResampleKernel(const LinearResampleParams& params, LImageBuffer& destination,
                         const LImageBuffer& source) {
  return ResampleLinear<F>(params, destination, source);
}

int RunLinearResampleKernel(int pixelFormat, const LinearResampleParams& params,
                            LImageBuffer& destination, const LImageBuffer& source) {
  using Kernel = int (*)(const LinearResampleParams&, LImageBuffer&, const LImageBuffer&);
  static constexpr Kernel kKernels[] = {&LinearResampleKernel<0>, &LinearResampleKernel<1>,
                                        &LinearResampleKernel<2>, &LinearResampleKernel<3>,
                                        &LinearResampleKernel<4>, &LinearResampleKernel<5>};
  if (pixelFormat < 0 || pixelFormat > 5) return 2;
  return kKernels[pixelFormat](params, destination, source);
}

#define QV_LINEAR_INSTANCES(F)                                                         \
  template int LinearResampleKernel<F>(const LinearResampleParams&, LImageBuffer&,     \
                                       const LImageBuffer&);                           \
  template void WidenRowLinear<F>(const uint8_t*, uint8_t*, const uint8_t*, int, int); \
  template void NarrowRowLinear<F>(const uint8_t*, uint8_t*, const uint8_t*, int, int);
QV_LINEAR_INSTANCES(0)
QV_LINEAR_INSTANCES(1)
QV_LINEAR_INSTANCES(2)
QV_LINEAR_INSTANCES(3)
QV_LINEAR_INSTANCES(4)
QV_LINEAR_INSTANCES(5)
#undef QV_LINEAR_INSTANCES
