// Document structures written anew: the page tree under a new root, the form and its field tree,
// the outline root, named destinations, the catalog with page labels and legal data, and the
// information dictionary; whole files rewritten from fixtures and checked with qpdf, pdftoppm
// and our own loader.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "pdf/document/LPDFDocument.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/PdfWriteHelpers.h"

using pdftest::PdfBuilder;
using pdfwrite::ObjectText;
using pdfwrite::Rewrite;

namespace {

const char kContent[] = "0 0 1 rg 20 20 100 50 re f";

// A document with most structures: three pages under two levels (the inner node's Count is an
// indirect object), an indirect annotation array, a link by name, outlines, a field tree, a
// named-destination tree and catalog entries that are copied, rebuilt or dropped.
std::string RichDocument(const std::string& innerCount = "2") {
  PdfBuilder b;
  b.Object(1,
           "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R /AcroForm 30 0 R /Names 40 0 R"
           " /PageLabels << /Nums [0 << /S /r >> 2 << /S /D /St 5 >> 7 << /S /A >>] >>"
           " /ViewerPreferences << /HideToolbar true >> /PageMode /UseOutlines"
           " /PageLayout /OneColumn /Lang (en-GB) /OpenAction [3 0 R /Fit]"
           " /Legal << /Attestation (signed) /JavaScriptActions 2 /Zero 0 /Bad /Name >>"
           " /NeedsRendering true /Metadata 50 0 R >>");
  b.Object(2,
           "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /MediaBox [0 0 200 100]"
           " /Resources 7 0 R >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots 8 0 R >>");
  b.Object(4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 10 0 R] /Count 9 0 R >>");
  b.Object(5, "<< /Type /Page /Parent 4 0 R /Contents 6 0 R >>");
  b.Stream(6, "", kContent);
  b.Object(7, "<< /ProcSet [/PDF] >>");
  b.Object(8, "[11 0 R]");
  b.Object(9, innerCount);
  b.Object(10, "<< /Type /Page /Parent 4 0 R /Contents 6 0 R /Extra 60 0 R >>");
  b.Object(11,
           "<< /Type /Annot /Subtype /Link /Rect [10 10 50 30] /P 3 0 R /Dest /Intro"
           " /Border [0 0 0] >>");
  b.Object(12,
           "<< /Title (Rewritten title) /Author <FEFF0041> /Subject (a \\(b\\) c)"
           " /Creator (\\376\\377\\000T\\000i\\000\\r)"
           " /Producer (old producer) /Keywords () >>");
  b.Object(20, "<< /Type /Outlines /First 21 0 R /Last 21 0 R /Count 1 >>");
  b.Object(21, "<< /Title (Intro) /Parent 20 0 R /Dest [3 0 R /Fit] >>");
  b.Object(30, "<< /Fields [31 0 R] /SigFlags 1 /DA (/Helv 0 Tf 0 g) >>");
  b.Object(31, "<< /T (group) /FT /Tx /Kids [32 0 R] >>");
  b.Object(32,
           "<< /Type /Annot /Subtype /Widget /Parent 31 0 R /Rect [0 0 10 10] /P 5 0 R"
           " /T (child) >>");
  b.Object(40, "<< /Dests 41 0 R /JavaScript 45 0 R >>");
  b.Object(41, "<< /Kids [42 0 R] >>");
  b.Object(42,
           "<< /Names [(Intro) 43 0 R (Zed) [5 0 R /XYZ 0 0 0] (Alpha) [3 0 R /Fit]]"
           " /Limits [(Alpha) (Zed)] >>");
  b.Object(43, "<< /D [3 0 R /Fit] >>");
  b.Object(45, "<< /Names [(js) 46 0 R] >>");
  b.Object(46, "<< /S /JavaScript /JS (app.alert(1)) >>");
  b.Stream(50, "/Type /Metadata /Subtype /XML", "<x:xmpmeta/>");
  b.ClassicXref("/Root 1 0 R /Info 12 0 R");
  return b.Bytes();
}

// count flat pages, names named destinations (by name or older-form dictionary) and a given
// PageLabels value.
std::string FlatDocument(int count, int names, bool olderForm, const std::string& labels = "") {
  PdfBuilder b;
  std::string kids, dests;
  for (int i = 0; i < count; ++i) kids += std::to_string(10 + i) + " 0 R ";
  char key[32];
  for (int i = 0; i < names; ++i) {
    // Written out of order so that sorting shows.
    snprintf(key, sizeof key, "dest%03d", (i * 37) % names);
    dests += olderForm ? "/" + std::string(key) + " [10 0 R /Fit] "
                       : "(" + std::string(key) + ") [10 0 R /Fit] ";
  }
  std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
  if (names) catalog += olderForm ? " /Dests 3 0 R" : " /Names << /Dests 3 0 R >>";
  if (!labels.empty()) catalog += " /PageLabels << /Nums [" + labels + "] >>";
  b.Object(1, catalog + " >>");
  b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) +
                  " /MediaBox [0 0 100 100] >>");
  b.Object(3, olderForm ? "<< " + dests + ">>" : "<< /Names [" + dests + "] >>");
  b.Stream(4, "", kContent);
  // Each page with resources of its own, small objects that object streams take.
  for (int i = 0; i < count; ++i) {
    b.Object(10 + i, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources " +
                         std::to_string(10 + count + i) + " 0 R >>");
    b.Object(10 + count + i, "<< /ProcSet [/PDF] /Page " + std::to_string(i) + " >>");
  }
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

