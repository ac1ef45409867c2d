#include <array>
#include <atomic>

#include "base/threads/LParallelBands.h"
#include "image/conversions/ImagePlanes.h"
#include "image/conversions/PixelChannels.h"
#include "image/conversions/YUVConversions.h"
#include "image/conversions/YUVMath.h"
#include "image/model/LImageBuffer.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace pixelchannels;
using namespace yuvmath;

const uint8_t* GetYUVClampTable() {
  // Magic statics make the first fill safe when two threads arrive together.
  static const std::array<uint8_t, 2304> table = [] {
    std::array<uint8_t, 2304> t{};
    for (int i = 0; i < 256; ++i) t[1024 + i] = static_cast<uint8_t>(i);
    for (int i = 1280; i < 2304; ++i) t[i] = 255;
    return t;
  }();
  return table.data() + 1024;
}

namespace {

template <int D>
inline void PutPixel(uint8_t* p, const uint8_t* clamp, int luma, const ChromaTerms& t) {
  WritePixel<D>(p, clamp[(luma + t.r) >> 10], clamp[(luma + t.g) >> 10], clamp[(luma + t.b) >> 10],
                255);
}

#if defined(__x86_64__)
// The vector loops work in 16-bit lanes and give the bytes of the scalar loop. A channel there
// is clamp((lumaTerm + chromaTerm) >> 10); the luma factor (1192 in video range, 1024 in full
// range) is 8 times an integer m, so that equals clamp((m * Y + C) >> 7) with
// C = (chromaTerm + lumaOffset) >> 3, nested floors being one floor. m * Y fits an unsigned
// lane, and C goes in as its positive and its negative part, added and subtracted with
// unsigned saturation, which clamps below 0 where the scalar table does; doubling the sum with
// saturation then puts min(sum >> 7, 255) in its high byte, the clamp above.
//
// C itself is formed in 16-bit lanes too: with each multiplier k split as 8q + r (0 <= r < 8),
// C = qCr * Cr + qCb * Cb + lumaOffset / 8 + ((rCr * Cr + rCb * Cb) >> 3) for Cr, Cb less 128.
constexpr int Quotient8(int k) { return k >= 0 ? k / 8 : -((7 - k) / 8); }
constexpr int Remainder8(int k) { return k - 8 * Quotient8(k); }

template <bool Full>
struct YUVLanes {
  static constexpr short kLumaFactor = Full ? 128 : 149;
  // The scalar luma term without its Y part; a multiple of 8.
  static constexpr int kLumaOffset = Full ? 512 : 512 - 16 * 1192;
  // Multipliers of Cr - 128 and Cb - 128 in the scalar chroma terms, per channel R, G, B.
  static constexpr int kCr[3] = {Full ? 1436 : 1634, Full ? -731 : -832, 0};
  static constexpr int kCb[3] = {0, Full ? -352 : -401, Full ? 1815 : 2066};

