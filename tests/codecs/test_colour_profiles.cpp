// Pictures stored with a colour profile: the profile read with the pixels, written back by the
// formats that hold one, and converted to sRGB where the pixels must stand alone, each checked
// against ImageMagick and exiftool on fixtures made here from the system's ICC files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/ColourConversion.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LImageFileIO.h"
#include "codecs/formats/WebPCodec.h"
#include "image/model/LColourProfile.h"
#include "image/model/LImageBuffer.h"
#include "tests/codecs/ColourProfileFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace qvcolour;

uint32_t BigEndian32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}
std::string BigEndianBytes(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The header's colour box replaced by one of method 2 (an ICC profile).
bool PutProfileIntoJp2(std::string& file, const std::string& icc) {
  const size_t header = file.find("jp2h");
  const size_t colour = file.find("colr", header);
  if (header < 4 || colour == std::string::npos || colour < header) return false;
  const uint32_t headerSize = BigEndian32(file, header - 4);
  const uint32_t colourSize = BigEndian32(file, colour - 4);
  const std::string box = "colr" + std::string("\x02\x00\x00", 3) + icc;
  file.replace(colour - 4, colourSize, BigEndianBytes(uint32_t(box.size() + 4)) + box);
  const uint32_t grown = headerSize - colourSize + uint32_t(box.size() + 4);
  file.replace(header - 4, 4, BigEndianBytes(grown));
  return true;
}

class ColourProfileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    convert = qvtest::FindTool("convert");
    exiftool = qvtest::FindTool("exiftool");
    if (convert.empty() || exiftool.empty()) GTEST_SKIP() << "ImageMagick or exiftool is missing";
    for (const char* name : {"a98.icc", "rommrgb.icc", "srgb.icc"}) {
      if (qvtest::ReadFile(IccPath(name)).empty()) GTEST_SKIP() << "no " << IccPath(name);
    }
  }
  std::string File(const std::string& name) { return dir.file(name); }

  qvtest::TempDir dir;
  std::string convert, exiftool;
};

// Each format reads the profile its file holds and writes it back unchanged, with the pixels
// unchanged in meaning: exiftool names the profile, and ImageMagick's conversion of the output
// to sRGB gives the colours of its conversion of the source.
TEST_F(ColourProfileFiles, EveryProfileFormatCarriesTheProfileThrough) {
  struct Case {
    const char* icc;
    const char* description;
  } profiles[] = {{"a98.icc", "Artifex Software A98 ICC Profile"},
                  {"rommrgb.icc", "Artifex Software ROMMRGB ICC"}};
  const char* formats[] = {"jpg", "png", "tif", "webp"};
  // Every output is written first and read by each tool in one start after.
  struct Output {
    std::string trace, target, description;
    size_t source;  // in `sources`
    int tolerance;
  };
  std::vector<std::string> sources;
  std::vector<Output> outputs;
  for (const Case& p : profiles) {
    const std::string icc = qvtest::ReadFile(IccPath(p.icc));
    for (const char* in : formats) {
      const std::string source = File(std::string("source-") + p.icc + "." + in);
      ASSERT_TRUE(MakeFixture(convert, IccPath(p.icc), source)) << source;
      if (std::string(in) == "png") qvtest::SaveFuzzSeed("colour_profile", p.icc, icc);
      qvtest::SaveFuzzSeed(std::string(in) == "webp" ? "webp" : "system_image",
                           std::string("profile-") + p.icc + "." + in, qvtest::ReadFile(source));
      LImageBuffer image;
      ASSERT_GT(LoadImageFile(&image, source.c_str(), 1000), 0) << source;
      ASSERT_TRUE(image.GetColourProfile()) << source << " lost its profile on reading";
      EXPECT_EQ(std::string(image.GetColourProfile()->Bytes().begin(),
                            image.GetColourProfile()->Bytes().end()),
                icc)
          << source;
      sources.push_back(source);
      for (const char* out : formats) {
        // Every pair of formats for one profile, each format into itself for the other.
        if (&p != &profiles[0] && std::string(out) != in) continue;
        const std::string target = File(std::string("out-") + p.icc + "-" + in + "." + out);
        ASSERT_TRUE(SaveImageFile(&image, target.c_str())) << target;
        // Two lossy generations (the fixture and the output) at flat centres.
        outputs.push_back({std::string(p.icc) + " " + in + " -> " + out, target, p.description,
                           sources.size() - 1, std::string(out) == "webp" ? 8 : 3});
      }
    }
  }
  std::vector<std::string> targets;
  for (const Output& o : outputs) targets.push_back(o.target);
  const std::vector<std::vector<int>> expected = MagickCentresOf(sources);
  for (size_t i = 0; i < sources.size(); ++i) ASSERT_FALSE(expected[i].empty()) << sources[i];
  const std::vector<std::vector<int>> centres = MagickCentresOf(targets);
  const std::vector<std::string> descriptions = ProfileDescriptionsOf(exiftool, targets);
  for (size_t i = 0; i < outputs.size(); ++i) {
    SCOPED_TRACE(outputs[i].trace);
    EXPECT_EQ(descriptions[i], outputs[i].description);
    EXPECT_LE(LargestDifference(centres[i], expected[outputs[i].source]), outputs[i].tolerance);
  }
}

