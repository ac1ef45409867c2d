/*
 * Reduces an image to a palette by repeatedly cutting boxes of colours in two and averaging each
 * final box. Generate first counts 6-bit colours; with more used bins than maxColors it goes on
 * with those coarse entries, otherwise it reads the rows a second time and groups pixels by exact
 * colour. Either way one box list results, SplitBoxes cuts it, and one of the Write functions
 * turns boxes into entries. The list outlives the call, so a later Generate on the same object
 * skips the counting. Bands on several threads count into private tables, which are merged under a
 * mutex.
 */
#include "image/colour/MedianCutQuantizer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr uint64_t kBins = 0x40000;
// Palettes up to this size find duplicates by a scan; larger ones through a table of every
// 24-bit colour.
constexpr uint64_t kScanDuplicatesUpTo = 1024;
// Per-band tables above this many counters cost more to merge than the band saves.
constexpr uint64_t kMaxBandCounters = uint64_t{1} << 20;

// Bits 0-5 red, 6-11 green, 12-17 blue: the top six bits of each channel.
inline uint32_t HistogramBin(uint32_t word) {
  // Red 130, green 65 and blue 7 give 32, 16 and 1, so the bin is 32 + 16 * 64 + 1 * 4096 = 5152.
  return (word >> 18 & 63) | (word >> 10 & 63) << 6 | (word >> 2 & 63) << 12;
}

// The two low bits of each channel: which of its bin's 64 colours a word is.
inline uint32_t LowBits(uint32_t word) {
  // The same colour, with low bits 2, 1 and 3, gets 2 + 1 * 4 + 3 * 16 = 54. Together with the bin
  // this keeps all 24 bits.
  return (word >> 16 & 3) | (word >> 8 & 3) << 2 | (word & 3) << 4;
}

// Runs function(firstRow, endRow, counters) over the rows, in bands of one per thread when
// parallel, each band counting into a cleared table of counterCount entries that is then added
// into shared. False when memory for a band is refused.
template <class F>
bool CountInBands(const PaletteSourceRows& rows, bool parallel, uint32_t* shared,
                  uint64_t counterCount, const F& function) {
  const int height = rows.GetHeight();
  std::mutex merge;
  bool failed = false;
  auto band = [&](int firstRow, int endRow) {
    // A band that is the whole image counts straight into the shared table.
    const bool whole = firstRow == 0 && endRow == height;
    std::unique_ptr<uint32_t[]> local;
    if (!whole) local.reset(new (std::nothrow) uint32_t[counterCount]());
    // A refused table leaves this band's rows out of shared, so after a false result the counts
    // are incomplete and the callers give up.
    if (!whole && !local) {
      std::lock_guard<std::mutex> lock(merge);
      failed = true;
      return;
    }
    uint32_t* counters = whole ? shared : local.get();
    if (!function(firstRow, endRow, counters)) {
      std::lock_guard<std::mutex> lock(merge);
      failed = true;
      return;
    }
    if (whole) return;
    std::lock_guard<std::mutex> lock(merge);
    for (uint64_t i = 0; i < counterCount; ++i) shared[i] += counters[i];
  };
  if (!parallel) {
    band(0, height);
    return !failed;
  }
  const int threads = LParallelBands::GetThreadCount();
  const int perThread = (height + threads - 1) / threads;
  const int minRows =
      std::max(perThread, LParallelBands::MinRowsForBytes(uint64_t{4} * rows.GetWidth(), 1 << 20));
  LParallelBands::Run(height, minRows, 1, band);
  return !failed;
}

// Histogram entries are cut at their weighted median and the halves share the parent's items.
bool CutBox(const ColorBox<HistogramEntry>& box, ColorBox<HistogramEntry>& low,
            ColorBox<HistogramEntry>& high) {
  uint64_t total = 0;
  for (uint64_t i = 0; i < box.count; ++i) total += box.items[i].pixelCount;
  const uint64_t half = total / 2;
  uint64_t sum = 0, d = 0;
  // The bound leaves at least one entry for the high half, even when the weight sits at the end:
  // counts 1, 1, 1, 9 have half 6, but d stops at 3 with only 3 pixels below. SplitBoxes passes
  // boxes of at least two entries.
  while (d < box.count - 1) {
    sum += box.items[d++].pixelCount;
    if (sum >= half) break;
  }
  d = std::max<uint64_t>(d, 1);
  low.items = box.items;
  low.firstIndex = box.firstIndex;
  low.count = d;
  high.items = box.items + d;
  high.firstIndex = box.firstIndex + d;
  high.count = box.count - d;
  return true;
}