// "D:" fourteen digits, a sign, two digits, an apostrophe, two digits, an apostrophe.
bool IsPDFDate(const std::string& text) {
  const std::string shape = "D:dddddddddddddd?dd'dd'";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = text[i];
    if (shape[i] == 'd'   ? !isdigit(static_cast<unsigned char>(c))
        : shape[i] == '?' ? (c != '+' && c != '-')
                          : c != shape[i])
      return false;
  }
  return true;
}

std::string RequireRewrite(Rewrite& r) {
  return r.result == 0 ? "" : "step '" + r.failedStep + "' failed";
}

// The object named by a reference value of the rewritten file, or null.
LPDFHolder<LPDFObject> Follow(pdfwrite::OpenedFile& file, LPDFObject* value) {
  if (!value || value->GetKind() != kPDFKindReference) return LPDFHolder<LPDFObject>();
  return file.Load(value->objectNumber, value->generation);
}

LPDFDictionary* Dict(const LPDFHolder<LPDFObject>& o) {
  return o && o->GetKind() == kPDFKindDictionary ? static_cast<LPDFDictionary*>(o.Get()) : nullptr;
}

}  // namespace

TEST(PDFStructure, OnePageSourceGetsANewRoot) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  b.Stream(4, "", kContent);
  b.ClassicXref("/Root 1 0 R");
  Rewrite r(b.Bytes(), true);
  ASSERT_EQ(RequireRewrite(r), "");
  EXPECT_EQ(r.output.substr(0, 9), "%PDF-1.5\r");
  const LPDFWriterRecord* sourceRoot = r.writer.sources[0]->FindRecord(2, 0);
  ASSERT_NE(sourceRoot, nullptr);
  const unsigned rootNumber = sourceRoot->entry.number;
  EXPECT_EQ(ObjectText(r.output, 1),
            "<</Type /Pages /Kids [" + std::to_string(rootNumber) + " 0 R ]/Count 1>>");
  const std::string node = ObjectText(r.output, rootNumber);
  EXPECT_NE(node.find("/Parent 1 0 R "), std::string::npos) << node;
  EXPECT_NE(node.find("/Count 1 "), std::string::npos) << node;
  // The new root comes after the page and its node in the file, and is listed as object 1.
  EXPECT_GT(r.output.find("\n1 0 obj\n"), r.output.find(std::to_string(rootNumber) + " 0 obj\n"));
  EXPECT_EQ(r.writer.rootEntry.number, 1u);
  // The trailer has no identifier and no encryption.
  EXPECT_EQ(r.output.find("/ID"), std::string::npos);
  EXPECT_EQ(r.output.find("/Encrypt"), std::string::npos);

  QV_REQUIRE_TOOL(qpdf, "qpdf");
  EXPECT_EQ(pdfwrite::QpdfCheck(qpdf, r.output), "");
}

