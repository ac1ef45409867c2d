// Fonts of PDF pages: type codes, simple and CID widths, the standard fonts that stand in for
// missing metrics, the font cache, face names, Unicode text (checked against pdftotext) and glyph
// outlines of embedded TrueType, Type 1, CFF and CID programs and of the installed fonts that
// stand in for the standard ones (checked against pdftoppm's rendering of the same text).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pdf/colour/LPDFColorSpace.h"
#include "pdf/content/LPDFPath.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/fonts/LPDFCMap.h"
#include "pdf/fonts/LPDFFont.h"
#include "pdf/fonts/LPDFFontEncoding.h"
#include "pdf/fonts/LPDFStandardFonts.h"
#include "pdf/fonts/LPDFSystemFonts.h"
#include "tests/pdf/PdfObjectFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using pdftest::ObjectFile;

// The font of object 1 of a file made of the given objects, loaded through a font list.
struct LoadedFont {
  explicit LoadedFont(const std::vector<std::string>& objects) : file(objects), list(&file.file) {
    LPDFReference ref(&file.file, 1, 0);
    font = list.FindOrLoadFont("F1", &ref);
  }
  ObjectFile file;
  LPDFFontList list;
  LPDFFont* font = nullptr;
};

}  // namespace

TEST(PDFFontLoading, TypeCodes) {
  struct Case {
    const char* dictionary;
    int32_t code;
  } cases[] = {
      {"<< /Type /Font /Subtype /Type1 >>", kPDFFontType1},
      {"<< /Type /Font /Subtype /MMType1 >>", kPDFFontTypeOther},
      {"<< /Type /Font /Subtype /TrueType >>", kPDFFontTrueType},
      {"<< /Type /Font /Subtype /Type3 >>", kPDFFontType3},
      {"<< /Type /Font /Subtype /Type0 >>", kPDFFontType0},
      {"<< /Type /Font /Subtype /CIDFontType0 >>", kPDFFontCIDType0},
      {"<< /Type /Font /Subtype /CIDFontType2 >>", kPDFFontCIDType2},
      {"<< /Type /Font /Subtype /OpenType >>", kPDFFontTypeOther},
      {"<< /Subtype /Type1 >>", kPDFFontTypeOther},
      {"<< /Type /Fnt /Subtype /Type1 >>", kPDFFontTypeOther},
      {"<< /Type /Font >>", kPDFFontTypeOther},
      {"[ /Type /Font ]", kPDFFontTypeOther},
  };
  ObjectFile file;
  for (const Case& c : cases) {
    auto value = file.Hold(c.dictionary);
    EXPECT_EQ(GetFontTypeCode(value.Get()), c.code) << c.dictionary;
  }
}

TEST(PDFFontLoading, SimpleWidthsAndFallbacks) {
  // Widths [500 600 7 0 R null 3 0 R]: a reference is followed to its number, and an element
  // that is no number (a missing object, null) takes MissingWidth, as pdftoppm reads them.
  LoadedFont widths(
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FirstChar 32 "
       "/LastChar 36 /Widths [500 600 7 0 R null 3 0 R] /FontDescriptor 2 0 R >>",
       "<< /Type /FontDescriptor /MissingWidth 250 >>", "444"});
  ASSERT_NE(widths.font, nullptr);
  EXPECT_EQ(widths.font->GetWidth(32), 500);
  EXPECT_EQ(widths.font->GetWidth(34), 250);
  EXPECT_EQ(widths.font->GetWidth(35), 250);
  EXPECT_EQ(widths.font->GetWidth(36), 444);
  EXPECT_EQ(widths.font->GetWidth(31), 250);
  EXPECT_EQ(widths.font->GetWidth(35), 250);

  // FirstChar without LastChar keeps LastChar 0: every code above 0 takes MissingWidth.
  LoadedFont noLast(
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 0 "
       "/Widths [300 400] /FontDescriptor 2 0 R >>",
       "<< /MissingWidth 111 >>"});
  EXPECT_EQ(noLast.font->GetWidth(0), 300);
  EXPECT_EQ(noLast.font->GetWidth(1), 111);

  // A subset of Arial,Bold without widths takes Helvetica-Bold's, and keeps its own name.
  LoadedFont subset({"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial,Bold >>"});
  ASSERT_NE(subset.font, nullptr);
  EXPECT_STREQ(subset.font->GetName(), "ABCDEF+Arial,Bold");
  ASSERT_NE(subset.font->GetStandardFont(), nullptr);
  EXPECT_STREQ(subset.font->GetStandardFont()->GetName(), "Helvetica-Bold");
  EXPECT_EQ(subset.font->GetWidth('A'), 722);  // WinAnsi by default, then Helvetica-Bold
  EXPECT_EQ(subset.font->GetGlyphWidth("W"), 944);

  // Symbol keeps its own encoding as the default base.
  LoadedFont symbol(
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol "
       "/Encoding << /Differences [200 /Euro] >> >>"});
  EXPECT_EQ(symbol.font->GetWidth(0x61), 631);  // alpha
  EXPECT_EQ(symbol.font->GetWidth(200), 750);
}

