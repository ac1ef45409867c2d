/*
 * Fills the levels tables of the two filter objects from fixed points, then takes the user's flag
 * and strength.
 */
#include "effects/SunglowRedwoodFilters.h"

#include <cstddef>

namespace {

// The shared N makes a different number of points and levels a compile error. The table is
// computed after the copy, which would otherwise overwrite it.
template <size_t N>
void SetUpLevels(LLevelsSettings (&levels)[N], const LLevelsSettings (&points)[N]) {
  for (size_t i = 0; i < N; ++i) {
    levels[i] = points[i];
    levels[i].ComputeTable();
  }
}

}  // namespace

QVSunglowFilter::QVSunglowFilter() {
  static const LLevelsSettings kPoints[4] = {
      {0, 255, 0.46f, 0, 255},
      {0, 255, 0.5f, 27, 255},
      {34, 205, 0.5f, 0, 255},
      {0, 235, 0.517f, 0, 255},
  };
  SetUpLevels(levels, kPoints);
}

// Delegating to the default constructor first leaves the tables ready; the settings replace only
// enabled and strength.
QVSunglowFilter::QVSunglowFilter(const QVEffectsSunglowProperties& properties) : QVSunglowFilter() {
  enabled = properties.enabled;
  strength = properties.strength;
}

QVRedwoodFilter::QVRedwoodFilter() {
  static const LLevelsSettings kPoints[9] = {
      {8, 255, 0.5f, 9, 253},  {0, 228, 0.5f, 23, 255},  {0, 255, 0.5f, 3, 255},
      {0, 239, 0.5f, 12, 255}, {9, 255, 0.52f, 7, 255},  {0, 255, 0.5f, 9, 255},
      {0, 224, 0.5f, 3, 255},  {0, 255, 0.51f, 18, 255}, {19, 240, 0.5f, 0, 255},
  };
  SetUpLevels(levels, kPoints);
}

QVRedwoodFilter::QVRedwoodFilter(const QVEffectsRedwoodProperties& properties) : QVRedwoodFilter() {
  enabled = properties.enabled;
  strength = properties.strength;
}
