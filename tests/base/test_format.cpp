#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/strings/LFormat.h"
#include "base/strings/LString.h"
#include "tests/support/MadeOnce.h"
#include "tests/support/TestSupport.h"
#include "tests/support/SanitizerBuild.h"

#if defined(QV_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

// The engine must give what the C library gives for these formats, in both sinks, reading each
// argument with its own type.
template <class... Args>
void ExpectLikePrintf(const char* format, Args... args) {
  char want[4096];
  snprintf(want, sizeof(want), format, args...);

  LStringLongTemplate<char> grown;
  EXPECT_EQ(grown.Format(format, args...), strlen(want)) << format;
  EXPECT_STREQ(grown.CStr(), want) << format;

  char fixed[kShortStringSize];
  memset(fixed, 'Z', sizeof(fixed));
  const uint64_t length = FormatShortString(fixed, format, args...);
  EXPECT_EQ(std::string(fixed), std::string(want).substr(0, kShortStringLimit)) << format;
  EXPECT_EQ(length, strlen(fixed));
}

template <class... Args>
std::string Engine(const char* format, Args... args) {
  LStringLongTemplate<char> out;
  out.Format(format, args...);
  return out.CStr();
}

#pragma GCC diagnostic pop

TEST(FormatEngine, MatchesThePrintfFamilyWithMixedArgumentTypes) {
  ExpectLikePrintf("%d|%lld|%s|%.3f|%u", -5, 1LL << 40, "text", 2.5, 4000000000u);
  ExpectLikePrintf("%lld %d %lld %d", LLONG_MIN, INT_MIN, LLONG_MAX, INT_MAX);
  ExpectLikePrintf("%s=%d;%s=%.16f;%s=%zu", "a", 1, "b", 0.1, "c", SIZE_MAX);
  ExpectLikePrintf("%ld %lu %llu %llx %llo", LONG_MIN, ULONG_MAX, ULLONG_MAX, ULLONG_MAX,
                   ULLONG_MAX);
  ExpectLikePrintf("%x %X %o %i %c%c", 0xBEEFu, 0xBEEFu, 8u, -7, 'o', 'k');
  ExpectLikePrintf("%hhd %hd %hhu %hu", 300, 70000, 300, 70000);
  ExpectLikePrintf("#%02x%02x%02x %.4d %.2d:%.2d %06lu %010llu %04X", 1u, 0xABu, 255u, 7, 3, 9,
                   42ul, 123ull, 0xCu);
  ExpectLikePrintf("%f %e %g %.1f %.0lf %5.2f %.8f", 1.0 / 3, 12345.678, 0.0001, -0.05, 2.5,
                   3.14159, DBL_MIN);
  ExpectLikePrintf("%Lf %.2Lf %Lg %d", 1.5L, 2.675L, 1e300L, 9);
  ExpectLikePrintf("%zx %zd %jd %td", size_t(0xFF), ssize_t(-3), intmax_t(-4), ptrdiff_t(-5));
  ExpectLikePrintf("%p %d", static_cast<void*>(&errno), 1);
  ExpectLikePrintf("%+02d|%-5d|% d|%#x|%E|%G|%a", 3, 4, 5, 6u, 1.5, 2.5, 1.0);
  // Widths and precisions from the arguments: the values after them must stay in step.
  ExpectLikePrintf("Please input a number between %0.*f and %0.*f", 2, 1.5, 0, 99.0);
  ExpectLikePrintf("[%*d] [%-*d] [%.*f] %s", 5, 42, -4, 7, -1, 0.25, "end");
  ExpectLikePrintf("100%% of %d%%", 7);
  ExpectLikePrintf("%s", "");
}

TEST(FormatEngine, IntegerPaddingMatchesPrintf) {
  const char* formats[] = {"[%5d]",  "[%05d]",  "[%.3d]", "[%8.3d]", "[%.0d]",
                           "[%02d]", "[%064d]", "[%65d]", "[%.70d]", "[%0.2d]",
                           "[%-4d]", "[%+d]",   "[%1d]",  "[%08.3d]"};
  const int values[] = {0, 7, -7, 42, -1234567, INT_MIN, INT_MAX};
  for (const char* format : formats) {
    for (int value : values) ExpectLikePrintf(format, value);
  }
  const char* unsignedFormats[] = {"[%02x]", "[%.2X]", "[%07o]", "[%4u]", "[%.0x]", "[%#06x]"};
  const unsigned unsignedValues[] = {0u, 5u, 0xABu, 0xFFFFFFFFu};
  for (const char* format : unsignedFormats) {
    for (unsigned value : unsignedValues) ExpectLikePrintf(format, value);
  }
  ExpectLikePrintf("[%*d|%.*d|%0*d]", -6, 5, 4, -3, 5, -2);
}

