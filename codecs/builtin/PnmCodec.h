// The portable anymap family: bitmaps, grey maps and pixel maps, each in a plain-text form (P1,
// P2, P3) and a binary form (P4, P5, P6). The decoder takes the kind from the magic whatever the
// format id (PNM, PBM, PGM, PPM); the encoder writes the kind of the PNM encode settings.
//
// One decoder and one encoder serve the memory and the file side: the request's source or
// output says which.
#pragma once

#include "codecs/ImageCodecDispatch.h"

class LImageBuffer;
class LProgressHandler;

// Decodes into pixel format 1 (blue, green, red), aspect 1/1, no resolution; samples scale by
// 255 / maxval. 0 done, 1 cancelled (the image partly filled), 2 failed.
int DecodePnmImage(LProgressHandler* progress, LImageDecodeRequest* request);
// Writes P(type + 1) with maxval 255; grey values are (red x 76 + green x 155 + blue x 25) >> 8 and
// a bitmap pixel is black below the threshold. Alpha is ignored. 0, 1 or 2.
int EncodePnmImage(LProgressHandler* progress, const LImageEncodeRequest* request);

// Sets every pixel of the packed formats 0..6 to its grey value (weights as above), keeping
// alpha; 16-bit formats take the grey value in each field (5-5-5 with alpha becomes opaque,
// 5-5-5 keeps its top bit). Other formats are left as they are. 0 done, 2 for an image without
// pixels or with rows that cannot be reached.
int ConvertImageToGreyInPlace(LImageBuffer& image);

// Registers the decoder and the encoder for PNM, PBM, PGM and PPM, on both sides. True when all
// four formats took them.
bool RegisterPnmCodec();
