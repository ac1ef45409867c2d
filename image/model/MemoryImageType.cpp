#include "image/model/MemoryImageType.h"

namespace {
// JPG, JPEG, BMP, GIF, ICNS, ICO, PCX, PNG, PNM, PBM, PGM, PPM, PSD, PSB, RAS, SVG, TGA, TIFF,
// WEBP, none, none, WBMP.
constexpr int kCodecOfType[22] = {7,  8,  0,  2,  4,  5,  12, 17, 18, 19, 20,
                                  21, 22, 23, 24, 41, 42, 43, 45, -1, -1, 44};
}  // namespace

int MemoryImageTypeToCodec(int type) {
  return static_cast<unsigned>(type) < 22 ? kCodecOfType[type] : -1;
}
