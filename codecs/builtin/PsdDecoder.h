// Photoshop documents: PSD (format 22, file version 1) and the large-document variant PSB
// (format 23, file version 2); the version field, not the format id, decides the layout.
//
// The decoder delivers the document's merged image (the image data section at the end of the
// file): greyscale, indexed, RGB, CMYK, Lab (converted to sRGB) and duotone documents (their
// greys) of 8, 16 or 32 bits per channel (floats, 0..1 taken as they are, as other readers take
// them), multichannel documents (their first channel, as grey) and bitmaps of one bit a pixel,
// raw or PackBits.
// Of the channels beyond the colours one can be alpha, and only when the document says it is the
// merged transparency: a negative layer count, a merged-transparency block after the layers, an
// alpha identifier of 0 (which also names the channel; otherwise it is the first beyond the
// colours), or image resources that describe fewer extra channels than there are. Spot colours
// and saved selections never are. Such an image was stored laid over white and is unmatted. An
// indexed document may name a transparent palette entry instead. When the merged image is blank
// (every pixel opaque white, as files saved without a merged copy have it) or its version
// information says it is not real, the visible layers are decoded and blended over transparency
// into a composite that replaces it. Documents of more than 250,000,000 pixels are reduced by an
// integer factor while they are read.
//
// One algorithm serves memory and files alike; both return 0 done, 1 cancelled, 2 failed, with
// no message of their own.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"

class LProgressHandler;

int DecodePsdFromMemory(LProgressHandler* progress, LLayeredDecodeRequest* request);
int DecodePsdFromFile(LProgressHandler* progress, LLayeredDecodeRequest* request);

// The output pixel format for a colour mode (0 bitmap, 1 greyscale, 2 indexed, 3 RGB, 4 CMYK,
// 7 multichannel, 8 duotone, 9 Lab), a depth in bits per channel and a channel count: 1 (blue,
// green, red) or 0 (the same with alpha); -1 for what the decoder refuses (other modes, 1 bit
// outside bitmaps and bitmaps of other depths, indexed documents with more than one channel,
// colour documents with too few channels).
int ChoosePsdPixelFormat(int32_t colorMode, int depth, int channelCount);
// The integer factor by which a document of width x height pixels is reduced while it is read:
// 1 up to 250,000,000 pixels.
int PsdReductionFactor(uint32_t width, uint32_t height);

// Registers the layered decoders for PSD and PSB and the encoder for PSD, on both sides. True
// when every route was taken.
bool RegisterPsdCodec();
