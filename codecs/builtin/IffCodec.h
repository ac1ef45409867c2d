// Maya IFF images (format 6 "Maya IFF", ".iff"): chunked files read in two families, Maya
// images ("FOR4"/"CIMG": a "TBHD" header and "RGBA" tiles, raw or run-length coded, 8 or 16 bits
// per channel) and Amiga ILBM pictures ("FORM"/"ILBM": bit-planes, ByteRun1, palette colour, true
// colour, HAM, extra half-brite, mask plane or transparent colour). Maya images are written in
// tiles of 64 x 64, each channel run-length coded where that is smaller. One decoder and one
// encoder serve the memory and the file side alike.
//
// Result codes: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"

class LProgressHandler;

// ByteRun1 packets of an ILBM body into out (up to capacity bytes): 0..127 copy n + 1 bytes,
// 129..255 repeat the next byte 257 - n times, 128 is passed over (bodies go on after it). A
// packet cut by the end of the data or of the output is cut there. Returns the bytes written.
uint64_t DecodeIlbmByteRun1(const uint8_t* data, uint64_t size, uint8_t* out, uint64_t capacity);

// The viewport mode an ILBM picture is shown in, from its "CAMG" value (0 when there is none)
// and, when that says nothing usable, from its page size and plane count.
uint32_t GetIlbmViewportMode(uint32_t camg, int pageWidth, int pageHeight, int planes);

int DecodeMayaIffImage(LProgressHandler* progress, LImageDecodeRequest* request);
int EncodeMayaIffImage(LProgressHandler* progress, const LImageEncodeRequest* request);

// Registers the decoder and the encoder of format 6 on both sides.
bool RegisterMayaIffCodec();