TEST(PDFStructure, RichDocumentRewritesCleanly) {
  qvtest::TempDir dir;
  // Through the file sink, to a real file.
  Rewrite r(RichDocument(), true, -1, dir.file("rich.pdf"));
  ASSERT_EQ(RequireRewrite(r), "");
  const std::string& out = r.output;
  LPDFWriterSource* source = r.writer.sources[0];

  // Pages: three, each written once, the annotation array right before its page.
  pdfwrite::OpenedFile file(out);
  ASSERT_EQ(file.xref, 0);
  LPDFDictionary* catalogDict = nullptr;
  ASSERT_TRUE(file.file.LoadCatalog(&catalogDict));
  LPDFHolder<LPDFDictionary> catalog(catalogDict);
  std::vector<LPDFHolder<LPDFDictionary>> pages;
  pdfwrite::FlattenPages(catalog->GetNoRef("Pages"), pages);
  ASSERT_EQ(pages.size(), 3u);
  size_t typePage = 0;
  for (size_t at = 0; (at = out.find("/Type /Page ", at)) != std::string::npos; ++at) ++typePage;
  EXPECT_EQ(typePage, 3u);
  const unsigned annots = source->FindRecord(8, 0)->entry.number;
  const unsigned page3 = source->FindRecord(3, 0)->entry.number;
  EXPECT_EQ(source->FindRecord(8, 0)->entry.streamNumber, 0u);
  EXPECT_LT(out.find("\n" + std::to_string(annots) + " 0 obj\n"),
            out.find("\n" + std::to_string(page3) + " 0 obj\n"));
  // The inner node keeps its true indirect Count; a reference to an object that does not exist
  // is null.
  const std::string inner = ObjectText(out, source->FindRecord(4, 0)->entry.number);
  EXPECT_NE(
      inner.find("/Count " + std::to_string(source->FindRecord(9, 0)->entry.number) + " 0 R "),
      std::string::npos)
      << inner;
  EXPECT_NE(ObjectText(out, source->FindRecord(10, 0)->entry.number).find("/Extra null "),
            std::string::npos);
  // The link's named destination became a string.
  LPDFHolder<LPDFObject> link = file.Load(source->FindRecord(11, 0)->entry.number);
  ASSERT_TRUE(Dict(link));
  EXPECT_EQ(Dict(link)->GetNoRef("Dest")->GetKind(), kPDFKindString);

  // Catalog: rebuilt entries, and every other entry the source's readers use carried over,
  // renumbered (the XMP metadata, the open action).
  const std::string cat = ObjectText(out, r.writer.catalogEntry.number);
  const std::string page3Ref = std::to_string(page3) + " 0 R ";
  const std::string metadataRef = std::to_string(source->FindRecord(50, 0)->entry.number) + " 0 R ";
  for (const std::string& expected :
       {std::string("/Type /Catalog"), std::string("/PageLabels <</Nums [0 <</S /r >>2 <</St 5 /S /D >>]>>"),
        std::string("/ViewerPreferences <</HideToolbar true >>"), std::string("/PageLayout /OneColumn "),
        std::string("/PageMode /UseOutlines "), std::string("/Lang (en-GB)"),
        std::string("/NeedsRendering true "), "/Metadata " + metadataRef,
        "/OpenAction [" + page3Ref + "/Fit ]"})
    EXPECT_NE(cat.find(expected), std::string::npos) << expected << " in " << cat;
  for (const char* dropped : {"/Zero", "/Bad"})
    EXPECT_EQ(cat.find(dropped), std::string::npos) << dropped << " in " << cat;
  EXPECT_NE(ObjectText(out, source->FindRecord(50, 0)->entry.number).find("<x:xmpmeta/>"),
            std::string::npos);
  LPDFDictionary* legal = static_cast<LPDFDictionary*>(catalog->GetNoRef("Legal"));
  ASSERT_NE(legal, nullptr);
  EXPECT_EQ(legal->GetEntryCount(), 2u);
  int actions = 0;
  EXPECT_TRUE(legal->GetInt("JavaScriptActions", &actions));
  EXPECT_EQ(actions, 2);

  // Outlines: the copied root and its item.
  LPDFHolder<LPDFObject> outlines = Follow(file, catalog->GetNoRef("Outlines"));
  ASSERT_TRUE(Dict(outlines));
  LPDFHolder<LPDFObject> item = Follow(file, Dict(outlines)->GetNoRef("First"));
  ASSERT_TRUE(Dict(item));
  EXPECT_EQ(pdfwrite::Bytes(static_cast<LPDFString*>(Dict(item)->GetNoRef("Title"))), "Intro");
  EXPECT_TRUE(r.writer.outlineIsSourceObject);

  // Form: the parent field lists its written child, SigFlags carried over.
  LPDFHolder<LPDFObject> form = Follow(file, catalog->GetNoRef("AcroForm"));
  ASSERT_TRUE(Dict(form));
  int sigFlags = 0;
  EXPECT_TRUE(Dict(form)->GetInt("SigFlags", &sigFlags));
  EXPECT_EQ(sigFlags, 1);
  LPDFArray* fields = Dict(form)->GetArrayNoRef("Fields");
  ASSERT_TRUE(fields && fields->GetCount() == 1);
  LPDFHolder<LPDFObject> group = Follow(file, fields->GetAtNoRef(0));
  ASSERT_TRUE(Dict(group));
  LPDFArray* kids = Dict(group)->GetArrayNoRef("Kids");
  ASSERT_TRUE(kids && kids->GetCount() == 1);
  LPDFHolder<LPDFObject> child = Follow(file, kids->GetAtNoRef(0));
  ASSERT_TRUE(Dict(child));
  EXPECT_EQ(pdfwrite::Bytes(static_cast<LPDFString*>(Dict(child)->GetNoRef("T"))), "child");

  // Names: the destinations rebuilt (sorted, with their limits), the other trees carried.
  LPDFHolder<LPDFObject> names = Follow(file, catalog->GetNoRef("Names"));
  ASSERT_TRUE(Dict(names));
  EXPECT_EQ(Dict(names)->GetEntryCount(), 2u);
  LPDFHolder<LPDFObject> scripts = Follow(file, Dict(names)->GetNoRef("JavaScript"));
  ASSERT_TRUE(Dict(scripts));
  LPDFArray* scriptPairs = Dict(scripts)->GetArrayNoRef("Names");
  ASSERT_TRUE(scriptPairs && scriptPairs->GetCount() == 2);
  LPDFHolder<LPDFObject> script = Follow(file, scriptPairs->GetAtNoRef(1));
  ASSERT_TRUE(Dict(script));
  EXPECT_EQ(pdfwrite::Bytes(static_cast<LPDFString*>(Dict(script)->GetNoRef("JS"))),
            "app.alert(1)");
  LPDFHolder<LPDFObject> tree = Follow(file, Dict(names)->GetNoRef("Dests"));
  ASSERT_TRUE(Dict(tree));
  LPDFHolder<LPDFObject> leaf = Follow(file, Dict(tree)->GetArrayNoRef("Kids")->GetAtNoRef(0));
  ASSERT_TRUE(Dict(leaf));
  const std::string leafText =
      ObjectText(out, Dict(tree)->GetArrayNoRef("Kids")->GetAtNoRef(0)->objectNumber);
  EXPECT_NE(leafText.find("<</Names [(Alpha) ["), std::string::npos) << leafText;
  EXPECT_LT(leafText.find("(Intro)"), leafText.find("(Zed)"));
  EXPECT_NE(leafText.find("/Limits [(Alpha) (Zed)]"), std::string::npos) << leafText;

  // Information: literal strings with text kept, the rest rebuilt.
  const std::string info = ObjectText(out, r.writer.infoEntry.number);
  EXPECT_NE(info.find("/Title (Rewritten title)"), std::string::npos) << info;
  EXPECT_NE(info.find("/Subject (a \\(b\\) c)"), std::string::npos) << info;
  EXPECT_EQ(info.find("/Author"), std::string::npos) << info;
  // A UTF-16 text keeps its NUL bytes (and its CR, escaped).
  EXPECT_NE(info.find(std::string("/Creator (\xFE\xFF\0T\0i\0\\r)", 20)), std::string::npos);
  EXPECT_EQ(info.find("/Keywords"), std::string::npos) << info;
  EXPECT_EQ(info.find("old producer"), std::string::npos) << info;
  EXPECT_NE(info.find(std::string("/Producer (") + kPDFProducerText + ")"), std::string::npos);
  for (const char* key : {"/CreationDate (", "/ModDate ("}) {
    const size_t at = info.find(key);
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_TRUE(IsPDFDate(info.substr(at + strlen(key), 23))) << info;
  }

  // Every object listed reads back through our loader.
  for (uint32_t n = 1; n <= static_cast<uint32_t>(r.writer.renumber.lastNumber); ++n) {
    if (!file.file.xref.Find(static_cast<int32_t>(n), 0)) continue;
    EXPECT_TRUE(file.Load(static_cast<int>(n))) << "object " << n;
  }

  QV_REQUIRE_TOOL(qpdf, "qpdf");
  EXPECT_EQ(pdfwrite::QpdfCheck(qpdf, out), "");
  qvtest::ToolResult count = qvtest::RunTool({qpdf, "--show-npages", dir.file("rich.pdf")});
  EXPECT_EQ(count.output, "3\n");

  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::ToolResult render = qvtest::RunTool(
      {pdftoppm, "-gray", "-r", "36", "-f", "2", "-l", "2", dir.file("rich.pdf"), dir.file("p")});
  ASSERT_EQ(render.exitCode, 0) << render.errorOutput;
  const std::string pgm = qvtest::ReadFile(dir.file("p-2.pgm"));
  int width = 0, height = 0, maxValue = 0, consumed = 0;
  ASSERT_EQ(sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &maxValue, &consumed), 3);
  ASSERT_EQ(width, 100);
  ASSERT_EQ(height, 50);
  const std::string pixels = pgm.substr(consumed + 1);
  auto at = [&](double x, double y) {  // PDF points, y upwards
    const int px = static_cast<int>(x / 2), py = height - 1 - static_cast<int>(y / 2);
    return static_cast<unsigned char>(pixels[py * width + px]);
  };
  EXPECT_LT(at(60, 40), 60);    // inside the blue rectangle
  EXPECT_GT(at(180, 90), 200);  // outside it
}