TEST(PDFFontLoading, StandardFontsAndHelveticaFallback) {
  ObjectFile file;
  LPDFFontList list(&file.file);
  LPDFFont* helvetica = list.FindStandardFont("Helvetica");
  ASSERT_NE(helvetica, nullptr);
  EXPECT_EQ(helvetica->GetGlyphWidth("A"), 667);
  EXPECT_EQ(helvetica->GetWidth('A'), 667);
  EXPECT_EQ(helvetica->GetTypeCode(), kPDFFontType1);
  struct Case {
    const char* font;
    const char* glyph;
    double width;
  } cases[] = {
      {"Helvetica-Bold", "A", 722}, {"Courier-BoldOblique", "A", 600}, {"Times-Roman", "alpha", 0},
      {"Symbol", "alpha", 631},     {"ZapfDingbats", "a1", 974},       {"Times-Italic", "A", 611},
  };
  for (const Case& c : cases) {
    LPDFFont* f = list.FindStandardFont(c.font);
    ASSERT_NE(f, nullptr) << c.font;
    EXPECT_EQ(f->GetGlyphWidth(c.glyph), c.width) << c.font << " " << c.glyph;
  }
  LPDFFont* times = list.FindStandardFont("Times-Roman");
  EXPECT_EQ(times->GetWidth(65), 722);
  EXPECT_EQ(times->GetWidth(39), times->GetGlyphWidth("quoteright"));
  EXPECT_EQ(times->GetWidth(300), 0);
  EXPECT_EQ(times->GetWidth(127), 0);
  EXPECT_EQ(list.FindStandardFont("helvetica"), nullptr);

  // Neither BaseFont nor descriptor: rejected, the resource answers with Helvetica.
  LoadedFont rejected({"<< /Type /Font /Subtype /TrueType >>"});
  EXPECT_STREQ(rejected.font->GetName(), "Helvetica");
  // A missing object and a value that is no dictionary likewise.
  ObjectFile empty;
  LPDFFontList emptyList(&empty.file);
  LPDFReference missing(&empty.file, 40, 0);
  EXPECT_STREQ(emptyList.FindOrLoadFont("F9", &missing)->GetName(), "Helvetica");
  EXPECT_STREQ(emptyList.FindOrLoadFont("", nullptr)->GetName(), "Helvetica");
  // Type 0 and Type 3 need neither.
  LoadedFont type3(
      {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0] "
       "/FontBBox [0 -10 500 700] >>"});
  EXPECT_EQ(type3.font->GetTypeCode(), kPDFFontType3);
  ASSERT_NE(type3.font->GetType3Info(), nullptr);
  EXPECT_EQ(type3.font->GetType3Info()->fontMatrix[0], 1);  // five numbers leave the identity
  EXPECT_EQ(type3.font->GetType3Info()->fontBBox[1], 700);  // top
  EXPECT_EQ(type3.font->GetType3Info()->fontBBox[3], -10);  // bottom
}

