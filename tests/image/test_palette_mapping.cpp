#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/image/ImageTestUtil.h"
#include "image/colour/PaletteMapping.h"
#include "image/model/LImageBuffer.h"

namespace {

// Colours as 0xRRGGBB; the transparent index is -1 unless given.
void SetPalette(LColorPalette& palette, const std::vector<uint32_t>& colours,
                int64_t transparent = -1) {
  delete[] palette.entries;
  palette.entries = new uint8_t[colours.size() * 3 + 1];
  for (size_t i = 0; i < colours.size(); ++i) {
    palette.entries[3 * i] = static_cast<uint8_t>(colours[i]);
    palette.entries[3 * i + 1] = static_cast<uint8_t>(colours[i] >> 8);
    palette.entries[3 * i + 2] = static_cast<uint8_t>(colours[i] >> 16);
  }
  palette.count = colours.size();
  palette.transparentIndex =
      transparent < 0 ? LColorPalette::kNoTransparentIndex : static_cast<uint64_t>(transparent);
}

uint32_t Nearest(const LColorPalette& palette, uint32_t rgb) {
  return FindNearestPaletteIndex(palette, static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                                 static_cast<uint8_t>(rgb >> 16));
}

// A format-0 image from colour words, row by row.
LImageBuffer MakeImage(int width, int height, const std::vector<uint32_t>& words) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(width, height, PixelFormatBGRA32));
  for (int y = 0; y < height; ++y) {
    memcpy(image.GetWritablePixels() + y * image.GetStride(), &words[size_t(y) * width],
           size_t(width) * 4);
  }
  return image;
}

std::vector<uint8_t> Indices(const LImageBuffer& image) {
  EXPECT_EQ(image.GetPixelFormat(), PixelFormatIndex8);
  return imagetest::RowBytes(image);
}

class Reporter : public imagetest::CancellingHandler {
 public:
  explicit Reporter(int cancelFrom = INT_MAX) : CancellingHandler(cancelFrom) {}
  void ShowMessage(const char* text) override { messages.push_back(text); }
  void SetStatusText(const char* text, int line) override {
    if (line == 0) status = text;
  }
  std::vector<std::string> messages;
  std::string status;
};

int Convert(const LImageBuffer& source, const LColorPalette& palette, LImageBuffer& out, int mode,
            LProgressHandler* progress = nullptr) {
  LIndexedConversionRequest request;
  request.source = &source;
  request.palette = &palette;
  request.destination = &out;
  request.mode = mode;
  return ConvertToIndexed(progress, request);
}

TEST(PaletteMapping, NearestEntry) {
  LColorPalette palette;
  SetPalette(palette, {0x000000, 0x808080, 0x7E7E7E, 0xFF0000, 0x828282});
  EXPECT_EQ(Nearest(palette, 0xFF0000), 3u);
  EXPECT_EQ(Nearest(palette, 0xF01010), 3u);
  // 0x7F7F7F is as far from 0x808080 as from 0x7E7E7E: the lower index wins.
  EXPECT_EQ(Nearest(palette, 0x7F7F7F), 1u);
  EXPECT_EQ(Nearest(palette, 0x818181), 1u);
  // The transparent entry is never chosen, even when its colour matches exactly.
  SetPalette(palette, {0x102030, 0x000000, 0x102031}, 0);
  EXPECT_EQ(Nearest(palette, 0x102030), 2u);
  SetPalette(palette, {});
  EXPECT_EQ(Nearest(palette, 0x102030), 0xFFFFFFFFu);
}

TEST(PaletteMapping, CacheAgreesWithSearch) {
  std::mt19937 random(7);
  std::vector<uint32_t> colours;
  for (int i = 0; i < 200; ++i) colours.push_back(random() & 0xFFFFFF);
  LColorPalette palette;
  SetPalette(palette, colours, 17);
  LPaletteLookupCache cache(palette);
  ASSERT_TRUE(cache.HasBuckets());
  for (int i = 0; i < 20000; ++i) {
    // Neighbouring colours share buckets; repeats come from the cache.
    const uint32_t c = i < 10000 ? random() & 0xFFFFFF : (0x404040 + (i & 0x3F3F3F));
    const uint8_t b = uint8_t(c), g = uint8_t(c >> 8), r = uint8_t(c >> 16);
    const uint32_t expected = FindNearestPaletteIndex(palette, b, g, r);
    ASSERT_EQ(cache.Lookup(b, g, r), expected) << std::hex << c;
    ASSERT_EQ(cache.Lookup(b, g, r), expected) << std::hex << c;
  }
  // Repeated and equally distant entries spread over the search's lanes: the lowest index wins
  // there too, and a palette of only the transparent entry names none.
  for (int count : {1, 7, 8, 13, 256}) {
    std::vector<uint32_t> few;
    for (int i = 0; i < count; ++i) few.push_back(i % 3 == 0 ? 0x808080 : 0x7E7E7E + (i % 2) * 0x040404);
    LColorPalette repeated;
    SetPalette(repeated, few, count > 2 ? 3 : 0);
    LPaletteLookupCache search(repeated);
    for (uint32_t c : {0x7F7F7Fu, 0x808080u, 0x000000u, 0xFFFFFFu, 0x818181u}) {
      const uint8_t b = uint8_t(c), g = uint8_t(c >> 8), r = uint8_t(c >> 16);
      ASSERT_EQ(search.Lookup(b, g, r), FindNearestPaletteIndex(repeated, b, g, r))
          << count << " " << std::hex << c;
    }
  }
}

