// Encapsulated PostScript output (format 50 "EPS", write-only): the image as one DeviceRGB image
// operator over a page the image's size in points, its pixels ASCII85-coded inline.
//
// Result codes: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"

class LProgressHandler;

// ASCII85 of length bytes: each 4-byte block (big-endian) as five characters '!' + base-85 digits,
// most significant first, or "z" for a zero block; a final partial block of r bytes keeps r + 1 of
// its five characters and is never "z". The text ends with "~>". 2 for no data or refused memory.
int EncodeAscii85(LProgressHandler* progress, const uint8_t* data, uint64_t length,
                  LMemoryBlock* out);
// Up to four pixels (0xAARRGGBB; alpha dropped) as their red, green, blue bytes in ASCII85,
// without the "~>" end: a group of four pixels is three whole blocks. Writes at most 15 characters
// and a NUL into out; returns the character count.
int EncodePixelGroupA85(const uint32_t pixels[4], char* out, int pixelCount);

// The whole EPS text is built in memory and written in one piece; a failed write gives 2.
int EncodeEpsImage(LProgressHandler* progress, const LImageEncodeRequest* request);

// Registers the encoder of format 50 on the memory and the file side.
bool RegisterEpsEncoder();
