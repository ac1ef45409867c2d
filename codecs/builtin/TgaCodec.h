// TGA images (format 42 "TGA"): an 18-byte little-endian header, the image ID (skipped), an
// optional colour map, then the pixel values, plain or in run-length packets. The decoder reads
// colour-mapped, true-colour and grey images in all four origin corners; the encoder picks the
// smallest of a colour-mapped, a true-colour and a grey form from the image's contents and codes
// it run-length when that is smaller still. Neither side handles the extension area or footer.
// One decoder and one encoder serve the memory and the file side alike.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"
#include "codecs/builtin/CodecByteStream.h"

class LProgressHandler;

struct TgaHeader {
  uint8_t idLength = 0;
  uint8_t colorMapType = 0;  // 0 none, 1 present
  uint8_t imageType = 0;     // bits 0-2: 1 colour-mapped, 2 true colour, 3 grey; 8: run-length
  uint16_t colorMapFirstIndex = 0;  // the index of the first stored entry
  uint16_t colorMapLength = 0;      // stored entries
  uint8_t colorMapEntrySize = 0;    // bits per stored entry: 15, 16, 24 or 32
  uint16_t xOrigin = 0;
  uint16_t yOrigin = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t pixelDepth = 0;
  uint8_t imageDescriptor = 0;  // bits 0-3 alpha bits, 4 right to left, 5 top to bottom
};

// Decodes into pixel format 0 (colour maps of 32-bit entries, 32 bits with 8 alpha bits, grey
// with alpha) or 1 (everything else), resolution 0; sourceBitsPerPixel is the pixel depth.
// 0 done, 1 cancelled (the image partly filled), 2 failed.
int DecodeTgaImage(LProgressHandler* progress, LImageDecodeRequest* request);
// Writes the smallest form, run-length coded when that pays; images wider or taller than 65535
// pixels do not fit the header and fail. 0 done, 1 cancelled, 2 failed.
int EncodeTgaImage(LProgressHandler* progress, const LImageEncodeRequest* request);

// Reads the 18 bytes; 2 when they are cut short, the image type is above 15, or the width or
// height is 0.
int ReadTgaHeader(CodecByteSource& input, TgaHeader* header);
int WriteTgaHeader(CodecByteSink& output, const TgaHeader& header);

// Registers the decoder and the encoder of format 42 on both sides.
bool RegisterTgaCodec();
