// What the output formats of a conversion can hold.
#pragma once

#include <cstdint>

// True for the image formats that store transparency, so pictures written to them keep alpha
// instead of being flattened onto the background.
bool CodecKeepsAlpha(int32_t codec);
// True for the formats a multi-frame source asks about (one file or a file per frame): the
// animations and TIFF's pages, as their records say.
bool CodecPromptsForFrames(int32_t codec);
