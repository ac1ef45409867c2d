// The DOCX writer: body XML for each kind of item, the package read back by unzip, xmllint and
// python3-docx, and failures (a picture without bytes, a missing folder, a full disk,
// cancellation) that leave no output and an existing one untouched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <set>

#include "../../base/SettingsTestSupport.h"
#include "DocxTestSupport.h"
#include "base/settings/LSettings.h"
#include "base/threads/LProgressHandler.h"
#include "conversion/docx/LDocxWriter.h"
#include "tests/support/TestRegex.h"

namespace {

// The text is handed out by reference, so the writer must outlive what the caller keeps. An
// unknown part name gives an empty string, not a failure, so a search in a missing part simply
// finds nothing.
const std::string& PartText(const LDocxWriter& writer, const std::string& name) {
  // Static, so that the reference returned for a missing part stays valid after the call.
  static const std::string kNone;
  for (const LDocxPart& part : writer.GetParts())
    if (part.name == name) return part.text;
  return kNone;
}

// The body between <w:body> and <w:sectPr> of the last section.
std::string BodyOf(const LRichTextDocument& document) {
  // The writer is gone when this returns, which is why the body is cut out as a copy.
  LDocxWriter writer;
  LDefaultProgressHandler quiet;
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be used
  // in a function that returns a string.
  EXPECT_TRUE(writer.BuildParts(document, &quiet));
  const std::string& xml = PartText(writer, "word/document.xml");
  const size_t start = xml.find("<w:body>") + 8;
  const size_t end = xml.rfind("<w:sectPr>");
  return xml.substr(start, end - start);
}

// Stops at the first NUL. The pictures built from it are single letters, which works because the
// format and the size in inches are passed to AddPicture beside the bytes.
std::vector<uint8_t> Bytes(const char* text) {
  return std::vector<uint8_t>(text, text + strlen(text));
}

// The settings fixture is needed because page margins can be taken from settings, as the margins
// test below shows.
class DocxWriterTest : public qvtest::SettingsTest {};

// Sizes go in as inches and come out in EMU, 914400 to the inch. With the default margins the text
// area is 6.5 by 9 inches, and a picture that exceeds either side is scaled down as a whole.
TEST_F(DocxWriterTest, PicturesAreFittedToTheTextWidthAndNamedByFormat) {
  LRichTextDocument document;
  // Twice the text width: 13 by 6.5 inches is halved to 6.5 by 3.25, which is 5943600 by 2971800
  // EMU.
  document.AddPicture(Bytes("a"), "png", 13.0, 6.5);
  // Exactly the text width, so it must pass through unscaled. The upper-case "JPG" also has to end
  // up as the extension "jpeg".
  document.AddPicture(Bytes("b"), "JPG", 5943600 / 914400.0, 1.0);
  // Here the height decides: 9 / 30 = 0.3, so the 2 inches of width become 0.6, or 548640 EMU.
  document.AddPicture(Bytes("c"), "png", 2.0, 30.0);  // taller than the page
  LDocxWriter writer;
  LDefaultProgressHandler quiet;
  ASSERT_TRUE(writer.BuildParts(document, &quiet));
  const std::string& xml = PartText(writer, "word/document.xml");
  EXPECT_NE(xml.find("<wp:extent cx=\"5943600\" cy=\"2971800\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<wp:extent cx=\"5943600\" cy=\"914400\"/>"), std::string::npos);
  // 9 inches of text height with the default margins; the width follows the proportions.
  EXPECT_NE(xml.find("<wp:extent cx=\"548640\" cy=\"8229600\"/>"), std::string::npos);
  // Each drawing has an id of its own; the first picture's relationship is rId7.
  std::set<std::string> ids;
  // Collected in a set, so two drawings with the same id would leave fewer than three entries.
  for (const qvtest::RegexMatch& docPr : qvtest::RegexSearchAll(xml, "<wp:docPr id=\"([0-9]+)\""))
    ids.insert(docPr[1]);
  EXPECT_EQ(ids, (std::set<std::string>{"1", "2", "3"}));
  const std::string& rels = PartText(writer, "word/_rels/document.xml.rels");
  EXPECT_NE(rels.find("Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/image\" Target=\"media/image1.png\"/>"),
            std::string::npos);
  EXPECT_NE(rels.find("Target=\"media/image2.jpeg\""), std::string::npos);
  EXPECT_TRUE(rels.ends_with(" </Relationships>"));
  std::set<std::string> media;
  for (const LDocxPart& part : writer.GetParts())
    if (part.name.rfind("word/media/", 0) == 0) media.insert(part.name);
  // The numbers follow the order of insertion and run on across formats, so the JPEG in the middle
  // takes 2 and the next PNG takes 3.
  EXPECT_EQ(media, (std::set<std::string>{"word/media/image1.png", "word/media/image2.jpeg",
                                          "word/media/image3.png"}));
  // Every picture sits in one run of one paragraph.
  const std::string body = BodyOf(document);
  // rfind from position 0 can match only at the start, so this is a prefix test. The document
  // holds nothing but pictures: the writer has to open the paragraph and the run by itself, and
  // close them at the end.
  EXPECT_EQ(body.rfind("<w:p><w:pPr></w:pPr><w:r><w:rPr></w:rPr><w:drawing>", 0), 0u) << body;
  EXPECT_TRUE(body.ends_with("</w:drawing></w:r></w:p>")) << body;
}

TEST_F(DocxWriterTest, RunsParagraphsAndTablesFollowTheItems) {
  // A case with a body is compared to the letter. A null body marks the table, which gets the
  // separate checks at the end of the loop.
  struct Case {
    const char* name;
    std::function<void(LRichTextDocument&)> build;
    const char* body;
  };
  const std::vector<Case> cases = {
      {"empty paragraph",
       [](LRichTextDocument& d) { d.Add(kRichParagraphEnd); },
       "<w:p><w:pPr></w:pPr></w:p>"},
      {"drop cap, its element whole",
       [](LRichTextDocument& d) {
         // The value becomes the number of lines the initial spans, and the frame belongs to the
         // paragraph properties, not to a run.
         d.AddValue(kRichDropCap, 3);
         d.Add(kRichParagraphEnd);
       },
       "<w:p><w:pPr><w:framePr w:hAnchor=\"text\" w:wrap=\"around\" w:lines=\"3\" w:dropCap=\"drop\"/>"
       "</w:pPr></w:p>"},
      {"bold twice, then after content",
       [](LRichTextDocument& d) {
         // Bold is a state and not a counter: switching it on twice must give a single <w:b/>.
         d.Add(kRichBoldOn);
         d.Add(kRichBoldOn);
         d.AddText("a");
         // A change of style after text closes the run. The next run repeats the whole state, so
         // "b" carries bold as well as italic.
         d.Add(kRichItalicOn);
         d.AddText("b");
       },
       "<w:p><w:pPr></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">a</w:t></w:r>"
       "<w:r><w:rPr><w:b/><w:i/></w:rPr><w:t xml:space=\"preserve\">b</w:t></w:r></w:p>"},
      {"colours",
       [](LRichTextDocument& d) {
         // Colours are accepted with or without the 0x prefix and written as six lower-case
         // digits. The short "F80" is filled up with zeros on the right to f80000; its digits are
         // not doubled as in CSS.
         d.AddString(kRichColourSet, "0xFF8000");
         d.AddString(kRichShadingSet, "F80");
         d.AddText("c");
       },
       "<w:p><w:pPr></w:pPr><w:r><w:rPr><w:color w:val=\"ff8000\"/><w:shd w:val=\"clear\" "
       "w:color=\"auto\" w:fill=\"f80000\"/></w:rPr><w:t xml:space=\"preserve\">c</w:t></w:r>"
       "</w:p>"},
      {"markup and control characters escaped, fonts with quotes",
       [](LRichTextDocument& d) {
         d.AddFonts(kRichFontSet, "Q\"uote<&", "x");
         // XML 1.0 does not allow these control characters even when escaped. 0x01 and 0x1F become
         // spaces, 0x0B becomes a line feed, and the byte 0xFF, which is not valid UTF-8, becomes
         // U+FFFD.
         d.AddText("<a & \"b\"\x01\x0B\x1F\xFF");
       },
       "<w:p><w:pPr></w:pPr><w:r><w:rPr><w:rFonts w:ascii=\"Q&quot;uote&lt;&amp;\" "
       "w:hAnsi=\"x\" /></w:rPr><w:t xml:space=\"preserve\">&lt;a &amp; &quot;b&quot; \n "
       "\xEF\xBF\xBD</w:t></w:r></w:p>"},
      {"table of rows with 2 and 3 cells",
       [](LRichTextDocument& d) {
         d.Add(kRichTableStart);
         d.Add(kRichRowStart);
         d.Add(kRichCellStart);
         d.AddText("x");
         d.Add(kRichCellEnd);
         d.Add(kRichCellStart);
         d.Add(kRichCellEnd);
         d.Add(kRichRowEnd);
         d.Add(kRichRowStart);
         for (int i = 0; i < 3; ++i) {
           d.Add(kRichCellStart);
           // Copied as it stands, this value would close the attribute and its element and open a
           // new one.
           if (i == 2) d.AddString(kRichParagraphShadingSet, "\"/><evil");
           d.Add(kRichCellEnd);
         }
         d.Add(kRichRowEnd);
         d.Add(kRichTableEnd);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LRichTextDocument document;
    c.build(document);
    const std::string body = BodyOf(document);
    if (c.body) {
      EXPECT_EQ(body, c.body);
      continue;
    }
    // (9360 - 1) / 3 + 1 twips per column; empty cells get a paragraph; the fill colour is
    // parsed, never copied into the markup.
    EXPECT_EQ(body.find("<w:gridCol w:w=\"3120\"/><w:gridCol w:w=\"3120\"/><w:gridCol "
                        "w:w=\"3120\"/></w:tblGrid>"),
              body.find("<w:gridCol"));
    EXPECT_NE(body.find("<w:p></w:p></w:tc>"), std::string::npos);
    EXPECT_EQ(body.find("evil"), std::string::npos);
    EXPECT_TRUE(body.ends_with("</w:tbl>"));
  }
}

// Each list paragraph gets a definition of its own whose start value is its number: paragraph n,
// from 0, uses abstractNumId n, start n + 1 and numId n + 1.
TEST_F(DocxWriterTest, ListsNumberTheirParagraphs) {
  LRichTextDocument document;
  document.AddListLevel(0, kListFormatDecimal, 1);
  for (const char* text : {"one", "two", "three"}) {
    document.Add(kRichListParagraph);
    document.AddText(text);
  }
  document.Add(kRichListEnd);
  LDocxWriter writer;
  LDefaultProgressHandler quiet;
  ASSERT_TRUE(writer.BuildParts(document, &quiet));
  const std::string& numbering = PartText(writer, "word/numbering.xml");
  for (int n = 0; n < 3; ++n) {
    const std::string abstract = "<w:abstractNum w:abstractNumId=\"" + std::to_string(n) + "\">";
    const size_t at = numbering.find(abstract);
    ASSERT_NE(at, std::string::npos) << n;
    // Both searches begin at this definition, so they agree only if the first start value after it
    // is the expected one.
    EXPECT_EQ(numbering.find("<w:start w:val=\"" + std::to_string(n + 1) + "\"/>", at),
              numbering.find("<w:start", at));
    EXPECT_NE(numbering.find("<w:num w:numId=\"" + std::to_string(n + 1) +
                             "\">\n<w:abstractNumId w:val=\"" + std::to_string(n) + "\" />"),
              std::string::npos);
  }
  const std::string& xml = PartText(writer, "word/document.xml");
  // The third paragraph points at numId 3, the definition that starts at 3.
  EXPECT_NE(xml.find("<w:numPr><w:ilvl w:val=\"0\" /><w:numId w:val=\"3\" /></w:numPr>"),
            std::string::npos);
  // Without list paragraphs the numbering part holds its root only.
  LRichTextDocument plain;
  plain.AddText("x");
  // The same writer is used again, so the three definitions of the first document must not linger.
  // The part's text is fetched anew after the build.
  ASSERT_TRUE(writer.BuildParts(plain, &quiet));
  const std::string& empty = PartText(writer, "word/numbering.xml");
  // Skips to the end of the root's opening tag; only the closing tag may follow.
  EXPECT_EQ(empty.substr(empty.find('>', empty.find("<w:numbering")) + 1), "</w:numbering>");
}

// Text between an On and an Off item is captured into a part of its own, and the document refers
// to it by type.
TEST_F(DocxWriterTest, HeadersAndFootersBecomePartsOfTheirOwn) {
  LRichTextDocument document;
  document.AddValue(kRichFooterOn, 0);
  document.AddText("first footer");
  document.Add(kRichFooterOff);
  document.AddValue(kRichFooterOn, 1);
  document.AddText(std::string(300, 'e'));
  document.Add(kRichFooterOff);
  document.AddValue(kRichHeaderOn, 2);
  document.AddText("head & <shoulders>");
  document.Add(kRichHeaderOff);
  document.AddText("body");
  LDocxWriter writer;
  LDefaultProgressHandler quiet;
  ASSERT_TRUE(writer.BuildParts(document, &quiet));
  // The most recent capture gets the lower part number.
  EXPECT_NE(PartText(writer, "word/footer1.xml").find(std::string(259, 'e') + "</w:t>"),
            std::string::npos);
  EXPECT_NE(PartText(writer, "word/footer2.xml").find(">first footer</w:t>"), std::string::npos);
  // Headers are counted apart from footers, so the only header is number 1 although two footers
  // came before it.
  EXPECT_NE(PartText(writer, "word/header1.xml").find("head &amp; &lt;shoulders&gt;"),
            std::string::npos);
  const std::string& xml = PartText(writer, "word/document.xml");
  EXPECT_NE(xml.find("w:type=\"first\""), std::string::npos);
  EXPECT_NE(xml.find("w:type=\"even\""), std::string::npos);
  // Word uses a first-page header or footer only when the section carries titlePg, and even-page
  // ones only when the settings part holds evenAndOddHeaders. The references alone have no effect.
  EXPECT_NE(xml.find("<w:titlePg/>"), std::string::npos);
  // Captured text must not show up in the body as well.
  EXPECT_EQ(xml.find(">first footer<"), std::string::npos);
  const std::string& settings = PartText(writer, "word/settings.xml");
  EXPECT_TRUE(settings.ends_with("<w:evenAndOddHeaders /> </w:settings>"));
  const std::string& types = PartText(writer, "[Content_Types].xml");
  EXPECT_NE(types.find("PartName=\"/word/footer2.xml\""), std::string::npos);
  EXPECT_TRUE(types.ends_with(" </Types>"));
}

TEST_F(DocxWriterTest, MarginsComeFromTheDocumentOrTheOverridingSettings) {
  LRichTextDocument document;
  // Margins are in twips, 1440 to the inch. The left one is set to half an inch; the right one
  // shows the default of a whole inch.
  document.margins.left = 720;
  DocxPageMargins m = GetDocxPageMargins(document);
  EXPECT_EQ(m.left, 720);
  EXPECT_EQ(m.right, 1440);
  // With this switch on, the settings win over the document: 2 inches give 2880 although the
  // document says 720.
  SetSettingString("SaveDocumentSettingsText", "OverwriteMargin", "1");
  SetSettingString("SaveDocumentSettingsText", "LeftMargin", "2");
  EXPECT_EQ(GetDocxPageMargins(document).left, 2880);
  // The same "2" now means centimetres: 2 / 2.54 * 1440 = 1133.9, rounded to 1134. The top margin
  // has no setting here and falls back to 1, which gives 567.
  SetSettingString("SaveDocumentSettingsText", "Metric", "1");
  EXPECT_EQ(GetDocxPageMargins(document).left, 1134);
  EXPECT_EQ(GetDocxPageMargins(document).top, 567);
}

TEST_F(DocxWriterTest, PackagePassesUnzipXmllintAndPythonDocx) {
  LRichTextDocument document;
  document.AddFonts(kRichFontSet, "Fancy \"Quoted\" Face", "Fancy \"Quoted\" Face");
  document.AddText("Text with <, & and \x02 control characters");
  document.Add(kRichParagraphEnd);
  document.AddPicture(qvtest::PngBytes(144, 72, 1), "png", 2.0, 1.0);
  // Blanks, quotes and markup characters in the file name must neither upset the writer nor reach
  // the tools altered.
  const std::string path = dir.file("a <&> 'name'.docx");
  ASSERT_TRUE(WriteDocxDocument(path.c_str(), document, nullptr));
  EXPECT_EQ(qvtest::CheckDocxPackage(path, dir.file("parts")), "");
  // Comes after the package check, so that check still counts where the Python module is absent.
  if (!qvtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed";
  qvtest::ToolResult read = qvtest::RunPython(
      "import sys, docx\n"
      "d = docx.Document(sys.argv[1])\n"
      "print(d.paragraphs[0].text)\n"
      "print(d.paragraphs[0].runs[0].font.name)\n"
      "for s in d.inline_shapes: print(s.width, s.height)\n",
      {path});
  EXPECT_EQ(read.exitCode, 0) << read.errorOutput;
  // The control character became a space between two others, hence three in a row. 2 by 1 inches
  // read back as 1828800 by 914400 EMU.
  EXPECT_EQ(read.output,
            "Text with <, & and   control characters\nFancy \"Quoted\" Face\n1828800 914400\n");
}

// Counts reports and cancels at the n-th question.
class CancelAfter : public LDefaultProgressHandler {
 public:
  explicit CancelAfter(int n) : left_(n) {}
  // The first n questions are answered with false and those after them with true. With n = 2,
  // left_ goes 1, 0, -1, so the third question cancels.
  bool IsCancelled() override { return --left_ < 0; }

 private:
  int left_;
};

// The target has a folder to itself, so a temporary file left behind by a failed write would show
// up as a second name in the listing.
TEST_F(DocxWriterTest, FailuresLeaveNoOutputAndTheOldFileUntouched) {
  const std::string out = dir.file("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  const std::string target = out + "/t.docx";
  auto pictures = [](int count, size_t bytes) {
    auto document = std::make_unique<LRichTextDocument>();
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> data(bytes);
      // A fixed pattern, the same in every run: index 1 gives 7919 >> 3 = 989, cut to the byte
      // 221.
      for (size_t k = 0; k < bytes; ++k) data[k] = uint8_t(k * 7919 >> 3);
      document->AddPicture(std::move(data), "png", 1.0, 1.0);
    }
    return document;
  };

  // A picture without bytes.
  ASSERT_TRUE(qvtest::WriteFile(target, "old"));
  // The two good pictures come first, so the writer has valid content before it meets the one that
  // must fail the whole document.
  auto broken = pictures(2, 100);
  broken->AddPicture({}, "png", 1.0, 1.0);
  EXPECT_FALSE(WriteDocxDocument(target.c_str(), *broken, nullptr));
  EXPECT_EQ(qvtest::ReadFile(target), "old");
  EXPECT_EQ(qvtest::ListFolder(out), std::set<std::string>{"t.docx"});

  // A folder that does not exist.
  EXPECT_FALSE(WriteDocxDocument((dir.file("missing") + "/t.docx").c_str(), *pictures(1, 10),
                                 nullptr));

  // Cancelled at every point of the way.
  auto three = pictures(3, 1000);
  // With n = 5 the writer has to ask a sixth time before it is done. If it ever asks less often,
  // the write succeeds and this loop fails.
  for (int n = 0; n < 6; ++n) {
    CancelAfter cancel(n);
    EXPECT_FALSE(WriteDocxDocument(target.c_str(), *three, &cancel)) << n;
    EXPECT_EQ(qvtest::ReadFile(target), "old") << n;
    EXPECT_EQ(qvtest::ListFolder(out), std::set<std::string>{"t.docx"}) << n;
  }

  // A disk that fills up while the archive is written: files may not grow past 256 KiB.
  auto big = pictures(4, 200000);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. When it is ignored, the write past the limit fails with
  // an error that the writer can report.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard one stays, so the process may raise the limit again
  // without privileges.
  small.rlim_cur = 256 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked only after limit and signal handler are restored, so that they
  // are back in place whatever the checks find.
  const bool written = WriteDocxDocument(target.c_str(), *big, nullptr);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_EQ(qvtest::ReadFile(target), "old");
  EXPECT_EQ(qvtest::ListFolder(out), std::set<std::string>{"t.docx"});

  // A real full disk: a 512 KiB memory file system, where the system lets us mount one.
  const std::string tiny = dir.file("tiny");
  ASSERT_EQ(mkdir(tiny.c_str(), 0755), 0);
  // Mounting needs privileges, and without them this part is passed over. The pictures' 800000
  // bytes cannot fit into 524288.
  if (mount("tmpfs", tiny.c_str(), "tmpfs", 0, "size=512k") == 0) {
    const std::string full = tiny + "/t.docx";
    // EXPECT from here on, because an ASSERT would leave the test before the file system is
    // unmounted.
    EXPECT_TRUE(qvtest::WriteFile(full, "old"));
    EXPECT_FALSE(WriteDocxDocument(full.c_str(), *big, nullptr));
    EXPECT_EQ(qvtest::ReadFile(full), "old");
    EXPECT_EQ(qvtest::ListFolder(tiny), std::set<std::string>{"t.docx"});
    umount(tiny.c_str());
  }

  // And the same documents are written when nothing stands in the way.
  ASSERT_TRUE(WriteDocxDocument(target.c_str(), *big, nullptr));
  EXPECT_EQ(qvtest::CheckDocxPackage(target, dir.file("parts")), "");
  // A successful write replaces the old file and leaves nothing else beside it either.
  EXPECT_EQ(qvtest::ListFolder(out), std::set<std::string>{"t.docx"});
}

}  // namespace
