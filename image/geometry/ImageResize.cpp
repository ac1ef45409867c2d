/*
 * Resizes images by choosing, from pixel format and method, between the filtered scaler, the
 * two-tap and nearest kernels, a detour through a 32-bit copy, and swscale for planar 4:2:0.
 * ResizeImageRectWithProgress takes a rectangle of the source and reports 0 done, 1 cancelled or 2
 * failed. ResizeImageInto takes the whole source, tries several routes in turn and signals failure
 * by leaving its output empty. Both work out the target size, create the output in the source's
 * format, carry the resolution over and then scale. Resizing a buffer into itself goes through a
 * temporary one.
 */
#include "image/geometry/ImageResize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/threads/LProgressHandler.h"
#include "image/conversions/ImagePlanes.h"
#include "image/geometry/FilteredScaler.h"
#include "image/model/LImageBuffer.h"
#include "image/support/ScaleImageWithSwscale.h"

namespace {

// Stands in for a missing handler; it keeps no state.
LProgressHandler* OrNobody(LProgressHandler* progress) {
  // One object serves all callers; C++ guarantees that its first construction is thread-safe.
  static LDefaultProgressHandler nobody;
  return progress ? progress : &nobody;
}

// Converting a double outside the range of int is undefined, so the ends are cut off first. The
// negated comparisons also catch NaN, which becomes INT32_MIN. Values in range are truncated
// towards zero.
int SaturatedInt(double v) {
  if (!(v > INT32_MIN)) return INT32_MIN;
  if (!(v < INT32_MAX)) return INT32_MAX;
  return static_cast<int>(v);
}

// Fits srcW x srcH into the box w x h (both in and out). Where the scaled width or height comes
// out as 0, it becomes 1 and the other side follows the source's proportion (srcH / srcW or
// srcW / srcH), even where that leaves the box: a line of pixels keeps its length.
void FitIntoBox(int srcW, int srcH, int& w, int& h, bool roundToNearest) {
  // The smaller ratio lets both sides fit. 400 x 303 into 100 x 100 gives min(0.25, 0.33) = 0.25,
  // so the width is 100 and the height 75.75, which becomes 75, or 76 with roundToNearest. Both
  // source sides must be positive, as they are divisors here and below.
  const double scale = std::min(static_cast<double>(w) / srcW, static_cast<double>(h) / srcH);
  const double half = roundToNearest ? 0.5 : 0.0;
  w = SaturatedInt(srcW * scale + half);
  // For 10 x 1000 into 50 x 50 without rounding the scale is 0.05 and the width 0.5 is cut to 0.
  // It becomes 1, and the height is 1000 / 10 = 100.
  if (w == 0) {
    w = 1;
    h = srcH / srcW;
  } else {
    h = SaturatedInt(srcH * scale + half);
  }
  // The mirrored case, 1000 x 10 into 50 x 50, ends as 100 x 1. This also catches a 0 left by the
  // integer division above, which a box of 0 x 0 can produce.
  if (h == 0) {
    h = 1;
    w = srcW / srcH;
  }
}

void CopyResolution(LImageBuffer& to, const LImageBuffer& from) {
  to.SetResolutionX(from.GetResolutionX());
  to.SetResolutionY(from.GetResolutionY());
  to.SetPixelAspectRatio(from.GetPixelAspectRatio());
}

// A buffer may carry a format without pixels, so both are asked; it also serves as the success
// test after creating a buffer.
bool HasPixels(const LImageBuffer& image) { return image.IsValid() && image.HasPixelMemory(); }

bool IsSideOfOne(const LImageBuffer& a, const LImageBuffer& b) {
  return a.GetWidth() == 1 || a.GetHeight() == 1 || b.GetWidth() == 1 || b.GetHeight() == 1;
}

// A buffer over a window of a packed image's pixels, sharing its memory.
bool MakeWindowView(const LImageBuffer& source, int x, int y, int w, int h, LImageBuffer& view) {
  // Just the kernel formats pass: one address and one stride describe a window there, whereas a
  // planar image would need a window for each plane.
  const int format = source.GetPixelFormat();
  if (!IsKernelPixelFormat(format) || !HasPixels(source)) return false;
  const uint64_t stride = source.GetStride();
  // Keeps the source's stride, so stepping a row in the view steps a full source row. With stride
  // 400 and 4 bytes a pixel, x = 10, y = 2 starts at byte 840. The view borrows the pixels: the
  // source must outlive it, and it must not be written through, as the source is const.
  uint8_t* first = const_cast<uint8_t*>(source.GetPixels()) + static_cast<uint64_t>(y) * stride +
                   static_cast<uint64_t>(x) * GetPixelFormatStep(format);
  view.AttachStoreWithStride(LImageFormat(format, w, h, stride),
                             new (std::nothrow) LImageBufferExternalStore(first), stride);
  return HasPixels(view);
}

// Expects both buffers in format 0 with pixels present and checks neither; colours are weighted by
// alpha.
bool ScaleFormat0(LImageBuffer& destination, const LImageBuffer& source) {
  FilterPlane to{destination.GetWritablePixels(), static_cast<int64_t>(destination.GetStride()),
                 destination.GetWidth(), destination.GetHeight()};
  ConstFilterPlane from{source.GetPixels(), static_cast<int64_t>(source.GetStride()),
                        source.GetWidth(), source.GetHeight()};
  return ScaleFiltered(to, from, 4, true);
}

// The smooth route of the rectangle resize: the filtered scaler for format 0, the two-tap
// kernel otherwise. A side of one pixel, which the kernel refuses, goes through a 32-bit copy.
int ResampleSmooth(LImageBuffer& destination, const LImageBuffer& source,
                   LProgressHandler* progress) {
  if (source.GetPixelFormat() == PixelFormatBGRA32) {
    if (progress->IsCancelled()) return 1;
    const bool done = ScaleFormat0(destination, source);
    progress->SetProgress(1.0);
    return done ? 0 : 2;
  }
  LinearResampleParams params;
  params.weights = GetReciprocal255Table();
  const int result = ResampleLinear(destination, source, params, progress);
  // Only a failure (2) leads to the detour; a cancellation (1) is passed on as it is.
  if (result == 2 && IsKernelPixelFormat(source.GetPixelFormat()) &&
      source.GetPixelFormat() != PixelFormatRGB24 && IsSideOfOne(destination, source)) {
    return ScaleByDrawing(destination, source, 1) ? 0 : 2;
  }
  return result;
}

// The dispatchers ask for cancellation once, run the kernel of the source's format (0..5) and
// report completion whatever it returned; other formats fail without touching the handler.
template <class Kernel>
int RunKernelWithProgress(const LImageBuffer& source, LProgressHandler* progress,
                          const Kernel& kernel) {
  // The kernel is not given the handler, so a request to cancel that arrives while it runs has no
  // effect on it.
  const int format = source.GetPixelFormat();
  if (format < 0 || format > PixelFormatRGBA32) return 2;
  progress = OrNobody(progress);
  if (progress->IsCancelled()) return 1;
  const int result = kernel(format);
  progress->SetProgress(1.0);
  return result;
}

}  // namespace