// The other formats that hold a profile write it (exiftool names it, ImageMagick shows the
// colours) and read it back; ImageMagick's PSD of the picture is read too.
TEST_F(ColourProfileFiles, OtherFormatsKeepTheProfile) {
  const std::string icc = qvtest::ReadFile(IccPath("a98.icc"));
  const std::string png = File("other.png");
  ASSERT_TRUE(MakeFixture(convert, IccPath("a98.icc"), png));
  LImageBuffer source;
  ASSERT_GT(LoadImageFile(&source, png.c_str(), 1000), 0);
  struct Case {
    const char* extension;
    int tolerance;  // lossy formats at flat centres; -1: read only
  } cases[] = {{"heic", 8}, {"avif", 8}, {"jp2", 2}, {"psd", 0}, {"psd", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string path = File(std::string("other.") + c.extension);
    if (c.tolerance < 0) {
      ASSERT_TRUE(MakeFixture(convert, IccPath("a98.icc"), path));
      // ImageMagick's JPEG 2000 files name sRGB: their colour box is made to hold the profile.
      if (std::string(c.extension) == "jp2") {
        std::string bytes = qvtest::ReadFile(path);
        ASSERT_TRUE(PutProfileIntoJp2(bytes, icc));
        ASSERT_TRUE(qvtest::WriteFile(path, bytes));
      }
    } else {
      ASSERT_TRUE(SaveImageFile(&source, path.c_str()));
      EXPECT_EQ(ProfileDescriptionOf(exiftool, path), "Artifex Software A98 ICC Profile");
    }
    LImageBuffer image;
    ASSERT_GT(LoadImageFile(&image, path.c_str(), 1000), 0);
    ASSERT_TRUE(image.GetColourProfile());
    EXPECT_EQ(std::string(image.GetColourProfile()->Bytes().begin(),
                          image.GetColourProfile()->Bytes().end()),
              icc);
    // ImageMagick reads HEIF and AVIF as coded, without their profiles: the values are compared
    // as stored, which is what the profile describes. It converts JPEG 2000 and PSD through it.
    if (c.tolerance >= 0) {
      EXPECT_LE(LargestDifference(OwnCentres(image), OwnCentres(source)), c.tolerance);
    }
    const bool magickConverts =
        std::string(c.extension) != "heic" && std::string(c.extension) != "avif";
    if (c.tolerance >= 0 && magickConverts) {
      EXPECT_LE(LargestDifference(MagickCentres(convert, path), MagickCentres(convert, png)), 2);
    }
  }
}

// A JPEG 2000 file larger than the block its colour box is moved in keeps every byte of its
// codestream: lossless, the noise reads back exactly, beside the profile.
TEST_F(ColourProfileFiles, LargeJpeg2000KeepsItsCodestreamBehindTheProfile) {
  const std::string icc = qvtest::ReadFile(IccPath("rommrgb.icc"));
  LImageBuffer noise;
  ASSERT_TRUE(noise.Create(1200, 1000, PixelFormatBGRA32));
  uint32_t state = 12345;
  for (int y = 0; y < noise.GetHeight(); ++y) {
    uint8_t* p = noise.GetWritablePixels() + uint64_t(y) * noise.GetStride();
    for (int x = 0; x < noise.GetWidth() * 4; ++x) {
      state = state * 1664525u + 1013904223u;
      p[x] = x % 4 == 3 ? 255 : uint8_t(state >> 24);
    }
  }
  noise.SetColourProfile(
      LColourProfile::FromBytes(reinterpret_cast<const uint8_t*>(icc.data()), icc.size()));
  LImageEncodeSettings settings;
  settings.jpeg2000.mode = 0;  // quality 100: reversible
  const std::string path = File("noise.jp2");
  ASSERT_TRUE(SaveImageFileWithSettings(&noise, path.c_str(), &settings, 1000));
  ASSERT_GT(qvtest::ReadFile(path).size(), size_t(2) << 20);
  EXPECT_EQ(ProfileDescriptionOf(exiftool, path), "Artifex Software ROMMRGB ICC");
  LImageBuffer back;
  ASSERT_GT(LoadImageFile(&back, path.c_str(), 1000), 0);
  ASSERT_TRUE(back.GetColourProfile());
  EXPECT_TRUE(back.GetColourProfile()->SameBytes(*noise.GetColourProfile()));
  ASSERT_EQ(back.GetWidth(), noise.GetWidth());
  ASSERT_EQ(back.GetHeight(), noise.GetHeight());
  for (int y = 0; y < noise.GetHeight(); ++y) {
    ASSERT_EQ(std::memcmp(back.GetPixels() + uint64_t(y) * back.GetStride(),
                          noise.GetPixels() + uint64_t(y) * noise.GetStride(),
                          size_t(noise.GetWidth()) * 4),
              0)
        << "row " << y;
  }
}

// A grey picture stored in one grey channel with a grey profile (linear light, or a 1.8 curve:
// far from sRGB's) is read with that profile, converted to sRGB as ImageMagick converts it, and
// saved into RGB formats as those sRGB values: none carries the grey profile, which describes
// no RGB file, and none takes the stored levels for sRGB.
TEST_F(ColourProfileFiles, GreyPictureIsReadThroughItsGreyProfile) {
  for (double exponent : {1.0, 1.8}) {
    const std::string icc = File("grey-" + std::to_string(exponent) + ".icc");
    ASSERT_TRUE(WriteGreyProfile(exponent, icc));
    const std::string bytes = qvtest::ReadFile(icc);
    for (const char* in : {"png", "jpg", "tif", "psd"}) {
      SCOPED_TRACE(std::to_string(exponent) + " " + in);
      const std::string source = File(std::string("grey.") + in);
      ASSERT_TRUE(MakeGreyFixture(convert, icc, source));
      ASSERT_EQ(qvtest::RunTool({exiftool, "-s3", "-ColorSpaceData", source}).output, "GRAY\n");
      if (exponent == 1.0)
        qvtest::SaveFuzzSeed("system_image", std::string("grey-profile.") + in,
                             qvtest::ReadFile(source));
      const std::vector<int> expected = MagickCentres(convert, source);
      ASSERT_GT(LargestDifference(expected, MagickCentres(convert, source, false)), 5);
      LImageBuffer image;
      ASSERT_GT(LoadImageFile(&image, source.c_str(), 1000), 0);
      ASSERT_TRUE(image.GetColourProfile());
      EXPECT_EQ(std::string(image.GetColourProfile()->Bytes().begin(),
                            image.GetColourProfile()->Bytes().end()),
                bytes);
      LImageBuffer converted;
      ASSERT_TRUE(converted.CopyFrom(image));
      EXPECT_EQ(ConvertToSRGB(converted), LColourConversion::Converted);
      EXPECT_FALSE(converted.GetColourProfile());
      EXPECT_LE(LargestDifference(OwnCentres(converted), expected), 2);
      // Every output is written first and read by each tool in one start after.
      const char* const outs[] = {"png", "jpg", "tif", "webp", "bmp"};
      std::vector<std::string> targets;
      for (const char* out : outs) {
        targets.push_back(File(std::string("grey-out.") + out));
        ASSERT_TRUE(SaveImageFile(&image, targets.back().c_str())) << out;
      }
      const auto spaces = qvtest::ExiftoolTags({"-ColorSpaceData"}, targets);
      const std::vector<std::vector<int>> centres = MagickCentresOf(targets);
      for (size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(outs[i]);
        EXPECT_EQ(spaces[i][0], "");
        EXPECT_LE(LargestDifference(centres[i], expected),
                  std::string(outs[i]) == "jpg" || std::string(outs[i]) == "webp" ? 4 : 2);
      }
    }
  }
}

// A version 5 bitmap holding its profile (colour space "MBED", the profile where the header
// points) is read with it: the pixels convert through it as ImageMagick converts them, and the
// formats that hold a profile write it on.
TEST_F(ColourProfileFiles, BitmapKeepsItsEmbeddedProfile) {
  const std::string icc = qvtest::ReadFile(IccPath("a98.icc"));
  const std::string source = File("embedded.bmp");
  ASSERT_TRUE(MakeFixture(convert, IccPath("a98.icc"), source));
  qvtest::SaveFuzzSeed("bmp", "embedded-profile.bmp", qvtest::ReadFile(source));
  LImageBuffer image;
  ASSERT_GT(LoadImageFile(&image, source.c_str(), 1000), 0);
  ASSERT_TRUE(image.GetColourProfile());
  EXPECT_EQ(std::string(image.GetColourProfile()->Bytes().begin(),
                        image.GetColourProfile()->Bytes().end()),
            icc);
  const std::vector<int> expected = MagickCentres(convert, source);
  const std::string png = File("embedded-out.png");
  ASSERT_TRUE(SaveImageFile(&image, png.c_str()));
  EXPECT_EQ(ProfileDescriptionOf(exiftool, png), "Artifex Software A98 ICC Profile");
  EXPECT_LE(LargestDifference(MagickCentres(convert, png), expected), 2);
  ASSERT_GT(LargestDifference(OwnCentres(image), expected), 5) << "the fixture shows no profile";
  ASSERT_EQ(ConvertToSRGB(image), LColourConversion::Converted);
  EXPECT_LE(LargestDifference(OwnCentres(image), expected), 2);
}

// Converting to sRGB gives ImageMagick's colours within 2 levels and leaves no profile; a file
// written afterwards carries none and reads the same in ImageMagick.
TEST_F(ColourProfileFiles, ConversionToSrgbMatchesImageMagick) {
  for (const char* icc : {"a98.icc", "rommrgb.icc"}) {
    SCOPED_TRACE(icc);
    const std::string source = File(std::string("convert-") + icc + ".png");
    ASSERT_TRUE(MakeFixture(convert, IccPath(icc), source));
    LImageBuffer image;
    ASSERT_GT(LoadImageFile(&image, source.c_str(), 1000), 0);
    const std::vector<int> stored = OwnCentres(image);
    ASSERT_EQ(ConvertToSRGB(image), LColourConversion::Converted);
    EXPECT_FALSE(image.GetColourProfile());
    const std::vector<int> expected = MagickCentres(convert, source);
    EXPECT_LE(LargestDifference(OwnCentres(image), expected), 2);
    EXPECT_GT(LargestDifference(stored, expected), 5) << "the fixture shows no conversion";
    // A second conversion finds nothing to do.
    EXPECT_EQ(ConvertToSRGB(image), LColourConversion::Unchanged);
    const std::string bmp = File(std::string("converted-") + icc + ".bmp");
    ASSERT_TRUE(SaveImageFile(&image, bmp.c_str()));
    EXPECT_LE(LargestDifference(MagickCentres(convert, bmp), expected), 2);
  }
}

// A CMYK JPEG, TIFF or PSD with its own profile is read through it: the colours ImageMagick's
// conversion of it to sRGB gives (as PDF viewers show such inks: relative colorimetric, black
// made black, which this profile's grey black shows), and no profile left on the RGB picture.
// Without one, the plain conversion stays.
TEST_F(ColourProfileFiles, CmykConvertsThroughItsProfile) {
  const std::string png = File("cmyk-source.png");
  ASSERT_TRUE(MakeFixture(convert, IccPath("srgb.icc"), png));
  for (const char* extension : {"jpg", "tif", "psd"}) {
    SCOPED_TRACE(extension);
    const std::string path = File(std::string("cmyk.") + extension);
    ASSERT_EQ(qvtest::RunTool(
                  {convert, png, "-profile", IccPath("default_cmyk.icc"), "-quality", "100", path})
                  .exitCode,
              0);
    ASSERT_EQ(qvtest::RunTool({convert, path + "[0]", "-format", "%[colorspace]", "info:"}).output,
              "CMYK");
    const std::vector<int> expected = MagickCentresOf({path}, true, true)[0];
    ASSERT_FALSE(expected.empty());
    LImageBuffer image;
    ASSERT_GT(LoadImageFile(&image, path.c_str(), 1000), 0);
    EXPECT_FALSE(image.GetColourProfile());
    EXPECT_LE(LargestDifference(OwnCentres(image), expected), 3);
    EXPECT_GT(LargestDifference(MagickCentres(convert, path), expected), 5)
        << "the profile's black point makes no difference here";
    // The same ink without its profile: the plain conversion, far from the profile's colours.
    const std::string bare = File(std::string("cmyk-bare.") + extension);
    ASSERT_EQ(qvtest::RunTool({convert, path, "+profile", "*", bare}).exitCode, 0);
    LImageBuffer plain;
    ASSERT_GT(LoadImageFile(&plain, bare.c_str(), 1000), 0);
    EXPECT_GT(LargestDifference(OwnCentres(plain), expected), 5);
  }
}

// A profile whose header reads well but whose contents the colour-management library refuses
// converts nothing: the pixels stay as stored and the picture carries no profile.
TEST_F(ColourProfileFiles, UnusableProfileLeavesThePixelsAsStored) {
  std::string icc = qvtest::ReadFile(IccPath("a98.icc"));
  CorruptTagTable(icc);
  const auto* bytes = reinterpret_cast<const uint8_t*>(icc.data());
  LColourProfileRef broken = LColourProfile::FromBytes(bytes, icc.size());
  ASSERT_TRUE(broken);
  qvtest::SaveFuzzSeed("colour_profile", "tags-past-end.icc", icc);
  EXPECT_FALSE(IsUsableColourProfile(broken));
  LImageBuffer image;
  ASSERT_TRUE(image.Create(4, 2, PixelFormatBGRA32));
  const uint32_t colour = 0xFF646403;
  image.Fill(&colour);
  image.SetColourProfile(broken);
  EXPECT_EQ(ConvertToSRGB(image), LColourConversion::ProfileDropped);
  EXPECT_FALSE(image.GetColourProfile());
  const uint8_t* p = image.GetPixels();
  EXPECT_EQ((std::vector<int>{p[2], p[1], p[0], p[3]}), (std::vector<int>{100, 100, 3, 255}));
}

// A profile too large for one JPEG segment is split across several and joined again on
// reading; exiftool reads the same profile.
TEST_F(ColourProfileFiles, LargeProfileSpansSeveralJpegSegments) {
  const std::string cmyk = qvtest::ReadFile(IccPath("default_cmyk.icc"));
  ASSERT_GT(cmyk.size(), 2 * kJpegIccChunkData);
  // The RGB profile's header over a body as large as the CMYK profile's: only the segments
  // matter here.
  std::string big = qvtest::ReadFile(IccPath("a98.icc"));
  big.resize(cmyk.size(), '\0');
  big[0] = char(big.size() >> 24), big[1] = char(big.size() >> 16);
  big[2] = char(big.size() >> 8), big[3] = char(big.size());
  LColourProfileRef profile =
      LColourProfile::FromBytes(reinterpret_cast<const uint8_t*>(big.data()), big.size());
  ASSERT_TRUE(profile);
  EXPECT_EQ(SplitJpegIccSegments(*profile).size(), 3u);
  LImageBuffer image;
  ASSERT_TRUE(image.Create(8, 8, PixelFormatBGRA32));
  const uint32_t colour = 0xFF808080;
  image.Fill(&colour);
  image.SetColourProfile(profile);
  const std::string path = File("big.jpg");
  ASSERT_TRUE(SaveImageFile(&image, path.c_str()));
  LImageBuffer back;
  ASSERT_GT(LoadImageFile(&back, path.c_str(), 1000), 0);
  ASSERT_TRUE(back.GetColourProfile());
  EXPECT_TRUE(back.GetColourProfile()->SameBytes(*profile));
  EXPECT_EQ(ProfileDescriptionOf(exiftool, path), "Artifex Software A98 ICC Profile");
}

// A PNG file of the blocks (8-bit RGB), its values as given, with the chunks given (type and
// contents) before its pixels.
std::string PngOfBlocks(const std::vector<std::pair<std::string, std::string>>& chunks) {
  auto chunk = [](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return BigEndianBytes(uint32_t(data.size())) + body + BigEndianBytes(uint32_t(crc));
  };
  const int width = int(std::size(kBlocks)) * kBlockEdge;
  std::string rows;
  for (int y = 0; y < kBlockEdge; ++y) {
    rows += '\0';
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) rows += char(kBlocks[x / kBlockEdge][c]);
  }
  std::string packed(compressBound(uLong(rows.size())), '\0');
  uLongf packedSize = uLongf(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
           reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size()));
  packed.resize(packedSize);
  std::string file = "\x89PNG\r\n\x1a\n";
  file += chunk("IHDR", BigEndianBytes(uint32_t(width)) + BigEndianBytes(kBlockEdge) +
                            std::string("\x08\x02\x00\x00\x00", 5));
  for (const auto& [type, data] : chunks) file += chunk(type, data);
  return file + chunk("IDAT", packed) + chunk("IEND", "");
}

