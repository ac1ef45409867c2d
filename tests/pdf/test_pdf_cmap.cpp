// ToUnicode CMaps: code spaces and code lengths, character, range and list mappings, their
// precedence, layouts the counts and lines do not describe, and hostile text.
#include <gtest/gtest.h>

#include <string>

#include "pdf/fonts/LPDFCMap.h"

namespace {

std::string Text(const LPDFCMap& map, uint32_t code) {
  char out[260];
  return map.Lookup(code, out) ? std::string(out) : std::string("<none>");
}

void Parse(LPDFCMap& map, const std::string& text) { map.Parse(text.data(), text.size()); }

}  // namespace

TEST(PDFCMapParsing, CodeLengths) {
  struct Case {
    const char* text;
    uint64_t length;
  } cases[] = {
      {"1 begincodespacerange <00> <FF> endcodespacerange", 2},
      {"1 begincodespacerange <0000> <FFFF> endcodespacerange", 4},
      {"2 begincodespacerange <00> <80> <8140> <FFFF> endcodespacerange", 4},
      {"1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <01A2> <0041> endbfchar", 4},
      {"no sections at all", 0},
  };
  for (const Case& c : cases) {
    LPDFCMap map;
    Parse(map, c.text);
    EXPECT_EQ(map.GetCodeLength(), c.length) << c.text;
  }
  LPDFCMap mixed;
  Parse(mixed, "2 begincodespacerange <00> <80> <8140> <FFFF> endcodespacerange");
  const uint8_t one[] = {0x41, 0x42}, two[] = {0x81, 0x40};
  EXPECT_EQ(mixed.GetCodeBytes(one, 2), 1);
  EXPECT_EQ(mixed.GetCodeBytes(two, 2), 2);
}

TEST(PDFCMapParsing, MappingsAndPrecedence) {
  LPDFCMap map;
  Parse(map,
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "2 beginbfrange\n<0020> <007E> <0020>\n<0080> <0081> [<00C4> <00C5>]\nendbfrange\n"
        "3 beginbfchar\n<0041> <0058>\n<0100> <00660066> <0101> <D835DC00>\nendbfchar\n"
        "1 beginbfrange <0200> <0202> <D835DC00> endbfrange\n"
        "1 beginbfrange <0300> <0305> [<0061> <0062>] endbfrange\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end\n");
  EXPECT_EQ(Text(map, 0x41), "A");  // the range answers before the single mapping
  EXPECT_EQ(Text(map, 0x81), "\xC3\x85");
  EXPECT_EQ(Text(map, 0x82), "<none>");
  EXPECT_EQ(Text(map, 0x100), "ff");
  EXPECT_EQ(Text(map, 0x101), "\xF0\x9D\x90\x80");  // U+1D400 from a surrogate pair
  EXPECT_EQ(Text(map, 0x202), "\xF0\x9D\x90\x82");  // counting up within the pair
  EXPECT_EQ(Text(map, 0x301), "b");
  EXPECT_EQ(Text(map, 0x304), "");  // covered by the list, which is too short
  EXPECT_TRUE(map.Contains(0x304));
  EXPECT_FALSE(map.Contains(0x400));
  EXPECT_FALSE(map.IsEmpty());
}

TEST(PDFCMapParsing, CountsAndLinesDoNotMatter) {
  LPDFCMap map;
  // Counts that are wrong or stand on the line before (CR LF), entries sharing lines, two
  // bfchar sections.
  Parse(map,
        "2\r\nbeginbfchar <01> <0061> <02> <0062>\r\n<03> <0063> endbfchar\r\n"
        "1 beginbfchar\n<04>\n<0064>\nendbfchar\n"
        "7 beginbfrange <10> <11> <0070> <20> <21> <0080> endbfrange");
  EXPECT_EQ(Text(map, 1), "a");
  EXPECT_EQ(Text(map, 3), "c");
  EXPECT_EQ(Text(map, 4), "d");
  EXPECT_EQ(Text(map, 0x11), "q");
  EXPECT_EQ(Text(map, 0x21), "\xC2\x81");
  uint32_t cid = 0;
  LPDFCMap cids;
  Parse(cids, "1 begincidrange <0000> <00FF> 100 endcidrange 1 begincidchar <0300> 7 endcidchar");
  EXPECT_TRUE(cids.LookupCID(5, &cid));
  EXPECT_EQ(cid, 105u);
  EXPECT_TRUE(cids.LookupCID(0x300, &cid));
  EXPECT_EQ(cid, 7u);
  EXPECT_TRUE(cids.IsEmpty());
}

