// What a super-resolution run will need, estimated before anything is built, so that callers
// can refuse it when half of the available memory would not hold it. The functions compute
// only; a size that overflows, or cannot describe a layer, gives UINT64_MAX, which no check
// accepts.
#pragma once

#include <cstdint>

// One convolution layer: C_out x ((outH * outW + k * k * (C_in / g)) * 8 + 16) bytes, with
// outH = (H + 2p - k) / s + 1 (outW alike) and g = 1 when 0.
uint64_t EstimateConvLayerMemory(uint64_t outChannels, uint64_t inChannels, uint64_t height,
                                 uint64_t width, uint64_t kernel, uint64_t stride, uint64_t padding,
                                 uint64_t groups);
// C * H * W * 8 + 72.
uint64_t EstimatePixelShuffleMemory(uint64_t channels, uint64_t height, uint64_t width);
// The network's layers (1,945,048 bytes) and 112 bytes per pixel of the produced size:
// 3w x 3h x 3 plus w x h samples of 4 bytes. A negative size gives UINT64_MAX.
uint64_t EstimateSuperResolutionMemory(int32_t width, int32_t height);
