/*
 * Turns an image's description of its memory into checked plane pointers for the converters.
 * GetConvertedRowBytes gives the bytes of a plane-0 row and ChromaPlanes the chroma side;
 * FormatHoldsRows compares both with the strides, and GetImagePlanes takes addresses after that
 * has passed. GetImagePlanesOfPair adds the equal-size condition, so a loop may use one width and
 * height for both images.
 */
#include "image/conversions/ImagePlanes.h"

#include "image/model/LImageBuffer.h"

uint64_t GetConvertedRowBytes(int format, int width) {
  const uint64_t w = width > 0 ? static_cast<uint64_t>(width) : 0;
  switch (format) {
    case PixelFormatBGRA32:
    case PixelFormatRGBA32:
      return 4 * w;
    case PixelFormatBGR24:
    case PixelFormatRGB24:
      return 3 * w;
    case PixelFormatRGB565:
    case PixelFormatARGB1555:
    case PixelFormatXRGB1555:
      return 2 * w;
    case PixelFormatYUYV422:
      return 4 * ((w + 1) / 2);  // an odd width still ends in a whole group
    case PixelFormatIndex4:
      // Two pixels share a byte: a width of 5 takes 3 bytes.
      return (w + 1) / 2;
    default:
      // One byte per pixel; for the planar formats and NV12 this counts the luma plane alone.
      return w;
  }
}

namespace {

// Chroma planes and the bytes of one of their rows.
int ChromaPlanes(int format, uint64_t width, uint64_t& rowBytes) {
  const uint64_t samples = (width + 1) / 2;
  if (format == PixelFormatYUV420Video || format == PixelFormatYUV420Full) {
    rowBytes = samples;
    return 2;
  }
  // NV12 interleaves both chroma samples in one row, hence twice the bytes. With a result of 0 the
  // callers ignore rowBytes.
  rowBytes = 2 * samples;
  return format == PixelFormatNV12 ? 1 : 0;
}

}  // namespace

bool FormatHoldsRows(const LImageFormat& f) {
  const int format = f.GetPixelFormat();
  if (f.GetStride() < GetConvertedRowBytes(format, f.GetWidth())) return false;
  uint64_t chromaBytes = 0;
  const int chromaPlanes = ChromaPlanes(format, static_cast<uint64_t>(f.GetWidth()), chromaBytes);
  if (chromaPlanes == 0) return true;
  const uint64_t chromaRows = (static_cast<uint64_t>(f.GetHeight()) + 1) / 2;
  if (f.GetChromaRows() < chromaRows || f.GetStrideU() < chromaBytes) return false;
  // The interleaved plane was covered by stride U; stride V matters when there is a third plane.
  return chromaPlanes == 1 || f.GetStrideV() >= chromaBytes;
}

bool GetImagePlanes(const LImageBuffer& image, ImagePlanes& planes) {
  planes = ImagePlanes();
  if (!image.IsValid() || !image.HasPixelMemory() || !FormatHoldsRows(image)) return false;
  uint64_t chromaBytes = 0;
  const int planeCount = 1 + ChromaPlanes(image.GetPixelFormat(),
                                          static_cast<uint64_t>(image.GetWidth()), chromaBytes);
  const uint64_t strides[3] = {image.GetStride(), image.GetStrideU(), image.GetStrideV()};
  // The same struct serves sources and destinations, so const is dropped here; converters must
  // only read through the planes of a source.
  uint8_t* starts[3] = {const_cast<uint8_t*>(image.GetPixels()), image.GetPlaneUStart(),
                        image.GetPlaneVStart()};
  for (int p = 0; p < planeCount; ++p) {
    // Row() multiplies by a signed stride, so a larger value would turn negative.
    if (starts[p] == nullptr || strides[p] > static_cast<uint64_t>(INT64_MAX)) return false;
    planes.first[p] = starts[p];
    planes.stride[p] = static_cast<int64_t>(strides[p]);
  }
  // Set last: after a failure format is still -1 and the size 0.
  planes.format = image.GetPixelFormat();
  planes.width = image.GetWidth();
  planes.height = image.GetHeight();
  return true;
}

bool GetImagePlanesOfPair(const LImageBuffer& dst, const LImageBuffer& src, ImagePlanes& out,
                          ImagePlanes& in) {
  return dst.GetWidth() == src.GetWidth() && dst.GetHeight() == src.GetHeight() &&
         GetImagePlanes(src, in) && GetImagePlanes(dst, out);
}

bool HasFormats(const LImageBuffer& dst, const LImageBuffer& src, int srcFormat, int dstFormat) {
  return src.GetPixelFormat() == srcFormat && dst.GetPixelFormat() == dstFormat;
}
