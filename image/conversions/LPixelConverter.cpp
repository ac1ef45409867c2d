/*
 * Chooses the converter for a pair of pixel formats and drives a whole conversion. A table indexed
 * by source and destination code is built once, generic converters first and special ones over
 * them. LImageBuffer::ConvertFrom prepares the destination's memory, takes the direct entry if
 * there is one, and otherwise chains two entries through a temporary BGRA32 image. Cells left null
 * mark pairs without a direct converter.
 */
#include "image/conversions/LPixelConverter.h"

#include "image/conversions/ImagePlanes.h"
#include "image/conversions/PackedConversions.h"
#include "image/conversions/YUVConversions.h"
#include "image/model/LImageBuffer.h"

namespace {

bool CopyPixels(LImageBuffer& dst, const LImageBuffer& src) { return dst.CopyPixelsFrom(src); }

struct ConverterTable {
  LPixelConverter cell[PixelFormatCount][PixelFormatCount] = {};

  ConverterTable() {
    for (int f = 0; f < PixelFormatCount; ++f) cell[f][f] = CopyPixels;
    for (int s = 0; s <= PixelFormatRGB24; ++s) {
      for (int d = 0; d <= PixelFormatRGB24; ++d) {
        if (s != d) cell[s][d] = GetPackedConverter(s, d);
      }
      cell[s][PixelFormatYUYV422] = ConvertPackedToYUYV;
      cell[s][PixelFormatYUV420Video] = ConvertPackedToYUV420;
      cell[s][PixelFormatYUV420Full] = ConvertPackedToYUV420;
    }
    // These must follow the loop, which has just put the generic converter into the same two
    // cells.
    cell[PixelFormatBGRA32][PixelFormatYUV420Video] = ConvertBGRAToVideoYUV420;
    cell[PixelFormatBGRA32][PixelFormatYUV420Full] = ConvertBGRAToFullYUV420;
    // Luma/chroma sources reach formats 5 and 6 (and 9 reaches 7) through format 0.
    for (int d = 0; d <= PixelFormatXRGB1555; ++d) {
      cell[PixelFormatYUYV422][d] = ConvertYUYVToPacked;
      cell[PixelFormatYUV420Video][d] = ConvertYUV420ToPacked;
      cell[PixelFormatYUV420Full][d] = ConvertYUV420ToPacked;
    }
    // Again placed after the generic loop, which would otherwise overwrite both BGRA32 cells.
    cell[PixelFormatYUV420Video][PixelFormatBGRA32] = ConvertVideoYUV420ToBGRA;
    cell[PixelFormatYUV420Full][PixelFormatBGRA32] = ConvertFullYUV420ToBGRA;
    cell[PixelFormatYUYV422][PixelFormatYUV420Video] = ConvertYUYVToYUV420;
    cell[PixelFormatYUV420Video][PixelFormatYUYV422] = ConvertYUV420ToYUYV;
    cell[PixelFormatYUV420Video][PixelFormatYUV420Full] = ConvertVideoToFullRange;
    cell[PixelFormatYUV420Full][PixelFormatYUV420Video] = ConvertFullToVideoRange;
    // Apart from the plain copy this is the one entry for NV12 sources. They have no step to
    // BGRA32, so other destinations fail in ConvertFrom.
    cell[PixelFormatNV12][PixelFormatYUV420Video] = ConvertNV12ToYUV420;
  }
};

const ConverterTable& Table() {
  // Built on the first call; C++ makes that initialisation thread-safe, and the table is constant
  // afterwards.
  static const ConverterTable table;
  return table;
}

}  // namespace

LPixelConverter GetPixelConverter(int srcFormat, int dstFormat) {
  // The cast turns negative codes into huge values, so one comparison rejects both ends.
  if (static_cast<unsigned>(srcFormat) >= PixelFormatCount ||
      static_cast<unsigned>(dstFormat) >= PixelFormatCount) {
    return nullptr;
  }
  return Table().cell[srcFormat][dstFormat];
}

bool LImageBuffer::ConvertFrom(const LImageBuffer& source) {
  if (!source.IsValid() || !source.HasPixelMemory()) return false;
  // Memory laid out for planes too small for the image is not re-described as bigger ones.
  if (HasPixelMemory() && !FormatHoldsRows(*this)) return false;
  // A copy, because the next call rebuilds this image from its own format and strides. Whether
  // that worked is judged by the validity check after it.
  const LImageFormat own = GetFormat();
  CreateFromFormatWithStrides(own, own.stride, own.strideU, own.strideV);
  if (!IsValid() || !HasPixelMemory()) return false;
  const int s = source.GetPixelFormat(), d = GetPixelFormat();
  if (!HasSameSize(source) || static_cast<unsigned>(s) >= PixelFormatCount ||
      static_cast<unsigned>(d) >= PixelFormatCount) {
    return false;
  }
  // Another pixel format holds the same colours.
  SetAttachments(source.GetAttachments());
  if (LPixelConverter direct = GetPixelConverter(s, d)) return direct(*this, source);

  // No direct converter: through a format-0 image, unless one of the two steps is missing.
  LPixelConverter toBGRA = GetPixelConverter(s, PixelFormatBGRA32);
  // YUYV422 to RGBA32, for example, has no direct cell: it runs ConvertYUYVToPacked into BGRA32
  // and then the packed 0 to 5 converter.
  LPixelConverter fromBGRA = GetPixelConverter(PixelFormatBGRA32, d);
  if (toBGRA == nullptr || fromBGRA == nullptr) return false;
  LImageBuffer intermediate;
  if (!intermediate.CreateFromFormat(
          LImageFormatFromDimensions(PixelFormatBGRA32, source.GetWidth(), source.GetHeight()))) {
    return false;
  }
  // The second step is skipped when the first fails, so a half-made intermediate is not passed on.
  return toBGRA(intermediate, source) && fromBGRA(*this, intermediate);
}