// A code mapped again takes its last CID, as both peers read such programs (a range over the
// whole code space first, then the codes that differ); a base CMap's mappings answer only for
// codes the map itself leaves out, and Identity under them all.
TEST(PDFCMapParsing, LaterCIDMappingsOverrideEarlierOnes) {
  struct Case {
    const char* name;
    const char* text;
    const char* base;  // "", "Identity" or a base CMap's text
    uint32_t code;
    bool mapped;
    uint32_t cid;
  } cases[] = {
      {"char over range", "1 begincidrange <0000> <FFFF> 0 endcidrange 1 begincidchar <0041> 5 endcidchar",
       "", 0x41, true, 5},
      {"range outside the char", "1 begincidrange <0000> <FFFF> 0 endcidrange 1 begincidchar <0041> 5 endcidchar",
       "", 0x42, true, 0x42},
      {"range over char", "1 begincidchar <0041> 5 endcidchar 1 begincidrange <0000> <00FF> 1 endcidrange",
       "", 0x41, true, 0x42},
      {"narrow range over a wide one",
       "1 begincidrange <0040> <0045> 4 endcidrange 1 begincidrange <0043> <0044> 2 endcidrange", "", 0x44, true, 3},
      {"wide range around the narrow one",
       "1 begincidrange <0040> <0045> 4 endcidrange 1 begincidrange <0043> <0044> 2 endcidrange", "", 0x45, true, 9},
      {"own mapping over the base's", "1 begincidchar <0041> 7 endcidchar", "1 begincidrange <0000> <00FF> 0 endcidrange",
       0x41, true, 7},
      {"base answers what the map leaves out", "1 begincidchar <0041> 7 endcidchar",
       "1 begincidrange <0000> <00FF> 0 endcidrange", 0x42, true, 0x42},
      {"own mapping over Identity", "1 begincidrange <0041> <0042> 300 endcidrange", "Identity", 0x42, true, 301},
      {"Identity under the map", "1 begincidrange <0041> <0042> 300 endcidrange", "Identity", 0x43, true, 0x43},
      {"not covered", "1 begincidrange <0041> <0042> 300 endcidrange", "", 0x43, false, 0},
  };
  for (const Case& c : cases) {
    LPDFCMap map;
    Parse(map, c.text);
    LPDFCMap base;
    if (std::string(c.base) == "Identity") {
      map.InheritIdentity();
    } else if (c.base[0]) {
      Parse(base, c.base);
      map.Inherit(base);
    }
    uint32_t cid = 0;
    EXPECT_EQ(map.LookupCID(c.code, &cid), c.mapped) << c.name;
    if (c.mapped) {
      EXPECT_EQ(cid, c.cid) << c.name;
    }
  }
}

TEST(PDFCMapParsing, HostileText) {
  const std::string cases[] = {
      "beginbfchar <",
      "beginbfrange <00> <FF> [<0041",
      "beginbfrange <FF> <00> <0041> endbfrange",  // low above high
      "beginbfchar <0102030405> <0041> endbfchar",  // a code of five bytes
      "beginbfrange <00> <FFFFFFFF> <DBFFDFFF> endbfrange",
      std::string(5000, '<'),
      "begincodespacerange " + std::string(3000, '0') + " endcodespacerange",
  };
  for (const std::string& text : cases) {
    LPDFCMap map;
    Parse(map, text);
    char out[260];
    map.Lookup(0, out);
    map.Lookup(0xFFFFFFFF, out);
    EXPECT_LT(strlen(out), 260u);
  }
  LPDFCMap wide;
  Parse(wide, "beginbfrange <00> <FFFFFFFF> <DBFFDFFF> endbfrange");
  EXPECT_EQ(Text(wide, 5), "\xEF\xBF\xBD");  // beyond U+10FFFF
  // A long destination is cut inside the 259 bytes, never past them.
  std::string dest;
  for (int i = 0; i < 200; ++i) dest += "20AC";
  LPDFCMap longText;
  Parse(longText, "beginbfchar <01> <" + dest + "> endbfchar");
  char out[260];
  ASSERT_TRUE(longText.Lookup(1, out));
  EXPECT_LE(strlen(out), 259u);
  EXPECT_EQ(strlen(out) % 3, 0u);
}
