// The PDF tokenizer and the object parsers: every token kind, arrays and dictionaries with
// references, indirect-object headers, streams, inline image data and hostile nesting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/strings/LClassicLocale.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"
#include "tests/pdf/PdfFixtures.h"

namespace {

// The pointer borrows the string's storage, so the string must outlive whatever reads through it.
// A temporary is good only until the end of the full expression that passes it.
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Reads the decoded bytes of a string object. The cast is unchecked, so the caller must already
// know the kind. For a hex string this differs from GetData(), which holds the digits: "<414>"
// comes back from here as "A@".
std::string Bytes(LPDFObject* o) {
  LByteBuffer b;
  static_cast<LPDFString*>(o)->GetBytes(b);
  return std::string(reinterpret_cast<const char*>(b.data.Get()), b.length);
}

// The one object a text parses to, with a memory file as its owner.
struct Parsed {
  // Must stay declared before the object: members are destroyed in reverse order, so the parsed
  // object goes first while the file that references point to still exists.
  LPDFFile file;
  LPDFHolder<LPDFObject> object;
  // With hasHeader the text must start with "n g obj"; without it the text is the bare object.
  Parsed(const std::string& text, bool hasHeader = false) {
    file.OpenMemory(text.data(), text.size());
    object = LPDFHolder<LPDFObject>(ParsePDFObject(U(text), text.size(), hasHeader, &file));
  }
  // Does no null check, so a test whose text might not parse has to assert on Get() before using
  // the arrow.
  LPDFObject* operator->() const { return object.Get(); }
  LPDFObject* Get() const { return object.Get(); }
};

}  // namespace

