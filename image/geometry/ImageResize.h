// Changing the size of images: rectangle resizes with progress, the resampling dispatchers, the
// scaling routes of whole buffers, and the buffer-to-buffer entry points the rest of the system
// calls. Results: 0 done, 1 cancelled, 2 failed.
#pragma once

#include "image/geometry/ResampleKernels.h"

class LImageBuffer;
class LProgressHandler;

enum ResampleMethod : int {
  ResampleMethodNearest = 0,
  ResampleMethodSmooth = 1,
};

// Scales the rectangle (srcX, srcY, srcW, srcH) of source into destination, which is re-created
// at the target size in the source's pixel format (formats 0..5). keepAspect fits the rectangle
// into dstW x dstH, truncating; a side that comes out as 0 becomes 1 and the other follows the
// rectangle's proportion, beyond the box if need be (10 x 1000 into 1 x 1 gives 1 x 100). A
// target below 1 x 1 leaves the destination empty with result 0; a rectangle is cut to the
// source, and one that misses it fails.
int ResizeImageRectWithProgress(LProgressHandler* progress, const LImageBuffer& source,
                                LImageBuffer& destination, int srcX, int srcY, int srcW, int srcH,
                                int dstW, int dstH, bool keepAspect, int method);
int ResizeImageRect(const LImageBuffer& source, LImageBuffer& destination, int srcX, int srcY,
                    int srcW, int srcH, int dstW, int dstH, bool keepAspect, int method);

// The kernel of the source's pixel format (0..5) into a destination that already has its size
// and the source's format; cancellation is asked once before it.
int ResampleLinear(LImageBuffer& destination, const LImageBuffer& source,
                   const LinearResampleParams& params, LProgressHandler* progress);
int ResampleNearest(LImageBuffer& destination, const LImageBuffer& source,
                    const ResampleSourceRect& window, LProgressHandler* progress);
int ResampleNearestWhole(LImageBuffer& destination, const LImageBuffer& source);

// Whole source onto the whole destination, which has its size and the source's pixel format.
// Format 0 only, with the filtered scaler; a destination without pixels gets them.
bool ScaleARGB8888WithPlatform(LImageBuffer& destination, const LImageBuffer& source);
// Formats 8 and 9: the three planes with the filtered scaler.
bool ScalePlanar420WithPlatform(LImageBuffer& destination, const LImageBuffer& source);
// Formats 8 and 9: the planes, or else FFmpeg's scaler.
bool ScalePlanar420(LImageBuffer& destination, const LImageBuffer& source);
// Through a 32-bit working copy: the source is converted to format 0, scaled with the filtered
// scaler, and converted into the destination's format. quality has no effect.
bool ScaleByDrawing(LImageBuffer& destination, const LImageBuffer& source, int quality);

// out = source at width x height (keepAspect: fitted into that box as above, rounding to nearest
// where the rectangle resize truncates) in the source's format, with its resolution and pixel
// aspect ratio. out ends valid, or empty when the size is below 1 x 1 or no route could resize
// it. out may be the source itself.
void ResizeImageInto(const LImageBuffer& source, LImageBuffer& out, int width, int height,
                     bool keepAspect, int method);
// 1 when cancelled before it starts; else 0 when out is valid afterwards, 2 when it is empty.
int ResizeImageWithProgress(LProgressHandler* progress, const LImageBuffer& source,
                            LImageBuffer& out, int width, int height, bool keepAspect, int method);
// The whole source onto the whole of out, both in one pixel format (0..6, 8, 9).
bool ScaleSameFormat(LImageBuffer& out, const LImageBuffer& source);
// The linear kernel of the source's format, without progress or cancellation; 2 when it refuses
// or the format has none.
int ResampleLinearDirect(LImageBuffer& out, const LImageBuffer& source,
                         const LinearResampleParams& params);
