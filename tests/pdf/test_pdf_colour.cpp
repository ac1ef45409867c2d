// Colour spaces: families by name, the device, calibrated and Lab conversions, ICC profiles
// through the colour-management component, Indexed tables, Separation and DeviceN tints.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "pdf/colour/LPDFColorSpace.h"
#include "pdf/colour/LPDFFunction.h"
#include "tests/pdf/PdfIccFixture.h"
#include "tests/pdf/PdfObjectFixture.h"

namespace {

using pdftest::ObjectFile;
using namespace std::string_literals;

// Holds one converted colour as 8-bit levels. The comparison is exact, so tests that allow
// rounding compare r, g and b one by one with EXPECT_NEAR.
struct Levels {
  int r, g, b;
  bool operator==(const Levels& o) const { return r == o.r && g == o.g && b == o.b; }
};

// gtest finds this operator through the namespace it shares with Levels. Without it a failed
// comparison would print raw bytes instead of the three levels.
std::ostream& operator<<(std::ostream& os, const Levels& l) {
  return os << "(" << l.r << ", " << l.g << ", " << l.b << ")";
}

// A space from text (a name or an array), held for the test.
LPDFHolder<LPDFColorSpace> Space(ObjectFile& f, const std::string& text) {
  // The holder of the parsed object ends with this function and only the space goes back. Create
  // can yield null, so callers test the result before they use it.
  LPDFHolder<LPDFObject> object = f.Hold(text);
  return LPDFHolder<LPDFColorSpace>(LPDFColorSpace::Create(object.Get()));
}

// Runs one colour through GetRGB and returns 8-bit levels. Components are raw integers in the
// units of the space: 0 to 255 for device spaces, L* a* b* values for Lab, an index for Indexed.
// The list must fit the component array of LPDFColor, as no bound is checked here.
Levels Convert(const LPDFColorSpace& space, std::vector<int> components) {
  LPDFColor colour;
  for (size_t i = 0; i < components.size(); ++i)
    colour.components[i] = static_cast<int16_t>(components[i]);
  LRGBColor out;
  // The low byte 0x34 makes the checks below fail for a channel that was never written, even where
  // the high byte 0x12 would pass for a real level.
  out.red = out.green = out.blue = 0x1234;  // every conversion must overwrite these
  space.GetRGB(out, colour);
  EXPECT_EQ(out.red & 0xFF, 0);
  EXPECT_EQ(out.green & 0xFF, 0);
  EXPECT_EQ(out.blue & 0xFF, 0);
  // Each channel has 16 bits with the level in the high byte, so 0x8000 becomes 128.
  return {out.red >> 8, out.green >> 8, out.blue >> 8};
}

}  // namespace

TEST(PDFColourSpaceNames, FamiliesAndArrayOnlyNames) {
  ObjectFile f;
  struct Case {
    const char* text;
    int family;  // -1: no space
    int components;
  } cases[] = {
      {"/DeviceGray", kPDFFamilyDeviceGray, 1}, {"/G", kPDFFamilyDeviceGray, 1},
      {"/RGB", kPDFFamilyDeviceRGB, 3},         {"/CMYK", kPDFFamilyDeviceCMYK, 4},
      {"/Pattern", kPDFFamilyPattern, -1},      {"[/DeviceRGB 1 2]", kPDFFamilyDeviceRGB, 3},
      {"/Indexed", -1, 0},                      {"/CalRGB", -1, 0},
      {"/Separation", -1, 0},                   {"/Nonsense", -1, 0},
      {"[]", -1, 0},                            {"[/I /DeviceRGB 1 <000000FFFFFF>]", kPDFFamilyIndexed, 1},
      {"(DeviceCMYK)", kPDFFamilyDeviceCMYK, 4}, {"42", -1, 0},
  };
  for (const Case& c : cases) {
    LPDFHolder<LPDFColorSpace> s = Space(f, c.text);
    // Families that need parameters, such as Indexed or CalRGB, give no space when only their name
    // is written. The loop must go on here, because the checks below dereference the space.
    if (c.family < 0) {
      EXPECT_FALSE(s) << c.text;
      continue;
    }
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(s->GetFamily(), c.family) << c.text;
    // Pattern reports -1 components, which tells it apart from the 0 of an ICCBased space that
    // could not read its profile stream.
    EXPECT_EQ(s->GetComponentCount(), c.components) << c.text;
    EXPECT_EQ(s->GetKind(), kPDFKindColorSpace);
  }
  // The name is passed without its slash. Short forms and Pattern count as device names, the match
  // is case-sensitive, and names that need an array are refused.
  EXPECT_TRUE(LPDFColorSpace::IsDeviceName("G"));
  EXPECT_TRUE(LPDFColorSpace::IsDeviceName("Pattern"));
  EXPECT_FALSE(LPDFColorSpace::IsDeviceName("Indexed"));
  EXPECT_FALSE(LPDFColorSpace::IsDeviceName("devicergb"));
}

