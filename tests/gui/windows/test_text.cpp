// Text measuring, wrapping, trimming, alignment, outlines and decorations, with fonts pinned by
// the tests' own fontconfig file. Assertions are on boxes and line counts, not glyph pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiPath.h"
#include "graphics/paint/LCocoaTextManagerImpl.h"
#include "graphics/paint/LImageBufferPaintContext.h"
#include "graphics/paint/LTextMeasureContext.h"
#include "platform/appkit/AKTextEngine.h"
#include "tests/gui/PaintTestUtil.h"

namespace {

using painttest::InkBox;
using painttest::MakeImage;

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr float kHuge = 3.4028235e38f;

LFontDescription Font(const char* face, float points, uint32_t flags = 0) {
  LFontDescription d;
  d.SetFaceName(face);
  d.size = points;
  d.sizeUnit = LFontDescription::kUnitPoints;
  d.styleFlags = flags;
  return d;
}

LDrawTextFormat Format(int h, int v, int wrap, int trim) {
  LDrawTextFormat f;
  f.horizontalAlignment = h;
  f.verticalAlignment = v;
  f.wordWrap = wrap;
  f.trimming = trim;
  return f;
}

class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(painttest::kFontsPinned);
    mono = std::make_unique<LTextMeasureContext>(Font("DejaVu Sans Mono", 10), true);
    advance = mono->MeasureTextWidth("0123456789", 10) / 10;
    float w = 0;
    mono->MeasureTextSize(&w, &lineHeight, "A", 1);
    ASSERT_GT(advance, 5);
    ASSERT_GT(lineHeight, 10);
  }

  void Measure(LPaintContext& pc, const char* text, const LDrawTextFormat& f, float boxW,
               float boxH, float* w, float* h) {
    pc.MeasureText(w, h, text, &f, LTextBox{0, 0, boxW, boxH});
  }

  // The text trimmed by an engine of its own to a box of `chars` advances and `lines` lines.
  std::string Trim(const char* text, int mode, double chars, double lines = 1) {
    LCocoaTextManagerImpl engine(mono.get());
    engine.SetText(text);
    engine.SetBoundingRect(0, 0, chars * advance, lines * lineHeight + 0.5);
    LDrawTextFormat f = Format(0, 0, 1, mode);
    engine.SetFormat(&f);
    return engine.GetText();
  }

  std::unique_ptr<LTextMeasureContext> mono;
  float advance = 0, lineHeight = 0;
};

