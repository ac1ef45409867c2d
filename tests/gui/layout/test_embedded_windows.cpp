// Windows inside other windows (placement at the backing scale, scrolling panels whose layout
// needs more room than they show, sizes that keep the parent's, destruction), flat buttons of
// a container (check state, the stock drawing), and lines read from memory. An embedded window
// becomes ready, and its painted controls draw, on the ready command it posts itself.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/framework/LEmbeddedWindow.h"
#include "gui/framework/LPaintControl.h"
#include "gui/layout/LGUILayout.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKScrollView.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace {

class Panel : public LEmbeddedWindow {
 public:
  Panel(bool h, bool v) : LEmbeddedWindow(h, v) {}
  void OnSize(int x, int y, int w, int h) override {
    sizes.push_back({x, y, w, h});
    LEmbeddedWindow::OnSize(x, y, w, h);
  }
  void OnInitDialog() override { ++inits; }
  std::vector<std::vector<int>> sizes;
  int inits = 0;
};

class EmbeddedWindows : public wintest::WindowTest {
 protected:
  void Build(double scale) {
    UseScreen(scale);
    ASSERT_TRUE(host.CreateDialogWindow(int(800 * scale), int(600 * scale), nullptr));
  }
  void TearDown() override {
    host.Destroy();
    wintest::WindowTest::TearDown();
  }
  wintest::RecordingDialog host;
};

TEST_F(EmbeddedWindows, PlacedInPointsAtTheBackingScaleAndSizedFromTheParent) {
  Build(2.0);
  Panel panel(false, false);
  ASSERT_TRUE(panel.Create(&host));
  EXPECT_EQ(panel.inits, 1);
  EXPECT_TRUE(panel.created);
  EXPECT_EQ(panel.parent, &host);
  EXPECT_EQ(panel.view->GetSuperview(), host.view);
  panel.Move(10, 20, 300, 200);
  const AKRect f = panel.view->GetFrame();
  EXPECT_EQ(std::vector<double>({f.MinX(), f.MinY(), f.Width(), f.Height()}),
            std::vector<double>({5, 10, 150, 100}));
  ASSERT_EQ(panel.sizes.size(), 1u);
  EXPECT_EQ(panel.sizes[0], (std::vector<int>{0, 0, 300, 200}));
  EXPECT_EQ(panel.GetVisibleWidth(), 300);
  // A zero keeps the parent's client size in that dimension.
  panel.SetSize(0, 400);
  int w, h;
  panel.GetContentSize(&w, &h);
  EXPECT_EQ(w, 1600);
  EXPECT_EQ(h, 400);
  // Help goes to the parent.
  panel.OnHelp();
  LRunLoop::RunPending();
  EXPECT_NE(std::find(host.commands.begin(), host.commands.end(), int(kCommandHelp)), host.commands.end());

  // Destruction tells the world while the view is still in its parent, then takes it out.
  bool inParentWhenTold = false;
  AKView* panelView = panel.view;
  const uint64_t token = AKNotificationCenter::GetDefault().AddObserver(
      kLMacWindowDestroyNotification, nullptr, [&](const AKNotification& n) {
        if (n.object == panelView) inParentWhenTold = panelView->GetSuperview() == host.view;
      });
  AKRef<AKView> keep(panelView);
  panel.Destroy();
  AKNotificationCenter::GetDefault().RemoveObserver(token);
  EXPECT_TRUE(inParentWhenTold);
  EXPECT_EQ(keep->GetSuperview(), nullptr);
  EXPECT_EQ(panel.parent, nullptr);
  EXPECT_FALSE(panel.IsValid());
  // It can be created again; deleting it while embedded takes it out of its parent.
  auto* again = new Panel(false, false);
  ASSERT_TRUE(again->Create(&host));
  AKRef<AKView> second(again->view);
  delete again;
  EXPECT_EQ(second->GetSuperview(), nullptr);
}

