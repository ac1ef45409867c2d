// The forgiving XML reader (errors with line and column, entities, declarations, hostile
// nesting) and the indented and compact writers, checked against xmllint.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "TestSupport.h"
#include "base/settings/LXmlNode.h"
#include "base/threads/LProgressHandler.h"

namespace {

struct Parsed {
  LXmlNode document;
  char error[260] = {};
  int result = -1;
};

void Parse(Parsed& p, const std::string& text, LProgressHandler* progress = nullptr) {
  p.result = ParseXmlText(p.document, text.c_str(), progress, p.error);
}

std::string Written(const LXmlNode& document) {
  LStringLongTemplate<char> out;
  WriteXmlDocument(document, out);
  return out.CStr();
}

std::string Compact(const LXmlNode& document) {
  LStringLongTemplate<char> out;
  for (const LXmlNode* n = document.children; n; n = n->next) n->WriteCompact(out);
  return out.CStr();
}

void ExpectWellFormed(const std::string& xml) {
  QV_REQUIRE_TOOL(xmllint, "xmllint");
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(dir.file("doc.xml"), xml));
  auto result = qvtest::RunTool({xmllint, "--noout", dir.file("doc.xml")});
  EXPECT_EQ(result.exitCode, 0) << result.errorOutput << "\n" << xml;
}

class CancelAfter : public LDefaultProgressHandler {
 public:
  explicit CancelAfter(int calls) : left(calls) {}
  bool IsCancelled() override { return --left < 0; }
  int left;
};

