// Opening documents: the header and catalog versions, the failures Open reports, cancellation at
// every step, and the page tree walk (inheritance, counts that disagree with the tree, hostile
// trees), with page counts checked against qpdf.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/document/LPDFDocument.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/support/TestSupport.h"

// The file's names stand apart from those of the files compiled with it.
namespace pdf_document_test {

namespace {

using pdftest::PdfBuilder;

struct Opened {
  LPDFDocument document;
  int result = -1;
  Opened(const std::string& bytes, LProgressHandler* progress = nullptr, uint32_t access = 0) {
    LDefaultProgressHandler quiet;
    result = document.OpenMemory(progress ? progress : &quiet, bytes.data(), bytes.size(), access,
                                 nullptr);
  }
  std::string Error() const { return document.GetErrorText(); }
};

// A file with the given page-tree objects (numbers from 2) under catalog 1.
std::string TreeFile(const std::vector<std::pair<int, std::string>>& objects,
                     const std::string& catalogExtra = "") {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
  for (const auto& [number, body] : objects) b.Object(number, body);
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

std::string WithHeader(std::string bytes, const char* header) {
  bytes.replace(0, 8, header);
  return bytes;
}

const std::vector<std::pair<int, std::string>> kOnePage = {
    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, "<< /Type /Page /Parent 2 0 R >>"}};

class CancelAfter : public LDefaultProgressHandler {
 public:
  explicit CancelAfter(int n) : left(n) {}
  bool IsCancelled() override { return --left < 0; }
  int left;
};

int PageInt(const LPDFDocument& d, uint64_t page, const char* key) {
  LPDFObject* p = d.GetPage(page);
  int v = -1;
  if (p && p->GetKind() == kPDFKindDictionary) static_cast<LPDFDictionary*>(p)->GetInt(key, &v);
  return v;
}

}  // namespace

TEST(PDFDocument, HeaderAndCatalogVersions) {
  const std::string base = TreeFile(kOnePage);
  struct Case {
    std::string bytes;
    int result, major, minor;
    const char* error;
  };
  // The refusal names the version it refuses.
  const std::string unsupported = "This version of the PDF file is not supported (PDF 2.0)";
  const std::string unsupported18 = "This version of the PDF file is not supported (PDF 1.8)";
  const Case cases[] = {
      {WithHeader(base, "%PDF-1.7"), 0, 1, 7, ""},
      {WithHeader(base, "%PDF-1.4"), 0, 1, 4, ""},
      {WithHeader(base, "%PDF-1.8"), 2, 1, 8, unsupported18.c_str()},
      {WithHeader(base, "%PDF-2.0"), 2, 2, 0, unsupported.c_str()},
      // A blank first line ends the search: no version, and the file still reads.
      {"\n" + base, 0, 0, 0, ""},
      // No header at all: offsets count from the start of the file.
      {WithHeader(base, "%NOPDF17"), 0, 0, 0, ""},
      {WithHeader(TreeFile(kOnePage, "/Version /1.7"), "%PDF-1.4"), 0, 1, 7, ""},
      {WithHeader(TreeFile(kOnePage, "/Version /1.3"), "%PDF-1.4"), 0, 1, 4, ""},
      {WithHeader(TreeFile(kOnePage, "/Version /2.0"), "%PDF-1.4"), 2, 2, 0, unsupported.c_str()},
  };
  for (const Case& c : cases) {
    Opened o(c.bytes);
    EXPECT_EQ(o.result, c.result) << c.bytes.substr(0, 9);
    EXPECT_EQ(o.document.versionMajor, c.major) << c.bytes.substr(0, 9);
    EXPECT_EQ(o.document.versionMinor, c.minor) << c.bytes.substr(0, 9);
    EXPECT_EQ(o.Error(), c.error);
    if (c.result == 0) {
      EXPECT_EQ(o.document.GetPageCount(), 1u);
    }
  }
}

TEST(PDFDocument, OpenFailures) {
  LPDFDocument missing;
  LDefaultProgressHandler quiet;
  EXPECT_EQ(missing.Open(&quiet, "/nonexistent/file.pdf", 0, nullptr), 2);
  EXPECT_STREQ(missing.GetErrorText(), "LPDFDocument::Open  Cannot open the PDF file");
  // No cross-reference data and nothing to rebuild it from.
  EXPECT_EQ(Opened("%PDF-1.4\nnothing here\n").Error(), "This file is corrupted");
  // A trailer whose Root does not lead to a dictionary.
  PdfBuilder noCatalog;
  noCatalog.Object(1, "42");
  noCatalog.ClassicXref("/Root 1 0 R");
  EXPECT_EQ(Opened(noCatalog.Bytes()).Error(), "This file is corrupted");
  PdfBuilder noPages;
  noPages.Object(1, "<< /Type /Catalog >>");
  noPages.ClassicXref("/Root 1 0 R");
  EXPECT_EQ(Opened(noPages.Bytes()).Error(), "The PDF Document is corrupted");
  EXPECT_EQ(Opened(TreeFile({{2, "<< /Type /Pages /Kids [] /Count 0 >>"}})).Error(),
            "No pages to process");
  EXPECT_EQ(
      Opened(TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, "<< /Type /Page >>"}})).Error(),
      "No pages to process");
  EXPECT_EQ(Opened(TreeFile({{2, "<< /Type /Pages /Count 1 >>"}})).Error(), "No pages to process");
  // A root that is a page itself is a tree of that one page.
  const std::string rootPageFile =
      TreeFile({{2, "<< /Type /Page /MediaBox [0 0 200 100] /Rotate 90 >>"}});
  qvtest::SaveFuzzSeed("pdf_document", "root-is-a-page", rootPageFile);
  Opened rootPage(rootPageFile);
  EXPECT_EQ(rootPage.result, 0) << rootPage.Error();
  EXPECT_EQ(rootPage.document.GetPageCount(), 1u);
  EXPECT_EQ(PageInt(rootPage.document, 1, "Rotate"), 90);
  EXPECT_EQ(rootPage.document.GetPage(2), nullptr);
  // A security handler other than the standard one: named, never taken for a password problem.
  PdfBuilder publicKey;
  publicKey.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  publicKey.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  publicKey.Object(3, "<< /Filter /PubSec /V 4 >>");
  publicKey.ClassicXref("/Root 1 0 R /Encrypt 3 0 R");
  Opened pk(publicKey.Bytes());
  EXPECT_EQ(pk.result, 2);
  EXPECT_EQ(pk.Error(), "This file's encryption is not supported (PubSec)");
}

