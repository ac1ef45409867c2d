// The self-drawn toolkit: the control registry, message records and their refusals, focus and
// capture in a root, canvas events routed to the right child, and a self-drawn dialog run
// modally in a framework window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/layout/selfdrawn/LSelfDrawnEdit.h"
#include "gui/layout/selfdrawn/LSelfDrawnRoot.h"
#include "gui/layout/selfdrawn/LSelfDrawnTextField.h"
#include "platform/appkit/AKAccessibility.h"
#include "tests/gui/framework/WindowTestSupport.h"

// The file's names stand apart from those of the files compiled with it.
namespace selfdrawn_toolkit_test {

namespace {

using wintest::Host;

// A control that records the input events and messages that reach it.
class Recorder : public LSelfDrawnControl {
 public:
  Recorder(LSelfDrawnContainer* parent, int id) : LSelfDrawnControl(parent, id) {}
  int DispatchInputEvent(LSelfDrawnMessage& e) override {
    int x = 0, y = 0;
    if ((e.code & 0xFC000) == 0x4000) e.GetPoint(&x, &y);
    events.push_back({e.code, x, y, e.value});
    if (onEvent) onEvent(e);
    return 1;
  }
  int HandleMessage(LSelfDrawnMessage& m) override {
    messages.push_back(m.code);
    if (m.code == SDM_CanFocus) {
      m.SetBoolResult(focusable);
      return 1;
    }
    return LSelfDrawnControl::HandleMessage(m);
  }
  struct Event {
    int32_t code;
    int x, y;
    uint64_t value;
  };
  std::vector<Event> events;
  std::vector<int32_t> messages;
  std::function<void(LSelfDrawnMessage&)> onEvent;
  bool focusable = false;
};

void Place(LSelfDrawnControl* c, float l, float t, float r, float b) {
  float bounds[4] = {l, t, r, b};
  LSelfDrawnMessage m(SDM_SetBounds, reinterpret_cast<uint64_t>(bounds), sizeof bounds);
  ASSERT_EQ(c->HandleMessage(m), 1);
}

TEST(SelfDrawnRegistry, GrowsByDoublingAndReusesFreedSlotsFirst) {
  LSelfDrawnControlRegistry* r = GetSelfDrawnControlRegistry();
  EXPECT_EQ(LookupSelfDrawnControl(0), GetNullSelfDrawnControl());
  std::vector<std::unique_ptr<LSelfDrawnControl>> live;
  auto hasFreeSlot = [&] {
    for (uint64_t i = 1; i <= r->highest; ++i) {
      if (r->slots[i] == GetNullSelfDrawnControl()) return true;
    }
    return r->next < r->capacity;
  };
  // Fill every slot of the table (earlier tests of this process may have left free ones).
  while (hasFreeSlot()) {
    live.push_back(std::make_unique<LSelfDrawnControl>(1));
    RegisterSelfDrawnControl(live.back().get());
  }
  const uint64_t capacity = r->capacity;
  ASSERT_GE(live.size(), 2u);
  // A freed slot holds the null control and is the next one handed out.
  const uint64_t freed = live[live.size() / 2]->handle;
  live.erase(live.begin() + long(live.size() / 2));
  EXPECT_EQ(LookupSelfDrawnControl(freed), GetNullSelfDrawnControl());
  live.push_back(std::make_unique<LSelfDrawnControl>(2));
  RegisterSelfDrawnControl(live.back().get());
  EXPECT_EQ(live.back()->handle, freed);
  EXPECT_EQ(LookupSelfDrawnControl(freed), live.back().get());
  EXPECT_EQ(r->capacity, capacity);
  // With every slot live the table doubles and the new control takes the first new slot.
  live.push_back(std::make_unique<LSelfDrawnControl>(3));
  RegisterSelfDrawnControl(live.back().get());
  EXPECT_EQ(r->capacity, capacity * 2);
  EXPECT_EQ(live.back()->handle, capacity);
  EXPECT_EQ(LookupSelfDrawnControl(capacity + 5), GetNullSelfDrawnControl());
  // A control deleted by its owner leaves no dangling entry behind.
  const uint64_t last = live.back()->handle;
  live.clear();
  EXPECT_EQ(LookupSelfDrawnControl(last), GetNullSelfDrawnControl());
}

TEST(SelfDrawnMessages, RefusalsCarryTheirStatus) {
  LSelfDrawnRoot root(100);
  auto* a = root.CreateChild<Recorder>(7);
  Place(a, 10, 20, 110, 60);
  float out[4] = {-1, -1, -1, -1};
  uint8_t flag = 0;
  struct Case {
    const char* what;
    int32_t code;
    uint64_t value, size;
    int result, status;
  };
  const Case cases[] = {
      {"bounds read", SDM_GetBounds, reinterpret_cast<uint64_t>(out), 16, 1, 2},
      {"bounds with a wrong size", SDM_GetBounds, reinterpret_cast<uint64_t>(out), 8, 6, 4},
      {"bounds with no buffer", SDM_GetBounds, 0, 16, 6, 2},
      {"visibility", SDM_IsVisible, reinterpret_cast<uint64_t>(&flag), 0, 1, 2},
      {"unknown message", 0x0E000123, 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memset(out, 0xFF, sizeof out);
    LSelfDrawnMessage m(c.code, c.value, c.size);
    EXPECT_EQ(a->HandleMessage(m), c.result);
    EXPECT_EQ(m.status, c.status);
    if (c.result != 1 && c.value == reinterpret_cast<uint64_t>(out)) {
      EXPECT_TRUE(std::isnan(out[0]));  // nothing written
    }
  }
  EXPECT_EQ(flag, 1);
  // Readers of another kind mark the record and still give their default.
  LSelfDrawnMessage boolIn(SDM_SetVisible, 1, 0);
  EXPECT_EQ(boolIn.GetInt(), 1);
  EXPECT_EQ(boolIn.status, 3);
  LSelfDrawnMessage colour(SDM_SetPageHeight, 0, 0);
  EXPECT_EQ(colour.GetColor().red, 0xFF00);
  EXPECT_EQ(colour.status, 3);
  // By id: the first child with the id answers; no child with the id is "not handled".
  auto* b = root.CreateChild<Recorder>(7);
  LSelfDrawnMessage toSeven(SDM_HasToolTip, reinterpret_cast<uint64_t>(&flag), 0);
  EXPECT_EQ(root.SendMessageToChildById(7, toSeven), 1);
  EXPECT_EQ(a->messages.back(), SDM_HasToolTip);
  EXPECT_TRUE(b->messages.empty());
  LSelfDrawnMessage toNobody(SDM_HasToolTip, reinterpret_cast<uint64_t>(&flag), 0);
  EXPECT_EQ(root.SendMessageToChildById(99, toNobody), 0);
  EXPECT_EQ(toNobody.status, 2);
  // Struct queries of a container.
  uint64_t handle = 99;
  LSelfDrawnMessage first(SDM_GetFirstChild, reinterpret_cast<uint64_t>(&handle), 8);
  EXPECT_EQ(root.HandleMessage(first), 1);
  EXPECT_EQ(handle, a->handle);
  LSelfDrawnContainer empty(5);
  LSelfDrawnMessage none(SDM_GetLastChild, reinterpret_cast<uint64_t>(&handle), 8);
  EXPECT_EQ(empty.HandleMessage(none), 1);
  EXPECT_EQ(handle, 0u);
}

TEST(SelfDrawnRoots, FocusMovesAndOneCaptureAtATime) {
  LSelfDrawnRoot root(100);
  auto* a = root.CreateChild<Recorder>(1);
  auto* b = root.CreateChild<Recorder>(2);
  a->SetFocus(a->handle, true);
  EXPECT_EQ(root.focusChild, a->handle);
  EXPECT_EQ(a->messages.back(), SDM_SetFocus);
  b->SetFocus(b->handle, true);
  EXPECT_EQ(a->messages.back(), SDM_KillFocus);
  EXPECT_EQ(b->messages.back(), SDM_SetFocus);
  b->SetFocus(b->handle, false);
  EXPECT_EQ(root.focusChild, 0u);
  EXPECT_EQ(b->messages.back(), SDM_KillFocus);
  // Keys go to the focused control only.
  a->SetFocus(a->handle, true);
  LSelfDrawnMessage key(SDE_KeyDown, 'Q', 0);
  EXPECT_EQ(root.DispatchInputEvent(key), 1);
  ASSERT_EQ(a->events.size(), 1u);
  EXPECT_TRUE(b->events.empty());
  // The first capture holds until released; a second key is refused.
  EXPECT_TRUE(a->SetMouseCapture(a->handle));
  EXPECT_FALSE(b->SetMouseCapture(b->handle));
  EXPECT_TRUE(root.HasMouseCapture(a->handle));
  EXPECT_FALSE(root.HasMouseCapture(b->handle));
  // While captured, mouse events go to the holder wherever they are.
  Place(a, 0, 0, 10, 10);
  Place(b, 50, 50, 90, 90);
  LSelfDrawnMessage move(SDE_LButtonUp, 60, 60);
  root.DispatchInputEvent(move);
  EXPECT_EQ(a->events.back().code, SDE_LButtonUp);
  EXPECT_EQ(a->events.back().x, 60);
  a->ReleaseMouseCapture();
  EXPECT_FALSE(root.HasMouseCapture(a->handle));
  EXPECT_TRUE(b->SetMouseCapture(b->handle));
  b->ReleaseMouseCapture();
  // A root without a host scales to nothing, has no place on screen and sends no command.
  EXPECT_EQ(a->ScaleX(10), 0);
  EXPECT_EQ(a->ScaleSize(10), 0.0f);
  float global[4] = {1, 1, 1, 1};
  root.GetGlobalRect(global);
  EXPECT_EQ(std::vector<float>(global, global + 4), std::vector<float>(4, 0.0f));
  a->Notify();
}

TEST(SelfDrawnRoots, ChildDeletedInsideItsOwnHandlerGoesWhenTheDispatchEnds) {
  LSelfDrawnRoot root(100);
  auto* a = root.CreateChild<Recorder>(1);
  Place(a, 0, 0, 20, 20);
  const uint64_t h = a->handle;
  bool stillThere = false;
  a->onEvent = [&](LSelfDrawnMessage&) {
    root.DeleteChild(a);
    stillThere = LookupSelfDrawnControl(h) == a;  // deferred: the control is still in its slot
  };
  LSelfDrawnMessage click(SDE_LButtonDown, 5, 5);
  EXPECT_EQ(root.DispatchInputEvent(click), 1);
  EXPECT_TRUE(stillThere);
  EXPECT_TRUE(root.children.empty());
  EXPECT_TRUE(root.deferred.empty());
  EXPECT_EQ(LookupSelfDrawnControl(h), GetNullSelfDrawnControl());
}

TEST(SelfDrawnRoots, HoverFollowsTheMouseAndEmptyChildrenDoNotWidenTheExtent) {
  LSelfDrawnWindow window(100);
  auto* a = window.CreateChild<Recorder>(1);
  auto* b = window.CreateChild<Recorder>(2);
  auto* hidden = window.CreateChild<Recorder>(3);
  Place(a, 10, 10, 50, 30);
  Place(b, 60, 10, 120, 40);
  Place(hidden, 0, 0, 0, 500);  // no width: not part of the extent
  window.bottomMargin = 6;
  float extent[4];
  window.GetContentExtent(extent);
  EXPECT_EQ(std::vector<float>(extent, extent + 4), (std::vector<float>{0, 0, 120, 46}));
  LSelfDrawnMessage over(SDE_MouseMove, 20, 20);
  window.DispatchInputEvent(over);
  EXPECT_TRUE(a->hover);
  ASSERT_GE(a->events.size(), 2u);
  EXPECT_EQ(a->events[0].code, SDE_MouseEnter);
  EXPECT_EQ(a->events[0].x, 10);  // in the child's coordinates
  EXPECT_EQ(a->events[1].code, SDE_MouseMove);
  LSelfDrawnMessage across(SDE_MouseMove, 70, 20);
  window.DispatchInputEvent(across);
  EXPECT_FALSE(a->hover);
  EXPECT_TRUE(b->hover);
  EXPECT_EQ(a->events.back().code, SDE_MouseLeave);
  LSelfDrawnMessage leave(SDE_MouseLeave, 0, 0);
  window.DispatchInputEvent(leave);
  EXPECT_FALSE(b->hover);
  EXPECT_EQ(b->events.back().code, SDE_MouseLeave);
}

// A root shown in a painted control of a framework window.
class SelfDrawnCanvasTest : public wintest::WindowTest {
 protected:
  void Build(double scale) {
    UseScreen(scale);
    ASSERT_TRUE(dialog.CreateDialogWindow(int(400 * scale), int(300 * scale), nullptr));
    dialog.CreatePaintControl(10);
    dialog.MoveControl(10, int(20 * scale), int(30 * scale), int(300 * scale), int(200 * scale));
    root.BindHost(&dialog, 10);
    dialog.ShowWindow(true);
    dialog.ready = true;
    LRunLoop::RunPending();
  }
  void TearDown() override {
    root.UnbindHost();
    dialog.Destroy();
    WindowTest::TearDown();
  }
  AKWindow* Native() { return dialog.nsWindow.Get(); }
  wintest::RecordingDialog dialog;
  LSelfDrawnRoot root{500};
};

TEST_F(SelfDrawnCanvasTest, MouseAndKeysReachTheRightChildInItsCoordinates) {
  for (double scale : {1.0, 2.0}) {
    Build(scale);
    EXPECT_EQ(root.Width(), float(300 * scale));
    auto* left = root.CreateChild<Recorder>(1);
    auto* right = root.CreateChild<Recorder>(2);
    Place(left, 0, 0, float(100 * scale), float(100 * scale));
    Place(right, float(150 * scale), float(20 * scale), float(250 * scale), float(120 * scale));
    // Window points (60, 80) and (200, 90): canvas points (40, 50) and (180, 60).
    Host()->Click(Native(), {60, 80});
    Host()->Click(Native(), {200, 90});
    LRunLoop::RunPending();
    ASSERT_GE(left->events.size(), 2u);
    EXPECT_EQ(left->events[0].code, SDE_LButtonDown);
    EXPECT_EQ(left->events[0].x, int(40 * scale));
    EXPECT_EQ(left->events[0].y, int(50 * scale));
    ASSERT_GE(right->events.size(), 2u);
    EXPECT_EQ(right->events[0].code, SDE_LButtonDown);
    EXPECT_EQ(right->events[0].x, int(180 * scale) - int(150 * scale));
    EXPECT_EQ(right->events[0].y, int(60 * scale) - int(20 * scale));
    EXPECT_EQ(right->events[1].code, SDE_LButtonUp);
    // Keys reach the focused child: a key down, then the character it types.
    right->SetFocus(right->handle, true);
    right->events.clear();
    Host()->TypeText(Native(), "k");
    LRunLoop::RunPending();
    ASSERT_FALSE(right->events.empty());
    EXPECT_EQ(right->events[0].code, SDE_KeyDown);
    // Focus moving to another child while the canvas has to take the keyboard back first: the
    // child that lost the focus does not get it back.
    left->SetFocus(left->handle, true);
    Native()->MakeFirstResponder(nullptr);
    right->SetFocus(right->handle, true);
    EXPECT_EQ(left->messages.back(), SDM_KillFocus);
    EXPECT_EQ(right->messages.back(), SDM_SetFocus);
    EXPECT_EQ(root.focusChild, right->handle);
    EXPECT_EQ(root.ScaleX(2.0f), int(2 * dialog.charWidthPixels + 0.5f));
    EXPECT_EQ(root.ScaleSize(3.0), float(int(3 * scale + 0.5)));
    // The root's rectangle on screen starts where the canvas does.
    float global[4];
    root.GetGlobalRect(global);
    int corner[2] = {0, 0};
    dialog.ClientToScreen(root.canvas->view.Get(), corner);
    EXPECT_EQ(global[0], float(corner[0]));
    EXPECT_EQ(global[3] - global[1], root.Height());
    TearDown();
    root.DeleteChildren();
  }
}

// Assistive tools read and type into the self-drawn fields as into the native ones: parts of the
// canvas with their text, caret, selection and character boxes in the window's points.
TEST_F(SelfDrawnCanvasTest, FieldsAreReadAndTypedIntoThroughTheirAccessibleParts) {
  std::vector<AKRect> firstBoxes;
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Build(scale);
    const auto px = [scale](double points) { return float(points * scale); };
    const float editBounds[4] = {px(10), px(20), px(210), px(44)};
    LSelfDrawnEdit* edit = CreateSelfDrawnEdit(&root, 3, editBounds);
    const float spinBounds[4] = {px(10), px(60), px(110), px(84)};
    LSelfDrawnIntSpinField* spin = CreateSelfDrawnIntSpinField(&root, 4, spinBounds);
    LRunLoop::RunPending();
    std::vector<AKAccessibleNode> fields;
    for (const AKAccessibleNode& part : AKAccessibleChildren({root.canvas->view.Get()})) {
      AKAccessibleInfo info;
      if (AKDescribeAccessible(part, &info) && info.role == AKAccessibleRole::kText) fields.push_back(part);
    }
    ASSERT_EQ(fields.size(), 2u);
    const AKAccessibleNode field = fields[0], number = fields[1];
    AKAccessibleInfo info;
    ASSERT_TRUE(AKDescribeAccessible(field, &info));
    EXPECT_TRUE(info.states & kAKAccessibleEditable);
    // The canvas starts at the window's point (20, 30).
    EXPECT_NEAR(info.frame.MinX(), 30, 0.5);
    EXPECT_NEAR(info.frame.MinY(), 50, 0.5);
    EXPECT_NEAR(info.frame.Width(), 200, 0.5);

    dialog.commands.clear();
    ASSERT_TRUE(AKReplaceAccessibleText(field, 0, -1, "héllo wörld"));
    EXPECT_EQ(edit->GetText(), "héllo wörld");
    EXPECT_NE(std::find(dialog.commands.begin(), dialog.commands.end(), 3), dialog.commands.end());
    EXPECT_EQ(root.focusChild, edit->handle);
    // Offsets count characters: "éllo" is four.
    ASSERT_TRUE(AKReplaceAccessibleText(field, 1, 5, "E"));
    EXPECT_EQ(edit->GetText(), "hE wörld");
    AKAccessibleTextState state;
    ASSERT_TRUE(AKGetAccessibleTextState(field, &state));
    EXPECT_EQ(state.text, "hE wörld");
    EXPECT_EQ(state.caret, 2);
    ASSERT_TRUE(AKSelectAccessibleText(field, 3, 6));
    ASSERT_TRUE(AKGetAccessibleTextState(field, &state));
    EXPECT_EQ(state.selectionStart, 3);
    EXPECT_EQ(state.selectionEnd, 6);
    EXPECT_EQ(state.caret, 6);
    EXPECT_EQ(edit->SelectionMin(), 3u);
    EXPECT_EQ(edit->SelectionMax(), 7u);  // "wör" is four bytes

    std::vector<AKRect> boxes;
    for (int i = 0; i < 8; ++i) {
      AKRect box;
      ASSERT_TRUE(AKGetAccessibleCharacterRect(field, i, &box)) << i;
      EXPECT_GT(box.Width(), 0) << i;
      EXPECT_GE(box.MinX(), info.frame.MinX()) << i;
      EXPECT_LE(box.MaxY(), info.frame.MaxY() + 0.5) << i;
      if (i > 0) {
        EXPECT_NEAR(box.MinX(), boxes.back().MaxX(), 1.0) << i;
      }
      EXPECT_EQ(AKAccessibleOffsetAtPoint(field, {box.MidX(), box.MidY()}), i);
      // The same text in points whatever the scale.
      if (!firstBoxes.empty()) {
        EXPECT_NEAR(box.MinX(), firstBoxes[size_t(i)].MinX(), 1.0) << i;
      }
      boxes.push_back(box);
    }
    AKRect past;
    EXPECT_FALSE(AKGetAccessibleCharacterRect(field, 8, &past));
    firstBoxes = boxes;

    // The spin field's number edit takes numbers only, and the spin field follows it.
    EXPECT_FALSE(AKReplaceAccessibleText(number, 0, -1, "abc"));
    ASSERT_TRUE(AKReplaceAccessibleText(number, 0, -1, "42"));
    EXPECT_EQ(spin->value, 42);
    TearDown();
    root.DeleteChildren();
  }
}

// A dialog with one text field and a refusable cancel.
class NameDialog : public LSelfDrawnWindow {
 public:
  NameDialog() : LSelfDrawnWindow(900) {}
  void CreateControls() override {
    const float b[4] = {10, 10, 200, 40};
    field = CreateSelfDrawnTextField(this, 1, b, true);
  }
  bool CanCancel() override { return allowCancel; }
  LSelfDrawnTextField* field = nullptr;
  bool allowCancel = false;
};

TEST_F(SelfDrawnCanvasTest, ModalDialogEndsWithItsResult) {
  UseScreen(1.0);
  NameDialog d;
  bool cancelKeptOpen = false;
  bool focusedField = false;
  LRunLoop::Post([&] {
    ASSERT_NE(d.host, nullptr);
    EXPECT_EQ(d.hostWindow, d.host.get());
    EXPECT_EQ(d.canvasId, 1);
    focusedField = d.field && d.field->focused && d.focusChild == d.field->handle;
    d.OnCommand(kCommandCancel, 0);  // refused by the dialog
    cancelKeptOpen = d.host && d.host->IsValid();
    Host()->TypeText(d.host->nsWindow.Get(), "Ann é");
    LRunLoop::Post([&] { d.OnCommand(kCommandOK, 0); });
  });
  EXPECT_TRUE(d.RunModal(nullptr, 40, 10));
  EXPECT_TRUE(cancelKeptOpen);
  EXPECT_TRUE(focusedField);
  EXPECT_EQ(d.field->GetText(), "Ann é");
  EXPECT_EQ(d.host, nullptr);
  EXPECT_EQ(d.hostWindow, nullptr);
  // Cancelled when the dialog lets it.
  d.allowCancel = true;
  LRunLoop::Post([&] { d.OnCommand(kCommandCancel, 0); });
  EXPECT_FALSE(d.RunModal(nullptr, 40, 10));
  EXPECT_EQ(d.result, kCommandCancel);
}

}  // namespace

}  // namespace selfdrawn_toolkit_test
