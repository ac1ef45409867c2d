// The single strip of a small TIFF file and the tags that say how it is coded, read from the
// first directory: enough to check strip decoders against files other programs wrote.
#pragma once

#include <cstdint>
#include <string>

namespace qvtest {

struct TiffStrip {
  std::string data;
  int compression = 0;
  int predictor = 1;
};

inline bool ReadTiffStrip(const std::string& bytes, TiffStrip* strip) {
  if (bytes.size() < 8) return false;
  const bool little = bytes[0] == 'I';
  auto u16 = [&](size_t at) -> uint32_t {
    if (at + 2 > bytes.size()) return 0;
    const uint8_t a = bytes[at], b = bytes[at + 1];
    return little ? a | (b << 8) : (a << 8) | b;
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  };
  const uint32_t ifd = u32(4);
  uint32_t offset = 0, count = 0;
  for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if (u32(e + 4) != 1) continue;
    const uint32_t value = u16(e + 2) == 3 ? u16(e + 8) : u32(e + 8);
    switch (u16(e)) {
      case 259:
        strip->compression = static_cast<int>(value);
        break;
      case 317:
        strip->predictor = static_cast<int>(value);
        break;
      case 273:
        offset = value;
        break;
      case 279:
        count = value;
        break;
      default:
        break;
    }
  }
  if (!offset || offset + static_cast<uint64_t>(count) > bytes.size()) return false;
  strip->data = bytes.substr(offset, count);
  return true;
}

}  // namespace qvtest
