/*
 * Checks conversions between UTF-8, UTF-16 and UTF-32, and the helpers that cut, count and walk
 * UTF-8 text. Two wrappers run a converter into a buffer with one guard element behind the stated
 * capacity, so tests going through them also catch a write past the end. Capacities include the
 * terminator, and bad input or a full buffer still leaves a terminated prefix. Expected results
 * are literals, except in the round trip, where iconv supplies the reference.
 */
#include <string>
#include <vector>

#include "base/strings/LString.h"
#include "base/strings/LUnicode.h"
#include "tests/support/TestSupport.h"

namespace {

std::u16string ToUtf16(const std::string& text, uint64_t count, int* status = nullptr) {
  std::vector<uint16_t> out(count + 1, 0xAAAA);
  const int result = Utf8ToUtf16(out.data(), text.c_str(), count);
  if (status != nullptr) *status = result;
  EXPECT_EQ(out[count], 0xAAAA) << "wrote past the count";
  // The buffer was filled with a non-zero value, so the zero that ends this length must have been
  // written by the converter.
  return std::u16string(out.begin(), out.begin() + std::char_traits<char16_t>::length(
                                                       reinterpret_cast<char16_t*>(out.data())));
}

std::string ToUtf8(const std::u16string& text, uint64_t size) {
  std::vector<char> out(size + 1, '\x55');
  Utf16ToUtf8(out.data(), reinterpret_cast<const uint16_t*>(text.c_str()), size);
  EXPECT_EQ(out[size], '\x55') << "wrote past the size";
  return std::string(out.data());
}

// Characters of every UTF-8 length, generated.
std::string MixedText() {
  std::string text;
  // 'A', 0x7F, 0x800, 0x10000 and 0x10FFFF sit at or near the points where the encoded length
  // changes or the range ends.
  const uint32_t points[] = {'A', 0xE9, 0x4E2D, 0x1F600, 0xFFFD, 0x10FFFF, 0x7F, 0x800, 0x10000};
  for (int round = 0; round < 20; ++round) {
    for (uint32_t cp : points) {
      char bytes[4];
      // Only 0xE9, 0x800 and 0x4E2D move with the round; 0xE9, for instance, ends at 0xFC, still
      // two bytes. Adding to 0x10FFFF would leave the Unicode range, and adding to 0x7F would
      // change its length.
      text.append(bytes, Utf8EncodeCodePoint(cp + (cp > 0x80 && cp < 0xD000 ? round : 0), bytes));
    }
  }
  return text;
}

TEST(Unicode, RoundTripsAgainstIconv) {
  QV_REQUIRE_TOOL(iconv, "iconv");
  const std::string text = MixedText();
  // Naming the byte order keeps iconv from putting a byte-order mark in front. The cast below then
  // needs a little-endian host.
  const qvtest::ToolResult reference =
      qvtest::RunTool({iconv, "-f", "UTF-8", "-t", "UTF-16LE"}, text);
  ASSERT_EQ(reference.exitCode, 0) << reference.errorOutput;
  const std::u16string want(reinterpret_cast<const char16_t*>(reference.output.data()),
                            reference.output.size() / 2);

  int status = -1;
  // One UTF-8 byte yields at most one UTF-16 unit, so the byte count plus a terminator is enough.
  // Back again, a unit needs at most three bytes, because a pair takes four for its two units.
  const std::u16string units = ToUtf16(text, text.size() + 1, &status);
  EXPECT_EQ(status, kUnicodeDone);
  EXPECT_EQ(units, want);
  EXPECT_EQ(ToUtf8(units, 3 * units.size() + 1), text);

  LWideStringLong wide;
  ASSERT_TRUE(wide.AssignUtf8(text.c_str()));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.Units()), wide.length), want);
  LStringLongTemplate<char> back;
  ASSERT_TRUE(back.AssignWide(wide.Units()));
  EXPECT_EQ(std::string(back.CStr()), text);
  EXPECT_EQ(back.length, text.size());
}

