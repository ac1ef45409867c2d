// Object serialisation: the text forms of every kind, renumbering while writing, the pieces of
// indirect objects and streams, and round trips through our own parser (also under a locale with
// a decimal comma).
#include <fcntl.h>
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "tests/pdf/PdfWriteHelpers.h"

using pdfwrite::DeepEqual;
using pdfwrite::ParseContext;
using pdfwrite::Serialize;

namespace {

LPDFHolder<LPDFObject> Own(LPDFObject* object) { return LPDFHolder<LPDFObject>(object); }

LPDFString* Literal(const std::string& bytes) {
  auto* s = new LPDFString;
  s->SetBytes(bytes.data(), bytes.size(), false);
  return s;
}

LPDFName* Name(const std::string& bytes) {
  auto* n = new LPDFName;
  n->SetBytes(bytes.data(), bytes.size(), false);
  n->valid = 1;
  return n;
}

// A source whose table copies the objects numbered in copied (generation 0).
struct CopyingSource {
  LPDFWriterSource source;
  LPDFRenumberContext context;
  CopyingSource(int highest, const std::vector<int>& copied) {
    source.SizeObjectTable(highest);
    for (int n : copied) {
      auto* o = new LPDFNull;
      o->objectNumber = n;
      o->generation = 0;
      source.RecordObject(o, 0);
    }
    context.source = &source;
  }
};

}  // namespace

TEST(PDFSerialize, TextFormsOfEveryKind) {
  ParseContext parse;
  struct Case {
    LPDFObject* object;
    const char* expected;
  };
  auto* hex = new LPDFString;
  hex->SetBytes("0A1b", 4, true);
  auto* noText = new LPDFString(nullptr);
  const std::vector<Case> cases = {
      {Name("A B"), "/A#20B "},
      {Name("a#b"), "/a#23b "},
      // Delimiters and control bytes would end or change the name when it is read again.
      {Name("x(y)/z[1]%\t"), "/x#28y#29#2Fz#5B1#5D#25#09 "},
      {Name("caf\xC3\xA9"), "/caf\xC3\xA9 "},
      {Name(""), "/ "},
      {Literal("a(b)c\\"), "(a\\(b\\)c\\\\)"},
      {Literal("line\nfeed"), "(line\nfeed)"},
      {Literal("cr\rhere"), "(cr\\rhere)"},
      {Literal(""), "()"},
      {noText, "()"},
      {hex, "<0A1b>"},
      {new LPDFReal(0.5), "0.500000 "},
      {new LPDFReal(-2.25), "-2.250000 "},
      {new LPDFReal(0.00048828125), "0.00048828125 "},
      {new LPDFReal(1e-9), "0.000000001 "},
      {new LPDFReal(123456789.125), "123456789.125000 "},
      {new LPDFInteger(-3), "-3 "},
      {new LPDFInteger(2147483647), "2147483647 "},
      {new LPDFNull, "null "},
      {new LPDFBoolean(true), "true "},
      {new LPDFBoolean(false), "false "},
      {new LPDFReference(nullptr, 12, 3), "12 3 R "},
  };
  for (const Case& c : cases) {
    LPDFHolder<LPDFObject> hold = Own(c.object);
    bool ok = false;
    EXPECT_EQ(Serialize(c.object, nullptr, &ok), c.expected);
    EXPECT_TRUE(ok) << c.expected;
  }
  // Containers: no separators beyond the spaces values write; null entries are left out.
  LPDFHolder<LPDFObject> dict =
      parse.Parse("<< /A [1 [2 (x)] /N] /Gone null /D << /E true >> /R 4 0 R >>");
  const std::string text = Serialize(dict.Get());
  EXPECT_EQ(text.find("Gone"), std::string::npos);
  EXPECT_NE(text.find("/A [1 [2 (x)]/N ]"), std::string::npos) << text;
  EXPECT_NE(text.find("/D <</E true >>"), std::string::npos) << text;
  EXPECT_NE(text.find("/R 4 0 R "), std::string::npos) << text;
  EXPECT_EQ(text.substr(0, 2), "<<");
  EXPECT_EQ(text.substr(text.size() - 2), ">>");

  // Values nested past any sensible depth fail instead of exhausting the stack.
  LPDFHolder<LPDFObject> deep = Own(new LPDFArray);
  LPDFArray* inner = static_cast<LPDFArray*>(deep.Get());
  for (int i = 0; i < 2000; ++i) {
    auto* next = new LPDFArray;
    inner->Append(next);
    inner = next;
  }
  bool deepOk = true;
  Serialize(deep.Get(), nullptr, &deepOk);
  EXPECT_FALSE(deepOk);

  // Kinds without a PDF text form, negative references and non-finite reals fail.
  LPDFHolder<LPDFObject> negative = Own(new LPDFReference(nullptr, -1, 0));
  LPDFHolder<LPDFObject> infinite = Own(new LPDFReal(1.0 / 0.0));
  bool ok = true;
  Serialize(negative.Get(), nullptr, &ok);
  EXPECT_FALSE(ok);
  Serialize(infinite.Get(), nullptr, &ok);
  EXPECT_FALSE(ok);
}

