// Re-encoding of the streams the rewrite copies: a new encoding replaces a stream's data only
// when it is strictly shorter than what is stored, so a rewrite never makes a stream bigger.
#pragma once

#include <cstdint>

class LPDFDocument;
class LPDFStream;
class LProgressHandler;
struct LMemoryBlock;

// Non-image streams are compressed again with Flate at the best level; encryption dictionaries
// and XML metadata stay as they are. Bi-level images (CCITT ones among them) become JBIG2, which
// loses nothing. In lossy mode JPEG images (grey or YCbCr, one DCTDecode filter) are encoded
// again at quality, RGB JPEG 2000 images likewise, and 8-bit colour images other than DeviceCMYK
// become JPEG 2000 in DeviceRGB;
// lossless mode changes no pixel. JBIG2 images are never touched; other images are compressed
// with Flate and the PNG predictors.
// 0 re-encoded or nothing to do, 1 cancelled, 2 not re-encoded (the stream is unchanged).
int RecompressStream(LProgressHandler* progress, LPDFStream* stream, bool lossy, int quality,
                     LPDFDocument* document);

// Decodes a baseline or progressive JPEG with one (grey) or three (YCbCr) components and encodes
// it again at quality (1 to 100) into out. Other colour models (CMYK, YCCK, Adobe RGB) give 2, as
// does damaged data or a missing JPEG library. 0 done, 1 cancelled, 2 failed.
int RecompressJPEG(LProgressHandler* progress, const uint8_t* data, uint64_t length, int quality,
                   LMemoryBlock* out);

// Decodes a JPEG 2000 picture of width x height RGB pixels and encodes it again at quality (1 to
// 100) into out. Other channel counts give 2, as does damaged data or a missing OpenJPEG.
// 0 done, 1 cancelled, 2 failed.
int RecompressJPEG2000(LProgressHandler* progress, const uint8_t* data, uint64_t length,
                       int width, int height, int quality, LMemoryBlock* out);
