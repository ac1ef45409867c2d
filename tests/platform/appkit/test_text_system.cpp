// The text system of the view model: attributed storage, the incremental layout of long lines,
// editing with undo, the field editor of text fields in a window, and RTF in and out.
#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <thread>

#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "platform/appkit/AKPasteboard.h"
#include "platform/appkit/AKRTF.h"
#include "platform/appkit/AKTextEngine.h"
#include "platform/appkit/AKTextField.h"
#include "platform/appkit/AKTextView.h"
#include "platform/appkit/AKWindow.h"

namespace {

class FlippedContent : public AKView {
 public:
  using AKView::AKView;
  bool IsFlipped() const override { return true; }
};

class TextSystem : public ::testing::Test {
 protected:
  void SetUp() override { AKHeadlessHost::GetDefault()->SetSingleScreen(1440, 900, 1.0); }
  void TearDown() override {
    for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) w->Close();
    LRunLoop::RunPending();
  }
  AKRef<AKWindow> MakeWindow() {
    auto w = AKMake<AKWindow>(AKRect(100, 100, 400, 300), kAKWindowStyleTitled);
    w->SetContentView(AKMake<FlippedContent>(AKRect(0, 0, 400, 300)).Get());
    w->MakeKeyAndOrderFront();
    return w;
  }
  static void Drain() {
    for (int i = 0; i < 20; ++i) LRunLoop::RunOnce(0);
  }
};

TEST_F(TextSystem, StorageKeepsRunsMergedAndReportsEdits) {
  AKTextStorage s;
  s.SetString(u"hello world");
  AKTextAttributes bold;
  bold.font = AKFont::BoldSystemFont();
  s.SetAttributes({0, 5}, AKMakeAttributes(bold));
  ASSERT_EQ(s.GetRuns().size(), 2u);
  EXPECT_EQ(s.GetRuns()[0].length, 5u);
  // Inserting inside the bold run takes its attributes.
  s.ReplaceCharacters({2, 0}, u"XY");
  EXPECT_EQ(s.GetUtf8(), "heXYllo world");
  EXPECT_EQ(s.GetRuns()[0].length, 7u);
  // Setting the same attributes on the rest merges everything back into one run.
  s.SetAttributes({7, 6}, AKMakeAttributes(bold));
  EXPECT_EQ(s.GetRuns().size(), 1u);
  EXPECT_EQ(AKUtf8FromUtf16(AKUtf16FromUtf8("a\xC3\xA9\xF0\x9F\x98\x80")),
            "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(AKUtf16FromUtf8("\xF0\x9F\x98\x80").size(), 2u);
  EXPECT_EQ(AKUtf16FromUtf8("a\xFF" "b"), std::u16string(u"a\uFFFDb"));
}

TEST_F(TextSystem, TypingIntoALongLineShapesOnlyItsSegment) {
  AKTextStorage s;
  AKTextLayout layout(&s);
  std::u16string text;
  for (int i = 0; i < 100000; ++i) text.push_back(char16_t('a' + i % 7 == 'c' ? ' ' : 'a' + i % 23));
  s.SetString(text);
  AKSize size = layout.GetUsedSize();
  EXPECT_GT(size.width, 10000.0);
  size_t segments = layout.GetSegmentCount();
  EXPECT_GE(segments, 100000u / 512);
  uint64_t before = layout.GetShapeCount();
  AKRect caret = layout.CaretRect(50000);
  s.ReplaceCharacters({50000, 0}, u"Z");
  layout.GetUsedSize();
  EXPECT_LE(layout.GetShapeCount() - before, 3u);
  // The caret moved right by the width of the new character, nothing else moved.
  AKRect after = layout.CaretRect(50001);
  EXPECT_GT(after.MinX(), caret.MinX());
  EXPECT_EQ(layout.IndexAtPoint({after.MinX() + 0.1, 2}), 50001u);
  // Lines stay one: no line break, no wrapping.
  EXPECT_EQ(layout.GetLineFragmentCount(), 1u);
}

TEST_F(TextSystem, TypingUndoesAsOneStepAndRedoes) {
  AKTextView view(AKRect(0, 0, 200, 100));
  view.SetRichText(false);
  view.InsertText(std::string("abc"));
  view.InsertText(std::string("def"));
  EXPECT_EQ(view.GetString(), "abcdef");
  Drain();  // the event's undo group closes
  view.DoCommand("deleteBackward:");
  EXPECT_EQ(view.GetString(), "abcde");
  Drain();
  view.Undo();
  EXPECT_EQ(view.GetString(), "abcdef");
  view.Undo();
  EXPECT_EQ(view.GetString(), "");
  view.Redo();
  EXPECT_EQ(view.GetString(), "abcdef");
  // Word moves and selection.
  view.SetSelectedRange({6, 0});
  view.DoCommand("moveWordLeftAndModifySelection:");
  EXPECT_EQ(view.GetSelectedRange(), (AKRange{0, 6}));
}

// The selection stays readable in both looks: the dark look's light text is not put on the light
// look's pale blue; a colour the program chose is kept in both.
TEST_F(TextSystem, SelectionBehindTheTextSuitsTheLook) {
  struct Case {
    const char* appearance;
    bool custom;
    uint32_t expected;
  };
  const Case cases[] = {{"", false, 0xB3D7FF}, {"NSAppearanceNameDarkAqua", false, 0x15539E},
                        {"NSAppearanceNameDarkAqua", true, 0x336633}};
  for (const Case& c : cases) {
    AKTextView view(AKRect(0, 0, 200, 40));
    view.SetRichText(false);
    view.SetDrawsBackground(false);
    view.SetAppearanceName(c.appearance);
    if (c.custom) view.SetSelectedTextColors(AKColor::FromBytes(0x33, 0x66, 0x33), std::nullopt);
    view.InsertText(std::string("     "));
    view.SetSelectedRange({0, 5});
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 40);
    cairo_t* cr = cairo_create(surface);
    {
      AKGraphicsContext context(cr, true, 1.0);
      view.DrawRect(context, AKRect(0, 0, 200, 40));
    }
    cairo_surface_flush(surface);
    const uint32_t* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                            cairo_image_surface_get_stride(surface) * 8);
    EXPECT_EQ(row[8] & 0xFFFFFF, c.expected) << c.appearance << " custom " << c.custom;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
}

