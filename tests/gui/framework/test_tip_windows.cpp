// Tip windows, headless: sizes of the balloon and plain shapes, the placement that fits on the
// main screen beside a control, drawing with and without an arrow, and hiding on a mouse press
// or when the parent window stops being the key window.
#include <cairo.h>

#include <cmath>
#include <cstring>

#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKTheme.h"
#include "tests/gui/framework/WindowTestSupport.h"

using wintest::Host;

namespace {

class TipWindows : public wintest::WindowTest {
 protected:
  void TearDown() override {
    if (dialog.IsValid()) dialog.Destroy();
    wintest::WindowTest::TearDown();
  }
  // A dialog whose window lies at a screen rectangle (points, y upwards) with a button at a
  // client rectangle (pixels, top-left origin).
  AKView* Build(const AKRect& frame, int x, int y, int w, int h) {
    EXPECT_TRUE(dialog.CreateDialogWindow(int(frame.Width()), int(frame.Height()), nullptr));
    dialog.nsWindow->SetFrame(AKWindow::FrameRectForContentRect(frame, dialog.nsWindow->GetStyleMask()), false);
    dialog.CreatePushButtonAt(40, "Target", x, y, w, h);
    dialog.ShowWindow(true);
    // Where the case puts it, also partly off the screen: showing keeps a window inside it.
    dialog.nsWindow->SetFrame(AKWindow::FrameRectForContentRect(frame, dialog.nsWindow->GetStyleMask()), false);
    LRunLoop::RunPending();
    return dialog.GetControlView(40);
  }
  // The tip's view drawn at scale 1 on a surface of its size (the caller destroys it).
  static cairo_surface_t* Paint(LCocoaTooltipView* view, const AKSize& size) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size.width), int(size.height));
    cairo_t* cr = cairo_create(s);
    AKGraphicsContext context(cr, true, 1.0);
    view->DrawRect(context, view->GetBounds());
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
  }
  wintest::RecordingDialog dialog;
};

TEST_F(TipWindows, ShapesSizeTheirTextWithMarginAndArrow) {
  auto bubble = AKMake<LCocoaTooltipImpl>("Please input a number", 1);
  auto plain = AKMake<LCocoaTooltipImpl>("Ctrl+S", 0);
  EXPECT_TRUE(bubble->IsShown());  // until the first hide or show
  LCocoaTooltipView* b = bubble->GetView();
  LCocoaTooltipView* p = plain->GetView();
  const AKSize text = b->SizeText();
  EXPECT_GT(text.width, 0);
  const AKSize c = b->SizeTextContainer();
  EXPECT_EQ(c.width, text.width + 10);
  EXPECT_EQ(c.height, text.height + 10);
  const struct {
    int side;
    double dw, dh;
  } sides[] = {{0, 0, 0}, {1, 0, 7}, {2, 7, 7}, {3, 7, 7}, {4, 0, 7}, {5, 7, 7}, {6, 7, 7}, {7, 7, 0}, {8, 7, 0}};
  for (const auto& s : sides) {
    EXPECT_EQ(b->GetSizeWithArrow(s.side).width, c.width + s.dw) << s.side;
    EXPECT_EQ(b->GetSizeWithArrow(s.side).height, c.height + s.dh) << s.side;
  }
  EXPECT_EQ(p->GetSize().width, p->SizeText().width + 4);
  EXPECT_EQ(p->arrowSide, 0);
  // The text width: 300 leaves 290 for a balloon's text; too small a value changes nothing.
  b->SetMaxWidthPts(300);
  EXPECT_EQ(b->maxTextWidthPts, 290);
  b->SetMaxWidthPts(8);
  EXPECT_EQ(b->maxTextWidthPts, 290);
  // A long text wraps within the width, a short one stays on one line.
  const double line = b->SizeText().height;
  b->SetText(std::string(80, 'w').insert(40, " ").c_str());
  EXPECT_LE(b->SizeText().width, 290);
  EXPECT_GT(b->SizeText().height, line * 1.5);
  // Without text every size is zero.
  auto empty = AKMake<LCocoaTooltipImpl>("", 1);
  EXPECT_EQ(empty->GetView()->GetSize().width, 0);
  empty->MoveToScreenPoint({100, 100});
  EXPECT_EQ(empty->GetAnchor().x, 0);
}

