// Profiles that mean sRGB in other bytes convert to the values they hold without a transform;
// profiles that mean anything else still convert. Real writers' copies of sRGB (the system's ICC
// files and the colour library's own, in both of its versions) and one written as cameras write
// theirs (version 2, a 1024-entry curve, a D65 media white point) are checked against the
// library's full transform of every colour of a cube.
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/ColourConversion.h"
#include "codecs/LittleCmsComponent.h"
#include "image/model/LImageBuffer.h"
#include "tests/codecs/ColourProfileFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using qvcolour::IccPath;

inline constexpr char kColordFolder[] = "/usr/share/color/icc/colord/";

std::string SaveProfile(cmsHPROFILE profile) {
  std::string bytes;
  cmsUInt32Number size = 0;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  if (profile) cmsCloseProfile(profile);
  return bytes;
}

// The library's built-in sRGB, saved as version 4 or version 2.
std::string LibrarySrgb(double version) {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsSetProfileVersion(profile, version);
  return SaveProfile(profile);
}

// sRGB's curve at x (0 to 1).
double SrgbCurve(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }

// As camera makers' files carry sRGB: version 2, the colorants adapted to D50 and rounded as
// that profile rounds them, a 1024-entry curve and a D65 media white point.
std::string CameraSrgb() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 2.1);
  cmsSetDeviceClass(profile, cmsSigDisplayClass);
  cmsSetColorSpace(profile, cmsSigRgbData);
  cmsSetPCS(profile, cmsSigXYZData);
  const cmsCIEXYZ red = {0.4361, 0.2225, 0.0139}, green = {0.3851, 0.7169, 0.0971},
                  blue = {0.1431, 0.0606, 0.7141}, white = {0.9505, 1.0, 1.0891};
  cmsWriteTag(profile, cmsSigRedColorantTag, &red);
  cmsWriteTag(profile, cmsSigGreenColorantTag, &green);
  cmsWriteTag(profile, cmsSigBlueColorantTag, &blue);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, &white);
  std::vector<cmsUInt16Number> table(1024);
  for (size_t i = 0; i < table.size(); ++i)
    table[i] = cmsUInt16Number(std::lround(SrgbCurve(double(i) / 1023.0) * 65535.0));
  cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()),
                                                     table.data());
  cmsWriteTag(profile, cmsSigRedTRCTag, curve);
  cmsWriteTag(profile, cmsSigGreenTRCTag, curve);
  cmsWriteTag(profile, cmsSigBlueTRCTag, curve);
  cmsFreeToneCurve(curve);
  return SaveProfile(profile);
}

// A matrix-and-curve profile of D65 white, the primaries' x and y and one power-law curve (0:
// sRGB's curve).
std::string RgbProfile(const double primaries[6], double exponent) {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE xyY = {{primaries[0], primaries[1], 1.0},
                               {primaries[2], primaries[3], 1.0},
                               {primaries[4], primaries[5], 1.0}};
  static constexpr double kSrgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = exponent > 0 ? cmsBuildGamma(nullptr, exponent)
                                     : cmsBuildParametricToneCurve(nullptr, 4, kSrgbCurve);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &xyY, curves);
  cmsFreeToneCurve(curve);
  return SaveProfile(profile);
}

LColourProfileRef Profile(const std::string& bytes) {
  return LColourProfile::FromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Every level of each channel in steps of 3 with every other's (levels 0 to 255): 86 cubed
// colours, three bytes each.
LImageBuffer Cube() {
  LImageBuffer image;
  constexpr int kLevels = 86;
  if (!image.Create(kLevels * kLevels, kLevels, PixelFormatRGB24)) return image;
  for (int b = 0; b < kLevels; ++b) {
    uint8_t* row = image.GetWritablePixels() + uint64_t(b) * image.GetStride();
    for (int g = 0; g < kLevels; ++g) {
      for (int r = 0; r < kLevels; ++r) {
        uint8_t* p = row + 3 * (g * kLevels + r);
        p[0] = uint8_t(3 * r);
        p[1] = uint8_t(3 * g);
        p[2] = uint8_t(3 * b);
      }
    }
  }
  return image;
}

// The largest change the library's full transform from `from` into its sRGB makes to a value of
// the picture, and how many values it changes.
int LargestChangeByTransform(const std::string& from, const LImageBuffer& picture, long* changed) {
  cmsHPROFILE input = cmsOpenProfileFromMem(from.data(), cmsUInt32Number(from.size()));
  cmsHPROFILE output = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform =
      cmsCreateTransform(input, TYPE_RGB_8, output, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(input);
  cmsCloseProfile(output);
  if (transform == nullptr) return 1000;
  int most = 0;
  *changed = 0;
  std::vector<uint8_t> out(size_t(picture.GetWidth()) * 3);
  for (int y = 0; y < picture.GetHeight(); ++y) {
    const uint8_t* row = picture.GetPixels() + uint64_t(y) * picture.GetStride();
    cmsDoTransform(transform, row, out.data(), cmsUInt32Number(picture.GetWidth()));
    for (size_t i = 0; i < out.size(); ++i) {
      const int change = std::abs(int(out[i]) - int(row[i]));
      most = std::max(most, change);
      *changed += change != 0;
    }
  }
  cmsDeleteTransform(transform);
  return most;
}

bool SamePixels(const LImageBuffer& a, const LImageBuffer& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int y = 0; y < a.GetHeight(); ++y) {
    if (!std::equal(a.GetPixels() + uint64_t(y) * a.GetStride(),
                    a.GetPixels() + uint64_t(y) * a.GetStride() + 3 * uint64_t(a.GetWidth()),
                    b.GetPixels() + uint64_t(y) * b.GetStride()))
      return false;
  }
  return true;
}

class ColourEquivalence : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LLittleCmsComponent::Shared()) GTEST_SKIP() << "the colour library is missing";
    for (const char* name : {"srgb.icc", "a98.icc", "rommrgb.icc", "scrgb.icc"}) {
      if (qvtest::ReadFile(IccPath(name)).empty()) GTEST_SKIP() << "no " << IccPath(name);
    }
    ASSERT_TRUE(cube.IsValid());
  }

  LImageBuffer cube = Cube();
};