TEST(Unicode, SurrogatePairsBothWays) {
  const std::string grin = "\xF0\x9F\x98\x80";
  // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D, and its lower ten,
  // 0x200, give 0xDE00.
  EXPECT_EQ(ToUtf16(grin, 8), std::u16string(u"\xD83D\xDE00"));
  EXPECT_EQ(ToUtf8(u"\xD83D\xDE00", 8), grin);

  uint32_t points[4];
  const uint16_t pair[] = {0xDBFF, 0xDFFF, 'x', 0};
  EXPECT_EQ(ConvertUtf16ToUtf32(points, pair, 4), kUnicodeDone);
  EXPECT_EQ(points[0], 0x10FFFFu);
  EXPECT_EQ(points[1], uint32_t('x'));
  uint16_t units[4];
  const uint32_t maxPoint[] = {0x10FFFF, 0};
  EXPECT_EQ(ConvertUtf32ToUtf16(units, maxPoint, 4), kUnicodeDone);
  EXPECT_EQ(units[0], 0xDBFF);
  EXPECT_EQ(units[1], 0xDFFF);

  // A pair is written only when both halves fit before the terminator.
  EXPECT_EQ(ToUtf16("a" + grin, 3), std::u16string(u"a"));
  // 'a', both halves and the terminator fill exactly four units; with three, only half of the pair
  // would have fitted.
  EXPECT_EQ(ToUtf16("a" + grin, 4), std::u16string(u"a\xD83D\xDE00"));

  // Two emoji are two characters but four units: the wide string keeps both.
  LWideStringLong wide;
  ASSERT_TRUE(wide.AssignUtf8((grin + grin).c_str()));
  EXPECT_EQ(wide.length, 4u);
}

TEST(Unicode, LoneSurrogatesBecomeReplacementsWithoutSwallowingText) {
  struct Case {
    std::u16string units;
    std::string utf8;
  };
  // A replaced half uses up one unit only, so the 'b' or the valid pair behind it is still
  // decoded. The literals are split because a hex escape would take the following 'b' as another
  // digit.
  const Case cases[] = {
      {u"a\xD800"
       u"b",
       "a\xEF\xBF\xBD"
       "b"},
      {u"\xDC00\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {u"z\xD800", "z"},  // a high half at the end is cut like an unfinished character
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.units, 32), c.utf8);
}

TEST(Unicode, IllFormedUtf8EndsTheTextWithStatus2) {
  const char* cases[] = {
      "ok\xC3\x41",          // lead without continuation
      "ok\xC3",              // cut by the terminator
      "ok\xC0\x80",          // overlong
      "ok\xE0\x80\x80",      // overlong three-byte
      "ok\xED\xA0\x80",      // encoded surrogate
      "ok\xF4\x90\x80\x80",  // above U+10FFFF
      "ok\xF5\x80\x80\x80",  // lead byte out of range
      "ok\x80",              // stray continuation byte
  };
  for (const char* text : cases) {
    uint32_t points[16];
    EXPECT_EQ(ConvertUtf8ToUtf32(points, text, 16), kUnicodeIllFormed) << text;
    // Conversion stops at the bad sequence and writes no replacement, so the terminator comes
    // right after "ok".
    EXPECT_EQ(points[2], 0u);
    int status = -1;
    EXPECT_EQ(ToUtf16(text, 16, &status), std::u16string(u"ok"));
    EXPECT_EQ(status, kUnicodeIllFormed);
  }
  uint32_t points[3];
  // Three elements hold two characters and the terminator; the rest of "abcd" is reported through
  // the status.
  EXPECT_EQ(ConvertUtf8ToUtf32(points, "abcd", 3), kUnicodeOutputFull);
  EXPECT_EQ(points[1], uint32_t('b'));
  EXPECT_EQ(points[2], 0u);
}

TEST(Unicode, Utf32ToUtf8StopsAtWholeCharacters) {
  char out[8];
  const uint32_t tooLarge[] = {'a', 0x110000, 0};
  // Unlike ill-formed UTF-8 input, a value above 0x10FFFF leaves a replacement character in the
  // output, and the status still reports it.
  EXPECT_EQ(ConvertUtf32ToUtf8(out, tooLarge, sizeof(out)), kUnicodeIllFormed);
  EXPECT_STREQ(out, "a\xEF\xBF\xBD");
  const uint32_t wide[] = {0x4E2D, 0x4E2D, 0x4E2D, 0};
  // Two three-byte characters and the terminator take all seven bytes. The third character is
  // dropped, yet the status is kUnicodeDone, so this status does not prove that the whole text was
  // converted.
  EXPECT_EQ(ConvertUtf32ToUtf8(out, wide, 7), kUnicodeDone);
  EXPECT_STREQ(out, "\xE4\xB8\xAD\xE4\xB8\xAD");
}

