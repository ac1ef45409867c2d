/*
 * Pins down the text helpers with tables of inputs and exact results, from number conversion and
 * in-place edits to fields, command lines and random values. Several readers move a cursor owned
 * by the caller, so consecutive calls in those tests depend on each other and must keep their
 * order. Long inputs are used to show which functions cut to a fixed buffer and which grow their
 * target.
 */
#include <string>
#include <vector>

#include "base/strings/LString.h"
#include "base/strings/LTextScan.h"
#include "base/strings/LTextUtils.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(TextUtils, ParsesNumbers) {
  struct Case {
    const char* text;
    int64_t value;
  };
  // Parsing stops at the first character that is not a digit. Values out of range are clamped, and
  // the negative bound is -INT64_MAX, so the text of INT64_MIN comes back one higher.
  const Case int64Cases[] = {
      {"  -42x", -42},
      {"\t+17", 17},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"-9223372036854775808", -INT64_MAX},
      {"123456789012345678901234567890", INT64_MAX},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"\xC3\xA9"
       "5",
       0},  // UTF-8 bytes are not blanks
  };
  for (const Case& c : int64Cases) EXPECT_EQ(ParseInt64(c.text), c.value) << c.text;

  // "0x10" stops at the x and gives 0. "100000001" has nine digits and keeps only the low 32 bits,
  // which leaves 1.
  const Case hexCases[] = {{"1fZ", 31},      {"0x10", 0}, {"FFFFFFFF", 0xFFFFFFFF},
                           {"100000001", 1}, {"", 0},     {"aBc", 0xABC}};
  for (const Case& c : hexCases) EXPECT_EQ(ParseHex(c.text), uint32_t(c.value)) << c.text;
}

