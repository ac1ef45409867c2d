// Fixed, growable and wide strings, string lists and the linked list of fixed strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/strings/LList.h"
#include "base/strings/LString.h"

using LString = LStringLongTemplate<char>;
using LShort = LStringShortTemplate<char>;

namespace {

// States what must hold after each change: without a buffer, length and capacity are both 0; with
// one, the length stays below the capacity so that the terminator fits. The strlen check also
// rules out a zero byte inside the text.
void ExpectWellFormed(const LString& s) {
  if (!s.data) {
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(s.capacity, 0u);
    return;
  }
  EXPECT_LT(s.length, s.capacity);
  EXPECT_EQ(s.data[s.length], 0);
  EXPECT_EQ(strlen(s.data), s.length);
}

}  // namespace

TEST(LongString, EmptyStringReadsAsEmptyTextWithoutBuffer) {
  LString s;
  EXPECT_EQ(s.data, nullptr);
  EXPECT_EQ(s.Compare(""), 0);
  EXPECT_LT(s.Compare("a"), 0);
  EXPECT_STREQ(s.CStr(), "");
  LShort out;
  // The empty text goes through a "%s" here, which needs a real pointer although the string has no
  // buffer.
  out.AppendFormat("[%s]", s.CStr());
  EXPECT_STREQ(out.CStr(), "[]");
  EXPECT_EQ(s.data, nullptr);  // reading it allocated nothing

  LString copy(s);
  EXPECT_EQ(copy.data, nullptr);
  LString filled("abc");
  filled.CopyFrom(s);  // an empty source leaves no buffer
  EXPECT_EQ(filled.data, nullptr);
  ExpectWellFormed(filled);
}

TEST(LongString, AppendGrowthRule) {
  // Each step appends some bytes and names the capacity expected afterwards. A growing buffer
  // takes the need, terminator included, plus the old capacity, and at least 260. At length 259
  // and capacity 260, one more byte needs 261, which gives 521.
  struct Step {
    uint64_t appendBytes;
    uint64_t capacity;
  };
  // One byte to an empty string takes 260; 300 bytes take exactly 301; one more byte on
  // (300, 301) takes 301 + 300 + 1 + 1.
  const std::vector<std::vector<Step>> sequences = {
      {{1, 260}, {258, 260}, {1, 260 + 260 + 1}},
      {{300, 301}, {1, 603}},
      {{259, 260}, {0, 260}},
  };
  for (const auto& steps : sequences) {
    LString s;
    std::string expected;
    for (const Step& step : steps) {
      // The letter depends on the length so far, so neighbouring chunks differ and a chunk written
      // to the wrong place shows.
      const std::string chunk(step.appendBytes, static_cast<char>('a' + expected.size() % 26));
      // Single bytes go through AppendChar and the other sizes, zero included, through
      // AppendChars, so both are held to the same rule.
      if (step.appendBytes == 1) {
        ASSERT_TRUE(s.AppendChar(chunk[0]));
      } else {
        ASSERT_TRUE(s.AppendChars(chunk.data(), chunk.size()));
      }
      expected += chunk;
      EXPECT_EQ(s.capacity, step.capacity) << "after " << expected.size() << " bytes";
      EXPECT_EQ(std::string(s.CStr()), expected);
      ExpectWellFormed(s);
    }
  }
}

TEST(LongString, ConstructionAndAssignmentAllocateExactly) {
  LString s("hello");
  EXPECT_EQ(s.capacity, 6u);
  // The need is 12 and the old capacity 6, which together stay below the least size of 260.
  s.Append(" world");
  EXPECT_EQ(s.capacity, 260u);
  // Assignment gives up the larger buffer and takes just the text and its terminator, 2 + 1 bytes.
  s.AssignCString("xy");
  EXPECT_EQ(s.capacity, 3u);
  EXPECT_STREQ(s.CStr(), "xy");
  LString copy;
  copy = s;
  EXPECT_EQ(copy.capacity, 3u);
  EXPECT_NE(copy.data, s.data);

  LString sized = LString::LStringLongTemplateWithCapacity(40);
  EXPECT_EQ(sized.capacity, 40u);
  EXPECT_EQ(sized.length, 0u);
  EXPECT_STREQ(sized.CStr(), "");
  // A capacity of 0 leaves the string without a buffer, the same state as a default one.
  EXPECT_EQ(LString::LStringLongTemplateWithCapacity(0).data, nullptr);

  ASSERT_TRUE(s.Reserve(100));
  EXPECT_EQ(s.capacity, 100u);
  EXPECT_STREQ(s.CStr(), "xy");
  ASSERT_TRUE(s.Reserve(10));  // never shrinks
  EXPECT_EQ(s.capacity, 100u);
}