TEST(PDFStructure, RewritesAnOpenedDocument) {
  const std::string bytes = RichDocument();
  LPDFDocument document;
  LDefaultProgressHandler progress;
  ASSERT_EQ(document.OpenMemory(&progress, bytes.data(), bytes.size(), 16, nullptr), 0)
      << document.GetErrorText();
  LPDFWriter writer;
  auto* source = new LPDFWriterSource;
  ASSERT_TRUE(source->Attach(document));
  writer.AddSource(source);
  writer.compress = true;
  writer.ResetOutputState();
  ASSERT_EQ(source->CollectObjects(&progress, document), 0);
  LPDFMemorySink out;
  ASSERT_TRUE(writer.WriteHeader(out) && writer.WritePageTree(out) && writer.WriteAcroForm(out) &&
              writer.WriteOutlines(out) && writer.WriteNames(out));
  ASSERT_EQ(writer.WriteBody(&progress, out), 0);
  ASSERT_EQ(writer.WriteCatalog(&progress, out), 0);
  ASSERT_EQ(writer.WriteInfo(&progress, out), 0);
  ASSERT_EQ(writer.WriteCrossReference(&progress, out), 0);
  EXPECT_EQ(source->pagesWritten, 3);
  const std::string written(reinterpret_cast<const char*>(out.GetData()), out.GetSize());

  // The written file opens as a document again, with the same pages.
  LPDFDocument reopened;
  ASSERT_EQ(reopened.OpenMemory(&progress, written.data(), written.size(), 16, nullptr), 0)
      << reopened.GetErrorText();
  EXPECT_EQ(reopened.GetPageCount(), 3u);
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  EXPECT_EQ(pdfwrite::QpdfCheck(qpdf, written), "");
}