TEST(PDFLexer, TokenKinds) {
  struct Case {
    std::string text;
    int type;
    // One double serves integers, reals and booleans, where any nonzero value means true. The
    // integers listed are small enough to be held exactly.
    double number;    // for numbers
    std::string str;  // bytes of strings and names, text of keywords and procedures
    bool hex;
  } const cases[] = {
      {"42", kPDFKindInteger, 42, "", false},
      {"-17", kPDFKindInteger, -17, "", false},
      {"-.5", kPDFKindReal, -0.5, "", false},
      {"+3", kPDFKindInteger, 3, "", false},
      {"+.25", kPDFKindReal, 0.25, "", false},
      {"-", kPDFKindInteger, 0, "", false},
      {"1.2.3", kPDFKindReal, 1.2, "", false},
      {"3.", kPDFKindReal, 3, "", false},
      {"true", kPDFKindBoolean, 1, "", false},
      {"false", kPDFKindBoolean, 0, "", false},
      {"null", kPDFKindNull, 0, "", false},
      {"/Name", kPDFKindName, 0, "Name", false},
      {"/A#20B", kPDFKindName, 0, "A B", false},
      {"/A#2", kPDFKindName, 0, "A#2", false},
      {"/#41#42c", kPDFKindName, 0, "ABc", false},
      // A "#" without two hex digits after it is kept as it stands.
      {"/A#4/B", kPDFKindName, 0, "A#4", false},
      {"/A#4xy", kPDFKindName, 0, "A#4xy", false},
      {"/Lucida#Sans", kPDFKindName, 0, "Lucida#Sans", false},
      {"/A#", kPDFKindName, 0, "A#", false},
      {"/A#00B", kPDFKindName, 0, "A", false},
      {"/", kPDFKindName, 0, "", false},
      {"(a(b)c)", kPDFKindString, 0, "a(b)c", false},
      {"(\\101)", kPDFKindString, 0, "A", false},
      {"(\\0053)", kPDFKindString, 0,
       "\x05"
       "3",
       false},
      {"(\\501)", kPDFKindString, 0, "A", false},  // 0501 octal = 321, modulo 256
      {"(\\n\\r\\t\\b\\f\\(\\)\\\\\\q)", kPDFKindString, 0, "\n\r\t\b\f()\\q", false},
      {"(a\\\nb)", kPDFKindString, 0, "ab", false},
      {"(a\\\r\nb)", kPDFKindString, 0, "ab", false},
      {"(a\r\nb)", kPDFKindString, 0, "a\r\nb", false},
      {"(ab", kPDFKindString, 0, "ab", false},
      {"<41 42 4>", kPDFKindString, 0, "414240", true},
      {"<>", kPDFKindString, 0, "", true},
      {"<<", kPDFKindKeyword, 0, "<<", false},
      {">>", kPDFKindKeyword, 0, ">>", false},
      {"[", kPDFKindKeyword, 0, "[", false},
      {"obj", kPDFKindKeyword, 0, "obj", false},
      {"BT", kPDFKindKeyword, 0, "BT", false},
      {"+", kPDFKindKeyword, 0, "+", false},
      {"{ 1 { 2 } (}) add }", kPDFKindProcedure, 0, " 1 { 2 } (}) add ", false},
      {"% comment\n  7", kPDFKindInteger, 7, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Only the first token of each text is checked. Whatever follows shows where that token must
    // stop, as in "/A#4/B", where the second slash ends the name.
    LPDFTokenReader reader(U(c.text), c.text.size());
    LPDFToken* t = reader.NextToken();
    ASSERT_NE(t, nullptr);
    // This has to be a fatal check, because the casts in the switch below trust the token's type.
    // A wrong type would otherwise read one object class as another.
    ASSERT_EQ(t->type, c.type);
    switch (c.type) {
      case kPDFKindInteger: {
        int v = 0;
        // A lone "-" takes this path too and must give 0, while a lone "+" is expected to be a
        // keyword.
        EXPECT_TRUE(t->GetIntValue(&v));
        EXPECT_EQ(v, c.number);
        break;
      }
      case kPDFKindReal:
        // "1.2.3" must give 1.2: the second point ends the value but does not turn the token into
        // a keyword. This comparison allows a tiny rounding difference; the test after this one
        // demands identical bits.
        EXPECT_DOUBLE_EQ(t->realValue, c.number);
        break;
      case kPDFKindBoolean:
        EXPECT_EQ(static_cast<LPDFBoolean*>(t->GetObject())->GetValue(), c.number != 0);
        break;
      case kPDFKindName:
      case kPDFKindString: {
        LPDFString* s = static_cast<LPDFString*>(t->GetObject());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->IsHex(), c.hex);
        // For hex strings the stored data is the digits, with blanks removed and an odd count
        // padded by a zero: "<41 42 4>" becomes "414240", length 6. For names, "#00" ends the
        // text, so "/A#00B" has length 1.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->GetData()), s->GetLength()), c.str);
        break;
      }
      case kPDFKindKeyword:
        EXPECT_STREQ(t->GetKeywordText(), c.str.c_str());
        break;
      case kPDFKindProcedure:
        // The outer braces are not part of the text, nested pairs are, and a brace inside
        // parentheses does not count. In "{ 1 { 2 } (}) add }" the "}" within "(})" must not close
        // the procedure.
        EXPECT_EQ(std::string(static_cast<LPDFString*>(t->GetObject())->GetText()), c.str);
        break;
      default:
        break;
    }
  }
}

