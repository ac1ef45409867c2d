// The converters between pixel formats, as the 13 x 13 table of LImageBuffer::ConvertFrom
// holds them.
#pragma once

class LImageBuffer;

// Converts src into dst, which is already allocated in its own format at src's size; false
// when the sizes or formats do not suit it, or a plane cannot hold its rows.
using LPixelConverter = bool (*)(LImageBuffer& dst, const LImageBuffer& src);

// The direct converter of a pair (equal codes: the plain pixel copy); null when the pair has
// none and goes through format 0 or is not supported.
LPixelConverter GetPixelConverter(int srcFormat, int dstFormat);