TEST(PDFSerialize, RenumberingKidsAndDestinations) {
  ParseContext parse;
  CopyingSource copy(20, {5, 7, 9});
  LPDFHolder<LPDFObject> dict = parse.Parse(
      "<< /Kids [7 0 R 8 0 R 5 0 R] /Other 8 0 R /Again 7 0 R /Dest /Intro"
      " /A << /S /GoTo /D /Chapter >> /B << /S /GoToE /D (Emb) >>"
      " /C << /S /GoToE /F (other.pdf) /D /Far >> /L << /S /Launch /D /Keep >> /Str << /Dest <41> "
      ">> >>");
  const std::string text = Serialize(dict.Get(), &copy.context);
  // Numbers are issued in the order objects are first referred to.
  EXPECT_NE(text.find("/Kids [1 0 R 2 0 R ]"), std::string::npos) << text;
  // A reference to an object the new file does not hold reads as null.
  EXPECT_NE(text.find("/Other null "), std::string::npos) << text;
  EXPECT_NE(text.find("/Again 1 0 R "), std::string::npos) << text;
  EXPECT_NE(text.find("/Dest (Intro)"), std::string::npos) << text;
  EXPECT_NE(text.find("/D (Chapter)"), std::string::npos) << text;
  EXPECT_NE(text.find("/D (Emb)"), std::string::npos) << text;
  EXPECT_NE(text.find("/D /Far "), std::string::npos) << text;
  EXPECT_NE(text.find("/D /Keep "), std::string::npos) << text;
  EXPECT_NE(text.find("/Dest <41>"), std::string::npos) << text;
  EXPECT_FALSE(copy.context.inKids);
  EXPECT_EQ(copy.context.lastNumber, 2);
  EXPECT_EQ(copy.source.FindRecord(7, 0)->entry.number, 1u);
  EXPECT_EQ(copy.source.FindRecord(5, 0)->entry.number, 2u);
  EXPECT_EQ(copy.source.FindRecord(9, 0)->entry.number, 0u);
  EXPECT_EQ(copy.source.FindRecord(7, 1), nullptr);

  // Without renumbering the same value keeps its numbers and names.
  const std::string plain = Serialize(dict.Get());
  EXPECT_NE(plain.find("/Kids [7 0 R 8 0 R 5 0 R ]"), std::string::npos) << plain;
  EXPECT_NE(plain.find("/Dest /Intro "), std::string::npos) << plain;
}

