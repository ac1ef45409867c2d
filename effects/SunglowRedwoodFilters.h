// The working objects of Sunglow and Redwood: the user's enabled flag and strength with the
// fixed levels tables the two kernels chain, computed once when the object is built.
#pragma once

#include "effects/LevelsTables.h"
#include "options/EffectsProperties.h"

struct QVSunglowFilter {
  QVSunglowFilter();
  explicit QVSunglowFilter(const QVEffectsSunglowProperties& properties);

  bool enabled = false;
  double strength = 1.0;
  LLevelsSettings levels[4];
};

struct QVRedwoodFilter {
  QVRedwoodFilter();
  explicit QVRedwoodFilter(const QVEffectsRedwoodProperties& properties);

  bool enabled = false;
  double strength = 1.0;
  LLevelsSettings levels[9];
};