// Pixels are cut after ceil(pixels / 2) of them; a colour on the cut goes partly to each half,
// so each half gets a copy of its groups.
bool CutBox(const ColorBox<PixelGroup>& box, ColorBox<PixelGroup>& low,
            ColorBox<PixelGroup>& high) {
  uint64_t total = 0;
  for (uint64_t i = 0; i < box.count; ++i) total += box.items[i].pixelCount;
  // Counts 3 and 4 make cut 4: the loop passes the first group, lowPart is 1 and highPart 3, so
  // low holds 3 and 1, and high holds 3. With 4 and 4 the cut falls between groups, highPart is 0
  // and high starts at the next one.
  const uint64_t cut = (total + 1) / 2;
  uint64_t before = 0, i = 0;
  while (before + box.items[i].pixelCount < cut) before += box.items[i++].pixelCount;
  const uint32_t lowPart = static_cast<uint32_t>(cut - before);
  const uint32_t highPart = box.items[i].pixelCount - lowPart;
  const uint64_t highFirst = highPart ? i : i + 1;
  low.count = i + 1;
  high.count = box.count - highFirst;
  low.storage = new (std::nothrow) PixelGroup[low.count];
  high.storage = new (std::nothrow) PixelGroup[high.count];
  if (!low.storage || !high.storage) return false;
  std::copy(box.items, box.items + low.count, low.storage);
  std::copy(box.items + highFirst, box.items + box.count, high.storage);
  // Only the copies get partial counts. The box's own groups keep theirs, so a later SplitBoxes
  // can start again from the full counts in the list's array.
  low.storage[i].pixelCount = lowPart;
  if (highPart) high.storage[0].pixelCount = highPart;
  low.items = low.storage;
  high.items = high.storage;
  low.firstIndex = box.firstIndex;
  high.firstIndex = box.firstIndex + highFirst;
  return true;
}

template <class Item>
int SplitBoxes(LProgressHandler* progress, ColorBoxList<Item>* list, uint64_t wanted) {
  if (!list) return 2;
  // A repeated request for the same number keeps the boxes as they are; any other number starts
  // again from one box with all items, since boxes are not joined.
  if (list->GetBoxCount() == wanted) return 0;
  list->Clear();
  ColorBox<Item>* all = new (std::nothrow) ColorBox<Item>;
  if (!all) return 2;
  all->items = list->items;
  all->count = list->itemCount;
  all->ComputeBounds();
  list->Insert(all);
  progress->SetProgress(0.1);
  if (progress->IsCancelled()) return 1;
  if (wanted <= 1) return 0;

  for (uint64_t boxes = 1;;) {
    ColorBox<Item>* box = list->TakeHead();
    // The widest box is a single colour: every box is, and splitting more only adds duplicates.
    if (box->count <= 1 || box->GetExtent() == 0) {
      // The box was taken off the list, so it must go back, or its colours would be missing from
      // the palette. The list then holds fewer boxes than wanted, which still counts as done.
      list->Insert(box);
      return 0;
    }
    const int channel = box->GetWidestChannel();
    // Halves inherit the channel they were cut on, and a piece of a sorted run is still sorted, so
    // cutting twice on one channel sorts once.
    if (box->sortedChannel != channel) box->SortOnChannel(channel);
    std::unique_ptr<ColorBox<Item>> low(new (std::nothrow) ColorBox<Item>);
    std::unique_ptr<ColorBox<Item>> high(new (std::nothrow) ColorBox<Item>);
    if (!low || !high || !CutBox(*box, *low, *high)) {
      list->Insert(box);
      return 2;
    }
    // TakeHead is relied on to return the widest box, so the bounds must be known before a half
    // goes in. From Insert on, the list owns it.
    for (ColorBox<Item>* half : {low.release(), high.release()}) {
      half->sortedChannel = channel;
      half->ComputeBounds();
      list->Insert(half);
    }
    delete box;
    ++boxes;
    if (boxes % 10 == 0) {
      progress->SetProgress(static_cast<double>(boxes) / static_cast<double>(wanted) * 0.9);
      if (progress->IsCancelled()) return 1;
    }
    if (boxes >= wanted) return 0;
  }
}

}  // namespace

