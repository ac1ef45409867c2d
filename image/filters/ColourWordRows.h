// Rows of a kernel pixel format (0 to 6) as colour words 0xAARRGGBB and back, by the rules of
// the pixel cursors (image/model/LImagePixelReader.h), without a call per pixel for the 8-bit
// layouts.
#pragma once

#include <cstdint>

void UnpackColourWords(int pixelFormat, const uint8_t* src, uint32_t* words, int64_t count);
// Format 4 keeps the bit 15 that dst already holds: the layout stores it but gives it no meaning.
void PackColourWords(int pixelFormat, const uint32_t* words, uint8_t* dst, int64_t count);

// The packing of one pixel by the same rule.
using ColourWordPack = void (*)(uint8_t* pixel, uint32_t colour);
ColourWordPack GetColourWordPack(int pixelFormat);
