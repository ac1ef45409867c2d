// A photographer's pictures stored in wide-gamut spaces (Adobe RGB, ProPhoto RGB), converted
// through the program's command line into every output format it offers: the ones that hold a
// profile carry it, the others get sRGB pixels, and either way ImageMagick sees the colours of its
// own conversion of the source. A profile nobody can read is dropped with the pixels as stored.
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "codecs/LImageFileIO.h"
#include "image/model/LImageBuffer.h"
#include "tests/codecs/ColourProfileFixtures.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolImages.h"

// Last: the X headers' macros would clash with the test framework's headers.
#include "tests/app/ProgramFixture.h"

namespace {

using namespace qvcolour;

// Pictures stored in wide-gamut spaces, and the names their profiles give themselves.
struct WideGamutSource {
  const char* title;
  const char* extension;
  const char* icc;
  const char* description;
};
constexpr WideGamutSource kWideGamut[] = {
    {"adobe", "png", "a98.icc", "Artifex Software A98 ICC Profile"},
    {"prophoto", "jpg", "rommrgb.icc", "Artifex Software ROMMRGB ICC"}};
// The formats a grey picture with its grey profile comes from.
constexpr const char* kGreyExtensions[] = {"png", "jpg", "tif"};

class ColourProfileJourney : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    convert = qvtest::FindTool("convert");
    exiftool = qvtest::FindTool("exiftool");
    if (convert.empty() || exiftool.empty()) GTEST_SKIP() << "ImageMagick or exiftool is missing";
    for (const char* name : {"a98.icc", "rommrgb.icc", "srgb.icc"}) {
      if (qvtest::ReadFile(IccPath(name)).empty()) GTEST_SKIP() << "no " << IccPath(name);
    }
    in = dir.file("in");
    ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
    // A JPEG into JPEG may come out larger than its small fixture: still wanted here.
    SetSettingString("Options", "ProhibitLargerOutput", "0");
    SetSettingString("Options", "PromptConvertOutputLarger", "0");
  }
  // Converts the sources into a folder of their own; the outputs' names by source title.
  std::string ConvertTo(const std::vector<std::string>& sources, const std::string& format) {
    const std::string folder = dir.file("out-" + format);
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::vector<std::string> args;
    for (const std::string& s : sources) args.insert(args.end(), {"-Add", s});
    args.insert(args.end(), {"-OutputFormat", format, "-OutputFolder", folder, "-SelectAll",
                             "-Convert", "-Exit"});
    const std::string err = dir.file(format + ".err");
    EXPECT_EQ(WaitExit(Start(args, {"", "", err}), 120000), 0) << qvtest::ReadFile(err);
    return folder;
  }
  // The one file of the folder whose name starts with the title and a dot.
  static std::string OutputOf(const std::string& folder, const std::string& title) {
    for (const std::string& name : qvtest::ListFolder(folder)) {
      if (name.rfind(title + ".", 0) == 0) return folder + "/" + name;
    }
    return {};
  }

  // How the test reads an output's colours without the program: ImageMagick as a rule (through
  // the file's profile when it has one); the word processor document's picture taken out of it;
  // the headerless bitmap given a file header; the icon's largest picture cut to the source's
  // shape; the PostScript drawn by Ghostscript. Formats no independent tool reads are decoded
  // by the program's own reader, through their libraries.
  enum Reader { kMagick, kMagickAsCoded, kDocx, kDib, kIcon, kPostScript, kOwn, kBilevel };
  struct Output {
    const char* format;
    bool carries;   // the file holds an RGB profile; otherwise its pixels are sRGB
    int tolerance;  // levels: lossy formats differ a little at flat centres
    Reader reader = kMagick;
  };
  // Every output format the command line names.
  static std::vector<Output> Outputs() {
    return {{"JPG", true, 4},
            {"JPEG", true, 4},
            {"PNG", true, 2},
            {"TIFF", true, 2},
            {"WEBP", true, 4},
            // ImageMagick reads HEIF and AVIF as coded: their values are the source's as stored.
            {"HEIC", true, 8, kMagickAsCoded},
            {"AVIF", true, 8, kMagickAsCoded},
            {"GIF", false, 2},
            {"BMP", false, 2},
            {"DIB", false, 2, kDib},
            {"TGA", false, 2},
            {"PNM", false, 2},
            {"PPM", false, 2},
            {"PGM", false, 2},
            {"PBM", false, 2},
            {"RAS", false, 2},
            {"PCX", false, 2},
            {"ICO", false, 2, kIcon},
            {"SVG", false, 2},
            {"EPS", false, 2, kPostScript},
            {"DOCX", false, 2, kDocx},
            {"PGF", false, 2, kOwn},
            {"Maya IFF", false, 2, kOwn},
            // One bit a pixel: no colours to compare, only that nothing claims a profile.
            {"WBMP", false, 0, kBilevel}};
  }
  // What ImageMagick reads for an output's colours: the output itself, or a copy of its picture
  // made readable (named `copy` and an extension); or the centres themselves, where no tool
  // reads the format or the reader's tool is missing (`expected` then).
  struct Reading {
    std::string file;
    bool toSrgb = true;
    bool given = false;
    std::vector<int> centres;
  };
  static Reading Read(const std::string& file, bool toSrgb = true) {
    Reading r;
    r.file = file;
    r.toSrgb = toSrgb;
    return r;
  }
  static Reading Given(const std::vector<int>& centres = {}) {
    Reading r;
    r.given = true;
    r.centres = centres;
    return r;
  }
  Reading ReadingOf(const Output& o, const std::string& output, const std::vector<int>& expected,
                    const std::string& copy) {
    switch (o.reader) {
      case kMagick:
        return Read(output);
      case kMagickAsCoded:
        return Read(output, false);
      case kDocx: {
        const qvtest::ToolResult r =
            qvtest::RunTool({qvtest::FindTool("unzip"), "-p", output, "word/media/image1.png"});
        EXPECT_TRUE(qvtest::WriteFile(copy + ".png", r.output));
        return Read(copy + ".png");
      }
      case kDib: {
        // A bitmap file's 14-byte header before the picture's own header, its colour masks
        // inside it: the pixels start right after that header.
        const std::string dib = qvtest::ReadFile(output);
        if (dib.size() < 4) return Given();
        const uint32_t size = uint32_t(dib.size() + 14);
        const uint32_t pixels = 14 + uint32_t(uint8_t(dib[0]) | uint8_t(dib[1]) << 8);
        std::string file = "BM";
        for (uint32_t v : {size, 0u, pixels})
          for (int b = 0; b < 4; ++b) file += char(v >> (8 * b));
        EXPECT_TRUE(qvtest::WriteFile(copy + ".bmp", file + dib));
        return Read(copy + ".bmp");
      }
      case kIcon: {
        // The largest picture of the icon (its last) holds the source letterboxed in a square.
        EXPECT_EQ(qvtest::RunTool({convert, output + "[-1]", "-trim", "+repage", "-sample",
                                   "64x16!", copy + ".png"})
                      .exitCode,
                  0);
        return Read(copy + ".png");
      }
      case kPostScript: {
        const std::string gs = qvtest::FindTool("gs");
        if (gs.empty()) return Given(expected);
        EXPECT_EQ(qvtest::RunTool({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw",
                                   "-r72", "-dEPSCrop", "-sOutputFile=" + copy + ".ppm", output})
                      .exitCode,
                  0);
        return Read(copy + ".ppm", false);
      }
      case kOwn: {
        LImageBuffer image;
        EXPECT_GT(LoadImageFile(&image, output.c_str(), 1000), 0);
        EXPECT_FALSE(image.GetColourProfile());
        return Given(OwnCentres(image));
      }
      case kBilevel:
        break;
    }
    return Given();
  }
  // The centres of the blocks of every reading: ImageMagick's in a start through sRGB and one
  // as stored, for all outputs at once.
  static std::vector<std::vector<int>> CentresOf(const std::vector<Reading>& readings) {
    std::vector<std::string> files[2];
    for (const Reading& r : readings)
      if (!r.given) files[r.toSrgb].push_back(r.file);
    const std::vector<std::vector<int>> read[2] = {MagickCentresOf(files[0], false),
                                                   MagickCentresOf(files[1], true)};
    std::vector<std::vector<int>> centres;
    size_t next[2] = {0, 0};
    for (const Reading& r : readings)
      centres.push_back(r.given ? r.centres : read[r.toSrgb][next[r.toSrgb]++]);
    return centres;
  }

  // Every output format written from the sources (titled as the outputs are named), then what
  // each tool reads of them, so that every tool starts once for all outputs after.
  struct Converted {
    std::vector<Output> formats;
    std::vector<std::pair<size_t, size_t>> made;  // the format and the source of each output
    std::vector<std::string> outputs;
    std::vector<Reading> readings;
  };
  void ConvertToEveryFormat(const std::vector<Output>& formats,
                            const std::vector<std::string>& paths,
                            const std::vector<std::string>& titles,
                            const std::vector<std::vector<int>>& expected, Converted& c) {
    c.formats = formats;
    for (size_t f = 0; f < c.formats.size(); ++f) {
      const Output& o = c.formats[f];
      SCOPED_TRACE(o.format);
      const std::string folder = ConvertTo(paths, o.format);
      for (size_t i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(titles[i]);
        const std::string output = OutputOf(folder, titles[i]);
        ASSERT_FALSE(output.empty()) << "no output in " << folder << ": "
                                     << ::testing::PrintToString(qvtest::ListFolder(folder));
        c.made.emplace_back(f, i);
        c.outputs.push_back(output);
        c.readings.push_back(
            ReadingOf(o, output, expected[i], dir.file("copy-" + std::to_string(c.outputs.size()))));
      }
    }
  }

  // The sources of a journey: their paths and titles, ImageMagick's sRGB centres of each and
  // the values as stored.
  struct Sources {
    std::vector<std::string> paths, titles;
    std::vector<std::vector<int>> expected, stored;
  };
  // Pictures in Adobe RGB and ProPhoto RGB with a photographer's caption and name.
  void MakeWideGamutSources(Sources& s) {
    for (const WideGamutSource& source : kWideGamut) {
      s.paths.push_back(in + "/" + source.title + "." + source.extension);
      s.titles.push_back(source.title);
      ASSERT_TRUE(MakeFixture(convert, IccPath(source.icc), s.paths.back()));
      // The photographer's caption travels in the XMP packet beside the Exif.
      ASSERT_EQ(
          qvtest::RunTool({exiftool, "-q", "-overwrite_original", "-XMP-dc:Title=Dune at dusk",
                           "-EXIF:Artist=Ines Varga", s.paths.back()})
              .exitCode,
          0);
      s.expected.push_back(MagickCentres(convert, s.paths.back()));
      ASSERT_FALSE(s.expected.back().empty());
      // Read as sRGB, the stored values would be far off: the fixtures test something.
      s.stored.push_back(MagickCentres(convert, s.paths.back(), false));
      ASSERT_GT(LargestDifference(s.stored.back(), s.expected.back()), 5);
    }
  }
  // A grey picture in one grey channel with a grey profile of linear light, from each format
  // that holds one.
  void MakeGreySources(Sources& s) {
    const std::string icc = dir.file("linear-grey.icc");
    ASSERT_TRUE(WriteGreyProfile(1.0, icc));
    for (const char* e : kGreyExtensions) {
      s.paths.push_back(in + "/grey-" + e + "." + e);
      s.titles.push_back(std::string("grey-") + e);
      ASSERT_TRUE(MakeGreyFixture(convert, icc, s.paths.back()));
      s.expected.push_back(MagickCentres(convert, s.paths.back()));
      // Read as sRGB, the stored levels would be far off.
      ASSERT_GT(LargestDifference(MagickCentres(convert, s.paths.back(), false), s.expected.back()),
                5);
    }
  }

  std::string convert, exiftool, in;
};

