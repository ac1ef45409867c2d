// Small framework members: the keyboard-focus ring on pixel centres, the visible size of a
// scrolling painted control beside its scrollers, and a painted control's place in its window.
#include <cairo.h>

#include <cstring>

#include "gui/framework/LInterfaceResources.h"
#include "gui/framework/LScrollView.h"
#include "platform/appkit/AKColorList.h"
#include "graphics/paint/LPaintContext.h"
#include "platform/appkit/AKScrollView.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace {

TEST(FocusRings, StrokeOnePixelOnPixelCentresForAnySignOfTheSize) {
  struct Case {
    int x, y, w, h;
  } cases[] = {{4, 6, 6, 4}, {10, 10, -6, -4}};  // the same rectangle twice
  for (const Case& c : cases) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* cr = cairo_create(s);
    {
      LPaintContext pc;
      pc.AttachContext(cr);
      DrawFocusRing(&pc, c.x, c.y, c.w, c.h);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    auto px = [&](int x, int y) {
      uint32_t p;
      memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
      return p;
    };
    // Columns 4 and 9, rows 6 and 9, in the focus colour and fully opaque; nothing inside.
    for (auto [x, y] : {std::pair{4, 7}, {9, 8}, {6, 6}, {7, 9}}) {
      EXPECT_EQ(px(x, y), 0xFF3B99FFu) << x << "," << y << " " << std::hex << px(x, y);
    }
    EXPECT_EQ(px(6, 8), 0u);
    EXPECT_EQ(px(3, 7), 0u);
    EXPECT_EQ(px(10, 7), 0u);
    cairo_surface_destroy(s);
  }
}

class Bands : public LScrollPaintControlPlain {
 public:
  void PaintContent(LPaintContext*, int* height, int* width, bool measureOnly) override {
    if (measureOnly) {
      *width = 100;
      *height = tall ? 1000 : 50;
    }
  }
  bool tall = true;
};

class FurtherMembers : public wintest::WindowTest {
 protected:
  void TearDown() override {
    if (dialog.IsValid()) dialog.Destroy();
    wintest::WindowTest::TearDown();
  }
  wintest::RecordingDialog dialog;
};

TEST_F(FurtherMembers, VisibleSizeAndPlaceOfPaintedControls) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    UseScreen(scale);
    ASSERT_TRUE(dialog.CreateDialogWindow(int(400 * scale), int(300 * scale), nullptr));
    LPaintControlFlags flags;
    flags.verticalScroller = true;
    dialog.CreatePaintControlAt(20, 0, 0, 10, 10, flags);
    Bands bands;
    bands.AttachScrolled(&dialog, 20);
    bands.Move(int(30 * scale), int(40 * scale), int(200 * scale), int(100 * scale));
    ASSERT_TRUE(bands.IsVerticalScrollerVisible());
    const int legacy = int(AKScroller::ScrollerWidth(0, 0) * scale);
    EXPECT_EQ(bands.VisibleWidth(int(200 * scale)), int(200 * scale) - legacy);
    EXPECT_EQ(bands.VisibleHeight(int(100 * scale)), int(100 * scale));  // no horizontal scroller
    int x = -1, y = -1;
    bands.GetPositionInWindow(&x, &y);
    EXPECT_EQ(x, int(30 * scale));
    EXPECT_EQ(y, int(40 * scale));
    bands.Detach();
    bands.Destroy();
    dialog.Destroy();
  }
  // Without a window the position is left alone.
  Bands loose;
  int x = 7, y = 8;
  loose.GetPositionInWindow(&x, &y);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 8);
}

}  // namespace

namespace {

TEST_F(FurtherMembers, TheColourPanelSeesHighBytesAndPublishesRecentColours) {
  ASSERT_TRUE(dialog.CreateDialogWindow(300, 200, nullptr));
  std::vector<AKColor> offered;
  wintest::Host()->colorPanelResponder = [&](AKColor* c) {
    offered.push_back(*c);
    *c = AKColor{1.0, 0.5, 0.0, 1.0};
    return true;
  };
  // Only the high byte of each channel reaches the panel.
  ColorPanelRequest request;
  LRGBColor a{4863, 0, 0}, b{4608, 0, 0};
  ASSERT_TRUE(RunColorPanel(&request, dialog.view, &a));
  ASSERT_TRUE(RunColorPanel(&request, dialog.view, &b));
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0].red, 18 / 255.0);
  EXPECT_EQ(offered[1].red, offered[0].red);
  EXPECT_EQ(std::vector<int>({a.red, a.green, a.blue}), std::vector<int>({65535, 32767, 0}));
  EXPECT_EQ(request.owner, nullptr);
  EXPECT_TRUE(dialog.IsVisible());  // the panel's window is shown first

  // 17 recent colours publish nothing; 3 set the keys 0, 1 and 2.
  request.count = 17;
  RunColorPanel(&request, dialog.view, &a);
  EXPECT_EQ(AKColorList::Named("Last Used Colors"), nullptr);
  request.count = 3;
  for (int i = 0; i < 3; ++i) request.colours[i] = LRGBColor{uint16_t(i << 8), 0, 0};
  RunColorPanel(&request, dialog.view, &a);
  AKColorList* list = AKColorList::Named("Last Used Colors");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetEntries().size(), 3u);
  AKColor second;
  ASSERT_TRUE(list->GetColorForKey("Color #1", &second));
  EXPECT_EQ(second.red, 1 / 255.0);
  EXPECT_EQ(AKColorList::GetColorPanelLists().size(), 1u);

  // A cancelled panel leaves the colour and answers false; so does ChooseColor.
  wintest::Host()->colorPanelResponder = [](AKColor*) { return false; };
  LRGBColor kept{100, 200, 300};
  EXPECT_FALSE(RunColorPanel(&request, dialog.view, &kept));
  EXPECT_EQ(kept.blue, 300);
  LGuiColor gui = MakeGuiColor(1, 2, 3);
  EXPECT_FALSE(ChooseColor(&gui, dialog.view));
  EXPECT_EQ(gui.red, 0x100);
  wintest::Host()->colorPanelResponder = nullptr;
}

}  // namespace
