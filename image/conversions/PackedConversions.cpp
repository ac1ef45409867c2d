/*
 * Converts between the seven packed formats with one row template, ConvertRow, instantiated for
 * every source and destination pair. Pairs with a simple byte pattern get block copies, word
 * operations or SSSE3; the rest go pixel by pixel through ReadPixel and WritePixel. Two constant
 * tables expose the instances by format code: kRows for bare rows and kConverters for whole
 * images. Whole images and strided blocks are split into bands of rows, which are independent of
 * each other and so give the same result however they are divided.
 */
#include "image/conversions/PackedConversions.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/threads/LParallelBands.h"
#include "image/conversions/ImagePlanes.h"
#include "image/conversions/PixelChannels.h"
#include "image/model/LImageBuffer.h"

namespace {

using namespace pixelchannels;

#if defined(__x86_64__)
// Four-byte pixels to three-byte ones, sixteen at a time; returns the pixels done.
__attribute__((target("ssse3"))) int64_t DropAlphaSSSE3(uint8_t* dst, const uint8_t* src,
                                                        int64_t count, bool swap) {
  // Each shuffle packs four pixels into the low 12 bytes. The -1 entries zero the top four, which
  // the OR steps below rely on.
  const __m128i mask = swap ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                            : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int64_t i = 0;
  // A full block reads exactly 64 bytes and writes exactly 48, so neither row is overrun; the
  // remainder is left to the caller.
  for (; i + 16 <= count; i += 16) {
    const __m128i* in = reinterpret_cast<const __m128i*>(src + 4 * i);
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(in), mask);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), mask);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), mask);
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), mask);
    __m128i* out = reinterpret_cast<__m128i*>(dst + 3 * i);
    // The four 12-byte pieces close up into three registers: all of a with 4 bytes of b, the other
    // 8 of b with 8 of c, the last 4 of c with all of d.
    _mm_storeu_si128(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  return i;
}

// The target attribute compiles SSSE3 code whatever the build's baseline, so the processor must be
// asked before DropAlphaSSSE3 is called.
const bool g_hasSSSE3 = __builtin_cpu_supports("ssse3");
#endif

template <int S, int D>
void ConvertRow(uint8_t* dst, const uint8_t* src, int64_t count) {
  constexpr int kSrcBytes = BytesPerPixel(S);
  constexpr int kDstBytes = BytesPerPixel(D);
  // Going through WritePixel would give another result for 3 and 4: format 4 would keep the
  // destination's bit 15, and format 3 would get it set from an alpha of 255.
  if constexpr (S == D || (S == 3 && D == 4) || (S == 4 && D == 3)) {
    // Formats 3 and 4 share their layout: the word moves whole, bit 15 included.
    std::memcpy(dst, src, static_cast<size_t>(count) * kDstBytes);
  } else if constexpr ((S == 0 && D == 5) || (S == 5 && D == 0)) {
    for (int64_t i = 0; i < count; ++i) {
      uint32_t v;
      std::memcpy(&v, src + 4 * i, 4);
      // Exchanges bytes 0 and 2 and keeps green and alpha: 0x80112233 becomes 0x80332211. The
      // exchange is its own inverse, so it serves both directions.
      v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
      std::memcpy(dst + 4 * i, &v, 4);
    }
  } else if constexpr ((S == 0 || S == 5) && (D == 1 || D == 6)) {
    // Four pixels at a time: four 32-bit loads become three 32-bit stores.
    constexpr bool kSwap = (S == 0) != (D == 1);
    int64_t i = 0;
#if defined(__x86_64__)
    if (g_hasSSSE3) i = DropAlphaSSSE3(dst, src, count, kSwap);
#endif
    // Goes on where the vector loop stopped. With SSSE3, 23 pixels split into 16 there, 4 here and
    // 3 in the last loop.
    for (; i + 4 <= count; i += 4) {
      uint32_t p[4];
      std::memcpy(p, src + 4 * i, 16);
      if constexpr (kSwap) {
        for (uint32_t& v : p) v = ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16);
      }
      // Each word is filled from the low end with the next colour bytes. The masks and the shifts
      // past bit 31 remove the four alpha bytes.
      const uint32_t out[3] = {(p[0] & 0xFFFFFFu) | (p[1] << 24),
                               ((p[1] >> 8) & 0xFFFFu) | (p[2] << 16),
                               ((p[2] >> 16) & 0xFFu) | (p[3] << 8)};
      std::memcpy(dst + 3 * i, out, 12);
    }
    for (; i < count; ++i) {
      const Channels c = ReadPixel<S>(src + 4 * i);
      WritePixel<D>(dst + 3 * i, c.r, c.g, c.b, c.a);
    }
  } else {
    for (int64_t i = 0; i < count; ++i) {
      const Channels c = ReadPixel<S>(src + kSrcBytes * i);
      WritePixel<D>(dst + kDstBytes * i, c.r, c.g, c.b, c.a);
    }
  }
}