// Reals are read without strtod when their digits allow an exact quotient; each must still be
// the double strtod gives, to the bit (the sign of a zero included).
TEST(PDFLexer, RealsAreStrtodsDoublesToTheBit) {
  // Hand-picked edges: no digits at all, signed zeros, a second point, long runs of zeros, and
  // more digits than a double can hold. 9007199254740993 is 2^53 + 1, which has no exact double,
  // so its rounding has to match as well.
  std::vector<std::string> texts = {"-.", ".", "-0.0", "0.0", "-.5", "3.", "1.2.3", "0.1", "-0.1",
                                    "3.14159265358979", "1234567890123.45", "123456789012345.6",
                                    "0.30000000000000004", "0.000000000000000000000001",
                                    "-0.0000000000000000000001", "9007199254740993.0",
                                    "000000000000000000000.5", "5.00000000000000000000"};
  // The fixed seed makes every run produce the same 3000 texts, so a failure can be repeated.
  uint64_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    // A linear congruential step. It relies on unsigned 64-bit arithmetic wrapping around, which
    // the language defines.
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    // The top five bits give 0 to 31, so length runs from 1 to 20; a value of 25, for instance,
    // gives 1 + 5 = 6. The point may fall anywhere from before the first digit (0) to after the
    // last one (length).
    const int length = 1 + static_cast<int>(seed >> 59) % 20, point = static_cast<int>(seed >> 40) % (length + 1);
    std::string text = seed >> 63 ? "-" : "";
    for (int d = 0; d < length; ++d) {
      if (d == point) text += '.';
      // The shift is d * 3 modulo 40, so it stays well below the 64 bits of the seed. With d = 14
      // it wraps from 42 to 2.
      text += static_cast<char>('0' + (seed >> (d * 3 % 40)) % 10);
    }
    // The loop stops before d reaches length, so a trailing point is added here. Without it the
    // text would be a plain integer and fail the check for a real.
    if (point == length) text += '.';
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    LPDFTokenReader reader(U(text), text.size());
    LPDFToken* t = reader.NextToken();
    ASSERT_NE(t, nullptr) << text;
    ASSERT_EQ(t->type, kPDFKindReal) << text;
    // The expected value comes from the whole text, so for "1.2.3" both readers must stop at the
    // same place.
    const double want = ParseClassicDouble(text.c_str());
    // The bytes are compared because == treats 0.0 and -0.0 as equal and would miss a lost sign.
    EXPECT_EQ(memcmp(&t->realValue, &want, sizeof want), 0) << text << ": " << t->realValue << " vs " << want;
  }
}

TEST(PDFLexer, NoTokenCases) {
  // Each text must give null on the very first read. Compare "(ab", which the table above accepts
  // as a string: here the input ends inside an escape, as in "(ab\" and "(\12", and nothing is
  // returned.
  for (const std::string text : {"<4G>", "<41", "(ab\\", "(\\12", ")", "}", ">", "   ", "% only"}) {
    LPDFTokenReader reader(U(text), text.size());
    EXPECT_EQ(reader.NextToken(), nullptr) << text;
  }
  // An unterminated hex string leaves the reader just after "<".
  const std::string text = "<41";
  LPDFTokenReader reader(U(text), text.size());
  // The result is dropped on purpose; only the position left behind by the failed read matters.
  reader.NextToken();
  EXPECT_EQ(reader.GetPosition(), 1u);
}

TEST(PDFLexer, WordsSplitAndPeeksReturnInOrder) {
  // 300 characters without a break are longer than one token may be, so the word must come back in
  // two pieces of 259 and 41 with nothing lost between them.
  std::string text(300, 'x');
  text += " 1 2 R";
  LPDFTokenReader reader(U(text), text.size());
  LPDFToken* first = reader.NextToken();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->textLength, 259u);
  LPDFToken* rest = reader.NextToken();
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->textLength, 41u);
  // Peeks move forward among themselves: the second one gives 2, not 1 again. Both tokens must
  // stay valid together, and later reads hand them out in the same order before going on in the
  // text.
  LPDFToken* p1 = reader.PeekToken();
  LPDFToken* p2 = reader.PeekToken();
  ASSERT_TRUE(p1 && p2);
  EXPECT_EQ(p1->intValue, 1);
  EXPECT_EQ(p2->intValue, 2);
  int64_t offset = -1;
  LPDFToken* again = reader.NextTokenWithOffset(&offset);
  EXPECT_EQ(again->intValue, 1);
  // The x's fill positions 0 to 299 and a blank sits at 300, so "1" starts at 301. The offset must
  // belong to the returned token, although the peeks have already read beyond it.
  EXPECT_EQ(offset, 301);
  EXPECT_EQ(reader.NextToken()->intValue, 2);
  EXPECT_TRUE(reader.NextToken()->IsKeyword("R"));
  EXPECT_EQ(reader.NextToken(), nullptr);
  // At the end of input a peek gives null just as a read does.
  EXPECT_EQ(reader.PeekToken(), nullptr);
}

