// Effect panels in a panel stack on a headless window: heights and order, single-open mode, the
// header's messages, removal from inside a panel's own click handler, an index past the end, and
// the painted headers and title bar at scale 1 and 2.
#include <gtest/gtest.h>

#include <string>

#include "gui/windows/LPanelStack.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/PaintedControlProbes.h"

// The file's names stand apart from those of the files compiled with it.
namespace panel_stack_test {

namespace {

using wintest::Host;

constexpr int kHeader = 24, kContent = 100;

// A panel that records its header clicks and can remove itself from the stack when clicked.
class TestPanel : public QVEffectPanel {
 public:
  TestPanel(int id, LPanelStack* stack) : QVEffectPanel(id, ("Panel " + std::to_string(id)).c_str(), kHeader, kContent), stack(stack) {}
  bool OnHeaderClick() override {
    ++clicks;
    if (removeOnClick) stack->RemovePanel(panelId);
    // Still running after its own removal: the object must be alive.
    clicks += 100;
    return true;
  }
  LPanelStack* stack;
  bool removeOnClick = false;
  int clicks = 0;
};

// The dialog's side: the messages the stack relays.
class Receiver : public LInterWinMessageHandler {
 public:
  void OnWindowMessage(int id, uint64_t data1, uint64_t data2) override { messages.push_back({id, int(data1), int(data2)}); }
  struct Message {
    int id, data1, data2;
    bool operator==(const Message& o) const { return id == o.id && data1 == o.data1 && data2 == o.data2; }
  };
  std::vector<Message> messages;
};

class PanelStackTest : public wintest::ControlsWindowTest {
 protected:
  void TearDown() override {
    receiver.Unregister();
    if (stack) stack->Destroy();
    delete stack;
    ControlsWindowTest::TearDown();
  }
  void Make(bool singleOpen, int panels, double scale = 1.0) {
    Build(scale, true);
    Show();
    receiver.Register(&dialog, 0);
    stack = new LPanelStack(singleOpen);
    ASSERT_TRUE(stack->CreateWithSize(&dialog, int(300 * scale), int(300 * scale)));
    stack->ready = true;
    for (int i = 0; i < panels; ++i) {
      auto* panel = new TestPanel(10 + i, stack);
      panel->headerHeight = int(kHeader * scale);
      panel->contentHeight = int(kContent * scale);
      stack->AddPanel(panel, true);
      panel->ready = true;
    }
  }
  TestPanel* P(int index) { return static_cast<TestPanel*>(stack->GetPanel(index)); }
  int ClientHeight() {
    int w = 0, h = 0;
    stack->GetClientSize(&w, &h);
    return h;
  }
  int PanelTop(int index) { return int(static_cast<AKView*>(P(index)->view)->GetFrame().MinY()); }