// Each row is a space, its input and the exact levels wanted. Input above 255 is clamped, so 300
// gives 255. Full K alone gives (35, 31, 32) and not pure black; only all four inks together give
// (0, 0, 0). White in CalRGB comes out as (255, 249, 255), which shows that the calibrated values
// are really converted and not copied.
TEST(PDFColourSpaceConversion, DeviceAndCalibratedTable) {
  ObjectFile f;
  struct Case {
    const char* space;
    std::vector<int> in;
    Levels want;
  } cases[] = {
      {"/DeviceGray", {128}, {128, 128, 128}},
      {"/DeviceRGB", {10, 20, 300}, {10, 20, 255}},
      {"/DeviceCMYK", {0, 0, 0, 0}, {255, 255, 255}},
      {"/DeviceCMYK", {0, 0, 0, 255}, {35, 31, 32}},
      {"/DeviceCMYK", {255, 255, 255, 255}, {0, 0, 0}},
      {"/DeviceCMYK", {255, 0, 0, 0}, {0, 172, 239}},
      {"/DeviceCMYK", {0, 255, 0, 0}, {236, 0, 139}},
      {"/DeviceCMYK", {0, 0, 255, 0}, {255, 241, 0}},
      // Gamma does not change grey.
      {"[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>]", {128}, {128, 128, 128}},
      {"[/CalRGB << >>]", {0, 0, 0}, {0, 0, 0}},
      {"[/CalRGB << >>]", {255, 255, 255}, {255, 249, 255}},
      {"[/CalRGB << >>]", {128, 128, 128}, {194, 183, 187}},
      // A Gamma or Matrix of the wrong length keeps the defaults.
      {"[/CalRGB << /Gamma [2 2] /Matrix [1 0 0] >>]", {128, 128, 128}, {194, 183, 187}},
      {"[/Lab << /WhitePoint [0.9505 1.0 1.089] >>]", {100, 0, 0}, {255, 254, 255}},
      {"[/Lab << /WhitePoint [0.9642 1 0.8249] >>]", {50, 0, 0}, {118, 118, 118}},
      {"[/Lab << /WhitePoint [1 1 1] >>]", {50, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    LPDFHolder<LPDFColorSpace> s = Space(f, c.space);
    // A null space must end the test here, since the next line dereferences it.
    ASSERT_TRUE(s) << c.space;
    EXPECT_EQ(Convert(*s.Get(), c.in), c.want) << c.space;
  }
}

TEST(PDFColourSpaceConversion, LabDefaultDecodeFollowsRange) {
  ObjectFile f;
  LPDFHolder<LPDFColorSpace> s =
      Space(f, "[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-50 50 0 120] >>]");
  ASSERT_TRUE(s);
  double lows[32], widths[32];
  // The function fills the lowest value and the width of each component and returns how many it
  // filled. The width is high minus low, so -50 to 50 gives -50 and 100. L* stays at 0 to 100, as
  // Range covers only a* and b*. The 255 is the largest sample value; it matters for Indexed
  // spaces but changes nothing here.
  ASSERT_EQ(s->GetDefaultDecode(lows, widths, 255), 3);
  EXPECT_EQ(lows[0], 0);
  EXPECT_EQ(widths[0], 100);
  EXPECT_EQ(lows[1], -50);
  EXPECT_EQ(widths[1], 100);
  EXPECT_EQ(lows[2], 0);
  EXPECT_EQ(widths[2], 120);
  // a* is clipped to its range before conversion.
  EXPECT_EQ(Convert(*s.Get(), {50, -100, 0}), Convert(*s.Get(), {50, -50, 0}));
}

TEST(PDFColourSpaceICC, SRGBProfileMatchesDeviceRGB) {
  const std::string profile = pdftest::SrgbProfileBytes();
  ObjectFile f({"stream:/N 3\n" + profile, "stream:/N 3 /Alternate /DeviceRGB\n" + profile});
  LPDFHolder<LPDFColorSpace> s = Space(f, "[/ICCBased 1 0 R]");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetFamily(), kPDFFamilyICCBased);
  EXPECT_EQ(s->GetComponentCount(), 3);
  auto* icc = static_cast<LPDFICCBasedColorSpace*>(s.Get());
  // Without a transform the space would draw through a device space, and the comparison below
  // could succeed without the profile ever being used.
  ASSERT_TRUE(icc->HasTransform()) << "Little CMS should be available";
  LPDFHolder<LPDFColorSpace> rgb = Space(f, "/DeviceRGB");
  // The steps of 15 reach both 0 and 255, and the three channels move differently: v = 30 gives
  // (30, 225, 210).
  for (int v = 0; v < 256; v += 15) {
    const Levels a = Convert(*s.Get(), {v, 255 - v, (v * 7) % 256});
    const Levels b = Convert(*rgb.Get(), {v, 255 - v, (v * 7) % 256});
    // One level of difference is allowed for rounding inside the colour management.
    EXPECT_NEAR(a.r, b.r, 1) << v;
    EXPECT_NEAR(a.g, b.g, 1) << v;
    EXPECT_NEAR(a.b, b.b, 1) << v;
  }
  // The whole-row route gives what one colour at a time gives.
  uint8_t levels[6] = {0, 128, 255, 17, 34, 51}, out[6];
  // The count is in pixels, not bytes: 2 pixels of 3 components read 6 bytes and write 6.
  s->ConvertLevels(levels, 2, out);
  const Levels first = Convert(*s.Get(), {0, 128, 255});
  EXPECT_EQ(out[0], first.r);
  EXPECT_EQ(out[1], first.g);
  EXPECT_EQ(out[2], first.b);
}

// Spaces of one profile share one transform; spaces of another profile, or of the same bytes
// read with another component count, never get it.
TEST(PDFColourSpaceICC, SpacesShareTransformsOfTheSameProfileOnly) {
  // Builds a second RGB profile with the primaries and white point of sRGB but a straight tone
  // curve, so that the two profiles give clearly different greys for the same input.
  const std::string srgb = pdftest::SrgbProfileBytes();
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  // One curve serves all three channels, which is why it is freed only once below.
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE made = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  // With a null buffer Little CMS only reports the size needed. The second call fills a string of
  // that size.
  cmsSaveProfileToMem(made, nullptr, &size);
  std::string linearRgb(size, '\0');
  cmsSaveProfileToMem(made, &linearRgb[0], &size);
  cmsCloseProfile(made);
  cmsFreeToneCurve(linear);
  // Streams 1 and 3 hold the same bytes in separate objects, stream 2 has the same component count
  // but another profile, and stream 4 puts the sRGB bytes under a count of 1.
  ObjectFile f({"stream:/N 3\n" + srgb, "stream:/N 3\n" + linearRgb, "stream:/N 3\n" + srgb,
                "stream:/N 1 /Alternate /DeviceGray\n" + srgb});
  LPDFHolder<LPDFColorSpace> first = Space(f, "[/ICCBased 1 0 R]");
  LPDFHolder<LPDFColorSpace> other = Space(f, "[/ICCBased 2 0 R]");
  LPDFHolder<LPDFColorSpace> again = Space(f, "[/ICCBased 3 0 R]");
  LPDFHolder<LPDFColorSpace> grey = Space(f, "[/ICCBased 4 0 R]");
  ASSERT_TRUE(first && other && again && grey);
  // The first round uses the spaces made above, the second those made again while transforms
  // already exist. If transforms were looked up by component count alone, the linear space would
  // give 128 instead of 188.
  for (int round = 0; round < 2; ++round) {
    const Levels a = Convert(*first.Get(), {128, 128, 128});
    EXPECT_NEAR(a.r, 128, 1);
    // Linear light of one half is sRGB level 188.
    EXPECT_NEAR(Convert(*other.Get(), {128, 128, 128}).r, 188, 2);
    // This is an exact comparison, unlike the ones above: equal profile bytes must give equal
    // levels, even from different stream objects.
    EXPECT_EQ(Convert(*again.Get(), {128, 128, 128}), a);
    // An RGB profile under N 1 makes no transform: the alternate draws.
    EXPECT_FALSE(static_cast<LPDFICCBasedColorSpace*>(grey.Get())->HasTransform());
    EXPECT_EQ(Convert(*grey.Get(), {77}), (Levels{77, 77, 77}));
    // The spaces made anew find the kept transforms.
    first = Space(f, "[/ICCBased 1 0 R]"), other = Space(f, "[/ICCBased 2 0 R]");
    // The space called again is not rebuilt, so one user of the sRGB profile lives through both
    // rounds.
    grey = Space(f, "[/ICCBased 4 0 R]");
  }
}

// A missing or unusable profile still gives a space that draws, through the Alternate when there
// is one and otherwise through a device space chosen by component count.
TEST(PDFColourSpaceICC, FallbacksWithoutUsableProfile) {
  ObjectFile f({
      "stream:/N 3 /Alternate /DeviceRGB\nnot a profile",  // 1: refused profile
      "stream:/N 2 /Range [0 1 0 1 0 1]\nxx",              // 2: N 2 is grey; Range wrong
      "stream:/N 4\n",                                     // 3: empty profile
      "stream:/N 1 /Range [0 100]\nxx",                    // 4
  });
  LPDFHolder<LPDFColorSpace> bad = Space(f, "[/ICCBased 1 0 R]");
  ASSERT_TRUE(bad);
  EXPECT_FALSE(static_cast<LPDFICCBasedColorSpace*>(bad.Get())->HasTransform());
  EXPECT_EQ(Convert(*bad.Get(), {10, 20, 30}), (Levels{10, 20, 30}));

  LPDFHolder<LPDFColorSpace> two = Space(f, "[/ICCBased 2 0 R]");
  ASSERT_TRUE(two);
  // The unsupported count of 2 is read as 1, so the decode has a single entry and not one for each
  // of the three Range pairs.
  EXPECT_EQ(two->GetComponentCount(), 1);
  double lows[32], widths[32];
  ASSERT_EQ(two->GetDefaultDecode(lows, widths, 255), 1);
  EXPECT_EQ(lows[0], 0);
  EXPECT_EQ(widths[0], 1);
  EXPECT_EQ(Convert(*two.Get(), {77}), (Levels{77, 77, 77}));

  LPDFHolder<LPDFColorSpace> empty = Space(f, "[/ICCBased 3 0 R]");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetComponentCount(), 4);
  // Zeros come out white because the four components are read as CMYK, where zero means no ink.
  // Read as RGB, they would be black.
  EXPECT_EQ(Convert(*empty.Get(), {0, 0, 0, 0}), (Levels{255, 255, 255}));

  LPDFHolder<LPDFColorSpace> ranged = Space(f, "[/ICCBased 4 0 R]");
  ASSERT_TRUE(ranged);
  ASSERT_EQ(ranged->GetDefaultDecode(lows, widths, 255), 1);
  // One component needs two Range numbers, so [0 100] is accepted here and gives 100 - 0 = 100.
  EXPECT_EQ(widths[0], 100);

  // A direct dictionary in place of the profile stream is a space without profile.
  LPDFHolder<LPDFColorSpace> direct = Space(f, "[/ICCBased << /N 3 >>]");
  // Creation succeeds here, so a non-null space does not prove that it has components.
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->GetComponentCount(), 0);
}