TEST(PDFSerialize, IndirectObjectsStreamsAndHeader) {
  ParseContext parse;
  LPDFHolder<LPDFObject> value = parse.Parse("<< /Type /Font >>");
  value->objectNumber = 4;
  value->generation = 2;
  LPDFMemorySink out;
  ASSERT_TRUE(WriteIndirectObject(out, value.Get(), nullptr));
  CopyingSource copy(10, {});
  // Renumbered: the object must be copied to have a number at all.
  EXPECT_FALSE(WriteIndirectObject(out, value.Get(), &copy.context));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize()),
            "4 2 obj\n<</Type /Font >>\nendobj\n");

  LPDFMemorySink raw;
  EXPECT_FALSE(WriteRawObject(raw, 3, ""));
  EXPECT_EQ(raw.GetSize(), 0u);
  EXPECT_TRUE(WriteRawObject(raw, 3, "<<>>"));
  EXPECT_TRUE(WriteNameKeyReference(raw, "Root", 9, 0));
  EXPECT_TRUE(WriteNameKeyInteger(raw, "Size", -4));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.GetData()), raw.GetSize()),
            "3 0 obj\n<<>>\nendobj\n/Root 9 0 R /Size -4 ");

  // Header: a CR after the version line, a binary comment, CR LF.
  for (int minor : {0, 5, 7}) {
    LPDFMemorySink header;
    ASSERT_TRUE(WritePDFHeader(header, 1, minor));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.GetData()), header.GetSize()),
              "%PDF-1." + std::to_string(minor) + "\r%\xE2\xE3\xCF\xD3\r\n");
  }
  LPDFMemorySink none;
  EXPECT_FALSE(WritePDFHeader(none, 2, 0));
  EXPECT_FALSE(WritePDFHeader(none, 1, 8));
  EXPECT_EQ(none.GetSize(), 0u);

  // A stream keeps its stated Length when it is true; a missing or unreadable one (the data was
  // found by its "endstream") is replaced by the true count.
  const std::string data = "BT ET";
  LPDFFile file;
  file.OpenMemory(" ", 1);
  const std::vector<std::pair<std::string, std::string>> streams = {
      {"<< /Length 5 >>", "/Length 5 "},
      {"<< >>", "/Length 5 "},
      {"<< /Length 99 0 R /Kind /X >>", "/Length 5 "},
  };
  for (const auto& [dict, expected] : streams) {
    const std::string text = dict + "\nstream\n" + data + "\nendstream";
    LPDFHolder<LPDFStream> stream(new LPDFStream(&file));
    stream->objectNumber = 1;
    ASSERT_TRUE(stream->LoadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
        << dict;
    const std::string written = Serialize(stream.Get());
    EXPECT_NE(written.find(">>\r\nstream\r\n" + data + "\r\nendstream"), std::string::npos)
        << written;
    EXPECT_NE(written.find(expected), std::string::npos) << written;
    EXPECT_EQ(written.find(" R "), std::string::npos) << written;
  }
  const std::string good = "<< /Length 5 >>\nstream\n" + data + "\nendstream";
  LPDFHolder<LPDFStream> replaced(new LPDFStream(&file));
  replaced->objectNumber = 1;
  ASSERT_TRUE(replaced->LoadFromBytes(reinterpret_cast<const uint8_t*>(good.data()), good.size()));
  LByteBuffer shorter;
  memcpy(shorter.data.Allocate(2), "xy", 2);
  shorter.length = 2;
  replaced->SetRawData(shorter);
  EXPECT_NE(Serialize(replaced.Get()).find("/Length 2 "), std::string::npos);
}