// The box lists go before the arrays their boxes point into.
MedianCutQuantizer::~MedianCutQuantizer() {
  delete entryBoxes;
  delete[] entries;
  delete[] histogram;
  delete pixelBoxes;
  delete[] pixels;
}

int MedianCutQuantizer::Generate(LProgressHandler* progress, ColorPalette& palette) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  // A list left by an earlier call means the image has been counted, and it is not read again.
  // Whether coarse entries or exact groups are cut was settled by that first count.
  if (!entryBoxes && !pixelBoxes) {
    LProgressRange range(progress, 0.0, 0.4);
    const int result = BuildHistogram(&range);
    if (result != 0) return result;
  }
  if (progress->IsCancelled()) return 1;

  int result;
  {
    LProgressRange range(progress, 0.4, 0.5);
    result = entryBoxes ? SplitHistogramBoxes(&range) : SplitPixelBoxes(&range);
  }
  if (result == 0) {
    const uint64_t boxes = entryBoxes ? entryBoxes->GetBoxCount() : pixelBoxes->GetBoxCount();
    // Two pixel boxes can end up with the same colour, because a cut may go through a group. Up to
    // 1024 boxes the scan makes at most about half a million comparisons; above that a table of
    // 2^24 bits, 2 MB, is used.
    const bool needSeen = !entryBoxes && boxes > kScanDuplicatesUpTo;
    uint8_t* out = NewPaletteEntries(boxes);
    std::unique_ptr<uint64_t[]> seen;
    if (needSeen) {
      seen.reset(NewArrayChecked<uint64_t>(uint64_t{1} << 18));
      if (seen) memset(seen.get(), 0, sizeof(uint64_t) << 18);
    }
    if (!out || (needSeen && !seen)) {
      delete[] out;
      result = 2;
    } else {
      uint64_t colours = boxes;
      if (entryBoxes) {
        WriteEntryColours(out);
      } else {
        colours = WritePixelColours(out, seen.get());
      }
      AdoptPaletteEntries(palette, out, colours,
                          ignoreTransparency ? TransparentColourSums{} : transparent);
    }
  }
  progress->SetProgress(1.0);
  return result;
}

int MedianCutQuantizer::BuildHistogram(LProgressHandler* progress) {
  progress->SetProgress(0);
  if (!image) return 2;
  const PaletteSourceRows rows(*image);
  if (!rows.IsValid()) return 2;
  // The bin numbers reach 2^18 - 1 whatever the field says.
  histogramBins = kBins;
  if (!ReallocArrayChecked32(histogram, kBins)) return 2;
  histogramSize = kBins;
  memset(histogram, 0, kBins * sizeof(uint32_t));
  if (progress->IsCancelled()) return 1;
  const int counted = CountColours(progress, rows);
  if (counted != 0) return counted;
  if (progress->IsCancelled()) return 1;
  const uint64_t binCount = static_cast<uint64_t>(
      std::count_if(histogram, histogram + kBins, [](uint32_t n) { return n != 0; }));
  if (progress->IsCancelled()) return 1;
  // With maxColors 255, 300 used bins select the coarse entries and 200 bins the exact groups.
  // Those groups may still outnumber maxColors, as one bin can hold 64 colours, so they are cut
  // too.
  state = binCount > maxColors ? StateManyColours : StateFewColours;
  if (state == StateManyColours) {
    const int built = BuildEntryList(progress, binCount);
    if (built != 0) return built;
  }
  progress->SetProgress(0.5);
  if (progress->IsCancelled()) return 1;
  if (state == StateFewColours) {
    const int built = BuildPixelGroups(progress, rows, binCount);
    // BuildPixelGroups may have replaced the counts by positions, so the array is freed before its
    // result is looked at, on failure too.
    delete[] histogram;
    histogram = nullptr;
    histogramSize = 0;
    if (built != 0) return built;
  }
  progress->SetProgress(1.0);
  return 0;
}