TEST(PDFParser, ArraysAndReferences) {
  {
    // Three tokens, "1 0 R", fold into a single element, so the array holds two entries rather
    // than four.
    Parsed p("[1 0 R 2]");
    ASSERT_EQ(p->GetKind(), kPDFKindArray);
    LPDFArray* a = static_cast<LPDFArray*>(p.Get());
    ASSERT_EQ(a->GetCount(), 2u);
    // This access gives the reference object itself and does not follow it to object 1, which the
    // file does not contain.
    LPDFObject* ref = a->GetAtNoRef(0);
    ASSERT_EQ(ref->GetKind(), kPDFKindReference);
    EXPECT_EQ(ref->objectNumber, 1);
    EXPECT_EQ(ref->generation, 0);
    // The reference keeps the address of its owning file, so the file must neither move nor go
    // away while the reference is in use.
    EXPECT_EQ(static_cast<LPDFReference*>(ref)->file, &p.file);
    int v = 0;
    EXPECT_TRUE(a->GetIntAt(1, &v));
    EXPECT_EQ(v, 2);
  }
  {
    // Two integers in a row could be the start of a reference. When no "R" follows, every number
    // held back must still end up in the array.
    Parsed p("[1 2 3]");
    EXPECT_EQ(static_cast<LPDFArray*>(p.Get())->GetCount(), 3u);
  }
  {
    // A stray word empties the whole array, including the numbers read before it, yet the result
    // is still an array and not null.
    Parsed p("[1 2 foo 3]");
    EXPECT_EQ(static_cast<LPDFArray*>(p.Get())->GetCount(), 0u);
  }
  {
    Parsed p("[(s) /N [1 [2]] << /K 1 >> true null 2.5 <414>]");
    LPDFArray* a = static_cast<LPDFArray*>(p.Get());
    ASSERT_EQ(a->GetCount(), 8u);
    const int kinds[] = {kPDFKindString,  kPDFKindName, kPDFKindArray, kPDFKindDictionary,
                         kPDFKindBoolean, kPDFKindNull, kPDFKindReal,  kPDFKindString};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a->GetAtNoRef(i)->GetKind(), kinds[i]) << i;
    // The odd digit count is padded with a zero: "414" reads as 41 40, which is "A" and "@".
    EXPECT_EQ(Bytes(a->GetAtNoRef(7)), "A@");
  }
  {
    Parsed p("[1 2");  // unterminated: what was read
    EXPECT_EQ(static_cast<LPDFArray*>(p.Get())->GetCount(), 2u);
  }
}

TEST(PDFParser, DictionaryValues) {
  struct Case {
    const char* text;
    const char* key;
    int kind;
    int value;  // integer value, or object number for references
  } const cases[] = {
      {"<< /A 1 0 R /B 2 >>", "A", kPDFKindReference, 1},
      {"<< /A 1 0 R /B 2 >>", "B", kPDFKindInteger, 2},
      {"<< /A 1 2 /B 3 >>", "A", kPDFKindInteger, 2},
      {"<< /A 1 2 /B 3 >>", "B", kPDFKindInteger, 3},
      {"<< /A [1 2] /A 5 >>", "A", kPDFKindInteger, 5},
      {"<< /A 4 >>", "A", kPDFKindInteger, 4},
      {"<< /A <</B 1>> >>", "A", kPDFKindDictionary, 0},
      {"<< /A 7", "A", kPDFKindInteger, 7},
  };
  // The rules in the table: of two numbers without "R" the last one counts, so "/A 1 2" gives 2; a
  // repeated key takes its later value; and a missing ">>" keeps what was read so far.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LPDFFile file;
    file.OpenMemory(c.text, strlen(c.text));
    LPDFHolder<LPDFDictionary> dict(new LPDFDictionary(&file));
    ASSERT_TRUE(dict->Parse(U(c.text), strlen(c.text)));
    // Like GetAtNoRef on arrays, this returns a reference as it is, so its object number can be
    // checked below.
    LPDFObject* v = dict->GetNoRef(c.key);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetKind(), c.kind);
    if (c.kind == kPDFKindInteger) {
      EXPECT_EQ(static_cast<LPDFInteger*>(v)->value, c.value);
    }
    if (c.kind == kPDFKindReference) {
      EXPECT_EQ(v->objectNumber, c.value);
    }
  }
  // A stray keyword as a value leaves the key with a null value that claims no kind.
  {
    const std::string text = "<< /A << /B foo /C 1 >> /D bar >>";
    LPDFFile file;
    file.OpenMemory(text.data(), text.size());
    LPDFHolder<LPDFDictionary> dict(new LPDFDictionary(&file));
    ASSERT_TRUE(dict->Parse(U(text), text.size()));
    LPDFDictionary* inner = static_cast<LPDFDictionary*>(dict->GetNoRef("A"));
    ASSERT_NE(inner, nullptr);
    // The nested and the outer dictionary are both checked, since the stray word has to be handled
    // alike at either level.
    for (std::pair<LPDFDictionary*, const char*> entry :
         {std::pair{inner, "B"}, {dict.Get(), "D"}}) {
      LPDFValueHolder* holder = nullptr;
      // FindEntry tells a key that is present without a value from a key that is missing, which a
      // null value alone could not show.
      ASSERT_TRUE(entry.first->FindEntry(entry.second, &holder));
      EXPECT_EQ(holder->value, nullptr);
      EXPECT_EQ(holder->kind, 0);
    }
    int c = 0;
    // Parsing goes on after the stray word: "/C 1" behind "foo" is still read.
    EXPECT_TRUE(inner->GetInt("C", &c));
    EXPECT_EQ(c, 1);
  }
  // Without an owning file, or without "<<", nothing is parsed.
  LPDFDictionary orphan;
  // The length 10 is the exact size of "<< /A 1 >>", and the temporary string lives until the call
  // has returned.
  EXPECT_FALSE(orphan.Parse(U(std::string("<< /A 1 >>")), 10));
  LPDFFile file;
  LPDFDictionary notDict(&file);
  EXPECT_FALSE(notDict.Parse(U(std::string("[1]")), 3));
}