// The output formats in three groups (those that carry a profile, those ImageMagick reads as
// they are, those read otherwise), each a test of its own: a journey through all of them starts
// the program two dozen times, longer than one test may take on a loaded machine.
constexpr const char* kFormatGroups[] = {"ProfileCarriers", "SrgbPictures", "OtherReaders"};

class ColourProfileOutputs : public ColourProfileJourney, public testing::WithParamInterface<int> {
 protected:
  static std::vector<Output> Group() {
    std::vector<Output> formats;
    for (const Output& o : Outputs()) {
      if ((o.carries ? 0 : o.reader == kMagick ? 1 : 2) == GetParam()) formats.push_back(o);
    }
    return formats;
  }
};

INSTANTIATE_TEST_SUITE_P(Formats, ColourProfileOutputs,
                         testing::Range(0, int(std::size(kFormatGroups))),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(kFormatGroups[info.param]);
                         });

TEST_P(ColourProfileOutputs, EveryOutputFormatShowsTheColoursOfTheSource) {
  Sources s;
  ASSERT_NO_FATAL_FAILURE(MakeWideGamutSources(s));
  Converted c;
  ASSERT_NO_FATAL_FAILURE(ConvertToEveryFormat(Group(), s.paths, s.titles, s.expected, c));
  const auto tags =
      qvtest::ExiftoolTags({"-ProfileDescription", "-XMP-dc:Title", "-EXIF:Artist"}, c.outputs);
  const std::vector<std::vector<int>> centres = CentresOf(c.readings);
  for (size_t k = 0; k < c.made.size(); ++k) {
    const Output& o = c.formats[c.made[k].first];
    const size_t i = c.made[k].second;
    SCOPED_TRACE(o.format);
    SCOPED_TRACE(kWideGamut[i].title);
    EXPECT_EQ(tags[k][0], o.carries ? kWideGamut[i].description : "");
    // The formats that hold a profile hold the metadata too.
    EXPECT_EQ(tags[k][1], o.carries ? "Dune at dusk" : "");
    EXPECT_EQ(tags[k][2], o.carries ? "Ines Varga" : "");
    if (o.reader == kBilevel) continue;
    EXPECT_LE(
        LargestDifference(centres[k], o.reader == kMagickAsCoded ? s.stored[i] : s.expected[i]),
        o.tolerance);
  }
}

