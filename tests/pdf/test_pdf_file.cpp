// File and memory sources, the cross-reference index, cross-reference reading and object loading
// (also from object streams), checked on files built here and on a file written by qpdf.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using pdftest::PdfBuilder;

// A file opened on bytes (from memory or through a temporary file) with its cross-reference
// data read.
struct OpenedPdf {
  LPDFFile file;
  int xrefResult = -1;
  explicit OpenedPdf(const std::string& bytes) {
    EXPECT_TRUE(file.OpenMemory(bytes.data(), bytes.size()));
    LDefaultProgressHandler progress;
    xrefResult = file.ReadCrossReference(&progress);
  }
  LPDFHolder<LPDFObject> Resolve(int number, int generation = 0) {
    LPDFReference ref(&file, number, generation);
    return LPDFHolder<LPDFObject>(ref.Resolve());
  }
  int IntValue(int number) {
    LPDFHolder<LPDFObject> o = Resolve(number);
    if (!o || o->GetKind() != kPDFKindInteger) return -999;
    return static_cast<LPDFInteger*>(o.Get())->value;
  }
};

std::string Text(LPDFObject* o) {
  if (!o || (o->GetKind() != kPDFKindString && o->GetKind() != kPDFKindName)) return "<none>";
  LStringLongTemplate<char> s;
  static_cast<LPDFString*>(o)->GetTextString(s);
  return s.CStr();
}

// A small classic file: catalog, pages, one page and a few values.
PdfBuilder ClassicFile() {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.Object(4, "(Author name)");
  b.Object(5, "<< /Author 4 0 R /Title (The title) /Producer <FEFF00410042> >>");
  b.Object(6, "123");
  return b;
}

}  // namespace

TEST(PDFSources, ReadAndReadLine) {
  LPDFFile file;
  const std::string bytes = "ABCDEFG\nXY\r\nZ\rW";
  ASSERT_TRUE(file.OpenMemory(bytes.data(), bytes.size()));
  char line[16];
  EXPECT_EQ(file.ReadLine(line, 4), 4u);
  EXPECT_EQ(std::string(line, 4), "ABCD");
  EXPECT_EQ(file.GetData()[file.GetPosition()], 'X');
  EXPECT_EQ(file.ReadLine(line, 16), 2u);  // XY, CR LF consumed
  EXPECT_EQ(file.GetData()[file.GetPosition()], 'Z');
  EXPECT_EQ(file.ReadLine(line, 16), 1u);  // Z, CR consumed
  EXPECT_EQ(file.GetData()[file.GetPosition()], 'W');
  file.SetPosition(bytes.size() - 3);
  char buffer[100];
  EXPECT_EQ(file.Read(buffer, 100), 3u);
  EXPECT_EQ(file.Read(buffer, 100), 0u);
  EXPECT_EQ(file.ReadLine(line, 16), 0u);
  const std::string crlf = "\r\nX";
  ASSERT_TRUE(file.OpenMemory(crlf.data(), crlf.size()));
  EXPECT_EQ(file.ReadLine(line, 16), 0u);
  EXPECT_EQ(file.GetPosition(), 2u);
  file.SetPosition(1000);
  EXPECT_EQ(file.GetPosition(), crlf.size());
}

TEST(PDFSources, FileMappingOpensAndFails) {
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(dir.file("empty.pdf"), ""));
  LPDFFile file;
  EXPECT_FALSE(file.Open(dir.file("empty.pdf").c_str()));
  EXPECT_EQ(file.descriptor, -1);
  EXPECT_FALSE(file.Open(dir.file("missing.pdf").c_str()));
  EXPECT_FALSE(file.Open(dir.path().c_str()));  // a folder is no file
  PdfBuilder builder = ClassicFile();
  builder.ClassicXref("/Root 1 0 R");
  const std::string bytes = builder.Bytes();
  ASSERT_TRUE(qvtest::WriteFile(dir.file("a.pdf"), bytes));
  ASSERT_TRUE(file.Open(dir.file("a.pdf").c_str()));
  const int first = file.descriptor;
  EXPECT_GE(first, 0);
  // Opening again closes the first descriptor.
  ASSERT_TRUE(file.Open(dir.file("a.pdf").c_str()));
  EXPECT_EQ(file.GetSize(), bytes.size());
  EXPECT_EQ(memcmp(file.GetData(), bytes.data(), bytes.size()), 0);
  file.Close();
  EXPECT_EQ(file.GetData(), nullptr);
  EXPECT_EQ(file.GetSize(), 0u);

  // A writer holding an exclusive lock keeps the file from being opened; its descriptor is
  // close-on-exec once open.
  const int writer = open(dir.file("a.pdf").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(file.Open(dir.file("a.pdf").c_str()));
  flock(writer, LOCK_UN);
  close(writer);
  ASSERT_TRUE(file.Open(dir.file("a.pdf").c_str()));
  EXPECT_NE(fcntl(file.descriptor, F_GETFD) & FD_CLOEXEC, 0);
}

