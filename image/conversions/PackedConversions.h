// Converters between the packed pixel formats 0..6: whole images for the conversion table, and
// rows for code that converts rows of its own (resampling, blending).
#pragma once

#include <cstdint>

#include "image/conversions/LPixelConverter.h"

// The whole-image converter of a pair of different packed formats; null otherwise.
LPixelConverter GetPackedConverter(int srcFormat, int dstFormat);

// Converts count pixels from the start of src into the start of dst; writes nothing else.
using PackedRowFunction = void (*)(uint8_t* dst, const uint8_t* src, int64_t count);

// The row converter of a pair (equal formats: a plain copy); null for codes outside 0..6.
PackedRowFunction GetPackedRowFunction(int srcFormat, int dstFormat);
void ConvertPackedRow(int srcFormat, int dstFormat, uint8_t* dst, const uint8_t* src,
                      int64_t count);
// Converts width x height pixels between packed formats (equal formats copy) on all cores: the
// rows of src, srcStride bytes apart, into the rows of dst, dstStride bytes apart. False for
// codes outside 0..6.
bool ConvertPackedRows(int srcFormat, const uint8_t* src, uint64_t srcStride, int dstFormat,
                       uint8_t* dst, uint64_t dstStride, int width, int height);
