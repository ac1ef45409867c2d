// Windows icon files (format 5 "ICO"). The decoder picks the largest, most colourful entry of the
// directory and decodes it where the directory says it lies (PNG entries through the PNG
// reader, bitmap entries with their AND masks: the system image route's icon reader, which also
// gives every entry as a frame). The encoder writes one entry per kind selected in the ICO
// encode settings, the image scaled and centred on each kind's square.
//
// Result codes: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"

class LProgressHandler;

struct LIcoEntryKind {
  int32_t size = 0;       // edge in pixels
  int32_t bitCount = 0;   // 4, 8 or 32
  bool png = false;
};

// The kind of bit value 1 << i (i = 0..12); false for any other value.
bool GetIcoEntryKind(uint32_t kindBit, LIcoEntryKind* kind);

// sourceBitsPerPixel is set on success. A cursor file (type 2) fails.
int DecodeIcoImage(LProgressHandler* progress, LImageDecodeRequest* request);
// An empty kind selection fails with 2.
int EncodeIcoImage(LProgressHandler* progress, const LImageEncodeRequest* request);

// The decoder and the encoder of format 5 on both sides.
bool RegisterIcoCodec();