TEST_F(TextSystem, FieldEditorTypesIntoATextFieldAndTabMovesOn) {
  auto w = MakeWindow();
  auto first = AKMake<AKTextField>(AKRect(10, 10, 200, 22));
  auto second = AKMake<AKTextField>(AKRect(10, 40, 200, 22));
  first->SetBezeled(true);
  second->SetBezeled(true);
  w->GetContentView()->AddSubview(first.Get());
  w->GetContentView()->AddSubview(second.Get());
  int actions = 0;
  first->SetAction([&](AKControl*) { ++actions; });
  AKHeadlessHost* host = AKHeadlessHost::GetDefault();
  host->Click(w.Get(), {50, 20});
  Drain();
  ASSERT_TRUE(first->IsEditing());
  host->TypeText(w.Get(), "Hi \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80!");
  Drain();
  EXPECT_EQ(first->GetStringValue(), "Hi \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80!");
  host->PressKey(w.Get(), kAKKeyReturn);
  Drain();
  EXPECT_EQ(actions, 1);
  EXPECT_TRUE(first->IsEditing());
  host->PressKey(w.Get(), kAKKeyTab);
  Drain();
  EXPECT_FALSE(first->IsEditing());
  EXPECT_TRUE(second->IsEditing());
  host->TypeText(w.Get(), "a\nb");  // a field takes no line break: Return ends editing
  Drain();
  EXPECT_EQ(second->GetStringValue(), "ab");
  // Pasting a text with a line break into a field gives a blank.
  const char* pasted = "x\ny";
  AKPasteboard::GetGeneral().ClearContents();
  AKPasteboard::GetGeneral().SetData(kAKPasteboardTypeUTF8PlainText, pasted, 3);
  second->GetCurrentEditor()->DoCommand("paste:");
  EXPECT_NE(second->GetStringValue().find("x y"), std::string::npos);
}