TEST_F(EmbeddedWindows, AScrollingPanelGrowsItsContentToWhatTheLayoutNeeds) {
  Build(1.0);
  Panel panel(false, true);
  auto* root = new LGUILayoutRootTable(&panel);
  panel.SetLayoutTable(root);
  ASSERT_TRUE(panel.Create(&host));
  ASSERT_NE(panel.scroll.scrollView, nullptr);
  auto* tall = static_cast<LGUILayoutControlCell*>(root->AddCell(new LGUILayoutControlCell(-5, 100, 500)));
  tall->size.hWeight = 100;
  root->End(&panel);
  panel.Move(0, 0, 400, 300);
  EXPECT_TRUE(panel.scroll.IsVerticalScrollerVisible());
  int w, h;
  panel.GetContentSize(&w, &h);
  EXPECT_EQ(h, 500);
  const int bar = int(AKScroller::ScrollerWidth(0, 1));
  ASSERT_FALSE(panel.sizes.empty());
  EXPECT_EQ(w, 400 - bar);
  EXPECT_EQ(panel.GetVisibleHeight(), 300);
  // Relaying out keeps the same result.
  panel.Relayout();
  panel.GetContentSize(&w, &h);
  EXPECT_EQ(h, 500);
  panel.Destroy();
  EXPECT_EQ(panel.scroll.scrollView, nullptr);
}

// ---- the ready command

class RedSquare : public LPaintControl {
 public:
  void Paint(LPaintContext* pc) override {
    ++paints;
    LGuiSolidBrush brush(MakeGuiColorAlpha(200, 30, 30));
    pc->FillRect(&brush, 0, 0, float(width), float(height));
  }
  int paints = 0;
};

// Built as the application's panels are: a painted control, controls that are brought up to
// date only once the window is ready, and a command handler that hands what it does not know
// straight to the window core.
class PaintingPanel : public LEmbeddedWindow {
 public:
  PaintingPanel() : LEmbeddedWindow(false, false) {}
  void OnInitDialog() override {
    CreatePaintControlAt(1, 10, 10, 40, 30, LPaintControlFlags());
    square.Attach(this, 1);
  }
  void OnDestroy() override { square.Detach(); }
  void OnCommand(int command, int extra) override { LWindow::OnCommand(command, extra); }
  void UpdateControls() override { readyUpdates += ready; }
  RedSquare square;
  int readyUpdates = 0;
};

TEST_F(EmbeddedWindows, BecomesReadyOnItsOwnReadyCommandAndThenPaints) {
  Build(1.0);
  host.ShowWindow(true);
  auto redAt = [&](int x, int y) {
    cairo_surface_t* s = wintest::Host()->RenderWindow(host.nsWindow.Get());
    cairo_surface_flush(s);
    uint32_t p;
    memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    cairo_surface_destroy(s);
    return (p & 0xFFFFFF) == 0xC81E1E;
  };
  PaintingPanel panel;
  ASSERT_TRUE(panel.Create(&host));
  panel.Move(100, 100, 200, 200);
  EXPECT_FALSE(panel.ready);
  EXPECT_FALSE(redAt(125, 120));
  EXPECT_EQ(panel.square.paints, 0);

  LRunLoop::RunPending();
  EXPECT_TRUE(panel.ready);
  EXPECT_GE(panel.readyUpdates, 1);
  EXPECT_TRUE(redAt(125, 120));
  EXPECT_GE(panel.square.paints, 1);

  // A panel taken down before its command arrives is not made ready by it; built again, it is.
  panel.Destroy();
  EXPECT_FALSE(panel.ready);
  ASSERT_TRUE(panel.Create(&host));
  panel.Destroy();
  LRunLoop::RunPending();
  EXPECT_FALSE(panel.ready);
  ASSERT_TRUE(panel.Create(&host));
  panel.Move(100, 100, 200, 200);
  LRunLoop::RunPending();
  EXPECT_TRUE(panel.ready);
  EXPECT_TRUE(redAt(125, 120));
  panel.Destroy();
}

// ---- flat buttons