TEST(PDFFontLoading, CIDWidthsAndGlyphIds) {
  LoadedFont cid(
      {"<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H "
       "/DescendantFonts [2 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo "
       "/W [1 [500 600] 10 20 700 65530 70000 9] /DW 800 /CIDToGIDMap 3 0 R >>",
       "stream:/Filter /ASCIIHexDecode\n0000000100020003000A>"});
  ASSERT_NE(cid.font, nullptr);
  ASSERT_NE(cid.font->GetDescendant(), nullptr);
  EXPECT_EQ(cid.font->GetWidth(1), 500);
  EXPECT_EQ(cid.font->GetWidth(2), 600);
  EXPECT_EQ(cid.font->GetWidth(10), 700);
  EXPECT_EQ(cid.font->GetWidth(20), 700);
  EXPECT_EQ(cid.font->GetWidth(21), 800);
  EXPECT_EQ(cid.font->GetWidth(65535), 9);  // a range past the CIDs stops at the last one
  EXPECT_EQ(cid.font->GetGlyphId(4), 10);   // bytes 8 and 9 of the ten
  EXPECT_EQ(cid.font->GetGlyphId(5), 5);
  uint32_t code = 0;
  const uint8_t text[] = {0x01, 0x02, 0x03};
  EXPECT_EQ(cid.font->NextCode(text, 3, &code), 2);
  EXPECT_EQ(code, 0x0102u);
  EXPECT_EQ(cid.font->NextCode(text + 2, 1, &code), 1);  // cut short by the end

  struct Case {
    const char* descendant;
    uint32_t cid;
    double width;
  } cases[] = {
      {"/W [1 2]", 1, 1000},             // nothing stored
      {"/DW 500.5", 7, 1000},            // a real DW is not taken
      {"/W [5 [100 /x 300]] ", 5, 100},  // the first non-number ends the parse
      {"/W [5 [100 /x 300]] ", 7, 1000},
      {"/W [5 [100 3 0 R] 3 0 R [50]]", 6, 77},  // numbers through references
      {"/W [5 [100 3 0 R] 3 0 R [50]]", 77, 50},
      {"/W [0 4294967295 1]", 3, 1},  // clamped, not billions of writes
  };
  for (const Case& c : cases) {
    LoadedFont f({"<< /Type /Font /Subtype /Type0 /BaseFont /Foo /DescendantFonts [2 0 R] >>",
                  std::string("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Foo ") +
                      c.descendant + " >>",
                  "77"});
    EXPECT_EQ(f.font->GetWidth(c.cid), c.width) << c.descendant;
    EXPECT_EQ(f.font->GetGlyphId(300), 300) << "CIDFontType0 uses the CID";
  }

  // A descendant that names its parent builds a bounded chain, not an endless one.
  LoadedFont loop({"<< /Type /Font /Subtype /Type0 /BaseFont /Foo /DescendantFonts [1 0 R] >>"});
  ASSERT_NE(loop.font, nullptr);
  int depth = 0;
  for (LPDFFont* d = loop.font; d; d = d->GetDescendant()) ++depth;
  EXPECT_LE(depth, 5);
  EXPECT_EQ(loop.font->GetWidth(5), 0);
}

TEST(PDFFontLoading, EmbeddedCMapEncoding) {
  LoadedFont f(
      {"<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding 3 0 R "
       "/DescendantFonts [2 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Foo /W [100 [250]] >>",
       "stream:\n1 begincodespacerange <00> <80> <8140> <FFFF> endcodespacerange\n"
       "1 begincidrange <8140> <817F> 100 endcidrange\n"
       "1 begincidrange <20> <7E> 1 endcidrange\n"});
  const uint8_t text[] = {0x41, 0x81, 0x40};
  uint32_t code = 0;
  ASSERT_EQ(f.font->NextCode(text, 3, &code), 1);
  EXPECT_EQ(f.font->CodeToCID(code), 0x41u - 0x20 + 1);
  ASSERT_EQ(f.font->NextCode(text + 1, 2, &code), 2);
  EXPECT_EQ(f.font->CodeToCID(code), 100u);
  EXPECT_EQ(f.font->GetWidth(code), 250);
  // A code inside the code space that no range covers is CID 0, not its own value.
  const uint8_t uncovered[] = {0x82, 0x40};
  ASSERT_EQ(f.font->NextCode(uncovered, 2, &code), 2);
  EXPECT_EQ(f.font->CodeToCID(code), 0u);
  // Each byte of a code lies between the bytes of its range's bounds: 81 3F is no two-byte code
  // of <8140> <FFFF> though its value lies between them.
  const uint8_t outside[] = {0x81, 0x3F};
  EXPECT_NE(f.font->NextCode(outside, 2, &code), 1);
}