// Every progress point and every step of the walk can cancel: the result is 1 with no message.
TEST(PDFDocument, CancelsAtEveryStep) {
  const std::string bytes = TreeFile({{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>"},
                                      {3, "<< /Type /Page >>"},
                                      {4, "<< /Type /Pages /Kids [5 0 R] /Count 1 >>"},
                                      {5, "<< /Type /Page >>"}});
  int cancelledRuns = 0;
  for (int n = 0;; ++n) {
    CancelAfter cancel(n);
    Opened o(bytes, &cancel);
    if (o.result == 0) break;
    EXPECT_EQ(o.result, 1) << n;
    EXPECT_EQ(o.Error(), "") << n;
    ++cancelledRuns;
    ASSERT_LT(n, 1000);
  }
  EXPECT_GE(cancelledRuns, 8);
}

TEST(PDFPageTree, CountsKidsAndInheritance) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> objects;
    int result;
    const char* error;
    uint64_t pages;
    std::vector<int> kinds;  // per page: 0 none, kind otherwise
  };
  const Case cases[] = {
      {"fewer kids than Count",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>"},
        {3, "<< /Type /Page >>"},
        {4, "<< /Type /Page >>"}},
       0,
       "",
       3,
       {kPDFKindDictionary, kPDFKindDictionary, 0}},
      // pdftoppm and mutool show the first two pages.
      {"more leaves than the root's Count",
       {{2, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>"},
        {3, "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>"},
        {4, "<< /Type /Page >>"},
        {5, "<< /Type /Page >>"},
        {6, "<< /Type /Page >>"}},
       0,
       "",
       2,
       {kPDFKindDictionary, kPDFKindDictionary}},
      {"a node's Count drops its extra leaves",
       {{2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>"},
        {3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 1 >>"},
        {4, "<< /Type /Page /Rotate 90 >>"},
        {5, "<< /Type /Page /Rotate 180 >>"},
        {6, "<< /Type /Page /Rotate 270 >>"}},
       0,
       "",
       2,
       {kPDFKindDictionary, kPDFKindDictionary}},
      {"a missing page keeps its place",
       {{2, "<< /Type /Pages /Kids [3 0 R 77 0 R 4 0 R] /Count 3 >>"},
        {3, "<< /Type /Page >>"},
        {4, "<< /Type /Page >>"}},
       0,
       "",
       3,
       {kPDFKindDictionary, kPDFKindNull, kPDFKindDictionary}},
      // Trees other readers open (qpdf, pdfinfo, mutool give their pages): nodes without Type
      // are told by their own Kids, and loops are passed over.
      {"no Type anywhere",
       {{2, "<< /Kids [3 0 R] /Count 1 >>"}, {3, "<< /MediaBox [0 0 1 1] >>"}},
       0,
       "",
       1,
       {kPDFKindDictionary}},
      {"a page without Type under a Pages node",
       {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, "<< /MediaBox [0 0 1 1] >>"}},
       0,
       "",
       1,
       {kPDFKindDictionary}},
      {"a node without Type between the root and its pages",
       {{2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
        {3, "<< /Kids [4 0 R] >>"},
        {4, "<< /Type /Page >>"},
        {5, "<< /MediaBox [0 0 1 1] >>"}},
       0,
       "",
       2,
       {kPDFKindDictionary, kPDFKindDictionary}},
      {"a node that lists itself",
       {{2, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>"}, {3, "<< /Type /Page >>"}},
       0,
       "",
       2,
       {kPDFKindDictionary, 0}},
      {"two nodes that list each other",
       {{2, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>"},
        {3, "<< /Type /Pages /Kids [4 0 R 2 0 R] /Count 2 >>"},
        {4, "<< /Type /Page >>"}},
       0,
       "",
       2,
       {kPDFKindDictionary, 0}},
      {"a node that lists an ancestor among its kids",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, "<< /Type /Pages /Kids [5 0 R 2 0 R] /Count 2 >>"},
        {4, "<< /Type /Page /Rotate 90 >>"},
        {5, "<< /Type /Page >>"}},
       0,
       "",
       2,
       {kPDFKindDictionary, kPDFKindDictionary}},
      {"a loop with nothing else",
       {{2, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>"},
        {3, "<< /Type /Pages /Kids [2 0 R] /Count 2 >>"}},
       2,
       "The PDF Document is corrupted",
       2,
       {}},
      {"Kids given by reference",
       {{2, "<< /Type /Pages /Kids 5 0 R /Count 1 >>"}, {3, "<< /Type /Page >>"}, {5, "[3 0 R]"}},
       0,
       "",
       1,
       {kPDFKindDictionary}},
  };
  for (const Case& c : cases) {
    Opened o(TreeFile(c.objects));
    EXPECT_EQ(o.result, c.result) << c.name;
    EXPECT_EQ(o.Error(), c.error) << c.name;
    EXPECT_EQ(o.document.GetPageCount(), c.pages) << c.name;
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      LPDFObject* page = o.document.GetPage(i + 1);
      EXPECT_EQ(page ? page->GetKind() : 0, c.kinds[i]) << c.name << " page " << i + 1;
    }
  }
  // The second case's node kept only its first leaf.
  Opened dropped(TreeFile(cases[2].objects));
  EXPECT_EQ(PageInt(dropped.document, 1, "Rotate"), 90);
  EXPECT_EQ(PageInt(dropped.document, 2, "Rotate"), 270);

  // Attributes a page lacks come from its ancestors; its own win.
  Opened inherited(TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count 2 /Rotate 90 >>"},
                             {3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /MediaBox [0 0 10 20] >>"},
                             {4, "<< /Type /Page >>"},
                             {5, "<< /Type /Page /Rotate 180 /MediaBox [0 0 30 40] >>"}}));
  ASSERT_EQ(inherited.result, 0) << inherited.Error();
  double box[4];
  LPDFDictionary* first = static_cast<LPDFDictionary*>(inherited.document.GetPage(1));
  ASSERT_TRUE(first->GetRect(box, "MediaBox"));
  EXPECT_EQ(box[2], 10);
  EXPECT_EQ(PageInt(inherited.document, 1, "Rotate"), 90);
  EXPECT_EQ(PageInt(inherited.document, 2, "Rotate"), 180);
  LPDFDictionary* second = static_cast<LPDFDictionary*>(inherited.document.GetPage(2));
  ASSERT_TRUE(second->GetRect(box, "MediaBox"));
  EXPECT_EQ(box[2], 30);
  // A Count held as a string still counts.
  EXPECT_EQ(Opened(TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count (1) >>"},
                             {3, "<< /Type /Page >>"}}))
                .result,
            0);
}