TEST(PDFSerialize, RoundTripThroughTheParser) {
  std::string binary;
  for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
  std::string binaryLiteral;
  // Through the writer's own string object, so every byte goes through the escapes.
  const std::vector<std::string> texts = {
      "(plain text)",
      "(nested (balanced) and \\) unbalanced \\( parens)",
      "(back\\\\slash and \\r carriage \\n feed \\t tab \\b \\f \\001 octal \\377)",
      "<00FF10ab7>",
      "<>",
      "/Name#20with#23escapes#28and#29delimiters",
      "/UTF8#C3#A9name",
      "[1 -2 3.5 -0.25 [[[]]] << >> (s) /n true false null 12 0 R]",
      "<< /Matrix [0.001 0 0 0.001 0.00048828125 -1234567.890625] /Tiny 0.0000001"
      " /Big 9999999999.5 /Neg -0.000001 /Deep << /A << /B [<< /C (d) >>] >> >> >>",
      "<< /Keys#20with#20blanks 1 /Empty () /Hex <FEFF0041> >>",
      "2147483647",
      "-2147483647",
  };
  ParseContext parse;
  for (const std::string& text : texts) {
    LPDFHolder<LPDFObject> first = parse.Parse(text);
    ASSERT_TRUE(first) << text;
    const std::string written = Serialize(first.Get());
    LPDFHolder<LPDFObject> second = parse.Parse(written);
    std::string why;
    EXPECT_TRUE(DeepEqual(first.Get(), second.Get(), &why))
        << text << " -> " << written << ": " << why;
    // Entries are written in stored order and parsing stores them in reverse, so two more
    // trips give the same text again.
    LPDFHolder<LPDFObject> third = parse.Parse(Serialize(second.Get()));
    EXPECT_EQ(Serialize(third.Get()), written);
  }
  // Every byte value in literal strings and in names (NUL excepted: names cannot hold it).
  LPDFHolder<LPDFObject> all = Own(Literal(binary));
  LPDFHolder<LPDFObject> back = parse.Parse(Serialize(all.Get()));
  std::string why;
  EXPECT_TRUE(DeepEqual(all.Get(), back.Get(), &why)) << why;
  LPDFHolder<LPDFObject> name = Own(Name(binary.substr(1)));
  back = parse.Parse(Serialize(name.Get()));
  EXPECT_TRUE(DeepEqual(name.Get(), back.Get(), &why)) << why;

  // Reals at the edges of six decimals come back as the same double.
  for (double v : {0.1, 1.0 / 3.0, 0.0000005, 0.00000049999, 123.4567891, 1e15 + 0.5, -7.0,
                   0.999999949, 3.4028234663852886e38, 5e-324}) {
    LPDFHolder<LPDFObject> real = Own(new LPDFReal(v));
    const std::string written = Serialize(real.Get());
    EXPECT_EQ(written.find_first_of("eE,"), std::string::npos) << written;
    double read = 0;
    std::from_chars(written.data(), written.data() + written.size() - 1, read);
    EXPECT_EQ(read, v) << written;
  }
}

TEST(PDFSerialize, NumbersUseAPointUnderACommaLocale) {
  pdfwrite::CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
  LPDFHolder<LPDFObject> real = Own(new LPDFReal(0.5));
  LPDFHolder<LPDFObject> tiny = Own(new LPDFReal(0.00048828125));
  LPDFHolder<LPDFObject> integer = Own(new LPDFInteger(-1234567));
  EXPECT_EQ(Serialize(real.Get()), "0.500000 ");
  EXPECT_EQ(Serialize(tiny.Get()), "0.00048828125 ");
  EXPECT_EQ(Serialize(integer.Get()), "-1234567 ");
  LPDFMemorySink out;
  ASSERT_TRUE(out.WriteFormat("%f %u", 2.5, 7u));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize()), "2.500000 7");
}

TEST(PDFSerialize, ShortWritesFailAndStayFailed) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "/dev/full is not available";
  LFileWriter file(fd);
  LPDFFileSink sink(&file);
  ParseContext parse;
  // Bigger than the sink's buffer, so the failure shows at once.
  LPDFHolder<LPDFObject> big = Own(Literal(std::string(200000, 'x')));
  EXPECT_FALSE(WritePDFValue(sink, big.Get(), nullptr));
  EXPECT_TRUE(sink.HasFailed());
  LPDFHolder<LPDFObject> small = parse.Parse("<< /A 1 >>");
  EXPECT_FALSE(WritePDFValue(sink, small.Get(), nullptr));
  EXPECT_FALSE(sink.Flush());

  // Buffered bytes that cannot be written fail at the flush.
  const int fd2 = open("/dev/full", O_WRONLY | O_CLOEXEC);
  LFileWriter file2(fd2);
  LPDFFileSink buffered(&file2);
  EXPECT_TRUE(WritePDFValue(buffered, small.Get(), nullptr));
  EXPECT_FALSE(buffered.Flush());

  LFileWriter closed;
  LPDFFileSink none(&closed);
  EXPECT_FALSE(none.WriteText("x"));
}