// Each copy of sRGB leaves every value as it stands and goes from the picture; the library's
// transform would have changed none by more than a level (its own rounding), which is what the
// skip gives up.
TEST_F(ColourEquivalence, SrgbCopiesConvertToTheValuesTheyHold) {
  struct Variant {
    const char* name;
    std::string bytes;
  };
  std::vector<Variant> variants = {{"ghostscript srgb.icc", qvtest::ReadFile(IccPath("srgb.icc"))},
                                   {"library sRGB v4", LibrarySrgb(4.3)},
                                   {"library sRGB v2", LibrarySrgb(2.1)},
                                   {"camera sRGB v2", CameraSrgb()}};
  if (const std::string colord = qvtest::ReadFile(std::string(kColordFolder) + "sRGB.icc");
      !colord.empty())
    variants.push_back({"colord sRGB.icc", colord});
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    ASSERT_FALSE(v.bytes.empty());
    long changed = 0;
    EXPECT_LE(LargestChangeByTransform(v.bytes, cube, &changed), 1);
    LImageBuffer image;
    ASSERT_TRUE(image.CopyFrom(cube));
    image.SetColourProfile(Profile(v.bytes));
    ASSERT_TRUE(image.GetColourProfile());
    EXPECT_EQ(ConvertToSRGB(image), LColourConversion::Unchanged);
    EXPECT_FALSE(image.GetColourProfile());
    EXPECT_TRUE(SamePixels(image, cube));
    EXPECT_TRUE(IsUsableColourProfile(Profile(v.bytes)));
  }
}

// Near sRGB is not sRGB: other primaries, other curves (linear light, a plain 2.2 power law), a
// red primary moved by 0.01, all convert as before; so does a copy of sRGB with a lookup table,
// which the library would use in place of its matrix.
TEST_F(ColourEquivalence, OtherSpacesStillConvert) {
  static constexpr double kSrgbPrimaries[6] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  static constexpr double kRedMoved[6] = {0.65, 0.33, 0.30, 0.60, 0.15, 0.06};
  std::string withTable;
  {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(profile, TYPE_RGB_16, lab, TYPE_Lab_16,
                                             INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(lab);
    // A device link's table written as the profile's A2B0: the same colours through a table.
    cmsHPROFILE link = toLab ? cmsTransform2DeviceLink(toLab, 4.3, 0) : nullptr;
    if (toLab) cmsDeleteTransform(toLab);
    if (link) {
      if (void* table = cmsReadTag(link, cmsSigAToB0Tag))
        cmsWriteTag(profile, cmsSigAToB0Tag, table);
      cmsCloseProfile(link);
    }
    withTable = SaveProfile(profile);
  }
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"a98.icc", qvtest::ReadFile(IccPath("a98.icc"))},
               {"rommrgb.icc", qvtest::ReadFile(IccPath("rommrgb.icc"))},
               {"scrgb.icc (linear)", qvtest::ReadFile(IccPath("scrgb.icc"))},
               {"sRGB primaries, 2.2", RgbProfile(kSrgbPrimaries, 2.2)},
               {"red moved", RgbProfile(kRedMoved, 0)},
               {"sRGB with a table", withTable}};
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // sRGB's primaries under Rec. 709's curve, and another writer's wide space.
  for (const char* name : {"Rec709.icc", "AdobeRGB1998.icc"}) {
    const std::string bytes = qvtest::ReadFile(std::string(kColordFolder) + name);
    if (!bytes.empty()) all.push_back({name, bytes});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    long changed = 0;
    const int largest = LargestChangeByTransform(c.bytes, cube, &changed);
    LImageBuffer image;
    ASSERT_TRUE(image.CopyFrom(cube));
    image.SetColourProfile(Profile(c.bytes));
    EXPECT_EQ(ConvertToSRGB(image), LColourConversion::Converted);
    EXPECT_FALSE(image.GetColourProfile());
    // The table's copy converts too, to what the library makes of it.
    if (std::string(c.name) != "sRGB with a table") {
      EXPECT_GT(largest, 1);
      EXPECT_FALSE(SamePixels(image, cube));
    }
  }
}

// A conversion into the picture's own space in other bytes (the header's date changed) is none;
// into another space it converts.
TEST_F(ColourEquivalence, IdentityTransformIsSkipped) {
  const std::string a98 = qvtest::ReadFile(IccPath("a98.icc"));
  ASSERT_GT(a98.size(), 128u);
  std::string redated = a98;
  redated[25] = char(redated[25] ^ 1);  // the creation year
  ASSERT_NE(redated, a98);
  LImageBuffer image;
  ASSERT_TRUE(image.CopyFrom(cube));
  image.SetColourProfile(Profile(a98));
  const LColourProfileRef target = Profile(redated);
  EXPECT_EQ(ConvertColourSpace(image, target), LColourConversion::Unchanged);
  EXPECT_EQ(image.GetColourProfile(), target);
  EXPECT_TRUE(SamePixels(image, cube));
  EXPECT_EQ(ConvertColourSpace(image, Profile(qvtest::ReadFile(IccPath("rommrgb.icc")))),
            LColourConversion::Converted);
  EXPECT_FALSE(SamePixels(image, cube));
}

}  // namespace