TEST(XmlReader, RecordsTheFirstErrorWithLineAndColumnAndKeepsGoing) {
  const struct {
    const char* input;
    const char* error;    // the whole message, or its start
    const char* written;  // the tree, written back
  } cases[] = {
      {"<a>x</b>",
       "Ln 1, Col 9: Element <a> should be terminated with </a>, was with b. Check you have "
       "terminated your element properly.",
       "<a>x</a>\n"},
      {"<a>", "Ln 1, Col 4: (EOF) Element <a> should be terminated with </a>.", "<a/>\n"},
      {"</a>", "Ln 1, Col 5: Misplaced </a> which does not match a <a>.", ""},
      {"<r><a>< b</a></r>", "Ln 1, Col 9: Misplaced < without name.", "<r>\n\t<a/>\nb</r>\n"},
      {"<a>x &amp y</a>", "Ln 1, Col 11: Strings starting with an ampersand (&) must end",
       "<a>x y</a>\n"},
      {"<a b='1'", "Ln 1, Col 9: Tag <a> does not have a closing '>'", "<a b=\"1\"/>\n"},
      // CR LF and LF CR count one line each.
      {"<a>\r\n\n\r\r\n</b>", "Ln 4, Col 5: Element <a> should be terminated", "<a/>\n"},
      {"<!-- open", "Ln 1, Col 10: (EOF) Element <!--> should be terminated", "<!---->\n"},
      {"<a>ok</a>", "", "<a>ok</a>\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    qvtest::SaveFuzzSeed("xml", "error-" + std::to_string(n++) + ".xml", std::string(c.input));
    Parsed p;
    Parse(p, c.input);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(std::string(p.error).substr(0, strlen(c.error)), c.error);
    if (!c.error[0]) {
      EXPECT_STREQ(p.error, "");
    }
    EXPECT_EQ(Written(p.document), c.written);
  }
}

TEST(XmlReader, EntitiesAndCharacterReferences) {
  const std::pair<const char*, const char*> cases[] = {
      {"<a>&lt;&gt;&amp;&quot;&apos;</a>", "<>&\"'"},
      {"<a>&foo;</a>", "&"},
      {"<a>&#x41;&#65;</a>", "AA"},
      {"<a>&#xE9;&#x20AC;</a>", "\xC3\xA9\xE2\x82\xAC"},
      // Above U+FFFF the whole character is kept, not its low 16 bits.
      {"<a>&#x1F600;&#128512;</a>", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      // Out of range and surrogates become U+FFFD; a value 0 adds nothing.
      {"<a>&#x110000;&#xD800;&#0;.</a>", "\xEF\xBF\xBD\xEF\xBF\xBD."},
      {"<a>&#99999999999999999999;</a>", "\xEF\xBF\xBD"},
  };
  qvtest::SaveFuzzSeed("xml", "entities.xml", std::string(cases[3].first) + cases[5].first);
  for (const auto& [input, text] : cases) {
    Parsed p;
    Parse(p, input);
    ASSERT_NE(p.document.children, nullptr) << input;
    EXPECT_STREQ(p.document.children->GetText(), text) << input;
    EXPECT_STREQ(p.error, "") << input;
  }
}

TEST(XmlReader, DeclaredEntitiesExpandOnlyWhenAskedAndWithinTheirBudget) {
  const char* doc =
      "<!DOCTYPE svg [<!ENTITY st0 \"fill:red;\"><!ENTITY both \"&st0;&amp;&#65;\">"
      "<!ENTITY ext SYSTEM \"file:///etc/passwd\"><!ENTITY % p \"x\">]>"
      "<svg style=\"&both;\">&st0;&ext;</svg>";
  LXmlNode plain;
  ASSERT_EQ(ParseXmlText(plain, doc, nullptr, nullptr), 0);
  EXPECT_STREQ(plain.FindChildElement("svg")->GetAttribute("style", ""), "&");

  LXmlNode expanded;
  ASSERT_EQ(ParseXmlTextWithEntities(expanded, doc, nullptr, nullptr, 1 << 20), 0);
  const LXmlNode* svg = expanded.FindChildElement("svg");
  EXPECT_STREQ(svg->GetAttribute("style", ""), "fill:red;&A");
  // An external entity is never read: it stays an unknown reference.
  EXPECT_STREQ(svg->GetText(), "fill:red;&");

  // Ten levels of ten references each would make 10^9 copies; the budget stops it at once.
  std::string laughs = "<!DOCTYPE l [<!ENTITY l0 \"ha\">";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><l a=\"&l9;\">&l9;</l>";
  char error[260];
  LXmlNode bomb;
  EXPECT_EQ(ParseXmlTextWithEntities(bomb, laughs.c_str(), nullptr, error, 1 << 20), 2);
  EXPECT_NE(std::string(error).find("refused"), std::string::npos) << error;

  // An entity that refers to itself ends at the depth bound.
  LXmlNode loop;
  EXPECT_EQ(ParseXmlTextWithEntities(loop, "<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>", nullptr,
                                     nullptr, 1 << 20),
            2);
}

TEST(XmlReader, AttributesDeclarationsAndWhitespaceFlag) {
  Parsed p;
  Parse(p,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE r [<!ENTITY e \"x>y\">]>\n"
        "<r b=\"1\" b=\"2\" c = 'q\"' d=\"x\"y xml:space=\"preserve\">"
        "<!-- c --><![CDATA[<x>]]></r>");
  EXPECT_STREQ(p.error, "");
  const LXmlNode* declaration = p.document.children;
  ASSERT_NE(declaration, nullptr);
  EXPECT_STREQ(declaration->name, "?xml");
  EXPECT_STREQ(declaration->GetAttribute("version", ""), "1.0");
  EXPECT_STREQ(declaration->GetAttribute("encoding", ""), "UTF-8");
  const LXmlNode* doctype = p.document.FindChild("!DOCTYPE");
  ASSERT_NE(doctype, nullptr);
  EXPECT_STREQ(doctype->GetText(), " r [<!ENTITY e \"x>y\">]");
  const LXmlNode* r = p.document.FindChildElement("r");
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->GetAttribute("b", ""), "2");
  EXPECT_STREQ(r->GetAttribute("c", ""), "q\"");
  EXPECT_STREQ(r->GetAttribute("d", ""), "xy");
  EXPECT_FALSE(r->attributes.Contains("xml:space"));
  EXPECT_EQ(r->keepWhitespace, 1);
  EXPECT_STREQ(r->FindChild("!--")->GetText(), " c ");
  EXPECT_STREQ(r->FindChild("![CDATA[")->GetText(), "<x>");

  EXPECT_EQ(Written(p.document),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE r [<!ENTITY e \"x>y\">]>\n"
            "<r b=\"2\" c=\"q&quot;\" d=\"xy\">\n"
            "\t<!-- c -->\n"
            "\t<![CDATA[<x>]]>\n"
            "</r>\n");
  qvtest::SaveFuzzSeed("xml", "declarations.xml", Written(p.document));
  EXPECT_EQ(Compact(p.document),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r [<!ENTITY e \"x>y\">]>\n"
            "<r b=\"2\" c=\"q&quot;\" d=\"xy\"><!-- c --><![CDATA[<x>]]></r>");
  ExpectWellFormed(Written(p.document));
}

// The '?' of "?>" closes an instruction: it joins neither its name nor an attribute, so that
// what is written reads back the same.
TEST(XmlReader, ProcessingInstructionsEndAtTheirQuestionMark) {
  const struct {
    const char* input;
    const char* name;
    const char* attribute;  // the one attribute, or null for none
    const char* written;
  } cases[] = {
      {"<?pi?>", "?pi", nullptr, "<?pi?>"},
      {"<?pi ?>", "?pi", nullptr, "<?pi?>"},
      {"<?pi a?>", "?pi", "a", "<?pi a=\"\"?>"},
      {"<?pi a='1'?>", "?pi", "a", "<?pi a=\"1\"?>"},
      // "\?": "??>" would read as a trigraph.
      {"<?\?>", "?", nullptr, "<?\?>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Parsed p;
    Parse(p, c.input);
    EXPECT_STREQ(p.error, "");
    ASSERT_NE(p.document.children, nullptr);
    EXPECT_STREQ(p.document.children->name, c.name);
    EXPECT_EQ(p.document.children->attributes.Contains("a"), c.attribute != nullptr);
    EXPECT_EQ(p.document.children->attributes.Contains("a?"), false);
    const std::string compact = Compact(p.document);
    EXPECT_EQ(compact, c.written);
    Parsed again;
    Parse(again, compact);
    EXPECT_EQ(Compact(again.document), compact);
  }
}

// What the reader takes from a document without errors, the compact writer writes so that it
// reads back the same: names holding characters that would end them, declarations of any name,
// carriage returns in text and attribute values.
TEST(XmlWriter, WrittenDocumentsReadBackTheSame) {
  const struct {
    const char* input;
    const char* written;
  } cases[] = {
      {"<a&amp;b c&#32;d='1'/>", "<a&#38;b c&#32;d=\"1\"/>"},
      {"<a&>#;?x/b/>", "<a&#38;?x b=\"\"/>"},
      {"<!ELEMENT x (y)><r/>", "<!ELEMENT x (y)><r/>"},
      {"<!foo><a/>", "<!foo><a/>"},
      {"<a b='x&#13;y'>x&#13;y</a>", "<a b=\"x&#13;y\">x&#13;y</a>"},
      {"<r d='xy'?\n/>", "<r d=\"xy?\"/>"},
      // Only the exact CDATA name opens a section: this one ends at its first '>'.
      {"<![CdATA[\nRx>]]>", "<![CdATA[ Rx>]]&gt;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Parsed p;
    Parse(p, c.input);
    EXPECT_STREQ(p.error, "");
    const std::string compact = Compact(p.document);
    EXPECT_EQ(compact, c.written);
    Parsed again;
    Parse(again, compact);
    EXPECT_STREQ(again.error, "");
    EXPECT_EQ(Compact(again.document), compact);
  }
  Parsed names;
  Parse(names, cases[0].input);
  ASSERT_NE(names.document.children, nullptr);
  EXPECT_STREQ(names.document.children->name, "a&b");
  EXPECT_STREQ(names.document.children->GetAttribute("c d", ""), "1");
}

TEST(XmlReader, TrimsTextOnlyWhenTheFlagIsClear) {
  for (uint8_t flag : {0, 1}) {
    LXmlNode document;
    document.keepWhitespace = flag;
    char error[260];
    ParseXmlText(document, "<a>\n\t x \n</a><b>\n</b>", nullptr, error);
    EXPECT_STREQ(document.FindChild("a")->GetText(), flag ? "\n\t x \n" : " x ");
    EXPECT_EQ(document.FindChild("b")->children == nullptr, flag == 0);
  }
}

TEST(XmlWriter, WritesNestedElementsIndentedWithTabsAndXmllintAcceptsIt) {
  LXmlNode document;
  LXmlNode* r = document.AddElement("r");
  ASSERT_NE(r, nullptr);
  LXmlNode* s = r->AddElement("s");
  ASSERT_NE(s, nullptr);
  s->SetAttribute("a", "1");
  const std::string expected = "<r>\n\t<s a=\"1\"/>\n</r>\n";
  EXPECT_EQ(Written(document), expected);
  ExpectWellFormed(expected);

  qvtest::TempDir dir;
  const std::string path = dir.file("doc.xml");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(SaveXmlDocument(document, fd));
  close(fd);
  EXPECT_EQ(qvtest::ReadFile(path), expected);
  EXPECT_FALSE(SaveXmlDocument(document, -1));
}

TEST(XmlWriter, EscapesValuesAndTextAndDropsBlankContent) {
  LXmlNode document;
  LXmlNode* a = document.AddElement("a");
  a->SetAttribute("v", "a<b&\"c\"");
  a->SetAttribute("w", "it's");
  a->AddTextChild(" \r\n\t ");
  LXmlNode* t = document.AddElement("t");
  t->AddTextChild("x<y>&z\r\nsecond\n\rthird");
  const std::string written = Written(document);
  qvtest::SaveFuzzSeed("xml", "escapes.xml", written);
  EXPECT_EQ(written,
            "<a v=\"a&lt;b&amp;&quot;c&quot;\" w=\"it's\"/>\n"
            "<t>x&lt;y&gt;&amp;z\nsecond\nthird</t>\n");
  ExpectWellFormed("<root>" + written + "</root>");

  // What was written reads back as the same tree.
  Parsed p;
  Parse(p, written);
  EXPECT_STREQ(p.error, "");
  EXPECT_STREQ(p.document.FindChild("a")->GetAttribute("v", ""), "a<b&\"c\"");
  EXPECT_EQ(Written(p.document), written);
}

TEST(XmlReader, RefusesHostileNestingWithoutExhaustingTheStack) {
  for (int depth : {1000, 100000}) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    text += "x";
    for (int i = 0; i < depth; ++i) text += "</e>";
    Parsed p;
    Parse(p, text);
    if (depth <= int(kXmlMaxDepth)) {
      EXPECT_EQ(p.result, 0);
      EXPECT_STREQ(p.error, "");
      const LXmlNode* node = p.document.children;
      for (int i = 1; node && i < depth; ++i) node = node->children;
      ASSERT_NE(node, nullptr);
      EXPECT_STREQ(node->GetText(), "x");
      LXmlNode copy(p.document);
      EXPECT_EQ(Written(copy), Written(p.document));
    } else {
      EXPECT_EQ(p.result, 2);
      EXPECT_NE(strstr(p.error, "nested too deeply"), nullptr) << p.error;
    }
  }
  // A tree built by hand is destroyed without recursion, however deep.
  LXmlNode* root = new LXmlNode;
  LXmlNode* node = root;
  for (int i = 0; i < 200000; ++i) node = node->AddElement("e");
  delete root;
}

TEST(XmlReader, IteratorCopiesAndLookups) {
  Parsed p;
  Parse(p, "<r><i n='1'/>text<j/><i n='2'/><i n='3'/></r>");
  const LXmlNode* r = p.document.children;
  std::string seen;
  for (LXmlChildIterator it(*r, "i"); it.current; it.Next())
    seen += it.current->GetAttribute("n", "");
  EXPECT_EQ(seen, "123");
  EXPECT_EQ(r->FindChild("")->text, std::string("text"));
  EXPECT_EQ(r->FindChildElement(""), nullptr);
  EXPECT_EQ(r->FindChild("k"), nullptr);

  LXmlNode copy;
  copy = p.document;
  p.document.children->SetAttribute("x", "changed");
  EXPECT_EQ(Written(copy),
            "<r>\n\t<i n=\"1\"/>\ntext\t<j/>\n\t<i n=\"2\"/>\n\t<i n=\"3\"/>\n</r>\n");
}

TEST(XmlFiles, LoadsFilesReportsFailuresAndHonoursCancellation) {
  qvtest::TempDir dir;
  LXmlNode document;
  char error[260];
  const std::string missing = dir.file("missing.xml");
  EXPECT_EQ(LoadXmlFile(document, nullptr, missing.c_str(), error), 2);
  EXPECT_EQ(std::string(error), "File does not exist: " + missing);

  // UTF-16 with a byte-order mark, and an error position inside it.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("<a>h\xE9</b>")) utf16 += std::string{c, '\0'};
  ASSERT_TRUE(qvtest::WriteFile(dir.file("u16.xml"), utf16));
  EXPECT_EQ(LoadXmlFile(document, nullptr, dir.file("u16.xml").c_str(), error), 0);
  EXPECT_STREQ(document.children->GetText(), "h\xC3\xA9");
  EXPECT_EQ(std::string(error).substr(0, 13), "Ln 1, Col 11:");

  std::string big = "<r>";
  for (int i = 0; i < 2000; ++i) big += "<item value=\"" + std::to_string(i) + "\">text</item>";
  big += "</r>";
  ASSERT_TRUE(qvtest::WriteFile(dir.file("big.xml"), big));
  CancelAfter never(1 << 30), soon(3);
  EXPECT_EQ(LoadXmlFile(document, &never, dir.file("big.xml").c_str(), error), 0);
  EXPECT_EQ(LoadXmlFile(document, &soon, dir.file("big.xml").c_str(), error), 1);
  // The part read before the cancellation stays.
  ASSERT_NE(document.children, nullptr);
  EXPECT_NE(document.children->children, nullptr);
}

}  // namespace