TEST(LongString, OwnTextAsSourceIsSafe) {
  LString s("abc");
  // The source is the string's own buffer, so it must be read before that buffer is freed or
  // overwritten.
  s.AssignCString(s.data);
  EXPECT_STREQ(s.CStr(), "abc");
  LString& same = s;
  s = same;
  EXPECT_STREQ(s.CStr(), "abc");
  s.CopyFrom(s);
  EXPECT_STREQ(s.CStr(), "abc");
  // The append grows the buffer while reading from the old one.
  ASSERT_TRUE(s.Append(s.data));
  EXPECT_STREQ(s.CStr(), "abcabc");
  // The text is "abcabc" here, and three bytes from position 2 are "cab".
  s.AssignSubstring(s.data, s.length, 2, 3);
  EXPECT_STREQ(s.CStr(), "cab");
  // The replacement is the string's own text. In "cab" the a gives way to "cab", so c + cab + b
  // makes "ccabb".
  ASSERT_TRUE(s.ReplaceAll("a", s.data));
  EXPECT_STREQ(s.CStr(), "ccabb");
  ExpectWellFormed(s);
}

TEST(LongString, Substrings) {
  struct Case {
    const char* text;
    uint64_t position;
    uint64_t count;
    const char* expected;  // null: no buffer
  };
  // A count past the end is cut to what is left. UINT64_MAX from position 2 shows that position
  // plus count must not be added unchecked, since the sum would wrap to 1. An empty result leaves
  // no buffer at all.
  const Case cases[] = {
      {"abc", 3, 5, nullptr}, {"abc", 1, 99, "bc"}, {"abc", 0, 0, nullptr},
      {"abc", 9, 1, nullptr}, {"abc", 0, 2, "ab"},  {"abc", 2, UINT64_MAX, "c"},
      {"", 0, 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.position));
    LString s = LString::LStringLongTemplateSubstring(c.text, c.position, c.count);
    // Starting from "old" shows that an empty result also drops the text that was there before.
    LString t("old");
    t.AssignSubstring(c.text, strlen(c.text), c.position, c.count);
    for (const LString* r : {&s, &t}) {
      if (c.expected) {
        EXPECT_STREQ(r->CStr(), c.expected);
        EXPECT_EQ(r->capacity, strlen(c.expected) + 1);
      } else {
        EXPECT_EQ(r->data, nullptr);
      }
      ExpectWellFormed(*r);
    }
  }
}

TEST(LongString, ReplaceAll) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* expected;
  };
  // An empty pattern changes nothing, and percent signs are plain text on both sides. Replacing
  // the whole of "abc" by nothing still leaves a buffer of one byte for the terminator.
  const Case cases[] = {
      {"aaa", "a", "aa", "aaaaaa"},  // the text put in is not searched again
      {"a.b.c", ".", "", "abc"},    {"abcabc", "bc", "X", "aXaX"},
      {"aaaa", "aa", "a", "aa"},  // non-overlapping, left to right
      {"xyz", "q", "r", "xyz"},     {"xyz", "", "r", "xyz"},
      {"abc", "abc", "", ""},       {"%s%s", "%s", "%%s", "%%s%%s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LString s(c.text);
    const uint64_t capacityBefore = s.capacity;
    ASSERT_TRUE(s.ReplaceAll(c.pattern, c.replacement));
    EXPECT_STREQ(s.CStr(), c.expected);
    ExpectWellFormed(s);
    // A changed text ends in a buffer of exactly its size; without a match the capacity stays as
    // it was.
    if (strcmp(c.text, c.expected) != 0) {
      EXPECT_EQ(s.capacity, strlen(c.expected) + 1);
    } else {
      EXPECT_EQ(s.capacity, capacityBefore);
    }
  }
  LString empty;
  EXPECT_TRUE(empty.ReplaceAll("a", "b"));
  EXPECT_EQ(empty.data, nullptr);
}

