/*
 * Scales a luma/chroma image into another of the same format with scaler functions looked up at
 * run time. The destination and the formats are checked first, then the library and its symbols. A
 * context is then made for this one call, fed the whole source as a single slice, and released
 * before the result is returned.
 */
#include "image/support/ScaleImageWithSwscale.h"

#include <climits>

#include "image/conversions/ImagePlanes.h"
#include "image/model/LImageBuffer.h"
#include "image/support/FFmpegComponentLibraries.h"

namespace {

using GetContextFunction = void* (*)(int sourceWidth, int sourceHeight, int sourceFormat, int width,
                                     int height, int format, int flags, void* sourceFilter,
                                     void* destinationFilter, const double* parameters);
using FreeContextFunction = void (*)(void* context);

// The scaler takes 32-bit strides.
bool ToScalerPlanes(const ImagePlanes& planes, const uint8_t* pointers[3], int strides[3]) {
  for (int p = 0; p < 3; ++p) {
    // A larger stride would change its value in the cast below, so the image is refused instead.
    if (planes.stride[p] > INT_MAX) return false;
    pointers[p] = planes.first[p];
    strides[p] = static_cast<int>(planes.stride[p]);
  }
  return true;
}

}  // namespace

bool ScaleImageWithSwscale(LImageBuffer& destination, const LImageBuffer& source, int flags) {
  const int format = destination.GetPixelFormat();
  if (!destination.HasPixelMemory() || !destination.LImageFormat::IsValid()) return false;
  if (format < PixelFormatYUYV422 || format > PixelFormatNV12) return false;
  if (source.GetPixelFormat() != format) return false;

  FFmpegComponentLibraries* libraries = FFmpegComponentLibraries::Get();
  if (!libraries || !libraries->GetHandle(FFmpegComponentLibraries::SwScale)) return false;
  auto getContext = reinterpret_cast<GetContextFunction>(
      libraries->FindSymbol(FFmpegComponentLibraries::SwScale, "sws_getContext"));
  auto freeContext = reinterpret_cast<FreeContextFunction>(
      libraries->FindSymbol(FFmpegComponentLibraries::SwScale, "sws_freeContext"));
  if (!getContext) return false;

  // The same format goes in for both ends, so the scaler resizes without converting.
  const int ffmpegFormat = ToCodecPixelFormat(format);
  void* context =
      getContext(source.GetWidth(), source.GetHeight(), ffmpegFormat, destination.GetWidth(),
                 destination.GetHeight(), ffmpegFormat, flags, nullptr, nullptr, nullptr);
  if (!context) return false;

  // Planes whose rows the scaler walks must all be there, in both images.
  ImagePlanes in, out;
  const uint8_t* sourcePlanes[3];
  const uint8_t* destinationPlanes[3];
  int sourceStrides[3], destinationStrides[3];
  // Stays -1 when a plane is unusable or swsScale is null, so the result is false while control
  // still reaches the release of the context.
  int rows = -1;
  if (GetImagePlanes(source, in) && GetImagePlanes(destination, out) &&
      ToScalerPlanes(in, sourcePlanes, sourceStrides) &&
      ToScalerPlanes(out, destinationPlanes, destinationStrides) && libraries->swsScale) {
    // Slice start 0 with the full source height hands over the image in one piece; the return
    // value is the number of rows written.
    rows = libraries->swsScale(context, sourcePlanes, sourceStrides, 0, source.GetHeight(),
                               const_cast<uint8_t* const*>(destinationPlanes), destinationStrides);
  }
  if (freeContext) freeContext(context);
  return rows > 0;
}