TEST(Unicode, TruncatedCopiesEndOnCharacterBoundaries) {
  struct Case {
    std::string text;
    uint64_t size;
    std::string want;
  };
  const Case cases[] = {
      {"abcdef", 4, "abc"},
      {"ab\xE4\xB8\xAD", 5, "ab"},              // first two bytes of a three-byte character
      {"ab\xE4\xB8\xAD", 6, "ab\xE4\xB8\xAD"},  // exact fit
      {"ab\xE4\xB8\xADz", 6, "ab\xE4\xB8\xAD"},
      {"\x80\x80\x80\x80", 3, ""},  // no lead byte within the kept bytes
      {"abc", 1, ""},
  };
  for (const Case& c : cases) {
    std::vector<char> out(c.size + 1, '\x55');
    // The result is the number of bytes kept, without the terminator.
    EXPECT_EQ(Utf8CopyTruncated(out.data(), c.text.c_str(), c.size), c.want.size());
    EXPECT_EQ(std::string(out.data()), c.want);
    EXPECT_EQ(out[c.size], '\x55');
  }

  // A long Chinese text keeps its whole characters within 259 bytes.
  std::u16string chinese(200, u'\x4E2D');
  char shortOut[260];
  // No size is passed, so the caller must provide the 260 bytes. 259 / 3 leaves 86 whole
  // characters, which are 258 bytes.
  Utf16ToUtf8Short(shortOut, reinterpret_cast<const uint16_t*>(chinese.c_str()));
  EXPECT_EQ(std::string(shortOut).size(), 258u);
  EXPECT_EQ(Utf8CharCount(shortOut), 86u);
  Utf16CharToUtf8(shortOut, 0xE9);
  EXPECT_STREQ(shortOut, "\xC3\xA9");
}

TEST(Unicode, WalkersCountCharactersAndStopAtTheTerminator) {
  // The characters start at bytes 0, 1, 3, 6 and 10, and the text is 11 bytes long; the offsets
  // below follow from this.
  const char* text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";
  EXPECT_EQ(Utf8CharCount(text), 5u);
  EXPECT_EQ(Utf8CharCount("ab\xE4\xB8"), 3u);  // NUL inside an announced sequence
  EXPECT_EQ(Utf8CharsToBytes(text, 3), 6u);
  EXPECT_EQ(Utf8CharsToBytes(text, 99), 11u);
  // Four bytes reach one byte into the third character, and a character touched only in part still
  // counts.
  EXPECT_EQ(Utf8CharsInBytes(text, 4), 3u);
  EXPECT_EQ(Utf8CharsInBytes(text, 1), 1u);
  EXPECT_EQ(Utf8CharStartOffset(text + 9), 3u);
  EXPECT_EQ(Utf8CharStartOffset(text + 6), 0u);
  EXPECT_EQ(Utf8CharStartOffset(text + 2), 1u);
  const char stray[] = "\x80\x80\x80";
  EXPECT_EQ(Utf8CharStartOffset(stray + 2, stray), 3u);  // never walks before the text
  struct Length {
    unsigned char lead;
    int length;
  };
  // The length is read from the lead byte alone. A stray continuation byte such as 0xBF counts as
  // 1, and 0xF8 gives 5 although the converters refuse lead bytes from 0xF5 on.
  for (Length l : {Length{0x41, 1}, Length{0xBF, 1}, Length{0xC2, 2}, Length{0xEF, 3},
                   Length{0xF4, 4}, Length{0xF8, 5}, Length{0xFC, 6}, Length{0xFF, 6}}) {
    EXPECT_EQ(Utf8SequenceLength(l.lead), l.length);
  }
}

}  // namespace