TEST(PDFXrefIndex, BlocksBucketsAndDuplicates) {
  LPDFXrefIndex index;
  EXPECT_EQ(index.GetMaxObjectNumber(), 0);
  index.InsertUncompressed(5, 0, 100);
  index.InsertUncompressed(5, 0, 200);  // the first entry stays
  index.InsertUncompressed(5, 1, 300);
  ASSERT_NE(index.Find(5, 0), nullptr);
  EXPECT_EQ(index.Find(5, 0)->GetOffset(), 100u);
  EXPECT_EQ(index.Find(5, 1)->GetOffset(), 300u);
  EXPECT_EQ(index.Find(5, 2), nullptr);
  EXPECT_EQ(index.Find(500, 0), nullptr);

  LPDFXrefIndex blocks;
  blocks.InsertUncompressed(150, 0, 1);
  blocks.InsertUncompressed(100, 0, 2);
  blocks.InsertUncompressed(120, 0, 3);
  blocks.InsertUncompressed(160, 0, 4);
  ASSERT_NE(blocks.blocks, nullptr);
  ASSERT_NE(blocks.blocks->next, nullptr);
  EXPECT_EQ(blocks.blocks->first, 150u);
  EXPECT_EQ(blocks.blocks->next->first, 100u);
  EXPECT_EQ(blocks.blocks->count, 2u);  // 150 and 160
  EXPECT_EQ(blocks.blocks->next->count, 2u);
  for (int n : {150, 100, 120, 160}) EXPECT_NE(blocks.Find(n, 0), nullptr) << n;
  EXPECT_EQ(blocks.GetMaxObjectNumber(), 160);

  // A full block takes no more; a further entry in its range goes elsewhere, and Find stops at
  // the first block that covers the number.
  LPDFXrefIndex full;
  for (int n = 0; n < 100; ++n) full.InsertUncompressed(n, 0, static_cast<uint64_t>(n));
  for (int n = 0; n < 100; ++n) full.InsertUncompressed(n, 1, 1000u + n);
  EXPECT_EQ(full.GetEntryCount(), 200u);
  EXPECT_EQ(full.Find(50, 0)->GetOffset(), 50u);
  EXPECT_EQ(full.Find(50, 1), nullptr);

  // Many entries stay quick to insert and find.
  LPDFXrefIndex large;
  for (int n = 1; n <= 200000; ++n) large.InsertUncompressed(n, 0, static_cast<uint64_t>(n) * 10);
  for (int n = 1; n <= 200000; n += 7) {
    ASSERT_NE(large.Find(n, 0), nullptr) << n;
    EXPECT_EQ(large.Find(n, 0)->GetOffset(), static_cast<uint64_t>(n) * 10) << n;
  }
  EXPECT_EQ(large.Find(0, 0), nullptr);
  EXPECT_EQ(large.Find(200001, 0), nullptr);
  EXPECT_EQ(large.Find(5, 1), nullptr);
  EXPECT_EQ(large.GetMaxObjectNumber(), 200000);

  // Blocks made out of order, with gaps between them.
  LPDFXrefIndex gaps;
  for (int first : {500, 100, 300, 1000000}) {
    for (int n = first; n < first + 60; n += 3) gaps.InsertUncompressed(n, 0, n + 1u);
  }
  for (int first : {500, 100, 300, 1000000}) {
    for (int n = first; n < first + 60; ++n) {
      const LPDFXrefIndexEntry* e = gaps.Find(n, 0);
      if ((n - first) % 3 == 0) {
        ASSERT_NE(e, nullptr) << n;
        EXPECT_EQ(e->GetOffset(), n + 1u);
      } else {
        EXPECT_EQ(e, nullptr) << n;
      }
    }
  }
  EXPECT_EQ(gaps.Find(250, 0), nullptr);
  EXPECT_EQ(gaps.Find(99, 0), nullptr);
}

