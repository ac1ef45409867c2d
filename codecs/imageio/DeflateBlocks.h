// Where the last block of a raw deflate stream begins, found by reading its blocks' codes without
// writing out what they inflate to: a band of libdeflate's blocks joins the next band's once that
// block's final mark is cleared, and reading the codes alone costs a fraction of inflating them
// on pages (whose blocks inflate to many times their size).
#pragma once

#include <cstdint>

// The bit at which the stream's last block's header begins (bits counted from the first byte's
// lowest) and the bit after its end code. False unless the stream is whole blocks, only its last
// marked final, inflating to `inflated` bytes with no match reaching before its start, and ending
// in its last byte.
bool FindLastDeflateBlock(const uint8_t* stream, uint64_t size, uint64_t inflated,
                          uint64_t* headerBit, uint64_t* endBit);
