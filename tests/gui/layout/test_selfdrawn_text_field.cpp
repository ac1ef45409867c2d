// The self-drawn text field: typing and its undo step, caret moves that never split a character,
// selections, single-line input, length limits and bad UTF-8, the clipboard, focus loss with the
// caret timer, refused messages, sizes, and painting checked by pixel probes.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gui/framework/LClipboardText.h"
#include "gui/framework/LKey.h"
#include "gui/layout/selfdrawn/LSelfDrawnRoot.h"
#include "gui/layout/selfdrawn/LSelfDrawnTextField.h"
#include "tests/gui/framework/WindowTestSupport.h"

// The file's names stand apart from those of the files compiled with it.
namespace selfdrawn_text_field_test {

namespace {

using wintest::Host;

int Send(LSelfDrawnControl* c, int32_t code, uint64_t value, uint64_t size = 0) {
  LSelfDrawnMessage m(code, value, size);
  return c->DispatchInputEvent(m);
}

void Type(LSelfDrawnControl* c, const std::u32string& text) {
  for (char32_t ch : text) Send(c, SDE_Char, ch);
}

int Key(LSelfDrawnControl* c, uint32_t code) { return Send(c, SDE_KeyDown, code); }

constexpr uint32_t kLeft = 0x7B000000, kRight = 0x7C000000, kHome = 0x73000000, kEnd = 0x77000000;
constexpr uint32_t kBackspace = 0x33000000, kForwardDelete = 0x75000000;

// A field in a root without a window: everything but the drawing.
class SelfDrawnTextFieldTest : public ::testing::Test {
 protected:
  LSelfDrawnTextField* Make(bool singleLine, float width = 300, float height = 24) {
    const float b[4] = {5, 5, 5 + width, 5 + height};
    LSelfDrawnTextField* f = CreateSelfDrawnTextField(&root, int(root.children.size()) + 1, b, singleLine);
    f->SetFocus(f->handle, true);
    return f;
  }
  LSelfDrawnRoot root{700};
};

TEST_F(SelfDrawnTextFieldTest, TypingIsOneUndoStepUntilTheCaretMoves) {
  LSelfDrawnTextField* f = Make(true);
  Type(f, U"abc");
  EXPECT_EQ(f->GetText(), "abc");
  EXPECT_EQ(f->caret, 3u);
  Key(f, kLeft);
  Type(f, U"X");
  EXPECT_EQ(f->GetText(), "abXc");
  // Undo takes back the last run (X), then the first (abc); redo brings them back in order.
  EXPECT_TRUE(f->Undo());
  EXPECT_EQ(f->GetText(), "abc");
  EXPECT_EQ(f->caret, 2u);
  EXPECT_TRUE(f->Undo());
  EXPECT_EQ(f->GetText(), "");
  EXPECT_FALSE(f->Undo());
  EXPECT_TRUE(f->Redo());
  EXPECT_EQ(f->GetText(), "abc");
  EXPECT_EQ(f->caret, 3u);
  // The messages do the same.
  LSelfDrawnMessage redo(SDM_Redo, 0, 0);
  EXPECT_EQ(f->HandleMessage(redo), 1);
  EXPECT_EQ(f->GetText(), "abXc");
  // Command-Z through the keyboard, and a new edit drops what was undone.
  Key(f, kLKeyCommand | 'Z');
  EXPECT_EQ(f->GetText(), "abc");
  Type(f, U"!");
  EXPECT_FALSE(f->Redo());
}

TEST_F(SelfDrawnTextFieldTest, CaretMovesAndDeletesWholeCharacters) {
  LSelfDrawnTextField* f = Make(true);
  f->SetText("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80" "b");  // a é 中 😀 b
  f->SetCaret(f->GetText().size(), false);
  struct Step {
    uint32_t key;
    uint64_t caret, selStart, selEnd;
  };
  const Step steps[] = {
      {kLeft, 10, 10, 10},             // before b
      {kLeft, 6, 6, 6},                // before the 4-byte emoji
      {kLeft | kLKeyShift, 3, 6, 3},   // selects 中
      {kLeft | kLKeyShift, 1, 6, 1},   // and é
      {kRight, 6, 6, 6},               // collapses to the end of the selection
      {kHome, 0, 0, 0},
      {kRight, 1, 1, 1},
      {kRight, 3, 3, 3},
      {kEnd | kLKeyShift, 11, 3, 11},  // selects to the end
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    EXPECT_EQ(Key(f, s.key), 1);
    EXPECT_EQ(f->caret, s.caret);
    EXPECT_EQ(f->selStart, s.selStart);
    EXPECT_EQ(f->selEnd, s.selEnd);
  }
  // Deleting removes whole characters, and a caret set inside one lands on its start.
  f->SetCaret(10, false);
  Key(f, kBackspace);
  EXPECT_EQ(f->GetText(), "a\xC3\xA9\xE4\xB8\xAD" "b");
  f->SetCaret(2, false);
  EXPECT_EQ(f->caret, 1u);
  Key(f, kForwardDelete);
  EXPECT_EQ(f->GetText(), "a\xE4\xB8\xAD" "b");
  // Typed characters outside the basic plane arrive whole.
  Type(f, U"\U0001F600");
  EXPECT_EQ(f->GetText(), "a\xF0\x9F\x98\x80\xE4\xB8\xAD" "b");
  // Select all, then typing replaces the selection.
  Key(f, kLKeyCommand | 'A');
  Type(f, U"z");
  EXPECT_EQ(f->GetText(), "z");
}

TEST_F(SelfDrawnTextFieldTest, ClicksDragsAndDoubleClicksPlaceTheCaretAndSelect) {
  Host()->SetModifierFlags(0);
  LSelfDrawnTextField* f = Make(false, 400, 100);
  f->SetText("alpha beta\nalpha");
  // Points in the field's own coordinates: x of a position less the scroll, y inside its line.
  auto at = [&](uint64_t pos) {
    size_t line = 0;
    const float x = f->PositionX(pos, &line);
    return std::pair<int, int>(int(x) - f->scrollPos[0], int(f->lines[line].top + 3) - f->scrollPos[1]);
  };
  auto [x6, y6] = at(6);
  EXPECT_EQ(Send(f, SDE_LButtonDown, uint32_t(x6), uint32_t(y6)), 1);
  EXPECT_EQ(f->caret, 6u);
  EXPECT_TRUE(root.HasMouseCapture(f->handle));
  auto [x13, y13] = at(13);  // on the second line
  Send(f, SDE_MouseMove, uint32_t(x13), uint32_t(y13));
  Send(f, SDE_LButtonUp, uint32_t(x13), uint32_t(y13));
  EXPECT_FALSE(root.HasMouseCapture(f->handle));
  EXPECT_EQ(f->selStart, 6u);
  EXPECT_EQ(f->selEnd, 13u);
  EXPECT_EQ(f->highlight.size(), 8u);  // one rectangle on each line
  // Right of a line's end: before its break.
  Send(f, SDE_LButtonDown, 390, uint32_t(y6));
  Send(f, SDE_LButtonUp, 390, uint32_t(y6));
  EXPECT_EQ(f->caret, 10u);
  // Shift-click extends from the caret.
  Host()->SetModifierFlags(kAKEventModifierShift);
  Send(f, SDE_LButtonDown, uint32_t(x6), uint32_t(y6));
  Send(f, SDE_LButtonUp, uint32_t(x6), uint32_t(y6));
  Host()->SetModifierFlags(0);
  EXPECT_EQ(f->SelectionMin(), 6u);
  EXPECT_EQ(f->SelectionMax(), 10u);
  // A double click selects the word under it.
  auto [x2, y2] = at(2);
  Send(f, SDE_LButtonDblClk, uint32_t(x2), uint32_t(y2));
  Send(f, SDE_LButtonUp, uint32_t(x2), uint32_t(y2));
  EXPECT_EQ(f->SelectionMin(), 0u);
  EXPECT_EQ(f->SelectionMax(), 5u);
  EXPECT_EQ(f->caret, 5u);
  // Down and Up keep the column across lines; Up from the first line goes to the start.
  f->SetCaret(2, false);
  Key(f, 0x7D000000);
  EXPECT_EQ(f->caret, 13u);
  Key(f, 0x7E000000);
  EXPECT_EQ(f->caret, 2u);
  Key(f, 0x7E000000);
  EXPECT_EQ(f->caret, 0u);
}

TEST_F(SelfDrawnTextFieldTest, InputIsCleanedCutAndJoinedForOneLine) {
  LSelfDrawnTextField* one = Make(true);
  LSelfDrawnTextField* multi = Make(false, 300, 100);
  struct Case {
    const char* what;
    std::string in;
    std::string single, multiple;
  };
  const Case cases[] = {
      {"line feed", "a\nb", "a b", "a\nb"},
      {"CR LF is one break", "a\r\nb\rc", "a b c", "a\r\nb\rc"},
      {"invalid bytes are replaced", "a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got;
    LSelfDrawnMessage set(SDM_SetLongText, reinterpret_cast<uint64_t>(c.in.c_str()), 0);
    EXPECT_EQ(one->HandleMessage(set), 1);
    LSelfDrawnMessage get(SDM_GetLongText, reinterpret_cast<uint64_t>(&got), 0);
    EXPECT_EQ(one->HandleMessage(get), 1);
    EXPECT_EQ(got, c.single);
    multi->SetText(c.in);
    EXPECT_EQ(multi->GetText(), c.multiple);
  }
  // Return inserts a break only where there are lines.
  one->SetText("");
  EXPECT_EQ(Key(one, 0x24000000), 0);
  multi->SetText("x");
  multi->SetCaret(1, false);
  EXPECT_EQ(Key(multi, 0x24000000), 1);
  EXPECT_EQ(multi->GetText(), "x\n");
  EXPECT_EQ(multi->lines.size(), 2u);
  // A length limit cuts set, typed and pasted text on character boundaries.
  LSelfDrawnMessage limit(SDM_SetMaxLength, 7, 0);
  EXPECT_EQ(one->HandleMessage(limit), 1);
  one->SetText("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");  // 8 bytes: four é
  EXPECT_EQ(one->GetText(), "\xC3\xA9\xC3\xA9\xC3\xA9");
  one->SetCaret(6, false);
  Type(one, U"\u00E9");  // no room for two more bytes
  EXPECT_EQ(one->GetText().size(), 6u);
  Type(one, U"x");
  EXPECT_EQ(one->GetText().size(), 7u);
  const std::string huge(1 << 20, 'w');
  one->SetText("");
  one->InsertText(huge);
  EXPECT_EQ(one->GetText(), "wwwwwww");
}

TEST_F(SelfDrawnTextFieldTest, ClipboardCutCopyAndPaste) {
  LSelfDrawnTextField* f = Make(true);
  f->SetText("hello world");
  f->SetCaret(6, false);
  f->SetCaret(11, true);
  Key(f, kLKeyCommand | 'C');
  LStringLongTemplate<char> clip;
  ASSERT_TRUE(GetClipboardText(clip));
  EXPECT_STREQ(clip.CStr(), "world");
  Key(f, kLKeyCommand | 'X');
  EXPECT_EQ(f->GetText(), "hello ");
  SetClipboardText("line one\nline two");
  f->SetCaret(0, false);
  LSelfDrawnMessage paste(SDM_Paste, 0, 0);
  EXPECT_EQ(f->HandleMessage(paste), 1);
  EXPECT_EQ(f->GetText(), "line one line twohello ");
  EXPECT_EQ(f->caret, 17u);
  f->Undo();
  EXPECT_EQ(f->GetText(), "hello ");
}

TEST_F(SelfDrawnTextFieldTest, FocusLossStopsTheCaretAndGreysTheSelection) {
  LSelfDrawnTextField* f = Make(true);
  LSelfDrawnTextField* other = Make(true);
  f->SetFocus(f->handle, true);
  f->SetText("select me");
  Key(f, kLKeyCommand | 'A');
  EXPECT_TRUE(f->IsCaretTimerArmed());
  EXPECT_TRUE(f->caretVisible);
  EXPECT_EQ(f->highlightColor.red, 30 << 8);
  EXPECT_EQ(f->highlightColor.blue, 255 << 8);
  EXPECT_FALSE(f->highlight.empty());
  other->SetFocus(other->handle, true);
  EXPECT_FALSE(f->focused);
  EXPECT_FALSE(f->IsCaretTimerArmed());
  EXPECT_FALSE(f->caretVisible);
  EXPECT_EQ(f->highlightColor.red, 143 << 8);
  EXPECT_EQ(f->highlightColor.green, 143 << 8);
  EXPECT_EQ(f->highlightColor.blue, 143 << 8);
  EXPECT_TRUE(other->IsCaretTimerArmed());
  // The caret blinks while focused: each tick flips it and re-arms the timer.
  const bool shown = other->caretVisible;
  other->OnTimer(1002);
  EXPECT_NE(other->caretVisible, shown);
  EXPECT_TRUE(other->IsCaretTimerArmed());
}

// A value given before the first layout (no width yet) scrolls the text out of the empty field;
// laid out wider it shows the whole text again, and a long text still shows its caret end.
TEST_F(SelfDrawnTextFieldTest, ValueSetBeforeLayoutShowsOnceTheFieldIsWide) {
  LSelfDrawnTextField* f = Make(true, 0, 24);
  f->SetText("150");
  f->SetCaret(3, false);
  EXPECT_GT(f->scrollPos[0], 0);
  const float wide[4] = {5, 5, 205, 29};
  LSelfDrawnMessage bounds(SDM_SetBounds, reinterpret_cast<uint64_t>(wide), sizeof wide);
  f->HandleMessage(bounds);
  f->RequestLayout();
  EXPECT_EQ(f->scrollPos[0], 0);
  f->SetText(std::string(200, '8'));
  f->SetCaret(200, false);
  EXPECT_GT(f->scrollPos[0], 0);
  EXPECT_LE(f->caretRect[2] - f->scrollPos[0], f->Width());
  root.DeleteChildren();
}

TEST_F(SelfDrawnTextFieldTest, RefusedMessagesAndSizes) {
  LSelfDrawnTextField* f = Make(true);
  char big[100] = {};
  const LSelfDrawnFontRecord before = f->font;
  LSelfDrawnMessage font(SDM_SetFont, reinterpret_cast<uint64_t>(big), sizeof big);
  f->HandleMessage(font);
  EXPECT_EQ(font.status, 4);
  EXPECT_EQ(memcmp(&before, &f->font, sizeof before), 0);
  // A record of kind 2 is applied.
  LSelfDrawnFontRecord record{};
  strcpy(record.faceName, "DejaVu Sans");
  record.size = 20;
  record.kind = 2;
  LSelfDrawnMessage good(SDM_SetFont, reinterpret_cast<uint64_t>(&record), sizeof record);
  EXPECT_EQ(f->HandleMessage(good), 1);
  EXPECT_STREQ(f->font.faceName, "DejaVu Sans");
  float extent[4] = {};
  LSelfDrawnMessage small(SDM_GetTextBounds, reinterpret_cast<uint64_t>(extent), 8);
  EXPECT_EQ(f->HandleMessage(small), 6);
  EXPECT_EQ(small.status, 4);
  LSelfDrawnMessage right(SDM_GetTextBounds, reinterpret_cast<uint64_t>(extent), 16);
  EXPECT_EQ(f->HandleMessage(right), 1);
  uint8_t yes = 0;
  LSelfDrawnMessage query(0x18000106, reinterpret_cast<uint64_t>(&yes), 0);
  EXPECT_EQ(f->HandleMessage(query), 1);
  EXPECT_EQ(yes, 1);
  // Width 0 measures 0 x 0; a wider text measures wider.
  float w = -1, h = -1;
  LSelfDrawnTextField* empty = Make(true, 0, 20);
  empty->MeasureText(&w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  f->SetText("iii");
  float narrow, tall;
  f->MeasureText(&narrow, &tall);
  f->SetText("WWWWWW");
  f->MeasureText(&w, &h);
  EXPECT_GT(w, narrow);
  EXPECT_GT(tall, 0);
  // A multi-line field wraps a word longer than a line by characters, each line within the width.
  LSelfDrawnTextField* multi = Make(false, 80, 200);
  multi->SetText(std::string(60, 'm'));
  ASSERT_GT(multi->lines.size(), 2u);
  for (const Line& l : multi->lines) EXPECT_LE(l.right, 80.0f);
  uint64_t covered = 0;
  for (const Line& l : multi->lines) covered += l.totalLength;
  EXPECT_EQ(covered, 60u);
}

// Painting in a real (headless) window, checked by pixel probes.
class SelfDrawnTextFieldPaint : public wintest::WindowTest {
 protected:
  void TearDown() override {
    root.UnbindHost();
    dialog.Destroy();
    WindowTest::TearDown();
  }
  wintest::RecordingDialog dialog;
  LSelfDrawnRoot root{800};
};

TEST_F(SelfDrawnTextFieldPaint, TextAndSelectionColours) {
  UseScreen(1.0);
  ASSERT_TRUE(dialog.CreateDialogWindow(300, 100, nullptr));
  dialog.CreatePaintControl(10);
  dialog.MoveControl(10, 0, 0, 300, 100);
  root.BindHost(&dialog, 10);
  dialog.ShowWindow(true);
  dialog.ready = true;
  const float b[4] = {10, 10, 290, 50};
  LSelfDrawnTextField* f = CreateSelfDrawnTextField(&root, 1, b, true);
  const LGuiColor red = MakeGuiColor(255, 0, 0);
  LSelfDrawnMessage colour(SDM_SetTextColor, reinterpret_cast<uint64_t>(&red), 0);
  f->HandleMessage(colour);
  f->SetText("\xE2\x96\x88\xE2\x96\x88  \xE2\x96\x88\xE2\x96\x88");  // two full blocks, two blanks, two blocks
  f->SetFocus(f->handle, true);
  LRunLoop::RunPending();
  auto probe = [&](float x, float y) {
    cairo_surface_t* s = Host()->RenderWindow(dialog.nsWindow.Get());
    cairo_surface_flush(s);
    const uint8_t* p = cairo_image_surface_get_data(s) + int(y) * cairo_image_surface_get_stride(s) + int(x) * 4;
    const uint32_t rgb = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    cairo_surface_destroy(s);
    return rgb;
  };
  // Content x of a position to window pixels: the field sits at 10 in a canvas at 0.
  auto windowX = [&](uint64_t pos) { return 10 + f->PositionX(pos) - f->scrollPos[0]; };
  const float y = 10 + (f->lines[0].top + f->lines[0].bottom) / 2;
  const float inBlock = (windowX(0) + windowX(3)) / 2;
  const float inGap = (windowX(6) + windowX(8)) / 2;
  EXPECT_EQ(probe(inBlock, y), 0xFF0000u);                  // text colour
  EXPECT_EQ(probe(inGap, y), 0x303030u);                    // the dark field background
  Key(f, kLKeyCommand | 'A');
  LRunLoop::RunPending();
  EXPECT_EQ(probe(inGap, y), 0x1E90FFu);                    // selection highlight (30, 144, 255)
  EXPECT_EQ(probe(inBlock, y), 0xFFFFFFu);                  // selected text in white
  // Another control takes the focus: the highlight turns grey.
  f->SetFocus(0, false);
  LRunLoop::RunPending();
  EXPECT_EQ(probe(inGap, y), 0x8F8F8Fu);
}

TEST_F(SelfDrawnTextFieldPaint, SeparatorFramedLabelAndFocusRingPixels) {
  UseScreen(1.0);
  ASSERT_TRUE(dialog.CreateDialogWindow(300, 160, nullptr));
  dialog.CreatePaintControl(10);
  dialog.MoveControl(10, 0, 0, 300, 160);
  root.BindHost(&dialog, 10);
  root.focusRing = true;
  dialog.ShowWindow(true);
  dialog.ready = true;
  const float line[4] = {10, 10, 290, 21};
  LSelfDrawnSeparatorLine* sep = CreateSelfDrawnSeparatorLine(&root, 1, line);
  const LGuiColor green = MakeGuiColor(0, 200, 0);
  LSelfDrawnMessage fill(SDM_SetFillColor, reinterpret_cast<uint64_t>(&green), 0);
  sep->HandleMessage(fill);
  const float box[4] = {20, 40, 200, 80};
  LSelfDrawnFramedLabel* framed = CreateSelfDrawnFramedLabel(&root, 2, box);
  framed->SetText("Framed");
  framed->visible = true;
  const float editBox[4] = {20, 110, 200, 134};
  LSelfDrawnTextField* edit = CreateSelfDrawnTextField(&root, 3, editBox, true);
  edit->SetFocus(edit->handle, true);
  LRunLoop::RunPending();
  cairo_surface_t* s = Host()->RenderWindow(dialog.nsWindow.Get());
  cairo_surface_flush(s);
  auto probe = [&](int x, int y) {
    const uint8_t* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  };
  EXPECT_EQ(probe(100, 15), 0x00C800u);  // the line at the integer part of the centre (15.5)
  EXPECT_NE(probe(100, 16), 0x00C800u);
  EXPECT_EQ(probe(20, 60), 0x000000u);   // the frame's left edge
  EXPECT_NE(probe(199, 60), 0xFFFFFFu);  // the shadow at the right
  EXPECT_EQ(probe(100, 45), 0xFFFFFFu);  // inside the white box
  // The focus ring lies outside the field, past the clip of the field's own paint.
  const uint32_t ring = probe(100, 108);
  EXPECT_NE(ring, probe(100, 150));
  cairo_surface_destroy(s);
  // The framed label's preferred size follows its text.
  float small[4] = {20, 40, 0, 0}, large[4] = {20, 40, 0, 0};
  LSelfDrawnMessage ask(LSelfDrawnFramedLabel::kGetPreferredBounds, reinterpret_cast<uint64_t>(small), 16);
  ASSERT_EQ(framed->HandleMessage(ask), 1);
  framed->SetText("A much longer framed label");
  LSelfDrawnMessage ask2(LSelfDrawnFramedLabel::kGetPreferredBounds, reinterpret_cast<uint64_t>(large), 16);
  ASSERT_EQ(framed->HandleMessage(ask2), 1);
  EXPECT_GT(small[2], 20.0f);
  EXPECT_GT(large[2], small[2]);
  EXPECT_EQ(large[3], small[3]);
  LSelfDrawnMessage wrong(LSelfDrawnFramedLabel::kGetPreferredBounds, reinterpret_cast<uint64_t>(large), 8);
  EXPECT_NE(framed->HandleMessage(wrong), 1);
  root.DeleteChildren();
}

}  // namespace

}  // namespace selfdrawn_text_field_test
