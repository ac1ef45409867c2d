// The zoom scroll view on a headless window: fit zoom (at most 5), centring, scroll-bar decisions,
// dragging and scroll-bar moves, an empty document and a zero client area, and the painted view
// with the checkerboard under transparent pixels at scale 1 and 2.
#include <gtest/gtest.h>

#include "gui/windows/LZoomScrollView.h"
#include "image/model/LImageBuffer.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/PaintedControlProbes.h"

namespace {

using wintest::Host;

class ZoomScrollViewTest : public wintest::ControlsWindowTest {
 protected:
  void TearDown() override {
    view.Detach();
    zoomWindow.Destroy();
    ControlsWindowTest::TearDown();
  }
  void Make(int w, int h, int docW, int docH, double zoom, double scale = 1.0) {
    Build(scale, true);
    Show();
    zoomWindow.painter = &view;
    ASSERT_TRUE(zoomWindow.CreateWithSize(&dialog, w, h));
    zoomWindow.SetDocumentSize(docW, docH);
    zoomWindow.zoom = zoom;
    zoomWindow.Move(0, 0, w, h);
    zoomWindow.ready = true;
  }
  bool Shown(int id) {
    AKView* v = zoomWindow.FindControl(id);
    return v && !v->IsHidden();
  }

  LZoomViewWindow zoomWindow;
  LZoomScrollView view;
};

TEST_F(ZoomScrollViewTest, FitZoomIsCappedAtFive) {
  struct Case {
    int w, h, docW, docH;
    double fit;
  } cases[] = {{1000, 800, 100, 100, 5.0}, {400, 200, 800, 100, 0.5}, {300, 300, 100, 600, 0.5},
               {300, 300, 0, 0, 1.0},      {300, 300, 0, 50, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.docW);
    Make(c.w, c.h, c.docW, c.docH, 0);
    EXPECT_DOUBLE_EQ(zoomWindow.GetFitZoom(), c.fit);
    view.Detach();
    zoomWindow.Destroy();
    dialog.Destroy();
  }
}

TEST_F(ZoomScrollViewTest, ASmallDocumentIsCentredWithoutBars) {
  Make(1000, 800, 100, 100, 0);
  // 5 times: 200 x 160 document pixels visible, the image centred in them.
  EXPECT_EQ(zoomWindow.scrollX, -50);
  EXPECT_EQ(zoomWindow.scrollY, -30);
  const LRectangle r = zoomWindow.DocToViewRect();
  EXPECT_EQ(r.left, 250);
  EXPECT_EQ(r.top, 150);
  EXPECT_EQ(r.right, 750);
  EXPECT_EQ(r.bottom, 650);
  EXPECT_FALSE(Shown(LZoomViewWindow::kHBarId));
  EXPECT_FALSE(Shown(LZoomViewWindow::kVBarId));
  zoomWindow.zoom = 1.0;
  zoomWindow.Relayout();
  EXPECT_EQ(zoomWindow.scrollX, -450);
  EXPECT_EQ(zoomWindow.scrollY, -350);
}

TEST_F(ZoomScrollViewTest, ScrollBarDecisions) {
  const int s = 15;  // the scrollers' width at scale 1
  struct Case {
    int w, h, docW, docH;
    bool horizontal, vertical;
  } cases[] = {
      {400, 300, 300, 200, false, false},
      {400, 300, 800, 200, true, false},
      {400, 300, 300, 900, false, true},
      {400, 300, 400 - s / 2, 900, true, true},  // the vertical bar makes it wider than the rest
      {400, 300, 800, 900, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.docW) + "x" + std::to_string(c.docH));
    Make(c.w, c.h, c.docW, c.docH, 1.0);
    EXPECT_EQ(Shown(LZoomViewWindow::kHBarId), c.horizontal);
    EXPECT_EQ(Shown(LZoomViewWindow::kVBarId), c.vertical);
    int x, y, w, h;
    zoomWindow.GetControlRect(LZoomViewWindow::kPainterId, &x, &y, &w, &h);
    EXPECT_EQ(w, c.w - (c.vertical ? s : 0));
    EXPECT_EQ(h, c.h - (c.horizontal ? s : 0));
    view.Detach();
    zoomWindow.Destroy();
    dialog.Destroy();
  }
}

