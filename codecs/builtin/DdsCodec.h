// DirectDraw surfaces (format 48 "DDS"), read only: block-compressed DXT1 to DXT5 textures, the
// one- and two-channel BC4 and BC5 blocks, uncompressed pixels described by channel masks (colour
// or grey), and files with the extended DX10 header holding any of these. Only the first,
// full-size surface is delivered; further faces, slices and mipmaps are left unread. One decoder
// serves the memory and the file side alike.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"

class LProgressHandler;

// Decodes into pixel format 0 at the header's size; sourceBitsPerPixel is the header's RGB bit
// count (0 for most compressed files). No status text, no cancellation. 0 done, 2 failed.
int DecodeDDSImage(LProgressHandler* progress, LImageDecodeRequest* request);

// The texels of one 4 x 4 block as red, green, blue, alpha, texel t at rgba[4 t]. Colours widen
// from 5-6-5 by bit copies (white is 255, 255, 255).
// DXT1: in three-colour mode (c0 <= c1) index 3 is transparent black.
void DecodeDdsDxt1(const uint8_t block[8], uint8_t rgba[64]);
// DXT2 and DXT3: explicit 4-bit alpha.
void DecodeDdsDxt3(const uint8_t block[16], uint8_t rgba[64]);
// DXT4 and DXT5: interpolated alpha.
void DecodeDdsDxt5(const uint8_t block[16], uint8_t rgba[64]);

// Registers the decoder of format 48 on both sides (there is no encoder).
bool RegisterDdsCodec();