TEST_F(TextSystem, RtfRoundTripsFormattingAndRefusesBrokenInput) {
  AKTextStorage s;
  s.SetString(u"plain bold \u00e9\n{x}");
  AKTextAttributes bold;
  bold.font = AKFont::BoldSystemFont(18);
  bold.foreground = AKColor::FromBytes(200, 10, 10);
  s.SetAttributes({6, 4}, AKMakeAttributes(bold));
  std::string rtf = AKWriteRTF(s);
  EXPECT_EQ(rtf.compare(0, 6, "{\\rtf1"), 0);
  AKTextStorage back;
  std::string error;
  ASSERT_TRUE(AKReadRTF(rtf, &back, &error)) << error;
  EXPECT_EQ(back.GetString(), s.GetString());
  AKRange run;
  AKTextAttributesRef a = back.AttributesAt(7, &run);
  ASSERT_TRUE(a->font);
  EXPECT_TRUE(a->font->IsBold());
  EXPECT_EQ(a->font->GetPointSize(), 18);
  ASSERT_TRUE(a->foreground);
  EXPECT_EQ(*a->foreground, AKColor::FromBytes(200, 10, 10));
  EXPECT_EQ(run, (AKRange{6, 4}));

  struct Case {
    const char* name;
    std::string data;
  } bad[] = {
      {"no header", "hello"},
      {"unclosed", "{\\rtf1 abc"},
      {"extra close", "{\\rtf1 abc}}"},
      {"huge number", "{\\rtf1\\fs99999999999 abc}"},
      {"huge font size", "{\\rtf1\\fs2147483647 abc}"},
      {"binary past end", "{\\rtf1\\bin2000000000 abc}"},
      {"broken hex", "{\\rtf1 \\'zz}"},
      {"deep", std::string(5000, '{')},
  };
  for (const Case& c : bad) {
    AKTextStorage out;
    out.SetString(u"kept");
    EXPECT_FALSE(AKReadRTF(c.data, &out, &error)) << c.name;
    EXPECT_EQ(out.GetUtf8(), "kept") << c.name;
  }
  std::string deep = "{\\rtf1";
  for (int i = 0; i < 100; ++i) deep += "{";
  deep += "x";
  for (int i = 0; i < 100; ++i) deep += "}";
  deep += "}";
  AKTextStorage ok;
  EXPECT_TRUE(AKReadRTF(deep, &ok, &error)) << error;
  EXPECT_EQ(ok.GetUtf8(), "x");
  // Unicode escapes with their fallback characters skipped.
  ASSERT_TRUE(AKReadRTF("{\\rtf1\\uc1 a\\u8364?b\\'e9}", &ok, &error)) << error;
  EXPECT_EQ(ok.GetUtf8(), "a\xE2\x82\xAC" "b\xC3\xA9");
}

}  // namespace

// The fontsets prepared at start are the ones the windows' text then uses: the same font map,
// description and language, so that the first paint of a window in one of those fonts finds its
// font matched. A fresh thread, so that its text engine starts empty.
TEST(PreparedFonts, AreTheFontsetsTheWindowsTextLooksUp) {
  std::thread([] {
    const std::vector<PangoFontset*> kept = AKPrepareSystemFonts();
    const AKFont fonts[] = {AKFont::SystemFont(), AKFont::BoldSystemFont(),
                            AKFont::SystemFont(kAKSmallSystemFontSize),
                            AKFont::BoldSystemFont(kAKSmallSystemFontSize)};
    ASSERT_EQ(kept.size(), std::size(fonts));
    PangoContext* context = GetThreadPangoContext();
    for (size_t i = 0; i < std::size(fonts); ++i) {
      SCOPED_TRACE(i);
      PangoLayout* layout = CreateThreadLayout();
      pango_layout_set_font_description(layout, fonts[i].GetDescription());
      pango_layout_set_text(layout, "Converting image(s)", -1);
      PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
      ASSERT_TRUE(line && line->runs);
      const PangoAnalysis& analysis = static_cast<PangoGlyphItem*>(line->runs->data)->item->analysis;
      PangoFontset* looked = pango_context_load_fontset(context, fonts[i].GetDescription(), analysis.language);
      EXPECT_EQ(looked, kept[i]) << "the prepared fontset is not the one the text's language finds";
      if (looked) g_object_unref(looked);
      g_object_unref(layout);
    }
  }).join();
}