TEST(LongString, FormatReservesAndAppends) {
  LString s;
  EXPECT_EQ(s.Format("%d-%s", 42, "x"), 4u);
  EXPECT_STREQ(s.CStr(), "42-x");
  EXPECT_GE(s.capacity, 260u);
  // The result is the length of the whole text, not of the part added: 4 bytes before and 6 for
  // "/002.5" make 10.
  EXPECT_EQ(s.AppendFormat("/%05.1f", 2.5), 10u);
  EXPECT_STREQ(s.CStr(), "42-x/002.5");
  EXPECT_EQ(s.Format("%s", "z"), 1u);  // Format starts again at 0
  EXPECT_STREQ(s.CStr(), "z");

  const std::string longText(5000, 'q');
  // One byte is there already, so 1 + 5000 + 1 gives 5002, far past the 260 first reserved.
  EXPECT_EQ(s.AppendFormat("%s!", longText.c_str()), 5002u);
  EXPECT_EQ(std::string(s.CStr()), "z" + longText + "!");
  ExpectWellFormed(s);
}

TEST(ShortString, CutsAt259Bytes) {
  const std::string text300(300, 'k');
  LShort s(text300.c_str());
  EXPECT_EQ(s.Length(), 259u);
  EXPECT_EQ(std::string(s.CStr()), text300.substr(0, 259));

  LShort t("abc");
  // Three bytes are in use, so 256 of the 300 still fit below the limit of 259.
  EXPECT_EQ(t.Append(text300.c_str()), 259u);
  EXPECT_EQ(std::string(t.CStr()), "abc" + text300.substr(0, 256));
  EXPECT_EQ(t.AppendChar('z'), 259u);  // full: unchanged

  LShort f;
  EXPECT_EQ(f.Format("%s", text300.c_str()), 259u);
  EXPECT_EQ(f.AppendFormat("%d", 7), 259u);
  EXPECT_EQ(std::string(f.CStr()), text300.substr(0, 259));

  LShort g("n=");
  EXPECT_EQ(g.AppendFormat("%d", -12), 5u);
  EXPECT_STREQ(g.CStr(), "n=-12");
  // An array of its own has another address than the string's buffer, so only a comparison of the
  // text can succeed.
  char sameText[] = "n=-12";
  EXPECT_TRUE(g == sameText);  // compares the text, not the addresses
  EXPECT_FALSE(LString("n=-1") == sameText);
  g = nullptr;
  EXPECT_TRUE(g.IsEmpty());

  char small[4];
  // One of the four bytes is kept for the terminator, and the result counts the three copied.
  EXPECT_EQ(CopyStringBounded(small, sizeof small, "abcdef"), 3u);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(CopyStringBounded(small, 0, "abcdef"), 0u);
}

TEST(WideString, ReserveAndAppend) {
  LWideStringLong w;
  // Without a buffer, Units still gives a readable zero unit, as CStr does for narrow strings.
  EXPECT_EQ(w.Units()[0], 0);
  const uint16_t abc[] = {'a', 'b', 'c'};
  ASSERT_TRUE(w.AssignUnits(abc, 3));
  EXPECT_EQ(w.capacity, 4u);
  ASSERT_TRUE(w.Reserve(50));
  EXPECT_EQ(w.capacity, 50u);
  EXPECT_EQ(w.length, 3u);
  EXPECT_EQ(w.data[2], 'c');
  EXPECT_EQ(w.data[3], 0);

  LWideStringLong other;
  ASSERT_TRUE(other.AssignUnits(abc, 3));
  // The need (3 + 3 + 1) fits the 50 units: no growth.
  ASSERT_TRUE(w.Append(other));
  EXPECT_EQ(w.capacity, 50u);
  // The need past the capacity grows to need + old capacity, at least 260.
  LWideStringLong small;
  ASSERT_TRUE(small.AssignUnits(abc, 3));
  ASSERT_TRUE(small.Append(other));
  EXPECT_EQ(small.capacity, 260u);
  EXPECT_EQ(small.length, 6u);
  EXPECT_EQ(small.data[6], 0);
  // Appending itself reads the old buffer safely.
  LWideStringLong big = LWideStringLong::LStringLongTemplateWithCapacity(0);
  // Two hundred appends of three units make 600, which the append of the string to itself then
  // doubles to 1200.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(big.AppendUnits(abc, 3));
  ASSERT_TRUE(big.Append(big));
  EXPECT_EQ(big.length, 1200u);
  // 260, then 260 + 262 at length 258, 522 + 523 at length 519, 1045 + 1201 for the doubling.
  EXPECT_EQ(big.capacity, 2246u);
  EXPECT_EQ(big.data[1199], 'c');
  EXPECT_EQ(big.data[1200], 0);

  LWideStringLong copy(big);
  EXPECT_EQ(copy.length, 1200u);
  // A copy takes only the length and its terminator, not the spare room of its source.
  EXPECT_EQ(copy.capacity, 1201u);
  LWideStringLong none;
  copy = none;
  EXPECT_EQ(copy.data, nullptr);
}

