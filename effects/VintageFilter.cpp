/*
 * Fills the three curve tables when the object is built, so that the tone pass needs just one
 * lookup per channel.
 */
#include "effects/VintageFilter.h"

#include <cmath>

namespace {

uint8_t TableLevel(double rounded) {
  const int v = int(rounded);
  return uint8_t(v >= 255 ? 255 : v < 0 ? 0 : v);
}

}  // namespace

QVVintageFilter::QVVintageFilter() {
  for (int level = 0; level < 256; ++level) {
    const double i = level;
    // Level 255 gives about 289.6, which TableLevel cuts to 255.
    const double red = i * 0.71 + (i * 0.00167) * i;
    redTable[level] = TableLevel(std::floor(red + 0.5));
    const double green = i * 0.3487 + (((i * -1.997e-5) * i) * i + (0.007645 * i) * i);
    greenTable[level] = TableLevel(green >= 0 ? std::floor(green + 0.5) : std::ceil(green - 0.5));
    // Blue runs from 39 at level 0 to 225 at level 255.
    const double blue = i * 0.729 + 39;
    blueTable[level] = TableLevel(std::floor(blue + 0.5));
  }
}