TEST(PaletteMapping, RefusedRequests) {
  LImageBuffer source = MakeImage(2, 1, {0xFF000000, 0xFFFFFFFF});
  LColorPalette palette, empty, tooLarge;
  SetPalette(palette, {0x000000, 0xFFFFFF});
  // Index bytes cannot name a 257th entry.
  SetPalette(tooLarge, std::vector<uint32_t>(257, 0x808080));
  struct Case {
    const LImageBuffer* source;
    const LColorPalette* palette;
    bool destination;
    const char* message;
  };
  LImageBuffer noPixels;
  const Case cases[] = {
      {nullptr, &palette, true, "Invalid source image"},
      {&noPixels, &palette, true, "Invalid source image"},
      {&source, &empty, true, "Invalid color palette"},
      {&source, nullptr, true, "Invalid color palette"},
      {&source, &tooLarge, true, "Invalid color palette"},
      {&source, &palette, false, "Invalid destination image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Reporter progress;
    LImageBuffer out;
    ASSERT_TRUE(out.Create(3, 3, PixelFormatBGR24));
    LIndexedConversionRequest request;
    request.source = c.source;
    request.palette = c.palette;
    request.destination = c.destination ? &out : nullptr;
    EXPECT_EQ(ConvertToIndexed(&progress, request), 2);
    EXPECT_EQ(progress.status, "Converting to indexed color");
    EXPECT_EQ(progress.messages, std::vector<std::string>{c.message});
    // Nothing is made before the checks pass.
    EXPECT_EQ(out.GetPixelFormat(), PixelFormatBGR24);
  }
  // Converting an image into itself would destroy what is being read.
  Reporter progress;
  EXPECT_EQ(Convert(source, palette, source, 0, &progress), 2);
  EXPECT_EQ(source.GetPixelFormat(), PixelFormatBGRA32);
}

TEST(PaletteMapping, NearestColourAndTransparency) {
  LColorPalette palette;
  SetPalette(palette, {0x000000, 0xFF0000, 0x00FF00, 0x123456}, 3);
  // Alpha 0 takes the transparent index; alpha 1 is opaque; an opaque pixel of the transparent
  // entry's own colour takes the nearest opaque entry.
  const LImageBuffer source =
      MakeImage(3, 2, {0x00FF0000, 0x01FF0000, 0xFF123456, 0xFFE01010, 0x8010F010, 0x00000000});
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    LImageBuffer out;
    ASSERT_EQ(Convert(source, palette, out, mode), 0);
    EXPECT_EQ(out.GetWidth(), 3);
    EXPECT_EQ(out.GetHeight(), 2);
    // Diffusion moves colours only slightly here; no index changes.
    EXPECT_EQ(Indices(out), (std::vector<uint8_t>{3, 1, 0, 1, 2, 3}));
  }
  // Without a transparent entry alpha plays no part.
  SetPalette(palette, {0x000000, 0xFF0000});
  LImageBuffer out;
  ASSERT_EQ(Convert(source, palette, out, 0), 0);
  EXPECT_EQ(Indices(out), (std::vector<uint8_t>{1, 1, 0, 1, 0, 0}));
}

TEST(PaletteMapping, ErrorDiffusion) {
  LColorPalette palette;
  SetPalette(palette, {0x000000, 0x646464, 0xFFFFFF});
  struct Case {
    int width, height;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> nearest, diffused;
  };
  const Case cases[] = {
      // Palette colours only: nothing to spread.
      {3,
       2,
       {0xFF000000, 0xFF646464, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF646464},
       {0, 1, 2, 2, 0, 1},
       {0, 1, 2, 2, 0, 1}},
      // One row: 40 passes 40 x 7 / 16 = 17 to the right, which then rounds up to 100.
      {2, 1, {0xFF282828, 0xFF282828}, {0, 0}, {0, 1}},
      // Two rows: 5/16 down, 3/16 down-left, 1/16 down-right; the darker results pass nothing.
      {2, 2, {0xFF282828, 0xFF282828, 0xFF282828, 0xFF282828}, {0, 0, 0, 0}, {0, 1, 1, 0}},
      // Darker than its entry in every channel (60 -> 100): the neighbour keeps its 30.
      {2, 1, {0xFF3C3C3C, 0xFF1E1E1E}, {1, 0}, {1, 0}},
      // Blue lighter than its entry: every channel's error travels, the negative ones too, and
      // turn the neighbour's 55 grey (nearest 100) into blue 63, green and red 37 (nearest 0).
      {2, 1, {0xFF3C3C78, 0xFF373737}, {1, 1}, {1, 0}},
  };
  for (const Case& c : cases) {
    const LImageBuffer source = MakeImage(c.width, c.height, c.pixels);
    LImageBuffer nearest, diffused;
    ASSERT_EQ(Convert(source, palette, nearest, 0), 0);
    ASSERT_EQ(Convert(source, palette, diffused, 1), 0);
    EXPECT_EQ(Indices(nearest), c.nearest);
    EXPECT_EQ(Indices(diffused), c.diffused);
  }
}

TEST(PaletteMapping, CancelledPerRow) {
  LColorPalette palette;
  SetPalette(palette, {0x000000, 0xFFFFFF});
  const LImageBuffer source = MakeImage(4, 4, std::vector<uint32_t>(16, 0xFF808080));
  for (int mode : {0, 1}) {
    Reporter progress(2);
    LImageBuffer out;
    EXPECT_EQ(Convert(source, palette, out, mode, &progress), 1);
    EXPECT_EQ(progress.polls, 3);
  }
}

}  // namespace