int ResampleLinear(LImageBuffer& destination, const LImageBuffer& source,
                   const LinearResampleParams& params, LProgressHandler* progress) {
  return RunKernelWithProgress(source, progress, [&](int format) {
    return RunLinearResampleKernel(format, params, destination, source);
  });
}

int ResampleNearest(LImageBuffer& destination, const LImageBuffer& source,
                    const ResampleSourceRect& window, LProgressHandler* progress) {
  return RunKernelWithProgress(source, progress, [&](int format) {
    return RunNearestResampleKernel(format, window, destination, source);
  });
}

int ResampleNearestWhole(LImageBuffer& destination, const LImageBuffer& source) {
  LDefaultProgressHandler progress;
  return ResampleNearest(destination, source, kWholeSourceRect, &progress);
}

// Go by the result, not by the destination's validity: after a cancellation or a failed kernel the
// destination may already have its new size without scaled pixels.
int ResizeImageRectWithProgress(LProgressHandler* progress, const LImageBuffer& source,
                                LImageBuffer& destination, int srcX, int srcY, int srcW, int srcH,
                                int dstW, int dstH, bool keepAspect, int method) {
  progress = OrNobody(progress);
  if (&destination == &source) {
    // Into a new buffer first: re-creating the destination would drop the source's pixels.
    LImageBuffer resized;
    // Recurses once at most, since resized is a distinct buffer. When it fails, the caller's image
    // has not been touched.
    const int result = ResizeImageRectWithProgress(progress, source, resized, srcX, srcY, srcW,
                                                   srcH, dstW, dstH, keepAspect, method);
    if (result != 0) return result;
    // A target size below one pixel is a success with an empty result, and is passed on as such.
    if (!resized.IsValid()) {
      destination.Clear();
      return 0;
    }
    return destination.MoveFrom(resized) ? 0 : 2;
  }
  // Has to come before FitIntoBox, which divides by both sides of the rectangle.
  if (srcW <= 0 || srcH <= 0 || !HasPixels(source)) {
    destination.Clear();
    return 2;
  }
  int width = dstW, height = dstH;
  // The proportions are those of the rectangle as asked for, not of its part inside the source,
  // and fractions are cut off.
  if (keepAspect) FitIntoBox(srcW, srcH, width, height, false);
  if (width < 1 || height < 1) {
    destination.Clear();
    return 0;
  }
  destination.Create(width, height, source.GetPixelFormat());
  if (progress->IsCancelled()) return 1;
  if (!HasPixels(destination)) return 2;
  CopyResolution(destination, source);

  // The rectangle's part inside the source, read in place.
  const int64_t left = std::max<int64_t>(srcX, 0), top = std::max<int64_t>(srcY, 0);
  // The sum is formed in 64 bits because srcX + srcW may exceed int. For srcX = -10, srcW = 50 and
  // a source 100 wide, columns 0 to 39 remain, and they are stretched over the full target width.
  const int64_t right = std::min<int64_t>(int64_t{srcX} + srcW, source.GetWidth());
  const int64_t bottom = std::min<int64_t>(int64_t{srcY} + srcH, source.GetHeight());
  LImageBuffer view;
  const LImageBuffer* window = &source;
  // A rectangle covering the whole source needs no view. Otherwise the empty intersection is
  // tested first, so that a view is not made with sides of zero or less; the casts fit because the
  // values were clipped to the source.
  if (left != 0 || top != 0 || right != source.GetWidth() || bottom != source.GetHeight()) {
    if (right <= left || bottom <= top ||
        !MakeWindowView(source, static_cast<int>(left), static_cast<int>(top),
                        static_cast<int>(right - left), static_cast<int>(bottom - top), view)) {
      return 2;
    }
    window = &view;
  }
  switch (method) {
    case ResampleMethodSmooth:
      return ResampleSmooth(destination, *window, progress);
    case ResampleMethodNearest:
      return ResampleNearest(destination, *window, kWholeSourceRect, progress);
    default:
      // Unknown methods would hand back uninitialised memory as an image.
      destination.Clear();
      return 2;
  }
}

