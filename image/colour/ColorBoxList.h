// Boxes of colour items for the box-splitting quantiser: each box covers a run of items and
// knows the bounds of their channels.
#pragma once

#include <cstdint>

// One non-empty bin of the 6-bit colour histogram.
struct HistogramEntry {
  uint8_t red = 0;  // channels 0, 1, 2 in this order; 6-bit values 0..63
  uint8_t green = 0;
  uint8_t blue = 0;
  uint64_t pixelCount = 0;
};

// The pixels of one colour at full precision. Pixels of equal colour are interchangeable, so
// a box of pixels is held as its colours and their counts.
struct PixelGroup {
  uint8_t red = 0;  // channels 0, 1, 2 in this order
  uint8_t green = 0;
  uint8_t blue = 0;
  uint32_t pixelCount = 0;
};

template <class Item>
struct ColorBox {
  ColorBox() = default;
  ColorBox(const ColorBox&) = delete;
  ColorBox& operator=(const ColorBox&) = delete;
  ~ColorBox() { delete[] storage; }

  // The largest of max - min over the three channels.
  int GetExtent() const;
  // The channel of the largest max - min; ties go to the lower channel.
  int GetWidestChannel() const;
  // min and max over the box's items.
  void ComputeBounds();
  // Items ascending on one channel's byte (order among equal bytes unspecified).
  void SortOnChannel(int channel);

  ColorBox* next = nullptr;
  Item* items = nullptr;
  uint64_t firstIndex = 0;  // position of the first item in the order of all items
  uint64_t count = 0;
  uint8_t min[3] = {};
  uint8_t max[3] = {};
  int32_t sortedChannel = -1;  // -1: never sorted
  Item* storage = nullptr;     // items owned by the box (array new), or null
};

// The boxes over one array of items, in order of descending extent; among equal extents the
// newest box comes first. The list owns its boxes, not the items.
template <class Item>
class ColorBoxList {
 public:
  ColorBoxList(Item* items, uint64_t itemCount) : items(items), itemCount(itemCount) {}
  ColorBoxList(const ColorBoxList&) = delete;
  ColorBoxList& operator=(const ColorBoxList&) = delete;
  ~ColorBoxList() { Clear(); }

  // Frees every box and leaves the list empty.
  void Clear();
  // Takes ownership of box, whose bounds are set.
  void Insert(ColorBox<Item>* box);
  // The first box (the widest), taken off the list; null when the list is empty.
  ColorBox<Item>* TakeHead();
  uint64_t GetBoxCount() const { return boxCount; }

  // f(box) for every box in list order.
  template <class F>
  void ForEach(const F& f) const {
    for (int e = widest; e >= 0; --e) {
      for (const ColorBox<Item>* box = boxes[e]; box; box = box->next) f(*box);
    }
  }

  Item* items;
  uint64_t itemCount;

 private:
  // One stack per extent: the stacks from the widest extent down, each newest first, are the
  // list order, and an insertion never walks the list.
  ColorBox<Item>* boxes[256] = {};
  uint64_t boxCount = 0;
  int widest = -1;  // highest extent with a box
};

extern template struct ColorBox<HistogramEntry>;
extern template struct ColorBox<PixelGroup>;
extern template class ColorBoxList<HistogramEntry>;
extern template class ColorBoxList<PixelGroup>;
