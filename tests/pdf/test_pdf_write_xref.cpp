// Object streams and the end of a written file: the builder's limits, object streams read back
// through our own loader and checked by qpdf, cross-reference streams (ranges, field widths,
// Size) and classic tables.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/pdf/PdfWriteHelpers.h"

using pdfwrite::DeepEqual;
using pdfwrite::ParseContext;

namespace {

// The first poll already reports a cancel, so a result of 1 shows that the writer polled at least
// once before finishing its work.
class CancellingProgress : public LDefaultProgressHandler {
 public:
  bool IsCancelled() override { return true; }
};

// The length is passed explicitly because compressed data may hold zero bytes, which would end a
// plain C string early.
std::string Text(const LPDFMemorySink& sink) {
  return std::string(reinterpret_cast<const char*>(sink.GetData()), sink.GetSize());
}

// streamNumber keeps its default, which the row checks below read as zero, meaning an object
// written directly at a file offset.
LPDFXrefEntry Direct(uint32_t number, uint64_t offset) {
  LPDFXrefEntry e;
  e.number = number;
  e.position = offset;
  return e;
}

// position has two meanings: a file offset when streamNumber is zero, and here the object's index
// within the object stream that holds it.
LPDFXrefEntry Packed(uint32_t number, uint32_t stream, uint64_t index) {
  LPDFXrefEntry e;
  e.number = number;
  e.position = index;
  e.streamNumber = stream;
  return e;
}

// The parts of a written cross-reference stream.
struct XrefStream {
  // Text from "<<" up to and including ">>", so keys can be searched without touching the binary
  // data.
  std::string dict;
  // Rows after inflating, packed end to end with no separators; each is w[0] + w[1] + w[2] bytes
  // long.
  std::vector<uint8_t> rows;
  int w[3] = {0, 0, 0};
  int size = 0;
  std::string index;  // the text inside "/Index [...]", empty without one
};

// Parses by exact text, so the spacing of "/W [", "/Size ", "/Index [" and "/Length " and the CR
// LF pairs around "stream" must match what the writer emits. start has to be the offset of the
// stream object itself, since the first "<<" after it is taken as its dictionary.
XrefStream ReadXrefStream(const std::string& file, uint64_t start) {
  XrefStream x;
  const size_t open = file.find("<<", start);
  const size_t streamAt = file.find(">>\r\nstream\r\n", open);
  x.dict = file.substr(open, streamAt + 2 - open);
  sscanf(x.dict.c_str() + x.dict.find("/W ["), "/W [%d %d %d]", &x.w[0], &x.w[1], &x.w[2]);
  sscanf(x.dict.c_str() + x.dict.find("/Size "), "/Size %d", &x.size);
  // The text is kept exactly as written, trailing space included, which is why the expected values
  // below look like "1 2 4 2 ".
  const size_t index = x.dict.find("/Index [");
  if (index != std::string::npos)
    x.index = x.dict.substr(index + 8, x.dict.find(']', index) - index - 8);
  size_t length = 0;
  sscanf(x.dict.c_str() + x.dict.find("/Length "), "/Length %zu", &length);
  // The marker found at streamAt is 12 characters long: ">>", CR LF, "stream", CR LF. Adding 12
  // therefore lands on the first compressed byte.
  const std::string packed = file.substr(streamAt + 12, length);
  // One MiB is the output limit on the way in; uncompress replaces it with the real size, and the
  // vector is then cut down to that.
  uLongf unpacked = 1 << 20;
  x.rows.resize(unpacked);
  uncompress(x.rows.data(), &unpacked, reinterpret_cast<const Bytef*>(packed.data()),
             packed.size());
  x.rows.resize(unpacked);
  return x;
}

// Reads a big-endian number: the bytes 01 2C give 1 * 256 + 44 = 300. A width of 0 reads nothing
// and yields 0, which the row checks rely on when the third field is absent.
uint64_t Field(const std::vector<uint8_t>& rows, size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | rows[at + i];
  return v;
}

// Writes padding to reach offset and then the end of a file for the entries.
std::string EndOfFile(std::vector<LPDFXrefEntry> list, int lastIssued, bool stream,
                      uint64_t* start = nullptr, int* result = nullptr) {
  LPDFMemorySink out;
  // These 9 bytes put the cross-reference data at offset 9. They are also needed because an empty
  // sink is refused, as the failure test shows.
  out.Write("%PDF-1.5\n", 9);
  LVector<LPDFXrefEntry> entries;
  for (const LPDFXrefEntry& e : list) entries.Add(e);
  LPDFRenumberContext renumber;
  renumber.lastNumber = lastIssued;
  LPDFDeflater zlib;
  // Must be taken before the write, because the offset moves on as the table is written.
  if (start) *start = out.GetOffset();
  // The last argument picks the format: with a deflater a cross-reference stream is written, with
  // null a classic table. Entries 1 and 2 serve as Root and Info; their offset of 9 is not what
  // the rows show, as those come from the list.
  const int r = WriteXrefAndTrailer(nullptr, out, entries, renumber, Direct(1, 9), Direct(2, 9),
                                    stream ? &zlib : nullptr);
  if (result) *result = r;
  return Text(out);
}

}  // namespace