  static constexpr int Exact(int channel, int cr, int cb) {
    const int sum = kCr[channel] * cr + kCb[channel] * cb + kLumaOffset;
    return sum >= 0 ? sum / 8 : -((7 - sum) / 8);
  }
  static constexpr int Split(int channel, int cr, int cb) {
    const int rest = Remainder8(kCr[channel]) * cr + Remainder8(kCb[channel]) * cb;
    return Quotient8(kCr[channel]) * cr + Quotient8(kCb[channel]) * cb + kLumaOffset / 8 +
           (rest >= 0 ? rest / 8 : -((7 - rest) / 8));
  }
  // Whether C of the channel fits a signed lane for every pair; C rises or falls with each
  // sample, so the corners bound it. Where it does not fit (blue in video range), it depends on
  // Cb alone and is negative exactly below kFirstPositiveCb.
  static constexpr bool Fits(int channel) {
    for (int cr : {-128, 127}) {
      for (int cb : {-128, 127}) {
        const int c = Exact(channel, cr, cb);
        if (c != Split(channel, cr, cb) || c < -32768 || c > 32767) return false;
      }
    }
    return true;
  }
  static constexpr int FirstPositiveCb() {
    int first = 128;
    for (int cb = 127; cb >= -128 && Exact(2, 0, cb) >= 0; --cb) first = cb;
    return first;
  }
  static constexpr int kFirstPositiveCb = FirstPositiveCb();
};
static_assert(YUVLanes<false>::Fits(0) && YUVLanes<false>::Fits(1) && YUVLanes<true>::Fits(0) &&
              YUVLanes<true>::Fits(1) && YUVLanes<true>::Fits(2));
static_assert(YUVLanes<false>::kCr[2] == 0 && YUVLanes<false>::kCb[2] > 0 &&
              YUVLanes<false>::Exact(2, 0, YUVLanes<false>::kFirstPositiveCb - 1) < 0);

// The positive and negative parts of C of one channel, each sample repeated for its two
// pixels. The loops below are written out: with arrays and inner loops the compiler keeps the
// terms on the stack.
struct ChromaParts128 {
  __m128i plus, minus;
};
struct ChromaParts256 {
  __m256i plus, minus;
};

#define QV_SSE2 __attribute__((always_inline)) inline
#define QV_AVX2 __attribute__((target("avx2"), always_inline)) inline

// C of one channel for eight samples (Cr, Cb less 128), its parts in two halves.
template <bool Full, int Channel>
QV_SSE2 void ChromaSSE2(__m128i cr, __m128i cb, ChromaParts128& first, ChromaParts128& second) {
  using L = YUVLanes<Full>;
  constexpr int qr = Quotient8(L::kCr[Channel]), rr = Remainder8(L::kCr[Channel]);
  constexpr int qb = Quotient8(L::kCb[Channel]), rb = Remainder8(L::kCb[Channel]);
  const __m128i zero = _mm_setzero_si128();
  __m128i c = _mm_set1_epi16(L::kLumaOffset / 8);
  if constexpr (qr != 0) c = _mm_add_epi16(c, _mm_mullo_epi16(cr, _mm_set1_epi16(qr)));
  if constexpr (qb != 0) c = _mm_add_epi16(c, _mm_mullo_epi16(cb, _mm_set1_epi16(qb)));
  __m128i rest = zero;
  if constexpr (rr != 0) rest = _mm_mullo_epi16(cr, _mm_set1_epi16(rr));
  if constexpr (rb != 0) rest = _mm_add_epi16(rest, _mm_mullo_epi16(cb, _mm_set1_epi16(rb)));
  c = _mm_add_epi16(c, _mm_srai_epi16(rest, 3));
  __m128i p, n;
  if constexpr (L::Fits(Channel)) {
    p = _mm_max_epi16(c, zero);
    n = _mm_sub_epi16(p, c);
  } else {
    // c holds C modulo 2^16; the sign comes from Cb.
    const __m128i negative = _mm_cmpgt_epi16(_mm_set1_epi16(L::kFirstPositiveCb), cb);
    p = _mm_andnot_si128(negative, c);
    n = _mm_and_si128(negative, _mm_sub_epi16(zero, c));
  }
  first = {_mm_unpacklo_epi16(p, p), _mm_unpacklo_epi16(n, n)};
  second = {_mm_unpackhi_epi16(p, p), _mm_unpackhi_epi16(n, n)};
}

// One channel of eight pixels in the high byte of each lane, (m * Y + C) with both clamps of
// the sum: doubling it with unsigned saturation makes its high byte min(sum >> 7, 255).
QV_SSE2 __m128i ChannelSSE2(__m128i scaled, const ChromaParts128& c) {
  const __m128i sum = _mm_subs_epu16(_mm_adds_epu16(scaled, c.plus), c.minus);
  return _mm_adds_epu16(sum, sum);
}

template <bool Full>
QV_SSE2 void EightPixelsSSE2(uint8_t* out, __m128i y16, const ChromaParts128& r,
                             const ChromaParts128& g, const ChromaParts128& b) {
  const __m128i scaled = _mm_mullo_epi16(y16, _mm_set1_epi16(YUVLanes<Full>::kLumaFactor));
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i bg = _mm_or_si128(_mm_srli_epi16(ChannelSSE2(scaled, b), 8),
                                  _mm_and_si128(ChannelSSE2(scaled, g), high));
  const __m128i ra = _mm_or_si128(_mm_srli_epi16(ChannelSSE2(scaled, r), 8), high);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, ra));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + 1, _mm_unpackhi_epi16(bg, ra));
}