TEST_F(TipWindows, BalloonsBesideAControlTakeThePlaceThatFitsTheScreen) {
  struct Case {
    const char* name;
    double screenHeight;
    AKRect window;  // screen points
    int buttonY;
    int placement;
  } cases[] = {
      {"below the control", 900, AKRect(100, 400, 600, 300), 100, 1},
      {"above, near the bottom of the screen", 900, AKRect(100, 0, 600, 100), 70, 4},
      {"left, when neither below nor above fits", 60, AKRect(100, 0, 1200, 60), 20, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseScreen(1.0, 1440, c.screenHeight);
    AKView* button = Build(c.window, 500, c.buttonY, 100, 20);
    ASSERT_NE(button, nullptr);
    auto tip = AKMake<LCocoaTooltipImpl>("Please input a number between 1 and 100", 1);
    tip->SetParentWindow(dialog.nsWindow.Get());
    tip->MoveToControl(button);
    EXPECT_EQ(tip->GetTooltipPlace(), c.placement);
    EXPECT_EQ(tip->GetView()->arrowSide, LCocoaTooltipImpl::GetArrowSideFor(c.placement));
    const AKRect control = dialog.nsWindow->ConvertRectToScreen(button->ConvertRectToView(button->GetBounds(), nullptr));
    const AKRect f = tip->GetPanel()->GetFrame();
    switch (c.placement) {
      case 1: EXPECT_EQ(f.MaxY(), control.MinY()); EXPECT_NEAR(f.MidX(), control.MidX(), 0.5); break;
      case 4: EXPECT_EQ(f.MinY(), control.MaxY()); break;
      case 7: EXPECT_EQ(f.MaxX(), control.MinX()); break;
    }
    tip->SetParentWindow(nullptr);
    dialog.Destroy();
  }
  // A point where nothing fits: below and to the right of it.
  UseScreen(1.0, 200, 40);
  auto tip = AKMake<LCocoaTooltipImpl>("A text far too wide for so small a screen", 1);
  tip->SetTooltipPlace(4);
  tip->MoveToScreenPoint({100, 20});
  EXPECT_EQ(tip->GetTooltipPlace(), 0);
  EXPECT_EQ(tip->GetPanel()->GetFrame().MinX(), 100);
  EXPECT_EQ(tip->GetPanel()->GetFrame().MaxY(), 20);
}

TEST_F(TipWindows, BalloonsDrawAnArrowPlainTipsASquareBox) {
  for (int shape : {0, 1}) {
    auto tip = AKMake<LCocoaTooltipImpl>("Tip text", shape);
    tip->SetTooltipPlace(0);  // arrow at the top left for the balloon
    tip->MoveToScreenPoint({300, 600});
    LCocoaTooltipView* view = tip->GetView();
    const AKSize size = view->GetSize();
    cairo_surface_t* s = Paint(view, size);
    auto alpha = [&](int x, int y) {
      uint32_t p;
      memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
      return int(p >> 24);
    };
    const int a = shape ? 7 : 0;
    const AKRect text = view->GetTextRect();
    if (shape == 0) {
      EXPECT_EQ(text.MinX(), 0);
      EXPECT_GT(alpha(0, 0), 200);  // a square corner
      EXPECT_GT(alpha(int(size.width) - 1, int(size.height) - 1), 100);
    } else {
      EXPECT_EQ(text.MinX(), a);
      EXPECT_EQ(text.MinY(), a);
      EXPECT_GT(alpha(2, 2), 100);              // the arrow towards the top-left corner
      EXPECT_EQ(alpha(int(size.width) - 2, 2), 0);  // nothing above the box elsewhere
      EXPECT_LT(alpha(int(text.MinX()), int(size.height) - 1), 100);  // a rounded corner
    }
    cairo_surface_destroy(s);
  }
}

// Where no window is see-through, a balloon's window would show its own ground round the balloon:
// the tooltip's ground fills the window to its corners instead, and the box, without an arrow,
// touches the point it stands beside.
TEST_F(TipWindows, WithoutSeeThroughWindowsABalloonFillsItsWindow) {
  Host()->SetSeeThroughWindows(false);
  const AKColor& ground = AKGetThemeColors().tooltipBackground;
  const uint32_t wanted = uint32_t(std::lround(ground.red * 255)) << 16 |
                          uint32_t(std::lround(ground.green * 255)) << 8 | uint32_t(std::lround(ground.blue * 255));
  struct Case {
    int placement;
    bool right, below;  // the box's side of its point
  };
  for (const Case& c : {Case{0, true, true}, Case{5, false, false}, Case{6, true, false}, Case{7, false, false}}) {
    SCOPED_TRACE(c.placement);
    auto tip = AKMake<LCocoaTooltipImpl>("Click here to add image file(s) for conversion", 1);
    tip->SetTooltipPlace(c.placement);
    tip->MoveToScreenPoint({300, 600});
    ASSERT_EQ(tip->GetTooltipPlace(), c.placement);
    LCocoaTooltipView* view = tip->GetView();
    const AKSize size = view->GetSize();
    // No room for an arrow: the text's box in whole points.
    EXPECT_EQ(size.width, std::ceil(view->SizeTextContainer().width));
    EXPECT_EQ(size.height, std::ceil(view->SizeTextContainer().height));
    const AKRect frame = tip->GetPanel()->GetFrame();
    EXPECT_NEAR(c.right ? frame.MinX() : frame.MaxX(), 300, 0.01);
    if (c.placement < 6) {
      EXPECT_NEAR(c.below ? frame.MaxY() : frame.MinY(), 600, 0.01);
    }
    cairo_surface_t* s = Paint(view, size);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{int(size.width) - 1, 0}, std::pair{0, int(size.height) - 1},
                               std::pair{int(size.width) - 1, int(size.height) - 1}}) {
      uint32_t p;
      memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
      EXPECT_EQ(p >> 24, 255u) << x << "," << y;
      EXPECT_EQ(p & 0xFFFFFF, wanted) << std::hex << (p & 0xFFFFFF) << " at " << std::dec << x << "," << y;
    }
    cairo_surface_destroy(s);
  }
  Host()->SetSeeThroughWindows(true);
}