TEST(PDFParser, IndirectObjectHeaders) {
  const std::string text = "12 0 obj<</Type/Page>>";
  // The generation starts at -1 so that the expected 0 proves it was really written.
  int n = 0, g = -1;
  // The result is the offset just past "obj": "12 0 obj" is 8 characters long. Zero means that
  // there is no header.
  EXPECT_EQ(ScanObjectHeader(U(text), text.size(), &n, &g), 8u);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(g, 0);
  const std::string noHeader = "12 0 objx";
  // "obj" has to be a whole word; "objx" merely begins with it.
  EXPECT_EQ(ScanObjectHeader(U(noHeader), noHeader.size(), &n, &g), 0u);
  const std::string signedNumber = "-1 0 obj 5";
  EXPECT_EQ(ScanObjectHeader(U(signedNumber), signedNumber.size(), &n, &g), 0u);
  const std::string ref = " 5 2 R";
  // A leading blank is allowed here, and both numbers replace those left from the header scan.
  EXPECT_TRUE(ParseReferenceText(U(ref), ref.size(), &n, &g));
  EXPECT_EQ(n, 5);
  EXPECT_EQ(g, 2);

  Parsed page(text, true);
  ASSERT_NE(page.Get(), nullptr);
  EXPECT_EQ(page->GetKind(), kPDFKindDictionary);
  // The object number comes from the header in the text, not from the caller.
  EXPECT_EQ(page->objectNumber, 12);
  Parsed number("3 0 obj 42 endobj", true);
  ASSERT_NE(number.Get(), nullptr);
  EXPECT_EQ(static_cast<LPDFInteger*>(number.Get())->value, 42);
  Parsed reference("3 0 obj 4 0 R endobj", true);
  ASSERT_NE(reference.Get(), nullptr);
  EXPECT_EQ(reference->GetKind(), kPDFKindReference);
  // Two numbers without "R" are no valid object body and give null, whereas a dictionary value in
  // the same form keeps the last number.
  EXPECT_EQ(Parsed("3 0 obj 4 5 endobj", true).Get(), nullptr);
  EXPECT_EQ(Parsed("3 0 obj", true).Get(), nullptr);
}

