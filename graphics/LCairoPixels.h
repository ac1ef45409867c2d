// Pixels between image buffers (straight alpha) and cairo image surfaces (premultiplied
// ARGB32, which on little-endian machines lies in memory as B, G, R, A like pixel format 0).
#pragma once

#include <cstdint>

#include "graphics/LCairoTypes.h"
#include "image/conversions/PremultipliedAlpha.h"

class LImageBuffer;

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
// The same, premultiplied, as an RGB24 surface when every pixel is opaque: painted, it is a straight
// copy rather than a blend, and hides what is under it entirely.
cairo_surface_t* CreateOpaqueAwareSurface(const LImageBuffer& buffer);

// Whether the context's user units are its target's pixels at whole-pixel offsets (at any
// backing scale): a surface painted there unscaled at whole coordinates is a straight copy of
// its pixels, with no filtering.
bool UserUnitsAreWholeDevicePixels(cairo_t* cr);
// Paints the whole surface unscaled with its top-left corner at (x, y), clipped to the
// context's clip (the damaged part of a paint).
void CopySurfaceAt(cairo_t* cr, cairo_surface_t* surface, int x, int y);

// Paints the part {x, y, w, h} of the surface into the rectangle {x, y, w, h} of the context's
// user space at the opacity (0...1); pad stretches the edge pixels out to the rectangle's edges
// instead of fading them. Nothing is painted when a rectangle has no area or is not finite, or
// when the mapping between them cannot be inverted: such a mapping would put the context into
// an error state for good.
void PaintSurfaceInRect(cairo_t* cr, cairo_surface_t* surface, const double source[4],
                        const double dest[4], double opacity, bool pad);
