#include <array>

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
// Sixteen pixels of two rows per pass, bit-exact with the scalar loop: pmaddwd forms the same
// 32-bit sums, and the saturating packs clamp to 0..255 as the table does.
template <bool Full>
int YUV420PairToBGRASSE2(uint8_t* const dst[2], const uint8_t* const luma[2], int rows,
                         const uint8_t* cb, const uint8_t* cr, int width) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i chromaBias = _mm_set1_epi16(128);
  const __m128i lumaBias = _mm_set1_epi16(Full ? 0 : 16);
  const __m128i one = _mm_set1_epi16(1);
  const __m128i alpha = _mm_set1_epi8(-1);
  // Lanes pair (luma, 1) and (Cr, Cb).
  const __m128i lumaCoef = _mm_setr_epi16(Full ? 1024 : 1192, 512, Full ? 1024 : 1192, 512,
                                          Full ? 1024 : 1192, 512, Full ? 1024 : 1192, 512);
  const short rc = Full ? 1436 : 1634, gr = Full ? -731 : -832, gb = Full ? -352 : -401,
              bc = Full ? 1815 : 2066;
  const __m128i rCoef = _mm_setr_epi16(rc, 0, rc, 0, rc, 0, rc, 0);
  const __m128i gCoef = _mm_setr_epi16(gr, gb, gr, gb, gr, gb, gr, gb);
  const __m128i bCoef = _mm_setr_epi16(0, bc, 0, bc, 0, bc, 0, bc);

  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i cb16 = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2)), zero),
        chromaBias);
    const __m128i cr16 = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2)), zero),
        chromaBias);
    const __m128i pairs[2] = {_mm_unpacklo_epi16(cr16, cb16), _mm_unpackhi_epi16(cr16, cb16)};
    // Terms of 8 samples, each repeated for its two pixels.
    __m128i rt[4], gt[4], bt[4];
    for (int h = 0; h < 2; ++h) {
      const __m128i r = _mm_madd_epi16(pairs[h], rCoef);
      const __m128i g = _mm_madd_epi16(pairs[h], gCoef);
      const __m128i b = _mm_madd_epi16(pairs[h], bCoef);
      rt[2 * h] = _mm_unpacklo_epi32(r, r), rt[2 * h + 1] = _mm_unpackhi_epi32(r, r);
      gt[2 * h] = _mm_unpacklo_epi32(g, g), gt[2 * h + 1] = _mm_unpackhi_epi32(g, g);
      bt[2 * h] = _mm_unpacklo_epi32(b, b), bt[2 * h + 1] = _mm_unpackhi_epi32(b, b);
    }
    for (int row = 0; row < rows; ++row) {
      const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma[row] + x));
      const __m128i yl = _mm_sub_epi16(_mm_unpacklo_epi8(y8, zero), lumaBias);
      const __m128i yh = _mm_sub_epi16(_mm_unpackhi_epi8(y8, zero), lumaBias);
      const __m128i l[4] = {_mm_madd_epi16(_mm_unpacklo_epi16(yl, one), lumaCoef),
                            _mm_madd_epi16(_mm_unpackhi_epi16(yl, one), lumaCoef),
                            _mm_madd_epi16(_mm_unpacklo_epi16(yh, one), lumaCoef),
                            _mm_madd_epi16(_mm_unpackhi_epi16(yh, one), lumaCoef)};
      auto channel = [&](const __m128i* t) {
        __m128i v[4];
        for (int i = 0; i < 4; ++i) v[i] = _mm_srai_epi32(_mm_add_epi32(l[i], t[i]), 10);
        return _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
      };
      const __m128i r8 = channel(rt), g8 = channel(gt), b8 = channel(bt);
      const __m128i bgLo = _mm_unpacklo_epi8(b8, g8), bgHi = _mm_unpackhi_epi8(b8, g8);
      const __m128i raLo = _mm_unpacklo_epi8(r8, alpha), raHi = _mm_unpackhi_epi8(r8, alpha);
      __m128i* out = reinterpret_cast<__m128i*>(dst[row] + 4 * x);
      _mm_storeu_si128(out, _mm_unpacklo_epi16(bgLo, raLo));
      _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bgLo, raLo));
      _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bgHi, raHi));
      _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bgHi, raHi));
    }
  }
  return x;
}