TEST(PDFXref, ClassicTableCatalogAndInfo) {
  PdfBuilder b = ClassicFile();
  b.ClassicXref("/Root 1 0 R /Info 5 0 R");
  OpenedPdf pdf(b.Bytes());
  ASSERT_EQ(pdf.xrefResult, 0);
  EXPECT_EQ(pdf.file.trailers.size, 1u);
  EXPECT_EQ(pdf.file.GetMaxObjectNumber(), 6);
  LPDFDictionary* catalog = nullptr;
  ASSERT_TRUE(pdf.file.LoadCatalog(&catalog));
  LPDFHolder<LPDFDictionary> keep(catalog);
  LPDFName type;
  EXPECT_TRUE(catalog->GetName("Type", type));
  EXPECT_TRUE(type.EqualsText("Catalog"));
  pdf.file.ReadInfo();
  EXPECT_STREQ(pdf.file.title.CStr(), "The title");
  EXPECT_STREQ(pdf.file.producer.CStr(), "AB");
  EXPECT_TRUE(pdf.file.author.IsEmpty());  // indirect strings are not taken

  // Typed resolutions.
  LPDFReference pages(&pdf.file, 2, 0);
  LPDFHolder<LPDFDictionary> pagesDict(pages.ResolveDictionary());
  ASSERT_TRUE(pagesDict);
  int count = 0;
  EXPECT_TRUE(pagesDict->GetInt("Count", &count));
  EXPECT_EQ(count, 1);
  LPDFHolder<LPDFInteger> number(LPDFReference(&pdf.file, 6, 0).ResolveInteger());
  ASSERT_TRUE(number);
  EXPECT_EQ(number->value, 123);
  EXPECT_EQ(number->objectNumber, 6);
  LPDFHolder<LPDFReal> real(LPDFReference(&pdf.file, 6, 0).ResolveReal());
  ASSERT_TRUE(real);
  EXPECT_EQ(real->value, 123.0);
  LPDFHolder<LPDFString> word(LPDFReference(&pdf.file, 2, 0).ResolveWord());
  ASSERT_TRUE(word);
  EXPECT_TRUE(word->EqualsText("<<"));
  EXPECT_EQ(Text(pdf.Resolve(4).Get()), "Author name");
  EXPECT_FALSE(LPDFReference(&pdf.file, 2, 0).ResolveArray());  // not an array
  EXPECT_FALSE(LPDFReference(nullptr, 2, 0).Resolve());
  // The page's MediaBox through a typed getter on a resolved dictionary.
  LPDFHolder<LPDFDictionary> page(LPDFReference(&pdf.file, 3, 0).ResolveDictionary());
  double box[4];
  ASSERT_TRUE(page->GetRect(box, "MediaBox"));
  EXPECT_EQ(box[1], 792);
}

TEST(PDFXref, IncrementalUpdatesAndFallbacks) {
  PdfBuilder b = ClassicFile();
  const size_t first = b.ClassicXref("/Root 1 0 R");
  b.Object(6, "456");    // newer copy of object 6
  b.Object(7, "70", 1);  // only found by its header text
  b.UpdateXref({6}, "/Size 8 /Root 1 0 R", static_cast<long long>(first));
  OpenedPdf pdf(b.Bytes());
  ASSERT_EQ(pdf.xrefResult, 0);
  EXPECT_EQ(pdf.file.trailers.size, 2u);
  EXPECT_EQ(pdf.IntValue(6), 456);
  // 7 1 R is not indexed; the text search for its header decides.
  EXPECT_EQ(pdf.Resolve(7, 0).Get(), nullptr);
  EXPECT_STREQ(pdf.file.GetErrorText(), "This file is corrupted");
  EXPECT_EQ(static_cast<LPDFInteger*>(pdf.Resolve(7, 1).Get())->value, 70);
  // "1 0 obj" never matches inside "21 0 obj".
  PdfBuilder c;
  c.Object(21, "5");
  EXPECT_EQ(c.Bytes().find("21 0 obj") != std::string::npos, true);
  LPDFFile other;
  other.OpenMemory(c.Bytes().data(), c.Bytes().size());
  EXPECT_EQ(other.FindObjectText(1, 0), -1);
  EXPECT_EQ(other.FindObjectText(21, 0), static_cast<int64_t>(c.OffsetOf(21)));
  // Answers are remembered per object, and forgotten when other bytes are opened.
  for (int n = 0; n < 5000; ++n) EXPECT_EQ(other.FindObjectText(100000 + n, 0), -1);
  EXPECT_EQ(other.FindObjectText(21, 0), static_cast<int64_t>(c.OffsetOf(21)));
  const std::string moved = "%PDF-1.4\n% padding\n21 0 obj 5 endobj\n";
  other.OpenMemory(moved.data(), moved.size());
  EXPECT_EQ(other.FindObjectText(21, 0), static_cast<int64_t>(moved.find("21 0 obj")));
}