TEST(PDFColourSpaceIndexed, LookupTables) {
  // The s suffix keeps the zero bytes. As a plain C string the data would end after its first
  // byte.
  ObjectFile f({"stream:\n\xFF\x00\x00\x00\xFF"s});  // 1: a short stream lookup (5 of 9 bytes)
  LPDFHolder<LPDFColorSpace> s = Space(f, "[/Indexed /DeviceRGB 2 <FF000000FF000000FF>]");
  ASSERT_TRUE(s);
  auto* indexed = static_cast<LPDFIndexedColorSpace*>(s.Get());
  EXPECT_EQ(indexed->GetHival(), 2);
  // A hival of 2 means three entries, 0 to 2, of three bytes each.
  ASSERT_EQ(indexed->GetLookupSize(), 9u);
  // Index 1 reads bytes 3 to 5 of the table, 00 FF 00.
  EXPECT_EQ(Convert(*s.Get(), {1}), (Levels{0, 255, 0}));
  EXPECT_EQ(Convert(*s.Get(), {9}), (Levels{0, 0, 255}));  // beyond hival: the last entry
  double lows[32], widths[32];
  ASSERT_EQ(s->GetDefaultDecode(lows, widths, 15), 1);
  // The width equals the largest sample value, so 4-bit samples are used directly as indices.
  EXPECT_EQ(widths[0], 15);

  // A hival of 256 is past the largest 8-bit index and would need 257 * 3 = 771 bytes where the
  // string has 3. The space is made, but without a table.
  LPDFHolder<LPDFColorSpace> tooLong = Space(f, "[/Indexed /DeviceRGB 256 <FF0000>]");
  ASSERT_TRUE(tooLong);
  EXPECT_EQ(static_cast<LPDFIndexedColorSpace*>(tooLong.Get())->GetLookup(), nullptr);

  LPDFHolder<LPDFColorSpace> shortString = Space(f, "[/Indexed /DeviceRGB 2 <FF0000>]");
  ASSERT_TRUE(shortString);
  // A string with 3 of the 9 bytes is refused as a whole, whereas a short stream is used as far as
  // it goes.
  EXPECT_EQ(static_cast<LPDFIndexedColorSpace*>(shortString.Get())->GetLookup(), nullptr);

  LPDFHolder<LPDFColorSpace> shortStream = Space(f, "[/Indexed /DeviceRGB 2 1 0 R]");
  ASSERT_TRUE(shortStream);
  EXPECT_EQ(Convert(*shortStream.Get(), {0}), (Levels{255, 0, 0}));
  // Entry 1 has only the bytes 00 FF in the stream. Its missing blue byte counts as zero, which
  // gives (0, 255, 0).
  EXPECT_EQ(Convert(*shortStream.Get(), {1}), (Levels{0, 255, 0}));
  EXPECT_EQ(Convert(*shortStream.Get(), {2}), (Levels{0, 0, 0}));  // not covered

  LPDFHolder<LPDFColorSpace> noTable = Space(f, "[/Indexed /DeviceRGB 1]");
  ASSERT_TRUE(noTable);
  // With the lookup element missing, not even the base is kept, and conversion falls back to
  // black.
  EXPECT_EQ(static_cast<LPDFIndexedColorSpace*>(noTable.Get())->GetBase(), nullptr);
  EXPECT_EQ(Convert(*noTable.Get(), {0}), (Levels{0, 0, 0}));
}

