// The largest images the conversion accepts: 550,000,000 pixels scaled by the caller's budget
// factor, and the side and area limits of the formats that cannot hold more.
#pragma once

#include <cstdint>

struct QVImageCodec;

constexpr double kPixelBudget = 550000000.0;

// True when an image of width x height is too large for the output at the budget factor.
// An output is judged by the format its pictures are written in (an output kind's own), a null
// one as PNG.
bool IsImageTooLargeForOutput(int width, int height, const QVImageCodec* output, float factor);

// 0 when the size fits; else the conversion status of the refusal: 19 when only the reduced
// budget (a factor below 1) is exceeded, 8 otherwise.
int32_t PixelBudgetStatus(int width, int height, const QVImageCodec* output, float factor);