TEST(PDFStructure, CountsAndKidsAreRewrittenWhenUntrue) {
  // The inner node claims 5 pages but holds 2: its Count is written as a direct 2 and the old
  // count object is not copied.
  Rewrite r(RichDocument("5"), true);
  ASSERT_EQ(RequireRewrite(r), "");
  LPDFWriterSource* source = r.writer.sources[0];
  const std::string inner = ObjectText(r.output, source->FindRecord(4, 0)->entry.number);
  EXPECT_NE(inner.find("/Count 2 "), std::string::npos) << inner;
  const LPDFWriterRecord* count = source->FindRecord(9, 0);
  EXPECT_TRUE(count->flags & kPDFRecordReplaced);
  EXPECT_FALSE(count->entry.IsValid());
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  EXPECT_EQ(pdfwrite::QpdfCheck(qpdf, r.output), "");
}

TEST(PDFStructure, NamedDestinationLeavesAndPageLabels) {
  for (bool olderForm : {false, true}) {
    Rewrite r(
        FlatDocument(10, 130, olderForm, "0 << /S /r >> 4 << /S /D >> 3 << /S /A >> 10 << >>"),
        true);
    ASSERT_EQ(RequireRewrite(r), "");
    pdfwrite::OpenedFile file(r.output);
    ASSERT_EQ(file.xref, 0);
    LPDFDictionary* catalogDict = nullptr;
    ASSERT_TRUE(file.file.LoadCatalog(&catalogDict));
    LPDFHolder<LPDFDictionary> catalog(catalogDict);
    LPDFHolder<LPDFObject> names = Follow(file, catalog->GetNoRef("Names"));
    ASSERT_TRUE(Dict(names));
    LPDFHolder<LPDFObject> tree = Follow(file, Dict(names)->GetNoRef("Dests"));
    ASSERT_TRUE(Dict(tree));
    LPDFArray* leaves = Dict(tree)->GetArrayNoRef("Kids");
    ASSERT_TRUE(leaves);
    ASSERT_EQ(leaves->GetCount(), 3u);
    const size_t sizes[] = {64, 64, 2};
    int next = 0;
    for (int i = 0; i < 3; ++i) {
      LPDFHolder<LPDFObject> leaf = Follow(file, leaves->GetAtNoRef(i));
      ASSERT_TRUE(Dict(leaf));
      LPDFArray* pairs = Dict(leaf)->GetArrayNoRef("Names");
      ASSERT_TRUE(pairs);
      ASSERT_EQ(pairs->GetCount(), 2 * sizes[i]);
      std::string first, last;
      for (uint64_t k = 0; k < pairs->GetCount(); k += 2) {
        LPDFObject* key = pairs->GetAtNoRef(k);
        ASSERT_EQ(key->GetKind(), kPDFKindString);
        char expected[32];
        snprintf(expected, sizeof expected, "dest%03d", next++);
        EXPECT_EQ(pdfwrite::Bytes(static_cast<LPDFString*>(key)), expected);
        if (k == 0) first = expected;
        last = expected;
      }
      LPDFArray* limits = Dict(leaf)->GetArrayNoRef("Limits");
      ASSERT_TRUE(limits && limits->GetCount() == 2);
      EXPECT_EQ(pdfwrite::Bytes(static_cast<LPDFString*>(limits->GetAtNoRef(0))), first);
      EXPECT_EQ(pdfwrite::Bytes(static_cast<LPDFString*>(limits->GetAtNoRef(1))), last);
    }
    // Labels: a start below the previous one is skipped, one at the page count ends the list.
    const std::string cat = ObjectText(r.output, r.writer.catalogEntry.number);
    EXPECT_NE(cat.find("/PageLabels <</Nums [0 <</S /r >>4 <</S /D >>]>>"), std::string::npos)
        << cat;
    QV_REQUIRE_TOOL(qpdf, "qpdf");
    EXPECT_EQ(pdfwrite::QpdfCheck(qpdf, r.output), "") << (olderForm ? "older form" : "tree");
  }
}

