/*
 * Converts rows of four-byte pixels between straight and premultiplied alpha. The forward way
 * computes each colour channel; the way back looks it up in a 64 KB table built on first use and
 * shared from then on.
 */
#include "image/conversions/PremultipliedAlpha.h"

namespace {

struct TableBuilder {
  LUnpremultiplyTable table;
  TableBuilder() {
    for (uint32_t c = 0; c < 256; ++c) table.values[0][c] = 0;
    for (uint32_t a = 1; a < 256; ++a) {
      for (uint32_t c = 0; c < 256; ++c) {
        // Adding a / 2 rounds to nearest: c 64 at alpha 128 gives 16384 / 128 = 128. A channel
        // above its alpha overshoots, as 200 at alpha 100 gives 510, and is cut to 255.
        const uint32_t v = (c * 255 + a / 2) / a;
        table.values[a][c] = static_cast<uint8_t>(v > 255 ? 255 : v);
      }
    }
  }
};

}  // namespace

const LUnpremultiplyTable& LUnpremultiplyTable::Get() {
  static const TableBuilder built;
  return built.table;
}

void PremultiplyAlphaRow(const uint8_t* in, uint8_t* out, int width, bool ignoreAlpha) {
  for (int x = 0; x < width; ++x, in += 4, out += 4) {
    const uint32_t a = ignoreAlpha ? 255 : in[3];
    if (a == 255) {
      out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 255;
    } else {
      out[0] = PremultiplyChannel(in[0], a);
      out[1] = PremultiplyChannel(in[1], a);
      out[2] = PremultiplyChannel(in[2], a);
      out[3] = static_cast<uint8_t>(a);
    }
  }
}

void UnpremultiplyAlphaRow(uint8_t* p, int width) {
  const LUnpremultiplyTable& table = LUnpremultiplyTable::Get();
  for (int x = 0; x < width; ++x, p += 4) {
    const uint32_t a = p[3];
    if (a == 255) continue;
    // At alpha 0 this row is all zeros, so the colour is cleared.
    const uint8_t* row = table.Row(a);
    p[0] = row[p[0]], p[1] = row[p[1]], p[2] = row[p[2]];
  }
}