// A CMap stream takes its base's code space and CIDs under its own: a chain of streams named by
// UseCMap (ending at a loop back), Identity-H named there or by "usecmap" in the program.
TEST(PDFFontLoading, EmbeddedCMapBases) {
  const std::string child = "stream:/UseCMap 4 0 R\n1 begincidrange <0043> <0043> 9 endcidrange\n";
  struct Case {
    std::vector<std::string> cmaps;                    // objects 3 on
    std::vector<std::pair<uint32_t, uint32_t>> codes;  // code, CID
  } cases[] = {
      {{child,
        "stream:/UseCMap 5 0 R\n1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "1 begincidrange <0041> <0044> 5 endcidrange\n",
        "stream:/UseCMap 3 0 R\n1 begincidrange <0061> <0062> 2 endcidrange\n"},
       {{0x41, 5}, {0x43, 9}, {0x44, 8}, {0x62, 3}, {0x45, 0}}},
      {{"stream:/UseCMap /Identity-H\n1 begincidrange <0043> <0043> 9 endcidrange\n"},
       {{0x43, 9}, {0x44, 0x44}, {0x1234, 0x1234}}},
      {{"stream:\n/CIDInit /ProcSet findresource begin 12 dict begin begincmap /Identity-V "
        "usecmap\n1 begincidrange <0043> <0043> 9 endcidrange endcmap\n"},
       {{0x43, 9}, {0x44, 0x44}}},
      {{"stream:\n/Other-H usecmap 1 begincidrange <0043> <0043> 9 endcidrange\n"},
       {{0x43, 9}, {0x44, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> objects = {
        "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding 3 0 R /DescendantFonts [2 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Foo >>"};
    objects.insert(objects.end(), c.cmaps.begin(), c.cmaps.end());
    qvtest::SaveFuzzSeed("pdf_cmap", "base_" + std::to_string(&c - cases),
                         c.cmaps.back().substr(c.cmaps.back().find('\n') + 1) +
                             c.cmaps.front().substr(c.cmaps.front().find('\n') + 1));
    LoadedFont f(objects);
    ASSERT_NE(f.font, nullptr);
    for (const auto& [code, cid] : c.codes) {
      const uint8_t text[] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
      uint32_t read = 0;
      EXPECT_EQ(f.font->NextCode(text, 2, &read), 2) << c.cmaps[0];
      EXPECT_EQ(f.font->CodeToCID(read), cid) << c.cmaps[0] << " code " << code;
    }
  }
}

TEST(PDFFontLoading, CacheSharesOneFontPerObject) {
  ObjectFile file({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"});
  LPDFFontList list(&file.file);
  LPDFReference one(&file.file, 1, 0), two(&file.file, 2, 0);
  LPDFFont* a = list.FindOrLoadFont("F1", &one);
  LPDFFont* b = list.FindOrLoadFont("F2", &one);
  LPDFFont* c = list.FindOrLoadFont("F1", &two);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(list.FindOrLoadFont("F1", &one), a);
  EXPECT_STREQ(c->GetName(), "Courier");
  EXPECT_NE(a, list.FindStandardFont("Helvetica"));  // a font of its own, metrics borrowed
  EXPECT_EQ(a->GetStandardFont(), list.FindStandardFont("Helvetica"));

  auto cs = LPDFHolder<LPDFColorSpace>::Adopt(list.FindOrCreateColorSpace("DeviceRGB", nullptr));
  ASSERT_TRUE(cs);
  auto again = LPDFHolder<LPDFColorSpace>::Adopt(list.FindOrCreateColorSpace("DeviceRGB", nullptr));
  EXPECT_EQ(cs.Get(), again.Get());
  EXPECT_EQ(list.FindOrCreateColorSpace("NoSuchSpace", nullptr), nullptr);
}

TEST(PDFFontLoading, DescriptorFields) {
  LoadedFont f({"<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FontDescriptor 2 0 R >>",
                "<< /Type /FontDescriptor /FontName /Foo /FontFamily (Foo Sans) /Flags 32 "
                "/ItalicAngle -12 /Ascent 900 /FontFile [1 2] /FontFile2 3 0 R >>",
                "stream:\nxx"});
  LPDFFontDescriptor* d = f.font->GetDescriptor();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->flags, 32);
  EXPECT_EQ(d->italicAngle, -12);
  EXPECT_EQ(d->ascent, 900);
  char family[260];
  d->GetFamilyName(family);
  EXPECT_STREQ(family, "Foo Sans");
  // "FontFile" is present but no reference: no program, FontFile2 is not tried.
  uint64_t length = 1;
  EXPECT_EQ(f.font->GetFontFile(&length), nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(f.font->IsEmbedded());

  LoadedFont wrongType(
      {"<< /Type /Font /Subtype /TrueType /FontDescriptor 2 0 R >>", "<< /Type /Font >>"});
  EXPECT_STREQ(wrongType.font->GetName(), "");  // accepted through its descriptor dictionary
  EXPECT_EQ(wrongType.font->GetDescriptor(), nullptr);
}

TEST(PDFFontFaces, FaceNamesAndStyles) {
  struct Case {
    std::vector<std::string> objects;
    const char* face;
    bool bold, italic;
  } cases[] = {
      // Not embedded, the descriptor's family matches the base name: written with its spaces.
      {{"<< /Type /Font /Subtype /TrueType /BaseFont /Garamond,Italic /FontDescriptor 2 0 R >>",
        "<< /FontFamily (Gara mond) >>"},
       "Gara mond",
       false,
       true},
      // A standard font's face and flags win.
      {{"<< /Type /Font /Subtype /TrueType /BaseFont /TimesNewRoman,Italic "
        "/FontDescriptor 2 0 R >>",
        "<< /FontFamily (Other) >>"},
       "Times New Roman",
       false,
       true},
      // No family to match: the base name.
      {{"<< /Type /Font /Subtype /TrueType /BaseFont /Verdana-Bold >>"},
       "Verdana-Bold",
       false,
       false},
      // Embedded but the program has no name table: the base name after the subset prefix.
      {{"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+MyFont,Bold "
        "/FontDescriptor 2 0 R >>",
        "<< /FontFile2 3 0 R >>", "stream:\nnot a font"},
       "MyFont",
       true,
       false},
  };
  for (const Case& c : cases) {
    LoadedFont f(c.objects);
    ASSERT_NE(f.font, nullptr);
    f.font->ResolveFaceName(true, nullptr);
    bool bold = false, italic = false;
    EXPECT_STREQ(f.font->GetFaceName(&bold, &italic), c.face);
    EXPECT_EQ(bold, c.bold) << c.face;
    EXPECT_EQ(italic, c.italic) << c.face;
  }
  EXPECT_EQ(GetCoreTextFontAscent("Arial", 10, 3), 0);
}

TEST(PDFFontLoading, MacExpertEncoding) {
  LoadedFont f(
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Foo-Expert "
       "/Encoding /MacExpertEncoding >>"});
  ASSERT_NE(f.font->GetEncoding(), nullptr);
  struct Case {
    uint8_t code;
    const char* glyph;
    const char* text;
  } cases[] = {
      {0x61, "Asmall", "a"},         {0x31, "oneoldstyle", "1"},
      {0x59, "ffi", "\xEF\xAC\x83"}, {0xA3, "threeinferior", "\xE2\x82\x83"},
      {0x3C, nullptr, ""},
  };
  for (const Case& c : cases) {
    const char* glyph = f.font->GetEncoding()->GetGlyphName(c.code);
    EXPECT_STREQ(glyph ? glyph : "(none)", c.glyph ? c.glyph : "(none)") << int(c.code);
    char text[260];
    f.font->GetUnicodeText(c.code, text);
    EXPECT_STREQ(text, c.text) << int(c.code);
  }
}

// A run of Differences names goes on past code 255 without wrapping onto low codes, from any
// number written, even one past 32 bits.
TEST(PDFFontLoading, DifferencesRunsPastTheLastCode) {
  pdftest::ObjectFile file;
  struct Case {
    const char* differences;
    uint8_t code;
    const char* glyph;  // null: the base encoding's own
  } cases[] = {
      {"[32 99999999999999999999 /a /b /c]", 32, nullptr},
      {"[2147483647 /a /b]", 0, nullptr},
      {"[254 /a /b /c /d]", 255, "b"},
      {"[254 /a /b /c /d]", 0, nullptr},
      {"[254 /a /b /c /d]", 1, nullptr},
  };
  for (const Case& c : cases) {
    LPDFHolder<LPDFObject> value =
        file.Hold(std::string("<< /Differences ") + c.differences + " >>");
    ASSERT_TRUE(value) << c.differences;
    LPDFFontEncoding encoding(LPDFFontEncoding::CreateBase("StandardEncoding"));
    encoding.Load(value.Get());
    const char* glyph = encoding.GetGlyphName(c.code);
    const char* base = encoding.GetBase()->GetGlyphName(c.code);
    const char* expected = c.glyph ? c.glyph : base;
    EXPECT_STREQ(glyph ? glyph : "(none)", expected ? expected : "(none)")
        << c.differences << " code " << int(c.code);
  }
}