TEST(PDFStructure, BodyPacksObjectsAndClassicTablesBelowOnePointFive) {
  // Many small objects: several hundred go into object streams from version 1.5 on.
  Rewrite packed(FlatDocument(300, 0, false), true);
  ASSERT_EQ(RequireRewrite(packed), "");
  EXPECT_NE(packed.output.find("/Type/ObjStm"), std::string::npos);
  EXPECT_NE(packed.output.find("/Type/XRef"), std::string::npos);
  EXPECT_EQ(packed.output.find("\r\nxref\r\n"), std::string::npos);

  // Below 1.5 every object is written directly and a classic table ends the file.
  Rewrite classic(FlatDocument(3, 5, false, "0 << /S /D >>"), false, 4);
  ASSERT_EQ(RequireRewrite(classic), "");
  EXPECT_EQ(classic.output.substr(0, 9), "%PDF-1.4\r");
  EXPECT_EQ(classic.output.find("ObjStm"), std::string::npos);
  EXPECT_NE(classic.output.find("xref\r\n0 "), std::string::npos);
  pdfwrite::OpenedFile file(classic.output);
  EXPECT_EQ(file.xref, 0);

  QV_REQUIRE_TOOL(qpdf, "qpdf");
  EXPECT_EQ(pdfwrite::QpdfCheck(qpdf, packed.output), "");
  EXPECT_EQ(pdfwrite::QpdfCheck(qpdf, classic.output), "");
}

