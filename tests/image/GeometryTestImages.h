// Images of the flip, rotation and orientation tests: patterned buffers in any format, and the
// R, G, B samples of a format-0 image as ImageMagick's PPM output lists them.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/image/ImageTestUtil.h"

namespace geometrytest {

// Every byte set from its position (see imagetest::FillPattern).
inline LImageBuffer MakePatterned(int format, int width, int height, uint8_t seed = 1) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(width, height, format));
  imagetest::FillPattern(image, seed);
  return image;
}

// A patterned format-0 image with every pixel opaque, for comparisons through RGB files.
inline LImageBuffer MakeOpaquePattern(int width, int height) {
  LImageBuffer image = MakePatterned(PixelFormatBGRA32, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) imagetest::PixelAt(image, x, y)[3] = 255;
  }
  return image;
}

inline std::vector<uint8_t> RGBSamples(LImageBuffer& image) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const uint8_t* p = imagetest::PixelAt(image, x, y);
      rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
  }
  return rgb;
}

}  // namespace geometrytest
