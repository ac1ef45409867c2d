// Whole-buffer inversions, the cartoon palettes with their nearest-colour search, and the handle
// layout of the crop tracker's selection.
#include <gtest/gtest.h>

#include <cstdint>

#include "effects/SharedPixelRoutines.h"

namespace {

TEST(SharedPixelRoutines, Inversions) {
  uint8_t src[11], dst[11];
  for (int i = 0; i < 11; ++i) src[i] = uint8_t(i * 23);
  InvertBytes(dst, src, 11);  // one word of eight, then three single bytes
  for (int i = 0; i < 11; ++i) EXPECT_EQ(uint8_t(~src[i]), dst[i]);
  const uint32_t words[3] = {0xFF000000u, 0x12345678u, 0x00FFFFFFu};
  uint32_t out[3] = {};
  InvertColour32(out, words, sizeof words);
  EXPECT_EQ(0xFFFFFFFFu, out[0]);  // the top byte is kept
  EXPECT_EQ(0x12CBA987u, out[1]);
  EXPECT_EQ(0x00000000u, out[2]);
}

TEST(SharedPixelRoutines, CartoonPalettes) {
  int64_t count = -1;
  EXPECT_EQ(nullptr, GetCartoonPalette(10, &count));
  EXPECT_EQ(0, count);
  const int64_t sizes[10] = {14, 14, 9, 5, 10, 7, 6, 5, 5, 5};
  for (int i = 0; i < 10; ++i) {
    ASSERT_NE(nullptr, GetCartoonPalette(i, &count));
    EXPECT_EQ(sizes[i], count) << i;
  }
  CartoonPalette steel;
  steel.Init("Steel", 3);
  const LRGBColor black{0, 0, 0};
  const LRGBColor nearest = steel.Nearest(black);
  EXPECT_EQ(0x2C00, nearest.red);
  EXPECT_EQ(0x3000, nearest.green);
  EXPECT_EQ(0x3400, nearest.blue);
  EXPECT_STREQ("Steel", steel.name);
  // Without a palette the colour stays.
  CartoonPalette none;
  none.Init("Other", 10);
  const LRGBColor c{0x1234, 0x5600, 0x7800};
  EXPECT_EQ(0x1234, none.Nearest(c).red);
}

TEST(SharedPixelRoutines, SelectionHandles) {
  LSelectionRect selection;
  selection.x1 = 100, selection.y1 = 100, selection.x2 = 40, selection.y2 = 60;
  selection.characterWidth = 10;  // handles of 8 pixels
  selection.LayoutHandles();
  EXPECT_EQ(40, selection.rect.left);
  EXPECT_EQ(100, selection.rect.bottom);
  const auto expect = [](const LSelectionRect::Box& b, int l, int t, int r, int bt) {
    EXPECT_EQ(l, b.left);
    EXPECT_EQ(t, b.top);
    EXPECT_EQ(r, b.right);
    EXPECT_EQ(bt, b.bottom);
  };
  expect(selection.handles[0], 92, 92, 100, 100);  // the (x1, y1) corner
  expect(selection.handles[7], 40, 60, 48, 68);    // the (x2, y2) corner
  expect(selection.handles[1], 66, 92, 74, 100);   // middle of the y1 edge
  expect(selection.handles[3], 92, 76, 100, 84);   // middle of the x1 edge
  // A drag without width: everything is zero.
  selection.x2 = 100;
  selection.LayoutHandles();
  for (const auto& h : selection.handles) expect(h, 0, 0, 0, 0);
  expect(selection.rect, 0, 0, 0, 0);
}

}  // namespace
