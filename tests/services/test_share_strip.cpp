// The share icons of the tab row: hit testing on the pitch grid, a click that counts only when
// pressed and released on one icon, disabled and hidden icons, the rescale of the offsets, and
// the drawn row (icons without interface images are drawn tiles of their own colour).
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>

#include "graphics/paint/LPaintContext.h"
#include "services/help/QVShareIconStrip.h"
#include "services/help/ShareLinks.h"

namespace {

// A row whose right edge is at x = 200 and top at y = 10, icons 24 pixels with a 28-pixel pitch.
struct Row {
  Row() {
    strip.Init(nullptr);
    strip.SetMetrics(24, 28);
    strip.right = 200;
    strip.top = 10;
    strip.expanded = true;
  }
  QVShareIconStrip strip;
};

TEST(ShareIconStrip, ItemsHitTestAndClicks) {
  Row row;
  QVShareIconStrip& s = row.strip;
  ASSERT_EQ(s.items.size(), 4u);
  EXPECT_EQ(s.GetWidth(), 4 * 28);
  const int commands[] = {kShareLinkedInCommand, kShareTwitterCommand, kShareFacebookCommand, kLikeOnFacebookCommand};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.items[size_t(i)].command, commands[i]);
    EXPECT_EQ(s.items[size_t(i)].xOffset, -(i + 1) * 28);
  }
  struct Case {
    int x, y, index;
  };
  for (const Case& c : {Case{199, 10, 0}, Case{172, 33, 0}, Case{171, 20, 1}, Case{88, 20, 3}, Case{87, 20, -1},
                        Case{200, 20, -1}, Case{150, 9, -1}, Case{150, 34, -1}})
    EXPECT_EQ(s.HitTest(c.x, c.y), c.index) << c.x << "," << c.y;

  // Hover follows the pointer and reports only changes.
  EXPECT_TRUE(s.OnMouseMove(160, 20));
  EXPECT_FALSE(s.OnMouseMove(150, 20));
  EXPECT_TRUE(s.items[1].hovered);
  std::string tip;
  LRectangle rect{};
  ASSERT_TRUE(s.TakeTooltip(&tip, &rect));
  EXPECT_EQ(tip, "Share Quorvanta on Twitter");
  EXPECT_EQ(rect.left, 200 - 56);
  EXPECT_EQ(rect.right, 200 - 56 + 24);
  EXPECT_FALSE(s.TakeTooltip(&tip, &rect));

  // Pressed on Twitter, released on Facebook: nothing; pressed and released on Twitter: its command.
  EXPECT_TRUE(s.OnMouseDown(160, 20));
  EXPECT_TRUE(s.items[1].pressedOver);
  EXPECT_TRUE(s.OnMouseMove(130, 20));
  EXPECT_FALSE(s.items[1].pressedOver);
  EXPECT_EQ(s.OnMouseUp(130, 20), -1);
  EXPECT_FALSE(s.items[1].pressed);
  EXPECT_TRUE(s.OnMouseDown(160, 20));
  EXPECT_EQ(s.OnMouseUp(165, 25), kShareTwitterCommand);
  EXPECT_EQ(s.pressedIndex, -1);

  // A disabled icon cannot be pressed.
  s.items[2].enabled = false;
  EXPECT_FALSE(s.OnMouseDown(130, 20));
  EXPECT_EQ(s.OnMouseUp(130, 20), -1);

  // Hidden, the row answers nothing.
  EXPECT_TRUE(s.OnMouseMove(190, 20));
  s.expanded = false;
  EXPECT_EQ(s.HitTest(160, 20), -1);
  EXPECT_FALSE(s.OnMouseMove(190, 20));
  EXPECT_FALSE(s.OnMouseDown(190, 20));
  EXPECT_EQ(s.OnMouseUp(190, 20), -1);
  EXPECT_TRUE(s.OnMouseLeave());  // the hover of before is cleared
  EXPECT_FALSE(s.OnMouseLeave());
}

TEST(ShareIconStrip, MenuRowsAndRescale) {
  Row row;
  QVShareIconStrip& s = row.strip;
  EXPECT_TRUE(s.IsMenuCommandEnabled(kHideShareIconsCommand));
  EXPECT_FALSE(s.IsMenuCommandEnabled(kShowShareIconsCommand));
  s.EnableMenuCommand(kHideShareIconsCommand, false);
  s.EnableMenuCommand(kShowShareIconsCommand, true);
  EXPECT_FALSE(s.IsMenuCommandEnabled(kHideShareIconsCommand));
  EXPECT_TRUE(s.IsMenuCommandEnabled(kShowShareIconsCommand));

  // From scale 1 to 2 the offsets double (scaled, less a half, truncated toward zero).
  s.Rescale(2.0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.items[size_t(i)].xOffset, -(i + 1) * 56);
  EXPECT_EQ(s.backingScale, 2.0);
  s.Rescale(2.0);
  EXPECT_EQ(s.items[0].xOffset, -56);
}

TEST(ShareIconStrip, PaintsEachIconInItsSquare) {
  Row row;
  QVShareIconStrip& s = row.strip;
  s.items[2].enabled = false;  // Facebook greyed
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 220, 44);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  {
    LPaintContext pc;
    pc.AttachContext(cr);
    s.Paint(&pc);
  }
  cairo_surface_flush(surface);
  auto pixel = [&](int x, int y) {
    const uint8_t* p = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + 4 * x;
    return std::array<int, 3>{p[2], p[1], p[0]};
  };
  // Near a tile's corner (inside it, away from its mark) each icon shows its colour.
  const auto linkedIn = pixel(200 - 28 + 4, 10 + 4);
  const auto twitter = pixel(200 - 56 + 4, 10 + 4);
  const auto facebook = pixel(200 - 84 + 4, 10 + 4);
  EXPECT_GT(linkedIn[2], linkedIn[0] + 80) << "blue tile";
  EXPECT_GT(twitter[2], twitter[0] + 80);
  EXPECT_EQ(facebook[0], facebook[1]);
  EXPECT_EQ(facebook[1], facebook[2]) << "the disabled icon is grey";
  EXPECT_EQ(pixel(200 - 112 - 3, 20), (std::array<int, 3>{255, 255, 255})) << "nothing left of the row";
  // Hidden, nothing is drawn.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  s.expanded = false;
  {
    LPaintContext pc;
    pc.AttachContext(cr);
    s.Paint(&pc);
  }
  cairo_surface_flush(surface);
  EXPECT_EQ(pixel(200 - 56 + 4, 10 + 4), (std::array<int, 3>{255, 255, 255}));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace
