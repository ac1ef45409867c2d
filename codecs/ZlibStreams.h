// zlib-format streams through the linked zlib, into growing memory blocks, with cancellation.
#pragma once

#include <cstdint>

class LProgressHandler;
struct LMemoryBlock;

// Deflates (zlib wrapper, level 9) into out, whose size becomes the output's. 0 done, 1 cancelled,
// 2 failed.
int ZlibDeflate(LProgressHandler* progress, const uint8_t* data, uint32_t length, LMemoryBlock* out);

// Inflates a zlib-wrapped stream into out. On success *length becomes the input bytes consumed; a
// stream cut short ends with what was decoded. With tolerateBadChecksum a stream whose only fault
// is its Adler-32 is accepted. On failure *length is 0 and out's size is not to be used. Inflating
// stops once outputLimit bytes are out (what a caller knowing the size needs: more is damage, or a
// bomb). 0 done, 1 cancelled, 2 failed.
int ZlibInflate(LProgressHandler* progress, const uint8_t* data, uint32_t* length, LMemoryBlock* out,
                bool tolerateBadChecksum, uint64_t outputLimit = UINT64_MAX);
