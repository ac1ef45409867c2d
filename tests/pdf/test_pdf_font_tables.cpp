// Simple-font encodings and the standard fonts: base tables, Differences, Unicode through
// glyph names, widths and font-name normalisation.
#include <gtest/gtest.h>

#include <string>

#include "pdf/fonts/LPDFFontEncoding.h"
#include "pdf/fonts/LPDFStandardFonts.h"
#include "tests/pdf/PdfObjectFixture.h"

namespace {

using pdftest::ObjectFile;

// A null name becomes "<null>", so a code without a glyph can sit in the tables as an ordinary
// row. Building a std::string straight from null would be undefined behaviour.
std::string Name(const char* name) { return name ? name : "<null>"; }

}  // namespace

// Unicode and glyph name are checked separately because one does not follow from the other:
// MacRoman 219 gives U+20AC but is named "currency", and WinAnsi 9 has a Unicode value but no
// name.
TEST(PDFFontEncodingTables, BaseEncodings) {
  struct Case {
    LPDFBaseEncoding::Kind kind;
    // An int rather than a uint8_t, so that a failure message prints the number and not a
    // character.
    int code;
    uint16_t unicode;
    const char* name;
  } cases[] = {
      {LPDFBaseEncoding::kWinAnsi, 128, 0x20AC, "Euro"},
      {LPDFBaseEncoding::kWinAnsi, 129, 0x2022, "bullet"},
      {LPDFBaseEncoding::kWinAnsi, 127, 0x2022, "bullet"},
      {LPDFBaseEncoding::kWinAnsi, 9, 0x0009, "<null>"},
      {LPDFBaseEncoding::kWinAnsi, 160, 0x00A0, "space"},
      {LPDFBaseEncoding::kWinAnsi, 173, 0x00AD, "hyphen"},
      {LPDFBaseEncoding::kWinAnsi, 39, 0x0027, "quotesingle"},
      {LPDFBaseEncoding::kWinAnsi, 0xE9, 0x00E9, "eacute"},
      {LPDFBaseEncoding::kWinAnsi, 0x8A, 0x0160, "Scaron"},
      {LPDFBaseEncoding::kStandard, 39, 0x2019, "quoteright"},
      {LPDFBaseEncoding::kStandard, 96, 0x2018, "quoteleft"},
      {LPDFBaseEncoding::kStandard, 0xAE, 0xFB01, "fi"},
      {LPDFBaseEncoding::kStandard, 0xE8, 0x0141, "Lslash"},
      {LPDFBaseEncoding::kStandard, 0x7F, 0, "<null>"},
      {LPDFBaseEncoding::kMacRoman, 219, 0x20AC, "currency"},
      {LPDFBaseEncoding::kMacRoman, 0x8E, 0x00E9, "eacute"},
      {LPDFBaseEncoding::kMacRoman, 176, 0x221E, "<null>"},
      {LPDFBaseEncoding::kPDFDoc, 24, 0x02D8, "breve"},
      {LPDFBaseEncoding::kPDFDoc, 160, 0x20AC, "Euro"},
      {LPDFBaseEncoding::kPDFDoc, 10, 0, "<null>"},
      {LPDFBaseEncoding::kPDFDoc, 0x93, 0xFB01, "fi"},
      {LPDFBaseEncoding::kSymbol, 97, 0x0061, "alpha"},
      {LPDFBaseEncoding::kZapfDingbats, 33, 0x2701, "a1"},
      {LPDFBaseEncoding::kZapfDingbats, 0x48, 0x2605, "a35"},
      {LPDFBaseEncoding::kZapfDingbats, 128, 0xF8D7, "<null>"},
      {LPDFBaseEncoding::kZapfDingbats, 0xAC, 0x2460, "a120"},
  };
  for (const Case& c : cases) {
    LPDFBaseEncoding e(c.kind);
    EXPECT_EQ(e.GetUnicode(static_cast<uint8_t>(c.code)), c.unicode) << c.kind << " " << c.code;
    // Name returns a std::string, so this compares the text and not two pointers.
    EXPECT_EQ(Name(e.GetGlyphName(static_cast<uint8_t>(c.code))), c.name)
        << c.kind << " " << c.code;
  }
}