  LPanelStack* stack = nullptr;
  Receiver receiver;
};

TEST_F(PanelStackTest, HeightsOrderAndHiddenPanels) {
  Make(false, 3);
  EXPECT_EQ(ClientHeight(), 3 * (kHeader + kContent));
  P(1)->SetCollapsed(true);
  stack->UpdateHeight();
  EXPECT_EQ(ClientHeight(), 2 * (kHeader + kContent) + kHeader);
  P(0)->shown = false;
  stack->UpdateHeight();
  stack->Relayout();
  EXPECT_EQ(ClientHeight(), kHeader + kContent + kHeader);
  EXPECT_EQ(PanelTop(1), 0);  // the hidden panel takes no room
  EXPECT_EQ(PanelTop(2), kHeader);
  EXPECT_EQ(stack->IndexOfPanel(12), 2);
  EXPECT_EQ(stack->IndexOfPanel(99), -1);
  EXPECT_EQ(stack->GetPanel(3), nullptr);
  EXPECT_EQ(stack->GetPanel(-1), nullptr);
}

TEST_F(PanelStackTest, InsertionsAtTheFrontInsideAndPastTheEnd) {
  Make(false, 2);
  struct Case {
    int index;
    int expectedPosition;
  } cases[] = {{0, 0}, {1, 1}, {4, 4}, {50, 5}, {-3, 0}};
  int id = 100;
  for (const Case& c : cases) {
    auto* panel = new TestPanel(id, stack);
    stack->InsertPanel(panel, c.index);
    EXPECT_EQ(stack->IndexOfPanel(id), c.expectedPosition) << c.index;
    ++id;
  }
  EXPECT_EQ(stack->GetPanelCount(), 7);
  stack->AddPanel(new TestPanel(200, stack), false);
  EXPECT_EQ(stack->IndexOfPanel(200), 0);
  EXPECT_EQ(ClientHeight(), 8 * (kHeader + kContent));
}

TEST_F(PanelStackTest, SingleOpenModeKeepsOnePanelOpen) {
  Make(true, 3);
  stack->ExpandById(11, false);
  EXPECT_TRUE(P(0)->collapsed);
  EXPECT_FALSE(P(1)->collapsed);
  EXPECT_TRUE(P(2)->collapsed);
  EXPECT_FALSE(P(1)->collapsible);  // the open one has no arrow
  EXPECT_TRUE(P(0)->collapsible);
  EXPECT_TRUE(P(1)->header.highlighted);
  EXPECT_TRUE(P(1)->header.solid);
  EXPECT_FALSE(P(0)->header.solid);
  EXPECT_EQ(ClientHeight(), 3 * kHeader + kContent);
  // Asking again for the open panel changes nothing, not even a collapse.
  stack->ExpandById(11, true);
  EXPECT_FALSE(P(1)->collapsed);
  stack->ExpandAt(2, false);
  EXPECT_EQ(stack->GetFirstExpandedId(), 12);
  EXPECT_TRUE(P(1)->collapsed);
  EXPECT_TRUE(P(1)->collapsible);
  stack->ExpandById(99, false);  // no such panel
  EXPECT_EQ(stack->GetFirstExpandedId(), 12);
}

TEST_F(PanelStackTest, OutsideSingleOpenOtherPanelsStayAsTheyAre) {
  Make(false, 3);
  stack->ExpandAt(0, true);
  stack->ExpandAt(1, true);
  stack->ExpandAt(0, false);
  EXPECT_FALSE(P(0)->collapsed);
  EXPECT_TRUE(P(1)->collapsed);
  EXPECT_FALSE(P(2)->collapsed);
  // A panel made non-collapsible while collapsed opens.
  P(1)->SetCollapsible(false);
  EXPECT_FALSE(P(1)->collapsed);
}

TEST_F(PanelStackTest, HeaderClicksBecomeMessagesForTheDialog) {
  Make(false, 2);
  stack->SetEndButtons(true);
  QVEffectsListControl& header = P(0)->header;
  const int w = header.width, cw = header.CharWidthsToPixels(1.0f);
  // Title area of a collapsible panel: 100 with the state asked for, then the panel's hook.
  header.OnLButtonDown(3 * cw, 5);
  header.OnLButtonUp(3 * cw, 5);
  // End button: 101, never 100, even on a collapsible panel.
  header.OnLButtonDown(3 * cw, 5);
  header.OnLButtonUp(w - cw, 5);
  P(0)->NotifyParent(kPanelMessageNotify, 7);
  P(0)->NotifyParent(105, 1);  // not a panel message: dropped
  EXPECT_EQ(receiver.messages, (std::vector<Receiver::Message>{{100, 10, 1}, {101, 10, 0}, {102, 10, 7}}));
  EXPECT_EQ(P(0)->clicks, 101);
  // Tooltips follow the areas.
  AKView* headerView = header.view.Get();
  header.OnMouseMove(3 * cw, 5);
  EXPECT_EQ(headerView->GetToolTip(), P(0)->arrowTooltip);
  header.OnMouseMove(w - cw, 5);
  EXPECT_EQ(headerView->GetToolTip(), P(0)->endButtonTooltip);
  header.OnMouseMove(cw / 2, 5);
  EXPECT_EQ(headerView->GetToolTip(), "");
}

TEST_F(PanelStackTest, APanelRemovesItselfFromItsOwnClickHandler) {
  Make(false, 3);
  TestPanel* middle = P(1);
  middle->removeOnClick = true;
  QVEffectsListControl& header = middle->header;
  const int cw = header.CharWidthsToPixels(1.0f);
  header.OnLButtonDown(3 * cw, 5);
  header.OnLButtonUp(3 * cw, 5);
  // The stack shrank at once; the panel lives on in the window's delete list.
  EXPECT_EQ(stack->GetPanelCount(), 2);
  EXPECT_EQ(stack->IndexOfPanel(11), -1);
  EXPECT_EQ(ClientHeight(), 2 * (kHeader + kContent));
  EXPECT_EQ(middle->clicks, 101);
  EXPECT_TRUE(header.lastReleaseHandled);
  EXPECT_EQ(PanelTop(1), kHeader + kContent);
  stack->RemovePanel(11);  // gone already: nothing
  EXPECT_EQ(stack->GetPanelCount(), 2);
}

// Headers in their looks and a titled stack's bar, painted.
void ProbePanels(LPanelStack& stack, wintest::RecordingDialog& dialog, double scale) {
  stack.ExpandById(11, false);  // panel 11 selected: the solid look
  cairo_surface_t* s = Host()->RenderWindow(dialog.nsWindow.Get());
  ASSERT_NE(s, nullptr);
  probes::SavePng(s, "panel_headers", scale, 2, 2);
  const int header = int(kHeader * scale), content = int(kContent * scale);
  // Panel 11's header is solid blue; panel 10's a grey bar with white title ink.
  EXPECT_EQ(probes::Rgb(s, int(150 * scale), header + content + 2), 0x5674B0u);
  const uint32_t bar = probes::Rgb(s, 2, 2);
  EXPECT_EQ((bar >> 16) & 0xFF, bar & 0xFF);  // grey
  EXPECT_GT(probes::MaxGrey(s, 0, 0, int(200 * scale), header), 240);
  // The collapse arrow drawn left of the title.
  EXPECT_GT(probes::InkCount(s, int(8 * scale), 0, int(14 * scale), header, bar), 0);
  cairo_surface_destroy(s);
}

TEST_F(PanelStackTest, PaintedHeadersAtScaleOne) {
  Make(false, 3, 1.0);
  ProbePanels(*stack, dialog, 1.0);
}

TEST_F(PanelStackTest, PaintedHeadersAtScaleTwo) {
  Make(false, 3, 2.0);
  ProbePanels(*stack, dialog, 2.0);
}

TEST_F(PanelStackTest, TitledStackPutsItsBarAboveThePanels) {
  Build(1.0, false);
  Show();
  LTitledPanelStack titled("Effects", true, true);
  ASSERT_TRUE(titled.CreateWithSize(&dialog, 300, 320));
  titled.ready = true;
  titled.stack.ready = true;
  titled.stack.AddPanel(new TestPanel(1, &titled.stack), true);
  titled.Move(0, 0, 300, 320);
  const int barH = int(1.23f * dialog.charHeightPixels + 0.5f) + 8;
  EXPECT_EQ(titled.titleBarHeight, barH);
  int x, y, w, h;
  titled.GetControlRect(LTitledPanelStack::kTitleBarId, &x, &y, &w, &h);
  EXPECT_EQ(h, barH);
  cairo_surface_t* s = Host()->RenderWindow(Native());
  ASSERT_NE(s, nullptr);
  probes::SavePng(s, "titled_stack_light", 1.0, 3, 3);
  EXPECT_LT(probes::Grey(probes::Rgb(s, 8 + 2, barH / 2)), 255);  // ink or gradient below white
  EXPECT_GT(probes::InkCount(s, 8, 2, 80, barH - 4, probes::Rgb(s, 150, 3)), 10);  // the title
  cairo_surface_destroy(s);
  titled.Destroy();
}

}  // namespace

}  // namespace panel_stack_test