int MedianCutQuantizer::CountColours(LProgressHandler*, const PaletteSourceRows& rows) {
  const bool countTransparency = !ignoreTransparency && rows.HasAlpha();
  const int width = rows.GetWidth();
  transparent = TransparentColourSums{};
  std::mutex merge;
  const bool done =
      CountInBands(rows, true, histogram, kBins, [&](int firstRow, int endRow, uint32_t* bins) {
        std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[width]);
        if (!words) return false;
        TransparentColourSums sums;
        for (int y = firstRow; y < endRow; ++y) {
          rows.ReadRow(y, words.get());
          for (int x = 0; x < width; ++x) {
            const uint32_t word = words[x];
            if (countTransparency && word <= 0x00FFFFFF) sums.Add(word);
            // Transparent pixels are binned like the others, so every pixel's bin is non-empty
            // when BuildPixelGroups looks it up.
            ++bins[HistogramBin(word)];
          }
        }
        std::lock_guard<std::mutex> lock(merge);
        transparent.Add(sums);
        return true;
      });
  return done ? 0 : 2;
}

int MedianCutQuantizer::BuildEntryList(LProgressHandler* progress, uint64_t binCount) {
  delete entryBoxes;
  entryBoxes = nullptr;
  delete[] entries;
  entries = NewArrayChecked<HistogramEntry>(binCount);
  entryCount = 0;
  if (!entries) return 2;
  if (progress->IsCancelled()) return 1;
  for (uint32_t b = 0; b < kBins; ++b) {
    if (b % 1000 == 0 && progress->IsCancelled()) return 1;
    if (!histogram[b]) continue;
    HistogramEntry& e = entries[entryCount++];
    e.red = static_cast<uint8_t>(b & 63);
    e.green = static_cast<uint8_t>(b >> 6 & 63);
    e.blue = static_cast<uint8_t>(b >> 12);
    e.pixelCount = histogram[b];
  }
  entryBoxes = new (std::nothrow) ColorBoxList<HistogramEntry>(entries, entryCount);
  return entryBoxes ? 0 : 2;
}

// Each non-empty bin holds up to 64 colours at full precision: they are counted in a table of
// 64 counters per bin, found through the histogram, which takes each bin's position + 1.
int MedianCutQuantizer::BuildPixelGroups(LProgressHandler* progress, const PaletteSourceRows& rows,
                                         uint64_t binCount) {
  delete pixelBoxes;
  pixelBoxes = nullptr;
  delete[] pixels;
  pixels = nullptr;
  pixelGroupCount = 0;
  // 16384 bins make 2^20 counters, the most that still get a table per band; beyond that one
  // thread counts the whole image.
  const uint64_t counterCount = binCount * 64;
  std::unique_ptr<uint32_t[]> counters(NewArrayChecked<uint32_t>(counterCount));
  if (!counters) return 2;
  memset(counters.get(), 0, counterCount * sizeof(uint32_t));
  uint32_t position = 0;
  for (uint64_t b = 0; b < kBins; ++b) {
    // Empty bins keep 0, and the others get 1, 2, 3 and so on, in the order of their tables. The
    // loop that writes the groups needs 0 to go on meaning empty.
    if (histogram[b]) histogram[b] = ++position;
  }
  const int width = rows.GetWidth();
  const uint32_t* binPosition = histogram;
  const bool done = CountInBands(
      rows, counterCount <= kMaxBandCounters, counters.get(), counterCount,
      [&](int firstRow, int endRow, uint32_t* table) {
        std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[width]);
        if (!words) return false;
        for (int y = firstRow; y < endRow; ++y) {
          rows.ReadRow(y, words.get());
          for (int x = 0; x < width; ++x) {
            const uint32_t word = words[x];
            // Subtracting 1 cannot wrap, as CountColours counted the same rows and so every
            // pixel's bin has a position; the image must not change between the two passes.
            ++table[uint64_t{binPosition[HistogramBin(word)] - 1} * 64 + LowBits(word)];
          }
        }
        return true;
      });
  if (!done) return 2;
  if (progress->IsCancelled()) return 1;

  const uint64_t groups = static_cast<uint64_t>(std::count_if(
      counters.get(), counters.get() + counterCount, [](uint32_t n) { return n != 0; }));
  pixels = NewArrayChecked<PixelGroup>(groups);
  if (!pixels) return 2;
  for (uint64_t bin = 0; bin < kBins; ++bin) {
    if (!binPosition[bin]) continue;
    const uint32_t* table = counters.get() + uint64_t{binPosition[bin] - 1} * 64;
    for (uint32_t low = 0; low < 64; ++low) {
      const uint32_t n = table[low];
      if (!n) continue;
      PixelGroup& g = pixels[pixelGroupCount++];
      // Undoes HistogramBin and LowBits: bin 5152 with low 54 gives red 32 * 4 + 2 = 130, green 16
      // * 4 + 1 = 65 and blue 1 * 4 + 3 = 7.
      g.red = static_cast<uint8_t>((bin & 63) << 2 | (low & 3));
      g.green = static_cast<uint8_t>((bin >> 6 & 63) << 2 | (low >> 2 & 3));
      g.blue = static_cast<uint8_t>((bin >> 12) << 2 | (low >> 4));
      g.pixelCount = n;
    }
  }
  pixelBoxes = new (std::nothrow) ColorBoxList<PixelGroup>(pixels, pixelGroupCount);
  return pixelBoxes ? 0 : 2;
}

