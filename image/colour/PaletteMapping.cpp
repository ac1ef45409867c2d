/*
 * Turns an image into one palette index per pixel. ConvertToIndexed checks the request, re-creates
 * the destination, then builds one lookup cache and hands it to one of two row loops: plain
 * nearest colour, or error diffusion. Both loops ask the cache for each opaque pixel; the cache
 * answers from its buckets or runs an eight-lane search over a padded copy of the palette, and
 * falls back to the plain one-by-one search when that copy does not exist. Both searches must
 * agree on ties and on skipping the transparent entry, since either may answer.
 */
#include "image/colour/PaletteMapping.h"

#include <emmintrin.h>

#include <algorithm>
#include <memory>
#include <new>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"

namespace {

// Larger than any valid index, so a test against palette.count rejects it as well.
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
// Index bytes can name no more entries than this.
constexpr uint64_t kMaxPaletteEntries = 256;
// A plane value no colour is near: its distance (at least 3 x 1745^2) passes every real one
// (at most 3 x 255^2) and still fits the 32-bit sums of 16-bit products.
constexpr int16_t kFarAway = 2000;
// A single channel's share of a far distance is enough as the limit: 3045025 lies between the
// largest real distance, 195075, and the smallest far one, 9135075.
constexpr int32_t kFarDistance = 1745 * 1745;

// Pixel words hold blue in the low byte, then green, red and alpha: 0x80102030 has blue 0x30,
// green 0x20, red 0x10 and alpha 0x80.
uint8_t Blue(uint32_t word) { return static_cast<uint8_t>(word); }
uint8_t Green(uint32_t word) { return static_cast<uint8_t>(word >> 8); }
uint8_t Red(uint32_t word) { return static_cast<uint8_t>(word >> 16); }

// Adds weight/16 of the error to one neighbour, channel by channel, clamped to 0..255; the alpha
// byte stays.
void SpreadError(uint32_t& word, const int error[3], int weight) {
  uint32_t result = word & 0xFF000000;
  for (int c = 0; c < 3; ++c) {
    // The shift rounds down for negative errors too: an error of 20 at weight 7 adds 140 >> 4 = 8,
    // an error of -8 adds -56 >> 4 = -4. Channel c sits at bit 8 * c, so error must be ordered
    // blue, green, red.
    int v = static_cast<int>(word >> (8 * c) & 0xFF) + ((error[c] * weight) >> 4);
    v = std::max(0, std::min(255, v));
    result |= static_cast<uint32_t>(v) << (8 * c);
  }
  word = result;
}

// The transparency choice shared by both loops. transparentIndex has a meaning only when
// hasTransparent is set, and IsOpaque keeps it from being used otherwise. Partial alpha counts as
// opaque: 1 is mapped by colour just like 255.
struct Mapping {
  bool IsOpaque(uint32_t word) const { return !hasTransparent || (word >> 24) != 0; }

