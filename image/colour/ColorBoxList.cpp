/*
 * Keeps the quantiser's boxes in stacks by extent, so that the widest is found without sorting the
 * boxes. ComputeBounds must run before Insert, because the extent taken from the bounds picks the
 * stack; a box whose bounds change while listed stays in its old stack. TakeHead hands a box out,
 * and SortOnChannel reorders its items in place.
 */
#include "image/colour/ColorBoxList.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

// Channel reads items by byte offset, so the three colours must stay the leading bytes.
static_assert(offsetof(HistogramEntry, green) == 1 && offsetof(HistogramEntry, blue) == 2);
static_assert(offsetof(PixelGroup, green) == 1 && offsetof(PixelGroup, blue) == 2);

// Channel c of an item: its c-th byte.
template <class Item>
inline uint8_t Channel(const Item& item, int c) {
  return reinterpret_cast<const uint8_t*>(&item)[c];
}

template <class Item>
void InsertionSort(Item* items, uint64_t count, int channel) {
  for (uint64_t i = 1; i < count; ++i) {
    const Item v = items[i];
    const uint8_t key = Channel(v, channel);
    uint64_t j = i;
    for (; j > 0 && Channel(items[j - 1], channel) > key; --j) items[j] = items[j - 1];
    items[j] = v;
  }
}

// In-place bucket sort on one byte: linear, where a comparison sort of a large pixel box would
// dominate the whole quantisation.
template <class Item>
void BucketSort(Item* items, uint64_t count, int channel) {
  uint64_t next[256] = {}, end[256];
  for (uint64_t i = 0; i < count; ++i) ++next[Channel(items[i], channel)];
  uint64_t position = 0;
  for (int k = 0; k < 256; ++k) {
    const uint64_t n = next[k];
    next[k] = position;
    position += n;
    end[k] = position;
  }
  // Each item in hand is swapped into the next free place of its own bucket until one for bucket k
  // turns up. Keys 2, 0, 1: the 2 goes to place 2 and frees the 1, which goes to place 1 and frees
  // the 0, which closes the cycle at place 0.
  for (int k = 0; k < 256; ++k) {
    while (next[k] < end[k]) {
      Item v = items[next[k]];
      for (int key = Channel(v, channel); key != k; key = Channel(v, channel)) {
        std::swap(v, items[next[key]++]);
      }
      items[next[k]++] = v;
    }
  }
}

}  // namespace

template <class Item>
int ColorBox<Item>::GetExtent() const {
  int extent = 0;
  for (int c = 0; c < 3; ++c) extent = std::max(extent, max[c] - min[c]);
  return extent;
}

template <class Item>
int ColorBox<Item>::GetWidestChannel() const {
  int widest = 0;
  for (int c = 1; c < 3; ++c) {
    if (max[c] - min[c] > max[widest] - min[widest]) widest = c;
  }
  return widest;
}

template <class Item>
void ColorBox<Item>::ComputeBounds() {
  uint8_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (uint64_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) {
      const uint8_t v = Channel(items[i], c);
      lo[c] = v < lo[c] ? v : lo[c];
      hi[c] = v > hi[c] ? v : hi[c];
    }
  }
  for (int c = 0; c < 3; ++c) {
    // An empty box gets zeros instead of the starting values 255 and 0.
    min[c] = count ? lo[c] : 0;
    max[c] = count ? hi[c] : 0;
  }
}

template <class Item>
void ColorBox<Item>::SortOnChannel(int channel) {
  // The bucket sort sweeps 256 buckets however few the items, which does not pay for small boxes.
  if (count < 64) {
    InsertionSort(items, count, channel);
  } else {
    BucketSort(items, count, channel);
  }
  sortedChannel = channel;
}

template <class Item>
void ColorBoxList<Item>::Clear() {
  for (ColorBox<Item>*& head : boxes) {
    while (head) {
      ColorBox<Item>* next = head->next;
      delete head;
      head = next;
    }
  }
  boxCount = 0;
  widest = -1;
}

template <class Item>
void ColorBoxList<Item>::Insert(ColorBox<Item>* box) {
  const int extent = box->GetExtent();
  box->next = boxes[extent];
  boxes[extent] = box;
  ++boxCount;
  if (extent > widest) widest = extent;
}

// After a removal widest is only an upper bound, so it is lowered here past empty stacks. The
// caller owns the returned box and must delete it or insert it again.
template <class Item>
ColorBox<Item>* ColorBoxList<Item>::TakeHead() {
  while (widest >= 0 && !boxes[widest]) --widest;
  if (widest < 0) return nullptr;
  ColorBox<Item>* box = boxes[widest];
  boxes[widest] = box->next;
  box->next = nullptr;
  --boxCount;
  return box;
}

// The member definitions are visible only here, so another item type needs its own instantiations.
template struct ColorBox<HistogramEntry>;
template struct ColorBox<PixelGroup>;
template class ColorBoxList<HistogramEntry>;
template class ColorBoxList<PixelGroup>;