// The same sums in 256-bit registers. Lane order: the low luma half holds pixels 0-3 and 8-11,
// the high half 4-7 and 12-15, so the packs bring the sixteen back into order.
template <bool Full>
__attribute__((target("avx2"))) int YUV420PairToBGRAAVX2(uint8_t* const dst[2],
                                                         const uint8_t* const luma[2], int rows,
                                                         const uint8_t* cb, const uint8_t* cr,
                                                         int width) {
  const __m256i lumaBias = _mm256_set1_epi16(Full ? 0 : 16);
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i lumaCoef = _mm256_set1_epi32((512 << 16) | (Full ? 1024 : 1192));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i max = _mm256_set1_epi16(255);
  const __m256i alpha = _mm256_set1_epi16(static_cast<short>(0xFF00));
  const __m128i chromaBias = _mm_set1_epi16(128);
  const short rc = Full ? 1436 : 1634, gr = Full ? -731 : -832, gb = Full ? -352 : -401,
              bc = Full ? 1815 : 2066;
  const __m128i coefs[3] = {_mm_setr_epi16(rc, 0, rc, 0, rc, 0, rc, 0),
                            _mm_setr_epi16(gr, gb, gr, gb, gr, gb, gr, gb),
                            _mm_setr_epi16(0, bc, 0, bc, 0, bc, 0, bc)};
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i cb16 = _mm_sub_epi16(
        _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2))),
        chromaBias);
    const __m128i cr16 = _mm_sub_epi16(
        _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2))),
        chromaBias);
    const __m128i first = _mm_unpacklo_epi16(cr16, cb16), second = _mm_unpackhi_epi16(cr16, cb16);
    __m256i termsLo[3], termsHi[3];  // R, G, B
    for (int c = 0; c < 3; ++c) {
      const __m128i t0 = _mm_madd_epi16(first, coefs[c]), t1 = _mm_madd_epi16(second, coefs[c]);
      termsLo[c] = _mm256_set_m128i(_mm_unpacklo_epi32(t1, t1), _mm_unpacklo_epi32(t0, t0));
      termsHi[c] = _mm256_set_m128i(_mm_unpackhi_epi32(t1, t1), _mm_unpackhi_epi32(t0, t0));
    }
    for (int row = 0; row < rows; ++row) {
      const __m256i y16 = _mm256_sub_epi16(
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma[row] + x))),
          lumaBias);
      const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(y16, one), lumaCoef);
      const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(y16, one), lumaCoef);
      __m256i channel[3];
      for (int c = 0; c < 3; ++c) {
        const __m256i v =
            _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, termsLo[c]), 10),
                               _mm256_srai_epi32(_mm256_add_epi32(hi, termsHi[c]), 10));
        channel[c] = _mm256_min_epi16(_mm256_max_epi16(v, zero), max);
      }
      const __m256i bg = _mm256_or_si256(channel[2], _mm256_slli_epi16(channel[1], 8));
      const __m256i ra = _mm256_or_si256(channel[0], alpha);
      const __m256i first8 = _mm256_unpacklo_epi16(bg, ra), second8 = _mm256_unpackhi_epi16(bg, ra);
      __m256i* out = reinterpret_cast<__m256i*>(dst[row] + 4 * x);
      _mm256_storeu_si256(out, _mm256_permute2x128_si256(first8, second8, 0x20));
      _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(first8, second8, 0x31));
    }
  }
  return x;
}

const bool g_hasAVX2 = __builtin_cpu_supports("avx2");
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
    x = g_hasAVX2 ? YUV420PairToBGRAAVX2<Full>(dst, luma, rows, cb, cr, width)
                  : YUV420PairToBGRASSE2<Full>(dst, luma, rows, cb, cr, width);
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

bool ConvertYUYVToPacked(LImageBuffer& dst, const LImageBuffer& src) {
  const int d = dst.GetPixelFormat();
  if (src.GetPixelFormat() != PixelFormatYUYV422 || static_cast<unsigned>(d) > 4) return false;
  ImagePlanes out, in;
  if (!GetImagePlanesOfPair(dst, src, out, in)) return false;
  kYUYVToPacked[d](out, in);
  return true;
}
