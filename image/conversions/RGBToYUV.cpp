/*
 * Produces the luma/chroma formats: from packed pixels to planar 4:2:0 or YUYV, and between YUYV,
 * NV12 and the two 4:2:0 ranges. The public functions check formats, obtain the planes and then
 * run a kernel over parallel bands. Packed sources pick their kernel from an array indexed by
 * format code, with the range as a template parameter. Kernels that read or write 4:2:0 chroma
 * work in units of one chroma row and its one or two image rows, so two bands do not write the
 * same row. Range changes are plain table look-ups per sample.
 */
#include <array>

#include "base/threads/LParallelBands.h"
#include "image/conversions/ImagePlanes.h"
#include "image/conversions/PixelChannels.h"
#include "image/conversions/YUVConversions.h"
#include "image/conversions/YUVMath.h"
#include "image/geometry/RowCopy.h"
#include "image/model/LImageBuffer.h"

using namespace pixelchannels;

namespace {

using ImageKernel = void (*)(const ImagePlanes& out, const ImagePlanes& in);

bool IsPlanar420(int format) {
  return format == PixelFormatYUV420Video || format == PixelFormatYUV420Full;
}

// Runs rowsOf(first, end) over bands of the chroma rows, each standing for two image rows.
template <class F>
void ForEachChromaRow(const ImagePlanes& in, uint64_t bytesPerImageRow, const F& rowsOf) {
  // The count rounds up, so an odd height gets a last chroma row that stands for a single image
  // row. A unit covers two image rows, hence twice the bytes.
  LParallelBands::Run((in.height + 1) / 2, LParallelBands::MinRowsForBytes(2 * bytesPerImageRow), 1,
                      rowsOf);
}

template <class F>
void ForEachRow(int rows, uint64_t bytesPerRow, const F& rowsOf) {
  LParallelBands::Run(rows, LParallelBands::MinRowsForBytes(bytesPerRow), 1, rowsOf);
}

// One or two source rows into their luma rows and one chroma row: chroma is the mean of the
// 2 x 2 block, cut to the pixels that exist at an odd width or height.
template <int S, bool Full>
void PackedRowsToYUV420(const uint8_t* const src[2], int rows, uint8_t* const luma[2], uint8_t* cb,
                        uint8_t* cr, int width) {
  constexpr int kBytes = BytesPerPixel(S);
  for (int x = 0; x < width; x += 2) {
    // The last block of an odd width has one column; reading a second would go past the row.
    const int columns = x + 1 < width ? 2 : 1;
    int sr = 0, sg = 0, sb = 0;
    for (int row = 0; row < rows; ++row) {
      for (int i = 0; i < columns; ++i) {
        const Channels c = ReadPixel<S>(src[row] + kBytes * (x + i));
        luma[row][x + i] = yuvmath::Luma(Full, c.r, c.g, c.b);
        sr += c.r, sg += c.g, sb += c.b;
      }
    }
    // The sums hold 4, 2 or 1 pixels, and the shift is the matching power of two: 2, 1 or 0. In a
    // 5 x 3 image the block at x = 4 has two pixels in the first chroma row (shift 1) and one in
    // the second (shift 0).
    const int shift = (rows - 1) + (columns - 1);
    cb[x / 2] = yuvmath::Cb(Full, sr, sg, sb, shift);
    cr[x / 2] = yuvmath::Cr(Full, sr, sg, sb, shift);
  }
}

template <int S, bool Full>
void PackedToYUV420Image(const ImagePlanes& out, const ImagePlanes& in) {
  // The cost of an image row is its source bytes plus one luma byte per pixel.
  ForEachChromaRow(in, GetConvertedRowBytes(S, in.width) + in.width, [&](int first, int end) {
    for (int c = first; c < end; ++c) {
      const int y = 2 * c;
      const int rows = y + 1 < in.height ? 2 : 1;
      // When one row is left, rows - 1 is 0 and the second pointer repeats the first, so no
      // address beyond the image is formed; the row function then uses entry 0 alone.
      const uint8_t* const src[2] = {in.Row(0, y), in.Row(0, y + rows - 1)};
      uint8_t* const luma[2] = {out.Row(0, y), out.Row(0, y + rows - 1)};
      PackedRowsToYUV420<S, Full>(src, rows, luma, out.Row(1, c), out.Row(2, c), in.width);
    }
  });
}

// The position in the array is the packed format code, so the entries must stay in numeric order.
template <bool Full>
constexpr std::array<ImageKernel, 7> kPackedToYUV420 = {
    PackedToYUV420Image<0, Full>, PackedToYUV420Image<1, Full>, PackedToYUV420Image<2, Full>,
    PackedToYUV420Image<3, Full>, PackedToYUV420Image<4, Full>, PackedToYUV420Image<5, Full>,
    PackedToYUV420Image<6, Full>};

// Pairs of pixels share their chroma; an odd last pixel fills a whole group with its luma twice.
template <int S>
void PackedToYUYVImage(const ImagePlanes& out, const ImagePlanes& in) {
  constexpr int kBytes = BytesPerPixel(S);
  ForEachRow(in.height, GetConvertedRowBytes(S, in.width) + 2 * in.width, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint8_t* s = in.Row(0, y);
      uint8_t* d = out.Row(0, y);
      for (int x = 0; x < in.width; x += 2, d += 4) {
        const Channels a = ReadPixel<S>(s + kBytes * x);
        // Past an odd end b repeats a, which supplies the second luma of the group without reading
        // outside the row.
        const Channels b = x + 1 < in.width ? ReadPixel<S>(s + kBytes * (x + 1)) : a;
        // The shift and the sums below must agree: two pixels with shift 1, one pixel with shift
        // 0. Otherwise the mean would be off by a factor of two.
        const int shift = x + 1 < in.width ? 1 : 0;
        const int sr = a.r + (shift ? b.r : 0), sg = a.g + (shift ? b.g : 0),
                  sb = a.b + (shift ? b.b : 0);
        // The false argument selects video range, the same choice the YUV420Video kernels make.
        d[0] = yuvmath::Luma(false, a.r, a.g, a.b);
        d[1] = yuvmath::Cb(false, sr, sg, sb, shift);
        d[2] = yuvmath::Luma(false, b.r, b.g, b.b);
        d[3] = yuvmath::Cr(false, sr, sg, sb, shift);
      }
    }
  });
}

