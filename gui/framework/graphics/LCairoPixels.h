// Pixels between image buffers (straight alpha) and cairo image surfaces (premultiplied
// ARGB32, which on little-endian machines lies in memory as B, G, R, A like pixel format 0).
#pragma once

#include <cstdint>

#include "gui/framework/graphics/LCairoTypes.h"

class LImageBuffer;

// round(c * a / 255), exact for all 8-bit inputs.
inline uint8_t PremultiplyChannel(uint32_t c, uint32_t a) {
  uint32_t t = c * a + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

inline uint8_t UnpremultiplyChannel(uint32_t p, uint32_t a) {
  if (a == 0) return 0;
  if (a == 255) return static_cast<uint8_t>(p);
  uint32_t c = (p * 255 + a / 2) / a;
  return static_cast<uint8_t>(c > 255 ? 255 : c);
}

// Rows of width pixels in B, G, R, A order: straight to premultiplied. With ignoreAlpha every
// destination pixel is opaque. src and dst may be the same memory.
void PremultiplyRows(const uint8_t* src, uint64_t srcStride, uint8_t* dst, uint64_t dstStride,
                     int width, int height, bool ignoreAlpha);

// Brings drawing on a premultiplied copy back into its straight original: a pixel whose
// premultiplied value is still what `straight` premultiplies to keeps its exact straight bytes
// (so nothing drifts); any other pixel becomes the straight form of the drawn value.
void MergeDrawnPixels(const uint8_t* premultiplied, uint64_t premultipliedStride, uint8_t* straight,
                      uint64_t straightStride, int width, int height);

// A new premultiplied ARGB32 surface holding the buffer's pixels (any pixel format that converts
// to format 0); null for an empty or unreadable buffer. The caller destroys it.
cairo_surface_t* CreateSurfaceFromImageBuffer(const LImageBuffer& buffer, bool ignoreAlpha);