int ResizeImageRect(const LImageBuffer& source, LImageBuffer& destination, int srcX, int srcY,
                    int srcW, int srcH, int dstW, int dstH, bool keepAspect, int method) {
  LDefaultProgressHandler progress;
  return ResizeImageRectWithProgress(&progress, source, destination, srcX, srcY, srcW, srcH, dstW,
                                     dstH, keepAspect, method);
}

bool ScaleARGB8888WithPlatform(LImageBuffer& destination, const LImageBuffer& source) {
  if (destination.GetPixelFormat() != PixelFormatBGRA32 ||
      source.GetPixelFormat() != PixelFormatBGRA32 || !HasPixels(source)) {
    return false;
  }
  // The caller may pass a destination that has only a format and size; it gets its memory here.
  if (!destination.HasPixelMemory()) destination.CreateFromFormat(destination.GetFormat());
  if (!HasPixels(destination)) return false;
  return ScaleFormat0(destination, source);
}

bool ScalePlanar420WithPlatform(LImageBuffer& destination, const LImageBuffer& source) {
  const int format = source.GetPixelFormat();
  // Planes of different ranges would need converting, not scaling.
  if (!IsPlanarYUV420(format) || destination.GetPixelFormat() != format) return false;
  if (!destination.HasPixelMemory()) destination.CreateFromFormat(destination.GetFormat());
  ImagePlanes to, from;
  if (!GetImagePlanes(destination, to) || !GetImagePlanes(source, from)) return false;
  const auto chromaSize = [](const LImageBuffer& image, int& w, int& h) {
    // Rounding up gives the last column or row of an odd-sized image its chroma: 5 x 3 has 3 x 2
    // samples.
    w = (image.GetWidth() + 1) / 2;
    h = (image.GetHeight() + 1) / 2;
  };
  int toW, toH, fromW, fromH;
  chromaSize(destination, toW, toH);
  chromaSize(source, fromW, fromH);
  // Plane 0 is scaled at full size, planes 1 and 2 at chroma size, each as a single channel. When
  // one fails, the planes before it have already been written, so the destination is not to be
  // used after false.
  for (int p = 0; p < 3; ++p) {
    FilterPlane plane{to.first[p], to.stride[p], p ? toW : to.width, p ? toH : to.height};
    ConstFilterPlane sourcePlane{from.first[p], from.stride[p], p ? fromW : from.width,
                                 p ? fromH : from.height};
    if (!ScaleFiltered(plane, sourcePlane, 1, false)) return false;
  }
  return true;
}

