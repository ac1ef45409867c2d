// Mapping images onto a palette: the nearest-entry search, an exact per-colour cache of it, and
// the conversion of whole images to one palette index per pixel (pixel format 12), by nearest
// colour or with error diffusion. The palette itself comes from palette generation.
#pragma once

#include <cstdint>

#include "image/colour/ColorPalette.h"

class LImageBuffer;
class LProgressHandler;

// Up to 256 entries of blue, green, red, a count and a transparent index.
using LColorPalette = ColorPalette;

struct LIndexedConversionRequest {
  enum : int32_t { ModeNearest = 0, ModeErrorDiffusion = 1 };

  const LImageBuffer* source = nullptr;
  const LColorPalette* palette = nullptr;
  LImageBuffer* destination = nullptr;
  int32_t mode = ModeNearest;  // 1 error diffusion, any other value nearest colour
};

// The entry nearest to the colour by the sum of squared byte differences, never the transparent
// entry; ties keep the lower index. 0xFFFFFFFF for an empty palette.
uint32_t FindNearestPaletteIndex(const LColorPalette& palette, uint8_t blue, uint8_t green,
                                 uint8_t red);

// FindNearestPaletteIndex remembered per exact colour, for one conversion. Every 24-bit colour
// has its own one-byte slot; slots are grouped in buckets of 64 that are made on first use (from
// blocks of many buckets), so a photograph touches only a small part of the 2^18 buckets. Misses
// search the palette eight entries at a time with the same result as FindNearestPaletteIndex:
// error diffusion makes nearly every colour new. Without memory for the bucket table (or a
// bucket) lookups fall back to the search.
class LPaletteLookupCache {
 public:
  static constexpr uint64_t kBucketCount = uint64_t{1} << 18;

  // The palette is not owned and must outlive the cache.
  explicit LPaletteLookupCache(const LColorPalette& palette);
  ~LPaletteLookupCache();
  LPaletteLookupCache(const LPaletteLookupCache&) = delete;
  LPaletteLookupCache& operator=(const LPaletteLookupCache&) = delete;

  // The result's low byte is what the cache keeps, so palettes are limited to 256 entries.
  uint32_t Lookup(uint8_t blue, uint8_t green, uint8_t red);
  bool HasBuckets() const { return buckets != nullptr; }

 private:
  struct Bucket {
    uint64_t present = 0;
    uint8_t result[64];
  };
  static constexpr uint64_t kBucketsPerBlock = 4096;

  uint32_t Search(uint8_t blue, uint8_t green, uint8_t red) const;
  Bucket* NewBucket();

  const LColorPalette& palette;
  Bucket** buckets = nullptr;
  // Blocks of buckets, each block's first bucket pointing to the previous block.
  Bucket* blocks = nullptr;
  uint64_t usedInBlock = kBucketsPerBlock;
  // The entries as three planes of 16-bit values (blue, green, red), padded to a multiple of 8
  // with entries too far to be chosen; the transparent entry is made as far.
  int16_t* planes = nullptr;
  uint64_t paddedCount = 0;
};

// Re-creates the destination as pixel format 12 of the source's size and maps every pixel onto
// the palette. An opaque pixel (alpha not 0, or any pixel when the palette has no transparent
// entry) takes its nearest entry; a pixel of alpha 0 takes the transparent index. Status text
// "Converting to indexed color" on line 0; an invalid source, palette or destination shows its
// message and gives 2; 1 when cancelled (the rows done so far stay); else 0.
int ConvertToIndexed(LProgressHandler* progress, const LIndexedConversionRequest& request);