TEST(PDFFontEncodingTables, LoadingAndDifferences) {
  // These become objects 1 and 2, which later blocks reach as "1 0 R" (an encoding dictionary) and
  // "2 0 R" (a bare encoding name).
  ObjectFile f({"<< /BaseEncoding /MacRomanEncoding >>", "/WinAnsiEncoding"});
  {
    LPDFFontEncoding e;
    LPDFHolder<LPDFObject> v = f.Hold("<< /Differences [65 /B /C] >>");
    EXPECT_TRUE(e.Load(v.Get()));
    e.SetBase(new LPDFBaseEncoding(LPDFBaseEncoding::kWinAnsi));  // the font's default base
    EXPECT_EQ(Name(e.GetGlyphName(65)), "B");
    // The Unicode value follows the new name, not the code: 65 is now "B", hence 0x42. The run
    // then goes on to 66, which becomes "C", 0x43.
    EXPECT_EQ(e.GetUnicode(65), 0x42);
    EXPECT_EQ(e.GetUnicode(66), 0x43);
    // The run ended at 66, so 67 shows the base's own "C".
    EXPECT_EQ(Name(e.GetGlyphName(67)), "C");
    EXPECT_TRUE(e.HasDifferences());
  }
  {
    LPDFFontEncoding e;
    LPDFHolder<LPDFObject> v = f.Hold("<< /Differences [/A 65 /B] >>");
    // A name ahead of the first number has no code to go to. The whole load fails, and even the
    // well-formed "65 /B" after it leaves no trace.
    EXPECT_FALSE(e.Load(v.Get()));
    EXPECT_FALSE(e.HasDifferences());
    EXPECT_EQ(e.GetBase(), nullptr);
  }
  {
    LPDFFontEncoding e;
    // 300 - 256 = 44, so 44 is the code that would change if 300 were cut down to a byte.
    LPDFHolder<LPDFObject> v = f.Hold("<< /Differences [300 /A] /BaseEncoding /WinAnsiEncoding >>");
    EXPECT_TRUE(e.Load(v.Get()));
    // A code past 255 names no glyph: code 44 keeps the base encoding's name.
    EXPECT_EQ(Name(e.GetGlyphName(44)), "comma");
    EXPECT_EQ(e.GetUnicode(44), 0x2C);
  }
  {
    LPDFFontEncoding e;
    LPDFHolder<LPDFObject> v = f.Hold("/Identity-H");
    EXPECT_TRUE(e.Load(v.Get()));
    EXPECT_TRUE(e.IsIdentity());
    // Identity takes codes wider than one byte and returns them unchanged.
    EXPECT_EQ(e.GetUnicode(0x1234), 0x1234);
    EXPECT_EQ(e.GetGlyphName(5), nullptr);
  }
  {
    LPDFFontEncoding e;
    LPDFHolder<LPDFObject> v = f.Hold("/UniGB-UCS2-H");
    EXPECT_FALSE(e.Load(v.Get()));
    // Even after a failed load the object still answers, with the code itself.
    EXPECT_EQ(e.GetUnicode(77), 77);
  }
  {
    LPDFFontEncoding e;
    LPDFHolder<LPDFObject> v = f.Hold("1 0 R");
    EXPECT_TRUE(e.Load(v.Get()));
    // Code 219 proves that the reference led to MacRomanEncoding, since the pair U+20AC and
    // "currency" is that table's.
    EXPECT_EQ(e.GetUnicode(219), 0x20AC);
    EXPECT_EQ(Name(e.GetGlyphName(219)), "currency");
  }
  {
    LPDFFontEncoding e;
    LPDFHolder<LPDFObject> v = f.Hold("<< /Differences [65 /g25] /BaseEncoding 2 0 R >>");
    EXPECT_TRUE(e.Load(v.Get()));
    EXPECT_EQ(e.GetUnicode(65), 0x41);  // a name no base code carries keeps the code's value
  }
  {
    LPDFFontEncoding e;
    // One number starts a run of five names, which fill codes 65 to 69 in turn. The last falls
    // back to 69, which is 0x45.
    LPDFHolder<LPDFObject> v = f.Hold(
        "<< /Differences [65 /uni20AC /u1E9E /Euro /zcaron /uniD800] /BaseEncoding "
        "/StandardEncoding >>");
    EXPECT_TRUE(e.Load(v.Get()));
    EXPECT_EQ(e.GetUnicode(65), 0x20AC);
    EXPECT_EQ(e.GetUnicode(66), 0x1E9E);
    EXPECT_EQ(e.GetUnicode(67), 0x20AC);  // not in StandardEncoding, but a known Latin glyph
    EXPECT_EQ(e.GetUnicode(68), 0x017E);
    EXPECT_EQ(e.GetUnicode(69), 0x45);  // a surrogate says nothing: the code's own value
  }
}

