// sfnt containers: family names and styles of the fonts Debian ships (checked against
// fc-query), collections, large directories, and short or strange tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/fonts/LPDFSystemFonts.h"
#include "pdf/fonts/LSfntFont.h"
#include "tests/support/TestSupport.h"

namespace {

std::string Be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

struct NameRecord {
  uint16_t platform;
  uint16_t nameId;
  std::string bytes;
};

// A font of the given name records, a "head" of headLength bytes (mac style bold + italic),
// and filler tables in front of them so that "name" is directory record fillers + 1.
std::string MakeFont(const std::vector<NameRecord>& records, uint32_t headLength = 54,
                     int fillers = 0) {
  std::string strings, name = Be16(0) + Be16(static_cast<uint32_t>(records.size())) +
                                  Be16(6 + 12 * static_cast<uint32_t>(records.size()));
  for (const NameRecord& r : records) {
    name += Be16(r.platform) + Be16(1) + Be16(0) + Be16(r.nameId) +
            Be16(static_cast<uint32_t>(r.bytes.size())) +
            Be16(static_cast<uint32_t>(strings.size()));
    strings += r.bytes;
  }
  name += strings;
  std::string head = Be32(0x10000) + Be32(0) + Be32(0) + Be32(0x5F0F3CF5) + Be16(0) +
                     Be16(1000) + std::string(16, '\0') + std::string(8, '\0') + Be16(3) +
                     Be16(8) + Be16(2) + Be16(0) + Be16(0);
  const uint32_t tableCount = static_cast<uint32_t>(fillers) + 2;
  std::string out = Be32(0x10000) + Be16(tableCount) + Be16(0) + Be16(0) + Be16(0);
  const uint32_t dataStart = 12 + 16 * tableCount;
  for (int i = 0; i < fillers; ++i)
    out += Be32(LSfntFont::Tag('f', 'i', 'l', static_cast<char>('a' + i % 26))) + Be32(0) +
           Be32(dataStart) + Be32(0);
  out += Be32(LSfntFont::Tag('n', 'a', 'm', 'e')) + Be32(0) + Be32(dataStart) +
         Be32(static_cast<uint32_t>(name.size()));
  out += Be32(LSfntFont::Tag('h', 'e', 'a', 'd')) + Be32(0) +
         Be32(dataStart + static_cast<uint32_t>(name.size())) + Be32(headLength);
  return out + name + head;
}

std::string Utf16(const std::string& ascii) {
  std::string s;
  for (char c : ascii) s += Be16(static_cast<uint8_t>(c));
  return s;
}

std::string Family(const LSfntFont& font) {
  LStringLongTemplate<char> name;
  font.GetFamilyName(name);
  return name.CStr();
}

}  // namespace

