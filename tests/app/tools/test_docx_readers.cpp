// DOCX documents made by the combine and batch jobs through the registered writer, read by
// independent readers: unzip and xmllint, python3-docx (inline pictures at their laid-out
// size), an office suite's PDF export (pages and pictures by pdfinfo and pdfimages), pandoc
// (tables and lists).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "../../base/SettingsTestSupport.h"
#include "DocxTestSupport.h"
#include "conversion/combine/CombineJob.h"
#include "conversion/docx/DocxPictureDocument.h"
#include "conversion/docx/LDocxWriter.h"
#include "conversion/job/QVConversionJob.h"
#include "options/ConversionOptions.h"
#include "tests/conversion/JobTestSupport.h"
#include "tests/support/TestRegex.h"

namespace {

// A photograph-like JPEG (fractal plasma) of w x h pixels at dpi, made by ImageMagick.
bool MakePhotograph(const std::string& path, int w, int h, int seed, int dpi = 72) {
  // Without ImageMagick this returns false, which the callers assert on, so the test fails instead
  // of being skipped.
  const std::string convert = qvtest::FindTool("convert");
  if (convert.empty()) return false;
  // The seed makes the plasma repeatable, and the density is stored in the JPEG, where the layout
  // gets the resolution from which LaidOutSize works out the expected size.
  return qvtest::RunTool({convert, "-seed", std::to_string(seed), "-size",
                          std::to_string(w) + "x" + std::to_string(h), "plasma:fractal", "-units",
                          "PixelsPerInch", "-density", std::to_string(dpi), "-quality", "90",
                          path})
             .exitCode == 0;
}

// The size the writer lays a picture out at, in EMU, with one-inch margins on a letter page.
std::pair<long long, long long> LaidOutSize(int w, int h, double dpi) {
  // An inch is 914400 EMU, and the text width is 8.5 - 2 = 6.5 inches, or 5943600. 800x600 at 72
  // dpi would be 10160000 wide, so it shrinks to 5943600 x 4457700. 300x450 at 150 dpi fits and
  // stays 1828800 x 2743200.
  const double W = std::trunc(w / dpi * 914400), H = std::trunc(h / dpi * 914400);
  // Only the width is limited; the height follows from the aspect ratio and a narrower picture is
  // not enlarged.
  if (W > 5943600) return {5943600, (long long)std::trunc(5943600 / (W / H))};
  return {(long long)W, (long long)H};
}

// Inline pictures of the document as "cx cy" lines, by python3-docx.
std::string InlinePictures(const std::string& docx);

// Sizes equal within 0.01 %: resolutions travel as dots per metre and back.
void ExpectSizes(const std::string& got, const std::vector<std::pair<long long, long long>>& want) {
  std::istringstream in(got);
  for (const auto& [cx, cy] : want) {
    long long x = 0, y = 0;
    // A missing picture ends this helper only, not the calling test, which goes on with its other
    // checks.
    ASSERT_TRUE(in >> x >> y) << got;
    EXPECT_NEAR(double(x), double(cx), cx * 1e-4) << got;
    EXPECT_NEAR(double(y), double(cy), cy * 1e-4) << got;
  }
  // One more readable number would mean the document holds more pictures than wanted.
  long long extra;
  EXPECT_FALSE(in >> extra) << got;
}

// One line per inline picture, in document order. A failed script is reported here, and its output
// is still returned for the caller to compare.
std::string InlinePictures(const std::string& docx) {
  qvtest::ToolResult read = qvtest::RunPython(
      "import sys, docx\n"
      "for s in docx.Document(sys.argv[1]).inline_shapes: print(s.width, s.height)\n",
      {docx});
  EXPECT_EQ(read.exitCode, 0) << read.errorOutput;
  return read.output;
}

// Being a set, it merges repeated ids: three pictures sharing an id would give fewer than three
// entries, which is how the combine test notices ids that are not unique.
std::set<std::string> DocPrIds(const std::string& documentXml) {
  std::set<std::string> ids;
  for (const qvtest::RegexMatch& docPr : qvtest::RegexSearchAll(documentXml, "<wp:docPr id=\"([0-9]+)\""))
    ids.insert(docPr[1]);
  return ids;
}

class DocxReadersTest : public qvtest::SettingsTest {
 protected:
  // Registered once before the suite's first test, since the combine job gets its DOCX document
  // from this factory.
  static void SetUpTestSuite() { SetCombineDocxFactory(NewDocxPictureDocument); }
};

TEST_F(DocxReadersTest, ThreeCombinedPhotographsAreThreePagesOfPictures) {
  QV_REQUIRE_TOOL(soffice, "soffice");
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  if (!qvtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed";
  struct Photo {
    int w, h, dpi;
  };
  // The first and third are too wide for the page at 72 dpi and are scaled down; the second fits
  // at 150 dpi and keeps its size.
  const Photo photos[] = {{800, 600, 72}, {300, 450, 150}, {640, 400, 72}};
  ConversionOptions options;
  options.defaultEffects.SetDefaults();
  QVCombineJob job;
  // The job holds a pointer, so the options must live until CombineFiles has returned.
  job.options = &options;
  std::vector<std::pair<long long, long long>> expected;
  for (int i = 0; i < 3; ++i) {
    job.files.push_back(dir.file("photo" + std::to_string(i) + ".jpg"));
    ASSERT_TRUE(MakePhotograph(job.files.back(), photos[i].w, photos[i].h, i + 1, photos[i].dpi));
    expected.push_back(LaidOutSize(photos[i].w, photos[i].h, photos[i].dpi));
  }
  job.outputPath = dir.file("combined.docx");
  LDefaultProgressHandler quiet;
  ASSERT_EQ(CombineFiles(job, quiet), 10);

  const std::string parts = dir.file("parts");
  // This call also unpacks the archive into parts, so it has to come before document.xml is read
  // from there.
  EXPECT_EQ(qvtest::CheckDocxPackage(job.outputPath, parts), "");
  EXPECT_EQ(DocPrIds(qvtest::ReadFile(parts + "/word/document.xml")),
            (std::set<std::string>{"1", "2", "3"}));
  ExpectSizes(InlinePictures(job.outputPath), expected);

  const std::string pdfDir = dir.file("pdf");
  // A user profile inside the test folder keeps this run apart from an office suite the user may
  // have open, and from its settings.
  qvtest::ToolResult converted =
      qvtest::RunTool({soffice, "-env:UserInstallation=file://" + dir.file("profile"), "--headless",
                       "--convert-to", "pdf", "--outdir", pdfDir, job.outputPath});
  ASSERT_EQ(converted.exitCode, 0) << converted.errorOutput;
  // The converter names the PDF after the document and puts it in the given output folder.
  const std::string pdf = pdfDir + "/combined.pdf";
  const std::string info = qvtest::RunTool({pdfinfo, pdf}).output;
  const qvtest::RegexMatch pages = qvtest::RegexSearch(info, "Pages:[[:space:]]+([0-9]+)");
  ASSERT_FALSE(pages.empty()) << info;
  EXPECT_EQ(pages[1], "3");
  // Two heading lines, then one line per picture, each on a page of its own.
  const std::string list = qvtest::RunTool({pdfimages, "-list", pdf}).output;
  std::vector<std::string> rows;
  // The groups are page, pixel width and pixel height. The heading lines do not start with a
  // number and so do not match, nor do rows of another type, such as masks.
  for (const qvtest::RegexMatch& row : qvtest::RegexSearchAll(
           list, "^\\s+([0-9]+)\\s+[0-9]+\\s+image\\s+([0-9]+)\\s+([0-9]+)", /*lines=*/true))
    rows.push_back(row[1] + ":" + row[2] + "x" + row[3]);
  // The pixel sizes are those of the photographs, so scaling on the page must not have resampled
  // the pictures.
  EXPECT_EQ(rows, (std::vector<std::string>{"1:800x600", "2:300x450", "3:640x400"})) << list;
}

TEST_F(DocxReadersTest, TablesListsHeadersAndFootersAsReadersShowThem) {
  QV_REQUIRE_TOOL(pandoc, "pandoc");
  if (!qvtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed";
  LRichTextDocument document;
  document.AddValue(kRichHeaderOn, 2);
  document.AddText("Page head");
  document.Add(kRichHeaderOff);
  document.AddValue(kRichFooterOn, 2);
  // The ampersand must be escaped in the XML and come back as a plain "&" from the reader.
  document.AddText("Page foot & co");
  document.Add(kRichFooterOff);
  document.AddText("Before the table");
  document.Add(kRichParagraphEnd);
  document.Add(kRichTableStart);
  // The digits are row and column, so "cell01" is the first row's second cell.
  for (int r = 0; r < 2; ++r) {
    document.Add(kRichRowStart);
    for (int c = 0; c < 2; ++c) {
      document.Add(kRichCellStart);
      document.AddText("cell" + std::to_string(r) + std::to_string(c));
      document.Add(kRichCellEnd);
    }
    document.Add(kRichRowEnd);
  }
  document.Add(kRichTableEnd);
  document.AddListLevel(0, kListFormatDecimal, 1);
  // Each item is opened by its own list paragraph mark and has no closing one; a single list end
  // follows the last item.
  for (const char* text : {"alpha", "beta", "gamma"}) {
    document.Add(kRichListParagraph);
    document.AddText(text);
  }
  document.Add(kRichListEnd);
  document.AddText("After the list");
  const std::string path = dir.file("rich.docx");
  ASSERT_TRUE(WriteDocxDocument(path.c_str(), document, nullptr));
  EXPECT_EQ(qvtest::CheckDocxPackage(path, dir.file("parts")), "");

  const std::string plain = qvtest::RunTool({pandoc, "-t", "plain", path}).output;
  for (const char* expected : {"Before the table", "cell00", "cell01", "cell10", "cell11",
                               "1.  alpha", "2.  beta", "3.  gamma", "After the list"}) {
    EXPECT_NE(plain.find(expected), std::string::npos) << expected << "\n" << plain;
  }
  // Puts row 0 before row 1, which a table written column by column would not do.
  EXPECT_LT(plain.find("cell01"), plain.find("cell10"));
  qvtest::ToolResult read = qvtest::RunPython(
      "import sys, docx\n"
      "s = docx.Document(sys.argv[1]).sections[0]\n"
      "print(s.header.paragraphs[0].text)\n"
      "print(s.footer.paragraphs[0].text)\n",
      {path});
  // An exact match, so extra text in either paragraph fails too; the script's error output
  // explains an empty result.
  EXPECT_EQ(read.output, "Page head\nPage foot & co\n") << read.errorOutput;
}

TEST_F(DocxReadersTest, BatchOfPhotographsGivesOneDocumentEachAndRefusesBadInput) {
  if (!qvtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed";
  const std::string src = dir.file("src"), out = dir.file("out");
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  std::vector<std::string> files;
  std::set<std::string> expectedOutputs;
  std::map<std::string, int> widths;
  // The widths run from 400 to 560 in steps of 40. At 72 dpi the first two fit the 6.5-inch text
  // width (440 pixels are 6.11 inches) and the other three are scaled down (480 are 6.67). The
  // last title brings in spaces, quotes and characters that XML reserves.
  for (int i = 0; i < 5; ++i) {
    const std::string title = i == 4 ? "a&b <c> 'd'" : "photo" + std::to_string(i);
    files.push_back(src + "/" + title + ".jpg");
    ASSERT_TRUE(MakePhotograph(files.back(), 400 + 40 * i, 300, 10 + i));
    expectedOutputs.insert(title + ".docx");
    widths[title + ".docx"] = 400 + 40 * i;
  }
  // Not added to expectedOutputs: the empty picture must give no document and must not stop the
  // others.
  files.push_back(src + "/empty.png");
  ASSERT_TRUE(qvtest::WriteFile(files.back(), ""));
  // 50,000 pixels wide: laid out across the text width, a sliver high.
  files.push_back(src + "/wide.png");
  ASSERT_TRUE(qvtest::SavePicture(files.back(), 50000, 2, 3));
  expectedOutputs.insert("wide.docx");

  ConversionOptions options;
  options.defaultEffects.SetDefaults();
  options.outputFolder = out;
  options.overwrite = 1;
  options.outputFormat = QVImageCodec{-1, QVOutputKind::kDocx};
  QVConversionJob job(&files, &options, nullptr, 4, nullptr);
  qvtest::StatusLog log;
  qvtest::RecordingProgress progress;
  job.notifyTarget = &log;
  qvtest::RunWithMainLoop([&] { return RunBatchConversion(progress, job); });
  // log is declared after job and so destroyed before it; clearing the pointer keeps the job from
  // holding a dead target.
  job.notifyTarget = nullptr;

  EXPECT_EQ(log.LastStatusOf(src + "/empty.png"), 5);
  EXPECT_EQ(qvtest::ListFolder(out), expectedOutputs);
  int n = 0;
  for (const std::string& name : expectedOutputs) {
    const std::string path = out + "/" + name;
    // Each document gets a folder of its own, because CheckDocxPackage counts every XML part it
    // finds there and leftovers of an earlier one would be counted as well.
    const std::string parts = dir.file("parts" + std::to_string(n++));
    EXPECT_EQ(qvtest::CheckDocxPackage(path, parts), "") << name;
    // Picture ids start again at 1 in each document instead of running on through the batch.
    EXPECT_EQ(DocPrIds(qvtest::ReadFile(parts + "/word/document.xml")),
              std::set<std::string>{"1"});
    const std::string pictures = InlinePictures(path);
    if (name == "wide.docx") {
      // The width is cut to 5943600 and the height becomes 5943600 x 2 / 50000 = 237.7, truncated
      // to 237, so even this sliver keeps a height above zero.
      EXPECT_EQ(pictures, "5943600 237\n");
    } else {
      ExpectSizes(pictures, {LaidOutSize(widths[name], 300, 72)});
    }
  }
}

}  // namespace