class StockButtons : public LCoolButtonContainer {
 public:
  void OnDrawButton(LPaintContext* pc, int id) override {
    ++draws;
    DrawStandardButton(pc, id, false);
  }
  int draws = 0;
};

TEST_F(EmbeddedWindows, FlatButtonsTurnIntoCheckButtonsAndDrawTheStockLook) {
  Build(1.0);
  host.CreateCoolTextButton(31, "Convert");
  host.MoveControl(31, 20, 20, 120, 40);
  StockButtons buttons;
  buttons.SetCheckState(31, true);  // no window yet: nothing
  buttons.Attach(&host);
  auto* button = dynamic_cast<LCocoaButtonImpl*>(host.FindControl(31));
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->IsTypeCheckButton());
  buttons.SetCheckState(31, true);
  EXPECT_TRUE(button->IsTypeCheckButton());
  EXPECT_TRUE(button->IsDown());
  EXPECT_EQ(button->GetState(), kAKOnState);
  buttons.Uncheck(31);
  EXPECT_FALSE(button->IsDown());
  buttons.SetCheckState(99, true);  // no such button: nothing

  buttons.EnableCustomDraw(31);
  host.EnableControl(31, false);
  host.ShowWindow(true);
  LRunLoop::RunPending();
  cairo_surface_t* s = wintest::Host()->RenderWindow(host.nsWindow.Get());
  ASSERT_NE(s, nullptr);
  EXPECT_GE(buttons.draws, 1);
  cairo_surface_flush(s);
  auto px = [&](int x, int y) {
    uint32_t p;
    memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    return p;
  };
  // The disabled gradient: dark grey, lighter at the top; a grey title, never white.
  int x, y, w, h;
  host.GetControlRect(31, &x, &y, &w, &h);
  const uint32_t top = px(x + 3, y + 2), bottom = px(x + 3, y + h - 3);
  EXPECT_NEAR(int((top >> 8) & 0xFF), 75, 4) << std::hex << top;
  EXPECT_NEAR(int((bottom >> 8) & 0xFF), 55, 4) << std::hex << bottom;
  EXPECT_EQ((top >> 16) & 0xFF, top & 0xFF);  // grey
  int brightest = 0;
  for (int yy = y + 4; yy < y + h - 4; ++yy)
    for (int xx = x + 4; xx < x + w - 4; ++xx) brightest = std::max(brightest, int((px(xx, yy) >> 8) & 0xFF));
  EXPECT_GT(brightest, 120);  // the title is there
  EXPECT_LE(brightest, 165);  // and grey
  cairo_surface_destroy(s);
}

// ---- lines from memory

TEST(MemoryLines, EveryLineEndAndLongLinesCutOnlyInTheShortForm) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"ab\r\ncd", {"ab", "cd"}},
      {"a\n\rb\r\rc\n", {"a", "b", "", "c"}},
      {"\n", {""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    LMemoryLineCursor cursor{c.bytes.data(), c.bytes.size(), 0};
    std::vector<std::string> lines;
    char line[260];
    while (ReadLine(&cursor, line) > 0) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.bytes;
  }
  LMemoryLineCursor first{"ab\r\ncd", 6, 0};
  char line[260];
  EXPECT_EQ(ReadLine(&first, line), 4u);
  EXPECT_EQ(first.position, 4u);  // at the c
  const std::string longLine = std::string(300, 'x') + "\nnext";
  LMemoryLineCursor cut{longLine.data(), longLine.size(), 0};
  EXPECT_EQ(ReadLine(&cut, line), 301u);
  EXPECT_EQ(std::strlen(line), 259u);
  EXPECT_EQ(cut.position, 301u);
  LMemoryLineCursor whole{longLine.data(), longLine.size(), 0};
  std::string text;
  EXPECT_EQ(ReadLineLong(&whole, &text), 301u);
  EXPECT_EQ(text.size(), 300u);
  EXPECT_EQ(ReadLineLong(&whole, &text), 4u);
  EXPECT_EQ(text, "next");
  EXPECT_EQ(ReadLineLong(&whole, &text), 0u);
}

}  // namespace