TEST(PDFStructure, BrokenTreesFailOrStayBounded) {
  // No pages at all.
  {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog >>");
    b.ClassicXref("/Root 1 0 R");
    Rewrite r(b.Bytes(), true);
    EXPECT_NE(r.result, 0);
  }
  // A kid that is neither a reference nor a dictionary is left out, as readers leave it.
  {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 42] /Count 2 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    b.ClassicXref("/Root 1 0 R");
    Rewrite r(b.Bytes(), true);
    ASSERT_EQ(RequireRewrite(r), "");
    const std::string node =
        ObjectText(r.output, r.writer.sources[0]->FindRecord(2, 0)->entry.number);
    EXPECT_NE(node.find("/Kids [" + std::to_string(r.writer.sources[0]->FindRecord(3, 0)->entry.number) +
                        " 0 R ]/Count 1 "),
              std::string::npos)
        << node;
  }
  // A kid that names nothing is dropped with its entry; the rest is written.
  {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 77 0 R] /Count 2 /MediaBox [0 0 10 10] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    b.ClassicXref("/Root 1 0 R");
    Rewrite r(b.Bytes(), true);
    ASSERT_EQ(RequireRewrite(r), "");
    const std::string node =
        ObjectText(r.output, r.writer.sources[0]->FindRecord(2, 0)->entry.number);
    EXPECT_NE(node.find("/Count 1 "), std::string::npos) << node;
  }
  // A page tree 400 levels deep fails instead of exhausting the stack.
  {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    const int depth = 400;
    for (int i = 0; i < depth; ++i) {
      const int n = 2 + i;
      b.Object(n, "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] /Count 1" +
                      (i ? " /Parent " + std::to_string(n - 1) + " 0 R" : "") + " >>");
    }
    b.Object(2 + depth, "<< /Type /Page /Parent " + std::to_string(1 + depth) + " 0 R >>");
    b.ClassicXref("/Root 1 0 R");
    pdfwrite::OpenedFile source(b.Bytes());
    LPDFWriter writer;
    auto* src = new LPDFWriterSource;
    LPDFDictionary* catalog = nullptr;
    source.file.LoadCatalog(&catalog);
    LPDFHolder<LPDFDictionary> hold(catalog);
    src->Attach(&source.file, catalog);
    writer.AddSource(src);
    LPDFHolder<LPDFObject> page = source.Load(2 + depth);
    LPDFDictionary* list[] = {static_cast<LPDFDictionary*>(page.Get())};
    LDefaultProgressHandler progress;
    ASSERT_EQ(src->CollectObjects(&progress, list, 1), 0);
    LPDFMemorySink out;
    EXPECT_FALSE(writer.WritePageTree(out));
  }
  // A field tree whose Kids lead back to an ancestor is written once and ends.
  {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 7 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 10 10] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    b.Object(4, "<< /T (a) /Kids [5 0 R] >>");
    b.Object(5, "<< /T (b) /Parent 4 0 R /Kids [4 0 R 6 0 R] >>");
    b.Object(6, "<< /T (c) /Parent 5 0 R /Subtype /Widget /Rect [0 0 1 1] >>");
    b.Object(7, "<< /Fields [4 0 R 6 0 R] /SigFlags 2 >>");
    b.ClassicXref("/Root 1 0 R");
    Rewrite r(b.Bytes(), true);
    ASSERT_EQ(RequireRewrite(r), "");
    ASSERT_NE(r.writer.acroFormNumber, 0u);
    // Each field object appears once in the file.
    for (int n : {4, 5, 6}) {
      const unsigned number = r.writer.sources[0]->FindRecord(n, 0)->entry.number;
      const std::string header = "\n" + std::to_string(number) + " 0 obj\n";
      const size_t first = r.output.find(header);
      ASSERT_NE(first, std::string::npos) << n;
      EXPECT_EQ(r.output.find(header, first + 1), std::string::npos) << n;
    }
  }
}