// Sixteen pixels of one or two rows per pass.
template <bool Full>
int YUV420PairToBGRASSE2(uint8_t* const dst[2], const uint8_t* const luma[2], int rows,
                         const uint8_t* cb, const uint8_t* cr, int width) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i chromaBias = _mm_set1_epi16(128);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i cb16 = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2)), zero),
        chromaBias);
    const __m128i cr16 = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2)), zero),
        chromaBias);
    ChromaParts128 r0, r1, g0, g1, b0, b1;
    ChromaSSE2<Full, 0>(cr16, cb16, r0, r1);
    ChromaSSE2<Full, 1>(cr16, cb16, g0, g1);
    ChromaSSE2<Full, 2>(cr16, cb16, b0, b1);
    for (int row = 0; row < rows; ++row) {
      const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma[row] + x));
      uint8_t* out = dst[row] + 4 * x;
      EightPixelsSSE2<Full>(out, _mm_unpacklo_epi8(y8, zero), r0, g0, b0);
      EightPixelsSSE2<Full>(out + 32, _mm_unpackhi_epi8(y8, zero), r1, g1, b1);
    }
  }
  return x;
}

// The AVX2 forms of the same steps. C of one channel for sixteen samples in the order
// SamplesAVX2 gives.
template <bool Full, int Channel>
QV_AVX2 void ChromaAVX2(__m256i cr, __m256i cb, ChromaParts256& first, ChromaParts256& second) {
  using L = YUVLanes<Full>;
  constexpr int qr = Quotient8(L::kCr[Channel]), rr = Remainder8(L::kCr[Channel]);
  constexpr int qb = Quotient8(L::kCb[Channel]), rb = Remainder8(L::kCb[Channel]);
  const __m256i zero = _mm256_setzero_si256();
  __m256i c = _mm256_set1_epi16(L::kLumaOffset / 8);
  if constexpr (qr != 0) c = _mm256_add_epi16(c, _mm256_mullo_epi16(cr, _mm256_set1_epi16(qr)));
  if constexpr (qb != 0) c = _mm256_add_epi16(c, _mm256_mullo_epi16(cb, _mm256_set1_epi16(qb)));
  __m256i rest = zero;
  if constexpr (rr != 0) rest = _mm256_mullo_epi16(cr, _mm256_set1_epi16(rr));
  if constexpr (rb != 0) {
    rest = _mm256_add_epi16(rest, _mm256_mullo_epi16(cb, _mm256_set1_epi16(rb)));
  }
  c = _mm256_add_epi16(c, _mm256_srai_epi16(rest, 3));
  __m256i p, n;
  if constexpr (L::Fits(Channel)) {
    p = _mm256_max_epi16(c, zero);
    n = _mm256_sub_epi16(p, c);
  } else {
    const __m256i negative = _mm256_cmpgt_epi16(_mm256_set1_epi16(L::kFirstPositiveCb), cb);
    p = _mm256_andnot_si256(negative, c);
    n = _mm256_and_si256(negative, _mm256_sub_epi16(zero, c));
  }
  first = {_mm256_unpacklo_epi16(p, p), _mm256_unpacklo_epi16(n, n)};
  second = {_mm256_unpackhi_epi16(p, p), _mm256_unpackhi_epi16(n, n)};
}

// The same for sixteen pixels.
QV_AVX2 __m256i ChannelAVX2(__m256i scaled, const ChromaParts256& c) {
  const __m256i sum = _mm256_subs_epu16(_mm256_adds_epu16(scaled, c.plus), c.minus);
  return _mm256_adds_epu16(sum, sum);
}

// Sixteen bytes widened to 16-bit lanes in the order the byte shuffle pattern gives, from one
// 128-bit load repeated in both halves.
QV_AVX2 __m256i SpreadAVX2(const uint8_t* bytes, __m256i pattern) {
  return _mm256_shuffle_epi8(
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))),
      pattern);
}

// Pixels go through the lanes in the order 0-3, 8-11 | 4-7, 12-15: the final unpacks then give
// pixels 0-7 and 8-15 without a shuffle across the halves.
template <bool Full>
QV_AVX2 void SixteenPixelsAVX2(uint8_t* out, const uint8_t* luma, const ChromaParts256& r,
                               const ChromaParts256& g, const ChromaParts256& b) {
  const __m256i order =
      _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1, 4, -1, 5, -1, 6,
                       -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1);
  const __m256i scaled =
      _mm256_mullo_epi16(SpreadAVX2(luma, order), _mm256_set1_epi16(YUVLanes<Full>::kLumaFactor));
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF00));
  const __m256i bg = _mm256_or_si256(_mm256_srli_epi16(ChannelAVX2(scaled, b), 8),
                                     _mm256_and_si256(ChannelAVX2(scaled, g), high));
  const __m256i ra = _mm256_or_si256(_mm256_srli_epi16(ChannelAVX2(scaled, r), 8), high);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_unpacklo_epi16(bg, ra));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out) + 1, _mm256_unpackhi_epi16(bg, ra));
}

