// The RTF writer: header, font table by PostScript name (Courier New through fontconfig's
// metric-compatible alias), escapes, line ends; and its output read back by unrtf and by an
// office suite's text export.
#include <gtest/gtest.h>

#include "app/tools/rtf/LRtfDocument.h"
#include "tests/support/TestSupport.h"

namespace {

// The start that the exact comparisons below share. It leaves the outer group open, so each
// expected text adds the closing brace.
const char kHeader[] = "{\\rtf1\\ansi\\ansicpg1252\\cocoartf1348\\cocoasubrtf170\\cocoascreenfonts1";

std::string Rtf(const LRtfDocument& document) {
  std::string out;
  EXPECT_TRUE(WriteRtfDocument(document, out));
  return out;
}

// Compares whole documents, so a stray blank or a missing brace fails as well.
TEST(RtfWriter, FontTableAttributesAndEscapes) {
  LRtfDocument document;
  document.SetText("ab");
  ASSERT_EQ(document.AddFont("Courier New"), 0u);
  // Adding a family again returns its existing index, and the table keeps a single entry.
  EXPECT_EQ(document.AddFont("Courier New"), 0u);
  document.AddAttribute(kRtfFont, 0, 0);
  // Attributes take a kind, a position in the text and a value. The font's value is its table
  // index; the size is written as given, in RTF's half points, so 5 means 2.5 points.
  document.AddAttribute(kRtfFontSize, 0, 5);
  // The name depends on the fonts installed, so it is looked up and not written out here.
  const std::string mono = RtfFontPostScriptName("Courier New");
  EXPECT_FALSE(mono.empty());
  EXPECT_EQ(Rtf(document),
            std::string(kHeader) + "{\\fonttbl{\\f0 " + mono + ";}}\\f0\\fs5 ab}");

  struct Case {
    const char* text;
    const char* body;
  };
  const Case cases[] = {
      {"", ""},
      {"one\r\ntwo\r\n", "one\\par two\\par "},
      {"one\ntwo", "one\\par two"},
      {"a\rb\nc\rd", "a\\par bc\\par d"},
      {"{x}\\y", "\\{x\\}\\\\y"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "\\uc1\\u233?t\\u233? \\u8364?"},
      {"\xF0\x9F\x98\x80", "\\uc1\\u-10179?\\u-8704?"},
  };
  for (const Case& c : cases) {
    LRtfDocument plain;
    plain.SetText(c.text);
    EXPECT_EQ(Rtf(plain), std::string(kHeader) + c.body + "}") << c.text;
  }

  LRtfDocument missing;
  // A family that is not found leaves an empty entry in the font table instead of failing the
  // write.
  missing.AddFont("No Such Family Anywhere");
  missing.AddColour(255, 128, 0);
  EXPECT_EQ(Rtf(missing), std::string(kHeader) + "{\\fonttbl{}}{\\colortbl \\red255\\green128\\blue0;}}");
}

// Every attribute, and the characters that need escapes, as readers see them.
LRtfDocument StyledText() {
  LRtfDocument document;
  const std::string text = "Caf\xC3\xA9 costs 3 \xE2\x82\xAC {curly} back\\slash\nbold italic under";
  document.SetText(text);
  document.AddFont("Courier New");
  document.AddColour(200, 0, 0);
  document.AddAttribute(kRtfFont, 0, 0);
  document.AddAttribute(kRtfFontSize, 0, 24);
  // Positions are byte offsets into the UTF-8 text, as find returns them: the accented letter
  // before this line counts as two and the euro sign as three.
  const uint64_t line2 = text.find("bold");
  document.AddAttribute(kRtfBold, line2, 1);
  document.AddAttribute(kRtfBold, line2 + 4, 0);
  document.AddAttribute(kRtfItalic, text.find("italic"), 1);
  document.AddAttribute(kRtfItalic, text.find("italic") + 6, 0);
  document.AddAttribute(kRtfUnderline, text.find("under"), 1);
  // The value is the index in the colour table, here 200, 0, 0, which unrtf shows as #c80000.
  // Colour and underline are never switched off, so they run to the end of the text.
  document.AddAttribute(kRtfColour, text.find("under"), 0);
  return document;
}

TEST(RtfWriter, UnrtfAndAnOfficeSuiteReadTheTextBack) {
  QV_REQUIRE_TOOL(unrtf, "unrtf");
  qvtest::TempDir dir;
  const std::string path = dir.file("styled.rtf");
  ASSERT_TRUE(qvtest::WriteFile(path, Rtf(StyledText())));

  const std::string expected = "Caf\xC3\xA9 costs 3 \xE2\x82\xAC {curly} back\\slash";
  // unrtf's plain-text output has no characters beyond ASCII: it shows each escape's fallback
  // and nothing else of it. Its HTML output names the characters.
  const std::string text = qvtest::RunTool({unrtf, "--text", path}).output;
  EXPECT_NE(text.find("Caf? costs 3 ? {curly} back\\slash\nbold italic under"), std::string::npos)
      << text;
  const std::string html = qvtest::RunTool({unrtf, "--html", path}).output;
  EXPECT_NE(html.find("Caf&eacute; costs 3 &euro; {curly} back\\slash<br>"), std::string::npos)
      << html;
  EXPECT_NE(html.find("<b>bold</b>"), std::string::npos) << html;
  EXPECT_NE(html.find("<i>italic</i>"), std::string::npos) << html;
  EXPECT_NE(html.find("<u><font color=\"#c80000\">under</font></u>"), std::string::npos) << html;

  QV_REQUIRE_TOOL(soffice, "soffice");
  const qvtest::ToolResult converted =
      qvtest::RunTool({soffice, "-env:UserInstallation=file://" + dir.file("profile"), "--headless",
                       "--convert-to", "txt:Text (encoded):UTF8", "--outdir", dir.file("txt"), path});
  ASSERT_EQ(converted.exitCode, 0) << converted.errorOutput;
  std::string office = qvtest::ReadFile(dir.file("txt/styled.txt"));
  // The export may begin with a UTF-8 byte order mark, which is three bytes long.
  if (office.rfind("\xEF\xBB\xBF", 0) == 0) office.erase(0, 3);
  EXPECT_EQ(office, expected + "\nbold italic under\n");
}

}  // namespace
