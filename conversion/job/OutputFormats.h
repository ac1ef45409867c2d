// What the output formats of a conversion can hold.
#pragma once

#include <cstdint>

struct QVImageCodec;

// True for the image formats that store transparency, so pictures written to them keep alpha
// instead of being flattened onto the background.
bool CodecKeepsAlpha(int32_t codec);
// The same for an output: a kind keeps alpha as its record says.
bool OutputKeepsAlpha(const QVImageCodec& output);
// True for the formats a multi-frame source asks about (one file or a file per frame): the
// animations and TIFF's pages, as their records say.
bool CodecPromptsForFrames(int32_t codec);