// Sixteen chroma samples less 128, in the order 0, 1, 4, 5, 8, 9, 12, 13 | 2, 3, 6, 7, 10, 11,
// 14, 15: the in-lane unpacks of their terms then pair each sample with the pixel order above,
// the low unpack for pixels 0-15 and the high one for 16-31.
QV_AVX2 __m256i SamplesAVX2(const uint8_t* plane) {
  const __m256i order =
      _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, 2, -1, 3, -1, 6,
                       -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1);
  return _mm256_sub_epi16(SpreadAVX2(plane, order), _mm256_set1_epi16(128));
}

// Thirty-two pixels of one or two rows per pass.
template <bool Full>
__attribute__((target("avx2"))) int YUV420PairToBGRAAVX2(uint8_t* const dst[2],
                                                         const uint8_t* const luma[2], int rows,
                                                         const uint8_t* cb, const uint8_t* cr,
                                                         int width) {
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i cb16 = SamplesAVX2(cb + x / 2), cr16 = SamplesAVX2(cr + x / 2);
    ChromaParts256 r0, r1, g0, g1, b0, b1;
    ChromaAVX2<Full, 0>(cr16, cb16, r0, r1);
    ChromaAVX2<Full, 1>(cr16, cb16, g0, g1);
    ChromaAVX2<Full, 2>(cr16, cb16, b0, b1);
    SixteenPixelsAVX2<Full>(dst[0] + 4 * x, luma[0] + x, r0, g0, b0);
    SixteenPixelsAVX2<Full>(dst[0] + 4 * x + 64, luma[0] + x + 16, r1, g1, b1);
    if (rows == 2) {
      SixteenPixelsAVX2<Full>(dst[1] + 4 * x, luma[1] + x, r0, g0, b0);
      SixteenPixelsAVX2<Full>(dst[1] + 4 * x + 64, luma[1] + x + 16, r1, g1, b1);
    }
  }
  return x;
}

#undef QV_SSE2
#undef QV_AVX2

const bool g_hasAVX2 = __builtin_cpu_supports("avx2");
std::atomic<bool> g_baselineOnly{false};

// The widest loop this processor has, then the 128-bit one for what is left.
template <bool Full>
int YUV420PairToBGRAVector(uint8_t* const dst[2], const uint8_t* const luma[2], int rows,
                           const uint8_t* cb, const uint8_t* cr, int width) {
  int x = 0;
  if (g_hasAVX2 && !g_baselineOnly.load(std::memory_order_relaxed)) {
    x = YUV420PairToBGRAAVX2<Full>(dst, luma, rows, cb, cr, width);
  }
  if (width - x < 16) return x;
  uint8_t* const restDst[2] = {dst[0] + 4 * x, dst[1] + 4 * x};
  const uint8_t* const restLuma[2] = {luma[0] + x, luma[1] + x};
  return x + YUV420PairToBGRASSE2<Full>(restDst, restLuma, rows, cb + x / 2, cr + x / 2, width - x);
}
#endif

// One or two luma rows against one chroma row; the last pixel of an odd width uses the last
// chroma sample.
template <int D, bool Full>
void YUV420RowsToPacked(uint8_t* const dst[2], const uint8_t* const luma[2], int rows,
                        const uint8_t* cb, const uint8_t* cr, int width, const uint8_t* clamp) {
  constexpr int kBytes = BytesPerPixel(D);
  int x = 0;
#if defined(__x86_64__)
  if constexpr (D == 0) {
    x = YUV420PairToBGRAVector<Full>(dst, luma, rows, cb, cr, width);
  }
#endif
  for (; x < width; x += 2) {
    const ChromaTerms t = ChromaTermsOf(Full, cb[x / 2], cr[x / 2]);
    const bool pair = x + 1 < width;
    for (int row = 0; row < rows; ++row) {
      PutPixel<D>(dst[row] + kBytes * x, clamp, LumaTerm(Full, luma[row][x]), t);
      if (pair)
        PutPixel<D>(dst[row] + kBytes * (x + 1), clamp, LumaTerm(Full, luma[row][x + 1]), t);
    }
  }
}

