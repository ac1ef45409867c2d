// Memory image types: the type argument of the in-memory encode and decode calls.
#pragma once

// The format identifier a memory image type stands for; -1 for 19, 20 and anything outside
// 0..21.
int MemoryImageTypeToCodec(int type);