TEST(TextUtils, PrintsNumbersInEachRadix) {
  char out[kNumberTextSize];
  struct Case {
    // A string of its own, since the rows share one output buffer and each call overwrites the
    // result before it.
    std::string got;
    const char* want;
  };
  // IntToString shows a sign in radix 10 but prints the bare 32 bits in radix 16, and the
  // unsupported radix 3 falls back to signed decimal. Int64ToString treats its value as unsigned
  // even in radix 10, so -1 prints as 2^64 - 1.
  const Case cases[] = {
      {IntToString(-15, out, 10), "-15"},
      {IntToString(255, out, 16), "ff"},
      {IntToString(8, out, 8), "10"},
      {IntToString(-1, out, 16), "ffffffff"},
      {IntToString(INT32_MIN, out, 3), "-2147483648"},
      {Int64ToString(-1, out, 10), "18446744073709551615"},
      {Int64ToString(-1, out, 8), "1777777777777777777777"},
      {Int64ToString(INT64_MAX, out, 16), "7fffffffffffffff"},
      {Int64ToString(0, out, 10), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(TextUtils, EditsTextInPlace) {
  struct Case {
    char* (*edit)(char*);
    std::string text;
    std::string want;
  };
  // TrimSpaces removes spaces only, so a leading tab stays. CollapseBlanks turns each run of
  // blanks into one space but does not trim, so "x\r\n" keeps a space at its end. Bytes outside
  // ASCII are left as they are.
  const std::vector<Case> cases = {
      {TrimSpaces, "  a b  ", "a b"},
      {TrimSpaces, "    ", ""},
      {TrimSpaces, "\ta ", "\ta"},
      {CollapseBlanks, "a \t\n b", "a b"},
      {CollapseBlanks, "  a", " a"},
      {CollapseBlanks, "x\r\n", "x "},
      {CollapseBlanks, "caf\xC3\xA9  au", "caf\xC3\xA9 au"},
      {StringToLower, "MiXeD 12 \xC3\x89", "mixed 12 \xC3\x89"},
  };
  for (Case c : cases) {
    std::vector<char> buffer(c.text.begin(), c.text.end());
    buffer.push_back(0);
    // The edited text must begin at the start of the buffer, so trimming has to move it forward
    // rather than return a pointer into the middle.
    EXPECT_EQ(c.edit(buffer.data()), buffer.data());
    EXPECT_EQ(std::string(buffer.data()), c.want) << c.text;
  }
}

TEST(TextUtils, StripsMnemonicsWithinTheSize) {
  char out[260];
  EXPECT_STREQ(StripMnemonics(out, "&Save && Exit", sizeof(out)), "Save & Exit");
  EXPECT_STREQ(StripMnemonics(out, "a&", sizeof(out)), "a");
  // Size 3 leaves room for two characters and the terminator, so the full result "&&x" is cut to
  // "&&".
  EXPECT_STREQ(StripMnemonics(out, "&&&&x", 3), "&&");
  // A known first character shows that size 1 still writes the terminator.
  out[0] = 'z';
  EXPECT_STREQ(StripMnemonics(out, "abc", 1), "");
}

TEST(TextUtils, ReadsFieldsAndLines) {
  const char* text = "key=value;;last";
  char out[260];
  ReadNextField(&text, ";", out);
  EXPECT_STREQ(out, "key=value");
  ReadNextField(&text, ";", out);
  EXPECT_STREQ(out, "");
  ReadNextField(&text, ";", out);
  EXPECT_STREQ(out, "last");
  EXPECT_EQ(*text, 0);

  // The 260-byte buffer takes 259 of the 400 characters, yet the cursor must pass the whole field
  // and its separator to reach "tail".
  const std::string longField(400, 'f');
  const std::string longText = longField + "--tail";
  const char* cursor = longText.c_str();
  ReadNextField(&cursor, "--", out);
  EXPECT_EQ(std::string(out), longField.substr(0, 259));
  EXPECT_STREQ(cursor, "tail");

  const char* scan = "a <b> c <b> d";
  EXPECT_TRUE(SkipPastSubstring(&scan, "<b>"));
  EXPECT_STREQ(scan, " c <b> d");
  EXPECT_TRUE(SkipPastSubstring(&scan, "<b>"));
  // After two matches only " d" is left. A failed search still moves the cursor, to the end of the
  // text.
  EXPECT_FALSE(SkipPastSubstring(&scan, "<b>"));
  EXPECT_EQ(*scan, 0);

  LStringLongTemplate<char> line("old contents");
  // The returned length leaves out the line end, here both \r and \n.
  EXPECT_EQ(CopyTextLine("first\r\nsecond", line), 5u);
  EXPECT_STREQ(line.CStr(), "first");
  EXPECT_GE(line.capacity, 260u);
  const std::string longLine(1000, 'l');
  EXPECT_EQ(CopyTextLine((longLine + "\nnext").c_str(), line), 1000u);
  EXPECT_EQ(std::string(line.CStr()), longLine);
}

TEST(TextUtils, TokenizesCommandLines) {
  struct Case {
    const char* line;
    std::vector<std::string> tokens;
  };
  // A backslash escapes a space but stays in "a\b". A closing quote ends the token even without a
  // blank after it, so "rest" becomes a token of its own.
  const Case cases[] = {
      {"\"my file\" b\\ c d", {"my file", "b c", "d"}},
      {"  tool   -x  ", {"tool", "-x"}},
      {"a\\b \"q\"rest", {"a\\b", "q", "rest"}},
      {"\xC3\xA9t\xC3\xA9.jpg x", {"\xC3\xA9t\xC3\xA9.jpg", "x"}},
      {"\"unterminated part", {"unterminated part"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    LCommandLineTokenizer tokenizer(c.line);
    std::vector<std::string> tokens;
    while (tokenizer.Next()) tokens.push_back(tokenizer.token.CStr());
    EXPECT_EQ(tokens, c.tokens) << c.line;
    // The first token is the command itself and is not counted. The empty case is handled apart
    // because subtracting 1 from an unsigned 0 would wrap.
    EXPECT_EQ(CountCommandArguments(c.line), c.tokens.empty() ? 0 : c.tokens.size() - 1);
  }
  // Two quotes with nothing between them read as no token.
  LCommandLineTokenizer empty("\"\" x");
  EXPECT_FALSE(empty.Next());
}

TEST(TextUtils, RandomNumbersStayInTheirRanges) {
  bool bits[2] = {false, false};
  bool signs[2] = {false, false};
  for (int i = 0; i < 2000; ++i) {
    EXPECT_GE(RandomInt(), 0);
    const double fraction = RandomFraction();
    EXPECT_TRUE(fraction >= 0.0 && fraction <= 1.0);
    const double signedValue = RandomSigned();
    EXPECT_TRUE(signedValue >= -1.0 && signedValue <= 1.0);
    signs[signedValue >= 0] = true;
    const int bit = RandomBit();
    // Fatal, unlike the range checks above, because the value is used as an array index next.
    ASSERT_TRUE(bit == 0 || bit == 1);
    bits[bit] = true;
  }
  EXPECT_TRUE(bits[0] && bits[1]);
  EXPECT_TRUE(signs[0] && signs[1]);
}

std::vector<std::string> ReadAllFields(const char* text) {
  std::vector<std::string> fields;
  LCommaFieldReader reader;
  // Begin already loads the first field, so each pass stores the current field before moving on.
  for (reader.Begin(text); !reader.atEnd; reader.NextField()) fields.push_back(reader.field.CStr());
  EXPECT_TRUE(reader.field.IsEmpty());
  return fields;
}

TEST(TextScan, ReadsCommaSeparatedFields) {
  struct Case {
    const char* text;
    std::vector<std::string> fields;
  };
  // A doubled quote inside quotes stands for one quote, and an unclosed quote takes in the commas
  // after it. Text between a closing quote and the next comma is dropped. "x,,y" has an empty
  // middle field, but "x," has no second one.
  const Case cases[] = {
      {"a, \"b,c\" , d", {"a", "b,c", "d"}},
      {"\"say \"\"hi\"\" now\",x", {"say \"hi\" now", "x"}},
      {"\"\"\"\"", {"\""}},
      {"x,,y", {"x", "", "y"}},
      {"x,", {"x"}},
      {"\"open, rest", {"open, rest"}},
      {"\"q\"junk, next", {"q", "next"}},
      {"  lead , trail\t ,  ", {"lead", "trail"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAllFields(c.text), c.fields) << c.text;

  const std::string big(2000, 'b');
  EXPECT_EQ(ReadAllFields(("\"" + big + "\",s").c_str()), (std::vector<std::string>{big, "s"}));
}

TEST(TextScan, CopiesAndSplits) {
  LStringLongTemplate<char> out;
  EXPECT_EQ(CopyTextUntilChar("a=b", '=', &out), 1u);
  EXPECT_STREQ(out.CStr(), "a");
  EXPECT_EQ(CopyTextUntilChar("abc", '=', &out), 3u);
  EXPECT_STREQ(out.CStr(), "abc");

  char part[260];
  const char* cursor = "a--b";
  SplitAtPattern(&cursor, "--", part);
  EXPECT_STREQ(part, "a");
  EXPECT_STREQ(cursor, "--b");
  // SplitAtPattern stops on the pattern, unlike ReadNextField, so the caller has to step over its
  // two characters.
  cursor += 2;
  SplitAtPattern(&cursor, "--", part);
  EXPECT_STREQ(part, "b");
  EXPECT_EQ(*cursor, 0);
  const char* noProgress = "ab";
  SplitAtPattern(&noProgress, "", part);
  EXPECT_STREQ(part, "ab");

  // Both units start as 1 so that the zero written to the second is visible. 0x1F600 keeps its low
  // 16 bits, F600, and is not split into a surrogate pair.
  uint16_t unit[2] = {1, 1};
  MakeChar16String(0x1F600, unit);
  EXPECT_EQ(unit[0], 0xF600);
  EXPECT_EQ(unit[1], 0);
}

}  // namespace
