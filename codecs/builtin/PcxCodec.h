// PCX images (format 12 "PCX"): a 128-byte little-endian header, then for each row one line per
// plane, run-length coded or plain. The decoder reads monochrome (1 bit, one plane), 4- and
// 16-colour (1 bit, two or four planes, the colours in the header), 256-colour (8 bits, one plane,
// with the palette after the pixel data) and true-colour (8 bits, three planes) images; the encoder
// writes true-colour, run-length coded files of version 5. One decoder and one encoder serve the
// memory and the file side alike.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"
#include "codecs/builtin/CodecByteStream.h"

class LProgressHandler;

// The fields of the 128-byte header that are read or written; the reserved byte and the filler
// are skipped on input, and they and the 16-colour palette are zero on output.
struct PcxHeader {
  uint8_t manufacturer = 10;
  uint8_t version = 5;
  uint8_t encoding = 1;      // 0 plain bytes, anything else run-length coded
  uint8_t bitsPerPixel = 8;  // per plane
  uint16_t xMin = 0;
  uint16_t yMin = 0;
  uint16_t xMax = 0;
  uint16_t yMax = 0;
  uint16_t horizontalDpi = 0;
  uint16_t verticalDpi = 0;
  uint8_t planes = 3;
  uint16_t bytesPerLine = 0;  // per plane
  uint16_t paletteInfo = 1;
  uint8_t headerPalette[48] = {};  // red, green, blue of the 16 colours of 1-bit plane images
};

// Decodes into pixel format 1 with the header's resolution (dpi / 0.0254 pixels per metre) and
// a pixel aspect ratio of verticalDpi / horizontalDpi; sourceBitsPerPixel is bits x planes.
// 0 done, 1 cancelled (the image partly filled), 2 failed.
int DecodePcxImage(LProgressHandler* progress, LImageDecodeRequest* request);
// Writes version 5, 8 bits in three planes (red, green, blue), each plane line run-length coded
// and padded to an even length. Images wider than 65534 or taller than 65536 pixels do not fit
// the header and fail. 0 done, 1 cancelled, 2 failed.
int EncodePcxImage(LProgressHandler* progress, const LImageEncodeRequest* request);

// 0, or 2 when the input ends within the 128 bytes.
int ReadPcxHeader(CodecByteSource& input, PcxHeader* header);
// 0, or 2 when the write comes up short.
int WritePcxHeader(CodecByteSink& output, const PcxHeader& header);

// Registers the decoder and the encoder of format 12 on both sides.
bool RegisterPcxCodec();