TEST(PDFObjectStreamWriting, BuilderLimitsAndEligibility) {
  ParseContext parse;
  LPDFObjectStreamBuilder builder;
  EXPECT_FALSE(builder.IsOpen());
  LPDFHolder<LPDFObject> value = parse.Parse("<< /A (x) >>");
  // The builder takes the number from the object, and refuses one that has none, so it must be set
  // before Add.
  value->objectNumber = 7;
  LPDFXrefEntry entry;
  EXPECT_FALSE(builder.Add(value.Get(), nullptr, &entry));  // no stream open
  builder.Start(40);
  ASSERT_TRUE(builder.Add(value.Get(), nullptr, &entry));
  EXPECT_EQ(entry.number, 7u);
  EXPECT_EQ(entry.position, 0u);
  EXPECT_EQ(entry.streamNumber, 40u);
  EXPECT_EQ(builder.Count(), 1u);

  // Streams, the encryption dictionary, unnumbered objects and values that cannot be written
  // are refused, and leave the stream as it was.
  LPDFHolder<LPDFObject> standard = parse.Parse("<< /Filter /Standard /V 2 >>");
  standard->objectNumber = 8;
  // The two valid integers come before the reference with a negative number, so a refusal may come
  // after part of the array was written. The body size check below would catch leftover bytes.
  LPDFHolder<LPDFObject> broken = parse.Parse("[1 2 -3 0 R]");
  broken->objectNumber = 9;
  LPDFHolder<LPDFObject> unnumbered = parse.Parse("(text)");
  LPDFHolder<LPDFStream> stream(new LPDFStream);
  stream->objectNumber = 10;
  // Taken after one successful add, so both the count and the body must still match that state
  // once the four refusals are done.
  const uint64_t size = builder.body.GetSize();
  for (LPDFObject* o :
       {standard.Get(), broken.Get(), unnumbered.Get(), static_cast<LPDFObject*>(stream.Get())})
    EXPECT_FALSE(builder.Add(o, nullptr, &entry));
  EXPECT_FALSE(IsObjectStreamEligible(stream.Get()));
  EXPECT_FALSE(IsObjectStreamEligible(standard.Get()));
  EXPECT_TRUE(IsObjectStreamEligible(value.Get()));
  EXPECT_EQ(builder.Count(), 1u);
  EXPECT_EQ(builder.body.GetSize(), size);

  // Fullness is tested before an add: a stream takes 65,536 objects.
  LPDFHolder<LPDFObject> number(new LPDFInteger(5));
  // The same object is added again and again under number 11: the builder counts adds and does not
  // look for duplicates. Starting from a count of 1, the loop stops at 65,535, one short of the
  // limit.
  number->objectNumber = 11;
  while (builder.Count() < 65535) ASSERT_TRUE(builder.Add(number.Get(), nullptr, &entry));
  EXPECT_FALSE(builder.IsFull());
  ASSERT_TRUE(builder.Add(number.Get(), nullptr, &entry));
  // Indexes start at zero, so the 65,536th object has index 65,535.
  EXPECT_EQ(entry.position, 65535u);
  EXPECT_TRUE(builder.IsFull());
  builder.Reset();
  EXPECT_FALSE(builder.IsOpen());
  EXPECT_EQ(builder.Count(), 0u);

  // Nothing to write, or no zlib: failure.
  LPDFMemorySink out;
  LPDFDeflater zlib;
  EXPECT_EQ(WriteObjectStream(builder, nullptr, out, &zlib), 2);
  // Reset closed the builder, so it needs a new Start and at least one object before the next two
  // failures can be blamed on the missing deflater and on the cancel.
  builder.Start(3);
  ASSERT_TRUE(builder.Add(value.Get(), nullptr, &entry));
  EXPECT_EQ(WriteObjectStream(builder, nullptr, out, nullptr), 2);
  CancellingProgress cancel;
  EXPECT_EQ(WriteObjectStream(builder, &cancel, out, &zlib), 1);
}