TEST(FormatEngine, TextsAndEdgesFollowTheEngineRules) {
  struct Case {
    std::string got;
    const char* want;
  };
  const char* nullText = nullptr;
  int count = 0;
  const Case cases[] = {
      {Engine("abc%"), "abc"},                        // a lone percent at the end
      {Engine("x%5"), "x"},                           // ends inside the collected characters
      {Engine("a%5%b"), "a%b"},                       // collected characters before %% ignored
      {Engine("[%s]", nullText), "[]"},               // a null text puts nothing
      {Engine("[%8s|%-3s]", "ab", "cd"), "[ab|cd]"},  // width has no effect on texts
      {Engine("[%.3s]", "abcdef"), "[abc]"},          // a precision bounds the bytes read
      {Engine("[%.*s]", 2, "xyz"), "[xy]"},
      {Engine("[%ls]", L"h\u00e9\U0001F600"), "[h\xC3\xA9\xF0\x9F\x98\x80]"},
      {Engine("%y|%d", 5), "%y|5"},              // unknown conversion: as written, no argument
      {Engine("%d%n|%d", 1, &count, 2), "1|2"},  // %n writes nothing
      {Engine("%c|", 0), "|"},
      {Engine(nullptr), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(count, 0);
}

TEST(FormatEngine, FixedSinkKeeps259CharactersAndAppendsWithinTheLimit) {
  const std::string long300(300, 'q');
  char out[kShortStringSize];
  EXPECT_EQ(FormatShortString(out, "%s", long300.c_str()), kShortStringLimit);
  EXPECT_EQ(std::string(out), long300.substr(0, 259));
  EXPECT_EQ(FormatString260(out, "%s%d", long300.c_str(), 5), kShortStringLimit);
  EXPECT_EQ(std::string(out), long300.substr(0, 259));

  // Appending at the limit leaves the text as it is.
  EXPECT_EQ(FormatIntoBuffer(out, 259, kShortStringLimit, "more %d", 1), 259u);
  EXPECT_EQ(std::string(out), long300.substr(0, 259));
  // Appending below the limit stops there and terminates.
  char text[kShortStringSize] = "start:";
  EXPECT_EQ(FormatIntoBuffer(text, 6, kShortStringLimit, "%s", long300.c_str()), 259u);
  EXPECT_EQ(std::string(text), "start:" + long300.substr(0, 253));

  // A fixed sink leaves termination to its caller and never writes past the limit.
  char raw[16];
  memset(raw, '#', sizeof(raw));
  LFormatSink sink{raw, 2, 8};
  EXPECT_EQ(FormatIntoSink(sink, "%d-%s", 12345, "abcdef"), 8u);
  EXPECT_EQ(std::string(raw, 16), "##12345-########");

  // A rendering longer than the engine's scratch space is cut by the sink, not by the scratch.
  EXPECT_EQ(FormatShortString(out, "%300d", 1), kShortStringLimit);
  EXPECT_EQ(out[258], ' ');
}

TEST(FormatEngine, GrowableSinkGrowsFourfoldAndKeepsLongRenderings) {
  LStringLongTemplate<char> text;
  EXPECT_EQ(text.Format("%s", std::string(259, 'a').c_str()), 259u);
  EXPECT_EQ(text.capacity, 260u);
  EXPECT_EQ(text.AppendFormat("%c", 'b'), 260u);
  EXPECT_EQ(text.capacity, 1040u);
  EXPECT_EQ(text.data[260], 0);

  // Renderings beyond the scratch space reach the growable sink whole.
  LStringLongTemplate<char> wide;
  EXPECT_EQ(wide.Format("%5000.1f|%-3000d|", 2.5, 7), 8002u);
  EXPECT_EQ(std::string(wide.CStr()).substr(4995, 7), "  2.5|7");
  EXPECT_EQ(wide.data[8001], '|');

  // Appending to a string without a buffer gives it one.
  LStringLongTemplate<char> empty;
  EXPECT_EQ(FormatIntoLongString(empty, "%d", 42), 2u);
  EXPECT_STREQ(empty.CStr(), "42");
  AppendToLongStringSink(empty, "xyz", 2);
  EXPECT_STREQ(empty.CStr(), "42xy");
}

TEST(FormatEngine, NumbersUseAPointInEveryLocale) {
  QV_REQUIRE_TOOL(localedef, "localedef");
  const std::string locales = qvtest::LocaleFolderOnce("de_DE", "UTF-8", "de_DE.UTF-8");
  locale_t german;
  {
#if defined(QV_ADDRESS_SANITIZER)
    // The C library keeps the locale path it read for the rest of the process.
    __lsan::ScopedDisabler keptByTheLibrary;
#endif
    setenv("LOCPATH", locales.c_str(), 1);
    german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    unsetenv("LOCPATH");
  }
  if (german == static_cast<locale_t>(0)) {
    GTEST_SKIP() << "localedef could not build a locale with a decimal comma";
  }
  const locale_t previous = uselocale(german);
  char system[64];
  snprintf(system, sizeof(system), "%.2f", 2.5);
  const std::string engine = Engine("%.2f %g %d", 2.5, 0.125, 1000);
  uselocale(previous);
  freelocale(german);
  EXPECT_STREQ(system, "2,50") << "the locale did not take effect";
  EXPECT_EQ(engine, "2.50 0.125 1000");
}

}  // namespace

TEST(FormatFloatFixed, GivesPrintfsCharactersForEveryKindOfFloat) {
  std::vector<float> values = {0.0f,       -0.0f,      1.0f,        -1.5f,      0.0000005f,
                               -0.0000004f, 0.0000015f, 123.456789f, 1e-30f,     -1e-30f,
                               999999.94f, 1e11f,      -3.4e38f,    16777215.f, 0.1f};
  // Halfway cases in the sixth decimal, and a spread of magnitudes.
  for (int i = 0; i < 2000; ++i) values.push_back((2 * i + 1) / 2000000.0f);
  uint32_t bits = 12345;
  for (int i = 0; i < 200000; ++i) {
    bits = bits * 1664525u + 1013904223u;
    const float scale = std::ldexp(1.0f, static_cast<int>(bits >> 27) - 12);
    values.push_back((static_cast<int32_t>(bits) / 2147483648.0f) * scale);
  }
  for (float v : values) {
    char fast[48], slow[64];
    FormatFloatFixed6(fast, v);
    snprintf(slow, sizeof slow, "%f", static_cast<double>(v));
    ASSERT_STREQ(fast, slow) << v;
  }
}
