// Bitmap files: format 0 "BMP" (a 14-byte file header, then an info header, a palette and the
// pixel rows) and format 49 "DIB" (the same without the file header). The DIB decoder and encoder
// do the work; the BMP side reads or writes the file header around them. Every operation serves
// memory and files alike through the codecs' byte source and sink, so both read and write the
// same bytes and fail in the same cases. Decoders and encoders return 0 done, 1 cancelled, 2
// failed (with no message of their own: the dispatcher reports the failure); header readers and
// writers 0 or 2.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"
#include "codecs/builtin/CodecByteStream.h"
#include "image/support/BitmapFileHeader.h"

class LProgressHandler;

using BmpFileHeader = BitmapFileHeader;

// The info header, whatever its size on disk (12; 16 to 36 for shortened second-generation
// headers; 40, 52, 56, 64, 108, 124 bytes or more).
struct DibInfoHeader {
  uint32_t headerSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored top to bottom
  uint16_t planes = 0;
  uint16_t bitsPerPixel = 0;
  // 0 none, 1 run-length 8-bit, 2 run-length 4-bit, 3 bit fields, 6 bit fields with alpha
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t colorsUsed = 0;  // palette entries; 2^bitsPerPixel when stored as 0 for 8 bits or less
  uint32_t colorsImportant = 0;
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
  uint32_t alphaMask = 0;
  // Version 5 headers: the colour space ('MBED' for a profile stored in the file) and where that
  // profile lies, counted from the start of the header, and its size.
  uint32_t colourSpace = 0;
  uint32_t profileOffset = 0;
  uint32_t profileSize = 0;
};

struct DibDecodeRequest {
  LMemoryReader* memorySource = nullptr;  // taken when set, else fileSource
  LBufferedFileReader* fileSource = nullptr;
  uint64_t pixelDataOffset = 0;  // absolute position of the pixel rows; 0: right after the palette
  LImageBuffer* out = nullptr;
  int32_t sourceBitsPerPixel = 0;  // set on success
};

struct DibEncodeRequest {
  const LImageBuffer* image = nullptr;
  // 0 gives 32 bits with alpha, 1 and 2 give 24 bits, 12 gives 8 bits over a generated palette.
  int32_t pixelFormat = PixelFormatNone;
  LMemoryOutput* memoryOutput = nullptr;  // taken when set, else fileOutput
  LFileWriter* fileOutput = nullptr;
  uint64_t paletteSize = 0;  // set: the entries written
};

// Images of 32 bits per pixel and bit-field images with an alpha mask decode to pixel format 0,
// as do run-length images whose stream leaves pixels out (those stay transparent); all others
// decode to pixel format 1. An image whose alpha values are all 0 decodes opaque.
int DecodeBmpImage(LProgressHandler* progress, LImageDecodeRequest* request);
int DecodeDibImage(LProgressHandler* progress, DibDecodeRequest* request);
// The settings' bmp member chooses 8, 16 (written as 24 bits of 5-6-5 precision), 24 or 32 bits;
// depths without alpha are laid over its background colour.
int EncodeBmpImage(LProgressHandler* progress, const LImageEncodeRequest* request);
int EncodeDibImage(LProgressHandler* progress, DibEncodeRequest* request);

int ReadBmpFileHeader(CodecByteSource& input, BmpFileHeader* header);
int ReadDibInfoHeader(CodecByteSource& input, DibInfoHeader* header);
// "BM" and three 32-bit zeros, patched by the BMP encoder once the size is known.
int WriteBmpFileHeader(CodecByteSink& output);
// Completes the header (planes, header size, palette counts, and the masks of 32 bits per pixel)
// and writes it: 124 bytes for 32 bits per pixel, else 40.
int WriteDibInfoHeader(CodecByteSink& output, DibInfoHeader* header);

// Registers the memory and file routes of formats 0 and 49 with the dispatcher.
bool RegisterBmpCodec();
