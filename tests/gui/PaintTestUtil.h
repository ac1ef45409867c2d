// Helpers of the drawing tests: fonts pinned by the tests' own fontconfig file, and image
// buffers to draw into and probe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace painttest {

// Points fontconfig at tests/gui/fonts.conf before anything loads a font.
inline bool PinTestFonts() {
  static const bool pinned = [] {
    const char* source = std::getenv("QV_SOURCE_DIR");
    std::string conf;
    if (source && *source) {
      conf = std::string(source) + "/tests/gui/fonts.conf";
    } else {
      conf = __FILE__;
      conf = conf.substr(0, conf.rfind('/')) + "/fonts.conf";
    }
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    return true;
  }();
  return pinned;
}
inline const bool kFontsPinned = PinTestFonts();

// A buffer of the pixel format filled with one colour word 0xAARRGGBB.
inline LImageBuffer MakeImage(int w, int h, uint32_t colour, int format = PixelFormatBGRA32) {
  LImageBuffer image;
  image.Create(w, h, format);
  image.Fill(&colour);
  return image;
}

inline LPixelColour Pixel(const LImageBuffer& image, int x, int y) {
  const uint8_t* p = image.GetPixels() + y * image.GetStride() + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Bounding box of the pixels that differ from the colour; false when none does.
inline bool InkBox(const LImageBuffer& image, uint32_t background, int box[4]) {
  bool any = false;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (Pixel(image, x, y).ToWord() == background) continue;
      if (!any) {
        box[0] = box[2] = x;
        box[1] = box[3] = y;
        any = true;
      }
      box[0] = std::min(box[0], x);
      box[1] = std::min(box[1], y);
      box[2] = std::max(box[2], x);
      box[3] = std::max(box[3], y);
    }
  }
  return any;
}

}  // namespace painttest