std::string HundredThousandths(std::initializer_list<double> values) {
  std::string bytes;
  for (double v : values) bytes += BigEndianBytes(uint32_t(std::lround(v * 100000)));
  return bytes;
}

// The sRGB values of the blocks stored with a power-law exponent and primaries sharing sRGB's
// white: linear light through the primaries' matrix into sRGB's, then sRGB's curve.
std::vector<int> SrgbOfBlocks(double exponent, const double xy[8]) {
  auto matrix = [](const double* p, double m[3][3]) {
    // Columns: the primaries' XYZ scaled so that they add up to the white point (Y of 1).
    double columns[3][3], white[3] = {p[0] / p[1], 1, (1 - p[0] - p[1]) / p[1]};
    for (int i = 0; i < 3; ++i) {
      const double x = p[2 + 2 * i], y = p[3 + 2 * i];
      columns[i][0] = x / y, columns[i][1] = 1, columns[i][2] = (1 - x - y) / y;
    }
    auto det = [](double a[3][3]) {
      return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
             a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
             a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    double a[3][3];  // rows X, Y, Z; columns the primaries
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) a[r][c] = columns[c][r];
    double scale[3];
    for (int k = 0; k < 3; ++k) {  // Cramer's rule
      double b[3][3];
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) b[r][c] = c == k ? white[r] : a[r][c];
      scale[k] = det(b) / det(a);
    }
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[r][c] = a[r][c] * scale[c];
  };
  auto invert = [](double m[3][3], double out[3][3]) {
    const double d = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
        out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / d;
      }
  };
  static constexpr double kSrgb[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  double source[3][3], srgb[3][3], back[3][3];
  matrix(xy, source);
  matrix(kSrgb, srgb);
  invert(srgb, back);
  std::vector<int> centres;
  for (const auto& b : kBlocks) {
    double linear[3], xyz[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) linear[c] = std::pow(b[c] / 255.0, exponent);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) xyz[r] += source[r][c] * linear[c];
    for (int r = 0; r < 3; ++r) {
      double v = 0;
      for (int c = 0; c < 3; ++c) v += back[r][c] * xyz[c];
      v = std::clamp(v, 0.0, 1.0);
      v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      centres.push_back(int(std::lround(v * 255)));
    }
  }
  return centres;
}

