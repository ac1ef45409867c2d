// The self-drawn controls without a window: the registry's first table, scroll containers and the
// scroll bar (clamps, line, page and thumb steps, auto-repeat on a fake clock), the text view
// (tab stops, split words, line breaks, undo steps by time), the edit with bad input, the spin
// field at the int32 limits and the check box.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui/framework/LClipboardText.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/layout/selfdrawn/LSelfDrawnEdit.h"
#include "gui/layout/selfdrawn/LSelfDrawnImageButton.h"
#include "gui/layout/selfdrawn/LSelfDrawnNotificationPanel.h"
#include "gui/layout/selfdrawn/LSelfDrawnRoot.h"
#include "graphics/paint/LPaintContext.h"
#include "graphics/paint/LTextMeasureContext.h"
#include "image/model/PixelFormats.h"
#include "tests/gui/layout/SelfDrawnTestSupport.h"
#include "gui/layout/selfdrawn/LSelfDrawnTextView.h"

namespace {

using sdtest::Message;
using sdtest::Point;
using sdtest::Send;

void Place(LSelfDrawnControl* c, float l, float t, float r, float b) {
  float bb[4] = {l, t, r, b};
  ASSERT_EQ(Message(c, SDM_SetBounds, reinterpret_cast<uint64_t>(bb), sizeof bb), 1);
}

void Type(LSelfDrawnControl* c, const std::u32string& text) {
  for (char32_t ch : text) Send(c, SDE_Char, ch);
}

TEST(SelfDrawnRegistryTable, TheFirstTableEndsAtSlot1023ThenDoubles) {
  LSelfDrawnControlRegistry* r = GetSelfDrawnControlRegistry();
  if (r->highest != 1 || r->next != 1) GTEST_SKIP() << "controls were registered before this test";
  std::vector<std::unique_ptr<LSelfDrawnControl>> live;
  for (int i = 0; i < 1023; ++i) {
    live.push_back(std::make_unique<LSelfDrawnControl>(i));
    RegisterSelfDrawnControl(live.back().get());
    ASSERT_EQ(live.back()->handle, uint64_t(i + 1));
  }
  EXPECT_EQ(r->capacity, 1024u);
  EXPECT_EQ(LookupSelfDrawnControl(1023), live.back().get());
  live.push_back(std::make_unique<LSelfDrawnControl>(1023));
  RegisterSelfDrawnControl(live.back().get());
  EXPECT_EQ(live.back()->handle, 1024u);
  EXPECT_EQ(r->capacity, 2048u);
  // Freed handles lead to the null control, and messages to it change nothing.
  live[4].reset();
  LSelfDrawnControl* gone = LookupSelfDrawnControl(5);
  EXPECT_EQ(gone, GetNullSelfDrawnControl());
  float b[4] = {1, 2, 3, 4};
  EXPECT_EQ(Message(gone, SDM_SetBounds, reinterpret_cast<uint64_t>(b), sizeof b), 1);
  EXPECT_EQ(Message(gone, SDM_GetBounds, reinterpret_cast<uint64_t>(b), sizeof b), 1);
  EXPECT_EQ(b[0], 1.0f);  // the shared null control keeps no bounds of anyone's
}

// A container 300 x 200 with one child making the content 1000 x 800.
class ScrollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    container = root.CreateChild<LSelfDrawnScrollContainer>(10);
    container->scrollingEnabled = true;
    content = container->CreateChild<LSelfDrawnControl>(20);
    Place(content, 0, 0, 1000, 800);
    Place(container, 0, 0, 300, 200);
    container->UpdateScrollBars();
  }
  LSelfDrawnRoot root{900};
  LSelfDrawnScrollContainer* container = nullptr;
  LSelfDrawnControl* content = nullptr;
};

TEST_F(ScrollTest, OffsetsAreClampedToTheContent) {
  ASSERT_TRUE(container->verticalShown && container->horizontalShown);
  const int t = 24;  // the bar thickness without a host window
  struct Case {
    int32_t code;
    int value;
    int x, y;
  } cases[] = {
      {SDM_SetScrollY, -100, 0, -100},
      {SDM_SetScrollY, 50, 0, 0},
      {SDM_SetScrollY, -5000, 0, -(800 - (200 - t))},
      {SDM_SetScrollX, -5000, -(1000 - (300 - t)), -(800 - (200 - t))},
      {SDM_SetScrollX, 7, 0, -(800 - (200 - t))},
  };
  for (const Case& c : cases) {
    Message(container, c.code, uint64_t(uint32_t(c.value)));
    EXPECT_EQ(container->scrollX, c.x) << std::hex << c.code << std::dec << " " << c.value;
    EXPECT_EQ(container->scrollY, c.y) << std::hex << c.code << std::dec << " " << c.value;
  }
  // Scrolling not enabled: the vertical request is ignored, the horizontal one is not gated.
  container->scrollingEnabled = false;
  Message(container, SDM_SetScrollY, 0);
  EXPECT_EQ(container->scrollY, -(800 - (200 - t)));
  // Content narrower than the view: every offset ends at 0.
  Place(content, 0, 0, 100, 100);
  container->UpdateScrollBars();
  EXPECT_FALSE(container->verticalShown || container->horizontalShown);
  EXPECT_EQ(container->scrollX, 0);
  EXPECT_EQ(container->scrollY, 0);
}

