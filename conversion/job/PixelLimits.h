// The pixel limit of one conversion: 550,000,000 pixels; a page or image above it is scaled
// down to fit before it is rendered or decoded.
#pragma once

#include <cstdint>

struct QVImageCodec;

constexpr double kMaxConversionPixels = 550000000.0;

// Scales width and height by sqrt(550,000,000 / (width x height)), truncating, when their
// product exceeds the limit; sizes within it (or not positive) are left alone. The codec is the
// format the size belongs to: for a registry output whose record has a fitted side (WEBP's 16383)
// both sides then shrink by one factor until neither exceeds it.
void LimitPixelCount(int32_t& width, int32_t& height, const QVImageCodec& codec);
