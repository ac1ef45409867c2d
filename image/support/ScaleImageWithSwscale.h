// Scaling of luma/chroma images (formats 7, 8, 9 and 10) in their own format through FFmpeg's
// scaler, taken at run time from the FFmpeg component.
#pragma once

class LImageBuffer;

// The destination carries the target size and already holds pixels in the source's format;
// flags go to the scaler unchanged (2: bilinear). False when the component, a function, the
// scaling context or a usable plane is missing, or the scaler produced no rows; the
// destination's pixels are then unspecified.
bool ScaleImageWithSwscale(LImageBuffer& destination, const LImageBuffer& source, int flags);