TEST(PDFXref, TableQuirks) {
  // A subsection "1 4" whose first line is the object-0 entry, and a subsection whose count
  // undercounts its lines.
  const std::string body =
      "%PDF-1.4\n1 0 obj 11 endobj\n2 0 obj 22 endobj\n3 0 obj 33 endobj\n4 0 obj 44 endobj\n"
      "5 0 obj 55 endobj\n";
  auto offset = [&](int n) {
    return static_cast<long long>(body.find(std::to_string(n) + " 0 obj"));
  };
  std::string text = body;
  const size_t xrefAt = text.size();
  text += "xref\n1 4\n0000000000 65535 f \n";
  for (int n = 1; n <= 3; ++n) text += pdftest::Format("%010lld 00000 n \n", offset(n));
  text += "4 1\n";
  for (int n = 4; n <= 5; ++n) text += pdftest::Format("%010lld 00000 n \n", offset(n));
  text += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
  text += std::string(3000, '\0');  // NUL padding after the end
  OpenedPdf pdf(text);
  ASSERT_EQ(pdf.xrefResult, 0);
  for (int n = 1; n <= 5; ++n) {
    ASSERT_NE(pdf.file.xref.Find(n, 0), nullptr) << n;
    EXPECT_EQ(pdf.file.xref.Find(n, 0)->GetOffset(), static_cast<uint64_t>(offset(n))) << n;
  }
  EXPECT_EQ(pdf.IntValue(3), 33);
  EXPECT_EQ(pdf.IntValue(5), 55);
}

TEST(PDFXref, RecoveryScanWithoutStartxref) {
  PdfBuilder b = ClassicFile();
  b.Stream(8, "", "5 0 obj (inside stream data) endobj");
  b.Object(6, "999");  // a second copy later in the file: the first stays
  b.Raw("trailer\n<< /Size 9 /Root 1 0 R >>\n%%EOF\n");
  for (const char* startxref : {"", "startxref\n0\n%%EOF\n", "startxref\n-5\n"}) {
    OpenedPdf pdf(b.Bytes() + startxref);
    ASSERT_EQ(pdf.xrefResult, 0) << startxref;
    EXPECT_EQ(pdf.IntValue(6), 999);  // the newest copy
    EXPECT_EQ(pdf.file.xref.Find(5, 0)->GetOffset(), b.OffsetOf(5));  // stream data skipped
    LPDFDictionary* catalog = nullptr;
    EXPECT_TRUE(pdf.file.LoadCatalog(&catalog));
    LPDFHolder<LPDFDictionary> keep(catalog);
  }
  OpenedPdf garbage(std::string("%PDF-1.4\nnothing here\n"));
  EXPECT_EQ(garbage.xrefResult, 2);
}

TEST(PDFXref, StartxrefPastTheEndFails) {
  OpenedPdf pdf(std::string("%PDF-1.4\nstartxref\n99999\n%%EOF\n"));
  EXPECT_EQ(pdf.xrefResult, 2);
  EXPECT_STREQ(pdf.file.GetErrorText(), "The PDF Document is corrupted");
}