  LPaletteLookupCache* cache;
  bool hasTransparent;
  uint8_t transparentIndex;
};

int MapNearest(LProgressHandler* progress, const PaletteSourceRows& rows, const Mapping& mapping,
               uint32_t* words, LImageBuffer& destination) {
  const int width = rows.GetWidth(), height = rows.GetHeight();
  uint8_t* out = destination.GetWritablePixels();
  for (int y = 0; y < height; ++y, out += destination.GetStride()) {
    // Cancellation is tested once per row, before the row is written, so a started row is always
    // finished.
    if (progress->IsCancelled()) return 1;
    progress->SetProgress(static_cast<double>(y) / height);
    rows.ReadRow(y, words);
    for (int x = 0; x < width; ++x) {
      const uint32_t w = words[x];
      out[x] = mapping.IsOpaque(w)
                   ? static_cast<uint8_t>(mapping.cache->Lookup(Blue(w), Green(w), Red(w)))
                   : mapping.transparentIndex;
    }
  }
  return 0;
}

// Error diffusion by 7/16, 3/16, 5/16 and 1/16 over two working rows. Only a pixel that is lighter
// than its entry in some channel passes its error on.
int MapWithErrorDiffusion(LProgressHandler* progress, const PaletteSourceRows& rows,
                          const LColorPalette& palette, const Mapping& mapping, uint32_t* current,
                          uint32_t* next, LImageBuffer& destination) {
  const int width = rows.GetWidth(), height = rows.GetHeight();
  std::fill(current, current + width, 0xFF000000u);
  std::fill(next, next + width, 0xFF000000u);
  rows.ReadRow(0, current);
  uint8_t* out = destination.GetWritablePixels();
  for (int y = 0; y < height; ++y, out += destination.GetStride()) {
    if (progress->IsCancelled()) return 1;
    progress->SetProgress(static_cast<double>(y) / height);
    // The next row already carries the errors spread down from the row above, so it is moved up
    // rather than read again from the source, which would lose them.
    if (y > 0) std::copy(next, next + width, current);
    const bool below = y + 1 < height;
    // The row below must be loaded before this row's pixels are visited, because reading it later
    // would overwrite the errors added to it.
    if (below) rows.ReadRow(y + 1, next);
    for (int x = 0; x < width; ++x) {
      const uint32_t w = current[x];
      // Stays zero for a transparent pixel, which therefore passes nothing on. Such a pixel may
      // still receive error in its colour bytes, but its alpha is kept, so it still maps to the
      // transparent index.
      int error[3] = {0, 0, 0};
      if (mapping.IsOpaque(w)) {
        const uint32_t index = mapping.cache->Lookup(Blue(w), Green(w), Red(w));
        out[x] = static_cast<uint8_t>(index);
        // A palette of nothing but its transparent entry has no nearest colour to measure from.
        if (index < palette.count) {
          const uint8_t* entry = palette.entries + index * 3;
          error[0] = Blue(w) - entry[0];
          error[1] = Green(w) - entry[1];
          error[2] = Red(w) - entry[2];
        }
      } else {
        out[x] = mapping.transparentIndex;
      }
      // One positive channel is enough to pass on all three, negative ones included: an error of
      // 10, -8, 0 gives the right neighbour 4, -4, 0. With 0, -8, -3 nothing is spread.
      if (error[0] <= 0 && error[1] <= 0 && error[2] <= 0) continue;
      if (x + 1 < width) SpreadError(current[x + 1], error, 7);
      if (!below) continue;
      if (x > 0) SpreadError(next[x - 1], error, 3);
      SpreadError(next[x], error, 5);
      if (x + 1 < width) SpreadError(next[x + 1], error, 1);
    }
  }
  return 0;
}

}  // namespace

uint32_t FindNearestPaletteIndex(const LColorPalette& palette, uint8_t blue, uint8_t green,
                                 uint8_t red) {
  if (!palette.entries) return kNoEntry;
  // Without a transparent entry the skip value is one the loop index cannot reach, so no entry is
  // left out.
  const uint64_t skip =
      palette.HasTransparentEntry() ? static_cast<uint32_t>(palette.transparentIndex) : UINT64_MAX;
  int32_t best = 0x7FFFFFFF;
  uint32_t bestIndex = kNoEntry;
  const uint8_t* entry = palette.entries;
  for (uint64_t i = 0; i < palette.count; ++i, entry += 3) {
    if (i == skip) continue;
    const int32_t db = blue - entry[0], dg = green - entry[1], dr = red - entry[2];
    const int32_t distance = db * db + dg * dg + dr * dr;
    if (distance < best) {
      best = distance;
      bestIndex = static_cast<uint32_t>(i);
      // An exact match cannot be beaten, and being the first one found it also has the lowest
      // index.
      if (distance == 0) break;
    }
  }
  return bestIndex;
}

LPaletteLookupCache::LPaletteLookupCache(const LColorPalette& palette) : palette(palette) {
  buckets = NewArrayChecked<Bucket*>(kBucketCount);
  // A null pointer marks a bucket not made yet, so the table has to be cleared before the first
  // lookup.
  if (buckets) std::fill(buckets, buckets + kBucketCount, nullptr);
  // Leaving planes null here sends every Search to FindNearestPaletteIndex, which handles these
  // palettes itself.
  if (!palette.entries || palette.count == 0 || palette.count > kMaxPaletteEntries) return;
  // Rounds up to whole groups of eight so that the last vector load stays inside its plane. Ten
  // entries give 16 places per plane and 48 values in all: blue at 0 to 15, green at 16 to 31, red
  // at 32 to 47.
  paddedCount = (palette.count + 7) & ~uint64_t{7};
  planes = NewArrayChecked<int16_t>(paddedCount * 3);
  if (!planes) return;
  const uint64_t skip =
      palette.HasTransparentEntry() ? static_cast<uint32_t>(palette.transparentIndex) : UINT64_MAX;
  for (uint64_t i = 0; i < paddedCount; ++i) {
    for (uint64_t c = 0; c < 3; ++c) {
      planes[c * paddedCount + i] =
          i < palette.count && i != skip ? palette.entries[i * 3 + c] : kFarAway;
    }
  }
}