TEST_F(ScrollTest, BarPartsStepByLinePageAndThumbAndNotifyTheParent) {
  struct Case {
    int32_t part;
    float position;
    int from, to;
  } cases[] = {
      {4, 0, 0, -20},        // line down
      {2, 0, -20, 0},        // line up
      {2, 0, 0, 0},          // at the start
      {8, 0, -100, -276},    // page down: the view height
      {8, 0, -500, -624},    // ... kept at the end
      {6, 0, -100, 0},       // page up
      {1, 0.5f, 0, -312},    // thumb at the middle of 624
  };
  LSelfDrawnScrollBar* bar = container->verticalBar.get();
  for (const Case& c : cases) {
    Message(container, SDM_SetScrollY, uint64_t(uint32_t(c.from)));
    bar->pressedPart = c.part;
    bar->position = c.position;
    container->OnChildCommand(container->id + 1, 0);
    EXPECT_EQ(container->scrollY, c.to) << "part " << c.part << " from " << c.from;
    EXPECT_EQ(bar->offset, float(c.to));
    int32_t source[2] = {-1, -1};
    ASSERT_EQ(Message(container, SDM_GetNotifySource, reinterpret_cast<uint64_t>(source), sizeof source), 1);
    EXPECT_EQ(source[0], 1);
  }
  bar->pressedPart = 0;
  // Another child's notification is passed on with kind 0.
  container->OnChildCommand(container->id + 5, 7);
  int32_t source[2] = {-1, -1};
  Message(container, SDM_GetNotifySource, reinterpret_cast<uint64_t>(source), sizeof source);
  EXPECT_EQ(source[0], 0);
  EXPECT_EQ(source[1], container->id + 5);
  // The offset record is refused at the wrong size.
  int32_t small = 0;
  EXPECT_NE(Message(container, SDM_GetNotifySource, reinterpret_cast<uint64_t>(&small), 4), 1);
}

TEST_F(ScrollTest, ClicksOnTheBarStepAndAnArrowRepeatsAfterHalfASecondThenEvery40ms) {
  LSelfDrawnScrollBar* bar = container->verticalBar.get();
  const int bx = int(bar->bounds[0]) + 5;
  // A page click below the thumb: one page, no repetition.
  Send(container, SDE_LButtonDown, Point(bx), Point(150));
  EXPECT_EQ(container->scrollY, -176);
  EXPECT_EQ(bar->armedDelayMs, 0u);
  Send(container, SDE_LButtonUp, Point(bx), Point(150));
  Message(container, SDM_SetScrollY, 0);
  // Holding the lower arrow on a fake clock: steps at 0, 500, 540, 580... until the release.
  Send(container, SDE_LButtonDown, Point(bx), Point(165));
  ASSERT_EQ(bar->pressedPart, 4);
  std::vector<int> stepTimes = {0};
  int lastY = container->scrollY;
  int64_t armedAt = 0;
  for (int now = 1; now <= 700; ++now) {
    if (bar->armedDelayMs && now >= armedAt + int64_t(bar->armedDelayMs)) {
      armedAt = now;
      bar->OnTimer(LSelfDrawnScrollBar::kRepeatTimer);
      if (container->scrollY != lastY) stepTimes.push_back(now);
      lastY = container->scrollY;
    }
    // Moving off the bar does not stop it: the bar holds the mouse.
    if (now == 600) Send(container, SDE_MouseMove, Point(10), Point(10));
  }
  EXPECT_EQ(stepTimes, (std::vector<int>{0, 500, 540, 580, 620, 660, 700}));
  EXPECT_EQ(container->scrollY, -20 * 7);
  Send(container, SDE_LButtonUp, Point(10), Point(10));
  EXPECT_EQ(bar->armedDelayMs, 0u);
  EXPECT_EQ(bar->pressedPart, 0);
  // A drag of the thumb to the end of its track.
  Message(container, SDM_SetScrollY, 0);
  const int thumbY = int(bar->thumb[1]) + 2;
  Send(container, SDE_LButtonDown, Point(bx), Point(thumbY));
  ASSERT_EQ(bar->pressedPart, 1);
  Send(container, SDE_MouseMove, Point(bx), Point(thumbY + 400));
  Send(container, SDE_LButtonUp, Point(bx), Point(thumbY + 400));
  EXPECT_EQ(container->scrollY, -(800 - 176));
}

TEST_F(ScrollTest, TheWheelAndClicksReachTheContentAtItsOffset) {
  int32_t wheel[3] = {20, 20, -60};
  Send(container, SDE_MouseWheel, reinterpret_cast<uint64_t>(wheel), sizeof wheel);
  EXPECT_EQ(container->scrollY, -60);
  // Global rectangles and canvas points follow the offset.
  float g[4];
  content->GetGlobalRect(g);
  EXPECT_EQ(g[1], -60.0f);
  int x = 0, y = 0;
  content->PointToCanvas(&x, &y);
  EXPECT_EQ(y, -60);
}