TEST(PDFStructure, DatesCarryTheLocalOffset) {
  const char* saved = getenv("TZ");
  const std::string old = saved ? saved : "";
  struct Case {
    const char* zone;
    const char* offset;
  };
  // POSIX zones count west of Greenwich as positive.
  for (const Case& c : {Case{"IST-5:30", "+05'30'"}, Case{"PST8", "-08'00'"},
                        Case{"UTC0", "+00'00'"}, Case{"NST3:30", "-03'30'"}}) {
    setenv("TZ", c.zone, 1);
    tzset();
    char date[64];
    LPDFWriter::FormatPDFDate(date);
    const std::string text = date;
    EXPECT_TRUE(IsPDFDate(text)) << text;
    EXPECT_EQ(text.substr(16), c.offset) << c.zone;
  }
  if (saved)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  // The producer text passes through the Windows-1252 table; a character outside it ends it.
  EXPECT_STREQ(LWinAnsiText("Caf\xC3\xA9 \xE2\x82\xAC 5").CStr(), "Caf\xE9 \x80 5");
  EXPECT_STREQ(LWinAnsiText("ab\xE4\xB8\xAD"
                            "cd")
                   .CStr(),
               "ab");
  const std::string longText(300, 'x');
  EXPECT_EQ(std::string(LWinAnsiText(longText.c_str()).CStr()), longText);
}