LPaletteLookupCache::~LPaletteLookupCache() {
  delete[] buckets;
  while (blocks) {
    // The link to the previous block is stored in the block itself, so it is read before the block
    // is deleted.
    Bucket* previous = reinterpret_cast<Bucket*>(blocks[0].present);
    delete[] blocks;
    blocks = previous;
  }
  delete[] planes;
}

LPaletteLookupCache::Bucket* LPaletteLookupCache::NewBucket() {
  // usedInBlock starts at the block size, so the first call allocates. Place 0 of each block holds
  // the link in its present field and is never handed out, which leaves 4095 usable buckets per
  // block. If allocation fails, nothing changes and a later call tries again.
  if (usedInBlock == kBucketsPerBlock) {
    Bucket* block = new (std::nothrow) Bucket[kBucketsPerBlock];
    if (!block) return nullptr;
    block[0].present = reinterpret_cast<uint64_t>(blocks);
    blocks = block;
    usedInBlock = 1;
  }
  return &blocks[usedInBlock++];
}

uint32_t LPaletteLookupCache::Search(uint8_t blue, uint8_t green, uint8_t red) const {
  if (!planes) return FindNearestPaletteIndex(palette, blue, green, red);
  // Per lane the first entry of least distance is kept (strictly smaller replaces), and lanes
  // hold increasing indices, so the lowest index wins ties as in the plain search.
  const __m128i b = _mm_set1_epi16(blue), g = _mm_set1_epi16(green), r = _mm_set1_epi16(red);
  const __m128i zero = _mm_setzero_si128();
  // Every real or padded distance is below this start value, so the first group of eight fills all
  // lanes and the zero start indices never reach the result.
  __m128i bestLo = _mm_set1_epi32(0x7FFFFFFF), bestHi = bestLo;
  __m128i indexLo = _mm_setzero_si128(), indexHi = indexLo;
  __m128i laneLo = _mm_setr_epi32(0, 1, 2, 3), laneHi = _mm_setr_epi32(4, 5, 6, 7);
  const __m128i eight = _mm_set1_epi32(8);
  const int16_t* pb = planes;
  const int16_t* pg = planes + paddedCount;
  const int16_t* pr = planes + 2 * paddedCount;
  for (uint64_t i = 0; i < paddedCount; i += 8) {
    // Differences lie between -255 and 2000, which fits 16 bits.
    const __m128i db = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + i)), b);
    const __m128i dg = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pg + i)), g);
    const __m128i dr = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pr + i)), r);
    // Pairing blue with green lets one multiply-add give db * db + dg * dg per 32-bit lane; red is
    // paired with zero to give dr * dr alone.
    const __m128i bgLo = _mm_unpacklo_epi16(db, dg), bgHi = _mm_unpackhi_epi16(db, dg);
    const __m128i rLo = _mm_unpacklo_epi16(dr, zero), rHi = _mm_unpackhi_epi16(dr, zero);
    const __m128i distLo = _mm_add_epi32(_mm_madd_epi16(bgLo, bgLo), _mm_madd_epi16(rLo, rLo));
    const __m128i distHi = _mm_add_epi32(_mm_madd_epi16(bgHi, bgHi), _mm_madd_epi16(rHi, rHi));
    const __m128i lessLo = _mm_cmplt_epi32(distLo, bestLo);
    const __m128i lessHi = _mm_cmplt_epi32(distHi, bestHi);
    // Selects without branching: the comparison mask is all ones where the new distance is
    // smaller, taking the new value there and keeping the old one elsewhere. The index is chosen
    // by the same mask, so the two stay in step.
    bestLo = _mm_or_si128(_mm_and_si128(lessLo, distLo), _mm_andnot_si128(lessLo, bestLo));
    bestHi = _mm_or_si128(_mm_and_si128(lessHi, distHi), _mm_andnot_si128(lessHi, bestHi));
    indexLo = _mm_or_si128(_mm_and_si128(lessLo, laneLo), _mm_andnot_si128(lessLo, indexLo));
    indexHi = _mm_or_si128(_mm_and_si128(lessHi, laneHi), _mm_andnot_si128(lessHi, indexHi));
    laneLo = _mm_add_epi32(laneLo, eight);
    laneHi = _mm_add_epi32(laneHi, eight);
  }
  alignas(16) int32_t best[8], index[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(best), bestLo);
  _mm_store_si128(reinterpret_cast<__m128i*>(best + 4), bestHi);
  _mm_store_si128(reinterpret_cast<__m128i*>(index), indexLo);
  _mm_store_si128(reinterpret_cast<__m128i*>(index + 4), indexHi);
  int32_t bestDistance = 0x7FFFFFFF;
  uint32_t bestIndex = kNoEntry;
  // Lanes are not in index order, so ties need the index test. If entries 3 and 9 are equally
  // near, lane 1 offers 9 first and lane 3 then replaces it with 3.
  for (int lane = 0; lane < 8; ++lane) {
    const uint32_t at = static_cast<uint32_t>(index[lane]);
    if (best[lane] < bestDistance || (best[lane] == bestDistance && at < bestIndex)) {
      bestDistance = best[lane];
      bestIndex = at;
    }
  }
  // Only padding or the transparent entry: nothing to choose.
  return bestDistance >= kFarDistance ? kNoEntry : bestIndex;
}