template <int D, bool Full>
void YUV420ToPackedImage(const ImagePlanes& out, const ImagePlanes& in) {
  const uint8_t* clamp = GetYUVClampTable();
  const int chromaRows = (in.height + 1) / 2;
  const uint64_t bytesPerPair = 2 * (GetConvertedRowBytes(D, in.width) + in.width);
  LParallelBands::Run(
      chromaRows, LParallelBands::MinRowsForBytes(bytesPerPair), 1, [&](int first, int end) {
        for (int c = first; c < end; ++c) {
          const int y = 2 * c;
          const int rows = y + 1 < in.height ? 2 : 1;
          uint8_t* const dst[2] = {out.Row(0, y), out.Row(0, y + rows - 1)};
          const uint8_t* const luma[2] = {in.Row(0, y), in.Row(0, y + rows - 1)};
          YUV420RowsToPacked<D, Full>(dst, luma, rows, in.Row(1, c), in.Row(2, c), in.width, clamp);
        }
      });
}

using ImageKernel = void (*)(const ImagePlanes& out, const ImagePlanes& in);

template <bool Full>
constexpr std::array<ImageKernel, 5> kYUV420ToPacked = {
    YUV420ToPackedImage<0, Full>, YUV420ToPackedImage<1, Full>, YUV420ToPackedImage<2, Full>,
    YUV420ToPackedImage<3, Full>, YUV420ToPackedImage<4, Full>};

template <int D>
void YUYVToPackedImage(const ImagePlanes& out, const ImagePlanes& in) {
  constexpr int kBytes = BytesPerPixel(D);
  const uint8_t* clamp = GetYUVClampTable();
  const uint64_t rowBytes = GetConvertedRowBytes(D, in.width) + 2 * in.width;
  LParallelBands::Run(in.height, LParallelBands::MinRowsForBytes(rowBytes), 1,
                      [&](int first, int end) {
                        for (int y = first; y < end; ++y) {
                          const uint8_t* s = in.Row(0, y);
                          uint8_t* d = out.Row(0, y);
                          for (int x = 0; x < in.width; x += 2, s += 4) {
                            const ChromaTerms t = ChromaTermsOf(false, s[1], s[3]);
                            PutPixel<D>(d + kBytes * x, clamp, LumaTerm(false, s[0]), t);
                            if (x + 1 < in.width) {
                              PutPixel<D>(d + kBytes * (x + 1), clamp, LumaTerm(false, s[2]), t);
                            }
                          }
                        }
                      });
}

constexpr std::array<ImageKernel, 5> kYUYVToPacked = {YUYVToPackedImage<0>, YUYVToPackedImage<1>,
                                                      YUYVToPackedImage<2>, YUYVToPackedImage<3>,
                                                      YUYVToPackedImage<4>};

}  // namespace

bool ConvertYUV420ToPacked(LImageBuffer& dst, const LImageBuffer& src) {
  const int s = src.GetPixelFormat(), d = dst.GetPixelFormat();
  if ((s != PixelFormatYUV420Video && s != PixelFormatYUV420Full) || static_cast<unsigned>(d) > 4) {
    return false;
  }
  ImagePlanes out, in;
  if (!GetImagePlanesOfPair(dst, src, out, in)) return false;
  (s == PixelFormatYUV420Full ? kYUV420ToPacked<true> : kYUV420ToPacked<false>)[d](out, in);
  return true;
}

// No platform YpCbCr routine here: the fixed-point loop serves both ranges.
bool ConvertVideoYUV420ToBGRA(LImageBuffer& dst, const LImageBuffer& src) {
  return HasFormats(dst, src, PixelFormatYUV420Video, PixelFormatBGRA32) &&
         ConvertYUV420ToPacked(dst, src);
}
bool ConvertFullYUV420ToBGRA(LImageBuffer& dst, const LImageBuffer& src) {
  return HasFormats(dst, src, PixelFormatYUV420Full, PixelFormatBGRA32) &&
         ConvertYUV420ToPacked(dst, src);
}

void SetYUVToRGBBaseline(bool baselineOnly) {
#if defined(__x86_64__)
  g_baselineOnly.store(baselineOnly, std::memory_order_relaxed);
#else
  (void)baselineOnly;
#endif
}

bool ConvertYUYVToPacked(LImageBuffer& dst, const LImageBuffer& src) {
  const int d = dst.GetPixelFormat();
  if (src.GetPixelFormat() != PixelFormatYUYV422 || static_cast<unsigned>(d) > 4) return false;
  ImagePlanes out, in;
  if (!GetImagePlanesOfPair(dst, src, out, in)) return false;
  kYUYVToPacked[d](out, in);
  return true;
}