TEST(PDFSfntNames, SystemFontsMatchFcQuery) {
  QV_REQUIRE_TOOL(fcQuery, "fc-query");
  const char* fonts[] = {
      "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
  };
  int checked = 0;
  for (const char* path : fonts) {
    const std::string bytes = qvtest::ReadFile(path);
    if (bytes.empty()) continue;
    LSfntFont font;
    ASSERT_TRUE(font.Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) << path;
    const qvtest::ToolResult family = qvtest::RunTool({fcQuery, "-f", "%{family[0]}", path});
    EXPECT_EQ(Family(font), family.output) << path;
    const qvtest::ToolResult style = qvtest::RunTool({fcQuery, "-f", "%{style[0]}", path});
    EXPECT_EQ(font.IsBold(), style.output.find("Bold") != std::string::npos) << path;
    EXPECT_EQ(font.IsItalic(), style.output.find("Italic") != std::string::npos) << path;
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no Liberation or DejaVu fonts installed";
}

TEST(PDFSfntNames, ContainersAndRecords) {
  const std::string plain = MakeFont({{3, 1, Utf16("Arial")}, {3, 2, Utf16("Bold")}});
  LSfntFont font;
  ASSERT_TRUE(font.Read(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
  EXPECT_EQ(Family(font), "Arial");
  EXPECT_TRUE(font.IsBold());
  EXPECT_TRUE(font.IsItalic());

  // A collection of three fonts: the first one answers.
  const std::string second = MakeFont({{3, 1, Utf16("Second")}});
  std::string ttc = "ttcf" + Be32(0x10000) + Be32(3);
  const uint32_t first = 12 + 12;
  ttc += Be32(first) + Be32(first + static_cast<uint32_t>(plain.size())) + Be32(first);
  // The first font's offsets are relative to the collection: rebuild it there.
  std::string shifted = plain;
  for (int record = 0; record < 2; ++record) {
    const size_t at = 12 + 16 * record + 8;
    uint32_t offset = 0;
    for (int k = 0; k < 4; ++k) offset = offset << 8 | static_cast<uint8_t>(shifted[at + k]);
    shifted.replace(at, 4, Be32(offset + first));
  }
  ttc += shifted + second;
  ASSERT_TRUE(font.Read(reinterpret_cast<const uint8_t*>(ttc.data()), ttc.size()));
  EXPECT_EQ(Family(font), "Arial");

  // "name" as the 35th record of 40 is found (directories are read far beyond 32 records).
  const std::string many = MakeFont({{3, 1, Utf16("Far")}}, 54, 34);
  ASSERT_TRUE(font.Read(reinterpret_cast<const uint8_t*>(many.data()), many.size()));
  EXPECT_EQ(Family(font), "Far");

  const std::string shortHead = MakeFont({{3, 1, Utf16("X")}}, 50);
  EXPECT_FALSE(font.Read(reinterpret_cast<const uint8_t*>(shortHead.data()), shortHead.size()));

  const std::string isoOnly = MakeFont({{2, 1, "Iso"}});
  ASSERT_TRUE(font.Read(reinterpret_cast<const uint8_t*>(isoOnly.data()), isoOnly.size()));
  uint32_t text[260];
  EXPECT_FALSE(font.FindName(1, text));

  const std::string longName = MakeFont({{3, 1, Utf16(std::string(150, 'n'))}});
  ASSERT_TRUE(font.Read(reinterpret_cast<const uint8_t*>(longName.data()), longName.size()));
  ASSERT_TRUE(font.FindName(1, text));
  int n = 0;
  while (text[n]) ++n;
  EXPECT_EQ(n, 129);

  const std::string mac = MakeFont({{1, 1, "Arial"}, {3, 1, Utf16("Later")}});
  ASSERT_TRUE(font.Read(reinterpret_cast<const uint8_t*>(mac.data()), mac.size()));
  EXPECT_EQ(Family(font), "Arial");

  const std::string high = MakeFont({{3, 1, Be16(0x8000) + Be16(0x41)}});
  ASSERT_TRUE(font.Read(reinterpret_cast<const uint8_t*>(high.data()), high.size()));
  ASSERT_TRUE(font.FindName(1, text));
  EXPECT_EQ(text[0], 0x8000u);

  // Cut anywhere, a font never reads past its end.
  for (size_t cut = 0; cut < plain.size(); cut += 7) {
    LSfntFont partial;
    partial.Read(reinterpret_cast<const uint8_t*>(plain.data()), cut);
  }
  // A count of name records far beyond the data fails at once.
  std::string lying = plain;
  lying.replace(12 + 32 + 2, 2, Be16(0xFFFF));
  EXPECT_FALSE(font.Read(reinterpret_cast<const uint8_t*>(lying.data()), lying.size()));
}

TEST(PDFSystemFonts, FacesMatchFcMatchAndAscent) {
  QV_REQUIRE_TOOL(fcMatch, "fc-match");
  struct Case {
    const char* face;
    bool bold, italic;
  } cases[] = {
      {"Times New Roman", false, false},
      {"Arial", true, false},
      {"Courier New", false, true},
      {"Helvetica", false, false},
  };
  for (const Case& c : cases) {
    std::string path;
    int index = -1;
    ASSERT_TRUE(FindSystemFontFile(c.face, c.bold, c.italic, path, &index)) << c.face;
    const std::string pattern = std::string(c.face) + ":weight=" + (c.bold ? "200" : "80") +
                                ":slant=" + (c.italic ? "100" : "0");
    const qvtest::ToolResult theirs = qvtest::RunTool({fcMatch, "-f", "%{file}", pattern});
    EXPECT_EQ(path, theirs.output) << c.face;
    EXPECT_GE(index, 0);
  }
  // The standard families' files, found without fontconfig, are the ones it would choose.
  for (const char* family : {"Times", "Helvetica", "Courier", "Symbol", "ZapfDingbats"}) {
    for (int style = 0; style < 4; ++style) {
      const bool bold = style & 1, italic = style & 2;
      std::string fixed, chosen;
      int index = -1;
      if (!FindStandardFontFile(family, bold, italic, fixed, &index)) continue;
      EXPECT_EQ(index, 0);
      ASSERT_TRUE(FindSystemFontFile(family, bold, italic, chosen, nullptr)) << family;
      EXPECT_EQ(fixed, chosen) << family << " style " << style;
    }
  }
  std::string none;
  EXPECT_FALSE(FindStandardFontFile("Arial", false, false, none, nullptr));
  EXPECT_FALSE(FindStandardFontFile(nullptr, false, false, none, nullptr));
  const float ascent = GetCoreTextFontAscent("Arial", 10, kPDFFontSpecKindText);
  EXPECT_GT(ascent, 7.0f);
  EXPECT_LT(ascent, 11.0f);
  EXPECT_EQ(GetCoreTextFontAscent("Arial", 10, kPDFFontSpecKindText), ascent);  // kept
  EXPECT_EQ(GetCoreTextFontAscent("Arial", 10, 3), 0.0f);

  const std::string bytes =
      qvtest::ReadFile("/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf");
  if (bytes.empty()) GTEST_SKIP() << "Liberation fonts are not installed";
  char name[260] = "unchanged";
  bool bold = false, italic = true;
  ASSERT_TRUE(ReadSfntFaceName(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               name, &bold, &italic));
  EXPECT_STREQ(name, "Liberation Sans");
  EXPECT_TRUE(bold);
  EXPECT_FALSE(italic);
  char kept[260] = "kept";
  EXPECT_FALSE(ReadSfntFaceName(reinterpret_cast<const uint8_t*>(bytes.data()), 100, kept, &bold,
                                &italic));
  EXPECT_STREQ(kept, "kept");
}

namespace {

// A program of only a cmap table whose subtables (platform 3, encodings 0, 1, 10) are given.
std::string MakeCmapFont(const std::vector<std::string>& subtables) {
  std::string cmap = Be16(0) + Be16(static_cast<uint32_t>(subtables.size()));
  uint32_t at = 4 + 8 * static_cast<uint32_t>(subtables.size());
  const uint16_t encodings[] = {0, 1, 10};
  for (size_t i = 0; i < subtables.size(); ++i) {
    cmap += Be16(3) + Be16(encodings[i]) + Be32(at);
    at += static_cast<uint32_t>(subtables[i].size());
  }
  for (const std::string& s : subtables) cmap += s;
  return Be32(0x10000) + Be16(1) + Be16(0) + Be16(0) + Be16(0) +
         Be32(LSfntFont::Tag('c', 'm', 'a', 'p')) + Be32(0) + Be32(28) +
         Be32(static_cast<uint32_t>(cmap.size())) + cmap;
}

// Format 4 segments (first, last, delta, range offset) with a glyph array after them; the
// closing 0xFFFF segment is added.
std::string Format4(std::vector<std::vector<uint32_t>> segments, const std::string& glyphs) {
  segments.push_back({0xFFFF, 0xFFFF, 1, 0});
  const uint32_t n = static_cast<uint32_t>(segments.size());
  std::string s = Be16(4) + Be16(16 + 8 * n + static_cast<uint32_t>(glyphs.size())) + Be16(0) +
                  Be16(2 * n) + Be16(0) + Be16(0) + Be16(0);
  for (const auto& g : segments) s += Be16(g[1]);
  s += Be16(0);
  for (int field : {0, 2, 3})
    for (const auto& g : segments) s += Be16(g[field]);
  return s + glyphs;
}

}  // namespace

// FreeType answers 0 both for a code a cmap lacks and for one it gives glyph 0: only the
// subtable tells them apart.
TEST(PDFSfntCmap, CodesMappedToGlyphZero) {
  // (3,0): 0xF020 by its delta to glyph 0, 0xF041 to glyph 5, 0xF050-0xF051 through the array
  // (a zero entry there is "missing"; 7 + 0xFFF9 wraps to glyph 0).
  const std::string symbol = Format4({{0xF020, 0xF020, 0x10000 - 0xF020, 0},
                                      {0xF041, 0xF041, 5 + 0x10000 - 0xF041, 0},
                                      {0xF050, 0xF052, 0xFFF9, 4}},
                                     Be16(0) + Be16(7) + Be16(3));
  // (3,1): format 12 groups, 0x20 at glyph 0 and 0x41-0x42 at 3-4.
  const std::string groups = Be16(12) + Be16(0) + Be32(16 + 24) + Be32(0) + Be32(2) + Be32(0x20) +
                             Be32(0x20) + Be32(0) + Be32(0x41) + Be32(0x42) + Be32(3);
  // (3,10): format 6, whose zero entries are how it says "missing".
  const std::string trimmed =
      Be16(6) + Be16(14) + Be16(0) + Be16(0x20) + Be16(2) + Be16(0) + Be16(1);
  const std::string font = MakeCmapFont({symbol, groups, trimmed});
  qvtest::SaveFuzzSeed("pdf_sfnt", "cmap_glyph_zero", font);
  const auto* data = reinterpret_cast<const uint8_t*>(font.data());
  const struct {
    uint16_t encoding;
    uint32_t code;
    bool zero;
  } cases[] = {
      {0, 0xF020, true}, {0, 0xF041, false}, {0, 0xF042, false}, {0, 0xF050, false},
      {0, 0xF051, true}, {0, 0xF052, false}, {0, 0xFFFF, false}, {0, 0x20, false},
      {1, 0x20, true},   {1, 0x41, false},   {1, 0x43, false},   {10, 0x20, false},
      {10, 0x21, false}, {2, 0x20, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LSfntFont::MapsCodeToGlyphZero(data, font.size(), 3, c.encoding, c.code), c.zero)
        << c.encoding << " " << std::hex << c.code;
  // Cut anywhere, the answer never reads past the end.
  for (size_t cut = 0; cut < font.size(); ++cut) {
    LSfntFont::MapsCodeToGlyphZero(data, cut, 3, 0, 0xF051);
    LSfntFont::MapsCodeToGlyphZero(data, cut, 3, 1, 0x20);
  }
  // Counts far beyond the data end the look-up at the data's end.
  std::string lying = font;
  lying.replace(28 + 2, 2, Be16(0xFFFF));
  EXPECT_FALSE(LSfntFont::MapsCodeToGlyphZero(reinterpret_cast<const uint8_t*>(lying.data()),
                                              lying.size(), 3, 2, 0x20));
}