constexpr std::array<ImageKernel, 7> kPackedToYUYV = {
    PackedToYUYVImage<0>, PackedToYUYVImage<1>, PackedToYUYVImage<2>, PackedToYUYVImage<3>,
    PackedToYUYVImage<4>, PackedToYUYVImage<5>, PackedToYUYVImage<6>};

// Maps every sample of one plane through a 256-entry table.
void MapPlane(const ImagePlanes& out, const ImagePlanes& in, int plane, int width, int rows,
              const uint8_t* map) {
  // Every sample is one byte read and one written, hence twice the width.
  ForEachRow(rows, 2 * static_cast<uint64_t>(width), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint8_t* s = in.Row(plane, y);
      uint8_t* d = out.Row(plane, y);
      for (int x = 0; x < width; ++x) d[x] = map[s[x]];
    }
  });
}

void MapPlanes(const ImagePlanes& out, const ImagePlanes& in, const uint8_t* lumaMap,
               const uint8_t* chromaMap) {
  // Rounded up, so that the last chroma column and row of an odd size are mapped too.
  const int chromaWidth = (in.width + 1) / 2, chromaRows = (in.height + 1) / 2;
  MapPlane(out, in, 0, in.width, in.height, lumaMap);
  MapPlane(out, in, 1, chromaWidth, chromaRows, chromaMap);
  MapPlane(out, in, 2, chromaWidth, chromaRows, chromaMap);
}

// Four independent maps, since luma and chroma differ in offset and scale in both directions.
struct RangeMaps {
  uint8_t videoToFullLuma[256], videoToFullChroma[256];
  uint8_t fullToVideoLuma[256], fullToVideoChroma[256];
};

// The per-sample range formulas, evaluated once for every byte value.
const RangeMaps& GetRangeMaps() {
  static const RangeMaps maps = [] {
    RangeMaps m;
    const uint8_t* clamp = GetYUVClampTable();
    for (int k = 0; k < 256; ++k) {
      // Fixed point with 10 fraction bits; the offset includes 512 for rounding. 16 gives 512 >>
      // 10 = 0 and 235 gives 261560 >> 10 = 255. Inputs outside that span index the clamp table
      // from -19 up to 278, so it must accept negative indexes.
      m.videoToFullLuma[k] = clamp[(1192 * k - 18560) >> 10];
      // The middle value stays put: 128 gives 131584 >> 10 = 128. The indexes run from -17 to 272.
      m.videoToFullChroma[k] = clamp[(1161 * k - 17024) >> 10];
      // 16 + 219 k / 255 and 128 + 224 (k - 128) / 255, rounded to the nearest.
      m.fullToVideoLuma[k] = static_cast<uint8_t>((219 * k + 16 * 255 + 127) / 255);
      // 31 * 128 is what remains of 128 * 255 - 224 * 128 once the formula is put over 255. The
      // results for 0, 128 and 255 are 16, 128 and 240.
      m.fullToVideoChroma[k] = static_cast<uint8_t>((224 * k + 31 * 128 + 127) / 255);
    }
    return m;
  }();
  return maps;
}