TEST(StringList, GrowsByEightAndStaysTerminated) {
  LStringListTemplate<char> list;
  ASSERT_NE(list.items, nullptr);
  // The array has 256 slots, the last kept for the closing null. Growth multiplies the slots by
  // eight: 2048 slots hold 2047 strings, and 16384 hold 16383.
  EXPECT_EQ(list.capacity, 255u);
  EXPECT_EQ(list.items[0], nullptr);
  EXPECT_EQ(list.IndexOf("x"), -1);

  char** firstArray = list.items;
  for (int i = 0; i < 255; ++i) ASSERT_NE(list.Add(std::to_string(i).c_str()), nullptr);
  EXPECT_EQ(list.items, firstArray);  // 255 strings fit the first array
  EXPECT_EQ(list.items[255], nullptr);
  ASSERT_NE(list.Add("255"), nullptr);
  EXPECT_EQ(list.capacity, 2047u);
  // These adds bring the count to 2048, one more than the second array holds, so the last of them
  // causes the second growth.
  for (int i = 256; i < 2048; ++i) ASSERT_NE(list.Add(std::to_string(i).c_str()), nullptr);
  EXPECT_EQ(list.capacity, 16383u);
  EXPECT_EQ(list.count, 2048u);
  EXPECT_EQ(list.items[2048], nullptr);
  for (uint64_t i = 0; i < list.count; ++i) ASSERT_EQ(std::string(list[i]), std::to_string(i));

  EXPECT_EQ(list.IndexOf("1000"), 1000);
  list.Add("7");
  EXPECT_EQ(list.IndexOf("7"), 7);  // the first equal string

  // AddBuffer appends an empty string with room to be filled in place. It counts as an entry, so
  // it is the last one, and the index after it gives null.
  char* buffer = list.AddBuffer(16);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(list.Get(list.count - 1), buffer);
  EXPECT_EQ(list.Get(list.count), nullptr);

  char** array = list.items;
  list.Clear();
  EXPECT_EQ(list.count, 0u);
  // Clear keeps the array for reuse, so its first slot has to become null for the list to read as
  // empty.
  EXPECT_EQ(list.items, array);
  EXPECT_EQ(list.items[0], nullptr);
  EXPECT_EQ(list.IndexOf("7"), -1);
}

TEST(StringList, ListableNodesCutAndRemoveAll) {
  const std::string text300(300, 'w');
  LList<LStringListableTemplate<char>> list;
  list.AddHead(new LStringListableTemplate<char>(text300.c_str()));
  list.AddTail(new LStringListableTemplate<char>("tail"));
  // The second AddHead puts this node in front, so the order is null text, long text, tail. A null
  // text is stored as an empty one.
  list.AddHead(new LStringListableTemplate<char>(nullptr));
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_STREQ(list.First()->text, "");
  EXPECT_EQ(strlen(list.First()->next->text), 259u);
  EXPECT_STREQ(list.First()->next->next->text, "tail");
  list.RemoveAll();
  EXPECT_TRUE(list.IsEmpty());
}
