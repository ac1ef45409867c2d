/*
 * Turns C strings and UTF-16 units into platform strings and compares the UTF-8 that comes back.
 * Malformed input is the main subject: a bad end is cut off, and where that does not help, the
 * text is read as Mac OS Roman. The last tests take one holder through filling, bounded copies and
 * release.
 */
#include <string>

#include "base/strings/LStringBridge.h"
#include "tests/support/TestSupport.h"

namespace {

std::string Bridge(const char* text) { return NSStringFromUtf8(text).Utf8(); }

TEST(StringBridge, Utf8FallsBackStepByStep) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"plain \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
      {"abc\xC3", "abc"},                    // cut inside a two-byte character
      {"caf\xE9", "caf"},                    // Latin-1 byte at the end is cut off
      {"caf\xE9 noir", "caf\xC3\x88 noir"},  // in the middle: the Mac OS Roman reading
      {"\xE9", "\xC3\x88"},                  // nothing left after the cut
      {std::string(298, 'a') + "\xC3\xA9\xC3", std::string(259, 'a')},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Bridge(c.text.c_str()), c.want);
  EXPECT_EQ(Bridge(nullptr), "");
  EXPECT_TRUE(NSStringFromUtf8(nullptr).IsHeld());
}

TEST(StringBridge, MacRomanReadingMatchesPython) {
  QV_REQUIRE_TOOL(python, "python3");
  std::string text = "a";
  // The letters at both ends put the 128 high bytes in the middle, where the result is the Mac OS
  // Roman reading and not a cut.
  for (int byte = 0x80; byte <= 0xFF; ++byte) text += char(byte);
  text += "z";
  const qvtest::ToolResult want = qvtest::RunTool(
      {python, "-c",
       "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('mac_roman')"
       ".encode('utf-8'))"},
      text);
  ASSERT_EQ(want.exitCode, 0) << want.errorOutput;
  EXPECT_EQ(Bridge(text.c_str()), want.output);
}

TEST(StringBridge, HoldersKeepWellFormedTextAndCutAtCharacters) {
  LPlatformString holder;
  EXPECT_FALSE(holder.IsHeld());
  char out[260] = "stale";
  CFStringToCString(holder, out, sizeof(out));
  EXPECT_STREQ(out, "");

  // The literal is split because the hex escape would otherwise take in the A as a further digit.
  EXPECT_TRUE(SetCFStringFromUTF8(holder,
                                  "ok\xC3"
                                  "A then more"));
  EXPECT_STREQ(holder.Utf8(), "ok");
  EXPECT_TRUE(SetCFStringFromUTF8(holder, "ab\xE4\xB8\xAD"));
  EXPECT_STREQ(holder.Utf8(), "ab\xE4\xB8\xAD");
  // The text needs six bytes with its terminator. Size 5 leaves room for four, so the three-byte
  // character is dropped whole.
  CFStringToCString(holder, out, 5);
  EXPECT_STREQ(out, "ab");
  CFStringToCString(holder, out, 6);
  EXPECT_STREQ(out, "ab\xE4\xB8\xAD");

  LStringLongTemplate<char> text("previous");
  EXPECT_TRUE(CFStringToLongString(holder, text));
  EXPECT_STREQ(text.CStr(), "ab\xE4\xB8\xAD");
  EXPECT_EQ(text.length, 5u);

  EXPECT_FALSE(SetCFStringFromUTF8(holder, nullptr));
  EXPECT_FALSE(holder.IsHeld());
  EXPECT_TRUE(CFStringToLongString(holder, text));
  EXPECT_STREQ(text.CStr(), "");
}

TEST(StringBridge, Utf16TextBecomesUtf8) {
  // 0xD83D and 0xDE00 form a surrogate pair, so two units become one four-byte character.
  const uint16_t units[] = {'h', 0xE9, 0xD83D, 0xDE00, 0};
  EXPECT_STREQ(NSStringFromUtf16(units).Utf8(), "h\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_STREQ(NSStringFromUtf16(nullptr).Utf8(), "");
  EXPECT_TRUE(NSStringFromUtf16(nullptr).IsHeld());
}

}  // namespace