TEST(PDFColourSpaceTint, SeparationAndDeviceN) {
  ObjectFile f;
  LPDFHolder<LPDFColorSpace> sep = Space(
      f,
      "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
      "/C1 [0 0 0 1] /N 1 >>]");
  ASSERT_TRUE(sep);
  EXPECT_STREQ(static_cast<LPDFSeparationColorSpace*>(sep.Get())->GetColorantName(), "Spot");
  EXPECT_EQ(Convert(*sep.Get(), {0}), (Levels{255, 255, 255}));
  // Level 255 is tint 1, which the function turns into C1, full K. That gives the same (35, 31,
  // 32) as DeviceCMYK in the table above.
  EXPECT_EQ(Convert(*sep.Get(), {255}), (Levels{35, 31, 32}));

  LPDFHolder<LPDFColorSpace> noTint = Space(f, "[/Separation /Spot /DeviceRGB /Identity]");
  ASSERT_TRUE(noTint);
  // The name Identity is not taken as a tint function. The alternate gets zeros, which are black
  // in DeviceRGB even at full tint.
  EXPECT_EQ(Convert(*noTint.Get(), {255}), (Levels{0, 0, 0}));

  LPDFHolder<LPDFColorSpace> devn = Space(
      f,
      "[/DeviceN [/A /B] /DeviceRGB << /FunctionType 2 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] "
      "/C0 [0 0 0] /C1 [1 1 1] /N 1 >>]");
  ASSERT_TRUE(devn);
  // The count is that of the colorant names, not the 3 of the alternate space.
  EXPECT_EQ(devn->GetComponentCount(), 2);
  // A two-input exponential function is invalid: the alternate gets zeros.
  EXPECT_EQ(Convert(*devn.Get(), {255, 0}), (Levels{0, 0, 0}));

  // Declared outside the block so that the space is released after g, the file its function stream
  // came from.
  LPDFHolder<LPDFColorSpace> calc;
  {
    // With A and B on the stack, exch and pop leave B, and the two dups make three copies. Only B
    // reaches the output: {0, 255} is white and {255, 0} is black.
    ObjectFile g({"stream:/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]\n"
                  "{ exch pop dup dup }"});
    calc = Space(g, "[/DeviceN [/A /B] /DeviceRGB 1 0 R]");
    ASSERT_TRUE(calc);
    EXPECT_EQ(Convert(*calc.Get(), {0, 255}), (Levels{255, 255, 255}));
    EXPECT_EQ(Convert(*calc.Get(), {0, 255}), (Levels{255, 255, 255}));  // cached
    // Swapped input right after the repeated one must be calculated anew and not answered with the
    // kept result.
    EXPECT_EQ(Convert(*calc.Get(), {255, 0}), (Levels{0, 0, 0}));
  }

  // The tint function is missing from this array. The space is still made, but it carries an error
  // text and converts to black.
  LPDFHolder<LPDFObject> three = f.Hold("[/DeviceN [/A] /DeviceRGB]");
  LPDFHolder<LPDFColorSpace> bad(LPDFColorSpace::Create(three.Get()));
  ASSERT_TRUE(bad);
  EXPECT_STREQ(bad->GetError(), "Invalid DeviceN color space");
  EXPECT_EQ(Convert(*bad.Get(), {255}), (Levels{0, 0, 0}));
}

TEST(PDFColourSpaceHostile, SelfReferenceStops) {
  // An Indexed space whose base is itself, through a reference.
  ObjectFile f({"[/Indexed 1 0 R 1 <0000>]", "[/Pattern 2 0 R]"});
  LPDFHolder<LPDFColorSpace> s = Space(f, "1 0 R");
  // Both a refusal and a space are accepted here. What counts is that creation and conversion come
  // to an end, and that a space, if there is one, gives black.
  if (s) {
    EXPECT_EQ(Convert(*s.Get(), {0}), (Levels{0, 0, 0}));
  }
  LPDFHolder<LPDFColorSpace> p = Space(f, "2 0 R");
  ASSERT_TRUE(p);
  // A Pattern space that names itself as its underlying space reports the same -1 as a plain
  // Pattern.
  EXPECT_EQ(p->GetComponentCount(), -1);
}