// ---- text view

int64_t fakeNow = 0;
int64_t FakeClock() { return fakeNow; }

class TextViewTest : public ::testing::Test {
 protected:
  LSelfDrawnTextView* Make(float width = 400, float height = 120) {
    const float b[4] = {0, 0, width, height};
    LSelfDrawnTextView* v = CreateSelfDrawnTextView(&root, 40, b);
    v->undoClock = &FakeClock;
    v->SetFocus(v->handle, true);
    return v;
  }
  LSelfDrawnRoot root{800};
};

TEST_F(TextViewTest, TabsStopEveryFiveSpacesFromTheMargin) {
  LSelfDrawnTextView* v = Make();
  for (const char* text : {"a\tb", "abcdefgh\tb", "\tx"}) {
    v->SetText(text);
    v->LayoutText(v->LayoutWidth());
    const LinePiece* tab = nullptr;
    for (const LinePiece& p : v->lines[0].pieces) {
      if (v->text[p.start] == '\t') tab = &p;
    }
    ASSERT_NE(tab, nullptr) << text;
    const float m = v->lines[0].left;
    v->SetText(" ");
    v->LayoutText(v->LayoutWidth());
    const float s = v->lines[0].pieces[0].right - v->lines[0].pieces[0].left;
    v->SetText(text);
    v->LayoutText(v->LayoutWidth());
    for (const LinePiece& p : v->lines[0].pieces) {
      if (v->text[p.start] != '\t') continue;
      const float stops = (p.right - m) / (5 * s);
      EXPECT_NEAR(stops, std::round(stops), 1e-3) << text;
      EXPECT_GE(p.right - p.left, s - 1e-3) << text;
      EXPECT_LT(p.right - p.left, 5 * s + s + 1e-3) << text;
    }
  }
}

TEST_F(TextViewTest, LongWordsSplitAtTheWrapWidthAndCrLfIsOneBreak) {
  LSelfDrawnTextView* v = Make(200);
  v->SetText(std::string(300, 'W'));
  v->LayoutText(v->LayoutWidth());
  ASSERT_GT(v->lines.size(), 2u);
  const float wrap = v->LayoutWidth() - v->lines[0].left;  // the margin at both sides
  for (size_t i = 0; i + 1 < v->lines.size(); ++i) {
    EXPECT_FLOAT_EQ(v->lines[i].pieces.back().right, wrap) << "line " << i;
  }
  // Every byte is on exactly one line, in order.
  uint64_t covered = 0;
  for (const Line& l : v->lines) {
    for (const LinePiece& p : l.pieces) {
      EXPECT_EQ(p.start, covered);
      covered += p.length;
    }
  }
  EXPECT_EQ(covered, 300u);
  struct Case {
    const char* text;
    size_t lines;
    uint64_t secondStart;
  } cases[] = {{"ab\r\ncd", 2, 4}, {"ab\n\rcd", 3, 3}, {"ab\rcd", 2, 3}, {"ab\r\n\r\ncd", 3, 4}};
  for (const Case& c : cases) {
    v->SetText(c.text);
    v->LayoutText(v->LayoutWidth());
    EXPECT_EQ(v->lines.size(), c.lines) << c.text;
    EXPECT_EQ(v->lineStarts[1], c.secondStart) << c.text;
  }
}

TEST_F(TextViewTest, EditsWithin300msUndoTogetherAndRedoInOrder) {
  LSelfDrawnTextView* v = Make();
  fakeNow = 1000;
  Type(v, U"a");
  fakeNow += 100;
  Type(v, U"b");
  fakeNow += 200;
  Type(v, U"c");
  fakeNow += 400;
  Type(v, U"d");
  EXPECT_EQ(v->GetText(), "abcd");
  ASSERT_EQ(Message(v, SDM_Undo), 1);
  EXPECT_EQ(v->GetText(), "abc");
  Message(v, SDM_Undo);
  EXPECT_EQ(v->GetText(), "");
  Message(v, SDM_Redo);
  EXPECT_EQ(v->GetText(), "abc");
  EXPECT_EQ(v->caret, 3u);
  Message(v, SDM_Redo);
  EXPECT_EQ(v->GetText(), "abcd");
  // After two undos a new edit (soon after) starts its own step and drops the redo.
  Message(v, SDM_Undo);
  Message(v, SDM_Undo);
  fakeNow += 10;
  Type(v, U"x");
  EXPECT_EQ(v->GetText(), "x");
  Message(v, SDM_Redo);
  EXPECT_EQ(v->GetText(), "x");
  // A removal and an insert close together (a typed replacement of a selection) are one step.
  v->SetText("hello");
  v->SelectAll();
  fakeNow += 1000;
  Type(v, U"J");
  EXPECT_EQ(v->GetText(), "J");
  Message(v, SDM_Undo);
  EXPECT_EQ(v->GetText(), "hello");
}

