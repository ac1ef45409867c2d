// Variable-width LZW over 8-bit symbols, on whole memory blocks: one decoder (codes read least
// significant bit first for GIF frames, most significant first for the PDF LZWDecode filter and
// TIFF strips) and one encoder (least significant bit first, for GIF frames). Codes start at a
// given width and grow to at most 12 bits; a clear code restarts the table and an end code ends
// the stream.
#pragma once

#include <cstdint>

#include "codecs/LMemoryOutput.h"

class LProgressHandler;

struct LzwCodeParams {
  int32_t initialCodeWidth = 9;  // bits per code after the start and after each clear code
  int32_t endCode = 257;         // the first free code is endCode + 1
  int32_t clearCode = 256;
  int32_t earlyChange = 0;  // added to the next free code when deciding to widen the codes
};

// The parameters of GIF data with the given minimum code size (early change 0).
LzwCodeParams GifLzwParams(int32_t minimumCodeSize);
// The parameters of the PDF LZWDecode filter (9-bit codes, 256 clear, 257 end).
LzwCodeParams PdfLzwParams(int32_t earlyChange);

// Decodes the codes of input into output (emptied first). The end code, or the end of the input
// before a whole code, ends the data. 0 done (consumed = input bytes taken), 1 cancelled, 2 on a
// code that cannot be decoded (a string longer than the table, a first code that is no root),
// on refused memory, or when the output would pass outputLimit bytes. With stopAtLimit the
// output is instead cut at outputLimit bytes (room for them is made up front) and decoding ends
// there with 0: image data needs only as many indices as the image has pixels.
int LzwDecode(const LzwCodeParams& params, LProgressHandler* progress, const uint8_t* input,
              uint64_t inputLength, LMemoryBlock* output, uint64_t* consumed,
              bool leastSignificantFirst, uint64_t outputLimit = UINT64_MAX,
              bool stopAtLimit = false);

// Encodes length bytes as a code stream (least significant bit first) that starts with the
// clear code and ends with the end code. 0 done, 1 cancelled, 2 for no data or refused memory.
int LzwEncode(const LzwCodeParams& params, LProgressHandler* progress, LMemoryBlock* output,
              const uint8_t* data, uint64_t length);