TEST(PDFObjectStreams, CompressedObjectsLoadByNumber) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.ObjectStream(
      10, {{2, "<< /Type /Pages /Count 3 /Name (in stream) >>"}, {3, "[1 2 3 4 0 R]"}, {4, "42"}});
  b.Object(11, "77");
  const std::string data = "hello";
  b.Stream(12, "", data);
  const size_t catalogAt = b.OffsetOf(1);
  b.XrefStream(20,
               {{1, 1, static_cast<long long>(catalogAt), 0},
                {2, 2, 10, 0},
                {3, 2, 10, 1},
                {4, 2, 10, 2},
                {5, 2, 10, 7},  // beyond the stream's table
                {6, 2, 99, 0},  // its object stream is not indexed
                {10, 1, static_cast<long long>(b.OffsetOf(10)), 0},
                {11, 1, static_cast<long long>(b.OffsetOf(11)), 0},
                {12, 1, static_cast<long long>(b.OffsetOf(12)), 0}},
               "/Root 1 0 R");
  OpenedPdf pdf(b.Bytes());
  ASSERT_EQ(pdf.xrefResult, 0);
  LPDFHolder<LPDFObject> pages = pdf.Resolve(2);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->GetKind(), kPDFKindDictionary);
  EXPECT_EQ(pages->objectNumber, 2);
  int count = 0;
  EXPECT_TRUE(static_cast<LPDFDictionary*>(pages.Get())->GetInt("Count", &count));
  EXPECT_EQ(count, 3);
  LPDFHolder<LPDFArray> array(LPDFReference(&pdf.file, 3, 0).ResolveArray());
  ASSERT_TRUE(array);
  EXPECT_EQ(array->GetCount(), 4u);
  EXPECT_EQ(pdf.IntValue(4), 42);
  EXPECT_EQ(pdf.IntValue(11), 77);
  EXPECT_FALSE(pdf.Resolve(5));
  EXPECT_FALSE(pdf.Resolve(6));
  // The object stream is decoded once and kept.
  EXPECT_EQ(pdf.file.GetObjectStream(10), pdf.file.GetObjectStream(10));
  EXPECT_EQ(pdf.file.GetObjectStream(10)->GetObjectCount(), 3);
  // A compressed catalog's typed load; a stream loads with its data; a dictionary load of a
  // stream yields its dictionary.
  LPDFHolder<LPDFStream> stream(LPDFReference(&pdf.file, 12, 0).LoadStream());
  ASSERT_TRUE(stream);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->GetDecodedData()),
                        stream->GetDecodedLength()),
            data);
  LPDFHolder<LPDFDictionary> streamDict(LPDFReference(&pdf.file, 12, 0).ResolveDictionary());
  ASSERT_TRUE(streamDict);
  EXPECT_TRUE(streamDict->HasKey("Length"));
  EXPECT_FALSE(LPDFReference(&pdf.file, 2, 0).LoadStream());  // in an object stream
}

