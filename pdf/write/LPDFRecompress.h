// Re-encoding of the streams the rewrite copies: a new encoding replaces a stream's data only
// when it is strictly shorter than what is stored, so a rewrite never makes a stream bigger.
#pragma once

#include <cstdint>

class LPDFDocument;
class LPDFStream;
class LProgressHandler;
struct LMemoryBlock;

// Non-image streams are compressed again with Flate at the best level; encryption dictionaries
// and XML metadata stay as they are. In lossy mode JPEG images (grey or YCbCr, one DCTDecode
// filter) are encoded again at quality; lossless mode changes no pixel and leaves them alone.
// JBIG2 images are never touched; other images are copied unchanged.
// 0 re-encoded or nothing to do, 1 cancelled, 2 not re-encoded (the stream is unchanged).
int RecompressStream(LProgressHandler* progress, LPDFStream* stream, bool lossy, int quality,
                     LPDFDocument* document);

// Decodes a baseline or progressive JPEG with one (grey) or three (YCbCr) components and encodes
// it again at quality (1 to 100) into out. Other colour models (CMYK, YCCK, Adobe RGB) give 2, as
// does damaged data or a missing JPEG library. 0 done, 1 cancelled, 2 failed.
int RecompressJPEG(LProgressHandler* progress, const uint8_t* data, uint64_t length, int quality,
                   LMemoryBlock* out);