bool GetPairOfFormats(LImageBuffer& dst, const LImageBuffer& src, int srcFormat, int dstFormat,
                      ImagePlanes& out, ImagePlanes& in) {
  // Formats are compared first, so planes are not fetched for a pair the kernel cannot handle.
  return HasFormats(dst, src, srcFormat, dstFormat) && GetImagePlanesOfPair(dst, src, out, in);
}

// One body for both directions: the flag selects the required formats and the pair of maps, and
// the geometry stays the same.
bool ConvertRange(LImageBuffer& dst, const LImageBuffer& src, bool toFull) {
  const int from = toFull ? PixelFormatYUV420Video : PixelFormatYUV420Full;
  const int to = toFull ? PixelFormatYUV420Full : PixelFormatYUV420Video;
  ImagePlanes out, in;
  if (!GetPairOfFormats(dst, src, from, to, out, in)) return false;
  const RangeMaps& maps = GetRangeMaps();
  MapPlanes(out, in, toFull ? maps.videoToFullLuma : maps.fullToVideoLuma,
            toFull ? maps.videoToFullChroma : maps.fullToVideoChroma);
  return true;
}

}  // namespace

bool ConvertPackedToYUV420(LImageBuffer& dst, const LImageBuffer& src) {
  const int s = src.GetPixelFormat(), d = dst.GetPixelFormat();
  // The source code indexes the kernel array below, so it must be within 0..6 before it is used;
  // the cast rejects negative codes as well.
  if (static_cast<unsigned>(s) > 6 || !IsPlanar420(d)) return false;
  ImagePlanes out, in;
  if (!GetImagePlanesOfPair(dst, src, out, in)) return false;
  (d == PixelFormatYUV420Full ? kPackedToYUV420<true> : kPackedToYUV420<false>)[s](out, in);
  return true;
}

// No platform YpCbCr routine here: the fixed-point loop serves both ranges.
bool ConvertBGRAToVideoYUV420(LImageBuffer& dst, const LImageBuffer& src) {
  // Narrows the general converter to one exact pair, so a call with other formats fails instead of
  // being converted.
  return HasFormats(dst, src, PixelFormatBGRA32, PixelFormatYUV420Video) &&
         ConvertPackedToYUV420(dst, src);
}
bool ConvertBGRAToFullYUV420(LImageBuffer& dst, const LImageBuffer& src) {
  return HasFormats(dst, src, PixelFormatBGRA32, PixelFormatYUV420Full) &&
         ConvertPackedToYUV420(dst, src);
}

// Serves callers that hold loose rows instead of an image. rows is 1 or 2, and with 1 the second
// entries of bgra and luma are not used. cb and cr each receive (width + 1) / 2 bytes.
void ConvertBGRARowsToFullYUV420(const uint8_t* const bgra[2], int rows, uint8_t* const luma[2],
                                 uint8_t* cb, uint8_t* cr, int width) {
  PackedRowsToYUV420<PixelFormatBGRA32, true>(bgra, rows, luma, cb, cr, width);
}

bool ConvertPackedToYUYV(LImageBuffer& dst, const LImageBuffer& src) {
  const int s = src.GetPixelFormat();
  if (static_cast<unsigned>(s) > 6 || dst.GetPixelFormat() != PixelFormatYUYV422) return false;
  ImagePlanes out, in;
  if (!GetImagePlanesOfPair(dst, src, out, in)) return false;
  kPackedToYUYV[s](out, in);
  return true;
}

bool ConvertYUV420ToYUYV(LImageBuffer& dst, const LImageBuffer& src) {
  ImagePlanes out, in;
  if (!GetPairOfFormats(dst, src, PixelFormatYUV420Video, PixelFormatYUYV422, out, in)) {
    return false;
  }
  // Per pixel, one luma byte is read and two bytes are written; the chroma reads are left out of
  // the estimate.
  ForEachChromaRow(in, 3 * static_cast<uint64_t>(in.width), [&](int first, int end) {
    for (int c = first; c < end; ++c) {
      const uint8_t* cb = in.Row(1, c);
      const uint8_t* cr = in.Row(2, c);
      // Both image rows of the pair reuse the same chroma row without interpolation. The second
      // condition stops at an odd height.
      for (int y = 2 * c; y < 2 * c + 2 && y < in.height; ++y) {
        const uint8_t* luma = in.Row(0, y);
        uint8_t* d = out.Row(0, y);
        for (int x = 0; x < in.width; x += 2, d += 4) {
          d[0] = luma[x];
          d[1] = cb[x / 2];
          // An odd last pixel has no right neighbour, so its own luma completes the group.
          d[2] = luma[x + 1 < in.width ? x + 1 : x];
          d[3] = cr[x / 2];
        }
      }
    }
  });
  return true;
}