TEST(PDFParser, StreamObjects) {
  {
    // Length given: the data is taken as is, even when it holds "endstream".
    const std::string text = "4 0 obj << /Length 12 >>\r\nstream\r\nab endstream\nendstream";
    Parsed p(text, true);
    ASSERT_NE(p.Get(), nullptr);
    ASSERT_EQ(p->GetKind(), kPDFKindStream);
    LPDFStream* s = static_cast<LPDFStream*>(p.Get());
    // "ab endstream" is exactly 12 bytes, the given Length. The first "endstream" lies inside that
    // range and must not end the data.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->GetRawData()), s->GetRawLength()),
              "ab endstream");
  }
  {
    // Without Length the data ends before the CR LF in front of "endstream".
    const std::string text = "4 0 obj << >>\nstream\nhello\r\nendstream";
    Parsed p(text, true);
    ASSERT_EQ(p->GetKind(), kPDFKindStream);
    LPDFStream* s = static_cast<LPDFStream*>(p.Get());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->GetRawData()), s->GetRawLength()),
              "hello");
  }
  {
    // A Length beyond the data, or one short of it, gives way to "endstream": the data is
    // neither refused nor cut.
    for (const char* length : {"999", "1", "-4"}) {
      const std::string text =
          std::string("4 0 obj << /Length ") + length + " >>\nstream\nabc\nendstream";
      Parsed p(text, true);
      ASSERT_NE(p.Get(), nullptr);
      ASSERT_EQ(p->GetKind(), kPDFKindStream) << length;
      LPDFStream* s = static_cast<LPDFStream*>(p.Get());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->GetRawData()), s->GetRawLength()),
                "abc")
          << length;
    }
    // Without any "endstream", a Length that fits still counts; one beyond the data does not.
    Parsed truncated("4 0 obj << /Length 2 >>\nstream\nabc", true);
    ASSERT_EQ(truncated->GetKind(), kPDFKindStream);
    EXPECT_EQ(static_cast<LPDFStream*>(truncated.Get())->GetRawLength(), 2u);
    Parsed beyond("4 0 obj << /Length 99 >>\nstream\nabc", true);
    // With neither a usable Length nor an "endstream" the extent of the data is unknown, so only
    // the dictionary is returned.
    EXPECT_EQ(beyond->GetKind(), kPDFKindDictionary);
  }
  {
    // An empty stream is a stream, with or without its Length.
    for (const char* text : {"4 0 obj << /Length 0 >>\nstream\nendstream\nendobj",
                             "4 0 obj << >> stream\r\nendstream", "4 0 obj<</Length 0>>stream\n\nendstream"}) {
      // The line end after "stream" may sit directly before "endstream", so a search backwards for
      // a line end must not go below zero bytes. The third text has one line end for each side.
      Parsed p(text, true);
      ASSERT_NE(p.Get(), nullptr) << text;
      ASSERT_EQ(p->GetKind(), kPDFKindStream) << text;
      EXPECT_EQ(static_cast<LPDFStream*>(p.Get())->GetRawLength(), 0u) << text;
    }
  }
  {
    // Flate data decodes on load; an image keeps its encoded bytes.
    const std::string packed = pdftest::Deflate("decoded text");
    // The short filter name "Fl" works in an ordinary stream too, not just for inline images.
    // Length is taken from the packed size because compressed bytes can hold any value.
    const std::string text = "<< /Filter /Fl /Length " + std::to_string(packed.size()) +
                             " >>\nstream\n" + packed + "\nendstream";
    LPDFFile file;
    // Here the file serves as owner only; the streams below are parsed from the bytes passed to
    // Parse, not from this memory.
    file.OpenMemory(text.data(), text.size());
    LPDFHolder<LPDFStream> s(new LPDFStream(&file));
    ASSERT_TRUE(s->Parse(U(text), text.size()));
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(s->GetDecodedData()), s->GetDecodedLength()),
        "decoded text");
    const std::string image = "<< /Subtype /image /Filter /FlateDecode /Length " +
                              std::to_string(packed.size()) + " >>\nstream\n" + packed +
                              "\nendstream";
    LPDFHolder<LPDFStream> img(new LPDFStream(&file));
    ASSERT_TRUE(img->Parse(U(image), image.size()));
    // A decoded length of 0 shows that the image data was left packed. The subtype is written
    // "/image" in lower case and must still be recognized.
    EXPECT_EQ(img->GetDecodedLength(), 0u);
    EXPECT_EQ(img->GetRawLength(), packed.size());
    // Unknown filters and damaged data fail with a message.
    const std::string unknown = "<< /Filter /Nope /Length 3 >>\nstream\nabc\nendstream";
    LPDFHolder<LPDFStream> bad(new LPDFStream(&file));
    EXPECT_FALSE(bad->Parse(U(unknown), unknown.size()));
    EXPECT_STREQ(bad->GetError(), "An unsupported filter was used");
    const std::string damaged = "<< /Filter /FlateDecode /Length 3 >>\nstream\nabc\nendstream";
    LPDFHolder<LPDFStream> broken(new LPDFStream(&file));
    EXPECT_FALSE(broken->Parse(U(damaged), damaged.size()));
    // Only part of the message is compared, so text around it may differ.
    EXPECT_NE(std::string(broken->GetError()).find("Unable to decompress the data stream"),
              std::string::npos);
    LPDFHolder<LPDFStream> orphan(new LPDFStream(nullptr));
    // The text is the one that parsed above; the missing file alone makes it fail.
    EXPECT_FALSE(orphan->Parse(U(text), text.size()));
    EXPECT_STREQ(orphan->GetError(), "Invalid PDF file pointer");
  }
}