// Objects 1 to 4 are written directly and 5 to 11 go into object stream 20. The page's resources
// are object 5, which points to font 6, so a reader must open the object stream to resolve the
// page.
TEST(PDFObjectStreamWriting, WrittenStreamsReadBackAndPassQpdf) {
  ParseContext parse;
  LPDFMemorySink out;
  ASSERT_TRUE(WritePDFHeader(out, 1, 5));
  LVector<LPDFXrefEntry> entries;
  auto direct = [&](uint32_t number, const char* text) {
    // The offset is recorded before the object is written, so it names the object's first byte.
    entries.Add(Direct(number, out.GetOffset()));
    ASSERT_TRUE(WriteRawObject(out, number, text));
  };
  direct(1, "<</Type /Catalog /Pages 2 0 R >>");
  direct(2, "<</Type /Pages /Kids [3 0 R ] /Count 1 >>");
  direct(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources 5 0 R >>");
  direct(4, "<</Producer (test)>>");

  const std::vector<std::string> texts = {
      "<< /Font << /F1 6 0 R >> /ProcSet [/PDF /Text] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "(a string with \\(parens\\), a \\\\ and \\r a CR)",
      "/Name#20with#23escapes",
      "[1 2.5 -0.00048828125 [true false null] << /K <00ff> >>]",
      "123",
      "<FEFF00E9>",
  };
  // The originals are kept alive past the write because each is compared later with the object
  // read back.
  std::vector<LPDFHolder<LPDFObject>> originals;
  LPDFObjectStreamBuilder builder;
  builder.Start(20);
  for (size_t i = 0; i < texts.size(); ++i) {
    originals.push_back(parse.Parse(texts[i]));
    originals.back()->objectNumber = static_cast<int32_t>(5 + i);
    LPDFXrefEntry entry;
    ASSERT_TRUE(builder.Add(originals.back().Get(), nullptr, &entry)) << texts[i];
    entries.Add(entry);
  }
  LPDFDeflater zlib;
  // The object stream is itself an ordinary direct object, so its own entry needs the offset from
  // before it was written.
  const uint64_t streamAt = out.GetOffset();
  ASSERT_EQ(WriteObjectStream(builder, nullptr, out, &zlib), 0);
  entries.Add(Direct(20, streamAt));
  LPDFRenumberContext renumber;
  // The cross-reference stream takes the number after the last one issued, here 21, so this must
  // cover the object stream's number 20.
  renumber.lastNumber = 20;
  ASSERT_EQ(WriteXrefAndTrailer(nullptr, out, entries, renumber, Direct(1, 1), Direct(4, 1), &zlib),
            0);
  const std::string file = Text(out);
  EXPECT_NE(file.find("20 0 obj\n<</Type/ObjStm/Filter /FlateDecode /Length "), std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 7), "%%EOF\r\n");

  // Our own loader reads every object back, those inside the object stream included.
  pdfwrite::OpenedFile reread(file);
  ASSERT_EQ(reread.xref, 0);
  // The loader comparison comes before the qpdf lookup, so it runs whether or not the tool is
  // found.
  for (size_t i = 0; i < texts.size(); ++i) {
    LPDFHolder<LPDFObject> back = reread.Load(static_cast<int>(5 + i));
    std::string why;
    EXPECT_TRUE(DeepEqual(originals[i].Get(), back.Get(), &why)) << texts[i] << ": " << why;
  }

  QV_REQUIRE_TOOL(qpdf, "qpdf");
  EXPECT_EQ(pdfwrite::QpdfCheck(qpdf, file), "");
  // qpdf's view of the cross-reference data agrees with what was written.
  qvtest::TempDir dir;
  qvtest::WriteFile(dir.file("x.pdf"), file);
  qvtest::ToolResult xref = qvtest::RunTool({qpdf, "--show-xref", dir.file("x.pdf")});
  ASSERT_EQ(xref.exitCode, 0) << xref.errorOutput;
  std::map<int, std::string> seen;
  std::istringstream lines(xref.output);
  // atoi stops at the slash, so a line such as "5/0: compressed; ..." is stored under 5.
  for (std::string line; std::getline(lines, line);) seen[atoi(line.c_str())] = line;
  for (const LPDFXrefEntry& e : entries) {
    // For object 5, the first one packed, this builds "5/0: compressed; stream = 20, index = 0".
    // An object qpdf did not list gives an empty string from the map and fails the comparison.
    const std::string expected =
        e.streamNumber
            ? std::to_string(e.number) +
                  "/0: compressed; stream = " + std::to_string(e.streamNumber) +
                  ", index = " + std::to_string(e.position)
            : std::to_string(e.number) + "/0: uncompressed; offset = " + std::to_string(e.position);
    EXPECT_EQ(seen[static_cast<int>(e.number)], expected);
  }
}