// A PDF page holds the picture's values with its profile as an ICCBased space (no Exif or XMP of
// a picture goes into a document), and a reader shows the source's colours.
TEST_F(ColourProfileJourney, APdfPageShowsTheColoursOfTheSource) {
  const std::string pdfimages = qvtest::FindTool("pdfimages"),
                    pdftoppm = qvtest::FindTool("pdftoppm");
  if (pdfimages.empty() || pdftoppm.empty()) GTEST_SKIP() << "pdfimages or pdftoppm is missing";
  Sources s;
  ASSERT_NO_FATAL_FAILURE(MakeWideGamutSources(s));
  SetSettingString("ImageEncode", "PDFPaperSize", "80");  // each page as large as its picture
  const std::string folder = ConvertTo(s.paths, "PDF");
  for (size_t i = 0; i < std::size(kWideGamut); ++i) {
    SCOPED_TRACE(kWideGamut[i].title);
    const std::string output = OutputOf(folder, kWideGamut[i].title);
    ASSERT_FALSE(output.empty());
    const auto rows = PdfImageRows(pdfimages, output);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][5], "icc");
    EXPECT_LE(LargestDifference(PdfPageCentres(convert, pdftoppm, output, 1), s.expected[i]), 2);
  }
}

// A grey picture stored in one grey channel with a grey profile of linear light, from each
// format that holds one, into every output: no RGB file carries the grey profile, every one
// shows ImageMagick's sRGB greys of the source.
TEST_P(ColourProfileOutputs, GreyPictureWithAGreyProfileKeepsItsGreysInEveryOutput) {
  Sources s;
  ASSERT_NO_FATAL_FAILURE(MakeGreySources(s));
  Converted c;
  ASSERT_NO_FATAL_FAILURE(ConvertToEveryFormat(Group(), s.paths, s.titles, s.expected, c));
  const auto spaces = qvtest::ExiftoolTags({"-ColorSpaceData"}, c.outputs);
  const std::vector<std::vector<int>> centres = CentresOf(c.readings);
  for (size_t k = 0; k < c.made.size(); ++k) {
    const Output& o = c.formats[c.made[k].first];
    const size_t i = c.made[k].second;
    SCOPED_TRACE(o.format);
    SCOPED_TRACE(kGreyExtensions[i]);
    EXPECT_EQ(spaces[k][0], "");
    if (o.reader == kBilevel) continue;
    EXPECT_LE(LargestDifference(centres[k], s.expected[i]), o.tolerance);
  }
}