int MedianCutQuantizer::SplitHistogramBoxes(LProgressHandler* progress) {
  // maxColors can be 0, for instance when GenerateColorPalette is asked for one entry and counts
  // transparency; one box is still made to hold the colours.
  return SplitBoxes(progress, entryBoxes, std::max<uint64_t>(maxColors, 1));
}

int MedianCutQuantizer::SplitPixelBoxes(LProgressHandler* progress) {
  return SplitBoxes(progress, pixelBoxes, std::max<uint64_t>(maxColors, 1));
}

// The count-weighted mean of each box's 6-bit colours, scaled to 8 bits and truncated, so no
// value keeps low bits of the image (white comes out as 252).
void MedianCutQuantizer::WriteEntryColours(uint8_t* out) const {
  entryBoxes->ForEach([&](const ColorBox<HistogramEntry>& box) {
    uint64_t sum[3] = {}, total = 0;
    for (uint64_t i = 0; i < box.count; ++i) {
      const HistogramEntry& e = box.items[i];
      // Red 10 for three pixels and 20 for one give (40 * 3 + 80) / 4 = 50. The sums are red first
      // and out is blue first, hence the crossed indices below.
      sum[0] += uint64_t{e.red} * 4 * e.pixelCount;
      sum[1] += uint64_t{e.green} * 4 * e.pixelCount;
      sum[2] += uint64_t{e.blue} * 4 * e.pixelCount;
      total += e.pixelCount;
    }
    total = std::max<uint64_t>(total, 1);
    out[0] = static_cast<uint8_t>(sum[2] / total);
    out[1] = static_cast<uint8_t>(sum[1] / total);
    out[2] = static_cast<uint8_t>(sum[0] / total);
    out += 3;
  });
}

// The rounded mean of each box's pixels; a colour already written is not written again. seen
// (2^24 bits, cleared) is needed for palettes above kScanDuplicatesUpTo boxes.
uint64_t MedianCutQuantizer::WritePixelColours(uint8_t* out, uint64_t* seen) const {
  uint64_t written = 0;
  pixelBoxes->ForEach([&](const ColorBox<PixelGroup>& box) {
    uint64_t sum[3] = {}, n = 0;
    for (uint64_t i = 0; i < box.count; ++i) {
      const PixelGroup& g = box.items[i];
      sum[0] += uint64_t{g.red} * g.pixelCount;
      sum[1] += uint64_t{g.green} * g.pixelCount;
      sum[2] += uint64_t{g.blue} * g.pixelCount;
      n += g.pixelCount;
    }
    n = std::max<uint64_t>(n, 1);
    uint8_t bgr[3];
    // Adding n before dividing by 2 n rounds halves up: a sum of 7 over 2 pixels gives 16 / 4 = 4.
    for (int c = 0; c < 3; ++c) bgr[2 - c] = static_cast<uint8_t>((2 * sum[c] + n) / (2 * n));
    if (seen) {
      const uint32_t key = uint32_t{bgr[0]} | uint32_t{bgr[1]} << 8 | uint32_t{bgr[2]} << 16;
      // The upper 18 bits of the key pick a word and the low six a bit in it. Returning on a set
      // bit leaves only the callback, so this box is skipped and the next one follows.
      uint64_t& bits = seen[key >> 6];
      const uint64_t bit = uint64_t{1} << (key & 63);
      if (bits & bit) return;
      bits |= bit;
    } else {
      for (uint64_t i = 0; i < written; ++i) {
        if (memcmp(out + i * 3, bgr, 3) == 0) return;
      }
    }
    memcpy(out + written * 3, bgr, 3);
    ++written;
  });
  return written;
}
