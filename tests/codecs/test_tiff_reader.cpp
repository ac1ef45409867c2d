/*
 * Decodes TIFF files through LTiffReader and DecodeTiffWithLibtiff and holds the pixels against
 * ImageMagick's reading or against bytes worked out by hand. Inputs come from two sides: Pam and
 * Convert make files with the convert tool, while BuildTiff writes a plain one whose fields can be
 * spoiled one at a time. AsRgba turns decoded images into flat RGBA vectors for the comparison.
 * The decoder's calls give 0 for success, 1 for a cancelled decode and 2 for a failure. A reader
 * must be opened before its pages are read, and they are numbered from 1.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/LFileSystem.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/TiffComponentReader.h"
#include "image/support/LoadImageFile.h"
#include "image/model/LImageBuffer.h"
#include "tests/base/SettingsTestSupport.h"

namespace {

// A pattern with every channel moving; alpha stays at 128 and above so that taking libtiff's
// premultiplied output back to straight alpha loses at most one step.
std::vector<uint8_t> PatternRgba(int width, int height, int seed, bool alpha) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      // The seed shifts each colour channel by a different amount, so that pages made with seeds
      // 0, 1 and 2 differ even at the same position: the first byte of the top left pixel is 0, 40
      // or 80.
      p[0] = uint8_t(x * 7 + seed * 40);
      p[1] = uint8_t(y * 11 + seed * 13);
      p[2] = uint8_t((x * y + seed * 71) & 255);
      // The remainder is 0 to 127, which gives an alpha of 128 to 255; at x = 30, y = 2 it is 128
      // + 156 % 128 = 156.
      p[3] = alpha ? uint8_t(128 + (x * 5 + y * 3) % 128) : 255;
    }
  }
  return rgba;
}

std::string Pam(int width, int height, const std::vector<uint8_t>& rgba) {
  std::string file = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                     "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  file.append(reinterpret_cast<const char*>(rgba.data()), rgba.size());
  return file;
}

// Our BGRA pixels as R, G, B, A bytes, rows packed.
std::vector<uint8_t> AsRgba(const LImageBuffer& image) {
  std::vector<uint8_t> out;
  for (int y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetPixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < image.GetWidth(); ++x)
      out.insert(out.end(), {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]});
  }
  return out;
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // 1000 lies above the largest difference two bytes can have, 255, so vectors of different size
  // fail any tolerance used here.
  if (a.size() != b.size()) return 1000;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

class CancelledHandler : public LDefaultProgressHandler {
 public:
  bool IsCancelled() override { return true; }
  void SetStatusText(const char* text, int line) override {
    if (line == 0) status = text;
  }
  std::string status;
};

// A baseline RGB TIFF written field by field, so that tests can damage any one of them.
struct TiffFields {
  uint32_t width = 6, height = 5;
  uint32_t ifdOffset = 8;
  int64_t stripOffset = -1;     // -1: where the pixels are
  int64_t stripByteCount = -1;  // -1: their size
  uint16_t photometric = 2, compression = 1, bitsPerSample = 8;
  uint32_t nextIfd = 0;
  bool withStripOffsets = true;
};

// The layout is fixed: header at 0, directory at 8, sample depths after it, pixels last. Setting
// ifdOffset or nextIfd changes what the file says and not where things lie, so a wrong value there
// damages just that one link.
std::string BuildTiff(const TiffFields& f, const std::vector<uint8_t>& rgb) {
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  std::vector<Entry> entries = {{256, 4, 1, f.width},
                                {257, 4, 1, f.height},
                                {258, 3, 3, 0},
                                {259, 3, 1, f.compression},
                                {262, 3, 1, f.photometric},
                                {273, 4, 1, 0},
                                {277, 3, 1, 3},
                                {278, 4, 1, f.height},
                                {279, 4, 1, 0}};
  if (!f.withStripOffsets) entries.erase(entries.begin() + 5);
  const uint32_t ifdSize = 2 + uint32_t(entries.size()) * 12 + 4;
  const uint32_t bpsAt = 8 + ifdSize, pixelsAt = bpsAt + 6;
  for (Entry& e : entries) {
    if (e.tag == 258) e.value = bpsAt;
    if (e.tag == 273) e.value = f.stripOffset < 0 ? pixelsAt : uint32_t(f.stripOffset);
    if (e.tag == 279)
      e.value = f.stripByteCount < 0 ? uint32_t(rgb.size()) : uint32_t(f.stripByteCount);
  }
  std::string out;
  // Low byte first, as the II mark in the header promises. put32 builds on this, so 0x12345678
  // comes out as 78 56 34 12.
  auto put16 = [&](uint32_t v) { out += char(v & 255), out += char(v >> 8); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  out = "II";
  put16(42);
  put32(f.ifdOffset);
  put16(uint32_t(entries.size()));
  for (const Entry& e : entries) {
    put16(e.tag), put16(e.type), put32(e.count);
    if (e.type == 3 && e.count == 1)
      put16(e.value), put16(0);
    else
      put32(e.value);
  }
  put32(f.nextIfd);
  for (int i = 0; i < 3; ++i) put16(f.bitsPerSample);
  out.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
  return out;
}

std::vector<uint8_t> PatternRgb(int width, int height) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  // 37 is odd, so the byte values repeat only after 256 bytes. The 90 bytes of a 6 x 5 image are
  // all different, and a swapped or shifted sample shows.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37 + 11);
  return rgb;
}

class TiffReaderTest : public qvtest::SettingsTest {
 protected:
  // Uses the request form, which is given no page number here; the multi-page test shows that it
  // yields the first page. The request points into path and image, so both must outlive the call.
  int Decode(const std::string& path, LImageBuffer& image) {
    LTiffDecodeRequest request;
    request.path = path.c_str();
    request.out = &image;
    return DecodeTiffWithLibtiff(nullptr, &request);
  }

  // ImageMagick's reading of one page as R, G, B, A bytes.
  std::vector<uint8_t> Reference(const std::string& convert, const std::string& path, int page) {
    // The page in brackets counts from 0, one less than the number ReadPage takes. EXPECT is used
    // because the function returns a value, which gtest's ASSERT macros do not allow; after a
    // failure the caller compares against whatever the tool put out.
    qvtest::ToolResult result = qvtest::RunTool(
        {convert, path + "[" + std::to_string(page) + "]", "-depth", "8", "rgba:-"});
    EXPECT_EQ(0, result.exitCode) << result.errorOutput;
    return std::vector<uint8_t>(result.output.begin(), result.output.end());
  }

  // ImageMagick works through its arguments in order, so the inputs come before the options that
  // act on them, and the output name comes last; its extension selects the format. The path is
  // returned even if the tool failed, with the failure recorded.
  std::string Convert(const std::string& convert, const std::vector<std::string>& inputs,
                      const std::vector<std::string>& options, const std::string& name) {
    std::vector<std::string> argv = {convert};
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    argv.insert(argv.end(), options.begin(), options.end());
    const std::string out = dir.file(name);
    argv.push_back(out);
    qvtest::ToolResult result = qvtest::RunTool(argv);
    EXPECT_EQ(0, result.exitCode) << result.errorOutput;
    return out;
  }
};

// Each case has convert write one TIFF variant and then compares two readings of that same file,
// so loss in the compression itself, as with jpeg, does not count against the tolerance.
TEST_F(TiffReaderTest, ImageMagickVariantsReadToTheSamePixels) {
  QV_REQUIRE_TOOL(convert, "convert");
  const int width = 37, height = 23;
  const std::string opaque = dir.file("opaque.pam"), alpha = dir.file("alpha.pam");
  ASSERT_TRUE(qvtest::WriteFile(opaque, Pam(width, height, PatternRgba(width, height, 0, false))));
  ASSERT_TRUE(qvtest::WriteFile(alpha, Pam(width, height, PatternRgba(width, height, 1, true))));
  struct Case {
    const char* name;
    bool alpha;
    std::vector<std::string> options;
    int tolerance;  // 16-bit samples: libtiff keeps the high byte, ImageMagick rounds
  };
  const std::vector<Case> cases = {
      {"none8", false, {"-depth", "8", "-compress", "none"}, 0},
      {"lzw8", false, {"-depth", "8", "-compress", "lzw"}, 0},
      {"zip8", false, {"-depth", "8", "-compress", "zip"}, 0},
      {"jpeg8", false, {"-depth", "8", "-compress", "jpeg", "-quality", "92"}, 2},
      {"none16", false, {"-depth", "16", "-compress", "none"}, 1},
      {"zip16", false, {"-depth", "16", "-compress", "zip"}, 1},
      // 16-bit colour map entries: libtiff keeps the high byte too.
      {"palette", false, {"-type", "palette", "-compress", "lzw"}, 1},
      {"grayscale", false, {"-type", "grayscale", "-depth", "8"}, 0},
      {"grayscale16", false, {"-type", "grayscale", "-depth", "16"}, 1},
      {"cmyk", false, {"-colorspace", "cmyk", "-depth", "8"}, 1},
      {"truecolormatte", true, {"-type", "truecolormatte", "-depth", "8"}, 1},
      {"matte_lzw", true, {"-type", "truecolormatte", "-compress", "lzw"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tiff =
        Convert(convert, {c.alpha ? alpha : opaque}, c.options, std::string(c.name) + ".tif");
    qvtest::SaveFuzzSeed("tiff", std::string("convert-") + c.name + ".tif", qvtest::ReadFile(tiff));
    LImageBuffer image;
    ASSERT_EQ(0, Decode(tiff, image));
    EXPECT_EQ(PixelFormatBGRA32, image.GetPixelFormat());
    ASSERT_EQ(width, image.GetWidth());
    ASSERT_EQ(height, image.GetHeight());
    EXPECT_LE(MaxDifference(AsRgba(image), Reference(convert, tiff, 0)), c.tolerance);
  }
}

// Pages are 9, 10 and 11 pixels wide with seeds 0, 1 and 2, so a mixed-up page shows in its width
// as well as in its colours.
TEST_F(TiffReaderTest, MultiPageFilesReadPageByPage) {
  QV_REQUIRE_TOOL(convert, "convert");
  std::vector<std::string> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back(dir.file("page" + std::to_string(i) + ".pam"));
    ASSERT_TRUE(qvtest::WriteFile(pages.back(), Pam(9 + i, 7, PatternRgba(9 + i, 7, i, false))));
  }
  const std::string tiff = Convert(convert, pages, {"-compress", "lzw"}, "multi.tif");
  qvtest::SaveFuzzSeed("tiff", "convert-pages.tif", qvtest::ReadFile(tiff));

  LImageBuffer first;
  ASSERT_EQ(0, Decode(tiff, first));
  EXPECT_EQ(Reference(convert, tiff, 0), AsRgba(first));

  LTiffReader reader(tiff.c_str());
  ASSERT_EQ(0, reader.Open(nullptr));
  EXPECT_EQ(3, reader.GetPageCount());
  // Out of order, and back again: each page is the one asked for.
  for (int page : {3, 1, 2, 3}) {
    LImageBuffer image;
    ASSERT_EQ(0, reader.ReadPage(nullptr, image, page));
    EXPECT_EQ(9 + page - 1, image.GetWidth());
    EXPECT_EQ(Reference(convert, tiff, page - 1), AsRgba(image));
  }
  LImageBuffer none;
  // The numbers just outside 1 to 3 are refused with 2, and so is page 1, which was readable
  // before, once the reader is closed.
  EXPECT_EQ(2, reader.ReadPage(nullptr, none, 0));
  EXPECT_EQ(2, reader.ReadPage(nullptr, none, 4));
  reader.Close();
  EXPECT_EQ(2, reader.ReadPage(nullptr, none, 1));
}

// Needs no outside tool: the expected pixels come straight from the bytes put into the file, with
// alpha 255 added, so the match must be exact.
TEST_F(TiffReaderTest, OwnBaselineFileReadsExactly) {
  const std::vector<uint8_t> rgb = PatternRgb(6, 5);
  qvtest::SaveFuzzSeed("tiff", "baseline.tif", BuildTiff(TiffFields(), rgb));
  std::vector<uint8_t> expected;
  for (size_t i = 0; i < rgb.size(); i += 3)
    expected.insert(expected.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  // Also at a path of over 1,000 bytes, which once failed to open.
  std::string deep = qvtest::LongPath(dir.path(), 1000);
  ASSERT_TRUE(CreateFolderRecursive(deep.c_str()));
  for (const std::string& path : {dir.file("baseline.tif"), deep + "/baseline.tif"}) {
    ASSERT_TRUE(qvtest::WriteFile(path, BuildTiff(TiffFields(), rgb)));
    LImageBuffer image;
    ASSERT_EQ(0, Decode(path, image)) << path.size();
    EXPECT_EQ(expected, AsRgba(image));
  }
}

// The program's own loading reaches libtiff through the wired TIFF route, over the descriptor
// the loader opened and locked, and reports the bits per pixel the file stores.
TEST_F(TiffReaderTest, TiffFilesLoadThroughTheWiredRoute) {
  const std::vector<uint8_t> rgb = PatternRgb(6, 5);
  const std::string path = dir.file("loaded.tiff");
  ASSERT_TRUE(qvtest::WriteFile(path, BuildTiff(TiffFields(), rgb)));
  LImageBuffer direct, loaded;
  // The direct decode answers 0 for success, while LoadImageFile answers with the bit depth, 24,
  // and uses 0 for failure.
  ASSERT_EQ(0, Decode(path, direct));
  ASSERT_EQ(24, LoadImageFile(&loaded, path.c_str(), 0));
  EXPECT_EQ(AsRgba(direct), AsRgba(loaded));
  // Cut inside its directory.
  ASSERT_TRUE(qvtest::WriteFile(path, BuildTiff(TiffFields(), rgb).substr(0, 60)));
  EXPECT_EQ(0, LoadImageFile(&loaded, path.c_str(), 0));
}

// Runs three kinds of damage past the decoder: files cut at each length, single wrong fields, and
// a directory that names itself as the next one. The convert file is an extra, added where the
// tool is found, so the rest works without it.
TEST_F(TiffReaderTest, DamagedFilesFailCleanlyAndQuietly) {
  const std::vector<uint8_t> rgb = PatternRgb(6, 5);
  const std::string whole = BuildTiff(TiffFields(), rgb);
  LImageBuffer full;
  const std::string fullPath = dir.file("full.tif");
  ASSERT_TRUE(qvtest::WriteFile(fullPath, whole));
  ASSERT_EQ(0, Decode(fullPath, full));
  const std::vector<uint8_t> fullPixels = AsRgba(full);

  std::vector<std::string> files = {whole};
  // A file ImageMagick wrote keeps its directory after the pixels.
  const std::string convert = qvtest::FindTool("convert");
  if (!convert.empty()) {
    const std::string pam = dir.file("small.pam");
    qvtest::WriteFile(pam, Pam(8, 6, PatternRgba(8, 6, 2, true)));
    files.push_back(qvtest::ReadFile(Convert(convert, {pam}, {"-compress", "lzw"}, "im.tif")));
  }

  // Capturing starts after the intact files have been made and ends at the last line, so that
  // anything the decoder prints about a damaged file makes the test fail.
  testing::internal::CaptureStderr();
  const std::string path = dir.file("damaged.tif");
  for (const std::string& file : files) {
    LImageBuffer reference;
    qvtest::WriteFile(path, file);
    ASSERT_EQ(0, Decode(path, reference));
    const std::vector<uint8_t> referencePixels = AsRgba(reference);
    // Length 0, the empty file, is included and the full length is not. In the hand-written file
    // the pixels come last, ending in the byte 232, so a cut that was filled up with a zero would
    // show as a different image.
    for (size_t length = 0; length < file.size(); ++length) {
      qvtest::WriteFile(path, file.substr(0, length));
      LImageBuffer image;
      const int result = Decode(path, image);
      // A prefix may still hold the whole image; it never gives other pixels.
      ASSERT_TRUE(result == 2 || (result == 0 && AsRgba(image) == referencePixels))
          << "prefix of " << length << " bytes gave " << result;
    }
  }

  struct Bad {
    const char* name;
    TiffFields fields;
  };
  std::vector<Bad> bad(8);
  bad[0] = {"directory beyond the file", {}};
  bad[0].fields.ifdOffset = 0xFFFFFF00u;
  bad[1] = {"strip beyond the file", {}};
  bad[1].fields.stripOffset = 0x7FFFFFF0;
  bad[2] = {"huge size", {}};
  // At four bytes per pixel this asks for 2^64 - 2^34 + 4 bytes, which no signed 64-bit size can
  // hold.
  bad[2].fields.width = bad[2].fields.height = 0x7FFFFFFF;
  bad[3] = {"zero width", {}};
  bad[3].fields.width = 0;
  bad[4] = {"unknown photometric", {}};
  bad[4].fields.photometric = 99;
  bad[5] = {"unknown compression", {}};
  bad[5].fields.compression = 12345;
  bad[6] = {"no strip offsets", {}};
  bad[6].fields.withStripOffsets = false;
  bad[7] = {"three bits per sample", {}};
  // BuildTiff writes this one field three times, so all three samples get the odd depth.
  bad[7].fields.bitsPerSample = 3;
  for (const Bad& b : bad) {
    qvtest::WriteFile(path, BuildTiff(b.fields, rgb));
    LImageBuffer image;
    EXPECT_EQ(2, Decode(path, image)) << b.name;
  }
  // A byte count past the end of the file, while the pixels are all there, may be read.
  TiffFields longStrip;
  longStrip.stripByteCount = 0x7FFFFFF0;
  qvtest::WriteFile(path, BuildTiff(longStrip, rgb));
  LImageBuffer longImage;
  const int longResult = Decode(path, longImage);
  // Both outcomes are accepted, but a success must show the pixels of the undamaged file and
  // nothing made up for the missing length.
  EXPECT_TRUE(longResult == 2 || (longResult == 0 && AsRgba(longImage) == fullPixels));

  // A directory chain that loops back on itself: one page, read as usual.
  TiffFields loop;
  // The directory lies at offset 8, so it names itself as its successor; following the chain
  // without noticing would not end.
  loop.nextIfd = 8;
  qvtest::WriteFile(path, BuildTiff(loop, rgb));
  LTiffReader reader(path.c_str());
  ASSERT_EQ(0, reader.Open(nullptr));
  EXPECT_EQ(1, reader.GetPageCount());
  LImageBuffer image;
  ASSERT_EQ(0, reader.ReadPage(nullptr, image, 1));
  EXPECT_EQ(fullPixels, AsRgba(image));
  // Closed before the captured text is read, so that output made while closing counts as well.
  reader.Close();

  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

// Memory is set aside for a page only when its strips can describe it: within the largest
// expansion of their compression, or once they all decode.
TEST_F(TiffReaderTest, PagesAreAllocatedOnlyForWhatTheDataDescribes) {
  const std::string path = dir.file("claims.tif");
  // The values are TIFF's numbers for no compression, LZW, Deflate and PackBits. PackBits makes at
  // most 128 bytes out of 2, so 90 bytes can describe 5,760, far from the 1.2 GB of samples
  // claimed.
  for (uint16_t compression : {1, 5, 8, 32773}) {
    SCOPED_TRACE(compression);
    TiffFields claims;  // 1.6 GB of pixels from a strip of 90 bytes
    claims.width = claims.height = 20000;
    claims.compression = compression;
    ASSERT_TRUE(qvtest::WriteFile(path, BuildTiff(claims, PatternRgb(6, 5))));
    LImageBuffer image;
    EXPECT_EQ(2, Decode(path, image));
    // The result alone would not tell whether the refused page left memory behind; a null pixel
    // pointer shows that the image holds none.
    EXPECT_EQ(image.GetPixels(), nullptr);
  }
  // Fuzzed files: 364 bytes that asked for 2.2 GB, and a 37 x 23 JPEG in a strip of 30245 x
  // 8321 pixels, which libtiff pads with a warning (1 GB of pixels, 1 GB of strip).
  for (const char* name : {"huge-page-from-364-bytes.tif", "jpeg-smaller-than-its-strip.tif"}) {
    SCOPED_TRACE(name);
    LImageBuffer fuzzed;
    EXPECT_EQ(2, Decode(qvtest::SourceDir() + "/fuzz/crashers/tiff/" + name, fuzzed));
    EXPECT_EQ(fuzzed.GetPixels(), nullptr);
  }

  // Blank pages compress far beyond that and still load: the check decodes them first.
  QV_REQUIRE_TOOL(convert, "convert");
  const struct {
    const char* name;
    std::vector<std::string> options;
  } blank[] = {
      {"lzw", {"-compress", "lzw"}},      {"zip", {"-compress", "zip"}},
      {"packbits", {"-compress", "rle"}}, {"group4", {"-type", "bilevel", "-compress", "group4"}},
      {"jpeg", {"-compress", "jpeg"}},
  };
  for (const auto& c : blank) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {convert, "-size", "800x600", "xc:white"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(dir.file(std::string(c.name) + ".tif"));
    ASSERT_EQ(qvtest::RunTool(argv).exitCode, 0);
    qvtest::SaveFuzzSeed("tiff", std::string("blank-") + c.name + ".tif",
                         qvtest::ReadFile(dir.file(std::string(c.name) + ".tif")));
    LImageBuffer image;
    ASSERT_EQ(0, Decode(dir.file(std::string(c.name) + ".tif"), image));
    ASSERT_EQ(image.GetWidth(), 800);
    ASSERT_EQ(image.GetHeight(), 600);
    const uint8_t* last = image.GetPixels() + uint64_t(599) * image.GetStride() + 799 * 4;
    // Each byte is at most 255 and the sum is formed as int, so 1020 is reached only when all four
    // bytes of the bottom right pixel are 255.
    EXPECT_EQ(last[0] + last[1] + last[2] + last[3], 4 * 255);
  }
}

TEST_F(TiffReaderTest, MissingLibraryOrFileFailsWithTwo) {
  const std::string path = dir.file("ok.tif");
  ASSERT_TRUE(qvtest::WriteFile(path, BuildTiff(TiffFields(), PatternRgb(6, 5))));
  const std::string empty = dir.file("empty");
  ASSERT_EQ(0, system(("mkdir -p " + empty).c_str()));
  // In order: a file that is not there, a folder instead of a file, a real library that is not
  // libtiff, and a name of 300 characters, more than the 255 Linux allows for one name.
  const std::vector<std::string> libraries = {
      empty + "/libtiff.so.6", empty, "/usr/lib/x86_64-linux-gnu/libz.so.1", std::string(300, 'x')};
  for (const std::string& library : libraries) {
    LTiffReader reader(path.c_str());
    reader.UseLibrary(library.c_str());
    EXPECT_EQ(2, reader.Open(nullptr)) << library;
    LImageBuffer image;
    // A reader whose Open failed can still be asked for a page and answers 2.
    EXPECT_EQ(2, reader.ReadPage(nullptr, image, 1));
  }
  LImageBuffer image;
  EXPECT_EQ(2, Decode(dir.file("none.tif"), image));
  const std::string text = dir.file("text.tif");
  qvtest::WriteFile(text, "this is not an image");
  EXPECT_EQ(2, Decode(text, image));
  EXPECT_EQ(2, Decode(std::string(300, 'a'), image));
}

TEST_F(TiffReaderTest, StatusAndCancellation) {
  const std::string path = dir.file("ok.tif");
  ASSERT_TRUE(qvtest::WriteFile(path, BuildTiff(TiffFields(), PatternRgb(6, 5))));
  CancelledHandler cancelled;
  LImageBuffer image;
  LTiffDecodeRequest request;
  request.path = path.c_str();
  request.out = &image;
  // The file is intact, so the 1 comes from the handler, and it is a different answer from the 2
  // of a failure. The status text has been set by then even though the decode did not finish.
  EXPECT_EQ(1, DecodeTiffWithLibtiff(&cancelled, &request));
  EXPECT_EQ("Decoding TIFF image", cancelled.status);
}

}  // namespace
