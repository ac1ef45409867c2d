// Wireless bitmaps (format 44 "WBMP"), type 0 only: a small header of multi-byte integers, then
// rows of one bit per pixel, most significant bit first, 1 white and 0 black. One decoder and one
// encoder serve the memory and the file side alike.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"
#include "codecs/builtin/CodecByteStream.h"

class LProgressHandler;

// Decodes into pixel format 1 of black and white pixels, resolution 0; sourceBitsPerPixel is set
// to 2. 0 done, 1 cancelled (the image partly filled), 2 failed.
int DecodeWbmpImage(LProgressHandler* progress, LImageDecodeRequest* request);
// Turns any image into black and white by luminance: dark and light tones by threshold, middle
// tones by a mix of a regular pattern and random thresholds, so that the share of white follows
// the luminance. No progress, no cancellation. 0 done, 2 failed.
int EncodeWbmpImage(LProgressHandler* progress, const LImageEncodeRequest* request);

// Big-endian 7-bit groups, bit 7 set on every byte but the last. 0, or 2 when the data ends
// first or the value does not fit in 32 bits.
int ReadWbmpInteger(CodecByteSource& source, uint32_t* value);
// The lowest 28 bits in one to four groups (0 is one byte 0x00). 0, or 2 on a short write.
int WriteWbmpInteger(CodecByteSink& output, uint32_t value);

// Registers the decoder and the encoder of format 44 on both sides.
bool RegisterWbmpCodec();
