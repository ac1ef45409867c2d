// Sun raster files (format 24 "RAS"): a 32-byte big-endian header, an optional colour map, then
// the pixel rows, raw or run-length coded. The decoder reads depths 1, 8, 24 and 32 with or
// without a colour map; the encoder writes uncompressed 24-bit files. One decoder and one encoder
// serve the memory and the file side alike.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"
#include "codecs/builtin/CodecByteStream.h"

class LProgressHandler;

constexpr uint32_t kSunRasterMagic = 0x59A66A95;

// The eight big-endian words at the start of the file.
struct SunRasterHeader {
  uint32_t magic = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;      // bits per pixel
  uint32_t length = 0;     // bytes of pixel data
  uint32_t type = 0;       // 0 old, 1 standard, 2 byte-encoded (run-length), 3 RGB order
  uint32_t mapType = 0;    // 0 none, 1 equal red, green and blue planes
  uint32_t mapLength = 0;  // bytes of colour map after the header
};

// Decodes into pixel format 0 for 32 bits per pixel (alpha from each pixel's first byte; all
// zero counts as opaque), pixel format 1 otherwise; sourceBitsPerPixel is 24 whatever the depth.
// 0 done, 1 cancelled (the image partly filled), 2 failed.
int DecodeSunRasterImage(LProgressHandler* progress, LImageDecodeRequest* request);
// Writes a standard (type 1) 24-bit file, rows of blue, green, red padded to an even length.
// No progress, no cancellation. 0 done, 2 failed.
int EncodeSunRasterImage(LProgressHandler* progress, const LImageEncodeRequest* request);

// 0, or 2 when the input ends within the 32 bytes.
int ReadSunRasterHeader(CodecByteSource& input, SunRasterHeader* header);
// 0, or 2 when the write comes up short.
int WriteSunRasterHeader(CodecByteSink& output, const SunRasterHeader& header);

// Registers the decoder and the encoder of format 24 on both sides.
bool RegisterSunRasterCodec();