TEST_F(TextViewTest, TheBarAndTheWheelScrollALongText) {
  LSelfDrawnTextView* v = Make(300, 100);
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + "\n";
  v->SetText(text);
  ASSERT_GT(v->MaxScroll(), 100);
  int32_t wheel[3] = {10, 10, -45};
  Send(v, SDE_MouseWheel, reinterpret_cast<uint64_t>(wheel), sizeof wheel);
  EXPECT_EQ(v->scrollPos[1], 45);
  EXPECT_EQ(v->bar->offset, -45.0f);
  const int bx = int(v->bar->bounds[0]) + 4;
  Send(v, SDE_LButtonDown, Point(bx), Point(int(v->bar->secondArrow[1]) + 2));
  Send(v, SDE_LButtonUp, Point(bx), Point(int(v->bar->secondArrow[1]) + 2));
  EXPECT_EQ(v->scrollPos[1], 65);
  Send(v, SDE_LButtonDown, Point(bx), Point(2));
  Send(v, SDE_LButtonUp, Point(bx), Point(2));
  EXPECT_EQ(v->scrollPos[1], 45);
  wheel[2] = -100000;
  Send(v, SDE_MouseWheel, reinterpret_cast<uint64_t>(wheel), sizeof wheel);
  EXPECT_EQ(v->scrollPos[1], v->MaxScroll());
  // Typing at the end keeps the caret in view.
  v->SetCaret(0, false);
  EXPECT_LE(v->scrollPos[1], int(v->caretRect[1]));
}

TEST_F(TextViewTest, AMillionCharacterPasteIsTakenWhole) {
  LSelfDrawnTextView* v = Make();
  std::string big;
  big.reserve(1000000);
  while (big.size() < 1000000) big += "word\twords\r\nand more ";
  big.resize(1000000);
  SetClipboardText(big.c_str());
  Message(v, SDM_Paste);
  EXPECT_EQ(v->GetText().size(), 1000000u);
  EXPECT_EQ(v->caret, 1000000u);
  Type(v, U"!");
  EXPECT_EQ(v->GetText().back(), '!');
}

// ---- edit, spin field and check box

class EditTest : public ::testing::Test {
 protected:
  LSelfDrawnRoot root{600};
};

TEST_F(EditTest, PastedLineBreaksNulsAndBadUtf8NeverReachAOneLineEdit) {
  const float b[4] = {0, 0, 300, 24};
  LSelfDrawnEdit* e = CreateSelfDrawnEdit(&root, 1, b);
  e->SetFocus(e->handle, true);
  struct Case {
    std::string pasted;
    std::string expected;
  } cases[] = {
      {"a@b.c\r\nBcc: x@y.z", "a@b.c Bcc: x@y.z"},
      {"one\ntwo\rthree", "one two three"},
      {std::string("nul\0here", 8), "nulhere"},
      {"bad \xC3\x28 \xFF end", "bad \xEF\xBF\xBD( \xEF\xBF\xBD end"},
  };
  for (const Case& c : cases) {
    e->SetText("");
    SetClipboardText(c.pasted.c_str());
    // The clipboard holds C strings: set the bytes past a NUL through the edit's own path.
    if (c.pasted.find('\0') != std::string::npos) {
      e->InsertText(c.pasted);
    } else {
      Message(e, SDM_Paste);
    }
    EXPECT_EQ(e->GetText(), c.expected);
    EXPECT_EQ(e->GetText().find_first_of("\r\n"), std::string::npos);
  }
  // Typed control characters are refused; SetText cleans as well.
  e->SetText("");
  Send(e, SDE_Char, '\r');
  Send(e, SDE_Char, 0);
  EXPECT_EQ(e->GetText(), "");
  const char* injected = "x\r\nTo: y";
  EXPECT_EQ(Message(e, SDM_SetText, reinterpret_cast<uint64_t>(injected)), 1);
  EXPECT_EQ(e->GetText(), "x To: y");
  // The text comes back cut on a character boundary, never mid-sequence.
  std::string longText;
  while (longText.size() < 300) longText += "\u00e9";
  e->SetText(longText);
  char out[260];
  ASSERT_EQ(Message(e, SDM_GetText, reinterpret_cast<uint64_t>(out)), 1);
  EXPECT_EQ(strlen(out), 258u);
  int32_t units = 0;
  Message(e, SDM_GetTextLength, reinterpret_cast<uint64_t>(&units));
  EXPECT_EQ(units, 150);
  // Records of the wrong size write nothing through their pointer; a missing string is refused.
  float guard[4] = {7, 7, 7, 7};
  EXPECT_NE(Message(e, SDM_GetCaretRect, reinterpret_cast<uint64_t>(guard), 8), 1);
  EXPECT_NE(Message(e, SDM_GetFont, reinterpret_cast<uint64_t>(guard), 16), 1);
  EXPECT_NE(Message(e, SDM_GetTextBounds, reinterpret_cast<uint64_t>(guard), 12), 1);
  EXPECT_EQ(guard[0], 7.0f);
  EXPECT_EQ(guard[3], 7.0f);
  EXPECT_NE(Message(e, SDM_SetText, 0), 1);
  // Read-only: no typing, no pasting, no deleting.
  e->SetText("keep");
  Message(e, SDM_SetReadOnly, 1);
  Type(e, U"zz");
  Message(e, SDM_Paste);
  Send(e, SDE_KeyDown, 0x33000000);
  EXPECT_EQ(e->GetText(), "keep");
}