TEST(PDFObjectStreams, HostileFilesFailCleanly) {
  // An object stream said to live inside itself, a stream whose Length is itself, a Length that
  // points into the object stream being loaded, a huge N, a Prev that loops, zero-width rows.
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog >>");
  b.Stream(2, "/Type /ObjStm /N 1 /First 4", "3 0 7", "/Length 2 0 R");
  b.Stream(4, "/Type /ObjStm /N 2000000000 /First 4 /Filter /FlateDecode", "", "/Length 5 0 R");
  b.Object(6, "<< /Type /ObjStm /N 1 /First 4 /Length 7 0 R >>\nstream\n3 0 7\nendstream");
  b.XrefStream(30,
               {{1, 1, static_cast<long long>(b.OffsetOf(1)), 0},
                {2, 1, static_cast<long long>(b.OffsetOf(2)), 0},
                {3, 2, 2, 0},
                {5, 2, 6, 0},
                {6, 1, static_cast<long long>(b.OffsetOf(6)), 0},
                {7, 2, 6, 0},
                {8, 2, 8, 0}},  // an object stream that is itself compressed in itself
               "/Root 1 0 R");
  OpenedPdf pdf(b.Bytes());
  ASSERT_EQ(pdf.xrefResult, 0);
  // A Length that is the stream itself, or lies inside the object stream being loaded, cannot
  // be loaded; the data is then found by its "endstream".
  EXPECT_EQ(pdf.IntValue(3), 7);
  // Object 7 is said to be the first object of stream 6, whose own table lists 3 there.
  EXPECT_FALSE(pdf.Resolve(7));
  EXPECT_FALSE(pdf.Resolve(8));  // its object stream would be itself
  // An empty object stream holds nothing, whatever its N says.
  LPDFObjectStream* empty = pdf.file.GetObjectStream(4);
  EXPECT_TRUE(!empty || empty->offsets.size == 0);
  EXPECT_EQ(pdf.file.loadDepth, 0);

  // A huge N on a real object stream sizes nothing by itself.
  PdfBuilder n;
  n.Object(1, "<< /Type /Catalog >>");
  const std::string table = "2 0 ";
  n.Stream(3, "/Type /ObjStm /N 2000000000 /First 4 /Filter /FlateDecode",
           pdftest::Deflate(table + "99"));
  n.XrefStream(9,
               {{1, 1, static_cast<long long>(n.OffsetOf(1)), 0},
                {2, 2, 3, 0},
                {3, 1, static_cast<long long>(n.OffsetOf(3)), 0}},
               "/Root 1 0 R");
  OpenedPdf huge(n.Bytes());
  LPDFObjectStream* hugeStream = huge.file.GetObjectStream(3);
  ASSERT_NE(hugeStream, nullptr);
  EXPECT_LE(hugeStream->offsets.size, 8u);
  huge.Resolve(2);

  // Prev pointing back at its own section ends the chain.
  PdfBuilder loop = ClassicFile();
  const std::string before = loop.Bytes();
  const size_t at = before.size();
  loop.ClassicXref("/Root 1 0 R", static_cast<long long>(at));
  OpenedPdf looped(loop.Bytes());
  EXPECT_EQ(looped.xrefResult, 0);
  EXPECT_EQ(looped.IntValue(6), 123);

  // Thousands of chained cross-reference stream sections without Length, all running to one
  // "endstream" far away, are neither rescanned nor copied once per section.
  {
    std::string chain = "%PDF-1.5\n";
    long long previous = 0;
    for (int k = 1; k <= 3000; ++k) {
      const long long at = static_cast<long long>(chain.size());
      chain += std::to_string(k) + " 0 obj << /Type /XRef /Size 1 /W [1 1 1]";
      if (previous) chain += " /Prev " + std::to_string(previous);
      chain += " >>\nstream\n";
      previous = at;
    }
    chain += std::string(1 << 20, 'x') + "\nendstream\nendobj\nstartxref\n" +
             std::to_string(previous) + "\n%%EOF\n";
    OpenedPdf sections(chain);
    EXPECT_EQ(sections.xrefResult, 0);
    EXPECT_LE(sections.file.trailers.size, 3u);
  }

  // A cross-reference stream with zero-width rows and a huge Size fails at once; the recovery
  // scan then finds the objects and the stream's dictionary as the trailer.
  PdfBuilder zero;
  zero.Object(1, "<< /Type /Catalog >>");
  const size_t xrefAt = zero.Stream(2, "/Type /XRef /Size 2000000000 /W [0 0 0] /Root 1 0 R", "x");
  zero.Raw("startxref\n" + std::to_string(xrefAt) + "\n%%EOF\n");
  OpenedPdf zeroRows(zero.Bytes());
  EXPECT_EQ(zeroRows.xrefResult, 0);
  EXPECT_EQ(zeroRows.file.xref.GetEntryCount(), 2u);
  LPDFDictionary* zeroCatalog = nullptr;
  EXPECT_TRUE(zeroRows.file.LoadCatalog(&zeroCatalog));
  LPDFHolder<LPDFDictionary> keepZero(zeroCatalog);
  // An indirect W fails; an empty Index succeeds with nothing read.
  for (const char* entries : {"/W 3 0 R /Size 5", "/W [1 2 1] /Index [] /Size 5"}) {
    PdfBuilder w;
    w.Object(3, "[1 2 1]");
    const size_t wAt = w.Stream(4, std::string("/Type /XRef ") + entries, "abcd");
    w.Raw("startxref\n" + std::to_string(wAt) + "\n%%EOF\n");
    OpenedPdf wPdf(w.Bytes());
    EXPECT_EQ(wPdf.xrefResult, entries[3] == '3' ? 2 : 0) << entries;
  }
}

TEST(PDFObjectStreams, XrefStreamFieldsAndIndexPairs) {
  // W [1 2 1] with Index [10 2]: rows for objects 10 and 11.
  PdfBuilder b;
  b.Object(10, "10");
  b.Object(11, "11");
  std::string rows;
  for (int n : {10, 11}) {
    const size_t o = b.OffsetOf(n);
    rows += '\x01';
    rows += static_cast<char>((o >> 8) & 0xFF);
    rows += static_cast<char>(o & 0xFF);
    rows += '\x00';
  }
  const size_t at = b.Stream(12, "/Type /XRef /Size 12 /W [1 2 1] /Index [10 2]", rows);
  b.Raw("startxref\n" + std::to_string(at) + "\n%%EOF\n");
  OpenedPdf pdf(b.Bytes());
  ASSERT_EQ(pdf.xrefResult, 0);
  EXPECT_EQ(pdf.file.xref.GetEntryCount(), 2u);
  EXPECT_EQ(pdf.IntValue(10), 10);
  EXPECT_EQ(pdf.IntValue(11), 11);
}