// The swscale route starts over on the whole image, so it also covers a plane by plane attempt
// that stopped halfway, as well as pairs of different formats.
bool ScalePlanar420(LImageBuffer& destination, const LImageBuffer& source) {
  if (IsPlanarYUV420(source.GetPixelFormat()) &&
      destination.GetPixelFormat() == source.GetPixelFormat() &&
      ScalePlanar420WithPlatform(destination, source)) {
    return true;
  }
  return ScaleImageWithSwscale(destination, source, 2);
}

// The filter works on 32-bit pixels here, so other formats are converted on the way in, on the way
// out, or both. Temporary copies are made just for the sides that need them.
bool ScaleByDrawing(LImageBuffer& destination, const LImageBuffer& source, int /*quality*/) {
  if (destination.GetPixelFormat() == PixelFormatBGRA32 &&
      source.GetPixelFormat() == PixelFormatBGRA32 &&
      ScaleARGB8888WithPlatform(destination, source)) {
    return true;
  }
  // The qualified call asks the base class about the format alone, since the destination may not
  // have pixels yet.
  if (!HasPixels(source) || !destination.LImageFormat::IsValid()) return false;
  if (!destination.HasPixelMemory()) destination.CreateFromFormat(destination.GetFormat());
  if (!HasPixels(destination)) return false;
  LImageBuffer sourceCopy;
  const LImageBuffer* from = &source;
  if (source.GetPixelFormat() != PixelFormatBGRA32) {
    sourceCopy.SetFormat(LImageFormat(PixelFormatBGRA32, source.GetWidth(), source.GetHeight()));
    if (!sourceCopy.ConvertFrom(source)) return false;
    from = &sourceCopy;
  }
  // A 32-bit destination is scaled into directly and saves the second temporary image.
  if (destination.GetPixelFormat() == PixelFormatBGRA32) return ScaleFormat0(destination, *from);
  LImageBuffer scaled;
  if (!scaled.Create(destination.GetWidth(), destination.GetHeight(), PixelFormatBGRA32) ||
      !ScaleFormat0(scaled, *from)) {
    return false;
  }
  // Conversion into format 4 keeps the stored bit 15; scaled pixels get it set, as the
  // two-tap kernel's blends do.
  if (destination.GetPixelFormat() == PixelFormatXRGB1555) {
    // Must come before the conversion, which then finds bit 15 set in each pixel and keeps it.
    memset(destination.GetWritablePixels(), 0xFF, destination.GetDataSize());
  }
  return destination.ConvertFrom(scaled);
}