uint32_t LPaletteLookupCache::Lookup(uint8_t blue, uint8_t green, uint8_t red) {
  if (!buckets) return Search(blue, green, red);
  // The upper six bits of each channel choose the bucket, the lower two the slot. Blue 201, green
  // 102, red 51 give bucket 204800 + 1600 + 12 = 206412 and slot 16 + 8 + 3 = 27. The reference
  // lets a new bucket go straight into the table.
  Bucket*& bucket = buckets[(blue & 0xFCu) * 1024 + (green & 0xFCu) * 16 + (red >> 2)];
  if (!bucket) {
    bucket = NewBucket();
    if (!bucket) return Search(blue, green, red);
  }
  const unsigned slot = (blue & 0x03u) * 16 + (green & 0x03u) * 4 + (red & 0x03u);
  const uint64_t bit = uint64_t{1} << slot;
  // result is not initialised when a bucket is made, so a slot may be read only once its bit is
  // set.
  if (bucket->present & bit) return bucket->result[slot];
  const uint32_t index = Search(blue, green, red);
  bucket->result[slot] = static_cast<uint8_t>(index);
  bucket->present |= bit;
  return index;
}

int ConvertToIndexed(LProgressHandler* progress, const LIndexedConversionRequest& request) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  progress->SetStatusText("Converting to indexed color", 0);
  const LImageBuffer* source = request.source;
  if (!source || !source->IsValid()) {
    progress->ShowMessage("Invalid source image");
    return 2;
  }
  const PaletteSourceRows rows(*source);
  if (!rows.IsValid()) {
    progress->ShowMessage("Invalid source image");
    return 2;
  }
  const LColorPalette* palette = request.palette;
  if (!palette || !palette->entries || palette->count == 0 || palette->count > kMaxPaletteEntries) {
    progress->ShowMessage("Invalid color palette");
    return 2;
  }
  // Re-creating the source itself as the destination would destroy the pixels being read.
  LImageBuffer* destination = request.destination;
  // The destination is re-created only after the source and palette have passed, so a request
  // refused earlier leaves it untouched. Comparing it with the source has to come before Create.
  if (!destination || destination == source ||
      !destination->Create(source->GetWidth(), source->GetHeight(), PixelFormatIndex8) ||
      !destination->IsValid()) {
    progress->ShowMessage("Invalid destination image");
    return 2;
  }

  LPaletteLookupCache cache(*palette);
  const Mapping mapping{&cache, palette->HasTransparentEntry(),
                        static_cast<uint8_t>(palette->transparentIndex)};
  const uint64_t width = static_cast<uint64_t>(rows.GetWidth());
  const bool diffuse = request.mode == LIndexedConversionRequest::ModeErrorDiffusion;
  // Error diffusion needs two rows in one block, the second starting at words + width.
  std::unique_ptr<uint32_t[]> words(NewArrayChecked<uint32_t>(diffuse ? 2 * width : width));
  if (!words) return 2;
  if (diffuse) {
    return MapWithErrorDiffusion(progress, rows, *palette, mapping, words.get(),
                                 words.get() + width, *destination);
  }
  return MapNearest(progress, rows, mapping, words.get(), *destination);
}
