// Layered documents of the painting program whose files start with "gimp xcf" (format 51 "XCF",
// read only), versions 0 to 11 and later: RGB, grey and indexed layers with or without alpha, at
// 8, 16 or 32 bits per channel (integer or floating point, linear or gamma-coded), tiles coded
// with RLE or zlib. Every layer is kept as an image of its own in the request's layer list (pixel
// format 0 at its own size) and the visible ones are composited, with their opacity, into one
// picture in pixel format 0, the first layer of the file on top. Blend modes, masks and channels
// have no effect.
//
// Result codes: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"

class LProgressHandler;

// The bytes of an RLE-coded tile: bytesPerPixel planes, one after another, each holding byte k of
// every pixel, as opcodes 0..126 (run of n + 1), 127 (16-bit run count), 128 (16-bit literal
// count) and 129..255 (256 - n literals). Fills out (pixels x bytesPerPixel, interleaved) and
// returns the input bytes used; false when the data ends before the tile is full.
bool DecodeXcfRle(const uint8_t* data, uint64_t size, uint8_t* out, uint64_t pixels,
                  uint32_t bytesPerPixel, uint64_t* used);

int DecodeXcfImage(LProgressHandler* progress, LLayeredDecodeRequest* request);

// Registers the decoder of format 51 on both sides.
bool RegisterXcfDecoder();
