/*
 * Builds small synthetic images from colour functions and checks the palettes made from them by
 * two reducers, a box-splitting quantiser and an eight-way colour tree. MakeImage feeds Quantise
 * or Generate, which fill a ColorPalette; Entries turns that into plain 0xRRGGBB words for
 * comparison, and NearestEntryError measures it against the picture. A result of 0 means a palette
 * was made, 1 that the handler cancelled, 2 that the source has no pixels; after 1 or 2 the
 * palette must be as it was. Where tests loop over methods 0 and 1, 0 is the tree and 1 the boxes.
 * PlainColourTree is a slow second tree that supplies the expected entries and their order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "image/colour/ColorBoxList.h"
#include "image/colour/ColorOctree.h"
#include "image/colour/GenerateColorPalette.h"
#include "image/colour/MedianCutQuantizer.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "tests/image/ImageTestUtil.h"

namespace {

using imagetest::CancellingHandler;

// The colour function runs once per pixel in writing order, x fastest: with w = 17, i = 20 gives x
// = 3, y = 1. Functions that draw random numbers rely on this order to give the same picture each
// time. Colours are passed as 0xAARRGGBB words and the writer stores them in the image's own
// format, so narrow formats may lose bits.
LImageBuffer MakeImage(int format, int w, int h, const std::function<uint32_t(int, int)>& colour) {
  LImageBuffer image;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns an image.
  EXPECT_TRUE(image.Create(w, h, format));
  LImagePixelWriter out(image, 0);
  for (int i = 0; out.HasMore(); out.Next(), ++i) {
    const uint32_t c = colour(i % w, i / w);
    out.SetPixel(&c);
  }
  return image;
}

// Smooth colour fields with a little grain, like a photograph.
LImageBuffer MakePhotoLike(int format, int w, int h) {
  // A fixed seed keeps the grain the same on every call, so images of equal size and format can be
  // compared between tests.
  std::mt19937 random(11);
  return MakeImage(format, w, h, [&](int x, int y) -> uint32_t {
    auto channel = [&](double v) {
      // random() % 9 - 4 gives a grain of -4 to 4. The cast to int comes before the subtraction,
      // so the offset can go below zero instead of wrapping round as unsigned.
      return static_cast<uint32_t>(std::clamp(v + static_cast<int>(random() % 9) - 4, 0.0, 255.0));
    };
    const uint32_t r = channel(128 + 110 * std::sin(x / 23.0 + y / 41.0));
    const uint32_t g = channel(120 + 90 * std::cos(x / 31.0 - y / 17.0));
    const uint32_t b = channel(128 + 80 * std::sin((x + y) / 29.0) * std::cos(y / 50.0));
    return 0xFF000000 | r << 16 | g << 8 | b;
  });
}

// Masks the alpha byte away, so opaque and transparent entries of one colour look the same here;
// tests of transparency use GetColour directly. The order of the entries is kept, and several
// tests compare it.
std::vector<uint32_t> Entries(const ColorPalette& palette) {
  std::vector<uint32_t> words;
  for (uint64_t i = 0; i < palette.count; ++i) words.push_back(palette.GetColour(i) & 0xFFFFFF);
  return words;
}

int Generate(const LImageBuffer& image, uint64_t colours, int method, bool ignoreTransparency,
             ColorPalette& palette, LProgressHandler* progress = nullptr) {
  return GenerateColorPalette(
      progress, PaletteRequest(&image, colours, &palette, method, ignoreTransparency));
}

struct MappingError {
  int largest = 0;    // largest channel difference between a pixel and its nearest entry
  double mean = 0.0;  // mean squared channel difference
};
// The nearest entry is the one with the smallest sum of squared channel differences, and the first
// wins a tie. The image needs at least one pixel, since the mean divides by the pixel count.
MappingError NearestEntryError(const LImageBuffer& image, const ColorPalette& palette) {
  const std::vector<uint32_t> entries = Entries(palette);
  MappingError error;
  uint64_t n = 0;
  for (LImagePixelReader in(image, 0); in.HasMore(); in.Next(), ++n) {
    const uint32_t c = in.GetPixel();
    // The start value lies above any possible sum, 3 * 255 * 255 = 195075, so the first entry is
    // always taken. With no entries at all, largest stays 0 and only the mean shows it; tests that
    // read largest therefore also check the count or rely on a wanted count above 0.
    int best = 1 << 30, bestLargest = 0;
    for (uint32_t e : entries) {
      int d = 0, largest = 0;
      for (int shift : {0, 8, 16}) {
        const int diff = std::abs(int(c >> shift & 255) - int(e >> shift & 255));
        d += diff * diff;
        largest = std::max(largest, diff);
      }
      if (d < best) {
        best = d;
        bestLargest = largest;
      }
    }
    error.mean += best;
    error.largest = std::max(error.largest, bestLargest);
  }
  // best sums three channels, hence 3 * n: an image whose pixels are all off by 2 in every channel
  // has a mean of 12 * n / (3 * n) = 4.
  error.mean /= 3.0 * static_cast<double>(n);
  return error;
}

// Uses a new quantiser for each call, so nothing carries over between calls; reuse of one object
// is tested on its own below. It goes round GenerateColorPalette, so no method is chosen.
int Quantise(const LImageBuffer& image, uint64_t maxColors, ColorPalette& palette,
             bool ignoreTransparency = false, LProgressHandler* progress = nullptr) {
  MedianCutQuantizer quantizer;
  quantizer.image = &image;
  quantizer.maxColors = maxColors;
  quantizer.ignoreTransparency = ignoreTransparency;
  return quantizer.Generate(progress, palette);
}

class RecordingHandler : public CancellingHandler {
 public:
  // The huge poll number keeps cancellation out of reach, so a call with this handler ends by its
  // own result.
  RecordingHandler() : CancellingHandler(1 << 30) {}
  void ShowMessage(const char* text) override { messages.push_back(text); }
  void SetStatusText(const char* text, int line) override {
    status.push_back(std::to_string(line) + " " + text);
  }
  std::vector<std::string> messages, status;
};

// Box splitting.

TEST(ColorBoxList, KeepsWidestFirstAndNewestFirstAmongEquals) {
  std::vector<PixelGroup> items(4);
  ColorBoxList<PixelGroup> list(items.data(), items.size());
  // Boxes 0 and 2 share extent 5. Box 2 goes in later and must come out ahead of box 0, which
  // gives the order 4, 2, 0, 1, 3 for extents 9, 5, 5, 3, 0.
  const int extents[] = {5, 3, 5, 0, 9};
  for (int i = 0; i < 5; ++i) {
    auto* box = new ColorBox<PixelGroup>;
    box->firstIndex = i;
    box->max[1] = static_cast<uint8_t>(extents[i]);
    list.Insert(box);
  }
  std::vector<uint64_t> order;
  list.ForEach([&](const ColorBox<PixelGroup>& box) { order.push_back(box.firstIndex); });
  EXPECT_EQ(order, (std::vector<uint64_t>{4, 2, 0, 1, 3}));
  // TakeHead unlinks the box and hands it to the caller, who must delete it; the count falls from
  // 5 to 4. On an empty list it returns null, as checked at the end.
  ColorBox<PixelGroup>* head = list.TakeHead();
  EXPECT_EQ(head->firstIndex, 4u);
  delete head;
  EXPECT_EQ(list.GetBoxCount(), 4u);
  list.Clear();
  EXPECT_EQ(list.GetBoxCount(), 0u);
  EXPECT_EQ(list.TakeHead(), nullptr);
}

TEST(ColorBox, SortsOnOneChannelAndKeepsTheItems) {
  std::mt19937 random(7);
  for (uint64_t count : {2u, 63u, 64u, 5000u}) {
    for (int channel = 0; channel < 3; ++channel) {
      std::vector<PixelGroup> items(count);
      for (PixelGroup& p : items) {
        // The second value has only 7 possible results, so with 5000 items that channel is full of
        // ties, while the other two spread over all 256 values.
        p = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random() % 7),
             static_cast<uint8_t>(random())};
      }
      auto key = [](const PixelGroup& p) { return p.red << 16 | p.green << 8 | p.blue; };
      // A multiset counts repeats, so an item that was lost while another was doubled shows up
      // even when both colours still occur. The key packs all three channels, which also catches
      // channels swapped between items.
      std::multiset<int> before;
      for (const PixelGroup& p : items) before.insert(key(p));
      ColorBox<PixelGroup> box;
      box.items = items.data();
      box.count = count;
      box.SortOnChannel(channel);
      std::multiset<int> after;
      for (const PixelGroup& p : items) after.insert(key(p));
      SCOPED_TRACE(testing::Message() << count << " items, channel " << channel);
      EXPECT_EQ(before, after);
      EXPECT_EQ(box.sortedChannel, channel);
      EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [&](auto& a, auto& b) {
        // Channel numbers are byte offsets into PixelGroup, so this holds only while the three
        // colour bytes are its first members.
        return reinterpret_cast<const uint8_t*>(&a)[channel] <
               reinterpret_cast<const uint8_t*>(&b)[channel];
      }));
    }
  }
}

// Up to maxColors distinct 6-bit colours: the pixels themselves are split, so colours keep
// their low bits, and equal means are dropped.
TEST(Quantiser, FewColoursKeepFullPrecision) {
  struct Case {
    std::vector<uint32_t> colours;
    uint64_t maxColors;
    std::vector<uint32_t> expected;  // as a set
  };
  const Case cases[] = {
      {{0x123457}, 256, {0x123457}},
      {{0x010203, 0xFDFEFF, 0x808181}, 256, {0x010203, 0xFDFEFF, 0x808181}},
      {{0x000000, 0x010101}, 256, {0x000000, 0x010101}},  // one 6-bit bin, two colours
      {{0x000000, 0x010101}, 1, {0x000000}},              // one box: the rounded mean of 0 and 1
      // 115 black, 38 blue: the cut after 77 pixels leaves 38 black beside the blue.
      {{0x000000, 0x000000, 0x000000, 0x0000FF}, 2, {0x000000, 0x000080}},
      // Never an empty palette: one box, the count-weighted mean of the two 6-bit colours.
      {{0x102030, 0xF0E0D0}, 0, {0x7F7F7F}},
      // One 6-bit colour is still more than 0: its histogram entry, without the low bits.
      {{0xFFFFFF}, 0, {0xFCFCFC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.colours.size() << " colours, " << c.maxColors << " wanted");
    // 17 * 9 = 153 pixels is an odd number, so with two colours the first gets 77 pixels and the
    // second 76. Hence 0x000000 and 0x010101 in one box average 76 / 153 = 0.497, rounded to 0,
    // and red in the 0x7F7F7F case is (77 * 16 + 76 * 240) / 153 = 127.3. In the black and blue
    // case, 38 blue beside 38 black average 127.5, rounded up to 0x80.
    const LImageBuffer image = MakeImage(PixelFormatBGR24, 17, 9, [&](int x, int y) {
      return 0xFF000000 | c.colours[(x + y) % c.colours.size()];
    });
    ColorPalette palette;
    ASSERT_EQ(Quantise(image, c.maxColors, palette), 0);
    const std::vector<uint32_t> got = Entries(palette);
    EXPECT_EQ(std::set<uint32_t>(got.begin(), got.end()),
              std::set<uint32_t>(c.expected.begin(), c.expected.end()));
    // Comparing sets hides repeated entries; the size check catches them.
    EXPECT_EQ(got.size(), c.expected.size());
    EXPECT_FALSE(palette.HasTransparentEntry());
  }
}

// 4096 colours in 256 bins: 5000 wanted keeps every colour exactly (duplicates found through the
// table of all colours), 300 wanted gives 300 boxes at most.
TEST(Quantiser, LargePalettesAtFullPrecision) {
  const LImageBuffer image = MakeImage(PixelFormatBGRA32, 64, 64, [](int x, int y) -> uint32_t {
    // Each 4 by 4 block of pixels is one bin, and the place inside the block gives the low bits.
    // Pixel (5, 6) has bin 17 and low 6, so red is 16 + 2 = 18, green 16 + 1 = 17 and blue 68.
    // Inside a bin red and green vary by 0 to 3 and blue not at all, so all 16 colours share their
    // upper six bits.
    const int bin = (x / 4) * 16 + y / 4, low = (x % 4) * 4 + y % 4;
    return 0xFF000000 | ((bin & 15) * 16 + (low & 3)) << 16 | ((bin >> 4) * 16 + (low >> 2)) << 8 |
           (bin * 4 % 256);
  });
  std::set<uint32_t> distinct;
  for (LImagePixelReader in(image, 0); in.HasMore(); in.Next())
    distinct.insert(in.GetPixel() & 0xFFFFFF);
  ASSERT_EQ(distinct.size(), 4096u);
  ColorPalette all, some;
  ASSERT_EQ(Quantise(image, 5000, all), 0);
  const std::vector<uint32_t> entries = Entries(all);
  EXPECT_EQ(std::set<uint32_t>(entries.begin(), entries.end()), distinct);
  EXPECT_EQ(entries.size(), 4096u);
  ASSERT_EQ(Quantise(image, 300, some), 0);
  EXPECT_LE(some.count, 300u);
  EXPECT_GE(some.count, 256u);
  // Colours of one bin differ by at most 3 in a channel, so an entry made from a single bin meets
  // this limit. Different bins lie about 16 apart in red or green, so an average over two of them
  // would generally miss it.
  EXPECT_LE(NearestEntryError(image, some).largest, 3);
}

// More 6-bit colours than wanted: entries are means of the 6-bit values, so the low two bits of
// the image play no part and white alone in its box reads 252.
TEST(Quantiser, ManyColoursIgnoreTheLowBits) {
  // 2048 distinct colours on the left, white on two thirds of the pixels.
  auto colour = [](int x, int y) -> uint32_t {
    // The left part never reaches white, as its red stops at 31 * 8 = 248, so the white entry can
    // come only from these pixels.
    if (x >= 32) return 0xFFFFFFFF;
    return 0xFF000000 | (x * 8) << 16 | (y * 4) << 8 | ((x * y * 4) & 0xFF);
  };
  const LImageBuffer image = MakeImage(PixelFormatBGRA32, 96, 64, colour);
  const LImageBuffer noisy = MakeImage(PixelFormatBGRA32, 96, 64, [&](int x, int y) {
    // The channels on the left are multiples of 4, so the OR fills just their two low bits with 0
    // to 3 and cannot carry into the next bit. White has those bits set already and does not
    // change.
    return colour(x, y) | ((x * 7 + y * 3) % 4) * 0x010101;
  });
  for (uint64_t wanted : {256u, 16u}) {
    ColorPalette palette, noisyPalette;
    ASSERT_EQ(Quantise(image, wanted, palette), 0);
    ASSERT_EQ(Quantise(noisy, wanted, noisyPalette), 0);
    EXPECT_EQ(palette.count, wanted);
    const std::vector<uint32_t> entries = Entries(palette);
    // Compares the lists in order, so the noise may change neither a colour nor the sequence in
    // which boxes were split.
    EXPECT_EQ(entries, Entries(noisyPalette));
    EXPECT_NE(std::find(entries.begin(), entries.end(), 0xFCFCFC), entries.end());
  }
}

TEST(Quantiser, GradientStaysWithinBoundedError) {
  const LImageBuffer gradient = MakeImage(PixelFormatBGR24, 256, 4, [](int x, int) -> uint32_t {
    // The gradient has exactly 64 six-bit colours: red falls in bin x / 4, green in 63 - x / 4 and
    // blue in 16 + x / 8, so all three are fixed by x / 4. That is why 63 wanted takes the
    // histogram and 64 or more the pixels.
    return 0xFF000000 | x << 16 | (255 - x) << 8 | (64 + x / 2);
  });
  struct Case {
    uint64_t wanted;
    int maxError;
  };
  // Below 64 wanted the 6-bit histogram is split (its 4-step bins add up to 4 more); from 64 on
  // the 256 pixels are split at full precision.
  for (const Case& c :
       {Case{4, 40}, Case{8, 20}, Case{16, 12}, Case{63, 7}, Case{128, 1}, Case{256, 0}}) {
    SCOPED_TRACE(testing::Message() << c.wanted << " colours");
    ColorPalette palette;
    ASSERT_EQ(Quantise(gradient, c.wanted, palette), 0);
    EXPECT_LE(palette.count, c.wanted);
    // Guards against stopping the splits too early, which the error limits for small counts might
    // let through: 4 wanted needs at least 2 entries, 63 needs 31, and 128 or 256 need 32.
    EXPECT_GE(palette.count, std::min<uint64_t>(c.wanted, 64) / 2);
    EXPECT_LE(NearestEntryError(gradient, palette).largest, c.maxError);
  }
}

// Every poll that reports cancellation gives 1 and leaves the old entries; the polls end.
TEST(Quantiser, CancellationKeepsThePalette) {
  const LImageBuffer few = MakeImage(PixelFormatBGRA32, 64, 64, [](int x, int) -> uint32_t {
    return x % 2 ? 0xFF102030 : 0xFFA0B0C0;
  });
  const LImageBuffer many = MakeImage(PixelFormatBGRA32, 64, 64, [](int x, int y) -> uint32_t {
    return 0xFF000000 | (x * 4) << 16 | (y * 4) << 8 | ((x ^ y) * 4);
  });
  // The two images take different ways through the quantiser: the first has 2 six-bit colours,
  // below the 100 wanted, so its pixels are split; the second has 4096, so the histogram is.
  for (const LImageBuffer* image : {&few, &many}) {
    ColorPalette palette;
    ASSERT_EQ(Quantise(*image, 2, palette), 0);
    const uint8_t* oldEntries = palette.entries;
    const std::vector<uint32_t> oldColours = Entries(palette);
    int from = 0;
    for (; from < 2000; ++from) {
      // Each round lets one more poll pass before cancelling, so every poll gets its turn to stop
      // the work. The first round that finishes with 0 replaces the palette and must end the loop,
      // since the old entries are gone by then.
      CancellingHandler handler(from);
      const int result = Quantise(*image, 100, palette, false, &handler);
      if (result == 0) break;
      ASSERT_EQ(result, 1) << "poll " << from;
      // The equal pointer shows that the entry array was not replaced, the equal colours that it
      // was not written into.
      EXPECT_EQ(palette.entries, oldEntries);
      EXPECT_EQ(Entries(palette), oldColours);
    }
    EXPECT_GT(from, 3);
    EXPECT_LT(from, 2000);
  }
}

TEST(Quantiser, SecondCallSplitsTheSameColoursAgain) {
  const LImageBuffer image = MakeImage(PixelFormatBGRA32, 80, 60, [](int x, int y) -> uint32_t {
    return 0xFF000000 | (x * 3) << 16 | (y * 4) << 8 | ((x * y) & 0xFF);
  });
  MedianCutQuantizer quantizer;
  quantizer.image = &image;
  quantizer.maxColors = 50;
  ColorPalette first, second, fewer;
  ASSERT_EQ(quantizer.Generate(nullptr, first), 0);
  // Both runs use one quantiser, so whatever the first leaves in the object must not change the
  // second. The later run with 8 then shows that a smaller limit takes effect without setting the
  // image again.
  ASSERT_EQ(quantizer.Generate(nullptr, second), 0);
  EXPECT_EQ(Entries(first), Entries(second));
  quantizer.maxColors = 8;
  ASSERT_EQ(quantizer.Generate(nullptr, fewer), 0);
  EXPECT_EQ(fewer.count, 8u);
}

TEST(Quantiser, SourcesWithoutPixelsFail) {
  LImageBuffer empty;
  LImageBuffer described(LImageFormat(PixelFormatBGRA32, 0, 5), false);
  ColorPalette palette;
  EXPECT_EQ(Quantise(empty, 16, palette), 2);
  EXPECT_EQ(Quantise(described, 16, palette), 2);
  // The image pointer is left as constructed here, and the result must be the same code 2 as for
  // an image without pixels.
  MedianCutQuantizer unset;
  EXPECT_EQ(unset.Generate(nullptr, palette), 2);
  EXPECT_EQ(palette.count, 0u);
}

// Palette generation.

// The colour tree as plainly as it can be written: one pixel at a time, a node's children made
// when it first needs one, and at every merge a candidate list built anew and kept sorted by
// inserting each candidate at its place.
class PlainColourTree {
 public:
  explicit PlainColourTree(uint64_t maxColors) : maxColors(maxColors) {}

  // Insert runs first and leaves grows only when it made a leaf. The tree may overshoot by 256
  // before it is cut back to maxColors: with 16 wanted, the 273rd leaf sets off a merge. When
  // merges happen decides which colours are averaged, so this margin is part of the expected
  // result.
  void Add(uint32_t word) {
    const Colour c = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16)};
    if (Insert(root, c, 0) && ++leaves > maxColors + 256) Reduce();
  }

  // The leaves' colours as 0xRRGGBB, depth first.
  std::vector<uint32_t> Palette() {
    Reduce();
    std::vector<uint32_t> out;
    Write(root, out);
    return out;
  }

 private:
  using Colour = std::array<uint8_t, 3>;  // blue, green, red
  // A node is either a leaf with count above 0 or an inner node with count 0; only a node just
  // made and an empty root have neither count nor children. A leaf may still own a child array
  // whose slots are all null, left over from a merge.
  struct Node {
    Colour colour{};
    uint64_t count = 0;  // above 0: a leaf
    std::unique_ptr<std::unique_ptr<Node>[]> children;
  };
  struct Candidate {
    Node* node;
    uint64_t depth;
    uint64_t weight;
  };

  // Takes one bit of each channel, the highest at depth 0 and the lowest at depth 7, with red
  // weighing 4, green 2 and blue 1. At depth 0 pure red goes to child 4 and white to child 7.
  // Depth 8 would shift by a negative amount, so Insert stops before that.
  static int ChildIndex(const Colour& c, int depth) {
    const int b = 7 - depth;
    return (c[2] >> b & 1) << 2 | (c[1] >> b & 1) << 1 | (c[0] >> b & 1);
  }
  // Looks at the slots and not just the array, because a merged node keeps its array with every
  // slot empty.
  static bool HasChild(const Node& node) {
    if (!node.children) return false;
    for (int i = 0; i < 8; ++i) {
      if (node.children[i]) return true;
    }
    return false;
  }

  // True when a new leaf was made.
  static bool Insert(Node& node, const Colour& c, int depth) {
    // All eight bits are used up, so everything that arrives here has the same colour. This test
    // must come first, as there is no further child to index.
    if (depth == 8) {
      node.colour = c;
      ++node.count;
      return false;
    }
    if (node.count > 0 && node.colour == c) {
      ++node.count;
      return false;
    }
    // A leaf that meets another colour first moves its own colour and count one level down and
    // becomes an inner node. If both colours fall into the same child, the recursion repeats this
    // until they part. The move leaves the number of leaves unchanged, so only the new colour is
    // counted.
    if (node.count > 0) {
      if (!node.children) node.children = std::make_unique<std::unique_ptr<Node>[]>(8);
      auto moved = std::make_unique<Node>();
      moved->colour = node.colour;
      moved->count = node.count;
      node.children[ChildIndex(node.colour, depth)] = std::move(moved);
      node.count = 0;
    }
    if (!HasChild(node)) {
      node.colour = c;
      node.count = 1;
      return true;
    }
    std::unique_ptr<Node>& child = node.children[ChildIndex(c, depth)];
    if (child) return Insert(*child, c, depth + 1);
    child = std::make_unique<Node>();
    // The result is dropped on purpose: at depth 8 Insert returns false even for a node just made,
    // yet a leaf was added, so true is returned here.
    Insert(*child, c, depth + 1);
    return true;
  }

  // The number of pixels below a node. A merge keeps this sum, so weights taken before a round of
  // merges stay right during it.
  static uint64_t Weight(const Node& node) {
    if (node.count > 0) return node.count;
    uint64_t sum = 0;
    for (int i = 0; node.children && i < 8; ++i) {
      if (node.children[i]) sum += Weight(*node.children[i]);
    }
    return sum;
  }
  static uint64_t CountLeaves(const Node& node) {
    if (node.count > 0) return 1;
    uint64_t n = 0;
    for (int i = 0; node.children && i < 8; ++i) {
      if (node.children[i]) n += CountLeaves(*node.children[i]);
    }
    return n;
  }

  // Ascending weight; among equal weights the deeper first; else in the order of insertion.
  static void Collect(Node& node, uint64_t depth, std::vector<Candidate>& list) {
    for (int i = 0; node.children && i < 8; ++i) {
      Node* child = node.children[i].get();
      if (!child || child->count > 0) continue;
      const Candidate c{child, depth + 1, Weight(*child)};
      auto at = list.begin();
      // Walks past lighter nodes and past equals that are at least as deep. A node of weight 5 at
      // depth 3 thus goes before one of weight 5 at depth 2, but after one at its own depth.
      while (at != list.end() &&
             (at->weight < c.weight || (at->weight == c.weight && at->depth >= c.depth))) {
        ++at;
      }
      list.insert(at, c);
      Collect(*child, depth + 1, list);
    }
  }

  // Turns a whole subtree into one leaf, children first. Each child's mean counts the same however
  // many leaves or pixels it stood for: a child merged from 10 and 20 gives 15, and with a sibling
  // of 40 the result is 55 / 2 = 27, not the 23 of a flat mean. A leaf has no children, so it
  // keeps its colour and count.
  static void Collapse(Node& node) {
    uint32_t sum[3] = {}, n = 0;
    for (int i = 0; node.children && i < 8; ++i) {
      Node* child = node.children[i].get();
      if (!child) continue;
      Collapse(*child);
      node.count += child->count;
      for (int k = 0; k < 3; ++k) sum[k] += child->colour[k];
      ++n;
    }
    if (n > 0) {
      for (int k = 0; k < 3; ++k) node.colour[k] = static_cast<uint8_t>(sum[k] / n);
    }
    for (int i = 0; node.children && i < 8; ++i) node.children[i].reset();
  }

  void Reduce() {
    if (leaves <= maxColors) return;
    std::vector<Candidate> list;
    Collect(root, 0, list);
    // Collapse frees the nodes beneath a candidate, yet no later pointer dangles, because those
    // nodes stand earlier in the list. The list is built once per call, as merging makes no new
    // inner nodes.
    for (const Candidate& c : list) {
      if (leaves <= maxColors) break;
      const uint64_t n = CountLeaves(*c.node);
      Collapse(*c.node);
      // n leaves become one. Along a chain with a single leaf n is 1, so the colour moves up a
      // level and the count stays.
      leaves = leaves - n + 1;
    }
  }

  static void Write(const Node& node, std::vector<uint32_t>& out) {
    if (node.count > 0) {
      out.push_back(uint32_t{node.colour[2]} << 16 | uint32_t{node.colour[1]} << 8 |
                    node.colour[0]);
      return;
    }
    for (int i = 0; node.children && i < 8; ++i) {
      if (node.children[i]) Write(*node.children[i], out);
    }
  }

  uint64_t maxColors;
  uint64_t leaves = 0;
  Node root;
};

// Black with alpha 0 and white, two colours wanted by the tree: one is kept free for the
// transparent entry, but the two leaves hang below the root, which never merges.
TEST(Palette, TreeKeepsRootLeavesAndAppendsTheTransparentEntry) {
  const LImageBuffer image = MakeImage(
      PixelFormatBGRA32, 2, 1, [](int x, int) -> uint32_t { return x ? 0xFFFFFFFF : 0x00000000; });
  ColorPalette palette;
  // The transparent pixel also enters the tree with its own colour, black, so black appears twice:
  // as a leaf and as the appended entry at index 2. Here the palette ends with 3 entries although
  // 2 were wanted.
  ASSERT_EQ(Generate(image, 2, PaletteRequest::MethodColourTree, false, palette), 0);
  EXPECT_EQ(Entries(palette), (std::vector<uint32_t>{0x000000, 0xFFFFFF, 0x000000}));
  EXPECT_EQ(palette.transparentIndex, 2u);
}

TEST(Palette, SingleColourGivesOneEntry) {
  for (int method : {0, 1}) {
    for (int format : {PixelFormatBGRA32, PixelFormatBGR24, PixelFormatRGB565, PixelFormatRGBA32}) {
      SCOPED_TRACE(testing::Message() << "method " << method << " format " << format);
      const LImageBuffer image = MakeImage(format, 31, 7, [](int, int) { return 0xFF2A6BD3u; });
      // The expected colour is read back from the image, since a 16-bit format cannot hold
      // 0x2A6BD3 exactly.
      const uint32_t stored = LImagePixelReader(image, 0).GetPixel() & 0xFFFFFF;
      ColorPalette palette;
      ASSERT_EQ(Generate(image, 256, method, false, palette), 0);
      EXPECT_EQ(Entries(palette), std::vector<uint32_t>{stored});
      EXPECT_FALSE(palette.HasTransparentEntry());
    }
  }
}

// The transparent entry holds the mean colour of the alpha-0 pixels and never takes the palette
// past the count asked for, whatever format carries the alpha; without alpha nothing is
// reserved.
TEST(Palette, TransparentEntryStaysWithinTheCount) {
  struct Case {
    int format;
    bool ignoreTransparency;
    bool expectEntry;
  };
  const Case cases[] = {
      {PixelFormatBGRA32, false, true},  {PixelFormatBGRA32, true, false},
      {PixelFormatRGBA32, false, true},  {PixelFormatARGB1555, false, true},
      {PixelFormatBGR24, false, false},  {PixelFormatRGB24, false, false},
      {PixelFormatIndex8, false, false},  // a byte image reads with alpha 0 yet has no alpha
  };
  const LImageBuffer photo = MakePhotoLike(PixelFormatBGRA32, 120, 80);
  const uint32_t* photoWords = reinterpret_cast<const uint32_t*>(photo.GetPixels());
  for (int method : {0, 1}) {
    for (bool photoLike : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << method << " format " << c.format
                                        << (photoLike ? " photo-like" : " two colours"));
        const LImageBuffer image = MakeImage(c.format, 120, 80, [&](int x, int y) -> uint32_t {
          // The top ten rows hold 600 pixels each of two colours with alpha 0. Their mean is (0x20
          // + 0x40) / 2 = 0x30 in red, and likewise 0x50 and 0x70, which gives the 0x305070
          // expected below.
          if (y < 10) return x < 60 ? 0x00204060 : 0x00406080;
          if (photoLike) return photoWords[y * 120 + x];
          return (x + y) % 2 ? 0xFFFF0000 : 0xFF00FF00;
        });
        ColorPalette palette;
        // A stale index would make a palette without a transparent entry look as if it had one, so
        // generation must reset it.
        palette.transparentIndex = 9;  // left from an earlier use
        ASSERT_EQ(Generate(image, 256, method, c.ignoreTransparency, palette), 0);
        EXPECT_LE(palette.count, 256u);
        if (photoLike && c.format != PixelFormatIndex8) {
          EXPECT_GE(palette.count, 200u);  // a byte image holds one channel only
        }
        ASSERT_EQ(palette.HasTransparentEntry(), c.expectEntry);
        if (!c.expectEntry) continue;
        EXPECT_EQ(palette.transparentIndex, palette.count - 1);
        // Five bits per channel cannot store these colours exactly, so the exact mean is checked
        // only for the other formats.
        if (c.format != PixelFormatARGB1555) {
          EXPECT_EQ(palette.GetColour(palette.transparentIndex), 0xFF305070u);
        }
      }
    }
  }
}

// A million transparent pixels of one colour: float sums would drift to 197.
TEST(Palette, LargeTransparentAreaKeepsItsColour) {
  const LImageBuffer image = MakeImage(PixelFormatBGRA32, 1000, 1000, [](int x, int y) -> uint32_t {
    // 999999 pixels of 200 add up to about 200 million, far past 2^24, from where a float no
    // longer holds every whole number. The single opaque pixel keeps the picture from being wholly
    // transparent.
    return x == 0 && y == 0 ? 0xFF112233 : 0x00C8C8C8;
  });
  for (int method : {0, 1}) {
    ColorPalette palette;
    ASSERT_EQ(Generate(image, 16, method, false, palette), 0);
    ASSERT_TRUE(palette.HasTransparentEntry());
    EXPECT_EQ(palette.GetColour(palette.transparentIndex), 0xFFC8C8C8) << "method " << method;
  }
}

// Merging takes the lightest, deepest subtree first and averages its leaves without weights.
TEST(Palette, TreeMergesTheLightestSubtreeUnweighted) {
  // 1000 red, 1000 green, 100 of blue 200 and 1 of blue 202 (they part at bit 1).
  const LImageBuffer image = MakeImage(PixelFormatBGR24, 2101, 1, [](int x, int) -> uint32_t {
    // Red and green are leaves directly below the root and cannot merge, so the blue pair must.
    // Its plain mean is (200 + 202) / 2 = 201, or 0xC9; weighted by pixels it would be 200, or
    // 0xC8. The entries come out in child order: blue 1, green 2, red 4.
    return x < 1000 ? 0xFFFF0000 : x < 2000 ? 0xFF00FF00 : x < 2100 ? 0xFF0000C8 : 0xFF0000CA;
  });
  ColorPalette palette;
  ASSERT_EQ(Generate(image, 3, PaletteRequest::MethodColourTree, false, palette), 0);
  EXPECT_EQ(Entries(palette), (std::vector<uint32_t>{0x0000C9, 0x00FF00, 0xFF0000}));
}

// The tree against the plain reference above, on images that merge many times: entries and
// their order must be the same. Runs (added at once), colours that differ only in low bits
// (leaves eight levels down), and colours far apart with long single-child chains between them.
TEST(Palette, TreeMatchesThePlainOrderOfWork) {
  const int w = 160, h = 120;
  const LImageBuffer photo = MakePhotoLike(PixelFormatBGRA32, w, h);
  const uint32_t* photoWords = reinterpret_cast<const uint32_t*>(photo.GetPixels());
  struct Source {
    const char* name;
    std::function<uint32_t(std::mt19937&)> next;
  };
  uint32_t run = 0;
  // The lambdas below capture run, left and i by reference. The fill loop must count with this i,
  // because the photo source reads it to find its pixel.
  int left = 0, i = 0;
  const Source sources[] = {
      {"noise", [](std::mt19937& r) { return r() & 0xFFFFFF; }},
      {"photo-like", [&](std::mt19937&) { return photoWords[i] & 0xFFFFFF; }},
      {"runs",
       [&](std::mt19937& r) {
         // left is drawn from 0 to 11, so a run is 1 to 12 pixels long. The mask is needed because
         // 299 * 0x010305 goes beyond 24 bits.
         if (left-- <= 0) run = (r() % 300) * 0x010305 & 0xFFFFFF, left = r() % 12;
         return run;
       }},
      {"low bits", [](std::mt19937& r) { return 0x787878 + (r() & 0x0F0F0F); }},
      {"far apart", [](std::mt19937& r) { return (r() & 0xC0C0C0) | (r() % 3) * 0x010001; }},
  };
  for (const Source& source : sources) {
    std::mt19937 random(9);
    std::vector<uint32_t> words(w * h);
    for (i = 0; i < w * h; ++i) words[i] = source.next(random);
    const LImageBuffer image = MakeImage(
        PixelFormatBGR24, w, h, [&](int x, int y) { return 0xFF000000 | words[y * w + x]; });
    for (uint64_t wanted : {1u, 2u, 5u, 16u, 64u, 255u, 256u, 1000u}) {
      SCOPED_TRACE(testing::Message() << source.name << ", " << wanted << " colours");
      PlainColourTree plain(wanted);
      for (const uint32_t word : words) plain.Add(word);
      ColorPalette palette;
      ASSERT_EQ(Generate(image, wanted, PaletteRequest::MethodColourTree, false, palette), 0);
      // The plain tree is built anew for each count, because its merges depend on maxColors from
      // the first overshoot on.
      EXPECT_EQ(Entries(palette), plain.Palette());
    }
  }
}

TEST(Palette, TreeMayKeepUpToEightColours) {
  const LImageBuffer image = MakePhotoLike(PixelFormatBGR24, 160, 100);
  for (uint64_t wanted : {1u, 4u}) {
    ColorPalette palette;
    ASSERT_EQ(Generate(image, wanted, PaletteRequest::MethodColourTree, false, palette), 0);
    EXPECT_GE(palette.count, wanted);
    // Each of the root's eight children can end as a leaf, and nothing merges those, so even 1
    // wanted may give 8.
    EXPECT_LE(palette.count, 8u);
  }
}

TEST(Palette, HugeCountsKeepEveryColour) {
  const LImageBuffer image = MakeImage(PixelFormatBGR24, 64, 64, [](int x, int y) -> uint32_t {
    return 0xFF000000 | (x * 4 + y % 4) << 16 | (y * 4 + x % 3) << 8 | ((x * y) & 0xFF);
  });
  std::set<uint32_t> distinct;
  for (LImagePixelReader in(image, 0); in.HasMore(); in.Next())
    distinct.insert(in.GetPixel() & 0xFFFFFF);
  for (int method : {0, 1}) {
    ColorPalette palette;
    // No array of 2^40 entries could be made, so the work must be sized by the colours present.
    // The shift starts from a 64-bit 1, as an int cannot be shifted by 40.
    ASSERT_EQ(Generate(image, uint64_t{1} << 40, method, false, palette), 0);
    const std::vector<uint32_t> entries = Entries(palette);
    EXPECT_EQ(std::set<uint32_t>(entries.begin(), entries.end()), distinct) << "method " << method;
    EXPECT_EQ(entries.size(), distinct.size());
  }
}

// Runs of one colour enter the tree at once; the tree must end as with one pixel at a time,
// also when merges happen in the middle of a run.
TEST(Palette, RunsBuildTheSameTreeAsSinglePixels) {
  std::mt19937 random(5);
  std::vector<uint32_t> words;
  while (words.size() < 600 * 200) {
    const uint32_t c = 0xFF000000 | (random() & 0xFFFFFF);
    // The last run may carry words past 600 * 200; the image and the pixel loop both use just the
    // first 120000.
    words.insert(words.end(), 1 + random() % 9, c);
  }
  const LImageBuffer image =
      MakeImage(PixelFormatBGRA32, 600, 200, [&](int x, int y) { return words[y * 600 + x]; });
  for (uint64_t wanted : {16u, 255u}) {
    ColorPalette fromRuns, fromPixels;
    // Transparency is ignored so that no entry is held back, which gives this tree the same limit
    // as the one built by hand below with empty sums.
    ASSERT_EQ(Generate(image, wanted, PaletteRequest::MethodColourTree, true, fromRuns), 0);
    ColorOctree tree(wanted);
    for (size_t i = 0; i < 600 * 200; ++i) {
      const uint32_t w = words[i];
      ASSERT_TRUE(tree.AddColor({uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)}));
    }
    ASSERT_TRUE(tree.BuildPalette(fromPixels, TransparentColourSums{}));
    EXPECT_EQ(Entries(fromRuns), Entries(fromPixels));
    EXPECT_LE(fromRuns.count, wanted);
  }
}

// Mapped error against ImageMagick's own reduction of the same picture.
TEST(Palette, QualityComparesWithImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  const LImageBuffer image = MakePhotoLike(PixelFormatBGRA32, 192, 128);
  const std::string netpbm = imagetest::EncodeNetpbm(image, false);
  for (int colours : {16, 64, 256}) {
    int w = 0, h = 0;
    // "+dither" turns dithering off; scattered pixels would raise the reference error and make the
    // comparison too easy.
    const std::vector<uint8_t> reduced = imagetest::RunConvert(
        convert, netpbm, {"+dither", "-colors", std::to_string(colours)}, &w, &h);
    ASSERT_EQ(reduced.size(), 192u * 128 * 3);
    double reference = 0;
    for (size_t i = 0; i < reduced.size(); ++i) {
      const uint8_t* p = image.GetPixels() + (i / 3) * 4;
      // The reduced picture holds red, green, blue bytes and the source blue, green, red, alpha,
      // so i % 3 = 0 (red) reads byte 2. Dividing by the number of channel values puts the
      // reference on the same scale as MappingError::mean.
      const int diff = int(reduced[i]) - int(p[2 - i % 3]);
      reference += diff * diff;
    }
    reference /= static_cast<double>(reduced.size());
    for (int method : {0, 1}) {
      ColorPalette palette;
      ASSERT_EQ(Generate(image, colours, method, true, palette), 0);
      const double ours = NearestEntryError(image, palette).mean;
      SCOPED_TRACE(testing::Message() << colours << " colours, method " << method << ": " << ours
                                      << " against " << reference);
      EXPECT_LE(palette.count, static_cast<uint64_t>(colours));
      // The tree averages merged leaves without weights and is the rougher of the two.
      EXPECT_LE(ours, (method == 1 ? 1.3 : 2.5) * reference + 2.0);
    }
  }
}

TEST(Palette, CancellationAndBadSourcesKeepThePalette) {
  const LImageBuffer image = MakePhotoLike(PixelFormatBGRA32, 40, 30);
  for (int method : {0, 1}) {
    ColorPalette palette;
    ASSERT_EQ(Generate(image, 8, method, false, palette), 0);
    const uint8_t* oldEntries = palette.entries;
    const uint64_t oldCount = palette.count;
    int from = 0;
    for (; from < 1000; ++from) {
      CancellingHandler handler(from);
      // As for the quantiser, the poll that cancels moves on by one each round, here through the
      // public entry point and for both methods.
      const int result = Generate(image, 64, method, false, palette, &handler);
      if (result == 0) break;
      ASSERT_EQ(result, 1) << "poll " << from;
      EXPECT_EQ(palette.entries, oldEntries);
      EXPECT_EQ(palette.count, oldCount);
    }
    EXPECT_LT(from, 1000);

    LImageBuffer empty;
    for (const LImageBuffer* bad :
         {static_cast<const LImageBuffer*>(nullptr), static_cast<const LImageBuffer*>(&empty)}) {
      RecordingHandler handler;
      ColorPalette kept;
      // Called directly because Generate takes its image by reference and cannot pass null.
      // Comparing whole lists also shows that exactly one message and one status text were sent.
      EXPECT_EQ(GenerateColorPalette(&handler, PaletteRequest(bad, 8, &kept, method, false)), 2);
      EXPECT_EQ(handler.messages, std::vector<std::string>{"Invalid source image"});
      EXPECT_EQ(handler.status, std::vector<std::string>{"0 Generating color palette"});
      EXPECT_EQ(kept.count, 0u);
    }
  }
}

}  // namespace
