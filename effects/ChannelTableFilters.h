// Electric and Aqua: fixed chains of levels tables per channel, a per-channel scale, and a mix
// with the unfiltered pixel by the strength. Every step depends on one channel value only, so a
// run folds the whole chain, the scale and the mix into one 256-entry table per channel and maps
// every pixel through it on all cores. One body serves every working pixel format.
#pragma once

#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsProperties.h"

// The strength as the opacity byte of these two filters: the single-precision strength, not
// above 0 gives 0, else min(strength, 1) x 255 truncated.
int TruncatedStrengthByte(double strength);

// The folded tables of one run at strength byte s: tables[0] red, [1] green, [2] blue.
void ComputeElectricTables(int s, uint8_t tables[3][256]);
void ComputeAquaTables(int s, uint8_t tables[3][256]);

// Maps red, green and blue of every pixel through their tables; alpha (and the spare bit of
// format 4) stays. Cancellation is asked before the walk and between blocks of rows. 0 done,
// 1 cancelled (the blocks done stay changed), 2 no pixels.
int ApplyChannelTables(LProgressHandler& progress, LImageBuffer& image,
                       const uint8_t tables[3][256]);

// The kernel entries: 1 when cancellation was seen, else 0.
int BlueifyKernel(const QVEffectsBlueifyProperties& settings, LProgressHandler& progress,
                  LImageBuffer& image);
int AquaKernel(const QVEffectsAquaProperties& settings, LProgressHandler& progress,
               LImageBuffer& image);