// A PNG without a profile is described by its sRGB chunk, or else by gAMA and cHRM: a profile is
// made of them, so the picture converts to the sRGB values their transfer math gives and its
// PNG output carries the profile, which ImageMagick reads to the same colours. Chunks that mean
// sRGB (as ImageMagick writes them) and the sRGB chunk leave the values as stored.
TEST_F(ColourProfileFiles, PngGammaAndPrimariesDescribeTheValues) {
  static constexpr double kSrgb[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  static constexpr double kWide[8] = {0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
  std::vector<int> stored;
  for (const auto& b : kBlocks) stored.insert(stored.end(), {b[0], b[1], b[2]});
  const auto gama = [](double g) {
    return std::make_pair(std::string("gAMA"), HundredThousandths({g}));
  };
  const auto chrm = [](const double* xy) {
    return std::make_pair(std::string("cHRM"), HundredThousandths({xy[0], xy[1], xy[2], xy[3],
                                                                   xy[4], xy[5], xy[6], xy[7]}));
  };
  const std::pair<std::string, std::string> srgbChunk = {"sRGB", std::string(1, '\0')};
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> chunks;
    std::vector<int> expected;
    bool profile;
  } cases[] = {
      {"linear", {gama(1.0)}, SrgbOfBlocks(1.0, kSrgb), true},
      {"wide-2.2", {gama(1 / 2.2), chrm(kWide)}, SrgbOfBlocks(2.2, kWide), true},
      {"wide-1.8", {gama(1 / 1.8), chrm(kWide)}, SrgbOfBlocks(1.8, kWide), true},
      {"srgb-chunk", {srgbChunk, gama(1.0), chrm(kWide)}, stored, false},
      {"srgb-as-written", {gama(0.45455), chrm(kSrgb)}, stored, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = File(std::string(c.name) + ".png");
    ASSERT_TRUE(qvtest::WriteFile(source, PngOfBlocks(c.chunks)));
    qvtest::SaveFuzzSeed("system_image", std::string("chunks-") + c.name + ".png",
                         qvtest::ReadFile(source));
    LImageBuffer image;
    ASSERT_GT(LoadImageFile(&image, source.c_str(), 1000), 0);
    EXPECT_EQ(bool(image.GetColourProfile()), c.profile);
    if (c.profile) {
      EXPECT_GT(LargestDifference(c.expected, stored), 5) << "the case tests nothing";
      // Made of the file's facts alone: dated 2000-01-01 00:00:00, not by the clock, so that the
      // same job gives the same bytes whenever it runs.
      const std::vector<uint8_t>& made = image.GetColourProfile()->Bytes();
      ASSERT_GE(made.size(), 36u);
      EXPECT_EQ(std::vector<uint8_t>(made.begin() + 24, made.begin() + 36),
                (std::vector<uint8_t>{0x07, 0xD0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
    }
    // Carried: ImageMagick reads the PNG output through the profile.
    const std::string png = File(std::string("out-") + c.name + ".png");
    ASSERT_TRUE(SaveImageFile(&image, png.c_str()));
    EXPECT_LE(LargestDifference(MagickCentres(convert, png), c.expected), 2);
    // Converted: the pixels themselves.
    ConvertToSRGB(image);
    EXPECT_LE(LargestDifference(OwnCentres(image), c.expected), 2);
  }
}

// Every family of files that holds a profile reads a picture whose profile the library refuses:
// the pixels come as stored, and the profile, if kept, converts nothing and is then dropped.
TEST_F(ColourProfileFiles, UnusableProfileOfEveryFormatLeavesThePixelsAsStored) {
  std::string icc = qvtest::ReadFile(IccPath("a98.icc"));
  CorruptTagTable(icc);
  const std::string broken = File("broken.icc");
  ASSERT_TRUE(qvtest::WriteFile(broken, icc));
  std::vector<int> stored;
  for (const auto& b : kBlocks) stored.insert(stored.end(), {b[0], b[1], b[2]});
  for (const char* extension : {"png", "jpg", "tif", "webp", "psd", "jp2"}) {
    SCOPED_TRACE(extension);
    const std::string path = File(std::string("broken.") + extension);
    if (std::string(extension) == "png") {
      // ImageMagick will not embed a profile it cannot read: the chunk is written here.
      std::string packed(compressBound(uLong(icc.size())), '\0');
      uLongf size = uLongf(packed.size());
      compress(reinterpret_cast<Bytef*>(packed.data()), &size,
               reinterpret_cast<const Bytef*>(icc.data()), uLong(icc.size()));
      packed.resize(size);
      ASSERT_TRUE(qvtest::WriteFile(
          path, PngOfBlocks({{"iCCP", std::string("broken", 7) + '\0' + packed}})));
    } else {
      ASSERT_TRUE(MakeFixture(convert, IccPath("a98.icc"), path));
      std::string bytes = qvtest::ReadFile(path);
      const std::string original = qvtest::ReadFile(IccPath("a98.icc"));
      if (std::string(extension) == "jp2") {
        ASSERT_TRUE(PutProfileIntoJp2(bytes, icc));
      } else {
        const size_t at = bytes.find(original);
        ASSERT_NE(at, std::string::npos);
        CorruptTagTable(bytes, at);
      }
      ASSERT_TRUE(qvtest::WriteFile(path, bytes));
    }
    LImageBuffer image;
    ASSERT_GT(LoadImageFile(&image, path.c_str(), 1000), 0);
    const int tolerance =
        std::string(extension) == "jpg" || std::string(extension) == "webp" ? 8 : 1;
    EXPECT_LE(LargestDifference(OwnCentres(image), stored), tolerance);
    if (image.GetColourProfile()) {
      EXPECT_FALSE(IsUsableColourProfile(image.GetColourProfile()));
      EXPECT_EQ(ConvertToSRGB(image), LColourConversion::ProfileDropped);
      EXPECT_FALSE(image.GetColourProfile());
      EXPECT_LE(LargestDifference(OwnCentres(image), stored), tolerance);
    }
  }
}

// The joining of JPEG profile segments: every chunk once and all of them, or nothing.
TEST(ColourProfileSegments, JoinsOnlyACompleteSet) {
  std::string icc = qvtest::ReadFile(IccPath("a98.icc"));
  if (icc.empty()) GTEST_SKIP() << "no a98.icc";
  auto segment = [&](int sequence, int count, size_t from, size_t to) {
    std::string s = std::string(kJpegIccSignature, 12) + char(sequence) + char(count);
    return s + icc.substr(from, to - from);
  };
  const size_t half = icc.size() / 2;
  struct Case {
    std::vector<std::string> segments;
    bool joined;
  } cases[] = {
      {{segment(1, 1, 0, icc.size())}, true},
      {{segment(2, 2, half, icc.size()), segment(1, 2, 0, half)}, true},   // out of order
      {{segment(1, 2, 0, half)}, false},                                   // one missing
      {{segment(1, 2, 0, half), segment(1, 2, 0, half)}, false},           // repeated
      {{segment(1, 2, 0, half), segment(2, 3, half, icc.size())}, false},  // counts disagree
      {{segment(0, 1, 0, icc.size())}, false},                             // no sequence 0
      {{segment(1, 1, 0, half)}, false},                                   // cut short
      {{"Exif" + icc}, false},                                             // not a profile
  };
  for (const Case& c : cases) {
    LJpegIccAssembler assembler;
    for (const std::string& s : c.segments)
      assembler.AddSegment(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    LColourProfileRef profile = assembler.Finish();
    EXPECT_EQ(bool(profile), c.joined) << c.segments.size() << " segments";
    if (profile) {
      EXPECT_EQ(std::string(profile->Bytes().begin(), profile->Bytes().end()), icc);
    }
  }
}

}  // namespace