TEST(PDFXrefOutput, StreamRangesWidthsAndSize) {
  struct Case {
    const char* what;
    std::vector<LPDFXrefEntry> entries;
    int lastIssued;
    int w2, w3, size;
    const char* index;  // "" when the default index serves
  };
  // In the first case the stream starts at offset 9 and takes number 4, so Size is 5 and every
  // offset fits one byte. In the second, number 3 is a gap and the stream is number 5, giving the
  // ranges 1-2 and 4-5. An offset of 70,000 needs three bytes, and an index of 300 needs two. The
  // third width is 0 when every index is 0.
  const std::vector<Case> cases = {
      {"numbers 1 to 3 all written", {Direct(1, 10), Direct(2, 20), Direct(3, 30)}, 3, 1, 0, 5, ""},
      {"a number issued but never written",
       {Direct(1, 10), Direct(2, 20), Direct(4, 40)},
       4,
       1,
       0,
       6,
       "1 2 4 2 "},
      {"an offset of 70,000", {Direct(1, 70000), Packed(2, 3, 0), Direct(3, 30)}, 3, 3, 0, 5, ""},
      {"indexes inside a stream",
       {Packed(2, 1, 0), Packed(3, 1, 300), Direct(1, 10)},
       3,
       1,
       2,
       5,
       ""},
      {"a listed twice and unnumbered entries",
       {Direct(2, 20), Direct(1, 10), Direct(2, 99), LPDFXrefEntry()},
       2,
       1,
       0,
       4,
       ""},
      {"no object 1", {Direct(2, 20), Direct(3, 30)}, 3, 1, 0, 5, "2 3 "},
  };
  for (const Case& c : cases) {
    uint64_t start = 0;
    int result = -1;
    const std::string file = EndOfFile(c.entries, c.lastIssued, true, &start, &result);
    ASSERT_EQ(result, 0) << c.what;
    const XrefStream x = ReadXrefStream(file, start);
    EXPECT_EQ(x.w[0], 1) << c.what;
    EXPECT_EQ(x.w[1], c.w2) << c.what;
    EXPECT_EQ(x.w[2], c.w3) << c.what;
    EXPECT_EQ(x.size, c.size) << c.what;
    EXPECT_EQ(x.index, c.index) << c.what;
    EXPECT_NE(x.dict.find("/Root 1 0 R /Info 2 0 R/Type/XRef/Filter /FlateDecode"),
              std::string::npos)
        << x.dict;
    EXPECT_EQ(x.dict.find("/Encrypt"), std::string::npos);
    EXPECT_EQ(x.dict.find("/ID"), std::string::npos);
    // Rows: object 0 first when there is no index, then one per entry; the stream lists itself.
    const int row = 1 + x.w[1] + x.w[2];
    // The map sorts by number, the order the rows must have, whatever order the list came in. Only
    // the first entry for a number counts: object 2 keeps offset 20, not 99.
    std::map<uint32_t, LPDFXrefEntry> expected;
    for (const LPDFXrefEntry& e : c.entries)
      if (e.IsValid() && !expected.count(e.number)) expected[e.number] = e;
    const uint32_t self = static_cast<uint32_t>(c.lastIssued + 1);
    expected[self] = Direct(self, start);
    // For the first case this is (4 + 1) * 2 = 10 bytes: three objects, the stream itself and
    // object 0, at two bytes a row.
    ASSERT_EQ(x.rows.size(), (expected.size() + (x.index.empty() ? 1 : 0)) * row) << c.what;
    size_t at = 0;
    if (x.index.empty()) {
      EXPECT_EQ(x.rows[0], 0);
      EXPECT_EQ(Field(x.rows, 1, x.w[1] + x.w[2]), 0u);
      at = row;
    }
    for (const auto& [number, e] : expected) {
      EXPECT_EQ(x.rows[at], e.streamNumber ? 2 : 1) << c.what << " object " << number;
      // The fields swap roles by type. A direct object stores its offset here and 0 in the third
      // field; a packed one stores its stream's number here and its index in the third.
      EXPECT_EQ(Field(x.rows, at + 1, x.w[1]), e.streamNumber ? e.streamNumber : e.position);
      EXPECT_EQ(Field(x.rows, at + 1 + x.w[1], x.w[2]), e.streamNumber ? e.position : 0);
      at += row;
    }
    // The tail names where the stream starts.
    EXPECT_EQ(file.substr(file.rfind("startxref")),
              "startxref\r\n" + std::to_string(start) + "\r\n%%EOF\r\n");
  }
  // Zero still takes one byte here, so the third width of 0 seen in the cases above is not simply
  // this function's result for a largest index of 0.
  EXPECT_EQ(XrefFieldWidth(0), 1u);
  EXPECT_EQ(XrefFieldWidth(255), 1u);
  EXPECT_EQ(XrefFieldWidth(65535), 2u);
  EXPECT_EQ(XrefFieldWidth(16777215), 3u);
  EXPECT_EQ(XrefFieldWidth(4294967295ull), 4u);
  // 2 to the power 40 needs 41 bits, one more than five bytes hold.
  EXPECT_EQ(XrefFieldWidth(1ull << 40), 6u);
  EXPECT_EQ(XrefFieldWidth(~0ull), 8u);
}

