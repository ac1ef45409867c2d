// Text shortening and splitting, URL decoding, activation functions and the small records.
#include <cmath>
#include <limits>
#include <string>

#include "base/strings/LTextShorten.h"
#include "base/system/LActivations.h"
#include "base/system/LCocoaObjectHolder.h"
#include "base/system/LCodecStreamBase.h"
#include "base/system/LDialogGenData.h"
#include "base/system/VignetteParams.h"
#include "tests/support/TestSupport.h"

namespace {

std::string Repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(SmallUtilities, ShortensTextInTheMiddle) {
  const std::string digits = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";  // 40 characters
  const std::string e = "\xC3\xA9";                                       // two bytes, one char
  struct Case {
    std::string text;
    int n;
    std::string expected;
  };
  const Case cases[] = {
      {digits, 40, digits.substr(0, 18) + "..." + digits.substr(21)},
      {digits.substr(0, 39), 40, digits.substr(0, 39)},
      {digits, 12, "abcd...9ABCD"},
      {digits, 5, "a...D"},
      {digits, 4, "..."},
      {digits, 3, ".."},
      {digits, 1, ""},
      {digits, 0, ""},
      {"", 3, ""},
      {"ab", 3, "ab"},
      // Characters, not bytes, are counted and kept whole.
      {Repeat(e, 40), 12, Repeat(e, 4) + "..." + Repeat(e, 5)},
      {Repeat(e, 11), 12, Repeat(e, 11)},
      // A result larger than the destination is cut at 259 bytes, before a split character.
      {Repeat("\xE2\x82\xAC", 200), 199, Repeat("\xE2\x82\xAC", 86) + "."},
  };
  for (const Case& c : cases) {
    char out[260];
    ShortenTextMiddle(out, c.text.c_str(), c.n);
    EXPECT_EQ(std::string(out), c.expected) << c.text << " n=" << c.n;
  }
}

TEST(SmallUtilities, CopiesUntilADelimiterOrABlank) {
  char out[260];
  EXPECT_EQ(CopyUntilAny("1.25", ".", out), 1u);
  EXPECT_STREQ(out, "1");
  EXPECT_EQ(CopyUntilAny("125", ".", out), 3u);
  EXPECT_STREQ(out, "125");
  EXPECT_EQ(CopyUntilAny("a,b;c", ";,", out), 1u);
  const std::string longText = std::string(300, 'x') + ".";
  EXPECT_EQ(CopyUntilAny(longText.c_str(), ".", out), 300u);
  EXPECT_EQ(std::string(out), std::string(259, 'x'));

  EXPECT_EQ(ExtractToken("  abc", out), 2u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(ExtractToken("abc \t\ndef", out), 6u);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(ExtractToken("\xC3\xA9t\xC3\xA9 x", out), 6u);  // UTF-8 bytes belong to tokens
  EXPECT_STREQ(out, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(ExtractToken("end  ", out), 5u);
  EXPECT_EQ(ExtractToken((std::string(300, 'y') + " z").c_str(), out), 301u);
  EXPECT_EQ(std::string(out), std::string(259, 'y'));

  MenuTextWithoutShortcut(out, "Save &As...\tCtrl+Shift+S");
  EXPECT_STREQ(out, "Save As...");
  MenuTextWithoutMnemonic(out, "Fish && &Chips\tX");
  EXPECT_STREQ(out, "Fish & Chips\tX");
}

TEST(SmallUtilities, DecodesUrlTextIntoABoundedBuffer) {
  struct Case {
    const char* text;
    uint64_t capacity;
    std::string decoded;
    uint64_t consumed;
  };
  const Case cases[] = {
      {"a%2Bb+c", 64, "a+b c", 7},
      {"a%00b", 64, "ab", 5},
      {"x%4", 64, "x", 1},
      {"x%", 64, "x", 1},
      {"%zz%4g", 64, "@", 6},  // other bytes count as 0: %zz is dropped, %4g is 0x40
      {"%e2%82%AC", 64, "\xE2\x82\xAC", 9},
      {"abcdef", 3, "abc", 6},  // later bytes dropped, the text still consumed
  };
  for (const Case& c : cases) {
    uint8_t storage[64] = {};
    LBoundedBytes buffer{storage, 0, c.capacity};
    EXPECT_EQ(UrlDecodeBounded(&buffer, c.text), c.consumed) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(storage), buffer.length), c.decoded) << c.text;
  }
}

TEST(SmallUtilities, ActivationFunctions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, identity, relu, relu6, tanh;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {-1, -1, 0, 0, -0.76159415595576485},
      {0.5, 0.5, 0.5, 0.5, 0.46211715726000974},
      {6, 6, 6, 6, 0.99998771165079559},
      {7.5, 7.5, 7.5, 6, 0.9999993881955461},
      {30, 30, 30, 6, 1},
      {-800, -800, 0, 0, -1},
      {800, 800, 800, 6, 1},
      {inf, inf, inf, 6, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ActivationIdentity(nullptr, c.x), c.identity) << c.x;
    EXPECT_EQ(ActivationReLU(nullptr, c.x), c.relu) << c.x;
    EXPECT_EQ(ActivationReLU6(nullptr, c.x), c.relu6) << c.x;
    EXPECT_NEAR(ActivationTanh(nullptr, c.x), c.tanh, 1e-14) << c.x;
    EXPECT_NEAR(ActivationTanh(nullptr, c.x), std::tanh(c.x), 1e-14) << c.x;
  }
  EXPECT_EQ(ActivationReLU(nullptr, nan), 0);
  EXPECT_EQ(ActivationReLU6(nullptr, nan), 0);
}