TEST(PDFSources, MemoryAndFileSourcesAgree) {
  PdfBuilder b = ClassicFile();
  b.ObjectStream(7, {{8, "<< /K (v) >>"}, {9, "[/a /b]"}});
  b.ClassicXref("/Root 1 0 R");
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(dir.file("m.pdf"), b.Bytes()));
  LPDFFile mapped;
  ASSERT_TRUE(mapped.Open(dir.file("m.pdf").c_str()));
  LPDFFile memory;
  ASSERT_TRUE(memory.OpenMemory(b.Bytes().data(), b.Bytes().size()));
  LDefaultProgressHandler progress;
  ASSERT_EQ(mapped.ReadCrossReference(&progress), 0);
  ASSERT_EQ(memory.ReadCrossReference(&progress), 0);
  EXPECT_EQ(mapped.xref.GetEntryCount(), memory.xref.GetEntryCount());
  for (int n = 1; n <= mapped.GetMaxObjectNumber(); ++n) {
    LPDFHolder<LPDFObject> a(LPDFReference(&mapped, n, 0).Resolve());
    LPDFHolder<LPDFObject> m(LPDFReference(&memory, n, 0).Resolve());
    ASSERT_EQ(static_cast<bool>(a), static_cast<bool>(m)) << n;
    if (a) {
      EXPECT_EQ(a->GetKind(), m->GetKind()) << n;
    }
  }
}

// A PDF drawn by cairo, rewritten by qpdf with object streams and a cross-reference stream: the
// index must match qpdf's own listing, and every object must load by number.
TEST(PDFInterop, ReadsFileWrittenByQpdf) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  qvtest::TempDir dir;
  const std::string source = dir.file("cairo.pdf");
  cairo_surface_t* surface = cairo_pdf_surface_create(source.c_str(), 200, 100);
  cairo_t* cr = cairo_create(surface);
  for (int page = 0; page < 3; ++page) {
    cairo_set_source_rgb(cr, 0.2 * page, 0.5, 0.7);
    cairo_rectangle(cr, 10, 10, 100 + page * 10, 50);
    cairo_fill(cr);
    // An image as well, for an image XObject; text is left out so that no font machinery
    // (and its process-wide caches) comes into the test.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
    cairo_t* ic = cairo_create(image);
    cairo_set_source_rgb(ic, 1, 0.1 * page, 0);
    cairo_paint(ic);
    cairo_destroy(ic);
    cairo_set_source_surface(cr, image, 120, 20);
    cairo_paint(cr);
    cairo_surface_destroy(image);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);

  const std::string rewritten = dir.file("qpdf.pdf");
  qvtest::ToolResult r = qvtest::RunTool({qpdf, "--object-streams=generate", source, rewritten});
  ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
  qvtest::ToolResult xref = qvtest::RunTool({qpdf, "--show-xref", rewritten});
  ASSERT_EQ(xref.exitCode, 0) << xref.errorOutput;

  LPDFFile file;
  ASSERT_TRUE(file.Open(rewritten.c_str()));
  LDefaultProgressHandler progress;
  ASSERT_EQ(file.ReadCrossReference(&progress), 0);

  // Lines read "3/0: uncompressed; offset = 1234" or "4/0: compressed; stream = 2, index = 0".
  std::istringstream lines(xref.output);
  std::string line;
  int compressed = 0, checked = 0;
  while (std::getline(lines, line)) {
    int number = 0, generation = 0;
    long long a = 0, b = 0;
    if (sscanf(line.c_str(), "%d/%d: uncompressed; offset = %lld", &number, &generation, &a) == 3) {
      const LPDFXrefIndexEntry* e = file.xref.Find(number, generation);
      ASSERT_NE(e, nullptr) << line;
      EXPECT_EQ(e->type, LPDFXrefIndexEntry::kUncompressed) << line;
      EXPECT_EQ(e->GetOffset(), static_cast<uint64_t>(a)) << line;
    } else if (sscanf(line.c_str(), "%d/%d: compressed; stream = %lld, index = %lld", &number,
                      &generation, &a, &b) == 4) {
      const LPDFXrefIndexEntry* e = file.xref.Find(number, generation);
      ASSERT_NE(e, nullptr) << line;
      EXPECT_EQ(e->type, LPDFXrefIndexEntry::kCompressed) << line;
      EXPECT_EQ(e->streamNumber, a) << line;
      EXPECT_EQ(e->streamIndex, b) << line;
      ++compressed;
    } else {
      continue;
    }
    LPDFHolder<LPDFObject> o(LPDFReference(&file, number, generation).Resolve());
    EXPECT_TRUE(o) << line;
    ++checked;
  }
  EXPECT_GT(compressed, 0);
  EXPECT_GT(checked, 5);

  // The catalog (in an object stream) leads to three pages.
  LPDFDictionary* catalog = nullptr;
  ASSERT_TRUE(file.LoadCatalog(&catalog));
  LPDFHolder<LPDFDictionary> keep(catalog);
  LPDFObject* pagesRef = catalog->GetNoRef("Pages");
  ASSERT_TRUE(pagesRef && pagesRef->GetKind() == kPDFKindReference);
  LPDFHolder<LPDFDictionary> pages(static_cast<LPDFReference*>(pagesRef)->ResolveDictionary());
  ASSERT_TRUE(pages);
  int count = 0;
  EXPECT_TRUE(pages->GetInt("Count", &count));
  EXPECT_EQ(count, 3);
  // qpdf's view of the page tree root agrees.
  qvtest::ToolResult shown =
      qvtest::RunTool({qpdf, "--show-object=" + std::to_string(pagesRef->objectNumber), rewritten});
  EXPECT_NE(shown.output.find("/Count 3"), std::string::npos) << shown.output;
}

