/*
 * Derives strides and chroma sizes from the pixel format and dimensions, then turns them into byte
 * counts and validity checks. The setters store format and size first, because the stride code
 * reads those members. GetDataSize works from the recorded strides, GetCompactDataSize from the
 * default ones, so the two differ when rows carry extra padding.
 */
#include "image/model/LImageFormat.h"

#include "base/threads/LMemory.h"

namespace {

// Clamping before the cast keeps a negative size from turning into a huge unsigned count.
uint64_t NonNegative(int32_t value) { return value > 0 ? static_cast<uint64_t>(value) : 0; }

}  // namespace

LImageFormat::LImageFormat(int pixelFormat, int width, int height)
    : pixelFormat(pixelFormat), width(width), height(height) {
  ComputeStrides();
}

// Only the main stride is recorded. The chroma strides stay 0, so a planar 4:2:0 format built this
// way fails IsValid until its plane geometry is set.
LImageFormat::LImageFormat(int pixelFormat, int width, int height, uint64_t stride)
    : pixelFormat(pixelFormat), width(width), height(height), stride(stride) {}

void LImageFormat::SetDimensions(int newPixelFormat, int newWidth, int newHeight) {
  pixelFormat = newPixelFormat;
  width = newWidth;
  height = newHeight;
  ComputeStrides();
}

void LImageFormat::SetGeometry(int newPixelFormat, int newWidth, int newHeight,
                               uint64_t newStride) {
  pixelFormat = newPixelFormat;
  width = newWidth;
  height = newHeight;
  // SetPlaneGeometry does not store the stride of formats other than planar 4:2:0, so it has to be
  // stored here.
  stride = newStride;
  SetPlaneGeometry(newStride, 0, 0);
}

void LImageFormat::SetPlanarGeometry(int newPixelFormat, int newWidth, int newHeight,
                                     uint64_t newStride, uint64_t newStrideU, uint64_t newStrideV,
                                     int newPlaneLayout) {
  pixelFormat = newPixelFormat;
  width = newWidth;
  height = newHeight;
  SetPlaneGeometry(newStride, newStrideU, newStrideV);
  planeLayout = newPlaneLayout;
}

void LImageFormat::ComputeStrides() {
  if (IsPlanarYUV420(pixelFormat)) {
    // Zeros ask for the defaults: 5 x 3 pixels give a luma stride of 5 and chroma planes of 3 x 2
    // with strides of 3.
    SetPlaneGeometry(0, 0, 0);
    return;
  }
  strideU = strideV = 0;
  chromaWidthU = chromaWidthV = chromaHeightU = chromaHeightV = 0;
  stride = GetDefaultStride();
}

void LImageFormat::SetPlaneGeometry(uint64_t newStride, uint64_t newStrideU, uint64_t newStrideV) {
  const bool hasArea = width != 0 && height != 0;
  if (hasArea && IsPlanarYUV420(pixelFormat)) {
    chromaWidthU = chromaWidthV = HalfRoundedUp(width);
    chromaHeightU = chromaHeightV = HalfRoundedUp(height);
    stride = newStride ? newStride : NonNegative(width);
    strideU = newStrideU ? newStrideU : NonNegative(chromaWidthU);
    strideV = newStrideV ? newStrideV : NonNegative(chromaWidthV);
    return;
  }
  if (!hasArea && IsPlanarYUV420(pixelFormat)) stride = 0;
  // NV12 keeps the stride of its interleaved plane: without it the plane would lie outside the
  // buffer's size.
  strideU = hasArea && pixelFormat == PixelFormatNV12 ? newStrideU : 0;
  strideV = 0;
  chromaWidthU = chromaWidthV = chromaHeightU = chromaHeightV = 0;
}

uint64_t LImageFormat::GetDefaultStride() const {
  if (IsPlanarYUV420(pixelFormat)) return NonNegative(width);
  // The unsigned cast makes negative codes, such as the -1 of an unset format, fail the same test
  // as codes that are too large.
  if (static_cast<unsigned>(pixelFormat) >= PixelFormatCount) return 0;
  // Bits are rounded up to bytes, then to a multiple of 4: five pixels of 24 bits take 15 bytes
  // and get a stride of 16.
  const uint64_t rowBytes = (NonNegative(width) * GetPixelFormatBits(pixelFormat) + 7) / 8;
  return (rowBytes + 3) & ~uint64_t{3};
}

uint64_t LImageFormat::GetChromaRows() const {
  if (chromaHeightU) return NonNegative(chromaHeightU);
  return height > 0 ? NonNegative(HalfRoundedUp(height)) : 0;
}

uint64_t LImageFormat::GetLumaRows() const {
  const uint64_t rows = NonNegative(height);
  return pixelFormat == PixelFormatNV12 ? rows + (rows & 1) : rows;
}

uint64_t LImageFormat::GetMinimumRowBytes() const {
  // The luma/chroma layouts keep one luma byte per pixel in plane 0.
  if (pixelFormat == PixelFormatNV12 || IsPlanarYUV420(pixelFormat)) return NonNegative(width);
  return (NonNegative(width) * GetPixelFormatBits(pixelFormat) + 7) / 8;
}

uint64_t LImageFormat::GetDataSize() const {
  const uint64_t chromaRows = GetChromaRows();
  // An interleaved chroma plane is counted once through strideU, as its strideV is 0. Formats
  // without chroma strides add nothing to the plane 0 size.
  return AddSizes(
      AddSizes(CheckedByteCount(stride, GetLumaRows()), CheckedByteCount(chromaRows, strideU)),
      CheckedByteCount(chromaRows, strideV));
}

uint64_t LImageFormat::GetCompactDataSize() const {
  uint64_t size = CheckedByteCount(NonNegative(height), GetDefaultStride());
  if (IsPlanarYUV420(pixelFormat) && width != 0) {
    // The factor 2 covers both chroma planes: 5 x 3 pixels take 15 luma bytes plus 2 x 2 x 3
    // chroma bytes, 27 in total.
    size = AddSizes(size, CheckedByteCount(2 * GetChromaRows(), NonNegative(HalfRoundedUp(width))));
  }
  return size;
}

bool LImageFormat::IsValid() const {
  if (pixelFormat == PixelFormatNone || width <= 0 || height <= 0) return false;
  return !IsPlanarYUV420(pixelFormat) || (strideU != 0 && strideV != 0);
}

bool LImageFormat::StridesHoldRows() const {
  if (stride < GetMinimumRowBytes()) return false;
  if (IsPlanarYUV420(pixelFormat)) {
    return strideU >= NonNegative(GetChromaWidthU()) && strideV >= NonNegative(GetChromaWidthV());
  }
  if (pixelFormat == PixelFormatNV12 && strideU != 0) {
    // One interleaved row holds both chroma samples, so a width of 5 needs 3 + 3 = 6 bytes. A
    // strideU of 0 skips this test.
    return strideU >= NonNegative(GetChromaWidthU()) + NonNegative(GetChromaWidthV());
  }
  return true;
}

void LImageFormat::SetPixelAspectRatio(LRational aspect) {
  if (aspect.numerator <= 0 || aspect.denominator <= 0) return;
  aspect.Reduce();
  pixelAspectRatio = aspect;
}
