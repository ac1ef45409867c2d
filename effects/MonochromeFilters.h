// Black and White, Sepia and Negative: colour filters that recolour each pixel from its own red,
// green and blue, moved by a strength from 0 (unchanged) to 1 (the full effect). Channels are
// worked on as 8-bit values; the 16-bit formats are widened and narrowed by the kernel frame.
#pragma once

#include "base/threads/LProgressHandler.h"
#include "effects/EffectKernelFrame.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsOptions.h"

// Each channel toward the luma (76 R + 155 G + 25 B) >> 8. Formats 0 to 6 by the frame's row
// walk (0, 1 cancelled, 2 no rows); any other format returns 2 untouched.
int ApplyBlackAndWhiteToImage(LImageBuffer& image, const double& strength,
                              LProgressHandler& progress);
// Each channel toward the sepia tone of the pixel, in one pass that is not interrupted: a
// cancellation is seen only before and after it. Format 5 comes out opaque (A 255) and format 3
// with bit 15 set; the other alpha stays. 0 done, 1 cancelled, 2 invalid buffer.
int ApplySepiaToImage(LProgressHandler& progress, LImageBuffer& image, const double& strength);
// Each channel toward 255 - c. 0 done, 1 cancelled (rows done stay changed), 2 invalid buffer.
int ApplyNegativeToImage(LProgressHandler& progress, LImageBuffer& image, const double& strength);

// The kernel entries of the three effects, one per working format.
const LEffectKernel<QVEffectsBlackAndWhiteProperties>& BlackAndWhiteKernels();
const LEffectKernel<QVEffectsSepiaProperties>& SepiaKernels();
const LEffectKernel<QVEffectsNegativeProperties>& NegativeKernels();
