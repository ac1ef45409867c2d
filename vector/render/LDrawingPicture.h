// The pictures of the drawing model: image items and SVG images hold PNG files. Decoding and
// encoding go through the codec table; PNG, which the model depends on, also has a route of its
// own through cairo's PNG reader and writer, used when the table has no PNG codec or refuses the
// bytes.
#pragma once

#include <cstdint>

#include "graphics/LCairoTypes.h"

class LImageBuffer;
struct LMemoryBlock;

// Pictures above this many pixels are refused before anything is allocated for them.
constexpr uint64_t kDrawingPictureMaxPixels = 100000000;

// Width and height from a PNG file's header; false when the bytes do not start a PNG file.
bool GetPngSize(const uint8_t* data, uint64_t size, int* width, int* height);

// Decodes a picture of the memory image type (7 PNG, 0/1 JPEG, 2 BMP, ...) into out; false when
// nothing could decode it.
bool DecodeDrawingPicture(const uint8_t* data, uint64_t size, int memoryType, LImageBuffer* out);
// A premultiplied ARGB32 surface of PNG bytes, or null; the caller destroys it.
cairo_surface_t* CreateSurfaceFromPngData(const uint8_t* data, uint64_t size);
// Encodes the image as a PNG file into out (replaced); false when it cannot.
bool EncodeDrawingPicture(const LImageBuffer& image, LMemoryBlock* out);
// Encodes what a premultiplied ARGB32 surface holds as a PNG file into out.
bool EncodeSurfaceAsPng(cairo_surface_t* surface, LMemoryBlock* out);