// A PDF page keeps a grey picture's grey values with the profile as a one-component ICCBased
// space.
TEST_F(ColourProfileJourney, AGreyPdfPageKeepsItsGreysWithItsProfile) {
  const std::string pdfimages = qvtest::FindTool("pdfimages"),
                    pdftoppm = qvtest::FindTool("pdftoppm");
  if (pdfimages.empty() || pdftoppm.empty()) GTEST_SKIP() << "pdfimages or pdftoppm is missing";
  Sources s;
  ASSERT_NO_FATAL_FAILURE(MakeGreySources(s));
  SetSettingString("ImageEncode", "PDFPaperSize", "80");  // each page as large as its picture
  const std::string folder = ConvertTo(s.paths, "PDF");
  for (size_t i = 0; i < std::size(kGreyExtensions); ++i) {
    SCOPED_TRACE(kGreyExtensions[i]);
    const std::string output = OutputOf(folder, s.titles[i]);
    ASSERT_FALSE(output.empty());
    const auto rows = PdfImageRows(pdfimages, output);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][5], "icc");
    EXPECT_EQ(rows[0][6], "1");
    EXPECT_LE(LargestDifference(PdfPageCentres(convert, pdftoppm, output, 1), s.expected[i]), 2);
  }
}

TEST_F(ColourProfileJourney, UnreadableProfileIsDroppedWithThePixelsAsStored) {
  const std::string source = in + "/damaged-profile.tif";
  ASSERT_TRUE(MakeFixture(convert, IccPath("a98.icc"), source));
  // The profile's tag table is made to point past its end, inside the file's own copy of it.
  std::string bytes = qvtest::ReadFile(source);
  const std::string icc = qvtest::ReadFile(IccPath("a98.icc"));
  const size_t at = bytes.find(icc);
  ASSERT_NE(at, std::string::npos);
  CorruptTagTable(bytes, at);
  ASSERT_TRUE(qvtest::WriteFile(source, bytes));
  const std::vector<int> stored = MagickCentres(convert, source, false);
  ASSERT_FALSE(stored.empty());
  for (const char* format : {"TIFF", "GIF"}) {
    SCOPED_TRACE(format);
    const std::string output = OutputOf(ConvertTo({source}, format), "damaged-profile");
    ASSERT_FALSE(output.empty());
    // No failure, but the script is told what its file left out.
    const std::string said = qvtest::ReadFile(dir.file(std::string(format) + ".err"));
    const std::string line = "quorvanta: " + source +
                             ": its colour profile could not be read and was left out; the "
                             "colours were written as stored.\n";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find("quorvanta: "), said.rfind("quorvanta: ")) << said;
    EXPECT_EQ(ProfileDescriptionOf(exiftool, output), "");
    EXPECT_LE(LargestDifference(MagickCentres(convert, output, false), stored), 2);
  }
}

}  // namespace