TEST_F(Text, MeasuresNaturalSizesAndWrappedLines) {
  float w = 0, h = 0, w2 = 0, h2 = 0;
  LDrawTextFormat single = Format(0, 0, 0, 0);
  Measure(*mono, "Hello", single, 0, 0, &w, &h);  // a zero box measures without limits
  Measure(*mono, "Hello", single, kHuge, kHuge, &w2, &h2);
  EXPECT_NEAR(w, 5 * advance, 0.01);
  EXPECT_EQ(w, w2);
  EXPECT_EQ(h, h2);
  EXPECT_NEAR(h, lineHeight, 0.01);
  Measure(*mono, "a\nb\nc", single, 0, 0, &w, &h);
  EXPECT_NEAR(h, 3 * lineHeight, 0.01);

  struct Case {
    double boxChars;
    int lines;
  } cases[] = {{30, 1}, {9.5, 2}, {4.5, 3}, {2.5, 6}};  // long words break without hyphens
  for (const Case& c : cases) {
    Measure(*mono, "aaaa bbbb cccc", Format(0, 0, 1, 0), c.boxChars * advance, kHuge, &w, &h);
    EXPECT_NEAR(h, c.lines * lineHeight, 0.01) << c.boxChars;
    EXPECT_LE(w, c.boxChars * advance + 0.01) << c.boxChars;
  }
  // Only whole lines are laid out in a box of limited height.
  Measure(*mono, "aaaa bbbb cccc", Format(0, 0, 1, 0), 4.5 * advance, 2.5 * lineHeight, &w, &h);
  EXPECT_NEAR(h, 2 * lineHeight, 0.01);

  Measure(*mono, "", single, 0, 0, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  LTextMeasureContext tiny(Font("DejaVu Sans", 0.5f), true);
  tiny.MeasureTextSize(&w, &h, "x", 1);
  EXPECT_FLOAT_EQ(h, 0.5f);  // n x size for n lines
}

TEST_F(Text, TrimmingByCharacterWordAndEllipsis) {
  struct Case {
    const char* text;
    int mode;
    double chars, lines;
    const char* expected;
  } cases[] = {
      {"abcdefghij", 1, 5.5, 1, "abcde"},    // the last character that fits stays
      {"abcdefghij", 2, 5.5, 1, ""},         // one overflowing word goes
      {"hello world", 2, 8.5, 1, "hello "},  // the first word and the space after it
      {"hello-world", 2, 6.5, 1, "hello-"},  // the cut word goes, the one before stays
      {"abc 123", 2, 4.5, 1, "abc "},        // digits are no letters: cut by character
      {"abcdefghij", 3, 5.5, 1, "a..."},
      {"abcdefghij", 3, 2.5, 1, "..."},  // fewer than three visible: dots alone
      {"abcdefghij", 1, 5.5, 0.5, ""},   // not even one line fits
      {"abcdefghij", 3, 5.5, 0.5, "..."},
      {"abcdefghij", 1, 20, 1, "abcdefghij"},  // nothing overflows
      {"aaaa bbbb cccc", 1, 4.5, 2, "aaaa bbbb "},
      {"aaaa bbbb cccc", 0, 4.5, 2, "aaaa bbbb cccc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trim(c.text, c.mode, c.chars, c.lines), c.expected)
        << c.text << " mode " << c.mode << " in " << c.chars << "x" << c.lines;
  }
}

TEST_F(Text, SingleLineWithoutTrimmingKeepsTheEnginesLineBreaking) {
  const char* text = "aaaa bbbb cccc dddd";
  double box = 6 * advance;
  auto lines = [&](LCocoaTextManagerImpl& engine, const LDrawTextFormat& f) {
    double w = 0, h = 0;
    engine.MeasureText(text, mono.get(), &f, 0, 0, box, kHuge, &w, &h);
    return int(std::lround(h / lineHeight));
  };
  LCocoaTextManagerImpl fresh(mono.get());
  EXPECT_EQ(lines(fresh, Format(0, 0, 0, 0)), 4);  // a new engine wraps at words
  LCocoaTextManagerImpl engine(mono.get());
  EXPECT_EQ(lines(engine, Format(0, 0, 0, 3)), 1);  // truncated at the tail
  EXPECT_EQ(lines(engine, Format(0, 0, 0, 0)), 1);  // ... and stays so
  EXPECT_EQ(lines(engine, Format(0, 0, 1, 0)), 4);
  EXPECT_EQ(lines(engine, Format(0, 0, 0, 0)), 4);
}

class TextDrawing : public Text {
 protected:
  // Draws into a fresh white image and returns the ink box {left, top, right, bottom}.
  std::vector<int> Ink(int w, int h, const std::function<void(LPaintContext&)>& draw) {
    LImageBuffer image = MakeImage(w, h, kWhite);
    {
      LImageBufferPaintContext surface(&image);
      surface->SetFont(Font("DejaVu Sans", 20));
      draw(surface.paintContext);
    }
    int box[4] = {-1, -1, -1, -1};
    InkBox(image, kWhite, box);
    return {box[0], box[1], box[2], box[3]};
  }
};

TEST_F(TextDrawing, AlignmentMovesTheTextInItsBox) {
  LImageBuffer scratch = MakeImage(1, 1, kWhite);
  LImageBufferPaintContext measure(&scratch);
  measure->SetFont(Font("DejaVu Sans", 20));
  float tw = 0, th = 0;
  LDrawTextFormat f = Format(0, 0, 0, 0);
  measure->MeasureText(&tw, &th, "Hello", &f, LTextBox{});

  auto at = [&](int h, int v) {
    return Ink(300, 120,
               [&](LPaintContext& pc) { pc.DrawText("Hello", 0, 0, 300, 100, h, v, 0, 0); });
  };
  std::vector<int> topLeft = at(0, 0);
  ASSERT_GE(topLeft[0], 0);
  EXPECT_NEAR(at(1, 0)[0] - topLeft[0], (300 - tw) / 2, 1.0);
  EXPECT_NEAR(at(2, 0)[0] - topLeft[0], 300 - tw, 1.0);
  EXPECT_NEAR(at(7, 0)[0], topLeft[0], 0.0);  // natural alignment: left here
  EXPECT_NEAR(at(0, 1)[1] - topLeft[1], (100 - th) / 2, 1.0);
  EXPECT_NEAR(at(0, 2)[1] - topLeft[1], 100 - th, 1.0);

  // Nothing for an empty text or a box without area.
  EXPECT_EQ(Ink(50, 50, [](LPaintContext& pc) { pc.DrawText("", 0, 0, 50, 50, 0, 0, 0, 0); })[0],
            -1);
  EXPECT_EQ(Ink(50, 50, [](LPaintContext& pc) { pc.DrawText("x", 0, 0, 0, 50, 0, 0, 0, 0); })[0],
            -1);
}

TEST_F(TextDrawing, OutlineUnderlineAndStrikeOut) {
  LDrawTextFormat f = Format(0, 0, 0, 0);
  const LTextBox box{10, 10, 290, 100};
  LGuiSolidBrush red(MakeGuiColor(255, 0, 0)), blue(MakeGuiColor(0, 0, 255));
  std::vector<int> plain =
      Ink(300, 110, [&](LPaintContext& pc) { pc.DrawTextInBox("ace", box, &f, &red); });
  // Outline width is in percent of the font size: 20% of 20 points is a 4-unit stroke.
  LImageBuffer image = MakeImage(300, 110, kWhite);
  {
    LImageBufferPaintContext surface(&image);
    surface->SetFont(Font("DejaVu Sans", 20));
    surface->DrawTextWithOutline("ace", box, &f, &blue, &red, 20);
    EXPECT_TRUE(surface->textOutline);  // the outline settings stay on the context
  }
  int outlined[4];
  ASSERT_TRUE(InkBox(image, kWhite, outlined));
  EXPECT_NEAR(plain[0] - outlined[0], 2, 1);
  EXPECT_NEAR(outlined[2] - plain[2], 2, 1);
  // Outlined glyphs fill by the nonzero rule, also after an even-odd fill: overlapping
  // contours (the horn of this letter) leave no hole.
  auto outlinedPixels = [&](bool evenOddBefore) {
    LImageBuffer img = MakeImage(100, 100, kWhite);
    {
      LImageBufferPaintContext surface(&img);
      if (evenOddBefore) {
        LGuiPath away;
        away.AddEllipse(-10, -10, 2, 2);
        surface->FillPath(&blue, away);  // leaves the even-odd rule behind
      }
      surface->SetFont(Font("DejaVu Sans", 60));
      surface->DrawTextWithOutline("\xC6\xA0", LTextBox{5, 5, 95, 95}, &f, &blue, &red, 1);
    }
    return std::vector<uint8_t>(img.GetPixels(), img.GetPixels() + img.GetStride() * 100);
  };
  std::vector<uint8_t> afterEvenOdd = outlinedPixels(true);
  EXPECT_TRUE(afterEvenOdd == outlinedPixels(false));
  EXPECT_TRUE(
      std::any_of(afterEvenOdd.begin(), afterEvenOdd.end(), [](uint8_t v) { return v != 255; }));
  int blueInk = 0;
  for (int y = 0; y < 110; ++y) {
    for (int x = 0; x < 300; ++x) blueInk += painttest::Pixel(image, x, y).ToWord() == 0xFF0000FF;
  }
  EXPECT_GT(blueInk, 20);

  // A decoration is a row of ink running through the whole text: below its middle for the
  // underline, across it for the strike-out; plain letters leave gaps in every row.
  auto bars = [&](uint32_t flags, int* lowest, int* highest) {
    LImageBuffer img = MakeImage(300, 110, kWhite);
    {
      LImageBufferPaintContext surface(&img);
      surface->SetFont(Font("DejaVu Sans", 20, flags));
      surface->DrawTextInBox("a c e", box, &f, &red);
    }
    int ink[4] = {0, 0, 0, 0};
    EXPECT_TRUE(InkBox(img, kWhite, ink));
    *lowest = -1;
    *highest = -1;
    for (int y = ink[1]; y <= ink[3]; ++y) {
      bool solid = true;
      for (int x = ink[0] + 2; x <= ink[2] - 2 && solid; ++x) {
        solid = painttest::Pixel(img, x, y).green < 128;
      }
      if (!solid) continue;
      if (*highest < 0) *highest = y;
      *lowest = y;
    }
    return (ink[1] + ink[3]) / 2;
  };
  int low = 0, high = 0;
  bars(0, &low, &high);
  EXPECT_EQ(low, -1);
  int middle = bars(LFontDescription::kUnderline, &low, &high);
  EXPECT_GT(high, middle);
  middle = bars(LFontDescription::kStrikeOut, &low, &high);
  EXPECT_GE(high, middle - 6);
  EXPECT_LE(low, middle + 2);
}

TEST_F(Text, MeasuringContext) {
  float w = -1, h = -1;
  mono->MeasureTextSize(&w, &h, "whatever", 0);  // count 0: one line's height, no width
  EXPECT_EQ(w, 0);
  EXPECT_NEAR(h, lineHeight, 0.01);
  EXPECT_NEAR(mono->MeasureTextWidth("abcdef", 3), 3 * advance, 0.01);
  EXPECT_NEAR(mono->MeasureTextWidth("\xC3\xA9t\xC3\xA9xx", 3), 3 * advance, 0.01);  // characters
  const uint16_t wide[] = {'a', 'b', 'c', 'd', 0};
  EXPECT_NEAR(mono->MeasureTextWidthW(wide, 2), 2 * advance, 0.01);
  EXPECT_EQ(mono->MeasureTextWidthW(wide, 0), 0);
  EXPECT_EQ(mono->MeasureTextHeight("aaaa bbbb cccc", int(4.5 * advance)),
            int(std::ceil(3 * lineHeight)));
}

// A process whose windows nobody sees measures text on the main thread (its windows' layout) by a
// nominal size that grows with the text and wraps in its box; a text measured on another thread
// (drawn into a picture) measures as ever, and once the main thread draws a text, its measures
// are the real ones again.
TEST_F(Text, NominalWindowTextLeavesDrawnTextAlone) {
  const LDrawTextFormat wrap = Format(0, 0, 1, 0);
  const char* const text = "Conversion completed successfully.";
  float realW = 0, realH = 0;
  Measure(*mono, text, wrap, 0, 0, &realW, &realH);
  SetNominalWindowText(true);
  float w = 0, h = 0, shortW = 0, shortH = 0, wrappedW = 0, wrappedH = 0;
  Measure(*mono, text, wrap, 0, 0, &w, &h);
  Measure(*mono, "Conversion", wrap, 0, 0, &shortW, &shortH);
  Measure(*mono, text, wrap, w / 2, 1000, &wrappedW, &wrappedH);
  float threadW = 0, threadH = 0;
  std::thread([&] { Measure(*mono, text, wrap, 0, 0, &threadW, &threadH); }).join();
  const bool stillNominal = WindowTextIsNominal();
  LImageBuffer image = MakeImage(200, 40, kWhite);
  {
    LImageBufferPaintContext surface(&image);
    surface->SetFont(Font("DejaVu Sans Mono", 10));
    LGuiSolidBrush black(MakeGuiColor(0, 0, 0));
    surface->DrawTextInBox("drawn", LTextBox{0, 0, 200, 40}, &wrap, &black);
  }
  const bool nominalAfterDrawing = WindowTextIsNominal();
  float afterW = 0, afterH = 0;
  Measure(*mono, text, wrap, 0, 0, &afterW, &afterH);
  SetNominalWindowText(false);

  EXPECT_GT(w, shortW);
  EXPECT_EQ(h, shortH);
  EXPECT_LE(wrappedW, w / 2);
  EXPECT_EQ(wrappedH, 2 * h);
  EXPECT_EQ(threadW, realW);
  EXPECT_EQ(threadH, realH);
  EXPECT_TRUE(stillNominal);
  EXPECT_FALSE(nominalAfterDrawing);
  EXPECT_EQ(afterW, realW);
  EXPECT_EQ(afterH, realH);
}

TEST_F(Text, ThreadsDrawTheSameAsOneAfterTheOther) {
  auto render = [](const char* text) {
    LImageBuffer image = MakeImage(200, 80, kWhite);
    {
      LImageBufferPaintContext surface(&image);
      surface->SetFont(Font("Liberation Serif", 14, LFontDescription::kItalic));
      LDrawTextFormat f = Format(1, 1, 1, 3);
      LGuiSolidBrush black(MakeGuiColor(0, 0, 0));
      for (int i = 0; i < 20; ++i) {
        surface->DrawTextInBox(text, LTextBox{float(i % 3), 0, 200, 80}, &f, &black);
      }
    }
    std::vector<uint8_t> bytes(image.GetPixels(), image.GetPixels() + image.GetStride() * 80);
    return bytes;
  };
  const char* texts[2] = {"The quick brown fox jumps over the lazy dog, twice over.",
                          "Sphinx of black quartz, judge my vow: pack my box."};
  std::vector<uint8_t> alone[2] = {render(texts[0]), render(texts[1])};
  std::vector<uint8_t> together[2];
  std::thread a([&] { together[0] = render(texts[0]); });
  std::thread b([&] { together[1] = render(texts[1]); });
  a.join();
  b.join();
  EXPECT_TRUE(together[0] == alone[0]);
  EXPECT_TRUE(together[1] == alone[1]);
  EXPECT_FALSE(alone[0] == alone[1]);
}

}  // namespace