TEST_F(EditTest, SpinArrowsAndKeysStepWithoutOverflowAtTheInt32Limits) {
  const float b[4] = {0, 0, 120, 24};
  LSelfDrawnIntSpinField* s = CreateSelfDrawnIntSpinField(&root, 7, b);
  ASSERT_NE(s->edit, nullptr);
  EXPECT_EQ(s->up->Width(), std::round(0.7f * 24));
  struct Case {
    int32_t value, step, minimum, maximum;
    int child;  // 1 up, 2 down
    int32_t expected;
  } cases[] = {
      {0, 1, INT32_MIN, INT32_MAX, 1, 1},
      {INT32_MAX, 1, INT32_MIN, INT32_MAX, 1, INT32_MAX},
      {INT32_MAX - 1, 5, INT32_MIN, INT32_MAX, 1, INT32_MAX},
      {INT32_MIN, 1, INT32_MIN, INT32_MAX, 2, INT32_MIN},
      {INT32_MIN + 2, INT32_MAX, INT32_MIN, INT32_MAX, 2, INT32_MIN},
      {-5, INT32_MAX, INT32_MIN, INT32_MAX, 1, INT32_MAX - 5},
      {10, 1, 0, 10, 1, 10},
      {3, 5, 0, 10, 2, 0},
  };
  for (const Case& c : cases) {
    Message(s, SDM_SetIntValue, uint64_t(uint32_t(c.value)));
    Message(s, SDM_SetStep, uint64_t(uint32_t(c.step)));
    Message(s, SDM_SetMinValue, uint64_t(uint32_t(c.minimum)));
    Message(s, SDM_SetMaxValue, uint64_t(uint32_t(c.maximum)));
    LSelfDrawnSpinArrow* arrow = c.child == 1 ? s->up : s->down;
    Send(arrow, SDE_LButtonDown, Point(2), Point(2));
    Send(arrow, SDE_LButtonUp, Point(2), Point(2));
    EXPECT_EQ(s->value, c.expected) << c.value << " step " << c.step;
    EXPECT_EQ(s->edit->GetText(), std::to_string(c.expected));
  }
  // The keyboard steps as the arrows do.
  Message(s, SDM_SetMinValue, uint64_t(uint32_t(INT32_MIN)));
  Message(s, SDM_SetMaxValue, uint64_t(uint32_t(INT32_MAX)));
  Message(s, SDM_SetStep, 1);
  Message(s, SDM_SetIntValue, 41);
  Send(s->edit, SDE_KeyDown, 0x7E000000);
  EXPECT_EQ(s->edit->GetText(), "42");
  Send(s->edit, SDE_KeyDown, 0x7D000000);
  Send(s->edit, SDE_KeyDown, 0x7D000000);
  EXPECT_EQ(s->value, 40);
  // Typed text: letters are swallowed, an out-of-range number answers the nearer limit.
  s->edit->SetText("");
  Type(s->edit, U"9x9999999999");
  EXPECT_EQ(s->edit->GetText(), "99999999999");
  Message(s, SDM_SetMaxValue, 10);
  int32_t v = 0;
  Message(s, SDM_GetIntValue, reinterpret_cast<uint64_t>(&v));
  EXPECT_EQ(v, 10);
  Message(s, SDM_GetRawIntValue, reinterpret_cast<uint64_t>(&v));
  EXPECT_EQ(v, INT32_MAX);
}

TEST_F(EditTest, CheckBoxTogglesOnAClickAndOnSpaceButNotWhenDisabled) {
  const float b[4] = {0, 0, 200, 24};
  LSelfDrawnCheckBox* c = CreateSelfDrawnCheckBox(&root, 3, b);
  struct Case {
    bool enabled;
    bool click;  // else Space
    bool expected;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const Case& k : cases) {
    Message(c, SDM_Enable, k.enabled);
    if (k.click) {
      Send(c, SDE_LButtonDown, Point(3), Point(3));
      Send(c, SDE_LButtonUp, Point(300), Point(300));  // released anywhere
    } else {
      EXPECT_EQ(Send(c, SDE_KeyDown, ' '), 1);
    }
    uint8_t on = 9;
    Message(c, SDM_GetCheck, reinterpret_cast<uint64_t>(&on));
    EXPECT_EQ(on != 0, k.expected);
  }
  // A release without a press does nothing; SDM_SetCheck does not notify.
  Message(c, SDM_Enable, 1);
  Send(c, SDE_LButtonUp, Point(3), Point(3));
  EXPECT_FALSE(c->checked);
  Message(c, SDM_SetCheck, 1);
  EXPECT_TRUE(c->checked);
}

// ---- notification panel

// A container that keeps the notifications of its children.
class NoteSink : public LSelfDrawnContainer {
 public:
  using LSelfDrawnContainer::LSelfDrawnContainer;
  void OnChildCommand(int childId, int64_t argument) override { notes.push_back({childId, argument}); }
  std::vector<std::pair<int, int64_t>> notes;
};