TEST_F(ZoomScrollViewTest, DraggingAndScrollBarMovesSetTheOrigin) {
  Make(400, 300, 2000, 2000, 2.0);
  zoomWindow.scrollX = 300;
  zoomWindow.scrollY = 300;
  zoomWindow.Relayout();
  view.OnLButtonDown(100, 100);
  view.OnMouseMove(150, 100);  // right by 50 view pixels at zoom 2
  EXPECT_EQ(zoomWindow.scrollX, 275);
  view.OnLButtonUp(150, 100);
  view.OnMouseWheel(10, 10, -40);
  EXPECT_EQ(zoomWindow.scrollY, 320);
  // The document never leaves the view's edge: a drag far left stops at the origin.
  view.OnLButtonDown(0, 0);
  view.OnMouseMove(5000, 0);
  view.OnLButtonUp(5000, 0);
  EXPECT_EQ(zoomWindow.scrollX, 0);
  zoomWindow.SetScrollBarPos(LZoomViewWindow::kHBarId, 640);
  zoomWindow.OnCommand(LZoomViewWindow::kHBarCommand, 0);
  EXPECT_EQ(zoomWindow.scrollX, 640);
  // Locked mouse input only keeps the vertical wheel's delta.
  view.mouseLocked = true;
  view.OnMouseWheel(0, 0, 30);
  EXPECT_EQ(view.storedWheelDelta, 30);
  EXPECT_EQ(zoomWindow.scrollY, 320);
}

TEST_F(ZoomScrollViewTest, EmptyDocumentsAndZeroAreasReadNothing) {
  Make(300, 200, 0, 0, 0);
  EXPECT_FALSE(Shown(LZoomViewWindow::kHBarId));
  const LRectangle r = zoomWindow.DocToViewRect();
  EXPECT_EQ(r.right - r.left, 0);
  LImageBuffer image;
  image.Create(1, 1, PixelFormatBGRA32);
  view.image = &image;
  cairo_surface_t* s = Host()->RenderWindow(Native());
  ASSERT_NE(s, nullptr);
  cairo_surface_destroy(s);
  // A zero client area and a vanishing zoom keep every rectangle finite.
  zoomWindow.SetDocumentSize(500, 500);
  zoomWindow.zoom = 1e-300;
  const LRectangle tiny = zoomWindow.ComputeVisible(300, 200);
  EXPECT_LE(tiny.left, 0);
  zoomWindow.zoom = 0;
  zoomWindow.Move(0, 0, 0, 0);
  EXPECT_GT(zoomWindow.EffectiveZoom(), 0);
  const LRectangle none = zoomWindow.ComputeVisible(0, 0);
  EXPECT_EQ(none.right - none.left, 0);
}

// An image whose left half is opaque red and right half transparent, shown at zoom 2: the
// checkerboard shows through the right half.
void ProbeZoomView(LZoomViewWindow& zoomWindow, LZoomScrollView& view, wintest::RecordingDialog& dialog,
                   double scale) {
  LImageBuffer image;
  image.Create(60, 40, PixelFormatBGRA32);
  const uint32_t clear = 0;
  image.Fill(&clear);
  for (int y = 0; y < 40; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.GetWritablePixels() + y * image.GetStride());
    for (int x = 0; x < 30; ++x) row[x] = 0xFFFF0000u;
  }
  view.image = &image;
  zoomWindow.Relayout();
  cairo_surface_t* s = Host()->RenderWindow(dialog.nsWindow.Get());
  ASSERT_NE(s, nullptr);
  probes::SavePng(s, "zoom_view", scale, 5, 5);
  const LRectangle dst = zoomWindow.DocToViewRect();
  ASSERT_EQ(dst.right - dst.left, 120);
  EXPECT_EQ(probes::Rgb(s, 3, 3), 0x4B4B4Bu);  // the background around the image
  EXPECT_EQ(probes::Rgb(s, dst.left + 10, dst.top + 10), 0xFF0000u);
  // The checkerboard: cells of 10 pixels, white and grey 223.
  const uint32_t a = probes::Rgb(s, dst.left + 65, dst.top + 5);
  const uint32_t b = probes::Rgb(s, dst.left + 75, dst.top + 5);
  EXPECT_NE(a, b);
  EXPECT_TRUE((a == 0xFFFFFFu && b == 0xDFDFDFu) || (a == 0xDFDFDFu && b == 0xFFFFFFu)) << std::hex << a << " " << b;
  cairo_surface_destroy(s);
  view.image = nullptr;
}

TEST_F(ZoomScrollViewTest, PaintedViewAtScaleOne) {
  Make(300, 200, 60, 40, 2.0);
  ProbeZoomView(zoomWindow, view, dialog, 1.0);
}

TEST_F(ZoomScrollViewTest, PaintedViewAtScaleTwo) {
  Make(600, 400, 60, 40, 2.0, 2.0);
  ProbeZoomView(zoomWindow, view, dialog, 2.0);
}

}  // namespace
