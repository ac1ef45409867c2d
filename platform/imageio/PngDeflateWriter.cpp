#include "platform/imageio/PngDeflateWriter.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "codecs/LCrc32.h"
#include "image/colour/ColorPalette.h"
#include "image/model/LImageBuffer.h"
#include "platform/imageio/SystemFrameReader.h"

namespace {

// IDAT chunks of this size, as libpng's stream buffer gives them.
constexpr uint64_t kIdatBytes = 256 * 1024;

void StoreBE32(uint8_t* to, uint32_t value) {
  to[0] = uint8_t(value >> 24);
  to[1] = uint8_t(value >> 16);
  to[2] = uint8_t(value >> 8);
  to[3] = uint8_t(value);
}

bool WriteChunk(LSystemOutput& out, const char* type, const uint8_t* data, uint64_t size) {
  uint8_t head[8];
  StoreBE32(head, uint32_t(size));
  std::memcpy(head + 4, type, 4);
  uint8_t crc[4];
  StoreBE32(crc, ComputeCrc32(data, size, ComputeCrc32(head + 4, 4)));
  return out.Write(head, 8) && (size == 0 || out.Write(data, size)) && out.Write(crc, 4);
}

int BitDepthOf(const LPngPicture& picture) {
  return picture.palette ? PngPaletteBitDepth(picture.palette->count) : 8;
}

uint64_t RowBytes(const LPngPicture& picture) {
  const uint64_t width = uint64_t(picture.image->GetWidth());
  if (picture.palette) return (width * uint64_t(BitDepthOf(picture)) + 7) / 8;
  return width * (picture.alpha ? 4 : 3);
}

// The row's samples in PNG order: R, G, B (and A) from B, G, R, A, or the indices packed to the
// palette's bit depth, first pixel in the high bits.
void PackRow(const LPngPicture& picture, const uint8_t* from, uint8_t* to) {
  const int width = picture.image->GetWidth();
  if (picture.palette) {
    const int depth = BitDepthOf(picture);
    if (depth == 8) {
      std::memcpy(to, from, size_t(width));
      return;
    }
    const int perByte = 8 / depth;
    std::memset(to, 0, size_t(RowBytes(picture)));
    for (int x = 0; x < width; ++x) {
      const int shift = 8 - depth * (x % perByte + 1);
      to[x / perByte] |= uint8_t((from[x] & ((1 << depth) - 1)) << shift);
    }
    return;
  }
  if (picture.alpha) {
    for (int x = 0; x < width; ++x, from += 4, to += 4) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
    }
  } else {
    for (int x = 0; x < width; ++x, from += 4, to += 3) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
}

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The sum libpng's default heuristic weighs a filtered row by: its bytes as signed magnitudes.
uint64_t SignedSum(const uint8_t* row, uint64_t size) {
  uint64_t sum = 0;
  for (uint64_t i = 0; i < size; ++i) sum += row[i] < 128 ? row[i] : 256 - row[i];
  return sum;
}

// Filters one packed row against the one above (zeros for the first) into out (the filter byte,
// then the row): each of the five filters is tried and the one of least signed sum kept, the
// earlier filter on a tie, as libpng chooses for 8-bit samples.
void FilterRow(const uint8_t* row, const uint8_t* prior, uint64_t size, int bpp,
               std::vector<uint8_t> (&trial)[5], uint8_t* out) {
  for (uint64_t i = 0; i < size; ++i) {
    const int left = i >= uint64_t(bpp) ? row[i - bpp] : 0;
    const int up = prior[i];
    const int corner = i >= uint64_t(bpp) ? prior[i - bpp] : 0;
    trial[1][i] = uint8_t(row[i] - left);
    trial[2][i] = uint8_t(row[i] - up);
    trial[3][i] = uint8_t(row[i] - ((left + up) >> 1));
    trial[4][i] = uint8_t(row[i] - Paeth(left, up, corner));
  }
  int best = 0;
  uint64_t least = SignedSum(row, size);
  for (int f = 1; f < 5; ++f) {
    const uint64_t sum = SignedSum(trial[f].data(), size);
    if (sum < least) {
      least = sum;
      best = f;
    }
  }
  out[0] = uint8_t(best);
  std::memcpy(out + 1, best == 0 ? row : trial[best].data(), size_t(size));
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

int PngPaletteBitDepth(uint64_t count) {
  return count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
}

uint64_t FilteredPngBytes(const LPngPicture& picture) {
  return uint64_t(picture.rowCount) * (1 + RowBytes(picture));
}

bool WriteDeflatedPng(LProgressHandler* progress, double progressStart,
                      const LPngPicture& picture, int level, LSystemOutput& out,
                      std::string& error) {
  const LImageBuffer& image = *picture.image;
  const uint64_t rowBytes = RowBytes(picture);
  const uint64_t filteredBytes = FilteredPngBytes(picture);
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(std::clamp(level, 1, 9)));
  std::unique_ptr<uint8_t[]> filtered(new (std::nothrow) uint8_t[filteredBytes]);
  std::vector<uint8_t> packed[2], trial[5];
  if (!compressor || !filtered) {
    error = "There is not enough memory to write the PNG file.";
    return false;
  }
  packed[0].assign(rowBytes, 0);
  packed[1].assign(rowBytes, 0);
  for (std::vector<uint8_t>& t : trial) t.resize(rowBytes);
  // Palettes and samples under 8 bits go unfiltered, as libpng writes them.
  const bool filter = !picture.palette;
  const int bpp = picture.alpha ? 4 : 3;
  const uint64_t stride = image.GetStride();
  const uint8_t* pixels = image.GetPixels() + uint64_t{picture.firstRow} * stride;
  // Filtering takes about a third of the time, deflating the rest.
  const double filterShare = (1 - progressStart) / 3;
  // The first row's prior is packed[1], zeros until the second row is packed into it.
  for (uint32_t y = 0; y < picture.rowCount; ++y) {
    if (progress && (y & 63) == 0)
      progress->SetProgress(progressStart + filterShare * y / picture.rowCount);
    std::vector<uint8_t>& row = packed[y & 1];
    const std::vector<uint8_t>& prior = packed[(y & 1) ^ 1];
    PackRow(picture, pixels + uint64_t{y} * stride, row.data());
    uint8_t* to = filtered.get() + uint64_t{y} * (1 + rowBytes);
    if (filter) {
      FilterRow(row.data(), prior.data(), rowBytes, bpp, trial, to);
    } else {
      to[0] = 0;
      std::memcpy(to + 1, row.data(), size_t(rowBytes));
    }
  }
  const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size_t(filteredBytes));
  std::unique_ptr<uint8_t[]> stream(new (std::nothrow) uint8_t[bound]);
  if (!stream) {
    error = "There is not enough memory to write the PNG file.";
    return false;
  }
  const size_t streamBytes = libdeflate_zlib_compress(compressor.get(), filtered.get(),
                                                      size_t(filteredBytes), stream.get(), bound);
  filtered.reset();
  if (streamBytes == 0) {
    error = "The PNG data could not be compressed.";
    return false;
  }
  if (progress) progress->SetProgress(1 - filterShare);

  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  uint8_t header[13];
  StoreBE32(header, uint32_t(image.GetWidth()));
  StoreBE32(header + 4, picture.rowCount);
  header[8] = uint8_t(BitDepthOf(picture));
  header[9] = picture.palette ? 3 : picture.alpha ? 6 : 2;
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, not interlaced
  bool ok = out.Write(kSignature, 8) && WriteChunk(out, "IHDR", header, 13);
  if (picture.palette) {
    const ColorPalette& palette = *picture.palette;
    uint8_t entries[3 * 256], alpha[256];
    for (uint64_t i = 0; i < palette.count; ++i) {
      entries[3 * i] = palette.entries[3 * i + 2];
      entries[3 * i + 1] = palette.entries[3 * i + 1];
      entries[3 * i + 2] = palette.entries[3 * i];
      alpha[i] = 255;
    }
    ok = ok && WriteChunk(out, "PLTE", entries, 3 * palette.count);
    if (palette.HasTransparentEntry()) {
      // Entries past the transparent one stay opaque without being listed.
      alpha[palette.transparentIndex] = 0;
      ok = ok && WriteChunk(out, "tRNS", alpha, palette.transparentIndex + 1);
    }
  }
  if (picture.pixelsPerMetre) {
    uint8_t phys[9];
    StoreBE32(phys, picture.pixelsPerMetre);
    StoreBE32(phys + 4, picture.pixelsPerMetre);
    phys[8] = 1;  // metres
    ok = ok && WriteChunk(out, "pHYs", phys, 9);
  }
  for (uint64_t at = 0; ok && at < streamBytes; at += kIdatBytes)
    ok = WriteChunk(out, "IDAT", stream.get() + at, std::min<uint64_t>(kIdatBytes, streamBytes - at));
  ok = ok && WriteChunk(out, "IEND", nullptr, 0);
  if (!ok || out.HasFailed()) {
    error = "The PNG file could not be written.";
    return false;
  }
  if (progress) progress->SetProgress(1);
  return true;
}
