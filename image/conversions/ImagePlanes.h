// The planes of an image as first-row addresses and strides, for the converters. The strides
// and chroma sizes are checked against what a converter walks (every pixel of every row, a
// whole last group of an odd-width 4:2:2 row, (height + 1) / 2 chroma rows), so that no
// converter steps outside the planes whatever geometry the format was given.
#pragma once

#include <cstdint>

class LImageBuffer;
class LImageFormat;

struct ImagePlanes {
  int format = -1;
  int width = 0;
  int height = 0;
  uint8_t* first[3] = {};
  int64_t stride[3] = {};

  uint8_t* Row(int plane, int64_t row) const { return first[plane] + row * stride[plane]; }
};

// True when the strides and chroma rows of f hold every row a converter walks.
bool FormatHoldsRows(const LImageFormat& f);

// False when the image has no pixel memory or a plane cannot hold its rows.
bool GetImagePlanes(const LImageBuffer& image, ImagePlanes& planes);

// True when src and dst have these pixel formats.
bool HasFormats(const LImageBuffer& dst, const LImageBuffer& src, int srcFormat, int dstFormat);

// Both images' planes, when they have the same size.
bool GetImagePlanesOfPair(const LImageBuffer& dst, const LImageBuffer& src, ImagePlanes& out,
                          ImagePlanes& in);

// Bytes of one plane-0 row that the converters touch.
uint64_t GetConvertedRowBytes(int format, int width);