// Trees built to hurt: shared nodes that would double the walk at every level, a chain deeper
// than any stack, and a Count of two billion over one page. Each ends at once.
TEST(PDFPageTree, HostileTreesEndQuickly) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::pair<int, std::string>> shared;
  for (int level = 0; level < 60; ++level) {
    const int node = 2 + level, next = 3 + level;
    shared.push_back({node, "<< /Type /Pages /Kids [" + std::to_string(next) + " 0 R " +
                                std::to_string(next) + " 0 R] /Count 1000 >>"});
  }
  shared.push_back({62, "<< /Type /Pages /Kids [] >>"});
  Opened diamond(TreeFile(shared));
  EXPECT_EQ(diamond.result, 2);
  EXPECT_EQ(diamond.Error(), "The PDF Document is corrupted");

  // A chain of Pages nodes deeper than any stack opens to its one page, as qpdf shows it.
  std::vector<std::pair<int, std::string>> chain;
  for (int level = 0; level < 10000; ++level)
    chain.push_back(
        {2 + level, "<< /Type /Pages /Kids [" + std::to_string(3 + level) + " 0 R] /Count 1 >>"});
  chain.push_back({10002, "<< /Type /Page /MediaBox [0 0 10 20] >>"});
  {
    Opened deep(TreeFile(chain));
    EXPECT_EQ(deep.result, 0) << deep.Error();
    ASSERT_EQ(deep.document.GetPageCount(), 1u);
    double box[4];
    LPDFObject* page = deep.document.GetPage(1);
    ASSERT_TRUE(page && page->GetKind() == kPDFKindDictionary);
    EXPECT_TRUE(static_cast<LPDFDictionary*>(page)->GetRect(box, "MediaBox"));
  }

  // Nodes written straight into a Kids array object that lists itself through them.
  std::vector<std::pair<int, std::string>> direct = {
      {2, "<< /Type /Pages /Kids 5 0 R /Count 4 >>"},
      {5, "[<< /Type /Pages /Kids 5 0 R >> << /Type /Pages /Kids 5 0 R >> 6 0 R]"},
      {6, "<< /Type /Page >>"}};
  Opened cycle(TreeFile(direct));
  EXPECT_EQ(cycle.result, 0) << cycle.Error();
  EXPECT_EQ(cycle.document.GetPage(1)->GetKind(), kPDFKindDictionary);

  Opened huge(TreeFile(
      {{2, "<< /Type /Pages /Kids [3 0 R] /Count 2000000000 >>"}, {3, "<< /Type /Page >>"}}));
  EXPECT_EQ(huge.result, 0);
  EXPECT_LT(huge.document.GetPageCount(), 100u);
  EXPECT_EQ(huge.document.GetPage(1)->GetKind(), kPDFKindDictionary);
  EXPECT_EQ(huge.document.GetPage(2), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A file whose one trailer holds a value nested 68,000 levels deep (arrays or dictionaries,
// closed or running to the end of the file, before or after Root) opens to its ten pages, as
// mutool opens every one of them.
TEST(PDFDocument, DeeplyNestedTrailerOpens) {
  std::vector<std::pair<int, std::string>> tree;
  std::string kids;
  for (int page = 0; page < 10; ++page) {
    tree.push_back({10 + page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"});
    kids += std::to_string(10 + page) + " 0 R ";
  }
  tree.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count 10 >>"});
  constexpr int kDepth = 68000;
  auto repeat = [](const std::string& text, int times) {
    std::string out;
    out.reserve(text.size() * times);
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const std::string arrays = repeat("[", kDepth) + repeat("]", kDepth);
  const std::string dictionaries = repeat("<< /A ", kDepth) + repeat(">> ", kDepth);
  const std::string mutool = qvtest::FindTool("mutool");
  qvtest::TempDir dir;
  for (const auto& [what, entries] : {std::pair<std::string, std::string>{"arrays after Root", "/Root 1 0 R /Deep " + arrays},
                                      {"arrays before Root", "/Deep " + arrays + " /Root 1 0 R"},
                                      {"dictionaries before Root", "/Deep " + dictionaries + " /Root 1 0 R"},
                                      {"unclosed arrays after Root", "/Root 1 0 R /Deep " + repeat("[", kDepth)},
                                      {"unclosed arrays before Root", "/Deep " + repeat("[", kDepth) + " /Root 1 0 R"}}) {
    SCOPED_TRACE(what);
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    for (const auto& [number, body] : tree) b.Object(number, body);
    b.ClassicXref(entries);
    const std::string bytes = b.Bytes();
    if (!mutool.empty()) {
      ASSERT_TRUE(qvtest::WriteFile(dir.file("deep.pdf"), bytes));
      EXPECT_NE(qvtest::RunTool({mutool, "info", dir.file("deep.pdf")}).output.find("Pages: 10"), std::string::npos);
    }
    Opened deep(bytes);
    EXPECT_EQ(deep.result, 0) << deep.Error();
    ASSERT_EQ(deep.document.GetPageCount(), 10u);
    for (uint64_t page = 1; page <= 10; ++page) {
      LPDFObject* object = deep.document.GetPage(page);
      ASSERT_TRUE(object && object->GetKind() == kPDFKindDictionary) << page;
    }
  }
}

// Page counts agree with qpdf on files cairo wrote, qpdf's rewrite of them with object streams,
// and a nested tree of our own.
TEST(PDFPageTree, PageCountsAgreeWithQpdf) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  qvtest::TempDir dir;
  std::vector<std::string> files;
  const std::string cairoFile = dir.file("cairo.pdf");
  cairo_surface_t* surface = cairo_pdf_surface_create(cairoFile.c_str(), 100, 100);
  cairo_t* cr = cairo_create(surface);
  for (int page = 0; page < 7; ++page) {
    cairo_rectangle(cr, 10, 10, 20 + page, 20);
    cairo_fill(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  files.push_back(cairoFile);
  const std::string packed = dir.file("packed.pdf");
  ASSERT_EQ(qvtest::RunTool({qpdf, "--object-streams=generate", cairoFile, packed}).exitCode, 0);
  files.push_back(packed);
  // 3 intermediate nodes of 4, 5 and 6 pages, with the attributes on the nodes.
  std::vector<std::pair<int, std::string>> nested;
  std::string rootKids;
  int number = 10;
  for (int node = 0; node < 3; ++node) {
    const int nodeNumber = number++;
    std::string kids;
    for (int p = 0; p < 4 + node; ++p) {
      nested.push_back(
          {number, "<< /Type /Page /Parent " + std::to_string(nodeNumber) + " 0 R >>"});
      kids += std::to_string(number++) + " 0 R ";
    }
    nested.push_back({nodeNumber, "<< /Type /Pages /Parent 2 0 R /MediaBox [0 0 50 50] /Kids [" +
                                      kids + "] /Count " + std::to_string(4 + node) + " >>"});
    rootKids += std::to_string(nodeNumber) + " 0 R ";
  }
  nested.push_back({2, "<< /Type /Pages /Kids [" + rootKids + "] /Count 15 >>"});
  const std::string nestedFile = dir.file("nested.pdf");
  ASSERT_TRUE(qvtest::WriteFile(nestedFile, TreeFile(nested)));
  files.push_back(nestedFile);
  for (const std::string& path : files) {
    qvtest::ToolResult shown = qvtest::RunTool({qpdf, "--show-npages", path});
    ASSERT_EQ(shown.exitCode, 0) << shown.errorOutput;
    LPDFDocument document;
    LDefaultProgressHandler quiet;
    ASSERT_EQ(document.Open(&quiet, path.c_str(), 0, nullptr), 0)
        << path << ": " << document.GetErrorText();
    EXPECT_EQ(document.GetPageCount(), std::stoull(shown.output)) << path;
    for (uint64_t p = 1; p <= document.GetPageCount(); ++p) {
      LPDFObject* page = document.GetPage(p);
      ASSERT_TRUE(page && page->GetKind() == kPDFKindDictionary) << path << " page " << p;
      double box[4];
      EXPECT_TRUE(static_cast<LPDFDictionary*>(page)->GetRect(box, "MediaBox")) << path;
    }
  }
}

}  // namespace pdf_document_test