TEST(SmallUtilities, VignetteParamsClampSizeAndStrength) {
  LRGBColor colour;
  colour.red = 0xFF00;
  colour.blue = 0x1200;
  struct Case {
    double size, strength, storedSize, storedStrength;
  };
  const Case cases[] = {
      {0.8, -0.3, 0.5, 0.3},
      {-0.1, 2, 0, 2},
      {0.25, 0, 0.25, 0},
      {std::nan(""), std::nan(""), 0, 0},
  };
  for (const Case& c : cases) {
    VignetteParams params;
    params.Init(colour, c.size, c.strength);
    EXPECT_EQ(params.innerShrink, c.storedSize) << c.size;
    EXPECT_EQ(params.strength, c.storedStrength) << c.strength;
    EXPECT_EQ(params.colour.red, 0xFF00);
    EXPECT_EQ(params.colour.green, 0);
    EXPECT_EQ(params.colour.blue, 0x1200);
  }
}

struct ControlCall {
  LWindow* window;
  unsigned x, y;
  int asDialog;
  int count;
};
ControlCall lastCall;
void RecordControls(LWindow* window, unsigned x, unsigned y, int asDialog) {
  lastCall = {window, x, y, asDialog, lastCall.count + 1};
}

TEST(SmallUtilities, DialogTemplateKeepsItsFieldsAndCreatesControls) {
  const std::string longTitle(300, 't');
  LDialogGenData data(longTitle.c_str(), 320, 200, RecordControls, true);
  EXPECT_EQ(std::string(data.GetTitle()), longTitle.substr(0, 259));
  EXPECT_EQ(data.GetWidth(), 320);
  EXPECT_EQ(data.GetHeight(), 200);
  EXPECT_TRUE(data.IsClosable());
  auto* window = reinterpret_cast<LWindow*>(&lastCall);
  data.CreateControls(window);
  EXPECT_EQ(lastCall.window, window);
  EXPECT_EQ(lastCall.x + lastCall.y, 0u);
  EXPECT_EQ(lastCall.asDialog, 1);
  data.CreateControlsEmbedded(window);
  EXPECT_EQ(lastCall.asDialog, 0);
  EXPECT_EQ(lastCall.count, 2);

  LDialogGenData copy;
  copy.CopyFrom(data);
  EXPECT_STREQ(copy.GetTitle(), data.GetTitle());
  EXPECT_EQ(copy.createControls, data.createControls);
  LDialogGenData empty(nullptr, 0, 0, nullptr, false);
  empty.CreateControls(window);  // no function: nothing happens
  EXPECT_EQ(lastCall.count, 2);
  EXPECT_STREQ(empty.GetTitle(), "");
}

int releases = 0;
void CountRelease(void*) { ++releases; }

TEST(SmallUtilities, HoldersAndStreamBase) {
  int a = 0, b = 0;
  {
    LCocoaObjectHolder holder(&a, CountRelease);
    holder.Reset(&b, CountRelease);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(holder.object, &b);
    holder.Clear();
    EXPECT_EQ(holder.object, nullptr);
    EXPECT_EQ(releases, 2);
    holder.Reset(&a, CountRelease);
  }
  EXPECT_EQ(releases, 3);
  { LCocoaObjectHolder empty; }
  EXPECT_EQ(releases, 3);

  struct Stream : LCodecStreamBase {
    int Process() override { return 0; }
  } stream;
  EXPECT_EQ(stream.first, -1);
  EXPECT_EQ(stream.second, -1);
  stream.Reset();
  stream.Flush();
  EXPECT_EQ(stream.Process(), 0);
}

}  // namespace