TEST(SelfDrawnNotificationPanel, ShowsByKindHidesByTimerAndLinksAndTellsItsParent) {
  LSelfDrawnRoot root{700};
  NoteSink* sink = root.CreateChild<NoteSink>(1);
  const float b[4] = {0, 0, 400, 40};
  LSelfDrawnNotificationPanel* panel = CreateSelfDrawnNotificationPanel(sink, 3301, b);
  EXPECT_FALSE(panel->visible);
  using Note = std::pair<int, int64_t>;
  // Kind 1 without links: green band, white text, the close box only.
  LNotificationBarContent c{"Saved.", "", 0, "", -1, 77, 1};
  ASSERT_EQ(Message(panel, SDM_ShowPanel, reinterpret_cast<uint64_t>(&c), sizeof c), 1);
  EXPECT_TRUE(panel->visible);
  EXPECT_EQ(panel->backColor.green >> 8, 162);
  EXPECT_EQ(panel->label->textColor.red >> 8, 255);
  EXPECT_FALSE(panel->links[0]->visible || panel->links[1]->visible);
  EXPECT_EQ(sink->notes, (std::vector<Note>{{3301, 9100}}));
  // A malformed record changes nothing; an empty text neither.
  EXPECT_EQ(Message(panel, SDM_ShowPanel, reinterpret_cast<uint64_t>(&c), 40), 4);
  LNotificationBarContent empty{"", "", 0, "", 0, 0, 2};
  Message(panel, SDM_ShowPanel, reinterpret_cast<uint64_t>(&empty), sizeof empty);
  EXPECT_EQ(panel->kind, 1);
  // The close box hides it and sends 9100, then the close command.
  sink->notes.clear();
  Send(panel->closeBox, SDE_LButtonDown, Point(2), Point(2));
  Send(panel->closeBox, SDE_LButtonUp, Point(2), Point(2));
  EXPECT_FALSE(panel->visible);
  EXPECT_EQ(sink->notes, (std::vector<Note>{{3301, 9100}, {77, 0}}));
  // Hiding a hidden panel sends nothing.
  sink->notes.clear();
  Message(panel, SDM_HidePanel);
  EXPECT_TRUE(sink->notes.empty());
  // Auto-hide: 0 never arms; 1 arms 2 ms; a second show re-arms; the timer hides.
  struct Case {
    int32_t ms;
    uint32_t armed;
  } cases[] = {{0, 0}, {1, 2}, {10000, 10000}};
  for (const Case& k : cases) {
    Message(panel, SDM_SetAutoHideTime, uint64_t(uint32_t(k.ms)));
    LNotificationBarContent w{"Careful", "Undo", 501, "Details", 502, 503, 0};
    Message(panel, SDM_ShowPanel, reinterpret_cast<uint64_t>(&w), sizeof w);
    EXPECT_EQ(panel->armedMs, k.armed);
    EXPECT_TRUE(panel->links[0]->visible && panel->links[1]->visible);
    Message(panel, SDM_HidePanel);
  }
  Message(panel, SDM_ShowPanel, reinterpret_cast<uint64_t>(&c), sizeof c);
  sink->notes.clear();
  panel->OnTimer(LSelfDrawnNotificationPanel::kAutoHideTimer);
  EXPECT_FALSE(panel->visible);
  EXPECT_EQ(sink->notes, (std::vector<Note>{{3301, 9100}}));
  // A link hides the panel and sends its command; disabling the panel disables its children.
  LNotificationBarContent w{"Careful", "Undo", 501, "Details", 502, 503, 0};
  Message(panel, SDM_ShowPanel, reinterpret_cast<uint64_t>(&w), sizeof w);
  sink->notes.clear();
  Send(panel->links[1], SDE_LButtonDown, Point(2), Point(2));
  Send(panel->links[1], SDE_LButtonUp, Point(2), Point(2));
  EXPECT_EQ(sink->notes, (std::vector<Note>{{3301, 9100}, {502, 0}}));
  Message(panel, SDM_Enable, 0);
  EXPECT_FALSE(panel->label->enabled || panel->links[0]->enabled || panel->closeBox->enabled);
}

// ---- self-drawn window

// A window whose controls reach below its area.
class TallWindow : public LSelfDrawnWindow {
 public:
  TallWindow() : LSelfDrawnWindow(600) {}
  void CreateControls() override {
    const float top[4] = {10, 10, 110, 30}, low[4] = {10, 700, 110, 720};
    first = CreateSelfDrawnButton(this, 1, top);
    last = CreateSelfDrawnButton(this, 2, low);
  }
  LSelfDrawnButton* first = nullptr;
  LSelfDrawnButton* last = nullptr;
};

