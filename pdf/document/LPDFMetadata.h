// The thumbnails of Illustrator documents: the comment header with "%AI7_Thumbnail:" that
// Illustrator keeps in its private data (and that its PostScript-based files start with), and the
// run-length coding of its pixels. The document's own side (XMP packet, dc:format, the XMP and
// private-data thumbnails) is in LPDFDocument.
#pragma once

#include <cstdint>

class LImageBuffer;
class LProgressHandler;
struct LMemoryBlock;

// True when a "%AI7_Thumbnail:" line was found among the leading comment lines, whether or not an
// image could be made; out is valid only when one was (32-bit pixels, alpha 255).
bool ParseIllustratorThumbnail(LImageBuffer* out, const char* text, uint64_t length);

// Illustrator's run-length coding (escape byte 0xFD) into out, emptied first: 0 done,
// 1 cancelled, 2 failed (empty input, memory refused, or more output than the bound).
int DecodeIllustratorRLE(LProgressHandler* progress, LMemoryBlock* out, const uint8_t* data,
                         uint64_t length, uint64_t maxOutput = UINT64_MAX);

// Hands the thumbnail reader to the codecs' PostScript preview (ReadPostScriptPreview).
void RegisterPostScriptPreviewReader();
