// A colour of three 16-bit channels whose 8-bit value sits in the high byte (255 is 0xFF00), as
// interface colours and effect parameters carry it.
#pragma once

#include <cstdint>

struct LRGBColor {
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;

  double RedComponent() const { return (red >> 8) / 255.0; }
  double GreenComponent() const { return (green >> 8) / 255.0; }
  double BlueComponent() const { return (blue >> 8) / 255.0; }
};
