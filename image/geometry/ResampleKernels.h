// The two pixel-level resamplers, one instance per kernel pixel format: the smooth two-tap
// method stepped by integer error terms (instances for formats 0..5) and nearest-neighbour point
// sampling (formats 0..5). They write into a destination that already has its size and the
// source's pixel format; they neither allocate images nor report progress.
#pragma once

#include <cstdint>

class LImageBuffer;

// weights: the table of GetReciprocal255Table (not owned).
struct LinearResampleParams {
  const uint8_t* weights = nullptr;
};

// The window of the source that the nearest-neighbour sampler maps onto the destination.
struct ResampleSourceRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
inline constexpr ResampleSourceRect kWholeSourceRect = {0, 0, 4294967295.0, 4294967295.0};

// 256 entries: 0, then floor(255 / i).
const uint8_t* GetReciprocal255Table();

// 0 done, 2 refused: a buffer without pixels or not valid, a side of exactly 1 pixel, or an
// empty row cursor (the destination is then untouched). F is the pixel format, 0..5.
template <int F>
int LinearResampleKernel(const LinearResampleParams& params, LImageBuffer& destination,
                         const LImageBuffer& source);

// One row: L = destination width - 1, A = source width - 1, both at least 1. WidenRowLinear
// hands over to NarrowRowLinear when A > L.
template <int F>
void WidenRowLinear(const uint8_t* weights, uint8_t* destination, const uint8_t* source, int L,
                    int A);
template <int F>
void NarrowRowLinear(const uint8_t* weights, uint8_t* destination, const uint8_t* source, int L,
                     int A);

// The row kernels of the four-byte formats (0 and 5): every byte of a pixel alike, alpha
// included. n is the destination's pixel count minus 1, m the source's (either may be 0);
// ResampleRow32 stretches and hands a shrink (m > n) to ShrinkRow32. Negative counts write
// nothing. Rows of different threads may run at once: no state is kept.
void ResampleRow32(const uint8_t* weights, uint8_t* destination, const uint8_t* source, int n,
                   int m);
void ShrinkRow32(const uint8_t* weights, uint8_t* destination, const uint8_t* source, int n,
                 int m);

// The instance of the given pixel format; 2 for formats without one.
int RunLinearResampleKernel(int pixelFormat, const LinearResampleParams& params,
                            LImageBuffer& destination, const LImageBuffer& source);
int RunNearestResampleKernel(int pixelFormat, const ResampleSourceRect& window,
                             LImageBuffer& destination, const LImageBuffer& source);

// 0 done, 2 failed: a buffer without pixels or not valid, or a window that maps outside the
// source. Pixels are copied whole.
template <int F>
int NearestResampleKernel(const ResampleSourceRect& window, LImageBuffer& destination,
                          const LImageBuffer& source) {
  return RunNearestResampleKernel(F, window, destination, source);
}
// The source indices of nearest-neighbour sampling along one side: index[i] = trunc((i + 0.5) *
// extent / count + origin), the extent cut at the source's end. False when an index falls
// outside the source.
bool MapNearestIndices(int32_t* index, int count, double origin, double extent, int sourceLength);
// Nearest-neighbour sampling of pixels of bytesPerPixel bytes (2, 3 or 4), whatever their
// layout: the instances above are this loop.
int NearestResamplePixels(int bytesPerPixel, const ResampleSourceRect& window,
                          LImageBuffer& destination, const LImageBuffer& source);