TEST(PDFParser, FlateChainsAndPredictors) {
  LPDFFile file;
  // The content does not matter here; the streams just need a file as owner.
  file.OpenMemory("%PDF", 4);
  // PNG "Up" rows of 3 columns: 1 2 3 / +1 +1 +1 -> 2 3 4.
  const std::string rows("\x02\x01\x02\x03\x02\x01\x01\x01", 8);
  const std::string packed = pdftest::Deflate(rows);
  const std::string text =
      "<< /Filter [/FlateDecode] /DecodeParms [<< /Predictor 12 /Columns 3 >>] "
      "/Length " +
      std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream";
  LPDFHolder<LPDFStream> s(new LPDFStream(&file));
  ASSERT_TRUE(s->Parse(U(text), text.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->GetDecodedData()), s->GetDecodedLength()),
            std::string("\x01\x02\x03\x02\x03\x04", 6));
  // Twice compressed through a two-filter chain; an empty Filter array copies.
  const std::string twice = pdftest::Deflate(pdftest::Deflate("abc"));
  const std::string chain = "<< /Filter [/Fl /FlateDecode] /Length " +
                            std::to_string(twice.size()) + " >>\nstream\n" + twice + "\nendstream";
  LPDFHolder<LPDFStream> c(new LPDFStream(&file));
  // The output of the first filter is the input of the second; stopping after one would leave
  // packed bytes instead of the three of "abc".
  ASSERT_TRUE(c->Parse(U(chain), chain.size()));
  EXPECT_EQ(c->GetDecodedLength(), 3u);
  const std::string none = "<< /Filter [] /Length 3 >>\nstream\nxyz\nendstream";
  LPDFHolder<LPDFStream> n(new LPDFStream(&file));
  ASSERT_TRUE(n->Parse(U(none), none.size()));
  EXPECT_EQ(n->GetDecodedLength(), 3u);
  // A stream whose Flate data ends early keeps only the consumed raw bytes.
  std::string padded = pdftest::Deflate(std::string(100, 'q'));
  const size_t used = padded.size();
  padded += std::string(2000, 'z');
  // Length covers the 2000 filler bytes as well, so the trimming must come from where the decoder
  // ended, not from the dictionary.
  const std::string trimmed = "<< /Filter /FlateDecode /Length " + std::to_string(padded.size()) +
                              " >>\nstream\n" + padded + "\nendstream";
  LPDFHolder<LPDFStream> t(new LPDFStream(&file));
  ASSERT_TRUE(t->Parse(U(trimmed), trimmed.size()));
  EXPECT_EQ(t->GetRawLength(), used);
  EXPECT_EQ(t->GetDecodedLength(), 100u);
  // Truncated Flate data keeps what could be decoded.
  const std::string big = pdftest::Deflate(std::string(50000, 'a') + std::string(50000, 'b'));
  const std::string cut = big.substr(0, big.size() / 2);
  const std::string partial = "<< /Filter /FlateDecode /Length " + std::to_string(cut.size()) +
                              " >>\nstream\n" + cut + "\nendstream";
  LPDFHolder<LPDFStream> p(new LPDFStream(&file));
  EXPECT_TRUE(p->Parse(U(partial), partial.size()));
  // The two bounds together show a partial result: something was decoded, but less than the full
  // 100000 bytes, and Parse still reported success.
  EXPECT_GT(p->GetDecodedLength(), 0u);
  EXPECT_LT(p->GetDecodedLength(), 100000u);
}