TEST_F(TipWindows, ShownTipsHideOnAPressAndWhenTheParentLosesTheKey) {
  Build(AKRect(100, 300, 600, 300), 50, 50, 100, 20);
  auto tip = AKMake<LCocoaTooltipImpl>("Hello", 1);
  tip->Show();  // no parent: nothing
  tip->Hide();
  EXPECT_FALSE(tip->IsShown());
  tip->SetParentWindow(dialog.nsWindow.Get());
  tip->MoveToControl(dialog.GetControlView(40));
  dialog.nsWindow->MakeKeyAndOrderFront();
  tip->Show();
  EXPECT_TRUE(tip->IsShown());
  EXPECT_TRUE(tip->GetPanel()->IsVisible());
  Host()->Click(dialog.nsWindow.Get(), {300, 200});
  EXPECT_TRUE(wintest::RunUntil([&] { return !tip->IsShown(); }));
  EXPECT_FALSE(tip->GetPanel()->IsVisible());

  // The same text again neither relayouts nor moves the tip.
  tip->Show();
  const AKRect before = tip->GetPanel()->GetFrame();
  tip->GetPanel()->SetFrame(AKRect(5, 5, before.Width(), before.Height()), false);
  tip->SetText("Hello");
  EXPECT_EQ(tip->GetPanel()->GetFrame().MinX(), 5);
  tip->SetText("Hello again");  // a new text is placed again at the control
  EXPECT_NEAR(tip->GetPanel()->GetFrame().MidX(), before.MidX(), 0.5);

  // Another window becoming key hides it.
  wintest::RecordingDialog other;
  ASSERT_TRUE(other.CreateDialogWindow(200, 100, nullptr));
  other.ShowWindow(true);
  other.nsWindow->MakeKeyAndOrderFront();
  LRunLoop::RunPending();
  EXPECT_FALSE(tip->IsShown());
  tip->SetParentWindow(nullptr);
  other.Destroy();
}

}  // namespace