// The entries are given out of order and must come out sorted. Rows end in CR LF to make exactly
// 20 bytes each, the fixed length the format requires so that readers can seek to a row.
TEST(PDFXrefOutput, ClassicTables) {
  uint64_t start = 0;
  int result = -1;
  std::string file =
      EndOfFile({Direct(3, 300), Direct(1, 100), Direct(2, 200)}, 3, false, &start, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(
      file.substr(start),
      "xref\r\n0 4\r\n0000000000 65535 f\r\n0000000100 00000 n\r\n0000000200 00000 n\r\n"
      "0000000300 00000 n\r\ntrailer\r\n<</Size 4 /Root 1 0 R /Info 2 0 R>>\r\nstartxref\r\n" +
          std::to_string(start) + "\r\n%%EOF\r\n");

  // Gaps start new subsections; a table that does not start at object 1 lists object 0 alone.
  file = EndOfFile({Direct(1, 100), Direct(2, 200), Direct(5, 500)}, 6, false, &start, &result);
  ASSERT_EQ(result, 0);
  EXPECT_NE(file.find("xref\r\n0 3\r\n0000000000 65535 f\r\n0000000100 00000 n\r\n"
                      "0000000200 00000 n\r\n5 1\r\n0000000500 00000 n\r\ntrailer\r\n<</Size 7 "),
            std::string::npos)
      << file;
  file = EndOfFile({Direct(2, 200), Direct(3, 300)}, 3, false, &start, &result);
  ASSERT_EQ(result, 0);
  EXPECT_NE(file.find("xref\r\n0 1\r\n0000000000 65535 f\r\n2 2\r\n0000000200 00000 n\r\n"),
            std::string::npos)
      << file;
}

TEST(PDFXrefOutput, FailuresAndCancellation) {
  int result = -1;
  // An empty list and a list holding only an invalid entry are both failures, in the stream format
  // and the classic one respectively.
  EndOfFile({}, 0, true, nullptr, &result);
  EXPECT_EQ(result, 2);
  EndOfFile({LPDFXrefEntry()}, 0, false, nullptr, &result);
  EXPECT_EQ(result, 2);

  LPDFMemorySink empty;
  LVector<LPDFXrefEntry> entries;
  entries.Add(Direct(1, 10));
  LPDFRenumberContext renumber;
  LPDFDeflater zlib;
  // Nothing written yet: there is no place for the table.
  EXPECT_EQ(
      WriteXrefAndTrailer(nullptr, empty, entries, renumber, Direct(1, 9), Direct(2, 9), &zlib), 2);
  // One byte removes the empty-sink failure, leaving the invalid Root entry as the reason for the
  // next result.
  empty.Write("x", 1);
  EXPECT_EQ(
      WriteXrefAndTrailer(nullptr, empty, entries, renumber, LPDFXrefEntry(), Direct(2, 9), &zlib),
      2);

  // A cancel is seen every 1,000 rows.
  for (bool stream : {true, false}) {
    LPDFMemorySink out;
    out.Write("x", 1);
    LVector<LPDFXrefEntry> many;
    // 1,500 entries are enough to pass the first check at 1,000 rows in either format.
    for (uint32_t n = 1; n <= 1500; ++n) many.Add(Direct(n, n * 10));
    LPDFRenumberContext numbers;
    numbers.lastNumber = 1500;
    CancellingProgress cancel;
    EXPECT_EQ(WriteXrefAndTrailer(&cancel, out, many, numbers, Direct(1, 9), Direct(2, 9),
                                  stream ? &zlib : nullptr),
              1);
  }
}

// With 65,540 integers the first object stream fills at 65,536 and the remaining 4 go into a
// second one. The body writer has to open that second stream by itself and report both in
// extraEntries.
TEST(PDFObjectStreamWriting, BodyOpensANewStreamWhenFull) {
  LPDFWriter writer;
  auto* source = new LPDFWriterSource;
  ASSERT_TRUE(writer.AddSource(source));
  const int count = 65540;
  // One slot more than the integers, for the stream object that takes number count + 1.
  ASSERT_TRUE(source->SizeObjectTable(count + 1));
  for (int n = 1; n <= count; ++n) {
    auto* value = new LPDFInteger(n);
    value->objectNumber = n;
    ASSERT_TRUE(source->RecordObject(value, 0));
  }
  // A stream object is always written directly.
  LPDFFile file;
  file.OpenMemory(" ", 1);
  const std::string text = "<< /Length 3 >>\nstream\nabc\nendstream";
  auto* stream = new LPDFStream(&file);
  stream->objectNumber = count + 1;
  ASSERT_TRUE(stream->LoadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(source->RecordObject(stream, 0));
  writer.compress = true;
  writer.ResetOutputState();
  LPDFMemorySink out;
  // Gives every direct object an offset above zero, which the check on the stream object's
  // position depends on.
  out.Write("%PDF-1.5\n", 9);
  ASSERT_EQ(writer.WriteBody(nullptr, out), 0);
  ASSERT_EQ(writer.extraEntries.Size(), 2u);
  const LPDFXrefEntry& first = writer.extraEntries[0];
  const LPDFXrefEntry& second = writer.extraEntries[1];
  EXPECT_EQ(first.number, 1u);  // opened before its first object was numbered
  // Records are looked up by source number: 65,536 is the last object to fit in the first stream,
  // and 65,537 must start the second at index 0.
  const LPDFWriterRecord* last = source->GetRecord(65536);
  EXPECT_EQ(last->entry.streamNumber, first.number);
  EXPECT_EQ(last->entry.position, 65535u);
  const LPDFWriterRecord* next = source->GetRecord(65537);
  EXPECT_EQ(next->entry.streamNumber, second.number);
  EXPECT_EQ(next->entry.position, 0u);
  const LPDFWriterRecord* direct = source->GetRecord(count + 1);
  EXPECT_EQ(direct->entry.streamNumber, 0u);
  // Zero for streamNumber together with a real offset shows the object was written outside both
  // object streams, even though compress is on.
  EXPECT_GT(direct->entry.position, 0u);
  const std::string written = Text(out);
  EXPECT_NE(written.find("/N 65536 "), std::string::npos);
  EXPECT_NE(written.find("/N 4 "), std::string::npos);

  // A cancel during the body gives 1.
  LPDFWriter again;
  auto* copy = new LPDFWriterSource;
  again.AddSource(copy);
  copy->SizeObjectTable(300);
  for (int n = 1; n <= 300; ++n) {
    auto* value = new LPDFInteger(n);
    value->objectNumber = n;
    copy->RecordObject(value, 0);
  }
  CancellingProgress cancel;
  LPDFMemorySink cancelled;
  cancelled.Write("x", 1);
  EXPECT_EQ(again.WriteBody(&cancel, cancelled), 1);
}
