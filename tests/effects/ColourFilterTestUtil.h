// Helpers of the colour-filter tests: running a kernel on one colour, and what a kernel that
// works through the pixel cursors must give in any working format.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/image/EffectTestUtil.h"

namespace colourfiltertest {

inline uint32_t Rgb(int r, int g, int b, int a = 255) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Enabled settings of a strength-only effect and of a tone effect.
template <class Properties>
Properties Strength(double strength) {
  Properties p;
  p.enabled = true;
  p.strength = strength;
  return p;
}
template <class Properties>
Properties Tone(double strength, double brightness) {
  Properties p = Strength<Properties>(strength);
  p.brightness = brightness;
  return p;
}

// The colour at (x, y) of a w x h image of one colour after the kernel.
template <class Kernel, class Settings>
uint32_t RunOnColour(Kernel kernel, const Settings& settings, uint32_t colour, int w = 1, int h = 1,
                     int x = 0, int y = 0, int format = 0) {
  LImageBuffer image = effecttest::Filled(w, h, colour, format);
  effectstest::RecordingHandler progress;
  EXPECT_EQ(kernel(settings, progress, image), 0);
  return effecttest::WordAt(image, x, y);
}

// In every working format the kernel must act on the colour the format stores, and store its
// result the way the format does.
template <class Kernel, class Settings>
void ExpectSameInEveryFormat(Kernel kernel, const Settings& settings, uint32_t colour) {
  for (int format = 0; format < 7; ++format) {
    SCOPED_TRACE(format);
    const uint32_t stored = effecttest::WordAt(effecttest::Filled(1, 1, colour, format), 0, 0);
    const uint32_t result = RunOnColour(kernel, settings, stored, 1, 1, 0, 0, 0);
    const uint32_t expected = effecttest::WordAt(effecttest::Filled(1, 1, result, format), 0, 0);
    EXPECT_EQ(RunOnColour(kernel, settings, colour, 1, 1, 0, 0, format), expected);
  }
}

}  // namespace colourfiltertest