// The format has to be set in out beforehand; missing pixels are allocated. Kernel formats go
// through the 32-bit filter, planar 4:2:0 plane by plane, and other formats return false.
bool ScaleSameFormat(LImageBuffer& out, const LImageBuffer& source) {
  if (out.GetPixelFormat() != source.GetPixelFormat() || !HasPixels(source) ||
      !out.LImageFormat::IsValid()) {
    return false;
  }
  if (!HasPixels(out)) {
    out.CreateFromFormatWithStrides(out.GetFormat(), 0, 0, 0);
    if (!HasPixels(out)) return false;
  }
  const int format = source.GetPixelFormat();
  if (IsKernelPixelFormat(format)) return ScaleByDrawing(out, source, 1);
  if (IsPlanarYUV420(format)) return ScalePlanar420(out, source);
  return false;
}

// Goes straight to the kernel, without a handler to ask or to report to; it serves
// ResizeImageInto, which has none.
int ResampleLinearDirect(LImageBuffer& out, const LImageBuffer& source,
                         const LinearResampleParams& params) {
  if (!HasPixels(out) || !HasPixels(source)) return 2;
  return RunLinearResampleKernel(source.GetPixelFormat(), params, out, source);
}

void LImageBuffer::ResizeInto(LImageBuffer& out, int width, int height, bool keepAspect,
                              int method) const {
  ResizeImageInto(*this, out, width, height, keepAspect, method);
}

// There is no result code: out being empty is how callers learn of a failure, so failing paths
// here must clear it.
void ResizeImageInto(const LImageBuffer& source, LImageBuffer& out, int width, int height,
                     bool keepAspect, int method) {
  if (&out == &source) {
    LImageBuffer resized;
    ResizeImageInto(source, resized, width, height, keepAspect, method);
    if (!out.MoveFrom(resized)) out.Clear();
    return;
  }
  if (!HasPixels(source)) {
    out.Clear();
    return;
  }
  // Rounds to nearest, unlike the rectangle resize: 400 x 303 into 100 x 100 becomes 100 x 76 here
  // and 100 x 75 there.
  if (keepAspect) FitIntoBox(source.GetWidth(), source.GetHeight(), width, height, true);
  if (width < 1 || height < 1 || !out.Create(width, height, source.GetPixelFormat())) {
    out.Clear();
    return;
  }
  CopyResolution(out, source);
  out.SetAttachments(source.GetAttachments());

  // Each method tries its routes in turn; when none can do the format or size, out ends empty
  // instead of holding unwritten memory.
  const int format = source.GetPixelFormat();
  bool done = false;
  if (method == ResampleMethodSmooth) {
    // Format 0 prefers the filter and falls back to the two-tap kernel if that fails. For other
    // formats the kernel comes first, and ScaleSameFormat takes over what it refuses, such as
    // planar images or a side of one pixel.
    done = format == PixelFormatBGRA32 && ScaleSameFormat(out, source);
    if (!done) {
      LinearResampleParams params;
      params.weights = GetReciprocal255Table();
      done = ResampleLinearDirect(out, source, params) == 0 || ScaleSameFormat(out, source);
    }
  } else if (method == ResampleMethodNearest) {
    // ResampleNearestWhole stops at formats 0 to 5, so 24-bit RGB calls the pixel routine itself,
    // with 3 bytes a pixel.
    done = ResampleNearestWhole(out, source) == 0 ||
           (format == PixelFormatRGB24 &&
            NearestResamplePixels(3, kWholeSourceRect, out, source) == 0);
  }
  // An unknown method has tried no route and ends here too.
  if (!done) out.Clear();
}

int ResizeImageWithProgress(LProgressHandler* progress, const LImageBuffer& source,
                            LImageBuffer& out, int width, int height, bool keepAspect, int method) {
  // Asked once, before any work, so a cancelled call leaves out as it was.
  if (OrNobody(progress)->IsCancelled()) return 1;
  ResizeImageInto(source, out, width, height, keepAspect, method);
  // Emptiness is turned back into a code. A target size below one pixel therefore counts as 2
  // here, whereas the rectangle resize returns 0 for it.
  return out.IsValid() ? 0 : 2;
}