// Each chroma row takes the chroma of the first row of its pair; the second row gives luma only.
bool ConvertYUYVToYUV420(LImageBuffer& dst, const LImageBuffer& src) {
  ImagePlanes out, in;
  if (!GetPairOfFormats(dst, src, PixelFormatYUYV422, PixelFormatYUV420Video, out, in)) {
    return false;
  }
  ForEachChromaRow(in, 3 * static_cast<uint64_t>(in.width), [&](int first, int end) {
    for (int c = first; c < end; ++c) {
      uint8_t* cb = out.Row(1, c);
      uint8_t* cr = out.Row(2, c);
      for (int y = 2 * c; y < 2 * c + 2 && y < in.height; ++y) {
        const uint8_t* s = in.Row(0, y);
        uint8_t* luma = out.Row(0, y);
        for (int x = 0; x < in.width; x += 2, s += 4) {
          luma[x] = s[0];
          // With an odd width the group's second luma has no pixel and is dropped, as the luma row
          // may end here.
          if (x + 1 < in.width) luma[x + 1] = s[2];
          if (y == 2 * c) cb[x / 2] = s[1], cr[x / 2] = s[3];
        }
      }
    }
  });
  return true;
}

bool ConvertVideoToFullRange(LImageBuffer& dst, const LImageBuffer& src) {
  return ConvertRange(dst, src, true);
}
bool ConvertFullToVideoRange(LImageBuffer& dst, const LImageBuffer& src) {
  return ConvertRange(dst, src, false);
}

// Unlike the other converters here, this one lays out the destination itself, at the source's size
// and with its own strides. Luma is copied unchanged and the interleaved chroma is split in two;
// no range mapping takes place.
bool ConvertNV12ToYUV420(LImageBuffer& dst, const LImageBuffer& src) {
  ImagePlanes in;
  if (src.GetPixelFormat() != PixelFormatNV12 || !GetImagePlanes(src, in)) return false;
  const uint64_t chromaWidth = (static_cast<uint64_t>(in.width) + 1) / 2;
  // Strides round up to multiples of 16: a width of 100 gives 112 for luma and, with 50 chroma
  // samples, 64 for each chroma plane.
  const uint64_t lumaStride = (static_cast<uint64_t>(in.width) + 15) / 16 * 16;
  const uint64_t chromaStride = (chromaWidth + 15) / 16 * 16;
  if (!dst.CreateFromFormatWithStrides(LImageFormat(PixelFormatYUV420Video, in.width, in.height),
                                       lumaStride, chromaStride, chromaStride) ||
      !dst.EnsurePixelStore()) {
    return false;
  }
  // Fetched after the allocation above, since addresses and strides taken earlier could be out of
  // date.
  ImagePlanes out;
  if (!GetImagePlanes(dst, out)) return false;
  // With both strides equal to the width there is no padding between rows, and the plane can be
  // copied as one block.
  if (in.stride[0] == out.stride[0] && out.stride[0] == in.width) {
    CopyBytes(out.first[0], in.first[0], static_cast<uint64_t>(in.width) * in.height);
  } else {
    CopyRows(out.first[0], out.stride[0], in.first[0], in.stride[0], in.width, in.height);
  }
  // Here the rows are chroma rows already, each costing two bytes read and two written per sample
  // pair.
  ForEachRow((in.height + 1) / 2, 4 * chromaWidth, [&](int first, int end) {
    for (int c = first; c < end; ++c) {
      const uint8_t* s = in.Row(1, c);
      uint8_t* cb = out.Row(1, c);
      uint8_t* cr = out.Row(2, c);
      // Even bytes go to the first chroma plane and odd bytes to the second. For an odd width the
      // last pair is still complete, because the stride check counted 2 * chromaWidth bytes.
      for (uint64_t j = 0; j < chromaWidth; ++j) cb[j] = s[2 * j], cr[j] = s[2 * j + 1];
    }
  });
  return true;
}
