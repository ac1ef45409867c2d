// The exposure curve, its application to whole images, and the histogram cut-offs of automatic
// levels.
#pragma once

#include <cfloat>
#include <cstdint>

class LImageBuffer;
class LProgressHandler;

class LExposureCurve {
 public:
  // table[i] = 1 - (1 - i / 256)^exponent on a 0..256 scale, rounded and clamped to 0..255; not
  // rebuilt when the exponent equals the last one within 2^-52. 1 is the identity.
  void Compute(double exponent);
  // Always rebuilds.
  void Recompute(double exponent);

  double exponent = DBL_MAX;  // of the last computation
  uint8_t table[256] = {};
};

// Runs every colour channel of the image through the table (alpha and bit 15 stay). Formats 0
// to 6; 16-bit fields are looked up by their bit-replicated 8-bit value. Polls
// cancellation every 512 rows. 0 done, 1 cancelled (rows done so far stay changed), 2 a buffer
// without pixels or of another format.
int ApplyCurveToRows(const LExposureCurve& curve, LImageBuffer& image, LProgressHandler* progress);

// The first level from the dark end (0..254) at which the running sum of counts reaches the
// threshold, 255 when none does or there is no histogram.
int FindHistogramLowCutoff(const uint32_t counts[256], uint32_t threshold);
// The same from the bright end (255..1); 0 when none does or there is no histogram.
int FindHistogramHighCutoff(const uint32_t counts[256], uint32_t threshold);