TEST(PDFStandardFontMetrics, WidthsAndNames) {
  int count = 0;
  const LPDFStandardFont* fonts = GetStandardFonts(&count);
  // Fatal on failure, because the fixed indexes 12 and 13 below rely on this count.
  ASSERT_EQ(count, 14);
  EXPECT_EQ(fonts[0].widthCount, kTimesRomanWidthCount);
  EXPECT_EQ(fonts[12].widthCount, kSymbolWidthCount);
  EXPECT_EQ(fonts[13].widthCount, kZapfDingbatsWidthCount);
  // Names must rise strictly in strcmp's byte order, capitals before small letters, which also
  // rules out duplicates. A binary search by name needs this order.
  for (int i = 0; i < count; ++i) {
    for (int k = 1; k < fonts[i].widthCount; ++k)
      ASSERT_LT(strcmp(fonts[i].widths[k - 1].name, fonts[i].widths[k].name), 0) << fonts[i].name;
  }
  struct Case {
    const char* font;
    const char* glyph;
    // In thousandths of the font size; 0 where the font lacks the glyph, as for "alpha" in
    // Times-Roman.
    int width;
  } cases[] = {
      {"Helvetica", "A", 667},        {"Helvetica", "space", 278}, {"Helvetica", "a", 556},
      {"Helvetica", "W", 944},        {"Helvetica-Bold", "A", 722}, {"Courier-BoldOblique", "A", 600},
      {"Times-Roman", "alpha", 0},    {"Symbol", "alpha", 631},    {"Symbol", "Euro", 750},
      {"Times-Roman", "space", 250},  {"Times-Bold", "W", 1000},   {"Times-Italic", "A", 611},
      {"ZapfDingbats", "a1", 974},    {"ZapfDingbats", "space", 278}, {"Helvetica", "Euro", 556},
  };
  for (const Case& c : cases) {
    const LPDFStandardFont* font = FindStandardFont(c.font);
    ASSERT_NE(font, nullptr) << c.font;
    EXPECT_EQ(font->GetGlyphWidth(c.glyph), c.width) << c.font << " " << c.glyph;
  }
  const LPDFStandardFont* times = FindStandardFont("Times-Roman");
  EXPECT_EQ(times->GetWidth(65), 722);
  // A width by code goes through the font's own encoding: 39 is "quoteright" in StandardEncoding,
  // where WinAnsi has "quotesingle".
  EXPECT_EQ(times->GetWidth(39), times->GetGlyphWidth("quoteright"));
  // A code past 255 gives 0, not the width of code 44 that wrapping would reach.
  EXPECT_EQ(times->GetWidth(300), 0);
  EXPECT_EQ(times->GetWidth(127), 0);
  // The caller owns the encoding that CreateEncoding returns, so the unique_ptr frees it.
  std::unique_ptr<LPDFFontEncoding> symbol(FindStandardFont("Symbol")->CreateEncoding());
  EXPECT_EQ(Name(symbol->GetGlyphName(97)), "alpha");
  // "Arial" is not found here; turning such an alias into a standard name is the job of
  // NormalizeFontName, tested next.
  EXPECT_EQ(FindStandardFont("Arial"), nullptr);

  // The rows cover a dropped subset prefix, style suffixes folded into the standard name, and a
  // style that Symbol has no variant for. "Arial-Black" and lower-case "arial" come back
  // unchanged, so matching is exact and case-sensitive.
  struct Alias {
    const char* in;
    const char* out;
  } aliases[] = {
      {"ABCDEF+ArialMT", "Helvetica"},  {"TimesNewRomanPSMT,Bold", "Times-Bold"},
      {"Arial-Black", "Arial-Black"},   {"arial", "arial"},
      {"Symbol,Italic", "Symbol"},      {"Helvetica", "Helvetica"},
      {"CourierNewPS-BoldItalicMT", "Courier-BoldOblique"}, {"ZaDb", "ZapfDingbats"},
  };
  for (const Alias& a : aliases) {
    LStringLongTemplate<char> out;
    NormalizeFontName(a.in, out);
    EXPECT_STREQ(out.CStr(), a.out) << a.in;
  }
}