// Every prefix of a file (and copies with bytes overwritten) reads without a crash, a hang or a
// leak: whatever loads, loads; the rest is null.
TEST(PDFObjectStreams, TruncatedAndDamagedFilesNeverCrash) {
  PdfBuilder b = ClassicFile();
  b.ObjectStream(7, {{8, "<< /K (v) /A [1 2 3] >>"}, {9, "[/a /b 8 0 R]"}});
  const size_t streamAt = b.OffsetOf(7);
  b.XrefStream(10,
               {{1, 1, static_cast<long long>(b.OffsetOf(1)), 0},
                {2, 1, static_cast<long long>(b.OffsetOf(2)), 0},
                {3, 1, static_cast<long long>(b.OffsetOf(3)), 0},
                {7, 1, static_cast<long long>(streamAt), 0},
                {8, 2, 7, 0},
                {9, 2, 7, 1}},
               "/Root 1 0 R");
  const std::string whole = b.Bytes();
  auto exercise = [](const std::string& bytes) {
    LPDFFile file;
    if (!file.OpenMemory(bytes.data(), bytes.size())) return;
    LDefaultProgressHandler progress;
    file.ReadCrossReference(&progress);
    LPDFDictionary* catalog = nullptr;
    file.LoadCatalog(&catalog);
    LPDFHolder<LPDFDictionary> keep(catalog);
    file.ReadInfo();
    for (int n = 1; n <= 12; ++n) {
      LPDFHolder<LPDFObject> o(LPDFReference(&file, n, 0).Resolve());
      LPDFHolder<LPDFDictionary> d(LPDFReference(&file, n, 0).ResolveDictionary());
      LPDFHolder<LPDFStream> s(LPDFReference(&file, n, 0).LoadStream());
    }
    EXPECT_EQ(file.loadDepth, 0);
    EXPECT_EQ(file.GetObjectContext(), nullptr);
  };
  for (size_t cut = 1; cut < whole.size(); cut += 7) exercise(whole.substr(0, cut));
  uint32_t seed = 12345;
  for (int round = 0; round < 300; ++round) {
    std::string damaged = whole;
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1103515245u + 12345u;
      const size_t at = (seed >> 8) % damaged.size();
      seed = seed * 1103515245u + 12345u;
      const char bytes[] = {'[', ']', '<', '>', '(', ')', '0', '9', ' ', '\0', '/', '#'};
      damaged[at] = bytes[(seed >> 8) % sizeof bytes];
    }
    exercise(damaged);
  }
}