TEST(SelfDrawnWindowScrolling, TheWindowScrollsItsControlsAndPaintsAtTheOffset) {
  TallWindow w;
  w.bounds[2] = 300;
  w.bounds[3] = 200;
  w.Initialise();
  ASSERT_NE(w.verticalBar, nullptr);
  EXPECT_TRUE(w.verticalShown);
  EXPECT_FALSE(w.horizontalShown);
  EXPECT_EQ(w.verticalBar->id, w.id + 1);
  EXPECT_EQ(w.corner->id, w.id + 3);
  // The background came by message after the controls were made.
  EXPECT_EQ(w.backColor.red >> 8, IsDarkThemeEnabled() ? 75 : 236);
  // The focus went to the first control that takes it.
  EXPECT_EQ(w.focusChild, w.first->handle);
  Message(&w, SDM_SetScrollY, uint64_t(uint32_t(-5000)));
  EXPECT_EQ(w.scrollY, -(720 - 200));
  Message(&w, SDM_SetScrollX, uint64_t(uint32_t(-50)));
  EXPECT_EQ(w.scrollX, 0);  // nothing wider than the window
  // A click lands on the control at its place in the scrolled content.
  w.last->hover = true;
  Send(&w, SDE_LButtonDown, Point(20), Point(700 - 520 + 5));
  EXPECT_TRUE(w.last->pressed);
  int32_t offset = 0;
  Message(&w, SDM_GetScrollY, reinterpret_cast<uint64_t>(&offset));
  EXPECT_EQ(offset, -520);
  EXPECT_EQ(w.GetTotalScrollY(), -520);
}

// ---- image buttons

LImageBuffer Picture(int width, int height) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(width, height, PixelFormatBGRA32));
  const uint32_t red = 0xFFFF0000u;
  image.Fill(&red);
  return image;
}

uint64_t FloatBits(float f) {
  uint32_t bits;
  memcpy(&bits, &f, sizeof bits);
  return bits;
}

TEST(SelfDrawnImageButton, ImagesFitAtTheScaleKeepingTheirAspect) {
  struct Case {
    int width, height, alignment;
    float scale, bounds[4], out[4];
  } cases[] = {
      {100, 50, 1, 0.8f, {0, 0, 40, 40}, {4, 12, 36, 28}},      // 32 x 16, centred
      {50, 100, 1, 0.8f, {0, 0, 40, 40}, {12, 4, 28, 36}},      // tall: the height limits
      {10, 10, 1, 1.0f, {10, 20, 110, 40}, {50, 20, 70, 40}},   // wide button: the height limits
      {10, 10, 0, 0.5f, {10, 20, 110, 40}, {18, 25, 28, 35}},   // against the left, inset 8
      {10, 10, 2, 0.5f, {10, 20, 110, 40}, {92, 25, 102, 35}},  // against the right, inset 8
  };
  for (const Case& c : cases) {
    float r[4];
    ASSERT_TRUE(FitSelfDrawnImage(c.bounds, c.width, c.height, c.scale, c.alignment, 8, r));
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r[i], c.out[i]) << c.width << "x" << c.height << " side " << i;
  }
  float untouched[4] = {1, 2, 3, 4};
  const float b[4] = {0, 0, 40, 40};
  EXPECT_FALSE(FitSelfDrawnImage(b, 0, 10, 0.8f, 1, 0, untouched));
  EXPECT_FALSE(FitSelfDrawnImage(b, 10, -1, 0.8f, 1, 0, untouched));
  EXPECT_EQ(untouched[0], 1);
}

TEST(SelfDrawnImageButton, ImagesAreTakenOverAndTheHoverImageFallsBackToTheNormalOne) {
  LSelfDrawnRoot root{200};
  const float b[4] = {0, 0, 40, 40};
  LSelfDrawnImageButton* button = CreateSelfDrawnImageButton(&root, 3, b);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->ShownImage(), nullptr);
  float r[4];
  EXPECT_FALSE(button->ImageRect(r));
  LImageBuffer wide = Picture(100, 50);
  // A wrong size, a null pointer, an empty image: refused, nothing taken.
  EXPECT_EQ(Message(button, SDM_SetImage, reinterpret_cast<uint64_t>(&wide), 8), 6);
  EXPECT_EQ(Message(button, SDM_SetImage, 0, sizeof wide), 6);
  LImageBuffer empty;
  EXPECT_EQ(Message(button, SDM_SetImage, reinterpret_cast<uint64_t>(&empty), sizeof empty), 6);
  EXPECT_TRUE(wide.IsValid());
  ASSERT_EQ(Message(button, SDM_SetImage, reinterpret_cast<uint64_t>(&wide), sizeof wide), 1);
  EXPECT_FALSE(wide.IsValid());
  EXPECT_EQ(button->ShownImage(), &button->image);
  ASSERT_TRUE(button->ImageRect(r));
  EXPECT_FLOAT_EQ(r[2] - r[0], 32);
  EXPECT_FLOAT_EQ(r[3] - r[1], 16);
  // Hovered without a hover image: the normal one; with one: the hover image.
  button->hover = true;
  EXPECT_EQ(button->ShownImage(), &button->image);
  LImageBuffer tall = Picture(10, 20);
  ASSERT_EQ(Message(button, SDM_SetHoverImage, reinterpret_cast<uint64_t>(&tall), sizeof tall), 1);
  EXPECT_EQ(button->ShownImage(), &button->hoverImage);
  button->hover = false;
  EXPECT_EQ(button->ShownImage(), &button->image);
  // The scale: within (0, 1] only.
  Message(button, SDM_SetImageScale, FloatBits(0.5f));
  EXPECT_EQ(button->imageScale, 0.5f);
  for (float bad : {0.0f, -1.0f, 3.0f, NAN}) {
    Message(button, SDM_SetImageScale, FloatBits(bad));
    EXPECT_EQ(button->imageScale, 0.5f) << bad;
  }
  // A resource id that does not exist leaves no image.
  ASSERT_EQ(Message(button, SDM_SetImageId, 987654), 1);
  EXPECT_FALSE(button->image.IsValid());
  EXPECT_EQ(button->ShownImage(), nullptr);
  // Still a button to the dialog's keyboard handling.
  int32_t isButton = 0;
  Message(button, SDM_IsButton, reinterpret_cast<uint64_t>(&isButton));
  EXPECT_TRUE(isButton);
}