template <int S>
constexpr std::array<PackedRowFunction, 7> RowsFrom() {
  return {ConvertRow<S, 0>, ConvertRow<S, 1>, ConvertRow<S, 2>, ConvertRow<S, 3>,
          ConvertRow<S, 4>, ConvertRow<S, 5>, ConvertRow<S, 6>};
}

// Indexed as [source][destination] by the numeric format codes, so the order of the entries must
// follow those codes.
constexpr std::array<std::array<PackedRowFunction, 7>, 7> kRows = {
    RowsFrom<0>(), RowsFrom<1>(), RowsFrom<2>(), RowsFrom<3>(),
    RowsFrom<4>(), RowsFrom<5>(), RowsFrom<6>()};

template <int S, int D>
bool ConvertPackedPixels(LImageBuffer& dst, const LImageBuffer& src) {
  // The template fixes both layouts at compile time, so an image of another format would be read
  // with the wrong pixel size.
  if (src.GetPixelFormat() != S || dst.GetPixelFormat() != D) return false;
  ImagePlanes in, out;
  if (!GetImagePlanesOfPair(dst, src, out, in)) return false;
  // Bytes read plus bytes written per row, the measure of work from which the smallest band is
  // derived.
  const uint64_t rowBytes = GetConvertedRowBytes(S, in.width) + GetConvertedRowBytes(D, in.width);
  LParallelBands::Run(in.height, LParallelBands::MinRowsForBytes(rowBytes), 1,
                      [&](int first, int end) {
                        for (int y = first; y < end; ++y) {
                          ConvertRow<S, D>(out.Row(0, y), in.Row(0, y), in.width);
                        }
                      });
  return true;
}

template <int S>
constexpr std::array<LPixelConverter, 7> ConvertersFrom() {
  return {ConvertPackedPixels<S, 0>, ConvertPackedPixels<S, 1>, ConvertPackedPixels<S, 2>,
          ConvertPackedPixels<S, 3>, ConvertPackedPixels<S, 4>, ConvertPackedPixels<S, 5>,
          ConvertPackedPixels<S, 6>};
}

constexpr std::array<std::array<LPixelConverter, 7>, 7> kConverters = {
    ConvertersFrom<0>(), ConvertersFrom<1>(), ConvertersFrom<2>(), ConvertersFrom<3>(),
    ConvertersFrom<4>(), ConvertersFrom<5>(), ConvertersFrom<6>()};

}  // namespace

LPixelConverter GetPackedConverter(int srcFormat, int dstFormat) {
  if (static_cast<unsigned>(srcFormat) > 6 || static_cast<unsigned>(dstFormat) > 6) return nullptr;
  // The diagonal of kConverters is filled but withheld, as equal formats have their own copy in
  // the conversion table.
  return srcFormat == dstFormat ? nullptr : kConverters[srcFormat][dstFormat];
}

PackedRowFunction GetPackedRowFunction(int srcFormat, int dstFormat) {
  if (static_cast<unsigned>(srcFormat) > 6 || static_cast<unsigned>(dstFormat) > 6) return nullptr;
  return kRows[srcFormat][dstFormat];
}

void ConvertPackedRow(int srcFormat, int dstFormat, uint8_t* dst, const uint8_t* src,
                      int64_t count) {
  PackedRowFunction row = GetPackedRowFunction(srcFormat, dstFormat);
  // Unknown codes and counts of zero or less do nothing, without a report to the caller.
  if (row != nullptr && count > 0) row(dst, src, count);
}

bool ConvertPackedRows(int srcFormat, const uint8_t* src, uint64_t srcStride, int dstFormat,
                       uint8_t* dst, uint64_t dstStride, int width, int height) {
  PackedRowFunction row = GetPackedRowFunction(srcFormat, dstFormat);
  // A width or height of zero is accepted and gives true. The strides are not compared with the
  // row size: the caller must provide rows that hold width pixels, and destination rows that do
  // not overlap.
  if (!row || !src || !dst || width < 0 || height < 0) return false;
  const uint64_t rowBytes =
      GetConvertedRowBytes(srcFormat, width) + GetConvertedRowBytes(dstFormat, width);
  LParallelBands::Run(height, LParallelBands::MinRowsForBytes(rowBytes), 1,
                      [&](int first, int end) {
                        for (int y = first; y < end; ++y) {
                          row(dst + uint64_t(y) * dstStride, src + uint64_t(y) * srcStride, width);
                        }
                      });
  return true;
}