TEST(PDFParser, InlineImageData) {
  LPDFFile file;
  file.OpenMemory("%PDF", 4);
  {
    // With AHx the data starts right after "ID", even at a blank.
    const std::string content = " 41 42> EI Q";
    LPDFTokenReader reader(U(content), content.size());
    LPDFDictionary* dict = new LPDFDictionary(&file);
    dict->SetValue("F", LPDFHolder<LPDFName>(new LPDFName("AHx")).Get());
    // The expected length of 100 is far more than the data holds; with a filter present the result
    // must still be the two decoded bytes.
    LPDFHolder<LPDFStream> s(ReadInlineImageData(reader, &file, dict, 100));
    ASSERT_TRUE(s);
    // The data ends where the hex filter stops reading, at ">".
    EXPECT_EQ(s->GetRawLength(), 7u);
    ASSERT_EQ(s->GetDecodedLength(), 2u);
    EXPECT_EQ(memcmp(s->GetDecodedData(), "AB", 2), 0);
    // The reader must have moved past "EI", so that the content's next operator is read as usual.
    EXPECT_TRUE(reader.NextToken()->IsKeyword("Q"));
  }
  {
    // Without filter one blank is skipped and the expected length is offered.
    const std::string content = " \x01\x02\x03 EI Q";
    LPDFTokenReader reader(U(content), content.size());
    LPDFDictionary* dict = new LPDFDictionary(&file);
    // With no filter to mark the end, the expected length of 3 fits: it leads exactly to the blank
    // before "EI".
    LPDFHolder<LPDFStream> s(ReadInlineImageData(reader, &file, dict, 3));
    ASSERT_TRUE(s);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(s->GetDecodedData()), s->GetDecodedLength()),
        "\x01\x02\x03");
    EXPECT_TRUE(reader.NextToken()->IsKeyword("Q"));
  }
}

TEST(PDFParser, HostileNestingIsBoundedAndSkipped) {
  for (const std::pair<const char*, const char*>& open_close :
       {std::pair{"[", "]"}, std::pair{"<< /K ", ">>"}}) {
    std::string text = "[";
    // A parser that called itself once per level without a limit could use up the stack at 100000
    // levels.
    for (int i = 0; i < 100000; ++i) text += open_close.first;
    for (int i = 0; i < 100000; ++i) text += open_close.second;
    text += " 5]";
    Parsed p(text);
    ASSERT_NE(p.Get(), nullptr);
    ASSERT_EQ(p->GetKind(), kPDFKindArray);
    // The over-deep part is dropped whole; what follows it is still read.
    LPDFArray* a = static_cast<LPDFArray*>(p.Get());
    int last = 0;
    ASSERT_GE(a->GetCount(), 2u);
    // The 5 stands after all the closing marks. It can only be the last element of the outer array
    // if the skipped part was matched pair by pair, with no closing mark left over to end the
    // array early.
    EXPECT_TRUE(a->GetIntAt(static_cast<int64_t>(a->GetCount() - 1), &last));
    EXPECT_EQ(last, 5);
  }
  // Unclosed nesting of the same depth ends at the end of input.
  std::string open(100000, '[');
  Parsed unclosed(open);
  EXPECT_NE(unclosed.Get(), nullptr);
  // A huge literal string grows without quadratic copying and keeps every byte.
  std::string big = "(" + std::string(4 << 20, 'x') + ")";
  Parsed s(big);
  ASSERT_NE(s.Get(), nullptr);
  // The parentheses are not counted, so the length is exactly 4 << 20 = 4194304.
  EXPECT_EQ(static_cast<LPDFString*>(s.Get())->GetLength(), 4u << 20);
}