TEST(SelfDrawnImageButton, EachStatePaintsItsFillAndImage) {
  LSelfDrawnRoot root{200};
  const float b[4] = {0, 0, 40, 40};
  LSelfDrawnImageButton* button = CreateSelfDrawnImageButton(&root, 3, b);
  LImageBuffer red = Picture(100, 50), blue = Picture(100, 50);
  const uint32_t blueWord = 0xFF0000FFu;
  blue.Fill(&blueWord);
  Message(button, SDM_SetImage, reinterpret_cast<uint64_t>(&red), sizeof red);
  Message(button, SDM_SetHoverImage, reinterpret_cast<uint64_t>(&blue), sizeof blue);
  struct Case {
    const char* state;
    bool hover, enabled;
    LGuiColor fill;
    int red, blue;  // inside the image, at 50 % over the fill when disabled
  } cases[] = {
      {"normal", false, true, button->backColor, 255, 0},
      {"hover", true, true, button->hoverFillColor, 0, 255},
      {"disabled", false, false, button->disabledBackColor, 255, 0},
  };
  for (const Case& c : cases) {
    button->hover = c.hover;
    button->enabled = c.enabled;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
    cairo_t* cr = cairo_create(surface);
    LPaintContext pc;
    pc.AttachContext(cr);
    button->Paint(&pc);
    cairo_surface_flush(surface);
    auto at = [surface](int x, int y, int channel) {
      return int(cairo_image_surface_get_data(surface)[y * cairo_image_surface_get_stride(surface) + x * 4 + channel]);
    };
    const int fillRed = c.fill.red >> 8, fillBlue = c.fill.blue >> 8;
    // Outside the 32 x 16 image (rows 12 to 27): the state's fill.
    EXPECT_NEAR(at(20, 6, 2), fillRed, 1) << c.state;
    EXPECT_NEAR(at(20, 6, 0), fillBlue, 1) << c.state;
    const int wantRed = c.enabled ? c.red : (c.red + fillRed) / 2, wantBlue = c.enabled ? c.blue : (c.blue + fillBlue) / 2;
    EXPECT_NEAR(at(20, 20, 2), wantRed, 2) << c.state;
    EXPECT_NEAR(at(20, 20, 0), wantBlue, 2) << c.state;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
}

TEST(SelfDrawnImageButton, TheImageTextButtonPlacesPictureThenCaptionByAlignment) {
  LSelfDrawnRoot root{200};
  const float b[4] = {0, 0, 200, 20};
  LSelfDrawnImageTextButton* button = CreateSelfDrawnImageTextButton(&root, 4, b);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->alignment, 0);
  button->SetText("Close");
  LImageBuffer square = Picture(16, 16);
  ASSERT_EQ(Message(button, SDM_SetImage, reinterpret_cast<uint64_t>(&square), sizeof square), 1);
  // 0.8 of 20: a 16 x 16 image with a margin of 2 above and below, and a gap of 2 to the caption.
  const float inset = float(button->ScaleX(1.0f));
  float ir[4], tr[4];
  button->Layout(ir, tr);
  EXPECT_FLOAT_EQ(ir[0], inset);
  EXPECT_FLOAT_EQ(ir[1], 2);
  EXPECT_FLOAT_EQ(ir[2], inset + 16);
  EXPECT_FLOAT_EQ(ir[3], 18);
  EXPECT_FLOAT_EQ(tr[0], inset + 18);
  EXPECT_EQ(tr[2], 200);
  // Centred and right-aligned groups keep the same inner spacing.
  LTextMeasureContext measure(button->Font(), true);
  const float textWidth = measure.MeasureTextWidth("Close", 5);
  ASSERT_GT(textWidth, 0);
  button->alignment = 1;
  button->Layout(ir, tr);
  EXPECT_NEAR(ir[0], (200 - (16 + 2 + textWidth)) / 2, 0.01);
  EXPECT_FLOAT_EQ(tr[0], ir[0] + 18);
  button->alignment = 2;
  button->Layout(ir, tr);
  EXPECT_NEAR(ir[0] + 18 + textWidth, 200 - inset, 0.01);
  // A caption wider than the button never pushes the picture out at the left.
  std::string longText(200, 'W');
  button->SetText(longText.c_str());
  button->Layout(ir, tr);
  EXPECT_GE(ir[0], 0);
}

}  // namespace
